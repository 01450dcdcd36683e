#!/usr/bin/python3
"""Batches under GNU parallel, as the README's recipes run them: chunks of the
list piped to one labelcmd each (--pipe -N), a job log, a damaged file that
fails its job alone, --resume-failed redoing only that job (the outputs of the
others left as they are, -skip-existing), --resume running nothing, and two
"hosts" reached through an ssh stand-in that runs the job here.

usage: test_parallel.py LABELCMD
Exits 77 (skipped) when GNU parallel is not installed.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

LABELCMD = os.path.abspath(sys.argv[1])
PARALLEL = shutil.which("parallel")
WIDTH, HEIGHT = 40, 30
FILES = 6
DAMAGED = 3  # in3.ppm: its job, the second of three, fails

# Runs the command given after the options and the host, here; parallel
# passes it as words after "--" for a shell on the far side.
FAKE_SSH = """#!/bin/sh
while [ $# -gt 0 ]; do case $1 in -*) shift ;; *) break ;; esac; done
shift
[ "$1" = "--" ] && shift
exec sh -c "$*"
"""

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def picture(seed):
    rng = random.Random(seed)
    return b"P6 %d %d 255\n" % (WIDTH, HEIGHT) + bytes(rng.randrange(256) for _ in range(WIDTH * HEIGHT * 3))


def write_inputs(work, damaged):
    for i in range(FILES):
        data = picture(i)
        if damaged and i == DAMAGED:
            data = data[:40]
        with open(os.path.join(work, "in%d.ppm" % i), "wb") as f:
            f.write(data)


def run_parallel(work, extra, out):
    names = "".join("in%d.ppm\n" % i for i in range(FILES))
    argv = [PARALLEL, "--will-cite", "--pipe", "-N", "2", "-j", "2", "--joblog", "log", *extra,
            LABELCMD, "-batch", "-", "-output", os.path.join(out, "%{name}.ppm"), "-skip-existing", "on",
            "-x", "2", "-y", "14", "-text", "Draft"]
    # parallel quotes the remote command for $SHELL and keeps its state in
    # $HOME: pin both, so the run does not depend on the caller's environment
    # (CI runs without SHELL, and parallel then hands the stand-in nothing).
    env = dict(os.environ, SHELL="/bin/sh", HOME=work)
    return subprocess.run(argv, input=names, cwd=work, env=env, capture_output=True, text=True, timeout=120)


def joblog(work):
    """(seq, exit value) of each line of the job log, in order."""
    with open(os.path.join(work, "log")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    return [(int(r[0]), int(r[6])) for r in rows]


def outputs(out):
    """Name -> (bytes, mtime in ns) of every output."""
    got = {}
    for n in sorted(os.listdir(out)):
        p = os.path.join(out, n)
        with open(p, "rb") as f:
            got[n] = (f.read(), os.stat(p).st_mtime_ns)
    return got


def check_labelled(got, names, when):
    check(sorted(got) == sorted(names), "%s: outputs %s" % (when, sorted(got)))
    for n in names:
        if n not in got:
            continue
        data = got[n][0]
        i = int(n[2:-4])
        check(data.startswith(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT)) and len(data) == len(picture(i)),
              "%s: %s is not a whole %dx%d P6" % (when, n, WIDTH, HEIGHT))
        check(data[-WIDTH * HEIGHT * 3:] != picture(i)[-WIDTH * HEIGHT * 3:], "%s: %s not labelled" % (when, n))


def local_resume(work):
    out = os.path.join(work, "out")
    os.mkdir(out)
    write_inputs(work, damaged=True)
    r = run_parallel(work, [], out)
    # parallel's status is the number of failed jobs; the damaged file's job
    # fails (status 1: some files failed), the others succeed.
    check(r.returncode == 1, "first run: parallel exit %d: %s" % (r.returncode, r.stderr))
    check("in3.ppm" in r.stderr, "first run: the damaged file is not named: %r" % r.stderr)
    check(sorted(joblog(work)) == [(1, 0), (2, 1), (3, 0)], "first run: job log %s" % joblog(work))
    first = outputs(out)
    every = ["in%d.ppm" % i for i in range(FILES)]
    check_labelled(first, [n for n in every if n != "in3.ppm"], "first run")

    write_inputs(work, damaged=False)
    r = run_parallel(work, ["--resume-failed"], out)
    check(r.returncode == 0, "--resume-failed: parallel exit %d: %s" % (r.returncode, r.stderr))
    log = joblog(work)
    check(len(log) == 4 and log[-1] == (2, 0), "--resume-failed: job log %s" % log)
    second = outputs(out)
    check_labelled(second, every, "--resume-failed")
    for n, (data, mtime) in first.items():
        check(second[n] == (data, mtime), "--resume-failed rewrote %s" % n)

    r = run_parallel(work, ["--resume"], out)
    check(r.returncode == 0 and len(joblog(work)) == 4, "--resume ran jobs again: %s" % joblog(work))
    check(outputs(out) == second, "--resume changed an output")


def remote_hosts(work):
    out = os.path.join(work, "remote-out")
    os.mkdir(out)
    write_inputs(work, damaged=False)
    ssh = os.path.join(work, "fake-ssh")
    with open(ssh, "w") as f:
        f.write(FAKE_SSH)
    os.chmod(ssh, 0o755)
    os.unlink(os.path.join(work, "log"))
    r = run_parallel(work, ["-S", "1/hostA,1/hostB", "--ssh", ssh, "--workdir", work], out)
    check(r.returncode == 0, "-S: parallel exit %d: %s" % (r.returncode, r.stderr))
    check(sorted(joblog(work)) == [(1, 0), (2, 0), (3, 0)], "-S: job log %s" % joblog(work))
    check_labelled(outputs(out), ["in%d.ppm" % i for i in range(FILES)], "-S")


def main():
    if PARALLEL is None:
        print("GNU parallel not installed: skipped")
        return 77
    with tempfile.TemporaryDirectory() as work:
        local_resume(work)
        remote_hosts(work)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
