#!/usr/bin/env python3
"""Checks dirvex --json on a tree of awkward names: every byte 0x01-0xFF in names
and link targets, valid and invalid UTF-8 of every kind. Python's json and jq
must both accept the document, and every name and target must come back as the
exact bytes on disk (from "name" when it is valid UTF-8, else from "name_bytes"),
with the types, order, sizes and times of the tree. Then, on that tree and on a
generated one, the text tree drawn from the JSON of a run must be the very text
tree of the same options: the two are printers of one walk, with one filter.

Usage: json_check.py DIRVEX [--require-jq]
Without jq it checks with Python alone and says SKIP for jq, unless --require-jq."""

import base64
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

TYPES = {0o040000: "directory", 0o100000: "file", 0o120000: "link", 0o010000: "fifo",
         0o140000: "socket", 0o020000: "char", 0o060000: "block"}

# Byte strings that are not valid UTF-8, each of another kind, and valid ones.
SEQUENCES = [b"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", b"\xc0\xaf", b"\xe0\x80\xaf", b"\xed\xa0\x80",
             b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\xe2\x82", b"\xf0\x9f\x98", b"\x80\xbf",
             b"\xc3", b"\xef\xbf\xbd", b"\xe2\x80\xa8\xe2\x80\xa9"]


def utf8_edges():
    """Names that put every lead byte before the edges of its continuation ranges, so
    that each rule of UTF-8 (overlong forms, surrogates, past U+10FFFF) is met."""
    seconds = (0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0)
    for lead in range(0x80, 0x100):
        yield b"e" + bytes([lead])
        for second in seconds:
            yield b"e" + bytes([lead, second]) + b"\x80\x80"
            yield b"e" + bytes([lead, second]) + b"\x80x"


def make_tree(root):
    """The tree below root (bytes): every byte in a name, in a target, nested directories."""
    os.mkdir(root)
    every = bytes(range(1, 256))
    for b in range(1, 256):
        if b == 0x2F:
            continue
        open(os.path.join(root, b"n" + bytes([b])), "w").close()
        if b != 0x2E:
            open(os.path.join(root, bytes([b])), "w").close()
    os.symlink(every, os.path.join(root, b"link-every"))
    sub = os.path.join(root, b"d\x80\xff\x1b")
    os.mkdir(sub)
    high, low = bytes(range(0x80, 0x100)), every[:0x7F].replace(b"/", b"")
    for name in (high, low):
        with open(os.path.join(sub, name), "w") as f:
            f.write("x" * len(name))
    for i, seq in enumerate(SEQUENCES):
        os.symlink(b"t" + seq, os.path.join(sub, b"s%d" % i + seq))
    deeper = os.path.join(sub, high[:100])
    os.mkdir(deeper)
    os.mkfifo(os.path.join(deeper, b"fifo\xfe"))
    edges = os.path.join(root, b"utf8")
    os.mkdir(edges)
    for name in utf8_edges():
        open(os.path.join(edges, name), "w").close()


def replaced(raw):
    """raw with each byte that begins no valid UTF-8 sequence as U+FFFD."""
    out, i = [], 0
    while i < len(raw):
        for n in (1, 2, 3, 4):
            try:
                ch = raw[i:i + n].decode("utf-8")
            except UnicodeDecodeError:
                continue
            out.append(ch)
            i += n
            break
        else:
            out.append("\ufffd")
            i += 1
    return "".join(out)


def text_bytes(obj, key, where):
    """The original bytes of obj[key]; checks the _bytes member is there exactly when needed."""
    raw = base64.b64decode(obj[key + "_bytes"], validate=True) if key + "_bytes" in obj else obj[key].encode()
    try:
        raw.decode("utf-8")
        valid = True
    except UnicodeDecodeError:
        valid = False
    if valid == (key + "_bytes" in obj):
        fail("%s: %s_bytes %s" % (where, key, "present for valid UTF-8" if valid else "missing"))
    if obj[key] != replaced(raw):
        fail("%s: %s %r is not the bytes with U+FFFD for each invalid one" % (where, key, obj[key]))
    return raw


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def expected_members(path, long):
    """What the object of path must hold besides contents: type, target, size, mtime."""
    st = os.lstat(path)
    want = {"type": TYPES[st.st_mode & 0o170000]}
    if want["type"] == "link":
        want["target"] = os.readlink(path)
    if long:
        want["size"], want["mtime"] = st.st_size, st.st_mtime_ns // 1000000000
    return want


