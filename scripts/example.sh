#!/usr/bin/env bash
# Installs what is missing, builds the valchek command (linux32) and runs it
# on the examples, ASN.1 modules: the PDUs of SNMPv2 and X.509's
# AlgorithmIdentifier, each with conforming and violating values. Exits with valchek's status: 1 when
# a value violates (as the violating examples do), 2 for bad input.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 --target valchek_cli >/dev/null
valchek=build/linux32/valchek

status=0
run() {
  echo "\$ valchek $*"
  "$valchek" "$@" || { rc=$?; [ $rc -gt $status ] && status=$rc; }
  echo
}
run check examples/snmp/snmpv2-pdu.asn PDUs examples/snmp/conforming.jsonl examples/snmp/violating.jsonl
run check examples/x509/algorithms.asn SignatureAlgorithmIdentifier \
  examples/x509/conforming.jsonl examples/x509/violating.jsonl
run check examples/snmp/snmpv2c-message.asn1 Message examples/snmp/capture.ber examples/snmp/capture-spoilt.ber
run check --port 161 examples/snmp/snmpv2c-message.asn1 Message examples/snmp/capture-spoilt.pcap
pkix=../shared/asn1/pkix-2009
run check --in der $pkix/PKIX1Explicit-2009.asn1 --import $pkix Certificate \
  /usr/share/ca-certificates/mozilla/ISRG_Root_X1.crt /usr/share/ca-certificates/mozilla/DigiCert_Global_Root_G2.crt
exit $status
