#!/usr/bin/env bash
# Captures SNMP traffic between net-snmp's agent and tools on the loopback
# interface and checks every message with valchek: SNMPv1 against RFC 1157,
# SNMPv2c against the project's module of RFC 1901 and RFC 3416. Mutated
# copies of the messages must violate at the right place.
#
#   snmp_capture.sh VALCHEK WORK V1-SCHEMA V1-TYPE V2C-SCHEMA V2C-TYPE [EMULATOR...]
#
# The agent listens on 127.0.0.1 only, on an unprivileged port, with its own
# configuration and state in WORK; it is stopped however the script ends.
# Every tool call is bounded by its own timeout and the whole run by 60 s.
set -euo pipefail
valchek=$1 work=$2 v1schema=$3 v1type=$4 v2schema=$5 v2type=$6
shift 6
emulator=("$@")

for tool in /usr/sbin/snmpd snmpget snmpgetnext snmpbulkget snmpset timeout; do
  command -v "$tool" >/dev/null || { echo "snmp_capture: $tool is missing (scripts/setup.sh installs snmpd and snmp)"; exit 1; }
done

rm -rf "$work"
mkdir -p "$work/state"
agent_pid=
cleanup() {
  if [ -n "$agent_pid" ] && kill -0 "$agent_pid" 2>/dev/null; then
    kill "$agent_pid" 2>/dev/null || true
    wait "$agent_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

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
  agent_pid=$!
  for _ in $(seq 50); do
    if snmpget -v2c -c public -m "" -r 0 -t 0.2 "127.0.0.1:$port" 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1; then
      break 2
    fi
    kill -0 "$agent_pid" 2>/dev/null || break
    sleep 0.1
  done
  cleanup
  agent_pid=
done
[ -n "$agent_pid" ] || { echo "snmp_capture: the agent did not start"; cat "$work/agent.log" || true; exit 1; }

# ask VERSION TOOL ARGS...: one request; the tool's packet dump (-d) kept.
ask() {
  local version=$1 tool=$2
  shift 2
  local community=public
  [ "$tool" = snmpset ] && community=private
  timeout 10 "$tool" "-v$version" -c "$community" -m "" -d -r 0 -t 2 "127.0.0.1:$port" "$@" \
    >> "$work/dump-$version.txt" 2>&1 || true
}
for v in 1 2c; do
  ask $v snmpget 1.3.6.1.2.1.1.1.0 1.3.6.1.2.1.1.3.0 1.3.6.1.2.1.1.5.0
  ask $v snmpget 1.3.6.1.2.1.1.99.0
  ask $v snmpgetnext 1.3.6.1.2.1.1 1.3.6.1.2.1.2.2.1.2
  ask $v snmpset 1.3.6.1.2.1.1.4.0 s "valchek contact"
  ask $v snmpset 1.3.6.1.2.1.1.1.0 s "read only"
done
ask 2c snmpbulkget -Cn1 -Cr5 1.3.6.1.2.1.1.3 1.3.6.1.2.1.2.2.1
ask 2c snmpbulkget -Cr3 1.3.6.1.2.1.4.20
ask 2c snmpget 1.3.6.1.2.1.25.1.1.0 1.3.6.1.2.1.2.2.1.10.1 1.3.6.1.2.1.4.3.0
cleanup
agent_pid=

# The dump's hexadecimal lines ("0000: 30 29 02 01 ...") of each packet,
# one message a line.
to_hex() {
  awk '/^(Sending|Received) [0-9]+ byte/ { if (msg != "") print msg; msg = ""; inside = 1; next }
       inside && /^[0-9]{4}: / { line = substr($0, 7, 52); gsub(/ /, "", line); msg = msg line; next }
       inside && msg != "" { print msg; msg = ""; inside = 0 }
       END { if (msg != "") print msg }' "$1"
}
to_hex "$work/dump-1.txt" > "$work/v1.hex"
to_hex "$work/dump-2c.txt" > "$work/v2c.hex"

status=0
check() {  # check NAME EXPECTED-STATUS PATTERN SCHEMA TYPE FILE
  local name=$1 expected=$2 pattern=$3 schema=$4 type=$5 file=$6 out rc=0
  out=$("${emulator[@]}" "$valchek" check --no-progress --hex --in ber --jobs 2 "$schema" "$type" "$file" 2>&1) || rc=$?
  if [ "$rc" != "$expected" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAIL $name: exit $rc (expected $expected), wanted /$pattern/:"
    echo "$out"
    status=1
  else
    echo "ok   $name: $(tail -1 <<<"$out")"
  fi
}

for v in 1 2c; do
  n=$(wc -l < "$work/v$v.hex")
  # Requests and responses of every kind asked: at least the 8 exchanges.
  if [ "$n" -lt 10 ]; then
    echo "FAIL SNMPv$v: only $n messages captured"; cat "$work/dump-$v.txt"; status=1
  fi
done
check "SNMPv1 messages conform" 0 "values, .* 0 violations, 0 bad" "$v1schema" "$v1type" "$work/v1.hex"
check "SNMPv2c messages conform" 0 "values, .* 0 violations, 0 bad" "$v2schema" "$v2type" "$work/v2c.hex"

# Mutations of the first request of each version: its version INTEGER
# (byte 4) set to 5, which neither module permits.
mutate() {  # mutate FILE OFFSET BYTE: the first message with one byte replaced
  local hex
  hex=$(head -1 "$1")
  echo "${hex:0:$(( $2 * 2 ))}$3${hex:$(( $2 * 2 + 2 ))}"
}
mutate "$work/v1.hex" 4 05 > "$work/v1-version.hex"
mutate "$work/v2c.hex" 4 05 > "$work/v2c-version.hex"
check "SNMPv1 version 5" 1 "violation .* at Message.version" "$v1schema" "$v1type" "$work/v1-version.hex"
check "SNMPv2c version 5" 1 "violation .* at Message.version" "$v2schema" "$v2type" "$work/v2c-version.hex"
# The PDU's tag (after the community) set to [9], which no alternative has.
for v in 1 2c; do
  hex=$(head -1 "$work/v$v.hex")
  community_length=$(( 16#${hex:12:2} ))
  pdu=$(( 7 + community_length ))
  mutate "$work/v$v.hex" $pdu a9 > "$work/v$v-pdu.hex"
done
check "SNMPv1 unknown PDU" 2 "bad value at Message.data: byte 13: PDUs has no alternative for the element \[9\]" \
  "$v1schema" "$v1type" "$work/v1-pdu.hex"
check "SNMPv2c unknown PDU" 2 "bad value at Message.data: byte 13: .*no alternative for the element \[9\]" \
  "$v2schema" "$v2type" "$work/v2c-pdu.hex"
exit $status
