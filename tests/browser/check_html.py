#!/usr/bin/env python3
"""Browser checks of dirvex's HTML: renders listings of fixture trees in
headless Chromium and checks the DOM the browser built; validates pages.

usage: check_html.py DIRVEX_BINARY [fragment] [page] [validate] [tree DIR]...

fragment (-h and -H, below) needs chromium; page (--html-page, see page_check.py)
needs chromium and chromedriver; validate needs java and vnu.jar (npm's
vnu-jar, or DIRVEX_VNU_JAR); tree DIR checks and validates pages of a real
tree. With no part named, fragment, page and validate run.

For every listed entry the page must hold one anchor whose HREF, resolved by the
browser against the BASE tag, is the entry's own file URL; whose text is the
entry's text in the plain tree; and whose scheme and host are the page's own
(file:, no host), as is the BASE address. Names with & < > " must show literally
and create no elements of their own. Names and operands that a browser could
read as another host (a leading backslash, an operand written "//path") must
still resolve to a path on the page's host.
Exit status 0 when everything holds, 1 with a message on the first failure.
Without the tools a part needs it prints "SKIP: ..." and exits 0, except under CI.
"""

import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

# Appended after dirvex's output: collects what the browser made of the page,
# before anything else is added, and leaves it base64-encoded in <pre id=result>.
PROBE = """<script>
(function () {
  var counts = {};
  var all = document.getElementsByTagName('*');
  for (var i = 0; i < all.length; i++) {
    if (all[i] === document.currentScript) continue;
    counts[all[i].tagName] = (counts[all[i].tagName] || 0) + 1;
  }
  var anchors = [];
  var as = document.getElementsByTagName('a');
  for (var j = 0; j < as.length; j++) {
    var a = as[j], img = a.firstElementChild;
    anchors.push({href: a.href, href_attr: a.getAttribute('href'), text: a.textContent,
                  children: a.children.length,
                  img_tag: img ? img.tagName : '', img_src: img ? img.getAttribute('src') : '',
                  img_alt: img ? img.getAttribute('alt') : ''});
  }
  var result = {counts: counts, anchors: anchors, protocol: location.protocol,
                host: location.host, base: document.baseURI};
  var pre = document.createElement('pre');
  pre.id = 'result';
  pre.textContent = btoa(unescape(encodeURIComponent(JSON.stringify(result))));
  document.body.appendChild(pre);
})();
</script>
"""

# The fixture: name -> None for a file, a dict for a directory, ("link", target) for a link.
TREE = {
    "plain.txt": None,
    "b.c": None,
    "dir": {"inner.txt": None, "x:y": None, "sub": {"deep.o": None}, "\\\\deep": None},
    "empty": {},
    "a&b": None,
    "amp&amp;": None,
    "<b>bold": None,
    "<img src=x onerror=alert(1)>": None,
    "<script>alert(1)": None,
    'q"uote': None,
    "sp ace": None,
    "x>y": None,
    "javascript:alert(1)": None,
    "http:evil": None,
    "java:dir": {"f": None, "data:text": None},
    "\u00e9t\u00e9.png": None,
    "link": ("link", "plain.txt"),
    "dirlink": ("link", "dir"),
    "ln&k": ("link", '<t&">'),
    "jslink": ("link", "javascript:alert(2)"),
    # A browser reads a backslash as "/": two name a host, one the site's root.
    "\\\\evil.example": {"f": None},
    "\\x": None,
    " \\\\sp": None,
    "\t\\\\tab": None,
    "a\\b": None,
    "bslink": ("link", "\\\\evil.example"),
}

# The directory, below the tree, that is also listed as an operand of its own.
BACKSLASH_DIR = "\\\\evil.example"

# A name with "#": targets are not percent-encoded, so the browser takes what follows
# the "#" as a fragment and the link points at the name's first part. Checked apart.
FRAGMENT_NAME = "h#frag"


class check_failed(Exception):
    pass


def fail(msg):
    raise check_failed(msg)


def make_tree(path, tree):
    """Creates the fixture below path."""
    os.mkdir(path)
    for name, kind in tree.items():
        p = os.path.join(path, name)
        if kind is None:
            with open(p, "w") as f:
                f.write(name + "\n")
        elif isinstance(kind, dict):
            make_tree(p, kind)
        else:
            os.symlink(kind[1], p)


def walk(path, rel=""):
    """The entries below path in listing order, as (relative path, text of the plain tree)."""
    out = []
    for name in sorted(os.listdir(path), key=os.fsencode):  # byte order, like strcmp
        p = os.path.join(path, name)
        r = rel + name
        if os.path.islink(p):
            out.append((r, name + "@ -> " + os.readlink(p)))
        elif os.path.isdir(p):
            out.append((r, name + "/"))
            out.extend(walk(p, r + "/"))
        else:
            out.append((r, name))
    return out


