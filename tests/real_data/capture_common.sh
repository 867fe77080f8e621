# Sourced by the capture scripts: the tools they need, the server they
# stop however they end, and one verdict of the command held to its exit
# status and a pattern of its output.

# need NAME HINT TOOL...: ends the script when a tool is missing.
need() {
  local name=$1 hint=$2 tool
  shift 2
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing ($hint)"; exit 1; }
  done
}

# The server of this run, in the background; stop_server ends it (and runs
# when the script exits).
server_pid=
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=
}
trap stop_server EXIT

# expect_run NAME EXPECTED-STATUS PATTERN COMMAND...: runs the command; a
# status or output other than expected is reported and sets status=1.
status=0
expect_run() {
  local name=$1 expected=$2 pattern=$3 out rc=0
  shift 3
  out=$("$@" 2>&1) || rc=$?
  if [ "$rc" != "$expected" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAIL $name: exit $rc (expected $expected), wanted /$pattern/:"
    echo "$out"
    status=1
  else
    echo "ok   $name: $(tail -1 <<<"$out")"
  fi
}

# start_tcpdump FILE FILTER...: tcpdump writes the loopback interface's
# packets that match FILTER to FILE until stop_tcpdump, within 60 s; it is
# listening when this returns (or the script has ended with a message).
tcpdump_pid=
start_tcpdump() {
  local file=$1
  shift
  timeout 60 tcpdump -i lo -U --immediate-mode -n -s 0 -w "$file" "$@" 2> "$file.log" &
  tcpdump_pid=$!
  for _ in $(seq 100); do
    grep -q "listening on" "$file.log" 2>/dev/null && return 0
    kill -0 "$tcpdump_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "tcpdump did not start:"; cat "$file.log"; exit 1
}
stop_tcpdump() {
  if [ -n "$tcpdump_pid" ] && kill -0 "$tcpdump_pid" 2>/dev/null; then
    # Packets already on the interface are written before it ends.
    sleep 0.2
    kill -INT "$tcpdump_pid" 2>/dev/null || true
    wait "$tcpdump_pid" 2>/dev/null || true
  fi
  tcpdump_pid=
}
trap 'stop_tcpdump; stop_server' EXIT
