#!/usr/bin/env python3
r"""The command's regression corpus: every case in cases.txt is run through the
built binary and its standard output, its messages, its exit status and any
file it writes are held against expected.jsonl, recorded from an earlier
build. A change that moves one byte of any of them fails here.

    run.py LABELCMD            compare (the test)
    run.py LABELCMD --record   write expected.jsonl anew (after a change meant
                               to alter the output; say why in the commit)

A case is one line: NAME | STDIN | ARGUMENTS. STDIN is "-" for an empty
input, a file, or files joined with "+" (a stream of images). ARGUMENTS are
split as a shell would, without expanding anything, then \n, \t,
\xNN and \\ in them stand for those bytes; leading NAME=VALUE words
set the environment. In both, @F is tests/fixtures, @R this folder, @D docs and
@T a scratch folder of the case's own, where -output files go.
"""
import hashlib
import json
import os
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
PLACES = {"@F": os.path.join(ROOT, "tests", "fixtures"), "@R": HERE, "@D": os.path.join(ROOT, "docs")}


def expand(text, scratch):
    for key, path in list(PLACES.items()) + [("@T", scratch)]:
        text = text.replace(key, path)
    return text


def shrink(text, scratch):
    for key, path in [("@T", scratch)] + list(PLACES.items()):
        text = text.replace(path, key)
    return text


def unescape(word):
    """The word's UTF-8 bytes with \\n, \\t, \\xNN and \\\\ made into the bytes they name."""
    out, data, i = bytearray(), word.encode("utf-8"), 0
    while i < len(data):
        if data[i] == 0x5C and i + 1 < len(data):
            nxt = chr(data[i + 1])
            if nxt in "nt\\":
                out.append({"n": 10, "t": 9, "\\": 92}[nxt])
                i += 2
                continue
            if nxt == "x":
                out.append(int(data[i + 2:i + 4], 16))
                i += 4
                continue
        out.append(data[i])
        i += 1
    return bytes(out)


def digest(data):
    return hashlib.sha256(data).hexdigest()[:32]


def run_case(binary, name, stdin_spec, args_text):
    with tempfile.TemporaryDirectory() as scratch:
        words = shlex.split(args_text, posix=True)
        env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LC_ALL": "C"}
        # A sanitizer build's settings (its leak suppressions) reach the command.
        env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")})
        while words and "=" in words[0] and not words[0].startswith("-"):
            key, value = words.pop(0).split("=", 1)
            env[key] = expand(value, scratch)
        words = [unescape(expand(w, scratch)) for w in words]
        data = b""
        if stdin_spec != "-":
            for part in stdin_spec.split("+"):
                with open(expand(part, scratch), "rb") as f:
                    data += f.read()
        proc = subprocess.run([binary.encode()] + words, input=data, capture_output=True, env=env, cwd=scratch,
                              timeout=60)
        stderr = proc.stderr.decode("utf-8", "backslashreplace").replace(binary, "labelcmd")
        files = {}
        for entry in sorted(os.listdir(scratch)):
            with open(os.path.join(scratch, entry), "rb") as f:
                files[entry] = digest(f.read())
        return {"name": name, "status": proc.returncode, "stdout": digest(proc.stdout),
                "stdout_bytes": len(proc.stdout), "stderr": shrink(stderr, scratch), "files": files}


def cases():
    with open(os.path.join(HERE, "cases.txt"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            name, stdin_spec, args = (part.strip() for part in line.rstrip("\n").split("|", 2))
            yield name, stdin_spec, args


def main():
    binary = os.path.abspath(sys.argv[1])
    record = "--record" in sys.argv[2:]
    got = [run_case(binary, *c) for c in cases()]
    names = [g["name"] for g in got]
    if len(set(names)) != len(names):
        sys.exit("cases.txt: a case name is used twice")
    expected_path = os.path.join(HERE, "expected.jsonl")
    if record:
        with open(expected_path, "w", encoding="utf-8") as f:
            for g in got:
                f.write(json.dumps(g, ensure_ascii=False, sort_keys=True) + "\n")
        print(f"recorded {len(got)} cases")
        return
    with open(expected_path, encoding="utf-8") as f:
        expected = {e["name"]: e for e in map(json.loads, f)}
    failures = 0
    for g in got:
        e = expected.get(g["name"])
        if e is None:
            print(f"{g['name']}: no recorded result (run with --record)")
            failures += 1
            continue
        for key in ("status", "stdout", "stdout_bytes", "stderr", "files"):
            if g[key] != e[key]:
                print(f"{g['name']}: {key} differs\n  expected: {e[key]!r}\n  got:      {g[key]!r}")
                failures += 1
    missing = set(expected) - set(names)
    for name in sorted(missing):
        print(f"{name}: recorded but no longer in cases.txt")
        failures += 1
    print(f"{len(got)} cases, {failures} differences")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
