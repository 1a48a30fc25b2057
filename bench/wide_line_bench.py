#!/usr/bin/env python3
"""Peak memory of tavrik-list for very wide lines, against the line's width.

Lists a folder holding one file with the format "%<WIDTH>s" (every line
WIDTH bytes), to standard output and with -o into a file under the temporary
folder, and reports GNU time's peak resident size (median of the runs) and
its ratio to the width. A line should cost about its own length.

Usage: bench/wide_line_bench.py [--lister PATH] [--compare PATH]
                                [--widths N,N,...] [--runs N]
(--compare: a second tavrik-list, e.g. an older build, measured beside it.)
"""
import argparse
import os
import statistics
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def build_lister():
    build = os.path.join(REPO, "build-bench")
    subprocess.run(["cmake", "-S", REPO, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTAVRIK_TESTS=OFF", "-DTAVRIK_WINDOW=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "tavrik-list"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "src", "cli", "tavrik-list")


def peak_kb(command, stdout):
    """Peak resident set in KiB, from GNU time."""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                       stdout=stdout, stderr=subprocess.DEVNULL, check=True)
        return int(report.read().strip().splitlines()[-1])


def measure(lister, width, runs, folder, output_file):
    fmt = "%%%ds" % width
    results = {}
    for mode in ("stdout", "-o"):
        samples = []
        for _ in range(runs):
            if mode == "stdout":
                with open(os.devnull, "wb") as sink:
                    samples.append(peak_kb([lister, "-f", fmt, folder], sink))
            else:
                samples.append(peak_kb([lister, "-f", fmt, "-o", output_file, folder], subprocess.DEVNULL))
                os.remove(output_file)
        results[mode] = statistics.median(samples)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--lister")
    parser.add_argument("--compare")
    parser.add_argument("--widths", default="1000000,10000000,100000000,999999999")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    listers = [("this", args.lister or build_lister())]
    if args.compare:
        listers.append(("compare", args.compare))
    widths = [int(w) for w in args.widths.split(",")]

    with tempfile.TemporaryDirectory(prefix="tavrik-wide-") as scratch:
        folder = os.path.join(scratch, "data")
        os.makedirs(folder)
        open(os.path.join(folder, "a.txt"), "w").close()
        output_file = os.path.join(scratch, "list.txt")
        print("peak resident memory, median of %d runs (MiB; ratio to the line's width)" % args.runs)
        print("%-8s %12s %22s %22s" % ("lister", "width", "standard output", "-o FILE"))
        for name, lister in listers:
            for width in widths:
                r = measure(lister, width, args.runs, folder, output_file)
                cells = ["%10.1f (%5.2fx)" % (r[m] / 1024, r[m] * 1024 / width) for m in ("stdout", "-o")]
                print("%-8s %12d %22s %22s" % (name, width, cells[0], cells[1]))


if __name__ == "__main__":
    main()
