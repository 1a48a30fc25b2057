#!/usr/bin/env python3
"""Times tavrik-list over smb:// against smbclient's `recurse; ls` on the
same share, and the same tree walked on the local disk.

smbd serves a generated tree (--tree TOP,MID,FILES: TOP folders of MID
folders of FILES files; by default 20,10,10: 2,220 entries, 221 folders,
built once per size under --dir) on a free port of 127.0.0.1,
with its configuration and state in a temporary folder. With --delay-ms D
(default 1; 0 for none) every connection goes through a small TCP proxy of
this script that holds each chunk from the client for D ms before it goes
on, so that each round trip costs D ms more, as on a network (netem is not
in these kernels). The proxy also counts the client's SMB2 requests
(compounded ones each), for the requests per folder.

Programs, output to /dev/null, run interleaved --runs times each:
  tavrik-list -j 1 smb://...      one helper: one connection
  tavrik-list smb://...           the default: helpers by latency
  tavrik-list -j N smb://...      N helpers (--helpers N; none by default)
  smbclient -N -c 'recurse; ls'   the peer
  tavrik-list TREE                the same tree on the local disk
Reported: medians and minimums, their ratios to smbclient's, and requests
per folder (one counted run each, through the proxy); then the goals:
one helper no slower than smbclient without added delay, the default at
most 0.5x smbclient's time without it and 0.05x with 20 ms or more.

smbd and the proxy are stopped in every outcome (an exception, SIGINT,
SIGTERM, SIGHUP).

Usage: bench/smb_bench.py [--lister PATH] [--delay-ms D] [--helpers N] [--runs N] [--dir DIR]
                           [--tree TOP,MID,FILES]
Needs root (smbd's share) and the Debian packages samba, smbclient and
libsmbclient (scripts/install-deps.sh test).
"""
import argparse
import collections
import heapq
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

from bench_common import build_targets, load, touch


def make_tree(root, top, mid, files):
    """`top` folders of `mid` folders of `files` files, made once."""
    done = os.path.join(root, ".made")
    if os.path.exists(done):
        return
    for a in range(top):
        for b in range(mid):
            folder = os.path.join(root, "share", "top-%02d" % a, "mid-%02d" % b)
            os.makedirs(folder, exist_ok=True)
            for c in range(files):
                touch(os.path.join(folder, "file-%02d.txt" % c))
    touch(done)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Smbd:
    def __init__(self, share):
        self.scratch = tempfile.mkdtemp(prefix="tavrik-smb-bench-")
        for name in ["state", "lock", "cache", "private", "pid", "ncalrpc", "log"]:
            os.mkdir(os.path.join(self.scratch, name))
        self.port = free_port()
        self.conf = os.path.join(self.scratch, "smb.conf")
        keys = {"state directory": "state", "lock directory": "lock", "cache directory": "cache",
                "private dir": "private", "pid directory": "pid", "ncalrpc dir": "ncalrpc",
                "log file": "log/smbd.log"}
        with open(self.conf, "w") as conf:
            conf.write("[global]\n  server role = standalone server\n  interfaces = 127.0.0.1\n"
                       "  bind interfaces only = yes\n  smb ports = %d\n  disable netbios = yes\n" % self.port)
            for key, relative in keys.items():
                conf.write("  %s = %s\n" % (key, os.path.join(self.scratch, relative)))
            conf.write("  passdb backend = tdbsam:%s\n  map to guest = Bad User\n  load printers = no\n"
                       "  printcap name = /dev/null\n  disable spoolss = yes\n"
                       "  rpc start on demand helpers = no\n"
                       "[share]\n  path = %s\n  read only = yes\n  guest ok = yes\n  force user = root\n"
                       % (os.path.join(self.scratch, "private/passdb.tdb"), share))
        self.process = subprocess.Popen(["smbd", "-s", self.conf, "-F", "--no-process-group"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        deadline = time.time() + 30
        while time.time() < deadline:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("smbd did not start")

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)


class DelayProxy:
    """Forwards 127.0.0.1:port to the server, each chunk from the client held
    `delay` seconds (in order), and counts the client's SMB2 requests."""

    def __init__(self, target_port, delay):
        self.target_port = target_port
        self.delay = delay
        self.requests = 0
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.closed = False
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while not self.closed:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target_port))
            for s in (client, server):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self.forward, args=(client, server, self.delay, True), daemon=True).start()
            threading.Thread(target=self.forward, args=(server, client, 0, False), daemon=True).start()

    def count(self, buffer):
        """Counts whole SMB2 frames at the start of `buffer`; returns the rest."""
        while len(buffer) >= 4:
            length = struct.unpack(">I", buffer[:4])[0] & 0xFFFFFF
            if len(buffer) < 4 + length:
                break
            frame = buffer[4:4 + length]
            buffer = buffer[4 + length:]
            offset = 0
            while frame[offset:offset + 4] == b"\xfeSMB":
                with self.lock:
                    self.requests += 1
                following = struct.unpack("<I", frame[offset + 20:offset + 24])[0]
                if following == 0:
                    break
                offset += following
        return buffer

    def forward(self, source, sink, delay, counted):
        """Reads `source` into `sink`; with a delay, each chunk leaves `delay`
        after it came, in order, by a second thread: a chunk that comes
        while the one before it is held waits only for its own time, as on
        a link with that delay, not for the one before it as well."""
        held = collections.deque()
        ready = threading.Condition()
        if delay:
            threading.Thread(target=self.send_held, args=(held, ready, sink), daemon=True).start()
        pending = b""
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                if counted:
                    pending = self.count(pending + data)
                if delay:
                    with ready:
                        held.append((time.monotonic() + delay, data))
                        ready.notify()
                else:
                    sink.sendall(data)
        except OSError:
            pass
        if delay:
            with ready:
                held.append((None, b""))
                ready.notify()
        else:
            self.close(source, sink)

    def send_held(self, held, ready, sink):
        try:
            while True:
                with ready:
                    while not held:
                        ready.wait()
                    due, data = held.popleft()
                if due is None:
                    break
                left = due - time.monotonic()
                while left > 0:
                    time.sleep(left)
                    left = due - time.monotonic()
                sink.sendall(data)
        except OSError:
            pass
        self.close(sink)

    @staticmethod
    def close(*sockets):
        for s in sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def stop(self):
        self.closed = True
        self.listener.close()


