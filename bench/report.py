#!/usr/bin/env python3
"""Turns the measurements that bench/run leaves in a results directory into
the Markdown report (bench/RESULTS.md after a full run) and prints its
figures on standard output. Standard library only."""

import argparse
import datetime
import glob
import json
import os
import platform
import re
import statistics
import subprocess

MIB = 1024.0

# The matching tree command of each dirvex listing.
TREE_PEER = {"dirvex": "tree -a", "dirvex -l": "tree -a -s -D", "dirvex -t": "tree -a -t"}
RATIO_COLUMNS = ["floor", "tree -a", "tree -a -s -D", "tree -a -t"]

# Time targets: (case, subject, reference, at most).
TIME_TARGETS = [
    ("wide-200k", "dirvex", "floor", 1.0),
    ("wide-200k", "dirvex -l", "floor", 1.15),
    ("wide-200k", "dirvex -t", "floor", 1.15),
    ("wide-1m", "dirvex", "floor", 1.0),
    ("wide-1m", "dirvex -l", "floor", 1.15),
    ("wide-1m", "dirvex -t", "floor", 1.15),
    ("deep", "dirvex", "tree -a", 0.8),
    ("deep", "dirvex -l", "tree -a -s -D", 0.8),
    ("deep", "dirvex -t", "tree -a -s -D", 0.8),
    ("patterns", "-f 20 stars", "-f '*.c'", 2.0),
    ("json", "dirvex --json", "dirvex", 1.2),
    ("json", "dirvex -l --json", "dirvex -l", 1.2),
]
# Peak memory targets in KiB: (case, at most).
# The read-ahead of the worker threads holds up to 1.5 MiB of directory results
# (twice that once the disk is slow): 16 MiB on the 1M tree leaves room for it
# and the stacks of the workers.
RSS_TARGETS = [("wide-1m", 16 * 1024), ("flat", 64 * 1024)]
# Instructions per entry: (subject, at most), on the wide tree of 200,000 entries.
IR_TARGETS = [("dirvex", 3000), ("dirvex -l", 4500)]
IR_TREE_ENTRIES = 200000
CASE_ORDER = ["wide-200k", "wide-1m", "deep", "flat", "patterns", "json", "callgrind"]


# ---------------------------------------------------------------- reading