def compare(obj, path, name, options, order):
    """Compares one object with the entry at path, and its contents with the directory
    (in name order, reversed with -r); appends each name and target to order."""
    long = "-l" in options
    where = repr(path)
    got = text_bytes(obj, "name", where)
    if got != name:
        fail("%s: name comes back as %r" % (where, got))
    order.append(name)
    want = expected_members(path, long)
    for key, value in want.items():
        have = text_bytes(obj, key, where) if key == "target" else obj.get(key)
        if have != value:
            fail("%s: %s is %r, expected %r" % (where, key, have, value))
        if key == "target":
            order.append(value)
    if want["type"] != "directory":
        return
    names = sorted(os.listdir(path), reverse="-r" in options)
    contents = obj.get("contents")
    if contents is None or len(contents) != len(names):
        fail("%s: %s entries in contents, %d on disk" % (where, None if contents is None else len(contents), len(names)))
    for child, child_name in zip(contents, names):
        compare(child, os.path.join(path, child_name), child_name, options, order)


def run_jq(jq, document):
    """The names and targets that jq reads back, in document order, as bytes."""
    program = ('.. | objects | select(has("name")) | (.name_bytes // (.name | @base64)), '
               '(if has("target") then (.target_bytes // (.target | @base64)) else empty end)')
    out = subprocess.run([jq, "-r", program], input=document, capture_output=True)
    if out.returncode != 0:
        fail("jq does not accept the document: " + out.stderr.decode(errors="replace"))
    return [base64.b64decode(line) for line in out.stdout.decode().splitlines()]


def check(dirvex, jq, work, options):
    operands = [b"every", b"every/d\x80\xff\x1b", b"missing\xff\n"]
    run = subprocess.run([dirvex, "--json"] + options + operands, cwd=work, capture_output=True,
                         env=dict(os.environ, TZ="UTC"))
    label = " ".join(["--json"] + options)
    if run.returncode != 0 or run.stderr != b"cannot found missing\xff\n\n":
        fail("%s: status %d, stderr %r" % (label, run.returncode, run.stderr))
    try:
        document = json.loads(run.stdout.decode("utf-8"))   # strict: no raw control bytes
    except (UnicodeDecodeError, ValueError) as e:
        fail("%s: Python's json does not accept the output: %s" % (label, e))
    if not isinstance(document, list) or len(document) != len(operands):
        fail("%s: not an array with one object per operand" % label)
    order = []
    for obj, operand in zip(document[:2], operands[:2]):
        compare(obj, os.path.join(work, operand), operand, options, order)
    missing = document[2]
    if text_bytes(missing, "name", "missing") != operands[2] or \
            missing.get("error") != "cannot found " + replaced(operands[2]) or "type" in missing:
        fail("%s: object of the missing operand: %r" % (label, missing))
    order.append(operands[2])
    if jq:
        back = run_jq(jq, run.stdout)
        if back != order:
            first = next(i for i, (a, b) in enumerate(zip(back + [None], order + [None])) if a != b)
            fail("%s: jq reads back %r at %d, expected %r" % (label, back[first:first + 1], first,
                                                             order[first:first + 1]))
    print("%s: %d names and targets round-trip through Python's json%s" % (label, len(order), " and jq" if jq else ""))