def tree_texts(text):
    """The text of each line of a plain tree: the root line whole, others after their glyph."""
    lines = text.split("\n")
    if lines[-1] != "":
        fail("plain tree does not end in a newline: %r" % text[-80:])
    result = [lines[0]]
    for line in lines[1:-1]:
        pos = 2
        if not line.startswith("  "):
            fail("plain tree line without indentation: %r" % line)
        while line[pos:pos + 4] in ("|   ", "    "):
            pos += 4
        if line[pos:pos + 4] != "+-- ":
            fail("plain tree line without glyph: %r" % line)
        result.append(line[pos + 4:])
    return result


def run_dirvex(binary, args, cwd):
    """Runs dirvex and returns its standard output; any message or failure is an error."""
    env = dict(os.environ, TZ="UTC")
    env.pop("COLUMNS", None)
    p = subprocess.run([binary] + args, cwd=cwd, env=env, capture_output=True, stdin=subprocess.DEVNULL)
    if p.returncode != 0 or p.stderr:
        fail("dirvex %s: status %d, stderr %r" % (" ".join(args), p.returncode, p.stderr))
    return p.stdout.decode("utf-8")


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def render(chromium, page, work):
    """Loads the page in headless Chromium and returns the probe's result."""
    profile = tempfile.mkdtemp(prefix="profile-", dir=work)
    cmd = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")
    cmd += ["--dump-dom", "file://" + urllib.parse.quote(page)]
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=180, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        fail("chromium did not finish within 180 s: %s" % " ".join(cmd))
    dom = p.stdout.decode("utf-8", "replace")
    start = dom.find('<pre id="result">')
    end = dom.find("</pre>", start)
    if p.returncode != 0 or start < 0 or end < 0:
        fail("chromium gave no result (status %d)\nstderr: %s\nDOM: %s" %
             (p.returncode, p.stderr.decode("utf-8", "replace")[-2000:], dom[:2000]))
    return json.loads(base64.b64decode(dom[start + len('<pre id="result">'):end]).decode("utf-8"))


def url_path(url):
    """The decoded file-system path of a file URL, or None for any other URL."""
    u = urllib.parse.urlsplit(url)
    if u.scheme != "file" or u.query or u.fragment:
        return None
    return urllib.parse.unquote(u.path)


def same_path(url_path_text, path):
    """Whether a resolved URL path names path as a browser reads it: a backslash is a
    slash, tabs and line breaks are dropped, and repeated slashes and "." segments
    name the same directory."""
    def norm(p):
        p = re.sub("/+", "/", p)
        return re.sub("/\\.(?=/|$)", "", p).rstrip("/")
    browser = path.replace("\\", "/").replace("\t", "").replace("\n", "").replace("\r", "")
    return url_path_text is not None and norm(url_path_text) == norm(browser)


def check_host(url, result, what):
    """url keeps the page's scheme and host."""
    u = urllib.parse.urlsplit(url)
    if u.scheme + ":" != result["protocol"]:
        fail("%s resolves to %r, a scheme other than the page's" % (what, url))
    if u.netloc != result["host"]:
        fail("%s resolves to %r, the host %r instead of the page's %r" % (what, url, u.netloc, result["host"]))


def check_page(result, tree_root, entries, texts, label, base=True):
    """All assertions on one rendered page."""
    if result["protocol"] != "file:":
        fail("%s: page protocol %r, expected file:" % (label, result["protocol"]))
    if base:
        check_host(result["base"], result, "%s: the BASE address" % label)
    anchors = result["anchors"]
    if len(anchors) != len(entries) + 1:
        fail("%s: %d anchors for %d listed entries (root included)" % (label, len(anchors), len(entries) + 1))
    expected_counts = {"HTML": 1, "HEAD": 1, "META": 1, "BODY": 1, "PRE": 1,
                       "A": len(anchors), "IMG": len(anchors)}
    if base:
        expected_counts["BASE"] = 1
    if result["counts"] != expected_counts:
        fail("%s: elements %s, expected %s" % (label, sorted(result["counts"].items()),
                                               sorted(expected_counts.items())))
    paths = [tree_root + "/"] + [tree_root + "/" + rel for rel, _ in entries]
    shown = [texts[0]] + ["  " + t for t in texts[1:]]  # the two-space glyph sits inside the anchor
    for a, path, text in zip(anchors, paths, shown):
        where = "%s: anchor with HREF %r" % (label, a["href_attr"])
        check_host(a["href"], result, where)
        if not same_path(url_path(a["href"]), path):
            fail("%s resolves to %r, expected the path %r" % (where, a["href"], path))
        if a["text"] != text:
            fail("%s shows %r, expected %r" % (where, a["text"], text))
        if a["children"] != 1 or a["img_tag"] != "IMG" or a["img_alt"] != a["href_attr"]:
            fail("%s: expected one IMG with ALT equal to the HREF, got %r" % (where, a))
        if not a["img_src"].startswith("internal-gopher-"):
            fail("%s: icon %r" % (where, a["img_src"]))


pages_checked = 0


