#!/bin/sh
# Checks the documents that write_documents made with the tax authority's tools of choice:
# xmllint against the schemas, xsltproc's original string against ours, openssl for the seal
# and the certificate number.  Usage: check_documents.sh <write_documents> <test data folder>
set -eu
writer=$1
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$writer" "$work"
sat=$data/sat/www.sat.gob.mx/sitio_internet/cfd
failures=0
count=0
for xml in "$work"/*.xml; do
  name=$(basename "$xml" .xml)
  count=$((count + 1))
  version=$(xmllint --xpath 'string(/*/@version)' "$xml")
  case $version in
    3.2) schema=cfdv32-all.xsd; sheet=$sat/3/cadenaoriginal_3_2/cadenaoriginal_3_2.xslt ;;
    2.2) schema=cfdv22-all.xsd; sheet=$sat/2/cadenaoriginal_2_0/cadenaoriginal_2_2.xslt ;;
    *)   schema=cfdv2-all.xsd;  sheet=$sat/2/cadenaoriginal_2_0/cadenaoriginal_2_0.xslt ;;
  esac
  if ! xmllint --nonet --noout --schema "$data/sat/wrappers/$schema" "$xml" 2>"$work/$name.xmllint"; then
    echo "$name: not valid against $schema"; cat "$work/$name.xmllint"; failures=$((failures + 1)); continue
  fi
  xsltproc --nonet "$sheet" "$xml" 2>/dev/null >"$work/$name.xslt.txt"
  if ! cmp -s "$work/$name.xslt.txt" "$work/$name.cadena.txt"; then
    echo "$name: the stylesheet's string differs"; echo " ours: $(cat "$work/$name.cadena.txt")"
    echo " xslt: $(cat "$work/$name.xslt.txt")"; failures=$((failures + 1)); continue
  fi
  xmllint --xpath 'string(/*/@certificado)' "$xml" | base64 -d >"$work/$name.cer"
  xmllint --xpath 'string(/*/@sello)' "$xml" | base64 -d >"$work/$name.sello"
  openssl x509 -inform DER -in "$work/$name.cer" -noout -pubkey >"$work/$name.pub"
  if ! openssl dgst -sha1 -verify "$work/$name.pub" -signature "$work/$name.sello" "$work/$name.xslt.txt" >/dev/null; then
    echo "$name: the seal does not verify"; failures=$((failures + 1)); continue
  fi
  serial=$(openssl x509 -inform DER -in "$work/$name.cer" -noout -serial | cut -d= -f2 | xxd -r -p)
  number=$(xmllint --xpath 'string(/*/@noCertificado)' "$xml")
  if [ "$serial" != "$number" ]; then
    echo "$name: noCertificado $number is not the serial $serial"; failures=$((failures + 1)); continue
  fi
  echo "$name: valid, string identical, seal verified"
done
[ "$count" -gt 0 ] || { echo "no documents written"; exit 1; }
[ "$failures" -eq 0 ]