def make_random_tree(root, rng, depth=0):
    """A tree of nested, empty and pattern-less directories, files that match *.c or not."""
    os.mkdir(root)
    for i in range(rng.randint(0, 7 if depth < 3 else 3)):
        kind = rng.choice("dddffffl" if depth < 4 else "ffl")
        name = os.path.join(root, b"%s%d%s" % (rng.choice([b"a", b"B", b"z"]), i, rng.choice([b".c", b".o", b""])))
        if kind == "d":
            make_random_tree(name, rng, depth + 1)
        elif kind == "f":
            open(name, "w").close()
        else:
            os.symlink(b"elsewhere", name)


def draw(obj, ancestors, out):
    """The text tree's lines for obj and below it; ancestors: for each level below the root
    whether that ancestor was the last shown entry of its directory."""
    name = text_bytes(obj, "name", "draw")
    if ancestors is None:
        line = name
    else:
        line = b"  " + b"".join(b"    " if last else b"|   " for last in ancestors[:-1]) + b"+-- " + name
    if obj.get("type") == "directory" and name != b"/":
        line += b"/"
    if "target" in obj:
        line += b"@ -> " + text_bytes(obj, "target", "draw")
    out.append(line + b"\n")
    contents = obj.get("contents", [])
    for i, child in enumerate(contents):
        draw(child, (ancestors or []) + [i == len(contents) - 1], out)


def check_same_walk(dirvex, work, operands, options):
    """The text tree drawn from the JSON equals the text tree of the same run."""
    env = dict(os.environ, TZ="UTC")
    text = subprocess.run([dirvex] + options + operands, cwd=work, capture_output=True, env=env)
    doc = subprocess.run([dirvex, "--json"] + options + operands, cwd=work, capture_output=True, env=env)
    label = " ".join(o.decode(errors="replace") if isinstance(o, bytes) else o for o in options + operands)
    if doc.stderr != text.stderr or doc.returncode != text.returncode:
        fail("%s: stderr or status differ between the text tree and --json" % label)
    lines = []
    for obj in json.loads(doc.stdout.decode("utf-8")):
        if "type" in obj:
            draw(obj, None, lines)
    if b"".join(lines) != text.stdout:
        fail("%s: the JSON does not draw the text tree:\n%s\n---\n%s" % (
            label, b"".join(lines).decode(errors="replace"), text.stdout.decode(errors="replace")))


SAME_WALK_OPTIONS = [[], ["-r"], ["-d"], ["-f", "*.c"], ["-f", "*.c", "-f", "B*"], ["-D", "1"], ["-D", "2", "-d"],
                     ["--prune"], ["--prune", "-f", "*.c"], ["--prune", "-f", "*.o", "-r", "-D", "3"],
                     ["--dirs-first"], ["--dirs-first", "-r", "--prune", "-f", "*.c"],
                     ["--exclude=a*"], ["--exclude", "B*", "--exclude=*.o", "--prune", "-f", "*.c", "-D", "3"]]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    dirvex = os.path.abspath(sys.argv[1])
    jq = shutil.which("jq")
    if not jq and "--require-jq" in sys.argv[2:]:
        fail("jq is not installed")
    work = tempfile.mkdtemp(prefix="dirvex-json-")
    try:
        make_tree(os.path.join(work.encode(), b"every"))
        for options in ([], ["-l"], ["-l", "-r"]):
            check(dirvex, jq, work.encode(), options)
        rng = random.Random(12)
        for i in range(8):
            make_random_tree(os.path.join(work.encode(), b"random%d" % i), rng)
        operands = [[b"every", b"missing"]] + [[b"random%d" % i] for i in range(8)] + [[b"random1", b"random2"]]
        for ops in operands:
            for options in SAME_WALK_OPTIONS:
                check_same_walk(dirvex, work.encode(), ops, options)
        print("the text tree drawn from the JSON is the text tree: %d runs" % (len(operands) * len(SAME_WALK_OPTIONS)))
    finally:
        shutil.rmtree(work)
    if not jq:
        print("SKIP: jq is not installed; checked with Python's json only")


if __name__ == "__main__":
    main()