def check_listing(chromium, binary, work, mode, operand, cwd):
    """Lists operand (None: no operand) from cwd with mode, writes the page in cwd,
    renders it and checks it against the fixture and the plain tree."""
    global pages_checked
    listed = os.path.join(cwd, operand) if operand else cwd
    entries = walk(listed)
    words = [operand] if operand else []
    texts = tree_texts(run_dirvex(binary, words, cwd))
    if texts[1:] != [t for _, t in entries]:
        fail("plain tree %r differs from the fixture %r" % (texts, [t for _, t in entries]))
    html = run_dirvex(binary, [mode] + words, cwd)
    pages_checked += 1
    page = os.path.join(cwd, "page%d.html" % pages_checked)
    with open(page, "w", encoding="utf-8") as f:
        f.write('<meta charset="utf-8">\n' + html + PROBE)
    label = " ".join([mode] + [repr(w) for w in words]) or mode
    check_page(render(chromium, page, work), listed, entries, texts, label, base=(mode == "-H"))


def check_fragment_name(chromium, binary, work):
    """A "#" in a name is written as it is, so the browser reads a fragment there."""
    d = os.path.join(work, "frag")
    os.mkdir(d)
    open(os.path.join(d, FRAGMENT_NAME), "w").close()
    page = os.path.join(work, "frag.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write('<meta charset="utf-8">\n' + run_dirvex(binary, ["-H", "frag"], work) + PROBE)
    a = render(chromium, page, work)["anchors"][1]
    base, _, frag = FRAGMENT_NAME.partition("#")
    u = urllib.parse.urlsplit(a["href"])
    if a["href_attr"] != FRAGMENT_NAME or urllib.parse.unquote(u.path) != d + "/" + base or u.fragment != frag:
        fail("name %r: expected HREF %r read as path %r and fragment %r, got %r" %
             (FRAGMENT_NAME, FRAGMENT_NAME, d + "/" + base, frag, a))


def check_fragment(binary, chromium, work):
    """The -H and -h pages of the fixture tree, by operand form."""
    tree_root = os.path.join(work, "tree")
    make_tree(tree_root, TREE)
    # Pages beside the listed directory, with and without BASE, the operand
    # relative or written with a doubled leading slash (no other host).
    for mode in ("-H", "-h"):
        for operand in ("tree", "/" + tree_root):
            check_listing(chromium, binary, work, mode, operand, work)
    # No operand: BASE is the working directory; the page written inside it afterwards.
    check_listing(chromium, binary, work, "-H", None, tree_root)
    # An operand with two leading backslashes, listed from the directory that holds it.
    for mode in ("-H", "-h"):
        check_listing(chromium, binary, work, mode, BACKSLASH_DIR, tree_root)
    check_fragment_name(chromium, binary, work)
    print("fragment: browser check passed: %d pages" % pages_checked)


def missing_tools(part):
    """The tools a part needs and this machine lacks."""
    import page_check
    need = {"fragment": [("chromium", find_chromium)],
            "page": [("chromium", find_chromium), ("chromedriver", page_check.find_chromedriver)],
            "validate": [("java", lambda: shutil.which("java")), ("vnu.jar", page_check.find_vnu)]}
    need["tree"] = need["page"] + need["validate"]
    return [name for name, find in need[part] if not find()]


def main(argv):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import page_check
    if len(argv) < 2:
        print("usage: check_html.py DIRVEX_BINARY [fragment] [page] [validate] [tree DIR]...", file=sys.stderr)
        return 2
    binary = os.path.abspath(argv[1])
    parts, trees, words = [], [], argv[2:]
    while words:
        word = words.pop(0)
        if word == "tree" and words:
            parts.append("tree")
            trees.append(os.path.abspath(words.pop(0)))
        elif word in ("fragment", "page", "validate"):
            parts.append(word)
        else:
            print("check_html.py: unknown part %r" % word, file=sys.stderr)
            return 2
    parts = parts or ["fragment", "page", "validate"]
    in_ci = os.environ.get("CI", "") not in ("", "0", "false")
    for part in dict.fromkeys(parts):
        missing = missing_tools(part)
        if missing and in_ci:
            print("FAIL: %s not found (CI must install it)" % ", ".join(missing), file=sys.stderr)
            return 1
        if missing:
            print("SKIP: %s: %s not found" % (part, ", ".join(missing)))
            parts = [p for p in parts if p != part]
    work = os.path.realpath(tempfile.mkdtemp(prefix="dirvex-browser-"))
    try:
        for part in parts:
            sub = tempfile.mkdtemp(prefix=part + "-", dir=work)
            if part == "fragment":
                check_fragment(binary, find_chromium(), sub)
            elif part == "page":
                page_check.check_pages(binary, find_chromium(), sub)
            elif part == "validate":
                page_check.validate_pages(binary, sub)
            else:
                page_check.check_real_tree(binary, find_chromium(), trees.pop(0), sub)
    except (check_failed, page_check.check_failed) as e:
        print("FAIL: " + str(e), file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
