#!/usr/bin/python3
"""The command as a library, through Python's ctypes as the README shows it:
a batch with a report, the same bytes as the command writes, failures and
usage errors as statuses (the process goes on), --version, and the process's
own SIGINT handler left in place.

usage: test_entry.py LIBLABELCMD LABELCMD
The calls run in a child Python, whose standard output carries the report.
"""
import ctypes
import json
import os
import signal
import subprocess
import sys
import tempfile
import time


def run(lib, *args):
    words = [b"labelcmd"] + [a.encode() for a in args]
    argv = (ctypes.c_char_p * len(words))(*words)
    return lib.labelcmd_run_argv(len(words), argv)


def child(lib_path, work):
    lib = ctypes.CDLL(lib_path)
    lib.labelcmd_run_argv.argtypes = [ctypes.c_int, ctypes.POINTER(ctypes.c_char_p)]
    fails = []
    lst = os.path.join(work, "list.txt")
    status = run(lib, "-batch", lst, "-output", os.path.join(work, "out", "%{name}.ppm"), "-report", "json",
                 "-jobs", "2", "-x", "2", "-y", "12", "-text", "Hi")
    if status != 0:
        fails.append("batch: status %d" % status)
    if run(lib, "-batch", lst, "-jobs", "none") != 2:
        fails.append("a batch's usage error is not status 2")
    if run(lib, "-text", "x", os.path.join(work, "missing.ppm")) != 1:
        fails.append("a missing file is not status 1")
    if run(lib, "--version") != 0:
        fails.append("--version is not status 0")
    if run(lib, "-output", os.path.join(work, "single.ppm"), "-text", "Hi", os.path.join(work, "p0.ppm")) != 0:
        fails.append("a single run failed")
    # The process's own handler still gets SIGINT (a run that took it over
    # would end the process here).
    try:
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(1)
        fails.append("SIGINT did not reach Python's handler")
    except KeyboardInterrupt:
        pass
    for f in fails:
        print("FAIL:", f, file=sys.stderr)
    return 1 if fails else 0


def main():
    if sys.argv[1] == "--child":
        return child(sys.argv[2], sys.argv[3])
    lib_path, binary = os.path.abspath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        names = []
        for i in range(3):
            names.append(os.path.join(work, "p%d.ppm" % i))
            with open(names[-1], "wb") as f:
                f.write(b"P6 30 20 255\n" + bytes((i * 40 + k) % 256 for k in range(30 * 20 * 3)))
        with open(os.path.join(work, "list.txt"), "w") as f:
            f.write("".join(n + "\n" for n in names))
        r = subprocess.run([sys.executable, __file__, "--child", lib_path, work], capture_output=True, text=True,
                           timeout=60)
        fails = [] if r.returncode == 0 else ["child: %s" % r.stderr.strip()]
        lines = [json.loads(l) for l in r.stdout.splitlines() if l.startswith("{")]
        if [l["status"] for l in lines] != ["ok"] * 3:
            fails.append("report: %r" % r.stdout)
        # Each output is what the command writes for the same file.
        made = [(os.path.join(work, "out", os.path.basename(n)), ["-x", "2", "-y", "12", "-text", "Hi", n])
                for n in names] + [(os.path.join(work, "single.ppm"), ["-text", "Hi", names[0]])]
        for path, args in made:
            want = subprocess.run([binary] + args, capture_output=True).stdout
            with open(path, "rb") as f:
                if f.read() != want:
                    fails.append("%s differs from the command's" % os.path.basename(path))
    for f in fails:
        print("FAIL:", f)
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
