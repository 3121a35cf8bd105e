#include "history.hpp"

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "operations.hpp"
#include "platform/data/schema.hpp"
#include "runtime/key_generator.hpp"

namespace zelvantas::loadgen {
namespace {

void run(data::Connection& connection, const std::string& sql) {
    connection.command(data::SchemaItem::from_text(data::ItemKind::Command, "history", sql)).execute();
}

// The numbers 0 to count - 1 as the rows of n(i), on both databases.
std::string numbers(std::int64_t count) {
    return fmt::format("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {}) ", count - 1);
}

// When row i was loaded: a card's loads a minute apart, from June 1st at 08:00, long before the
// road's own (the vehicle's last odometer is looked up by load time).
std::string load_time(data::Driver driver) {
    return driver == data::Driver::SQLite
               ? fmt::format("strftime('%Y-%m-%d %H:%M:%f', '2026-06-01 08:00:00', '+' || (i / {}) || ' minutes')",
                             kTarjetas)
               : fmt::format("TIMESTAMP '2026-06-01 08:00:00' + (i / {}) * INTERVAL '1 minute'", kTarjetas);
}

}  // namespace

void make_history(data::Connection& connection, unsigned per_card) {
    if (per_card == 0) return;
    const std::int64_t rows = std::int64_t{per_card} * kTarjetas;
    data::Transaction transaction(connection);
    // Row i belongs to card kPrimeraTarjeta + i % kTarjetas: the cards' rows interleave, as days
    // of loads leave them.
    const std::int32_t consumos = runtime::FolioBlock(connection, "ConsumoID", "", static_cast<std::int32_t>(rows));
    run(connection, fmt::format(
        "INSERT INTO Consumo (ConsumoID, SecuenciaVenta, Serie, EstacionID, FechaMovimiento, FechaCarga, FechaServidor, "
        "Ejercicio, Periodo, Dia, Tarjeta, PosicionCarga, Cantidad, Precio, Importe, Facturado, ProductoID, "
        "GasolineroID, ClienteID, VehiculoID) "
        "{0}SELECT {1} + i, {1} + i, 'HIS', 1, {4}, {4}, {4}, 2026, 6, 1, "
        "'0001900000' || CAST({2} + i % {3} AS VARCHAR(8)), 1, 20.5, 21.5, 440.75, 0, 1, 9000, {2} + i % {3}, "
        "{2} + i % {3} FROM n",
        numbers(rows), consumos, kPrimeraTarjeta, kTarjetas, load_time(connection.driver())));
    // Each customer's charges, every other one settled by a payment of the same amount.
    const std::int32_t movimientos =
        runtime::FolioBlock(connection, "MovimientoID", "", static_cast<std::int32_t>(rows));
    run(connection, fmt::format(
        "INSERT INTO Movimiento (MovimientoID, FechaMovimiento, FechaVencimiento, FechaRegistro, Referencia, "
        "Ejercicio, Periodo, CargoAbono, Cargo, Abono, Origen, TipoMovimientoID, ClienteID) "
        "{0}SELECT {1} + i, '2026-06-01 08:00:00.000', '2026-07-01 08:00:00.000', '2026-06-01 08:00:00.000', "
        "'HISTORIA', 2026, 6, CASE WHEN i / {3} % 2 = 0 THEN 'C' ELSE 'A' END, "
        "CASE WHEN i / {3} % 2 = 0 THEN 440.75 ELSE 0 END, CASE WHEN i / {3} % 2 = 0 THEN 0 ELSE 440.75 END, "
        "'LOAD', 'LOAD', {2} + i % {3} FROM n",
        numbers(rows), movimientos, kPrimeraTarjeta, kTarjetas));
    transaction.commit();
    // Only a second VACUUM of freshly written pages records them as seen by every transaction
    // (what lets a sum read its index alone); autovacuum would have run more than twice by the
    // time a database holds this much.
    if (connection.driver() == data::Driver::PostgreSQL)
        for (const char* table : {"Consumo", "Movimiento"})
            for (const char* vacuum : {"VACUUM ", "VACUUM ANALYZE "}) run(connection, vacuum + std::string(table));
}

}  // namespace zelvantas::loadgen
