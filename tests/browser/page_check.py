"""Browser and validator checks of dirvex --html-page (run by check_html.py).

The pages of a hostile fixture tree (names with # ? % blanks quotes & < >,
scheme-like and backslash names, bytes above 0x7F and invalid UTF-8, a name of
every byte 0x01-0xFF but "/", a deep chain) are loaded in headless Chromium
through chromedriver; the page itself holds no script, the probe runs from the
driver. From the DOM the browser built:
- one link per shown entry; each href, resolved by the browser, decodes to a
  path that lstat finds to be the entry itself; no link leaves the page's own
  scheme and host, and the page makes no request but its own;
- each row shows the text tree's line (branches, name, link target), with
  invalid UTF-8 and control characters as U+FFFD; the icons exist and render;
- every directory is a details element holding exactly the rows below it, and
  a click on its summary folds and unfolds it;
- with -l the size and date columns start at the same pixel in every row, the
  size is the entry's and the date's title is its ISO 8601 modification time;
- light and dark schemes differ;
- at 320, 390, 768 and 1280 px no name breaks inside a word or overlaps
  anything (width_check.py).
The Nu HTML checker (vnu.jar) must find no error in any page.
Screenshots go to DIRVEX_SCREENSHOT_DIR when it is set.
"""

import datetime
import glob
import json
import os
import shutil
import subprocess
import time
import urllib.parse

import webdriver
import width_check


class check_failed(Exception):
    pass


def fail(msg):
    raise check_failed(msg)


OLD = 1580000000          # 2020-01-26: an old date shows the year
EVERY_BYTE = bytes(b for b in range(1, 256) if b != 0x2F)

# name -> None for a file, a dict for a directory, ("link", target) for a link.
HOSTILE = {
    b"plain.txt": None, b"a&b": None, b"<b>bold": None, b"<img src=x onerror=alert(1)>": None,
    b'q"uote': None, b"it's": None, b"sp ace": None, b"  two  blanks ": None, b"h#frag": None,
    b"q?uery=1": None, b"pc%41t": None, b"x>y&<z": None, b"javascript:x": None,
    b"javascript:alert(1)": None, b"http:evil": None, b"\\lead": None, b"\\\\host\\share": None,
    b"caf\xc3\xa9 \xe2\x82\xac.png": None, b"cut\xe2\x82": None, b"bad\xff\xfe": None, b"sur\xed\xa0\x80": None,
    b"ctl\x01\x1f\x7f\xc2\x85": None, b"tab\there": None, EVERY_BYTE: None,
    b"java:dir": {b"f": None, b"data:text,x": None}, b"empty": {}, b"pics.gif": {},
    b"kinds": {b"a.au": None, b"b.MID": None, b"list.idx": None, b"m.mpeg": None, b"p.PNG": None,
               b"x.tar.gz": None, b"fifo.jpg": "fifo"},
    b"link": ("link", b"plain.txt"), b"jslink": ("link", b"javascript:alert(2)"),
    b"badlink": ("link", b"\xff<&>\""), b"dirlink": ("link", b"deep"),
}
DEEP = 40   # levels of the chain deep/d/d/...


def make_tree(path, tree, mtime):
    os.mkdir(path)
    for i, (name, kind) in enumerate(sorted(tree.items())):
        p = os.path.join(path, name)
        if kind is None:
            with open(p, "wb") as f:
                f.write(b"x" * (i * 37))
        elif kind == "fifo":
            os.mkfifo(p)
        elif isinstance(kind, dict):
            make_tree(p, kind, mtime + i)
        else:
            os.symlink(kind[1], p)
        os.utime(p, (mtime + i * 86400, mtime + i * 86400), follow_symlinks=False)
    os.utime(path, (mtime, mtime))


