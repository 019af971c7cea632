"""The page at phone, tablet and desktop widths (run by page_check.py).

A fixture of long names (40 characters without blanks: plain letters, with
hyphens, underscores, dots, digits, accents; sentences with blanks) at depths
1 to 12 is listed with and without -l (and with the utf-8 branches) and laid
out at 320, 390, 768 and 1280 CSS pixels. From the boxes the browser computed:
- no line of a name ends between two letters or digits (a name breaks at a
  blank or after a hyphen, never inside a word);
- at 390 px no name without blanks of up to 40 characters is taller than two
  lines;
- rows do not overlap one another, and no name overlaps its size or date cell
  or the branches before it; the size and date cells start at the same pixel
  in every row;
- at 390 px a click on a summary still folds and unfolds its directory, in the
  light and in the dark scheme.
Screenshots of each width go to DIRVEX_SCREENSHOT_DIR when it is set.
"""

import json
import os

WIDTHS = (320, 390, 768, 1280)
FOLD_WIDTH = 390

SPACELESS = [
    "abcdefghijklmnopqrstuvwxyzabcdefghijklmn",
    "common-settings-for-the-build-system.cfg",
    "configuration_of_the_main_build_ninja.sh",
    "20240305T101500Z-backup.of.database.sqlgz",
    "caf\u00e9-cr\u00e8me-br\u00fbl\u00e9e-recette-compl\u00e8te.txt",
    "x.tar.gz",
]
BLANKS = [
    "notes of the working group meeting on 5 March (final copy).txt",
    "Photo 2024 03 05.jpg",
]
DEPTH = 12


def make_tree(root):
    """root/ with the names at depth 1, and a chain d1/d2/... holding them again at every level."""
    os.mkdir(root)
    level = root
    for depth in range(1, DEPTH + 1):
        for name in SPACELESS[:-1] + BLANKS if depth in (1, 2, 6, DEPTH) else SPACELESS[-1:]:
            with open(os.path.join(level, name), "w") as f:
                f.write("x" * depth)
        level = os.path.join(level, "d%d" % depth)
        os.mkdir(level)


# For each row: its box, the name's box and line count, each break inside the name
# with the characters around it, and the boxes of the branches and cells.
PROBE = r"""
function box(e) { if (!e) return null; var b = e.getBoundingClientRect();
  return {left: b.left, right: b.right, top: b.top, bottom: b.bottom}; }
var out = {inner: window.innerWidth, rows: [], main: box(document.querySelector('main'))};
document.querySelectorAll('main summary, main div.r').forEach(function (r) {
  var a = r.querySelector('.t a'), tops = [], breaks = [], prev = null, prevTop = null;
  var walker = document.createTreeWalker(a, NodeFilter.SHOW_TEXT);
  for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    for (var i = 0; i < node.data.length; i++) {
      var range = document.createRange();
      range.setStart(node, i); range.setEnd(node, i + 1);
      var rects = range.getClientRects();
      if (!rects.length) continue;   // a blank that ends a line
      var top = Math.round(rects[0].top);
      if (tops.indexOf(top) < 0) tops.push(top);
      if (prevTop !== null && top > prevTop) breaks.push([prev, node.data[i]]);
      prev = node.data[i]; prevTop = top;
    }
  }
  var t = r.querySelector('.t');
  out.rows.push({name: a.textContent, lines: tops.length, breaks: breaks, visible: r.checkVisibility(),
                 row: box(r), t: box(t), g: box(r.querySelector('.g')), s: box(r.querySelector('.s')),
                 m: box(r.querySelector('.m')), line_height: parseFloat(getComputedStyle(t).lineHeight)});
});
return JSON.stringify(out);
"""


def overlap(a, b):
    return a and b and a["left"] < b["right"] - 0.5 and b["left"] < a["right"] - 0.5 and \
        a["top"] < b["bottom"] - 0.5 and b["top"] < a["bottom"] - 0.5


def word_char(c):
    return c.isalnum()


def check_layout(result, width, label, fail):
    if result["inner"] != width:
        fail("%s: the window is %d px wide, not %d" % (label, result["inner"], width))
    rows = [r for r in result["rows"] if r["visible"]]
    for r in rows:
        where = "%s: %r" % (label, r["name"])
        for before, after in r["breaks"]:
            if word_char(before) and word_char(after):
                fail("%s breaks inside a word, between %r and %r" % (where, before, after))
        if width == FOLD_WIDTH and " " not in r["name"] and len(r["name"]) <= 41 and r["lines"] > 2:
            fail("%s takes %d lines" % (where, r["lines"]))
        for cell in ("g", "s", "m"):
            if overlap(r["t"], r[cell]):
                fail("%s: the name's box %r overlaps %s %r" % (where, r["t"], cell, r[cell]))
        if r["t"]["left"] < result["main"]["left"] - 0.5:
            fail("%s: the name starts left of the listing" % where)
    for above, below in zip(rows, rows[1:]):
        if below["row"]["top"] < above["row"]["bottom"] - 0.5:
            fail("%s: the row of %r overlaps the row of %r" % (label, below["name"], above["name"]))
    for key in ("s", "m"):
        edges = [r[key]["left"] for r in rows if r[key]]
        if edges and max(edges) - min(edges) > 0.5:
            fail("%s: the %s cells start from %s to %s px" % (label, key, min(edges), max(edges)))


# The first directory below the root: whether it is open, and how many of the rows inside it show.
FOLD_PROBE = r"""
var d = document.querySelectorAll('main details')[1], shown = 0, rows = d.querySelectorAll('div.r, summary');
rows.forEach(function (r) { if (r.checkVisibility()) shown++; });
return JSON.stringify({open: d.open, shown: shown, rows: rows.length,
                       width: d.firstElementChild.getBoundingClientRect().width});
"""


def check_folding(drv, label, fail):
    """A click on the right end of d1/'s summary folds it to its own row, a second unfolds it."""
    for want_open in (False, True):
        before = json.loads(drv.run(FOLD_PROBE))
        drv.click_at("main summary", 1, before["width"] / 2 - 6)
        after = json.loads(drv.run(FOLD_PROBE))
        if after["open"] != want_open or after["shown"] != (after["rows"] if want_open else 1):
            fail("%s: after a click on d1/ open=%s with %d of %d rows shown" % (
                label, after["open"], after["shown"], after["rows"]))


def check_widths(binary, drv, work, run_dirvex, load, screenshot, fail):
    """Lays pages of the fixture out at each width and checks every row's boxes."""
    make_tree(os.path.join(work, "wide"))
    pages = ((["--html-page", "wide"], "width"), (["--html-page", "-l", "wide"], "width-long"),
             (["--html-page", "--charset=utf-8", "-l", "wide"], "width-utf8"))
    for args, name in pages:
        page = os.path.join(work, name + ".html")
        with open(page, "wb") as f:
            f.write(run_dirvex(binary, args, work))
        label = " ".join(args)
        load(drv, page, label)
        for width in WIDTHS:
            drv.viewport(width, 800)
            check_layout(json.loads(drv.run(PROBE)), width, "%s at %d px" % (label, width), fail)
            screenshot(drv, "%s-%d" % (name, width))
        drv.viewport(FOLD_WIDTH, 800)
        for scheme in ("light", "dark"):
            drv.color_scheme(scheme)
            check_folding(drv, "%s at %d px, %s" % (label, FOLD_WIDTH, scheme), fail)
            screenshot(drv, "%s-%d-%s" % (name, FOLD_WIDTH, scheme))
        drv.color_scheme("light")
    drv.viewport(1000, 800)
