#!/usr/bin/env python3
"""Checks dirvex --markdown by rendering it with Python-Markdown (the
distribution's python3-markdown): the HTML must hold nothing but the nested
lists (no emphasis, code, link, heading, quote, rule or ordered list that a name
made), and the lists must give back the tree: every name intact, each
directory's entries in the tree's order. With --markdown=links every link must
lead to its entry's path.

Usage: markdown_check.py DIRVEX [--require]
Without the markdown module it says SKIP, unless --require."""

import os
import subprocess
import sys
import tempfile
import urllib.parse
from html.parser import HTMLParser

try:
    import markdown
except ImportError:
    # A Python of its own (a virtual environment) may lack the distribution's module.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") \
            and not os.environ.get("MARKDOWN_CHECK_REEXEC"):
        os.environ["MARKDOWN_CHECK_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("SKIP: the markdown module (python3-markdown) is missing")
    sys.exit(1 if "--require" in sys.argv else 0)

NAMES = ["*star*", "_under_", "a_b_c", "**bold**", "[br]", "[x](y)", "![i](j)", "`tick`", "``two``", "<lt>",
         "<i>x", "&amp;", "a & b", "#hash", "# heading", "## two", "1. one", "2)", "3.", "10. ten", "1.txt",
         ".dot", "..dots", "trail  ", "  lead", "back\\slash", "a\\*b", "\\", "- dash", "-", "+ plus", "> quote",
         "---", "***", "___", "~~~", "~~strike~~", "a|b", "{curly}", "<http:x>", "tab\tname", "two\nlines",
         "=", "==", "100%", "$x$", "\u00e9t\u00e9 \u65e5\u672c"]


def make_tree(root):
    os.mkdir(root)
    for name in NAMES:
        open(os.path.join(root, name), "w").close()
    for name in ("*dir*", "1. dir", "# dir", "`dir`"):
        sub = os.path.join(root, name)
        os.mkdir(sub)
        for inner in ("_a_", "[b]", "  c  ", "2. d"):
            open(os.path.join(sub, inner), "w").close()
        os.mkdir(os.path.join(sub, "<e>"))
        open(os.path.join(sub, "<e>", "#f"), "w").close()


def expected_tree(path, name):
    """(name as listed, [children]) in the tree's order: bytes of names compared."""
    if not os.path.isdir(path) or os.path.islink(path):
        return (name, [])
    names = sorted(os.listdir(path), key=lambda n: n.encode())
    return (name + "/", [expected_tree(os.path.join(path, n), n) for n in names])


class ListReader(HTMLParser):
    """The nested lists of the HTML as (text, [children]) items, the links, other tags."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = [["", []]]   # the items being read, innermost last: [text, children]
        self.others = []
        self.links = []           # [href, text] of each link
        self.in_link = False

    def handle_starttag(self, tag, attrs):
        if tag == "li":
            item = ["", []]
            self.stack[-1][1].append(item)
            self.stack.append(item)
        elif tag == "a":
            self.links.append([dict(attrs).get("href"), ""])
            self.in_link = True
        elif tag != "ul":
            self.others.append(tag)

    def handle_endtag(self, tag):
        if tag == "li":
            self.stack.pop()
        elif tag == "a":
            self.in_link = False

    def handle_data(self, data):
        item = self.stack[-1]
        if len(self.stack) > 1 and not item[1]:   # text before the nested list: the item's own
            item[0] += data
        if self.in_link:
            self.links[-1][1] += data

    def items(self):
        def freeze(items):
            # Python-Markdown ends an item's text with the line feed before its nested list.
            return [((t[:-1] if c and t.endswith("\n") else t), freeze(c)) for t, c in items]
        return freeze(self.stack[0][1])


def rendered(dirvex, args, cwd):
    out = subprocess.run([dirvex] + args, cwd=cwd, capture_output=True, check=True).stdout.decode()
    html = markdown.markdown(out, tab_length=2)   # two blanks an indent, as dirvex writes
    reader = ListReader()
    reader.feed(html)
    reader.close()
    return reader


def main():
    dirvex = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        make_tree(os.path.join(tmp, "t"))
        want = [expected_tree(os.path.join(tmp, "t"), "t")]
        plain = rendered(dirvex, ["--markdown", "t"], tmp)
        got = plain.items()
        if plain.others:
            print("FAIL: tags other than the lists:", sorted(set(plain.others)))
            failures += 1
        if got != want:
            print("FAIL: the rendered lists are not the tree")
            print("  got: ", got)
            print("  want:", want)
            failures += 1
        linked = rendered(dirvex, ["--markdown=links", "t"], tmp)
        if linked.others or linked.items() != want:
            print("FAIL: with links, the lists are not the tree", sorted(set(linked.others)))
            failures += 1
        for href, text in linked.links:
            path = urllib.parse.unquote(href)
            is_dir = text.endswith("/")
            if not os.path.lexists(os.path.join(tmp, path)) or path.endswith("/") != is_dir \
                    or os.path.basename(path.rstrip("/")) != text.rstrip("/"):
                print("FAIL: link %r for %r" % (href, text))
                failures += 1
        expected_links = sum(1 for _ in os.walk(os.path.join(tmp, "t"))) + sum(len(f) for _, _, f in os.walk(os.path.join(tmp, "t")))
        if len(linked.links) != expected_links:
            print("FAIL: %d links for %d entries" % (len(linked.links), expected_links))
            failures += 1
    print("markdown: %s" % ("FAILED" if failures else "the lists give back the tree, with and without links"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
