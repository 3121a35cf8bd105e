#!/usr/bin/env bash
# The first start of a new server on a large SQLite database of schema version 0 (as an earlier
# build left it): how long until it answers the probe, and how much disk the upgrade takes while it
# runs and keeps afterwards. The database is made by the server itself, filled with INVOICES stamped
# invoices of the usual size (about 9 KB each), and recorded at version 0, so that every upgrade
# step runs, the rebuilds of the invoice tables among them.
#   bench/upgrade/sqlite_first_start.sh [build folder]     (INVOICES, default 100000)
set -euo pipefail
build_dir=${1:-build}
invoices=${INVOICES:-100000}
server=$(realpath "$build_dir/src/server/serverzelvantas")
home=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[Server Zelvantas]\r\nPuerto=%s\r\n' "$port" > "$home/Tavrin.INI"
db="$home/Zelvantas.db"

answers() { curl -sf --max-time 5 --data-binary 12345 "http://127.0.0.1:$port/Bin" 2>/dev/null | grep -q PROBEDOK; }
bytes() { local total=0; for f in "$db" "$db-wal" "$db-shm"; do [ -f "$f" ] && total=$((total + $(stat -c %s "$f"))); done; echo "$total"; }
mib() { echo "$(($1 / 1048576)) MiB"; }
# Starts the server and waits (at most two hours) until it answers, keeping the most disk its
# database files took meanwhile in $peak.
start() {
  (cd "$home" && ZELVANTAS_HOME="$home" exec "$server" -standalone > "$home/server.log" 2>&1) &
  pid=$!
  peak=0
  for _ in $(seq 36000); do
    kill -0 "$pid" 2>/dev/null || { cat "$home/server.log"; echo "the server ended at start" >&2; exit 1; }
    answers && return
    local now; now=$(bytes); [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.2
  done
  echo "the server did not answer within two hours" >&2; exit 1
}
stop() { kill "$pid"; wait "$pid" || true; pid=; }

start; stop
sqlite3 "$db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $invoices)
INSERT INTO Factura (FacturaID, Serie, Folio, Fecha, Subtotal, Impuesto, Total, Tickets, ClienteID,
                     XML, CadenaOriginal, SelloDigital, NoCertificado, SelloSAT, NoCertificadoSAT,
                     SelloCFD, FechaTimbrado, UUID, CadenaTimbre)
SELECT i, 'A', i, '2025-06-15 10:30:00.000', 1000, 160, 1160, '@' || i || '@', i % 500,
       printf('%.*c', 6000, 'x'), printf('%.*c', 1000, 'c'), printf('%.*c', 344, 's'), '00001000000403258748',
       printf('%.*c', 344, 's'), '00001000000403258748', printf('%.*c', 344, 's'), '2025-06-15 10:30:05.000',
       printf('%08X-0000-4000-8000-%012X', i, i), printf('%.*c', 400, 't')
FROM n;
INSERT INTO FacturaElectronica (FacturaElectronicaID, FacturaID, CadenaOriginal, SelloDigital, NoCertificado)
SELECT FacturaID, FacturaID, CadenaOriginal, SelloDigital, NoCertificado FROM Factura;
UPDATE SchemaVersion SET Version = 0;
PRAGMA wal_checkpoint(TRUNCATE);
SQL
before=$(bytes)
started=$(date +%s.%N)
start
seconds=$(printf '%.1f' "$(echo "$(date +%s.%N) - $started" | bc)")
stop
echo "invoices: $invoices"
echo "database before: $(mib "$before")"
echo "first start until the probe answers: $seconds s"
echo "most disk during the start: $(mib "$peak") ($(mib $((peak - before))) more)"
echo "database after the stop: $(mib "$(bytes)")"
echo "schema version: $(sqlite3 "$db" 'SELECT Version FROM SchemaVersion')"
