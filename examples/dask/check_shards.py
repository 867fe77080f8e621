#!/usr/bin/python3
"""Checks a sharded archive of encoded values with valchek on a Dask cluster.

Each task streams one shard (a file of BER or DER encodings one after
another, or of PEM blocks) through `valchek check --json` on the worker
that runs it, and turns the verdicts into rows: the shard's name, the byte
offset of the value in it, the verdict and, for a violation, its code, path,
type and message. The rows of every shard are gathered into one table.

    check_shards.py [--scheduler ADDRESS | --workers N] [--valchek PATH]
                    [--csv FILE] SHARD... -- CHECK-ARGUMENTS...

CHECK-ARGUMENTS are those of `valchek check` after its values: the schema,
the type and options (`--in der`, `--import`, `--all`). Without --scheduler
a local cluster of N worker processes is started on the loopback address
and stopped at the end. Exits 0 when every value conforms, 1 when any
violates, 2 when a shard holds a bad value or valchek could not run.
"""
import argparse
import json
import os
import subprocess
import sys

import pandas as pd
from distributed import Client, LocalCluster, wait

COLUMNS = ["shard", "offset", "verdict", "code", "path", "type", "message"]


def check_shard(shard, valchek, check_args):
    """The verdict rows of one shard, streamed through valchek on the worker."""
    name = os.path.basename(shard)
    rows = []
    with open(shard, "rb") as data:
        proc = subprocess.Popen([valchek, "check", "--json", "--no-progress", *check_args],
                                stdin=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        for line in proc.stdout:
            v = json.loads(line)
            if v.get("verdict") == "summary":
                continue
            rows.append({"shard": name,
                         "offset": v.get("offset", v.get("line")),
                         "verdict": v["verdict"],
                         "code": v.get("code"),
                         "path": v.get("path", v.get("place")),
                         "type": v.get("type"),
                         "message": v.get("message", v.get("error"))})
        err = proc.stderr.read().decode(errors="replace")
        status = proc.wait()
    if status not in (0, 1, 2) or (status == 2 and not rows):
        rows.append({"shard": name, "offset": None, "verdict": "bad", "code": None, "path": None,
                     "type": None, "message": "valchek exited %d: %s" % (status, err.strip())})
    return rows


def main(argv):
    if "--" not in argv:
        sys.exit(__doc__)
    cut = argv.index("--")
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--scheduler", help="the address of a running scheduler")
    p.add_argument("--workers", type=int, default=2, help="local worker processes (default 2)")
    p.add_argument("--valchek", default="valchek", help="the valchek command on the workers")
    p.add_argument("--csv", help="also write the table to this file")
    p.add_argument("--timeout", type=float, default=600, help="seconds to wait for every shard")
    p.add_argument("shards", nargs="+")
    o = p.parse_args(argv[:cut])
    check_args = argv[cut + 1:]

    cluster = None
    if o.scheduler:
        client = Client(o.scheduler)
    else:
        cluster = LocalCluster(n_workers=o.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    try:
        futures = client.map(check_shard, [os.path.abspath(s) for s in o.shards],
                             valchek=o.valchek, check_args=check_args, pure=False)
        # Bounded: a stuck worker must not hang the run.
        wait(futures, timeout=o.timeout)
        rows = [r for shard_rows in client.gather(futures, errors="raise") for r in shard_rows]
    finally:
        client.close()
        if cluster:
            cluster.close()
    table = pd.DataFrame(rows, columns=COLUMNS).astype({"offset": "Int64", "code": "Int64"})
    if o.csv:
        table.to_csv(o.csv, index=False)
    with pd.option_context("display.max_rows", None, "display.width", 200, "display.max_colwidth", 80):
        print(table.to_string(index=False))
    counts = table["verdict"].value_counts().to_dict()
    print("%d values: %s" % (len(table), ", ".join("%d %s" % (n, v) for v, n in sorted(counts.items()))),
          file=sys.stderr)
    if counts.get("bad"):
        return 2
    return 1 if counts.get("violation") else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