def read_case(path):
    """The case description written by bench/run, with its commands in order."""
    case = {"dir": path, "cmds": [], "info": {}}
    with open(os.path.join(path, "case.tsv")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "cmd":
                case["cmds"].append({"label": fields[1], "role": fields[2], "command": fields[3]})
            elif fields[0] == "info":
                case["info"] = dict(kv.split("=", 1) for kv in fields[1].split())
            else:
                case[fields[0]] = fields[1]
    case["rounds"] = read_rounds(path)
    case["rss"] = read_rss(path, case["cmds"])
    case["ir"] = read_callgrind(path, case["cmds"])
    return case


def read_rounds(path):
    """One dict per round: command label -> wall seconds (median of the round's runs)."""
    rounds = []
    files = glob.glob(os.path.join(path, "round-*.json"))
    for name in sorted(files, key=lambda p: int(re.findall(r"\d+", os.path.basename(p))[0])):
        with open(name) as f:
            data = json.load(f)
        rounds.append({r["command"]: statistics.median(r["times"]) for r in data["results"]})
    return rounds


def read_rss(path, cmds):
    """Command label -> peak resident set size in KiB, from /usr/bin/time -v."""
    rss = {}
    for i, cmd in enumerate(cmds):
        name = os.path.join(path, "rss-%d.txt" % i)
        if os.path.exists(name):
            with open(name) as f:
                m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
            if m:
                rss[cmd["label"]] = int(m.group(1))
    return rss


def read_callgrind(path, cmds):
    """Command label -> total instructions (Ir) from a callgrind output file."""
    ir = {}
    for i, cmd in enumerate(cmds):
        name = os.path.join(path, "cg-%d.out" % i)
        if os.path.exists(name):
            with open(name) as f:
                text = f.read()
            m = re.search(r"^summary: (\d+)", text, re.M) or re.search(r"^totals: (\d+)", text, re.M)
            if m:
                ir[cmd["label"]] = int(m.group(1))
    return ir


# ---------------------------------------------------------------- figures

def paired_ratio(case, subject, reference):
    """Median over the rounds of subject time / reference time in the same round."""
    ratios = [r[subject] / r[reference] for r in case["rounds"]
              if subject in r and reference in r and r[reference] > 0]
    return statistics.median(ratios) if ratios else None


def times_of(case, label):
    return [r[label] for r in case["rounds"] if label in r]


def fmt(value, digits=2):
    return "—" if value is None else "%.*f" % (digits, value)


def fmt_int(value):
    return "—" if value is None else "{:,}".format(value)


def verdict(value, limit):
    if value is None:
        return "not measured"
    return "met" if value <= limit else "**missed**"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def tree_line(case):
    info = case["info"]
    return ("Tree `%s`: %s entries (%s directories, %s files, %s symbolic links), "
            "longest path below the root %s bytes." % (
                case.get("tree", "?"), fmt_int(int(info.get("entries", 0))),
                fmt_int(int(info.get("dirs", 0))), fmt_int(int(info.get("files", 0))),
                fmt_int(int(info.get("links", 0))), info.get("max_path_below_root", "?")))


def listing_table(case):
    rows = []
    labels = [c["label"] for c in case["cmds"]]
    for label in labels:
        t = times_of(case, label)
        row = [label, fmt(statistics.median(t) if t else None, 3),
               fmt(min(t) if t else None, 3), fmt(max(t) if t else None, 3)]
        for ref in RATIO_COLUMNS:
            ratio = None if ref == label or ref not in labels else paired_ratio(case, label, ref)
            cell = fmt(ratio)
            row.append("**%s**" % cell if TREE_PEER.get(label) == ref else cell)
        rss = case["rss"].get(label)
        row.append(fmt(rss / MIB if rss is not None else None))
        rows.append(row)
    header = ["command", "median s", "min s", "max s"] + ["× " + r for r in RATIO_COLUMNS] + ["peak RSS MiB"]
    return table(header, rows)


def pattern_table(case):
    base = case["cmds"][0]["label"]
    rows = []
    for cmd in case["cmds"]:
        t = times_of(case, cmd["label"])
        ratio = None if cmd["label"] == base else paired_ratio(case, cmd["label"], base)
        rss = case["rss"].get(cmd["label"])
        rows.append(["`%s`" % cmd["command"], fmt(statistics.median(t) if t else None, 3),
                     fmt(max(t) if t else None, 3), fmt(ratio),
                     fmt(rss / MIB if rss is not None else None)])
    return table(["command", "median s", "max s", "× " + base, "peak RSS MiB"], rows)


def json_table(case):
    """Each JSON listing beside the text listing of the same options."""
    rows = []
    for cmd in case["cmds"]:
        label = cmd["label"]
        text = label.replace(" --json", "")
        t = times_of(case, label)
        ratio = paired_ratio(case, label, text) if text != label else None
        rss = case["rss"].get(label)
        rows.append([label, fmt(statistics.median(t) if t else None, 3), fmt(min(t) if t else None, 3),
                     fmt(max(t) if t else None, 3), fmt(ratio), fmt(rss / MIB if rss is not None else None)])
    return table(["command", "median s", "min s", "max s", "× text listing", "peak RSS MiB"], rows)


def callgrind_table(case):
    entries = int(case["info"].get("entries", 0)) or 1
    rows = []
    for cmd in case["cmds"]:
        total = case["ir"].get(cmd["label"])
        rows.append([cmd["label"], fmt_int(total),
                     fmt_int(round(total / entries)) if total is not None else "—"])
    return table(["command", "instructions (Ir)", "per entry"], rows)


# ---------------------------------------------------------------- targets

def target_rows(cases):
    rows = []
    for name, subject, ref, limit in TIME_TARGETS:
        ratio = paired_ratio(cases[name], subject, ref) if name in cases else None
        rows.append(["%s: `%s` / `%s`" % (name, subject, ref), "≤ %.2f" % limit, fmt(ratio), verdict(ratio, limit)])
    for name, limit in RSS_TARGETS:
        for subject in TREE_PEER:
            rss = cases[name]["rss"].get(subject) if name in cases else None
            value = rss / MIB if rss is not None else None
            rows.append(["%s: peak RSS of `%s` (MiB)" % (name, subject), "≤ %.0f" % (limit / MIB),
                         fmt(value), verdict(rss, limit)])
    if "callgrind" in cases:
        case = cases["callgrind"]
        entries = int(case["info"].get("entries", 0)) or 1
        for subject, limit in IR_TARGETS:
            total = case["ir"].get(subject)
            per = total / entries if total is not None else None
            ok = verdict(per, limit)
            if entries != IR_TREE_ENTRIES:
                ok += " (tree of %s entries, the target is for 200,000)" % fmt_int(entries)
            rows.append(["%s: instructions per entry of `%s`" % (case.get("tree"), subject),
                         "≤ {:,}".format(limit), fmt_int(round(per)) if per is not None else "—", ok])
    return rows


def growth_line(cases):
    """Peak memory on the 1M tree against the 200k tree: it should stay flat."""
    if "wide-200k" not in cases or "wide-1m" not in cases:
        return ""
    parts = []
    for subject in TREE_PEER:
        a = cases["wide-200k"]["rss"].get(subject)
        b = cases["wide-1m"]["rss"].get(subject)
        if a is not None and b is not None:
            parts.append("`%s` %s → %s MiB" % (subject, fmt(a / MIB), fmt(b / MIB)))
    return "Growth of peak RSS from the 200k to the 1M wide tree: " + ", ".join(parts) + "."


# ---------------------------------------------------------------- machine

def run_text(argv, cwd=None):
    try:
        out = subprocess.run(argv, cwd=cwd, capture_output=True, text=True, timeout=30)
        return (out.stdout or out.stderr).strip()
    except (OSError, subprocess.SubprocessError):
        return ""


def first_line(text):
    return text.splitlines()[0] if text else "unknown"


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def mem_total():
    try:
        with open("/proc/meminfo") as f:
            kib = int(re.search(r"MemTotal:\s+(\d+)", f.read()).group(1))
        return "%.1f GiB" % (kib / MIB / MIB)
    except (OSError, AttributeError):
        return "unknown"


def read_file(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return "unknown"


def build_facts(dirvex):
    """Build type and compiler of the measured binary, from the CMake cache beside it."""
    cache = os.path.join(os.path.dirname(dirvex), "CMakeCache.txt")
    facts = {}
    if os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                m = re.match(r"(CMAKE_BUILD_TYPE|CMAKE_CXX_COMPILER):\w+=(.*)", line)
                if m:
                    facts[m.group(1)] = m.group(2)
    compiler = first_line(run_text([facts["CMAKE_CXX_COMPILER"], "--version"])) if "CMAKE_CXX_COMPILER" in facts else "unknown"
    return facts.get("CMAKE_BUILD_TYPE", "unknown"), compiler


def machine_section(args):
    commit = read_file(os.path.join(args.results, "commit"))
    build_type, compiler = build_facts(args.dirvex)
    fs = run_text(["df", "-T", args.trees]).splitlines()
    fs_type = fs[-1].split()[1] if len(fs) > 1 else "unknown"
    rows = [
        ["CPU", cpu_model()],
        ["cores", str(os.cpu_count())],
        ["memory", mem_total()],
        ["kernel", platform.release()],
        ["Debian", read_file("/etc/debian_version")],
        ["file system of the trees", fs_type],
        ["load average (1, 5, 15 min)", "%s at the start, %s at the end" % (
            read_file(os.path.join(args.results, "load-start")),
            " ".join(read_file("/proc/loadavg").split()[:3]))],
        ["environment", "%s, TZ %s, output to /dev/null, warm caches" % (
            ", ".join("%s=%s" % (k, os.environ[k]) for k in ("LC_ALL", "LANG") if k in os.environ) or "no locale set",
            "=" + os.environ["TZ"] if "TZ" in os.environ else "unset")],
        ["dirvex", "commit %s, %s build, %s" % (commit, build_type, compiler)],
        ["tree", re.sub(r" (©|\(c\)).*", "", first_line(run_text(["tree", "--version"])))],
        ["find", first_line(run_text(["find", "--version"]))],
        ["ls", first_line(run_text(["ls", "--version"]))],
        ["hyperfine", first_line(run_text(["hyperfine", "--version"]))],
        ["valgrind", first_line(run_text(["valgrind", "--version"]))],
    ]
    return table(["", ""], rows)


# ---------------------------------------------------------------- report

METHOD = """Each case runs every command once as a warm-up (checking its exit status,
and that the dirvex listings and the floor print one line per entry and the
root, with nothing on standard error), then times the commands in rounds: a
round is one `hyperfine -N --runs 1` over all the commands of the case, the
order turned by one place from round to round, output to /dev/null. A ratio
is the median over the rounds of the two commands' times within the same
round (paired ratios); the median, min and max columns are over the rounds.
The floor is `find DIR -printf '%p %s %T@\\n'`: one `lstat` per entry.
Peak RSS comes from one run under `/usr/bin/time -v`. Instructions are
user-space instructions of a whole run under `valgrind --tool=callgrind`,
divided by the number of entries below the root. Every command runs in the
directory that holds the trees and names its tree by a relative path."""


def render(cases, args):
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    out = ["# Benchmark results", ""]
    if args.quick:
        out += ["Quick run (`bench/run --quick`) on tiny trees: a smoke test of the runner. "
                "The targets are set for the full-size trees and are shown for information only.", ""]
    out += ["Written by `bench/run` on %s. Run `bench/run` to measure again; "
            "`bench/README.md` describes the trees and the options." % now, "",
            "## Machine and versions", "", machine_section(args), "",
            "## Targets", "", table(["target", "limit", "measured", "result"], target_rows(cases)), ""]
    growth = growth_line(cases)
    if growth:
        out += [growth, ""]
    for name in CASE_ORDER:
        if name not in cases:
            continue
        case = cases[name]
        out += ["## %s" % name, "", tree_line(case), ""]
        if name == "callgrind":
            out += [callgrind_table(case), ""]
        elif name == "json":
            out += ["%d rounds." % len(case["rounds"]), "", json_table(case), ""]
        elif name == "patterns":
            out += ["%d rounds." % len(case["rounds"]), "", pattern_table(case), ""]
        else:
            out += ["%d rounds. Bold: the ratio to the matching tree command." % len(case["rounds"]),
                    "", listing_table(case), ""]
    out += ["## Method", "", METHOD, "", "## Commands", ""]
    for name, case in cases.items():
        out += ["%s, in the directory of the trees:" % name, "", "```"]
        out += [c["command"] for c in case["cmds"]]
        out += ["```", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--results", required=True)
    parser.add_argument("--trees", required=True)
    parser.add_argument("--repo", required=True)
    parser.add_argument("--dirvex", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    cases = {}
    for path in sorted(glob.glob(os.path.join(args.results, "*", "case.tsv"))):
        case = read_case(os.path.dirname(path))
        cases[case["case"]] = case
    cases = {k: cases[k] for k in CASE_ORDER if k in cases}
    text = render(cases, args)
    with open(args.output, "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
