#!/usr/bin/env python3
"""Times tavrik-list against GNU find and against the same walk without
workers, on generated trees, on all CPUs and pinned to fewer.

Shapes (built once under --dir and reused):
  wide    400 directories of 250 files, each with one subdirectory of 250
          more (200,800 entries)
  a       20 directories of 20 directories of 500 files (200,420 entries)
  small   every directory 2 files, and 3 subdirectories down to 9 levels
          below the root (88,571 entries)
  links   a graph of directory links: 200 directories of 200 files, each
          with links to 6 others and to its parent (each directory is walked
          once; find -L would walk every path, so it is left out there)
  double  the wide shape with twice the directories: peak memory must not
          grow with the number of entries

Programs, run alternating, --runs times each, under each CPU set
(`taskset -c` for every program alike):
  find -L ROOT -mindepth 1 -name '.*' -prune -o -fprint FILE
  tavrik-list -o FILE ROOT             (the default workers)
  walk_threads 0 ??--?? FILE ROOT      (the same, from the program below)
  walk_threads 1 ??--?? FILE ROOT      (the same walk without workers)
  --baseline PATH -o FILE ROOT         (another build, e.g. before a change)
Reported: medians, peak RSS (GNU time), ratios to find and to no workers,
the load before and after.

--check instead checks that the workers change no byte: tavrik-list -o and
walk_threads 1 under several filter settings on every shape, a fixture
(links in loops, dangling links, a FIFO, a 20,000-entry directory, a chain 60
deep, DOS hidden and system entries) and /usr/share; and that on /usr/share
the lines are those of the links rule, every one of them also find -L's.

Usage: bench/listing_bench.py [--lister PATH] [--walk-threads PATH]
           [--baseline PATH] [--dir DIR] [--runs N] [--shapes a,b] [--cpus all,0-1,0]
           [--limit SECONDS] [--check]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_common import build_targets, load, touch

DEFAULT_STATES = "??--??"
CHECK_STATES = ["??--??", "??????", "-?-???", "?+????", "??+???", "????-?", "????+-", "+?--??"]


def build_programs():
    build = build_targets("build-bench", ["tavrik-list", "walk_threads"])
    return os.path.join(build, "src", "cli", "tavrik-list"), os.path.join(build, "bench", "walk_threads")


def built(root, make):
    """Builds the tree once: a marker says it is complete."""
    marker = os.path.join(root, ".complete")
    if not os.path.exists(marker):
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        make(root)
        touch(marker)
    return root


def make_wide(tops):
    def make(root):
        for t in range(tops):
            d = os.path.join(root, "dir%03d" % t)
            os.makedirs(os.path.join(d, "sub"))
            for f in range(250):
                touch(os.path.join(d, "file%03d.txt" % f))
                touch(os.path.join(d, "sub", "file%03d.txt" % f))
    return make


def make_small(root, level=0):
    for f in range(2):
        touch(os.path.join(root, "f%d" % f))
    if level < 9:
        for s in range(3):
            d = os.path.join(root, "d%d" % s)
            os.mkdir(d)
            make_small(d, level + 1)


def make_links(root):
    rng = random.Random(8)
    nodes = 200
    for n in range(nodes):
        d = os.path.join(root, "g%03d" % n)
        os.mkdir(d)
        for f in range(200):
            touch(os.path.join(d, "file%03d" % f))
    for n in range(nodes):
        d = os.path.join(root, "g%03d" % n)
        for m in rng.sample([m for m in range(nodes) if m != n], 6):
            os.symlink("../g%03d" % m, os.path.join(d, "to%03d" % m))
        os.symlink("..", os.path.join(d, "up"))


def make_fixture(root):
    """Loops, dangling links, a FIFO, a wide directory, a deep chain and DOS
    attributes (where the file system takes user xattrs)."""
    os.makedirs(os.path.join(root, "a", "b", "c"))
    os.symlink("../..", os.path.join(root, "a", "b", "loop"))     # back to a's parent
    os.symlink("../../a", os.path.join(root, "a", "b", "c", "up"))
    os.symlink("a", os.path.join(root, "via-a"))                  # the same directory again
    os.symlink("nowhere", os.path.join(root, "dangling"))
    os.symlink("a/b/nowhere", os.path.join(root, "a", "dangling2"))
    os.mkfifo(os.path.join(root, "a", "fifo"))
    wide = os.path.join(root, "wide")
    os.mkdir(wide)
    for f in range(20000):
        touch(os.path.join(wide, "w%05d" % f))
    chain = os.path.join(root, "chain")
    for level in range(60):
        chain = os.path.join(chain, "l%02d" % level)
    os.makedirs(chain)
    touch(os.path.join(chain, "bottom"))
    os.symlink(os.path.join(root, "chain"), os.path.join(chain, "top"))
    dos = os.path.join(root, "dos")
    os.mkdir(dos)
    for name, value in [("hidden", b"0x2"), ("system", b"0x4"), ("both", b"0x6"), ("plain", None)]:
        path = os.path.join(dos, name)
        touch(path)
        if value is not None:
            try:
                os.setxattr(path, "user.DOSATTRIB", value)
            except OSError:
                print("  (no user xattrs under %s: DOS entries are plain)" % root)
    os.mkdir(os.path.join(dos, "sysdir"))
    try:
        os.setxattr(os.path.join(dos, "sysdir"), "user.DOSATTRIB", b"0x4")
    except OSError:
        pass
    touch(os.path.join(dos, "sysdir", "inside"))
    os.chmod(os.path.join(dos, "plain"), 0o444)


def make_a(root):
    for t in range(20):
        for m in range(20):
            d = os.path.join(root, "dir%03d" % t, "sub%03d" % m)
            os.makedirs(d)
            for f in range(500):
                touch(os.path.join(d, "file%05d.txt" % f))
        os.makedirs(os.path.join(root, "dir%03d" % t, ".git"))


SHAPES = {
    "wide": make_wide(400),
    "a": make_a,
    "small": make_small,
    "links": make_links,
    "double": make_wide(800),
}


def timed(argv, rss_file, limit):
    """Runs argv; returns (seconds, peak RSS in KiB) through GNU time, which
    measures the child alone; seconds is None when it ran past `limit`."""
    start = time.perf_counter()
    status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", rss_file, "timeout", str(limit)] + argv,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if status == 124:
        return None, 0
    if status not in (0, 1):
        sys.exit("failed: %s (status %d)" % (" ".join(argv), status))
    with open(rss_file) as f:
        return elapsed, int(f.read().split()[-1])


def cpu_prefix(cpus):
    return [] if cpus == "all" else ["taskset", "-c", cpus]


def bench(programs, root, shape, args, scratch):
    commands = {}
    if shape != "links":
        commands["find -L"] = ["find", "-L", root, "-mindepth", "1", "-name", ".*", "-prune", "-o",
                               "-fprint", os.path.join(scratch, "find.txt")]
    commands["tavrik-list -o"] = [programs["lister"], "-o", os.path.join(scratch, "t.txt"), root]
    commands["workers"] = [programs["walk_threads"], "0", DEFAULT_STATES, os.path.join(scratch, "w.txt"), root]
    commands["no workers"] = [programs["walk_threads"], "1", DEFAULT_STATES, os.path.join(scratch, "n.txt"), root]
    if programs.get("baseline"):
        commands["baseline -o"] = [programs["baseline"], "-o", os.path.join(scratch, "b.txt"), root]
    for cpus in args.cpus.split(","):
        prefix = cpu_prefix(cpus)
        times = {name: [] for name in commands}
        memory = {name: 0 for name in commands}
        before = load()
        unfinished = set()
        for _ in range(args.runs):
            for name, argv in commands.items():  # alternating
                if name in unfinished:
                    continue
                seconds, rss = timed(prefix + argv, os.path.join(scratch, "rss"), args.limit)
                if seconds is None:
                    unfinished.add(name)  # one run past the limit is enough
                    continue
                times[name].append(seconds)
                memory[name] = max(memory[name], rss)
        medians = {name: statistics.median(t) for name, t in times.items() if name not in unfinished}
        print("  CPUs %s (load before %s, after %s), %d runs each:" % (cpus, before, load(), args.runs))
        for name in commands:
            if name in unfinished:
                print("    %-15s did not finish in %d s" % (name, args.limit))
                continue
            line = "    %-15s median %.3f s  min %.3f s  peak RSS %7d KiB" % (
                name, medians[name], min(times[name]), memory[name])
            if "find -L" in medians and name != "find -L":
                line += "  /find %.2f" % (medians[name] / medians["find -L"])
            if name not in ("no workers", "find -L"):
                line += "  /no workers %.2f" % (medians[name] / medians["no workers"])
            print(line)
        same = open(os.path.join(scratch, "t.txt"), "rb").read() == open(os.path.join(scratch, "n.txt"), "rb").read()
        print("    output of tavrik-list -o and no workers: %s" % ("identical" if same else "DIFFERENT"))


def reached_without_links(real, root):
    """True when `real` is `root` or below it through names that do not begin
    with "." (both real paths): a directory the walk reaches without links."""
    if real == root:
        return True
    prefix = "" if root == "/" else root
    if not real.startswith(prefix + "/"):
        return False
    return all(not part.startswith(".") for part in real[len(prefix) + 1:].split("/"))


def rule_lines(root):
    """The walk by its rule, in Python: pre-order in the system's order, dot
    names passed over, a link to a directory entered only when its target's
    real path is one the walk would not reach without links, each directory
    entered once (device and inode). Directories are opened by real path."""
    lines = []
    entered = set()
    root_real = os.path.realpath(root if root else "/")

    def walk(directory, real):
        try:
            st = os.stat(real)
            entries = list(os.scandir(real))
        except OSError:
            return
        if (st.st_dev, st.st_ino) in entered:
            return
        entered.add((st.st_dev, st.st_ino))
        for entry in entries:
            if entry.name.startswith("."):
                continue
            path = directory + "/" + entry.name
            lines.append(path)
            try:
                is_dir = entry.is_dir()
                is_link = entry.is_symlink()
            except OSError:
                continue
            if not is_dir:
                continue
            child = os.path.join(real, entry.name)
            if is_link:
                child = os.path.realpath(child)
                if reached_without_links(child, root_real):
                    continue
            walk(path, child)

    sys.setrecursionlimit(100000)
    walk(root, root_real)
    return lines


def check(programs, roots, scratch):
    ok = True
    for label, root in roots:
        for states in CHECK_STATES:
            ours = os.path.join(scratch, "t.txt")
            alone = os.path.join(scratch, "n.txt")
            ours_err = subprocess.run([programs["lister"], "-a", states, "-o", ours, root],
                                      stderr=subprocess.PIPE).stderr.decode("utf-8", "replace")
            alone_err = subprocess.run([programs["walk_threads"], "1", states, alone, root],
                                       stderr=subprocess.PIPE).stderr.decode("utf-8", "replace")
            a = open(ours, "rb").read()
            b = open(alone, "rb").read()
            same = a == b
            ok = ok and same
            print("  %-10s -a %s: %8d lines, %s" % (label, states, a.count(b"\r\n"),
                                                   "identical to no workers" if same else "DIFFERENT"))
            if not same:
                # Where they part, and what failed to read in either walk: a
                # transient system error is no divergence of the workers.
                lines_a, lines_b = a.split(b"\r\n"), b.split(b"\r\n")
                i = next((k for k, (x, y) in enumerate(zip(lines_a, lines_b)) if x != y),
                         min(len(lines_a), len(lines_b)))
                print("    first difference at line %d: %r / %r" % (
                    i, lines_a[i] if i < len(lines_a) else None, lines_b[i] if i < len(lines_b) else None))
                print("    failed to read with workers: %s" % (ours_err.strip() or "none"))
                print("    failed to read without: %s" % (alone_err.strip() or "none"))
    # /usr/share against find: find -L enters every link, so it has every
    # line of the rule and more (below the tree's own links and below a
    # directory met a second time).
    share = "/usr/share"
    listed = subprocess.run([programs["lister"], "-a", "??????", share], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL).stdout.decode("utf-8", "surrogateescape").split("\n")[:-1]
    expected = rule_lines(share)
    found = subprocess.run(["find", "-L", share, "-mindepth", "1", "-name", ".*", "-prune", "-o", "-print"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    found = found.decode("utf-8", "surrogateescape").split("\n")[:-1]
    missing = set(expected) - set(found)
    print("  /usr/share: %d lines; by the rule %d (%s); find -L %d, of them %d below links into the tree or "
          "a directory met again; rule lines find lacks: %d" % (
              len(listed), len(expected), "same" if listed == expected else "DIFFERENT",
              len(found), len(found) - len(expected), len(missing)))
    ok = ok and listed == expected and not missing
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister")
    parser.add_argument("--walk-threads")
    parser.add_argument("--baseline")
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "tavrik-bench"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--shapes", default="wide,a,small,links,double")
    parser.add_argument("--cpus", default="all,0-1")
    parser.add_argument("--limit", type=int, default=30, help="seconds before a run counts as unfinished")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if args.lister and args.walk_threads:
        lister, walk_threads = args.lister, args.walk_threads
    else:
        lister, walk_threads = build_programs()
    programs = {"lister": lister, "walk_threads": walk_threads, "baseline": args.baseline}
    scratch = tempfile.mkdtemp(prefix="tavrik-bench-out-")
    print("processors: %d, usable: %d, load %s" % (os.cpu_count(), len(os.sched_getaffinity(0)), load()))
    try:
        if args.check:
            roots = [(s, built(os.path.join(args.dir, s), SHAPES[s])) for s in args.shapes.split(",")]
            roots.append(("fixture", built(os.path.join(args.dir, "fixture"), make_fixture)))
            roots.append(("/usr/share", "/usr/share"))
            sys.exit(0 if check(programs, roots, scratch) else 1)
        for shape in args.shapes.split(","):
            root = built(os.path.join(args.dir, shape), SHAPES[shape])
            subprocess.call(["find", root], stdout=subprocess.DEVNULL)  # warm the caches
            subprocess.run([walk_threads, "1", DEFAULT_STATES, os.path.join(scratch, "n.txt"), root])
            with open(os.path.join(scratch, "n.txt"), "rb") as f:
                count = f.read().count(b"\r\n")
            print("%s: %d lines" % (shape, count))
            bench(programs, root, shape, args, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
