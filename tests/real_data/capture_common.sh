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