def timed(argv):
    start = time.monotonic()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lister")
    parser.add_argument("--delay-ms", type=float, default=1.0)
    parser.add_argument("--helpers", type=int)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "tavrik-smb-bench-tree"))
    parser.add_argument("--tree", default="20,10,10")
    args = parser.parse_args()
    try:
        top, mid, files = (int(n) for n in args.tree.split(","))
    except ValueError:
        sys.exit("smb_bench: --tree takes TOP,MID,FILES, as 20,10,10")
    if os.geteuid() != 0:
        sys.exit("smb_bench: smbd needs root for its share")
    for program in ["smbd", "smbclient"]:
        if shutil.which(program) is None:
            sys.exit("smb_bench: no %s (scripts/install-deps.sh test)" % program)
    lister = args.lister or os.path.join(build_targets("build-bench-smb", ["tavrik-list", "tavrik-smb-helper"]),
                                         "src/cli/tavrik-list")
    tree_dir = os.path.join(args.dir, "%d-%d-%d" % (top, mid, files))
    make_tree(tree_dir, top, mid, files)
    tree = os.path.join(tree_dir, "share")
    folders = 1 + sum(len(dirs) for _, dirs, _ in os.walk(tree))
    entries = sum(len(dirs) + len(files) for _, dirs, files in os.walk(tree))

    server = proxy = None

    def stop(*_):
        if proxy:
            proxy.stop()
        if server:
            server.stop()
        sys.exit(1)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, stop)
    try:
        server = Smbd(tree)
        proxy = DelayProxy(server.port, args.delay_ms / 1000.0)
        counter = DelayProxy(server.port, 0)
        port = proxy.port if args.delay_ms > 0 else server.port
        url = lambda p: "smb://127.0.0.1:%d/share" % p
        programs = {
            "tavrik-list -j 1": lambda p: [lister, "-j", "1", url(p)],
            "tavrik-list": lambda p: [lister, url(p)],
        }
        if args.helpers:
            programs["tavrik-list -j %d" % args.helpers] = lambda p: [lister, "-j", str(args.helpers), url(p)]
        programs["smbclient recurse; ls"] = lambda p: ["smbclient", "-s", server.conf, "-N", "//127.0.0.1/share",
                                                       "-p", str(p), "-c", "recurse; ls"]
        local = [lister, tree]
        # Requests, one run each through the counting proxy (no delay).
        requests = {}
        for name, argv in programs.items():
            before = counter.requests
            timed(argv(counter.port))
            requests[name] = counter.requests - before
        times = {name: [] for name in list(programs) + ["tavrik-list local"]}
        for name, argv in programs.items():  # warm-up
            timed(argv(port))
        for _ in range(args.runs):
            for name, argv in programs.items():
                times[name].append(timed(argv(port)))
            times["tavrik-list local"].append(timed(local))
        counter.stop()
    finally:
        if proxy:
            proxy.stop()
        if server:
            server.stop()

    peer = statistics.median(times["smbclient recurse; ls"])
    peer_min = min(times["smbclient recurse; ls"])
    print("smb_bench: %d entries, %d folders; added delay %.1f ms per round trip; %d runs; load %s"
          % (entries, folders, args.delay_ms, args.runs, load()))
    print("%-24s %10s %10s %11s %11s %15s" % ("program", "median s", "min s", "x smbclient", "min x smbc",
                                             "requests/folder"))
    for name, runs in times.items():
        median = statistics.median(runs)
        counted = requests.get(name)
        print("%-24s %10.3f %10.3f %11.2f %11.2f %15s" % (name, median, min(runs), median / peer,
                                                        min(runs) / peer_min,
                                                        "%.2f" % (counted / folders) if counted is not None else "-"))

    def goal(name, most):
        ratio = statistics.median(times[name]) / peer
        print("goal: %s <= %.2fx smbclient: %s (%.2fx)" % (name, most, "met" if ratio <= most else "NOT met", ratio))

    if args.delay_ms == 0:
        goal("tavrik-list -j 1", 1.0)
        goal("tavrik-list", 0.5)
    elif args.delay_ms >= 20:
        goal("tavrik-list", 0.05)


if __name__ == "__main__":
    main()
