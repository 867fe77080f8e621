#!/usr/bin/env bash
# Captures SNMP traffic between net-snmp's agent and tools on the loopback
# interface and checks every message with valchek: SNMPv1 against RFC 1157,
# SNMPv2c against the project's module of RFC 1901 and RFC 3416. Mutated
# copies of the messages must violate at the right place.
#
#   snmp_capture.sh VALCHEK WORK RFC1157-MODULE RFC1155-MODULE V2C-MODULE [EMULATOR...]
#
# The agent listens on 127.0.0.1 only, on an unprivileged port, with its own
# configuration and state in WORK; it is stopped however the script ends.
# Every tool call is bounded by its own timeout and the whole run by 60 s.
set -euo pipefail
valchek=$1 work=$2 rfc1157=$3 rfc1155=$4 v2module=$5
shift 5
emulator=("$@")

. "$(dirname "$0")/capture_common.sh"
need snmp_capture "scripts/setup.sh installs snmpd, snmp and tcpdump" /usr/sbin/snmpd snmpget snmpgetnext snmpbulkget snmpset timeout tcpdump

rm -rf "$work"
mkdir -p "$work/state"
# A port of this run: free ports are tried until the agent binds one.
export SNMP_PERSISTENT_DIR=$work/state MIBS=
for attempt in 1 2 3 4 5; do
  port=$(( 20000 + (RANDOM % 20000) ))
  cat > "$work/snmpd.conf" <<CONF
agentAddress udp:127.0.0.1:$port
rocommunity public 127.0.0.1
rwcommunity private 127.0.0.1
sysLocation valchek test bench
CONF
  timeout 60 /usr/sbin/snmpd -f -C -c "$work/snmpd.conf" -Lf "$work/agent.log" -I -smux \
    -p "$work/agent.pid" &
  server_pid=$!
  for _ in $(seq 50); do
    if snmpget -v2c -c public -m "" -r 0 -t 0.2 "127.0.0.1:$port" 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1; then
      break 2
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_server
done
[ -n "$server_pid" ] || { echo "snmp_capture: the agent did not start"; cat "$work/agent.log" || true; exit 1; }

# ask VERSION TOOL ARGS...: one request; the tool's packet dump (-d) kept.
ask() {
  local version=$1 tool=$2
  shift 2
  local community=public
  [ "$tool" = snmpset ] && community=private
  timeout 10 "$tool" "-v$version" -c "$community" -m "" -d -r 0 -t 2 "127.0.0.1:$port" "$@" \
    >> "$work/dump-$version.txt" 2>&1 || true
}
# Each version's exchanges are also captured off the loopback interface.
for v in 1 2c; do
  start_tcpdump "$work/v$v.pcap" udp port "$port"
  ask $v snmpget 1.3.6.1.2.1.1.1.0 1.3.6.1.2.1.1.3.0 1.3.6.1.2.1.1.5.0
  ask $v snmpget 1.3.6.1.2.1.1.99.0
  ask $v snmpgetnext 1.3.6.1.2.1.1 1.3.6.1.2.1.2.2.1.2
  ask $v snmpset 1.3.6.1.2.1.1.4.0 s "valchek contact"
  ask $v snmpset 1.3.6.1.2.1.1.1.0 s "read only"
  if [ $v = 2c ]; then
    ask 2c snmpbulkget -Cn1 -Cr5 1.3.6.1.2.1.1.3 1.3.6.1.2.1.2.2.1
    ask 2c snmpbulkget -Cr3 1.3.6.1.2.1.4.20
    ask 2c snmpget 1.3.6.1.2.1.25.1.1.0 1.3.6.1.2.1.2.2.1.10.1 1.3.6.1.2.1.4.3.0
  fi
  stop_tcpdump
done
stop_server

