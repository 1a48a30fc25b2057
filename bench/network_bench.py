#!/usr/bin/env python3
"""Times tavrik-list on a slow file system against fd and find: faultfs
(tests/faultfs/) mounts a generated tree with a fixed delay on every call and
the kernel's caches off, as a network share with cold caches behaves, so the
time a walk takes is the number of calls it makes over the calls it keeps in
flight.

Shapes (built once under --dir and reused; one file in ten is DOS hidden and
one in ten system, in user.DOSATTRIB, so the default masks have work to do):
  net     20 directories of 44 files and 4 subdirectories of 30 files
          (3,380 entries)
  large   20 directories of 10 of 10 directories of 9 files (20,220
          entries, 2,221 directories: many small directory reads)

Programs, on the same mount, output to /dev/null, run alternating, --runs
times each:
  tavrik-list ROOT                    (default masks ??--??)
  tavrik-list -a ?????? ROOT          (cheap masks: no attribute read)
  fdfind -u . ROOT                    (fd, Debian package fd-find)
  find -L ROOT
  find ROOT
  --baseline PATH, both masks         (another build, e.g. before a change)
--threads N passes -j N to the tavrik-list builds (only when given, and to
a build that takes no -j not at all, saying so).

Reported: medians, ratios to fd (to find when fd is missing), the calls each
program makes (counted by faultfs itself, one counted run each before the
timed ones), the most it had in flight at once (faultfs's peak) and on
average (calls x delay / time: a little low, as each call also costs a round
trip through the kernel); and a floor per program: entries x calls per entry x delay / calls in
flight, for 1, 8, 16 and faultfs's own limit of calls in flight, beside
what one call costs without the delay (kernel, FUSE and wake-ups: the part
of each call that the floor leaves out).

Where faultfs runs: by default beside the timed programs, in a process
group of its own but in the script's session. --server-cpus LIST (as
taskset takes it, e.g. 0-3) pins faultfs and all its threads to those
processors, as a server has processors of its own, while the timed programs
stay where the script runs (pin the script with taskset to keep the two
apart). --server-session own starts faultfs in a session of its own: where
the kernel groups scheduling by session (autogroup), its threads are then
weighed as one group against the timed program's.

faultfs is stopped and the mount removed in every outcome (an exception,
SIGINT, SIGTERM or SIGHUP; faultfs also gets SIGTERM should this script be
killed).

Usage: bench/network_bench.py [--lister PATH] [--faultfs PATH] [--baseline PATH]
           [--threads N] [--delay-us US] [--fs-in-flight N] [--fs-readers N] [--runs N]
           [--shapes net,large] [--dir DIR] [--limit SECONDS]
           [--server-cpus LIST] [--server-session shared|own] [--no-find]
"""
import argparse
import ctypes
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from bench_common import build_targets, load, touch

CHEAP_STATES = "??????"
PR_SET_PDEATHSIG = 1


def build_programs():
    build = build_targets("build-bench-network", ["tavrik-list", "faultfs"])
    return os.path.join(build, "src", "cli", "tavrik-list"), os.path.join(build, "tests", "faultfs", "faultfs")


def dos_file(path, number):
    """Every tenth file hidden, every tenth (another) system."""
    touch(path)
    value = {3: b"0x2", 7: b"0x4"}.get(number % 10)
    if value is not None:
        os.setxattr(path, "user.DOSATTRIB", value)


def make_shape(tops, files, subs, sub_files):
    def make(root):
        for t in range(tops):
            d = os.path.join(root, "dir%03d" % t)
            os.mkdir(d)
            for f in range(files):
                dos_file(os.path.join(d, "file%03d.txt" % f), f)
            for s in range(subs):
                sd = os.path.join(d, "sub%d" % s)
                os.mkdir(sd)
                for f in range(sub_files):
                    dos_file(os.path.join(sd, "file%03d.dat" % f), f + s)
    return make, tops * (1 + files + subs * (1 + sub_files)), "wide %d %d %d %d" % (tops, files, subs, sub_files)


def make_deep(tops, subs, leaves, files):
    def make(root):
        for t in range(tops):
            for s in range(subs):
                for leaf in range(leaves):
                    d = os.path.join(root, "dir%02d" % t, "sub%02d" % s, "leaf%02d" % leaf)
                    os.makedirs(d)
                    for f in range(files):
                        dos_file(os.path.join(d, "file%d.txt" % f), f + leaf)
    return make, tops * (1 + subs * (1 + leaves * (1 + files))), "deep %d %d %d %d" % (tops, subs, leaves, files)


