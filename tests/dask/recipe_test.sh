#!/usr/bin/env bash
# The README's Dask recipe on a local cluster of two workers (loopback
# only): three shards of SNMP messages, one of them spoilt, checked through
# examples/dask/check_shards.py; the gathered table must hold, shard by
# shard, the verdicts valchek gives each shard on its own, with the shard's
# name and each value's byte offset.
#   recipe_test.sh VALCHEK SOURCE WORK
set -euo pipefail
valchek=$1 source=$2 work=$3
python=/usr/bin/python3
if ! "$python" -c 'import distributed, pandas' 2>/dev/null; then
  echo "recipe_test: skipped: Debian's python3-distributed and python3-pandas are not installed (scripts/setup.sh installs them)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work/shards"
cp "$source/examples/snmp/capture.ber" "$work/shards/one.ber"
cp "$source/examples/snmp/capture-spoilt.ber" "$work/shards/two.ber"
cat "$source/examples/snmp/capture.ber" "$source/examples/snmp/capture-spoilt.ber" > "$work/shards/three.ber"
module=$source/examples/snmp/snmpv2c-message.asn1

status=0
timeout 120 "$python" "$source/examples/dask/check_shards.py" --workers 2 --valchek "$valchek" \
  --csv "$work/table.csv" "$work"/shards/*.ber -- "$module" Message --all > "$work/table.txt" || status=$?
# A bad value in a shard: exit 2, as valchek's own.
[ "$status" = 2 ] || { echo "recipe_test: the recipe exited $status, not 2"; cat "$work/table.txt"; exit 1; }

# What each shard gives on its own, as shard,offset,verdict,code,path rows.
"$python" - "$work/table.csv" "$valchek" "$module" "$work"/shards/*.ber <<'PY'
import csv, json, os, subprocess, sys
table, valchek, module, shards = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
got = sorted((r["shard"], int(r["offset"]), r["verdict"], r["code"], r["path"]) for r in csv.DictReader(open(table)))
want = []
for s in shards:
    out = subprocess.run([valchek, "check", "--json", "--all", module, "Message", s], capture_output=True).stdout
    for line in out.decode().splitlines():
        v = json.loads(line)
        if v["verdict"] == "summary":
            continue
        want.append((os.path.basename(s), v["offset"], v["verdict"], str(v.get("code", "")),
                     v.get("path", v.get("place", ""))))
want.sort()
if got != want:
    print("recipe_test: the gathered table differs from the shards' own verdicts")
    for g, w in zip(got + [None] * len(want), want + [None] * len(got)):
        if g != w: print("  got", g, "want", w)
    sys.exit(1)
shards_seen = {g[0] for g in got}
assert shards_seen == {"one.ber", "two.ber", "three.ber"}, shards_seen
assert ("two.ber", 71, "violation", "21") == got[[g[:2] for g in got].index(("two.ber", 71))][:4]
print("recipe_test: %d verdicts of %d shards gathered, as each shard gives them" % (len(got), len(shards)))
PY