# The dump's hexadecimal lines ("0000: 30 29 02 01 ...") of each packet,
# one message a line.
to_hex() {
  awk '/^(Sending|Received) [0-9]+ byte/ { if (msg != "") print msg; msg = ""; inside = 1; next }
       inside && /^[0-9][0-9][0-9][0-9]: / { line = substr($0, 7, 50); gsub(/ /, "", line); msg = msg tolower(line); next }
       inside && msg != "" { print msg; msg = ""; inside = 0 }
       END { if (msg != "") print msg }' "$1"
}
to_hex "$work/dump-1.txt" > "$work/v1.hex"
to_hex "$work/dump-2c.txt" > "$work/v2c.hex"

# schema_of VERSION NAME: the module arguments of VERSION in `schema`; false,
# saying that NAME is skipped, when RFC 1157's module (in the corpus beside
# the repository, which CI has) is not there.
schema_of() {
  schema=("$v2module")
  [ "$1" = 1 ] || return 0
  if [ ! -e "$rfc1157" ]; then
    echo "skipped $2: $rfc1157 is not beside the repository"
    return 1
  fi
  schema=("$rfc1157" --import "$rfc1155")
}

# check NAME EXPECTED-STATUS PATTERN VERSION FILE: the messages of FILE against
# the module of VERSION.
check() {
  local name=$1 expected=$2 pattern=$3 version=$4 file=$5
  schema_of "$version" "$name" || return 0
  expect_run "$name" "$expected" "$pattern" \
    "${emulator[@]}" "$valchek" check --no-progress --hex --in ber --jobs 2 "${schema[@]}" Message "$file"
}

for v in 1 2c; do
  n=$(wc -l < "$work/v$v.hex")
  # Requests and responses of every kind asked: two messages an exchange.
  if [ "$n" -lt 10 ]; then
    echo "FAIL SNMPv$v: only $n messages captured"; cat "$work/dump-$v.txt"; status=1
  fi
  check "SNMPv$v: $n messages conform" 0 "values, [0-9]+ ok, 0 violations, 0 bad" $v "$work/v$v.hex"
done

# The captures read directly: every datagram of the agent's port, in frame
# order, is one of the messages the tools dumped, and conforms.
for v in 1 2c; do
  n=$(wc -l < "$work/v$v.hex")
  schema_of $v "SNMPv$v capture" || continue
  expect_run "SNMPv$v capture: $n messages conform" 0 \
    "^valchek: $n values, $n ok, 0 violations, 0 bad" \
    "${emulator[@]}" "$valchek" check --no-progress --in ber --port "$port" "${schema[@]}" Message "$work/v$v.pcap"
done

# Mutated copies. The first response holding sysUpTime.0 (OID 1.3.6.1.2.1.1.3.0)
# has its TimeTicks value (APPLICATION 3, 0x43) made negative: its first
# contents octet set to 0x80, still the shortest form.
for v in 1 2c; do
  grep -m1 -n '2b0601020101030043' "$work/v$v.hex" | cut -d: -f2 | \
    sed -E 's/(2b0601020101030043..)../\180/' > "$work/v$v-ticks.hex"
  # The PDU's tag (after the version and the community) set to [9], which
  # no alternative has.
  hex=$(head -1 "$work/v$v.hex")
  at=$(( (7 + 16#${hex:12:2}) * 2 ))
  echo "${hex:0:$at}a9${hex:$(( at + 2 ))}" > "$work/v$v-pdu.hex"
done
check "SNMPv1 negative TimeTicks" 1 \
  "violation 21 at Message.data.get-response.variable-bindings\[[0-9]+\].value.application-wide.ticks" 1 "$work/v1-ticks.hex"
check "SNMPv2c negative TimeTicks" 1 \
  "violation 21 at Message.data.response.variable-bindings\[[0-9]+\].data.value.application-wide.timeticks-value" 2c "$work/v2c-ticks.hex"
check "SNMPv1 unknown PDU" 2 "bad value at Message: byte 13: expected data of Message, found \[9\]" 1 "$work/v1-pdu.hex"
check "SNMPv2c unknown PDU" 2 "bad value at Message: byte 13: expected data of Message, found \[9\]" 2c "$work/v2c-pdu.hex"
exit $status