SHAPES = {
    "net": make_shape(20, 44, 4, 30),
    "large": make_deep(20, 10, 10, 9),
}


def built(root, make, signature):
    """Builds the tree once: a marker beside it (fd -u would list one
    inside) says it is complete, and for which shape."""
    marker = root + ".complete"
    try:
        with open(marker) as f:
            if f.read() == signature:
                return root
    except FileNotFoundError:
        pass
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    make(root)
    with open(marker, "w") as f:
        f.write(signature)
    return root


def unescape(field):
    """/proc/self/mountinfo writes space, tab, newline and backslash as \\ooo."""
    out, i = [], 0
    while i < len(field):
        if field[i] == "\\" and i + 3 < len(field) and field[i + 1:i + 4].isdigit():
            out.append(chr(int(field[i + 1:i + 4], 8)))
            i += 4
        else:
            out.append(field[i])
            i += 1
    return "".join(out)


def is_mount_point(path):
    with open("/proc/self/mountinfo") as info:
        return any(unescape(line.split()[4]) == path for line in info)


def die_with_parent():
    """In faultfs before exec: SIGTERM (it unmounts then) should we die first."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


def cpu_list(text):
    """A processor list as taskset takes it: 0-3,6 -> {0, 1, 2, 3, 6}."""
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        if not first.isdigit() or (last and not last.isdigit()):
            raise argparse.ArgumentTypeError("not a processor list: %s" % text)
        if last and int(last) < int(first):
            raise argparse.ArgumentTypeError("a range runs backwards: %s" % part)
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def server_setup(cpus):
    """What faultfs does before exec: set before it starts a thread, the
    processors hold for every thread it makes."""
    def setup():
        die_with_parent()
        if cpus:
            os.sched_setaffinity(0, cpus)
    return setup


def threads_off(pid, cpus):
    """faultfs's threads allowed a processor outside `cpus` (none, if the
    pinning held)."""
    off = []
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            if os.sched_getaffinity(int(tid)) != cpus:
                off.append(tid)
        except ProcessLookupError:
            pass  # ended meanwhile
    return off


class Mount:
    """faultfs on a fresh temporary folder; stop() unmounts it and ends
    faultfs, whatever state it is in."""

    def __init__(self, faultfs, source, delay_us, fs_in_flight, fs_readers, server):
        self.scratch = tempfile.mkdtemp(prefix="tavrik-network-")
        self.root = os.path.join(self.scratch, "mnt")
        os.mkdir(self.root)
        self.counts_file = os.path.join(self.scratch, "counts")
        self.log_file = os.path.join(self.scratch, "faultfs.log")
        # A process group of its own keeps a terminal's Ctrl-C from faultfs
        # (the script unmounts first). By default not a session of its own
        # (--server-session own asks for one): where the
        # kernel groups the scheduling of processes by session (autogroup),
        # faultfs's threads would be scheduled as one group against the
        # timed program's, and its replies would wait for a processor
        # behind that program's threads whenever the program keeps the
        # processors busy: a wait a server's replies never have on the
        # client, and one that only programs busy enough to fill the
        # processors meet (on 4 processors, the default walk of the
        # 3,380-entry tree took 1.25x fd's time so, 1.03x without it; fd's
        # own time the same).
        own_session = server.session == "own"
        with open(self.log_file, "wb") as log:
            self.process = subprocess.Popen(
                [faultfs, "--delay-us", str(delay_us), "--in-flight", str(fs_in_flight),
                 "--readers", str(fs_readers),
                 "--count", self.counts_file, source, self.root],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                process_group=None if own_session else 0, start_new_session=own_session,
                preexec_fn=server_setup(server.cpus))
        deadline = time.monotonic() + 30
        while not is_mount_point(self.root):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                sys.exit("faultfs did not mount:\n" + open(self.log_file).read())
            time.sleep(0.005)
        if server.cpus:
            off = threads_off(self.process.pid, server.cpus)
            if off:
                self.stop()
                sys.exit("faultfs threads %s run outside processors %s" % (
                    ", ".join(off), ",".join(map(str, sorted(server.cpus)))))

    def take_counts(self):
        """Calls per op since the last take (faultfs starts again at zero)."""
        try:
            os.unlink(self.counts_file)
        except FileNotFoundError:
            pass
        self.process.send_signal(signal.SIGUSR1)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.counts_file):
            if time.monotonic() > deadline:
                sys.exit("faultfs wrote no counts")
            time.sleep(0.002)
        counts = {}
        with open(self.counts_file) as f:
            for line in f:
                op, n = line.split()
                counts[op] = int(n)
        return counts

    def stop(self):
        unmount = ["umount"] if os.geteuid() == 0 else ["fusermount3", "-u"]
        lazy = ["umount", "-l"] if os.geteuid() == 0 else ["fusermount3", "-u", "-z"]
        if is_mount_point(self.root):
            subprocess.call(unmount + [self.root], stderr=subprocess.DEVNULL)
        try:
            self.process.wait(10)  # unmounted, it ends by itself
        except subprocess.TimeoutExpired:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if is_mount_point(self.root):
            subprocess.call(lazy + [self.root], stderr=subprocess.DEVNULL)
        if not is_mount_point(self.root):  # never remove through a mount
            shutil.rmtree(self.scratch, ignore_errors=True)


def run(argv, limit):
    """Seconds that argv took, output to /dev/null; None past `limit`. The
    wait blocks (subprocess's wait with a timeout polls, in steps of up to
    50 ms, which would round every time up); a timer kills a program that
    runs too long."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    killer = threading.Timer(limit, process.kill)
    killer.start()
    try:
        status = process.wait()
    finally:
        killer.cancel()
    elapsed = time.perf_counter() - start
    if status == -signal.SIGKILL and elapsed >= limit:
        return None
    if status not in (0, 1):
        sys.exit("failed: %s (status %d)" % (" ".join(argv), status))
    return elapsed


