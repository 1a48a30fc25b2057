#!/usr/bin/env python3
"""Times tavrik-list against GNU find on a large generated tree.

Builds (once) a tree of at least 200,000 entries with no directory over
10,000 entries, then runs, alternating, several times each:
  tavrik-list -o FILE ROOT          (the listing file, CR LF, 128-byte buffer)
  tavrik-list ROOT > FILE           (standard output)
  find -L ROOT -mindepth 1 -name '.*' -prune -o -print > FILE
and reports the medians, the ratios to find, the peak memory of each, and
whether the outputs hold the same lines. A second, twice as large tree of the
same depth and width shows whether memory grows with the number of entries.

Usage: bench/listing_bench.py [--lister PATH] [--dir DIR] [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def build_lister():
    build = os.path.join(REPO, "build-bench")
    subprocess.run(["cmake", "-S", REPO, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTAVRIK_TESTS=OFF", "-DTAVRIK_WINDOW=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "tavrik-list"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "src", "cli", "tavrik-list")


def make_tree(root, top, middle, files):
    """top x middle directories of `files` files each, plus a few dot names."""
    marker = os.path.join(root, ".complete")
    if os.path.exists(marker):
        return
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    for t in range(top):
        for m in range(middle):
            d = os.path.join(root, "dir%03d" % t, "sub%03d" % m)
            os.makedirs(d)
            for f in range(files):
                with open(os.path.join(d, "file%05d.txt" % f), "wb"):
                    pass
        os.makedirs(os.path.join(root, "dir%03d" % t, ".git"))
    open(marker, "w").close()


def count_entries(root):
    n = 0
    for _, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        n += len(dirs) + len([f for f in files if not f.startswith(".")])
    return n


def timed(argv, stdout_path, rss_file):
    """Runs argv with stdout to a file; returns (seconds, peak RSS in KiB).

    GNU time measures the peak: this script's own rusage would count the
    Python process that forked the child."""
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv, stdout=out)
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %s (status %d)" % (" ".join(argv), status))
    with open(rss_file) as f:
        return elapsed, int(f.read().split()[-1])


def lines_of(path, crlf):
    with open(path, "rb") as f:
        data = f.read()
    sep = b"\r\n" if crlf else b"\n"
    lines = data.split(sep)
    if lines and lines[-1] == b"":
        lines.pop()
    return sorted(lines)


def bench(lister, root, runs, scratch):
    out_file = os.path.join(scratch, "tavrik.txt")
    out_stdout = os.path.join(scratch, "tavrik-stdout.txt")
    out_find = os.path.join(scratch, "find.txt")
    commands = {
        "tavrik-list -o": ([lister, "-o", out_file, root], os.devnull),
        "tavrik-list >": ([lister, root], out_stdout),
        "find -L": (["find", "-L", root, "-mindepth", "1", "-name", ".*", "-prune", "-o", "-print"], out_find),
    }
    times = {name: [] for name in commands}
    memory = {name: 0 for name in commands}
    for _ in range(runs):
        for name, (argv, target) in commands.items():  # alternating
            seconds, rss = timed(argv, target, os.path.join(scratch, "rss"))
            times[name].append(seconds)
            memory[name] = max(memory[name], rss)
    same_file = lines_of(out_file, True) == lines_of(out_find, False)
    same_stdout = lines_of(out_stdout, False) == lines_of(out_find, False)
    return {name: statistics.median(t) for name, t in times.items()}, memory, same_file and same_stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister")
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "tavrik-bench"))
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    lister = args.lister or build_lister()
    scratch = tempfile.mkdtemp(prefix="tavrik-bench-out-")

    trees = [("tree A", os.path.join(args.dir, "a"), (20, 20, 500)),
             ("tree B (twice A)", os.path.join(args.dir, "b"), (40, 20, 500))]
    print("processors: %d" % os.cpu_count())
    for label, root, shape in trees:
        make_tree(root, *shape)
        entries = count_entries(root)
        timed(["find", root], os.devnull, os.path.join(scratch, "rss"))  # warm the caches
        medians, memory, same = bench(lister, root, args.runs, scratch)
        print("%s: %d entries, widest directory %d, depth 3" % (label, entries, shape[2]))
        for name in medians:
            print("  %-16s median %.3f s   peak RSS %6d KiB" % (name, medians[name], memory[name]))
        base = medians["find -L"]
        print("  ratio -o / find:  %.2f" % (medians["tavrik-list -o"] / base))
        print("  ratio >  / find:  %.2f" % (medians["tavrik-list >"] / base))
        print("  same lines as find: %s" % ("yes" if same else "NO"))
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