def make_hostile(path):
    make_tree(path, HOSTILE, OLD)
    p = os.path.join(path, b"deep")
    os.mkdir(p)
    for _ in range(DEEP):
        p = os.path.join(p, b"d")
        os.mkdir(p)
    with open(os.path.join(p, b"bottom #?%.txt"), "w") as f:
        f.write("bottom\n")
    now = time.time() - 3600   # a recent date shows the time of day
    os.utime(os.path.join(path, b"plain.txt"), (now, now))


def model(root_path, operand):
    """The rows dirvex shows for a listing of root_path given as operand, in order: dicts
    with the entry's path, depth, the text tree's line and the link's text (bytes)."""
    rows = []
    st = os.lstat(root_path)
    is_dir = os.path.isdir(root_path) and not os.path.islink(root_path)
    shown = operand + (b"/" if is_dir and operand != b"/" else b"")
    rows.append({"path": root_path, "depth": 1, "dir": is_dir, "line": shown, "link": shown, "st": st})

    def walk(path, prefix, depth):
        names = sorted(os.listdir(path))
        for i, name in enumerate(names):
            p = os.path.join(path, name)
            st = os.lstat(p)
            is_dir = os.path.isdir(p) and not os.path.islink(p)
            link = name + (b"/" if is_dir else b"")
            line = prefix + b"+-- " + link
            if os.path.islink(p):
                line += b"@ -> " + os.readlink(p)
            rows.append({"path": p, "depth": depth, "dir": is_dir, "line": line, "link": link, "st": st})
            if is_dir:
                walk(p, prefix + (b"    " if i == len(names) - 1 else b"|   "), depth + 1)

    if is_dir:
        walk(root_path, b"  ", 2)
    return rows


def shown_text(b):
    """What the page shows of bytes: invalid UTF-8, controls and noncharacters as U+FFFD."""
    def ok(c):
        cp = ord(c)
        return cp >= 0x20 and not 0x7F <= cp <= 0x9F and not 0xFDD0 <= cp <= 0xFDEF and cp & 0xFFFE != 0xFFFE
    return "".join(c if ok(c) else "\ufffd" for c in b.decode("utf-8", "replace"))


def run_dirvex(binary, args, cwd, check_stderr=True):
    env = dict(os.environ, TZ="UTC")
    env.pop("COLUMNS", None)
    p = subprocess.run([binary] + args, cwd=cwd, env=env, capture_output=True, stdin=subprocess.DEVNULL)
    if p.returncode != 0 or (check_stderr and p.stderr):
        fail("dirvex %r: status %d, stderr %r" % (args, p.returncode, p.stderr[:500]))
    return p.stdout


def write_page(binary, args, cwd, page):
    html = run_dirvex(binary, args, cwd)
    with open(page, "wb") as f:
        f.write(html)
    return html


def find_chromedriver():
    return shutil.which("chromedriver")


def find_vnu():
    """vnu.jar from DIRVEX_VNU_JAR, or the npm package vnu-jar installed globally or below the checkout."""
    cands = [os.environ.get("DIRVEX_VNU_JAR", "")]
    try:
        root = subprocess.run(["npm", "root", "-g"], capture_output=True, text=True, timeout=60).stdout.strip()
        cands.append(os.path.join(root, "vnu-jar/build/dist/vnu.jar"))
    except (OSError, subprocess.TimeoutExpired):
        pass
    here = os.path.dirname(os.path.abspath(__file__))
    cands += glob.glob(os.path.join(here, "../../node_modules/vnu-jar/build/dist/vnu.jar"))
    return next((c for c in cands if c and os.path.isfile(c)), None)


