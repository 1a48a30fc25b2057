#!/usr/bin/env python3
"""Peak memory of a walk whose shape is extreme, beside GNU find and bfs.

Shapes (built once under --dir and reused):
  chain   one chain of folders, --depth deep (100,000 by default): memory
          should grow by a few dozen bytes per level
  wide    one folder of --width files (500,000 by default): memory should
          not grow with the width at all

Programs, run alternating, --runs times each, every listing to /dev/null:
  tavrik-list ROOT            (the default workers)
  tavrik-list -j 1 ROOT       (no workers)
  --baseline PATH ROOT        (another build, e.g. before a change)
  find ROOT
  bfs ROOT                    (where installed)
Reported: the median of GNU time's peak resident size, its ratio to find's
and to bfs's, and the median time.

Usage: bench/memory_bench.py [--lister PATH] [--baseline PATH] [--dir DIR]
           [--runs N] [--depth N] [--width N] [--shapes chain,wide]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_common import build_targets, load, touch


def make_chain(root, depth):
    """Made through descriptors: the paths are far beyond PATH_MAX."""
    os.mkdir(root)
    fd = os.open(root, os.O_RDONLY)
    for _ in range(depth):
        os.mkdir("d", dir_fd=fd)
        below = os.open("d", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = below
    os.close(fd)


def make_wide(root, width):
    os.mkdir(root)
    for i in range(width):
        touch(os.path.join(root, "file%07d" % i))


def built(base, shape, size):
    """The shape's root, built once: a marker beside it says it is complete."""
    root = os.path.join(base, "%s-%d" % (shape, size))
    marker = root + ".complete"
    if not os.path.exists(marker):
        if os.path.exists(root):
            # A chain left half made: rm removes any depth.
            subprocess.run(["rm", "-rf", root], check=True)
        print("building %s (%d) ..." % (shape, size), file=sys.stderr)
        (make_chain if shape == "chain" else make_wide)(root, size)
        touch(marker)
    return root


def measure(command):
    """(peak KiB, seconds, status) of one run, its output to /dev/null."""
    with tempfile.NamedTemporaryFile("r") as report, open(os.devnull, "wb") as null:
        started = time.monotonic()
        run = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, stdout=null,
                             stderr=subprocess.PIPE)
        took = time.monotonic() - started
        lines = report.read().split()
    return int(lines[-1]) if lines else 0, took, run.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister")
    parser.add_argument("--baseline")
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "tavrik-memory-bench"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--depth", type=int, default=100_000)
    parser.add_argument("--width", type=int, default=500_000)
    parser.add_argument("--shapes", default="chain,wide")
    args = parser.parse_args()

    lister = args.lister or os.path.join(build_targets("build-bench", ["tavrik-list"]), "src", "cli", "tavrik-list")
    os.makedirs(args.dir, exist_ok=True)
    print("load before: %s" % load())
    for shape in args.shapes.split(","):
        root = built(args.dir, shape, args.depth if shape == "chain" else args.width)
        programs = [("tavrik-list", [lister, root]), ("tavrik-list -j 1", [lister, "-j", "1", root])]
        if args.baseline:
            programs.append(("baseline", [args.baseline, root]))
        programs.append(("find", ["find", root]))
        if shutil.which("bfs"):
            programs.append(("bfs", ["bfs", root]))
        peaks = {name: [] for name, _ in programs}
        times = {name: [] for name, _ in programs}
        for _ in range(args.runs):
            for name, command in programs:
                peak, took, status = measure(command)
                if status != 0:
                    print("  %s ended with status %d" % (name, status))
                peaks[name].append(peak)
                times[name].append(took)
        print("%s (%d):" % (shape, args.depth if shape == "chain" else args.width))
        find_peak = statistics.median(peaks["find"])
        bfs_peak = statistics.median(peaks["bfs"]) if "bfs" in peaks else None
        for name, _ in programs:
            peak = statistics.median(peaks[name])
            line = "  %-18s peak %8.1f MB  %5.2fx find" % (name, peak / 1024, peak / find_peak)
            if bfs_peak:
                line += "  %6.2fx bfs" % (peak / bfs_peak)
            line += "  %7.2f s" % statistics.median(times[name])
            print(line)
    print("load after: %s" % load())


if __name__ == "__main__":
    main()
