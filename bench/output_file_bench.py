#!/usr/bin/env python3
"""Times `tavrik-list -o FILE` against the same walk to standard output
redirected into a file, as a ratio.

The tree (built once under --dir): 300 folders of 999 empty files, 300,000
entries in all. Both runs write into a regular file in the same folder,
emptied before each run; they alternate (-o, stdout, -o, stdout, ...), and
the ratio is taken pair by pair, so that a drift of the machine's speed
between pairs cancels out. Reported: the medians of each, the median, lowest
and highest of the pair ratios, and the load before and after.

Usage: bench/output_file_bench.py [--lister PATH] [--dir DIR] [--runs N]
                                  [--threads N]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from bench_common import build_targets, load, touch

FOLDERS = 300
FILES = 999


def make_tree(root):
    marker = os.path.join(root, ".complete")
    if os.path.exists(marker):
        return root
    for t in range(FOLDERS):
        folder = os.path.join(root, "dir%03d" % t)
        os.makedirs(folder, exist_ok=True)
        for f in range(FILES):
            touch(os.path.join(folder, "file%04d.txt" % f))
    touch(marker)
    return root


def timed(argv, stdout):
    start = time.perf_counter()
    subprocess.run(argv, stdout=stdout, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lister")
    parser.add_argument("--dir", help="where the tree is kept (default: under the temporary folder)")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--threads", type=int, help="passed as -j N")
    args = parser.parse_args()
    lister = args.lister or os.path.join(build_targets("build-bench", ["tavrik-list"]), "src", "cli", "tavrik-list")
    base = args.dir or os.path.join(tempfile.gettempdir(), "tavrik-output-bench")
    root = make_tree(os.path.join(base, "tree300k"))
    extra = ["-j", str(args.threads)] if args.threads else []

    with tempfile.TemporaryDirectory(prefix="tavrik-output-") as scratch:
        to_file = os.path.join(scratch, "list-o.txt")
        to_stdout = os.path.join(scratch, "list-stdout.txt")
        with_o = [lister] + extra + ["-o", to_file, root]
        with_stdout = [lister] + extra + [root]
        print("load before: %s" % load())
        # One of each first, not counted: the tree's metadata in the caches.
        timed(with_o, subprocess.DEVNULL)
        timed(with_stdout, subprocess.DEVNULL)
        o_times, stdout_times, ratios = [], [], []
        for _ in range(args.runs):
            os.truncate(to_file, 0)
            o = timed(with_o, subprocess.DEVNULL)
            with open(to_stdout, "wb") as out:
                s = timed(with_stdout, out)
            o_times.append(o)
            stdout_times.append(s)
            ratios.append(o / s)
        lines = sum(1 for _ in open(to_stdout, "rb"))
        print("load after:  %s" % load())
        print("entries listed: %d, -o file %d bytes" % (lines, os.path.getsize(to_file)))
        print("%-26s %10s" % ("", "median s"))
        print("%-26s %10.4f" % ("-o FILE", statistics.median(o_times)))
        print("%-26s %10.4f" % ("standard output > FILE", statistics.median(stdout_times)))
        print("ratio -o / stdout, %d pairs: median %.3f (lowest %.3f, highest %.3f)"
              % (args.runs, statistics.median(ratios), min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