# Collects, from the driver, what the browser made of the page.
PROBE = r"""
var rows = Array.prototype.slice.call(document.querySelectorAll('main summary, main div.r'));
var index = new Map();
rows.forEach(function (r, i) { index.set(r, i); });
var out = {rows: [], details: [], links: [], icons: {count: 0, bad: []}, broken_images: 0,
           scripts: document.scripts.length, on_attributes: [], tags: {},
           protocol: location.protocol, host: location.host, href: location.href,
           style: {bg: getComputedStyle(document.body).backgroundColor, fg: getComputedStyle(document.body).color}};
rows.forEach(function (r) {
  var a = r.querySelectorAll('a'), n = r.querySelector('.n'), s = r.querySelector('.s'), m = r.querySelector('.m');
  var depth = 0;
  for (var e = r.parentElement; e; e = e.parentElement) if (e.tagName === 'DETAILS') depth++;
  var box = r.getBoundingClientRect();
  out.rows.push({tag: r.tagName, links: a.length, href: a.length ? a[0].href : null,
                 link_text: a.length ? a[0].textContent : null, text: n ? n.textContent : null,
                 depth: depth, visible: r.checkVisibility(), width: box.width,
                 size_left: s ? s.getBoundingClientRect().left : null, size: s ? s.textContent : null,
                 date_left: m ? m.getBoundingClientRect().left : null, date: m ? m.textContent : null,
                 date_title: m ? m.getAttribute('title') : null});
});
document.querySelectorAll('details').forEach(function (d) {
  var s = d.firstElementChild;
  out.details.push({summary_row: index.has(s) ? index.get(s) : -1,
                    rows_inside: d.querySelectorAll('summary, div.r').length, open: d.open});
});
document.querySelectorAll('a, area').forEach(function (a) { out.links.push(a.href); });
document.querySelectorAll('svg.i').forEach(function (svg) {
  out.icons.count++;
  var use = svg.querySelector('use'), ref = use ? use.getAttribute('href') : '';
  var symbol = ref && ref[0] === '#' ? document.getElementById(ref.slice(1)) : null;
  var box = svg.getBoundingClientRect(), bbox = use ? use.getBBox() : {width: 0};
  if (!symbol || symbol.tagName !== 'symbol' || !(box.width > 0) || !(bbox.width > 0) ||
      svg.getAttribute('aria-hidden') !== 'true')
    if (out.icons.bad.length < 5) out.icons.bad.push({ref: ref, symbol: symbol && symbol.tagName, w: box.width, bbox: bbox.width});
});
for (var i = 0; i < document.images.length; i++)
  if (!document.images[i].complete || document.images[i].naturalWidth === 0) out.broken_images++;
document.querySelectorAll('*').forEach(function (e) {
  out.tags[e.tagName] = (out.tags[e.tagName] || 0) + 1;
  for (var k = 0; k < e.attributes.length; k++)
    if (/^on/i.test(e.attributes[k].name) && out.on_attributes.length < 5) out.on_attributes.push(e.attributes[k].name);
});
return JSON.stringify(out);
"""

ALLOWED_TAGS = {"HTML", "HEAD", "META", "TITLE", "STYLE", "BODY", "MAIN", "DETAILS", "SUMMARY", "DIV", "SPAN",
                "A", "PRE", "svg", "symbol", "path", "use"}


def file_url(path):
    return "file://" + urllib.parse.quote(path)


def probe(drv):
    return json.loads(drv.run(PROBE))


def check_requests(drv, page_url, label):
    for url, document in drv.requests():
        if document == page_url and url != page_url:
            fail("%s: the page asked for %r" % (label, url))
        if urllib.parse.urlsplit(url).scheme not in ("file", "chrome", "data", "about", "chrome-extension"):
            fail("%s: a request went to %r" % (label, url))


def same_entry(path, st):
    try:
        s = os.lstat(path)
    except OSError:
        return False
    return (s.st_dev, s.st_ino) == (st.st_dev, st.st_ino)