def find_fd():
    for name in ("fdfind", "fd"):
        path = shutil.which(name)
        if path:
            return path
    return None


def takes_jobs(lister):
    """Whether this tavrik-list build has -j (a usage error, 2, if not)."""
    return subprocess.call([lister, "-j", "1", "--masks"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL) == 0


def jobs_for(args, lister, label):
    if not args.threads:
        return []
    if not takes_jobs(lister):
        print("%s takes no -j: timed with its own number of workers" % label)
        return []
    return ["-j", str(args.threads)]


def commands_for(root, args, lister, fd, jobs):
    commands = {
        "tavrik-list": [lister] + jobs["lister"] + [root],
        "tavrik-list -a ??????": [lister] + jobs["lister"] + ["-a", CHEAP_STATES, root],
    }
    if args.baseline:
        commands["baseline"] = [args.baseline] + jobs["baseline"] + [root]
        commands["baseline -a ??????"] = [args.baseline] + jobs["baseline"] + ["-a", CHEAP_STATES, root]
    if fd:
        commands["fd -u"] = [fd, "-u", ".", root]
    if not args.no_find:
        commands["find -L"] = ["find", "-L", root]
        commands["find"] = ["find", root]
    return commands


def round_trip(faultfs, source, args):
    """The cost of a call through faultfs without a delay (kernel, FUSE,
    thread wake-ups): find's median time over the calls it makes, one call
    at a time."""
    mount = Mount(faultfs, source, 0, args.fs_in_flight, args.fs_readers, args)
    try:
        argv = ["find", mount.root]
        mount.take_counts()
        run(argv, args.limit)
        counts = mount.take_counts()
        counts.pop("in_flight_peak", 0)
        seconds = statistics.median(run(argv, args.limit) for _ in range(5))
        return seconds / sum(counts.values())
    finally:
        mount.stop()


def bench_shape(shape, source, entries, args, programs):
    lister, faultfs, fd, jobs = programs
    mount = Mount(faultfs, source, args.delay_us, args.fs_in_flight, args.fs_readers, args)
    try:
        root = mount.root
        commands = commands_for(root, args, lister, fd, jobs)
        reference = "fd -u" if fd else "find" if "find" in commands else None
        print("%s: %d entries, %d us on every call, faultfs serving up to %d calls at once" % (
            shape, entries, args.delay_us, args.fs_in_flight))
        print("  a call without the delay costs %.0f us here (find, one call at a time)" % (
            round_trip(faultfs, source, args) * 1e6))

        # One counted run each, which also warms everything but the mount.
        calls = {}
        print("  calls per run (counted by faultfs; peak: the most calls in flight at once):")
        mount.take_counts()
        for name, argv in commands.items():
            run(argv, args.limit)
            counts = mount.take_counts()
            peak = counts.pop("in_flight_peak", 0)
            calls[name] = sum(counts.values())
            detail = " ".join("%s %d" % (op, n) for op, n in sorted(counts.items(), key=lambda c: -c[1]))
            print("    %-22s %7d = %5.2f per entry, peak %3d  (%s)" % (
                name, calls[name], calls[name] / entries, peak, detail))

        times = {name: [] for name in commands}
        unfinished = set()
        before = load()
        for _ in range(args.runs):
            for name, argv in commands.items():  # alternating
                if name in unfinished:
                    continue
                seconds = run(argv, args.limit)
                if seconds is None:
                    unfinished.add(name)  # one run past the limit is enough
                else:
                    times[name].append(seconds)
        print("  %d runs each, interleaved (load before %s, after %s):" % (args.runs, before, load()))
        medians = {name: statistics.median(t) for name, t in times.items() if name not in unfinished}
        for name in commands:
            if name in unfinished:
                print("    %-22s did not finish in %d s" % (name, args.limit))
                continue
            line = "    %-22s median %7.3f s  min %7.3f s" % (name, medians[name], min(times[name]))
            if reference in medians:
                line += "  /%s %5.2f" % (reference, medians[name] / medians[reference])
            # The average calls in flight, were each call its delay alone.
            line += "  in flight %5.1f" % (calls[name] * args.delay_us / 1e6 / medians[name])
            print(line)

        print("  floor: entries x calls per entry x delay / calls in flight")
        for name in commands:
            serial = calls[name] * args.delay_us / 1e6
            floors = "  ".join("%s %.3f s" % (k, serial / k) for k in sorted({1, 8, 16, args.fs_in_flight}))
            print("    %-22s %d x %.2f x %d us / in flight: %s" % (
                name, entries, calls[name] / entries, args.delay_us, floors))
    finally:
        mount.stop()


def stop_on(signum, _frame):
    sys.exit(128 + signum)  # unwinds through every finally


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister")
    parser.add_argument("--faultfs")
    parser.add_argument("--baseline", help="another tavrik-list build to time beside")
    parser.add_argument("--threads", type=int, help="passed to tavrik-list as -j N")
    parser.add_argument("--delay-us", type=int, default=200, help="the delay of every call")
    parser.add_argument("--fs-in-flight", type=int, default=64, help="calls faultfs serves at once")
    # Its threads that take requests and make the real calls: two were the
    # ceiling of a walk with dozens of calls in flight.
    parser.add_argument("--fs-readers", type=int, default=16, help="faultfs's threads taking requests")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--shapes", default="net,large")
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "tavrik-network-bench"))
    parser.add_argument("--limit", type=int, default=120, help="seconds before a run counts as unfinished")
    parser.add_argument("--server-cpus", dest="cpus", type=cpu_list,
                        help="processors for faultfs and all its threads, e.g. 0-3")
    parser.add_argument("--server-session", dest="session", choices=("shared", "own"), default="shared",
                        help="faultfs in the script's session (default) or one of its own")
    # Walking one call at a time, find takes most of a round's time.
    parser.add_argument("--no-find", action="store_true", help="leave find out")
    args = parser.parse_args()
    if args.cpus and max(args.cpus) >= os.cpu_count():
        parser.error("--server-cpus: this machine has processors 0-%d" % (os.cpu_count() - 1))
    for shape in args.shapes.split(","):
        if shape not in SHAPES:
            parser.error("unknown shape %s (have %s)" % (shape, ", ".join(SHAPES)))
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        sys.exit("network_bench: no usable /dev/fuse")
    if args.lister and args.faultfs:
        lister, faultfs = args.lister, args.faultfs
    else:
        lister, faultfs = build_programs()
    fd = find_fd()
    if not fd:
        print("fd is missing (Debian package fd-find; scripts/install-deps.sh bench installs it): "
              "timing without it, ratios against find")
    jobs = {"lister": jobs_for(args, lister, "tavrik-list"),
            "baseline": jobs_for(args, args.baseline, "the baseline") if args.baseline else []}
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop_on)
    print("processors: %d, usable: %d, load %s" % (os.cpu_count(), len(os.sched_getaffinity(0)), load()))
    print("timed programs on processors %s; faultfs on %s, in %s" % (
        ",".join(map(str, sorted(os.sched_getaffinity(0)))),
        ",".join(map(str, sorted(args.cpus))) if args.cpus else "the same",
        "a session of its own" if args.session == "own" else "the script's session"))
    try:
        for shape in args.shapes.split(","):
            make, entries, signature = SHAPES[shape]
            source = built(os.path.join(args.dir, shape), make, signature)
            bench_shape(shape, source, entries, args, (lister, faultfs, fd, jobs))
    except KeyboardInterrupt:
        sys.exit(130)


if __name__ == "__main__":
    main()
