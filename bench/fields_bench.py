#!/usr/bin/env python3
"""Times what a listing says (--fields, --sort, --name, --csv/--json) against
its peers, as ratios of interleaved runs.

The tree (built once under --dir): 1,000 folders of 999 files each, names
in an order that is not their byte order, half ending in ".txt"; 1,000,000
entries in all. Every listing goes to /dev/null. Pairs (A against B), each
on all processors and pinned to two (taskset), run in turn A B B A A B ...
after one warm-up of each, the ratio taken pair by pair so that a drift of
the machine's speed between pairs cancels out:

  fields    tavrik-list --fields size,mtime -f '%s/%s %2:d %3:s'
            against find -L -printf '%p %s %TY-%Tm-%Td %TT\\n'
  sort      tavrik-list --sort=name  against  bfs -S dfs -s  (also peak memory)
  name      tavrik-list --name '*.txt'  against  find -name '*.txt'
  sort., name.  the same with -a ...... (no call per entry, as the peers)
  json, csv tavrik-list --json / --csv --fields size,mtime  against the
            plain listing with the same fields
  default   tavrik-list (no new option)  against --baseline PATH (another
            build, e.g. main's), when given

Reported per pair and CPU count: the median seconds of each, the median,
lowest and highest pair ratio, the median peak memory ratio (resident
kilobytes, by GNU time), and the load.

Usage: bench/fields_bench.py [--lister PATH] [--baseline PATH] [--dir DIR]
                             [--runs N] [--only NAME,...] [--folders N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from bench_common import build_targets, load, touch

FILES = 999
GNU_TIME = "/usr/bin/time"


def make_tree(root, folders):
    marker = os.path.join(root, ".complete")
    if os.path.exists(marker):
        return root
    for t in range(folders):
        folder = os.path.join(root, "dir%04d" % ((t * 7919) % folders))
        os.makedirs(folder, exist_ok=True)
        for f in range(FILES):
            # Created out of byte order, so that sorting has work to do.
            n = (f * 4099) % FILES
            touch(os.path.join(folder, "f%04d.%s" % (n, "txt" if n % 2 == 0 else "dat")))
    touch(marker)
    return root


def timed(argv, cpus):
    """Wall seconds and peak resident kilobytes of one run. The peak comes
    from GNU time, whose small process is what the command is forked from:
    a child forked from this Python would count Python's own pages."""
    if cpus:
        argv = ["taskset", "-c", cpus] + argv
    with tempfile.NamedTemporaryFile(prefix="tavrik-bench-rss-") as rss:
        argv = [GNU_TIME, "-f", "%M", "-o", rss.name] + argv
        start = time.perf_counter()
        with open(os.devnull, "wb") as null:
            status = subprocess.run(argv, stdout=null, stderr=subprocess.DEVNULL).returncode
        took = time.perf_counter() - start
        if status != 0:
            raise SystemExit("failed (%d): %s" % (status, " ".join(argv)))
        return took, int(open(rss.name).read().split()[-1])


def compare(name, a, b, cpus, runs):
    timed(a, cpus)
    timed(b, cpus)
    a_times, b_times, ratios, memory = [], [], [], []
    for i in range(runs):
        # A B, then B A: neither always runs second.
        if i % 2 == 0:
            ta, ma = timed(a, cpus)
            tb, mb = timed(b, cpus)
        else:
            tb, mb = timed(b, cpus)
            ta, ma = timed(a, cpus)
        a_times.append(ta)
        b_times.append(tb)
        ratios.append(ta / tb)
        memory.append(ma / mb)
    label = "%d CPUs" % (os.cpu_count() if not cpus else len(cpus.split(",")))
    print("%-8s %-8s %8.3f %8.3f %7.3f %7.3f %7.3f %9.2f" %
          (name, label, statistics.median(a_times), statistics.median(b_times), statistics.median(ratios),
           min(ratios), max(ratios), statistics.median(memory)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lister")
    parser.add_argument("--baseline", help="another tavrik-list, for the default listing")
    parser.add_argument("--dir", help="where the tree is kept (default: under the temporary folder)")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--folders", type=int, default=1000)
    parser.add_argument("--only", help="comma-separated pair names")
    args = parser.parse_args()
    lister = args.lister or os.path.join(build_targets("build-bench", ["tavrik-list"]), "src", "cli", "tavrik-list")
    base = args.dir or os.path.join(tempfile.gettempdir(), "tavrik-fields-bench")
    root = make_tree(os.path.join(base, "tree%d" % args.folders), args.folders)
    find = shutil.which("find")
    bfs = shutil.which("bfs")

    fields = ["--fields", "size,mtime"]
    plain_fields = [lister] + fields + ["-f", "%s/%s %2:d %3:s", root]
    pairs = [
        ("fields", plain_fields, [find, "-L", root, "-printf", "%p %s %TY-%Tm-%Td %TT\\n"]),
        ("sort", [lister, "--sort=name", root], [bfs, "-S", "dfs", "-s", root] if bfs else None),
        # The same with the cheap masks: no call per entry, as the peer makes none.
        ("sort.", [lister, "-a", "......", "--sort=name", root], [bfs, "-S", "dfs", "-s", root] if bfs else None),
        ("name", [lister, "--name", "*.txt", root], [find, root, "-name", "*.txt"]),
        ("name.", [lister, "-a", "......", "--name", "*.txt", root], [find, root, "-name", "*.txt"]),
        ("json", [lister, "--json"] + fields + [root], plain_fields),
        ("csv", [lister, "--csv"] + fields + [root], plain_fields),
        ("default", [lister, root], [args.baseline, root] if args.baseline else None),
    ]
    wanted = set(args.only.split(",")) if args.only else None
    print("tree: %s, %d runs each; load before: %s" % (root, args.runs, load()))
    print("%-8s %-8s %8s %8s %7s %7s %7s %9s" % ("pair", "CPUs", "A s", "B s", "ratio", "min", "max", "memory"))
    for name, a, b in pairs:
        if b is None or (wanted and name not in wanted):
            continue
        for cpus in (None, "0,1"):
            compare(name, a, b, cpus, args.runs)
    print("load after: %s" % load())


if __name__ == "__main__":
    main()