def check_rows(result, rows, label, long_listing=False, dates=None):
    """Every assertion that compares the rendered rows with the model of the tree."""
    got = result["rows"]
    if len(got) != len(rows):
        fail("%s: %d rows for %d entries" % (label, len(got), len(rows)))
    if len(result["links"]) != len(rows):
        fail("%s: %d links for %d entries" % (label, len(result["links"]), len(rows)))
    page = urllib.parse.urlsplit(result["href"])
    for link in result["links"]:
        u = urllib.parse.urlsplit(link)
        if (u.scheme, u.netloc) != (page.scheme, page.netloc):
            fail("%s: link %r leaves the page's scheme and host" % (label, link))
    for i, (r, m) in enumerate(zip(got, rows)):
        where = "%s: row %d (%r)" % (label, i, m["path"])
        if r["links"] != 1:
            fail("%s holds %d links" % (where, r["links"]))
        if r["text"] != shown_text(m["line"]):
            fail("%s shows %r, expected %r" % (where, r["text"], shown_text(m["line"])))
        if r["link_text"] != shown_text(m["link"]):
            fail("%s: link text %r, expected %r" % (where, r["link_text"], shown_text(m["link"])))
        u = urllib.parse.urlsplit(r["href"])
        path = urllib.parse.unquote_to_bytes(u.path)
        if u.query or u.fragment or not same_entry(path, m["st"]):
            fail("%s: href %r resolves to %r, not the entry" % (where, r["href"], path))
        if (r["tag"] == "SUMMARY") != m["dir"] or r["depth"] != m["depth"] - (0 if m["dir"] else 1):
            fail("%s: %s inside %d details, expected depth %d" % (where, r["tag"], r["depth"], m["depth"]))
        if long_listing:
            if r["size"] != str(m["st"].st_size):
                fail("%s: size %r, expected %d" % (where, r["size"], m["st"].st_size))
            when = datetime.datetime.fromisoformat(r["date_title"] or "")
            if int(when.timestamp()) != int(m["st"].st_mtime):
                fail("%s: date title %r, expected the time %d" % (where, r["date_title"], m["st"].st_mtime))
            if dates and r["date"] != dates(m["st"].st_mtime):
                fail("%s: date %r, expected %r" % (where, r["date"], dates(m["st"].st_mtime)))
    if long_listing:
        for key in ("size_left", "date_left"):
            edges = [r[key] for r in got]
            if max(edges) - min(edges) > 0.5:
                fail("%s: %s ranges from %s to %s px" % (label, key, min(edges), max(edges)))
    # Each directory's details holds its own row and exactly the rows below it.
    if len(result["details"]) != sum(1 for m in rows if m["dir"]):
        fail("%s: %d details for %d directories" % (label, len(result["details"]),
                                                      sum(1 for m in rows if m["dir"])))
    for d in result["details"]:
        i = d["summary_row"]
        if i < 0:
            fail("%s: a details element whose first child is no row" % label)
        below = 1
        while i + below < len(rows) and rows[i + below]["depth"] > rows[i]["depth"]:
            below += 1
        if d["rows_inside"] != below:
            fail("%s: details of %r holds %d rows, expected %d" % (label, rows[i]["path"], d["rows_inside"], below))


def check_document(result, label):
    if result["scripts"] or result["on_attributes"]:
        fail("%s: scripts %d, event attributes %r" % (label, result["scripts"], result["on_attributes"]))
    if not set(result["tags"]) <= ALLOWED_TAGS:
        fail("%s: unexpected elements %r" % (label, sorted(set(result["tags"]) - ALLOWED_TAGS)))
    if result["broken_images"] or result["icons"]["bad"] or result["icons"]["count"] != len(result["rows"]):
        fail("%s: %d broken images, %d icons for %d rows, bad icons %r" % (
            label, result["broken_images"], result["icons"]["count"], len(result["rows"]), result["icons"]["bad"]))


def text_date(mtime):
    """The text tree's date of a time, in UTC: the year when older than 182 days, else the time of day."""
    t = time.gmtime(mtime)
    if mtime + 15724800 < time.time():
        return " %s %2d %5d" % (time.strftime("%b", t), t.tm_mday, t.tm_year)
    return " %s %2d %2d:%02d" % (time.strftime("%b", t), t.tm_mday, t.tm_hour, t.tm_min)


