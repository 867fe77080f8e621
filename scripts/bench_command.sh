#!/usr/bin/env bash
# The valchek command on encoded values, as a user runs it (linux32):
# generated SNMPv2c messages, SNMP messages captured from net-snmp's agent,
# and Debian's CA certificates, piped into `valchek check` on one core and on
# all; its peak memory at 10^4, 10^6 and 10^7 values; and, under callgrind,
# the share of the instructions the library takes beside the decoder's.
# Prints a markdown table. Timings on a shared machine are noisy; the
# instruction counts are the stable figure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset linux32 >/dev/null
cmake --build --preset linux32 --target valchek_cli command_bench >/dev/null

build=build/linux32
valchek=$build/valchek
bench=$build/command_bench
out=$build/bench_command
mkdir -p "$out"
corpus=../shared/asn1
snmp=examples/snmp/snmpv2c-message.asn1
pkix=$corpus/pkix-2009
cores=$(nproc)

# Real SNMP messages: a capture between the agent and the tools.
bash tests/real_data/snmp_capture.sh "$valchek" "$out/capture" "$corpus/standards/ietf/rfc1157.asn" \
  "$corpus/standards/ietf/rfc1155.asn" "$snmp" >/dev/null
captured=$(wc -l < "$out/capture/v2c.hex")
cat /usr/share/ca-certificates/mozilla/*.crt > "$out/certificates.pem"
certificates=$(grep -c -- '-----BEGIN' "$out/certificates.pem")

# row LABEL JOBS MODE ARGS... -> "| label | jobs | values | MB | s | values/s | MB/s | peak MB |"
row() {
  local label=$1 jobs=$2
  shift 2
  local line
  line=$("$@" 2>/dev/null | tail -1)
  read -r _ values _ bytes _ seconds _ rate _ mbs _ peak _ code <<<"$line"
  if [ "$code" != 0 ]; then echo "bench_command: $label: the command exited $code" >&2; exit 1; fi
  awk -v l="$label" -v j="$jobs" -v v="$values" -v b="$bytes" -v s="$seconds" -v r="$rate" -v m="$mbs" \
    -v p="$peak" 'BEGIN { printf "| %s | %s | %s | %.0f | %s | %.0f | %s | %.1f |\n", l, j, v, b / 1e6, s, r, m, p / 1024 }'
}

echo "| input | jobs | values | MB | seconds | values/s | MB/s | peak memory (MB) |"
echo "|---|---|---|---|---|---|---|---|"
for jobs in 1 "$cores"; do
  row "generated SNMPv2c messages (BER)" "$jobs" \
    "$bench" snmp 1000000 "$valchek" check --no-progress --jobs "$jobs" "$snmp" Message
done
for jobs in 1 "$cores"; do
  UNHEX=1 VALUES_PER_COPY=$captured row "net-snmp capture, $captured messages repeated" "$jobs" \
    "$bench" repeat "$out/capture/v2c.hex" $(( 1000000 / captured )) \
    "$valchek" check --no-progress --jobs "$jobs" "$snmp" Message
done
for jobs in 1 "$cores"; do
  VALUES_PER_COPY=$certificates row "CA certificates (PEM, DER inside), $certificates repeated" "$jobs" \
    "$bench" repeat "$out/certificates.pem" 100 \
    "$valchek" check --no-progress --in der --jobs "$jobs" "$pkix/PKIX1Explicit-2009.asn1" --import "$pkix" Certificate
done
for jobs in 1 "$cores"; do
  VALUES_PER_COPY=5 row "JER: examples/snmp/conforming.jsonl's 5 PDUs repeated" "$jobs" \
    "$bench" repeat examples/snmp/conforming.jsonl 200000 \
    "$valchek" check --no-progress --jobs "$jobs" examples/snmp/snmpv2-pdu.asn PDUs
done
for n in 10000 1000000 10000000; do
  row "generated SNMPv2c messages, peak memory" "$cores" \
    "$bench" snmp "$n" "$valchek" check --no-progress --jobs "$cores" "$snmp" Message
done

# Instructions per message, and the library's share, under callgrind.
"$bench" snmp 20000 /bin/sh -c "cat > $out/snmp20000.ber" >/dev/null
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
  "$valchek" check --no-progress --jobs 1 "$snmp" Message "$out/snmp20000.ber" >/dev/null 2>&1
callgrind_annotate --inclusive=yes "$out/callgrind.out" > "$out/callgrind.txt" 2>/dev/null
ir() { grep -m1 -E "$1" "$out/callgrind.txt" | awk '{gsub(",", "", $1); print $1}'; }
total=$(ir "PROGRAM TOTALS")
library=$(ir "checkPduValue\\(")
decoder=$(ir "ber::Decoder::decode\\(")
host=$(ir "kit::Host::check\\(")
echo
echo "| under callgrind, 20,000 generated messages, one thread | instructions per message | share |"
echo "|---|---|---|"
for part in "the whole command:$total" "the BER decoder:$decoder" "the library (checkPduValue):$library" \
            "the host around the library:$(( host - library ))" \
            "reading, framing, verdicts:$(( total - decoder - host ))"; do
  name=${part%%:*} value=${part##*:}
  awk -v n="$name" -v v="$value" -v t="$total" 'BEGIN { printf "| %s | %.0f | %.0f%% |\n", n, v / 20000, 100 * v / t }'
done
