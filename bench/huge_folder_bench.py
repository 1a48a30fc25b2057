#!/usr/bin/env python3
"""Times tavrik-list on one huge folder against its peers, in pairs run one
after the other, as the median of the pairs' ratios (the machine's speed
drifts; a pair does not).

The folder: --files empty files (1,000,000 by default) in one directory,
built once under --dir and reused. With --tree FOLDERS,FILES instead a tree
of many small folders: FOLDERS folders (10,000 for "10000,30") in two levels
(100 of 100), each with FILES empty files, where what a directory costs
beside its entries (its open, its identity, its listing's objects) shows.

Pairs, under each CPU set (`taskset -c` for both programs of a pair alike),
--runs times each, output to /dev/null:
  tavrik-list ROOT              against  bfs ROOT -mindepth 1 -name '.*' -prune -o -print
                                         (the default masks: one attribute
                                         read per entry, which bfs does not make)
  tavrik-list -a '??????' ROOT  against  getdents_walk ROOT (bench/getdents_walk.cpp:
                                         one thread, getdents64 and the same lines)
  --baseline PATH ROOT          against  tavrik-list ROOT (another build, e.g.
                                         before a change; both masks)

Usage: bench/huge_folder_bench.py [--lister PATH] [--getdents-walk PATH]
           [--baseline PATH] [--dir DIR] [--files N | --tree FOLDERS,FILES]
           [--runs N] [--cpus 0-7,0-1]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_common import build_targets, load

CHEAP_STATES = "??????"


def built(root, files):
    marker = root + ".complete"
    if not os.path.exists(marker):
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        for i in range(files):
            os.close(os.open(os.path.join(root, "file%07d.txt" % i), os.O_CREAT | os.O_WRONLY, 0o644))
        open(marker, "wb").close()
    return root


def built_tree(root, folders, files):
    marker = root + ".complete"
    if not os.path.exists(marker):
        shutil.rmtree(root, ignore_errors=True)
        top = max(1, int(round(folders ** 0.5)))
        for i in range(folders):
            folder = os.path.join(root, "d%04d" % (i % top), "e%04d" % (i // top))
            os.makedirs(folder)
            for f in range(files):
                os.close(os.open(os.path.join(folder, "file%04d.txt" % f), os.O_CREAT | os.O_WRONLY, 0o644))
        open(marker, "wb").close()
    return root


def seconds(argv):
    start = time.perf_counter()
    status = subprocess.call(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if status != 0:
        sys.exit("failed: %s (status %d)" % (" ".join(argv), status))
    return time.perf_counter() - start


def pair(a, b, cpus, runs):
    prefix = [] if cpus == "all" else ["taskset", "-c", cpus]
    seconds(prefix + a)  # warm-up
    seconds(prefix + b)
    ratios, times_a, times_b = [], [], []
    for _ in range(runs):
        ta = seconds(prefix + a)
        tb = seconds(prefix + b)
        times_a.append(ta)
        times_b.append(tb)
        ratios.append(ta / tb)
    return statistics.median(times_a), statistics.median(times_b), statistics.median(ratios)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister")
    parser.add_argument("--getdents-walk")
    parser.add_argument("--baseline")
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "tavrik-huge-bench"))
    parser.add_argument("--files", type=int, default=1_000_000)
    parser.add_argument("--tree", help="FOLDERS,FILES: a tree of small folders instead of one")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--cpus", default="0-7,0-1")
    args = parser.parse_args()
    if args.lister and args.getdents_walk:
        lister, floor = args.lister, args.getdents_walk
    else:
        build = build_targets("build-bench", ["tavrik-list", "getdents_walk"])
        lister = os.path.join(build, "src", "cli", "tavrik-list")
        floor = os.path.join(build, "bench", "getdents_walk")
    if args.tree:
        folders, files = (int(n) for n in args.tree.split(","))
        root = built_tree(os.path.join(args.dir, "tree%dx%d" % (folders, files)), folders, files)
        what = "a tree of %d folders of %d files" % (folders, files)
    else:
        root = built(os.path.join(args.dir, "files%d" % args.files), args.files)
        what = "one folder of %d files" % args.files
    pairs = [("tavrik-list / bfs", [lister, root],
              ["bfs", root, "-mindepth", "1", "-name", ".*", "-prune", "-o", "-print"]),
             ("-a %s / getdents_walk" % CHEAP_STATES, [lister, "-a", CHEAP_STATES, root], [floor, root])]
    if args.baseline:
        pairs.append(("tavrik-list / baseline", [lister, root], [args.baseline, root]))
        pairs.append(("-a %s / baseline" % CHEAP_STATES, [lister, "-a", CHEAP_STATES, root],
                      [args.baseline, "-a", CHEAP_STATES, root]))
    print("%s; processors: %d, load %s" % (what, os.cpu_count(), load()))
    for cpus in args.cpus.split(","):
        print("  CPUs %s, %d pairs each:" % (cpus, args.runs))
        for name, a, b in pairs:
            if shutil.which(b[0]) is None and not os.path.exists(b[0]):
                print("    %-28s %s is not installed" % (name, b[0]))
                continue
            ta, tb, ratio = pair(a, b, cpus, args.runs)
            print("    %-28s median %.3f s against %.3f s, median ratio %.2f" % (name, ta, tb, ratio))
    print("  load after: %s" % load())


if __name__ == "__main__":
    main()