def screenshot(drv, name):
    d = os.environ.get("DIRVEX_SCREENSHOT_DIR")
    if d:
        os.makedirs(d, exist_ok=True)
        drv.screenshot(os.path.join(d, name + ".png"))


def check_folding(drv, rows, label):
    """Clicks the summary of deep/ (beside its link) to fold it, then again to unfold it."""
    i = next(k for k, m in enumerate(rows) if m["path"].endswith(b"/deep"))
    summaries = [k for k, m in enumerate(rows) if m["dir"]]
    s_index = summaries.index(i)
    after = i + 1
    while after < len(rows) and rows[after]["depth"] > rows[i]["depth"]:
        after += 1
    inside = range(i + 1, after)
    width = probe(drv)["rows"][i]["width"]
    for want_open in (False, True):
        drv.click_at("main summary", s_index, width / 2 - 6)
        r = probe(drv)
        d = next(d for d in r["details"] if d["summary_row"] == i)
        hidden = [k for k in inside if not r["rows"][k]["visible"]]
        if d["open"] != want_open or len(hidden) != (0 if want_open else len(inside)) or \
                not r["rows"][i]["visible"] or (after < len(rows) and not r["rows"][after]["visible"]):
            fail("%s: after a click on deep/ open=%s with %d of %d rows below hidden" % (
                label, d["open"], len(hidden), len(inside)))
        if not want_open:
            screenshot(drv, "page-folded")


def check_schemes(drv, label):
    """The light and the dark scheme: dark text on a light ground, then the reverse."""
    def luminance(css):
        parts = [float(x) for x in css[css.index("(") + 1:css.index(")")].split(",")[:3]]
        return sum(parts) / 765
    for scheme, dark in (("light", False), ("dark", True)):
        drv.color_scheme(scheme)
        style = probe(drv)["style"]
        bg, fg = luminance(style["bg"]), luminance(style["fg"])
        if (bg < 0.5) != dark or abs(bg - fg) < 0.5:
            fail("%s: %s scheme has background %s and text %s" % (label, scheme, style["bg"], style["fg"]))
        screenshot(drv, "page-" + scheme)
    drv.color_scheme("light")


def load(drv, page, label):
    drv.load("about:blank")
    drv.requests()
    url = file_url(page)
    drv.load(url)
    result = probe(drv)
    check_requests(drv, url, label)
    check_document(result, label)
    return result


def check_pages(binary, chromium, work):
    work_b = os.fsencode(work)
    tree = os.path.join(work_b, b"tree")
    make_hostile(tree)
    rows = model(tree, b"tree")
    text = run_dirvex(binary, ["tree"], work)
    if text != b"".join(m["line"] + b"\n" for m in rows):
        fail("the text tree differs from the model of the fixture:\n%r" % text[:3000])
    drv = webdriver.session(chromium, find_chromedriver(), work)
    try:
        page = os.path.join(work, "page.html")
        write_page(binary, ["--html-page", "tree"], work, page)
        check_rows(load(drv, page, "--html-page tree"), rows, "--html-page tree")
        screenshot(drv, "page")
        check_folding(drv, rows, "--html-page tree")
        check_schemes(drv, "--html-page tree")

        page = os.path.join(work, "long.html")
        write_page(binary, ["--html-page", "-l", "tree"], work, page)
        check_rows(load(drv, page, "--html-page -l tree"), rows, "--html-page -l tree", True, text_date)
        screenshot(drv, "page-long")

        # No operand, the page written afterwards in the listed directory: links start with "./".
        here = model(tree, b".")
        html = run_dirvex(binary, ["--html-page", "-l"], tree)
        page = os.path.join(tree, b"index.html")
        with open(page, "wb") as f:
            f.write(html)
        check_rows(load(drv, os.fsdecode(page), "no operand"), here, "--html-page -l (no operand)", True)
        os.unlink(page)

        # An absolute operand that starts with "//": its links stay paths on the page's own host.
        operand = b"/" + tree
        page = os.path.join(work, "slashes.html")
        write_page(binary, ["--html-page", os.fsdecode(operand)], work, page)
        check_rows(load(drv, page, "//operand"), model(tree, operand), "--html-page //" + os.fsdecode(tree))

        width_check.check_widths(binary, drv, work, run_dirvex, load, screenshot, fail)
    finally:
        drv.close()
    check_base(binary, work, rows)
    print("page: browser check passed: %d entries, four pages, folding, two schemes, four widths" % len(rows))


