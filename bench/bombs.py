#!/usr/bin/env python3
"""What the crafted small files cost: each *bomb* file of the JPEG, PNG and WebP
fuzz corpora given to labelcmd as its input, with its wall time (median of the
runs) and peak memory (time(1)'s maximum resident set, the largest of the runs),
its exit status and the first line labelcmd says. A file that declares far
more work or memory than its bytes back must be refused (or read) quickly in
little memory: the run fails when a file takes more than --max-ms or --max-mib.

    python3 bench/bombs.py BUILD/labelcmd [--runs 5] [--max-ms 2000] [--max-mib 256]
"""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "fuzz", "corpus")


def one_run(binary, name, report):
    # time(1) writes its line to a file of its own, so labelcmd's message
    # stays apart on standard error; its wall time has 10 ms steps, so the
    # time is taken here.
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M", binary, name], cwd=CORPUS,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    ms = (time.perf_counter() - start) * 1000
    with open(report) as f:
        kib = f.read().split()[-1]
    message = proc.stderr.decode(errors="replace").strip().splitlines()
    return ms, int(kib) / 1024, proc.returncode, message[0] if message else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("labelcmd")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--max-ms", type=float, default=2000)
    parser.add_argument("--max-mib", type=float, default=256)
    args = parser.parse_args()
    files = sorted(p for kind in ("jpeg", "png", "webp") for p in glob.glob(os.path.join(CORPUS, kind, "*bomb*")))
    if not files:
        sys.exit("no *bomb* files under " + CORPUS)
    over = []
    print("| file | bytes | wall time | peak memory | status | message |")
    print("|---|---:|---:|---:|---:|---|")
    with tempfile.TemporaryDirectory() as work:
        report = os.path.join(work, "time")
        for path in files:
            name = os.path.relpath(path, CORPUS)
            runs = [one_run(os.path.abspath(args.labelcmd), name, report) for _ in range(args.runs)]
            ms = statistics.median(r[0] for r in runs)
            mib = max(r[1] for r in runs)
            status, message = runs[0][2], runs[0][3].replace(name, "FILE")
            print("| %s | %d | %.0f ms | %.1f MiB | %d | %s |" % (name, os.path.getsize(path), ms, mib, status,
                                                                 message))
            if ms > args.max_ms or mib > args.max_mib:
                over.append(name)
    if over:
        sys.exit("over the bound: " + ", ".join(over))


if __name__ == "__main__":
    main()
