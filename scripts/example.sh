#!/usr/bin/env bash
# Installs what is missing, builds the valchek command (linux32) and runs it
# on the examples: ASN.1 modules of the project's own (examples/) and of
# Debian packages (the PKIX modules erlang-src installs), each with values
# that conform and values that do not. Every run is compared with the
# status it must give (0 conforms, 1 violates, 2 bad input); the script
# exits 0 when each gave its own, 1 when any did not, and 3 when a module
# or value it needs is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 --target valchek_cli >/dev/null
valchek=build/linux32/valchek

erlang=$(ls -d /usr/lib/erlang/lib/public_key-*/asn1 2>/dev/null | tail -n 1 || true)
certs=/usr/share/ca-certificates/mozilla
for need in examples/snmp/snmpv2-pdu.asn "$erlang/PKIX1Explicit88.asn1" "$certs/ISRG_Root_X1.crt"; do
  if [ ! -e "$need" ]; then
    echo "example: ${need#/} is missing (scripts/setup.sh installs erlang-src and ca-certificates)" >&2
    exit 3
  fi
done

status=0
# run EXPECTED ARGS...: runs valchek, shows what it printed and whether it
# gave the status expected of it.
run() {
  local expected=$1 rc=0
  shift
  echo "\$ valchek $*"
  "$valchek" "$@" || rc=$?
  if [ "$rc" -ne "$expected" ]; then
    echo "example: exit status $rc, expected $expected" >&2
    status=1
  fi
  echo
}
run 1 check examples/snmp/snmpv2-pdu.asn PDUs examples/snmp/conforming.jsonl examples/snmp/violating.jsonl
run 1 check examples/x509/algorithms.asn SignatureAlgorithmIdentifier \
  examples/x509/conforming.jsonl examples/x509/violating.jsonl
run 2 check examples/snmp/snmpv2c-message.asn1 Message examples/snmp/capture.ber examples/snmp/capture-spoilt.ber
run 1 check --port 161 examples/snmp/snmpv2c-message.asn1 Message examples/snmp/capture-spoilt.pcap
run 2 check examples/broken/broken.asn A examples/broken/values.jsonl
run 0 check --in der "$erlang/PKIX1Explicit88.asn1" --import "$erlang" Certificate \
  "$certs/ISRG_Root_X1.crt" "$certs/DigiCert_Global_Root_G2.crt"
run 2 check --in der "$erlang/PKIX1Explicit88.asn1" --import "$erlang" Certificate \
  examples/x509/isrg-critical-01.der
# The 2009 modules of RFC 5912 decode a certificate's extensions and names
# too; they are in the corpus beside the repository when it is there.
pkix=../shared/asn1/pkix-2009
if [ -e "$pkix/PKIX1Explicit-2009.asn1" ]; then
  run 1 check --in der "$pkix/PKIX1Explicit-2009.asn1" --import "$pkix" Certificate \
    examples/x509/country-star.der examples/x509/path-length.der
else
  echo "example: $pkix is not beside the repository: country-star.der and path-length.der skipped"
fi
exit $status