def check_base(binary, work, rows):
    """--base: every href is the prefix and the entry's path below the working directory."""
    html = run_dirvex(binary, ["--html-page", "--base=https://example.org/files/", "tree"], work).decode("utf-8")
    hrefs = []
    for part in html.split('<a href="')[1:]:
        hrefs.append(part[:part.index('"')])
    if len(hrefs) != len(rows):
        fail("--base: %d links for %d entries" % (len(hrefs), len(rows)))
    for href, m in zip(hrefs, rows):
        url = urllib.parse.urljoin("https://example.org/page/index.html", href.replace("&amp;", "&"))
        u = urllib.parse.urlsplit(url)
        rel = os.path.relpath(m["path"], os.fsencode(work)) + (b"/" if m["dir"] else b"")
        if (u.scheme, u.netloc, u.query, u.fragment) != ("https", "example.org", "", "") or \
                urllib.parse.unquote_to_bytes(u.path) != b"/files/" + rel:
            fail("--base: href %r names %r, expected /files/%r" % (href, url, rel))


def vnu(files):
    """Runs the Nu HTML checker; fails on any error."""
    cmd = ["java", "-jar", find_vnu(), "--errors-only", "--format", "gnu"] + files
    p = subprocess.run(cmd, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=600)
    if p.returncode != 0 or p.stdout.strip() or p.stderr.strip():
        fail("vnu found errors (status %d):\n%s%s" % (p.returncode, p.stdout[-4000:], p.stderr[-4000:]))


def validate_pages(binary, work):
    tree = os.path.join(os.fsencode(work), b"tree")
    make_hostile(tree)
    variants = [["--html-page", "tree"], ["--html-page", "-l", "tree"], ["--html-page", "-t", "-r", "tree"],
                ["--html-page", "-V", "9", "-l", "tree"], ["--html-page", "-V", "5", "-d", "tree"],
                ["--html-page", "-f", "*.txt", "-D", "2", "tree", "nonexistent", "tree/plain.txt"],
                ["--html-page", "--base=https://example.org/a b/?q=1&r=<2>", "tree"],
                ["--html-page", "--prune", "--summary", "-f", "*.txt", "--human-readable", "-l", "tree"],
                ["--html-page", "--dirs-first", "--summary", "-V", "6", "tree", "tree/kinds"]]
    files = []
    for i, args in enumerate(variants):
        page = os.path.join(work, "v%d.html" % i)
        with open(page, "wb") as f:
            f.write(run_dirvex(binary, args, work, check_stderr=False))
        files.append(page)
    vnu(files)
    print("validate: vnu found no error in %d pages" % len(files))


def check_real_tree(binary, chromium, tree, work):
    """A page of a real tree, given relative to the working directory: links, columns, validity."""
    operand = os.fsencode(os.path.relpath(tree, work))
    rows = model(os.fsencode(tree), operand)
    page = os.path.join(work, "index.html")
    write_page(binary, ["--html-page", "-l", os.fsdecode(operand)], work, page)
    drv = webdriver.session(chromium, find_chromedriver(), work)
    try:
        label = "--html-page -l " + tree
        check_rows(load(drv, page, label), rows, label, True)
        screenshot(drv, "tree-" + os.path.basename(tree.rstrip("/")))
    finally:
        drv.close()
    vnu([page])
    print("tree %s: browser check and validation passed: %d entries" % (tree, len(rows)))
