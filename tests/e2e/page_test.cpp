// End-to-end cases for --html-page: the document around the tree, the rows of
// the documented example, link targets (percent-encoding, operand forms,
// --base), the rows against the text tree under every filter, order and glyph set,
// verbose reports, and the option conflicts. The browser check
// (tests/browser) renders the same pages in Chromium.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <regex>

namespace {

// The tree of the documented example, with the dates the example shows.
void make_dated_src_tree(const fixture_t &fx) {
    make_src_tree(fx);
    set_mtime(fx.path("src/a.c"), 884000000);       // 1998-01-05 11:33:20 UTC
    set_mtime(fx.path("src/lib/x.o"), 1709024700);  // 2024-02-27 09:05 UTC
    set_mtime(fx.path("src/lib"), 1709474820);      // 2024-03-03 14:07 UTC
    set_mtime(fx.path("src"), 1709474820);
}

// strftime of a time in UTC.
std::string utc(const char *format, time_t t) {
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[64];
    return std::string(buf, strftime(buf, sizeof buf, format, &tm));
}

// The digits of a size field, blanks dropped.
std::string digits(const std::string &field) { return field.substr(field.find_first_not_of(' ')); }

// The href of every link, in order.
std::vector<std::string> hrefs(const std::string &page) {
    std::vector<std::string> found;
    static const std::regex href("<a href=\"([^\"]*)\"");
    for (std::sregex_iterator i(page.begin(), page.end(), href), end; i != end; ++i) found.push_back((*i)[1]);
    return found;
}

// Tags dropped and the references the page uses decoded: what a browser shows of a piece.
std::string visible(const std::string &html) {
    std::string s = std::regex_replace(html, std::regex("<[^>]*>"), "");
    const std::pair<std::string, std::string> refs[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto &[ref, ch] : refs)
        for (size_t p = 0; (p = s.find(ref, p)) != std::string::npos; p += ch.size()) s.replace(p, ref.size(), ch);
    return s;
}

// One row of a page split in its cells: branches and name, size, date.
struct row_t {
    std::string text, size, date;
    bool operator==(const row_t &) const = default;
};

std::ostream &operator<<(std::ostream &os, const row_t &r) {
    return os << "[" << r.text << "|" << r.size << "|" << r.date << "]";
}

// The rows of a page: each is one line that starts a row.
std::vector<row_t> page_rows(const std::string &page) {
    std::vector<row_t> rows;
    static const std::regex row("^(?:<details open><summary>|<div class=\"r\">)<span class=\"n\">(.*?)</span>"
                                "(?:<span class=\"s\">([^<]*)</span><span class=\"m\"[^>]*>([^<]*)</span>)?"
                                "(?:</summary>|</div>)$");
    size_t start = 0;
    for (size_t nl; (nl = page.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = page.substr(start, nl - start);
        std::smatch m;
        if (std::regex_match(line, m, row)) rows.push_back({visible(m[1]), m[2], m[3]});
    }
    return rows;
}

// The rows of a text tree written with -w 0 -l: the block follows the name at once.
std::vector<row_t> text_rows(const std::string &text) {
    std::vector<row_t> rows;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = text.substr(start, nl - start);
        std::string size = line.substr(line.size() - 24, 11);
        size.erase(0, size.find_first_not_of(' '));
        rows.push_back({line.substr(0, line.size() - 24), size, line.substr(line.size() - 13)});
    }
    return rows;
}

std::string words(const std::vector<std::string> &args) {
    std::string s;
    for (const auto &a : args) s += "[" + a + "]";
    return s;
}

}  // namespace

// ---------------------------------------------------------------- the document

TEST(page, documented_example_as_a_page) {
    fixture_t fx;
    make_dated_src_tree(fx);
    const time_t recent = time(nullptr) - 7200;   // shows the time of day
    set_mtime(fx.path("src/link"), recent);
    std::string hour = utc("%H", recent);
    const std::string recent_date = utc(" %b %e ", recent) + (hour[0] == '0' ? " " + hour.substr(1) : hour) + utc(":%M", recent);
    const std::string recent_title = utc("%Y-%m-%dT%H:%M:%S+00:00", recent);
    run_result_t r = run_dirvex({"dirvex", "--html-page", "-l", "src"}, in_dir(fx.root));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string &out = r.out;
    EXPECT_EQ(out.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n", 0), 0u);
    EXPECT_NE(out.find("<title>src</title>"), std::string::npos);
    EXPECT_NE(out.find("prefers-color-scheme:dark"), std::string::npos);
    // Nothing the page would fetch: no script, no source, no URL in the stylesheet.
    for (const char *fetch : {"<script", "src=", "url(", "@import", "<link", "<img", "http:", "https:"})
        EXPECT_EQ(out.find(fetch), std::string::npos) << fetch;
    const std::string dir = "<svg class=\"i\" aria-hidden=\"true\"><use href=\"#d\"/></svg>";
    const std::string file = "<svg class=\"i\" aria-hidden=\"true\"><use href=\"#f\"/></svg>";
    const std::string bin = "<svg class=\"i\" aria-hidden=\"true\"><use href=\"#b\"/></svg>";
    const std::string link = "<svg class=\"i\" aria-hidden=\"true\"><use href=\"#l\"/></svg>";
    const std::string dsize = "<span class=\"s\">" + digits(size_field(fx.path("src/lib")));
    const std::string rsize = "<span class=\"s\">" + digits(size_field(fx.path("src")));
    size_t main = out.find("<main class=\"long\">\n");
    ASSERT_NE(main, std::string::npos);
    EXPECT_EQ(out.substr(main),
              "<main class=\"long\">\n"
              "<details open><summary><span class=\"n\"><span class=\"t\"><a href=\"src/\">" + dir + "src/</a></span></span>" + rsize +
              "</span><span class=\"m\" title=\"2024-03-03T14:07:00+00:00\"> Mar  3  2024</span></summary>\n"
              "<div class=\"r\"><span class=\"n\"><span class=\"g\">  +-- </span><span class=\"t\"><a href=\"src/a.c\">" + file +
              "a.c</a></span></span><span class=\"s\">1234</span><span class=\"m\" title=\"1998-01-05T11:33:20+00:00\"> Jan  5  1998</span></div>\n"
              "<details open><summary><span class=\"n\"><span class=\"g\">  +-- </span><span class=\"t\"><a href=\"src/lib/\">" + dir +
              "lib/</a></span></span>" + dsize + "</span><span class=\"m\" title=\"2024-03-03T14:07:00+00:00\"> Mar  3  2024</span></summary>\n"
              "<div class=\"r\"><span class=\"n\"><span class=\"g\">  |   +-- </span><span class=\"t\"><a href=\"src/lib/x.o\">" + bin +
              "x.o</a></span></span><span class=\"s\">88</span><span class=\"m\" title=\"2024-02-27T09:05:00+00:00\"> Feb 27  2024</span></div>\n"
              "</details>\n"
              "<div class=\"r\"><span class=\"n\"><span class=\"g\">  +-- </span><span class=\"t\"><a href=\"src/link\">" + link +
              "link</a><span class=\"k\">@ -&gt; a.c</span></span></span><span class=\"s\">3</span><span class=\"m\" title=\"" +
              recent_title + "\">" + recent_date + "</span></div>\n"
              "</details>\n"
              "</main>\n</body>\n</html>\n");
}

TEST(page, title_names_every_operand_escaped_and_missing_operands_keep_the_page_whole) {
    fixture_t fx;
    make_dir(fx.path("a&b"));
    make_file(fx.path("f<1>"));
    run_result_t r = run_dirvex({"dirvex", "--html-page", "a&b", "nothere", "f<1>"}, in_dir(fx.root));
    EXPECT_NE(r.out.find("<title>a&amp;b, nothere, f&lt;1&gt;</title>"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "cannot found nothere\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(page_rows(r.out), (std::vector<row_t>{{"a&b/", "", ""}, {"f<1>", "", ""}}));
    EXPECT_EQ(r.out.compare(r.out.size() - 24, 24, "</main>\n</body>\n</html>\n"), 0);

    run_result_t none = run_dirvex({"dirvex", "--html-page"}, in_dir(fx.path("a&b")));
    EXPECT_NE(none.out.find("<title>.</title>"), std::string::npos);
    EXPECT_EQ(page_rows(none.out), (std::vector<row_t>{{"./", "", ""}}));
}

TEST(page, conflicting_options_are_usage_errors) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const std::string usage = run_in(fx, {"dirvex", "-v"}).err;
    const std::string with = "dirvex: option '--html-page' cannot be used with -h, -H or --json\n";
    const std::string base = "dirvex: option '--base' can only be used with --html-page\n";
    const struct {
        std::vector<std::string> args;
        const std::string &reason;
    } cases[] = {
        {{"--html-page", "-h", "t"}, with}, {{"-h", "--html-page", "t"}, with}, {{"--html-page", "-H", "t"}, with},
        {{"-lH", "--html-page", "t"}, with}, {{"--base=https://example.org/", "t"}, base}, {{"-h", "--base=x", "t"}, base},
        {{"--html-page", "--json", "t"}, with}, {{"--json", "--html-page", "t"}, with},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {"dirvex"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(words(c.args));
        expect_run(run_in(fx, argv), "", c.reason + usage, 2);
    }
    expect_run(run_in(fx, {"dirvex", "--html-page", "--base"}), "",
               "dirvex: option '--base' requires an argument\n" + usage, 2);
    expect_run(run_in(fx, {"dirvex", "--html-page=1", "t"}), "",
               "dirvex: option '--html-page' doesn't allow an argument\n" + usage, 2);
}

// A --base that a browser would read as a script (or any scheme but http, https and
// file) is refused before anything is written, in either spelling of the option.
TEST(page, base_with_another_scheme_is_a_usage_error) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const std::string usage = run_in(fx, {"dirvex", "-v"}).err;
    const std::string scheme = "use a relative URL or the scheme http, https or file";
    const std::string leading = "it begins with a blank or a control character";
    const struct { std::vector<std::string> args; std::string url, why; } cases[] = {
        {{"--html-page", "--base=javascript:alert(1)//", "t"}, "javascript:alert(1)//", scheme},
        {{"--html-page", "--base", "JAVASCRIPT:alert(1)", "t"}, "JAVASCRIPT:alert(1)", scheme},
        {{"--html-page", "--ba=data:text/html,x", "t"}, "data:text/html,x", scheme},
        {{"--html-page", "--base= javascript:x", "t"}, " javascript:x", leading},
        {{"--base=\tjavascript:x", "--html-page", "t"}, "\tjavascript:x", leading},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {"dirvex"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(words(c.args));
        expect_run(run_in(fx, argv), "", "dirvex: invalid URL '" + c.url + "' for '--base': " + c.why + "\n" + usage, 2);
    }
    run_result_t ok = run_in(fx, {"dirvex", "--html-page", "--base=HTTPS://e.org/", "t"});
    EXPECT_NE(ok.out.find("href=\"HTTPS://e.org/t/\""), std::string::npos) << ok.out;
    EXPECT_EQ(ok.err, "");
    EXPECT_EQ(ok.status, 0);
}

// ---------------------------------------------------------------- links

// Every byte outside the unreserved set and "/" is encoded: no name can end the
// path early (# ?), smuggle a scheme (:), a backslash or a quote.
TEST(page, names_are_percent_encoded_in_links_and_escaped_in_text) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const struct {
        std::string name, href, text;
    } cases[] = {
        {"a b", "t/a%20b", "a b"},
        {"h#f?q=1%41", "t/h%23f%3Fq%3D1%2541", "h#f?q=1%41"},
        {"javascript:alert(1)", "t/javascript%3Aalert%281%29", "javascript:alert(1)"},
        {"\\lead", "t/%5Clead", "\\lead"},
        {"\\\\host\\x", "t/%5C%5Chost%5Cx", "\\\\host\\x"},
        {"q\"'<>&", "t/q%22%27%3C%3E%26", "q&quot;&#39;&lt;&gt;&amp;"},
        {"caf\xc3\xa9", "t/caf%C3%A9", "caf\xc3\xa9"},
        {"bad\xff", "t/bad%FF", "bad\xef\xbf\xbd"},
        {"ctl\x01\t", "t/ctl%01%09", "ctl\xef\xbf\xbd\xef\xbf\xbd"},
        {"~keep._-09AZaz", "t/~keep._-09AZaz", "~keep._-09AZaz"},
    };
    for (const auto &c : cases) make_file(fx.path("t/" + c.name));
    run_result_t r = run_dirvex({"dirvex", "--html-page", "t"}, in_dir(fx.root));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> got = hrefs(r.out);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(std::find(got.begin(), got.end(), c.href), got.end()) << "no link " << c.href;
        const std::string anchor = "<a href=\"" + c.href + "\"><svg class=\"i\" aria-hidden=\"true\"><use href=\"#f\"/></svg>" + c.text + "</a>";
        EXPECT_NE(r.out.find(anchor), std::string::npos) << anchor;
    }
}

// The path from the working directory, whatever form the operand takes; a root
// that starts with "//" gets "/." so that it stays a path and names no host.
TEST(page, links_by_operand_form) {
    fixture_t fx;
    make_dir(fx.path("w"));
    make_dir(fx.path("w/d"));
    make_file(fx.path("w/d/x"));
    const std::string cwd = real_path(fx.path("w"));
    const struct {
        std::vector<std::string> args;
        std::string cwd;
        std::vector<std::string> hrefs;
    } cases[] = {
        {{"d"}, cwd, {"d/", "d/x"}},
        {{"d/"}, cwd, {"d/", "d/x"}},
        {{"./d"}, cwd, {"./d/", "./d/x"}},
        {{"."}, cwd + "/d", {"./", "./x"}},
        {{}, cwd + "/d", {"./", "./x"}},
        {{"../d"}, cwd + "/d", {"../d/", "../d/x"}},
        {{"d/x"}, cwd, {"d/x"}},
        {{cwd + "/d"}, "/", {cwd + "/d/", cwd + "/d/x"}},
        {{"/" + cwd + "/d"}, "/", {"/./" + cwd + "/d/", "/./" + cwd + "/d/x"}},
        {{"--base=https://example.org/files/", "d"}, cwd, {"https://example.org/files/d/", "https://example.org/files/d/x"}},
        {{"--base=https://example.org/files", "d"}, cwd, {"https://example.org/files/d/", "https://example.org/files/d/x"}},
        {{"--base=../up/", "./d"}, cwd, {"../up/./d/", "../up/./d/x"}},
        {{"--base=/srv/", "//" + cwd + "/d"}, "/", {"/srv/" + cwd.substr(1) + "/d/", "/srv/" + cwd.substr(1) + "/d/x"}},
        {{"--base=https://e.org/a b/?q=1&r=<2>#", "d/x"}, cwd, {"https://e.org/a%20b/?q=1&amp;r=%3C2%3E#/d/x"}},
        {{"--base=", "d"}, cwd, {"d/", "d/x"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {"dirvex", "--html-page"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(words(c.args));
        run_result_t r = run_dirvex(argv, in_dir(c.cwd));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(hrefs(r.out), c.hrefs);
    }
    // The file-system root: "/" once, never "//".
    run_result_t root = run_dirvex({"dirvex", "--html-page", "-D", "1", "/"}, in_dir("/"));
    std::vector<std::string> got = hrefs(root.out);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "/");
    EXPECT_NE(std::find(got.begin(), got.end(), "/etc/"), got.end());
    for (const auto &h : got) EXPECT_NE(h.rfind("//", 0), 0u) << h;
}

// ---------------------------------------------------------------- the walk as the text tree shows it

// Filters, orders and depth act on the page as on the text tree: the same rows,
// the same branches, sizes and dates.
TEST(page, rows_match_the_text_tree_under_every_filter_and_order) {
    fixture_t fx;
    for (const char *d : {"t", "t/src", "t/src/lib", "t/docs", "t/docs/empty"}) make_dir(fx.path(d));
    const struct { const char *name; long size; time_t mtime; } files[] = {
        {"t/src/main.c", 1820, 1709749800}, {"t/src/util.c", 934, 1709636700}, {"t/src/util.h", 212, 1709397600},
        {"t/src/lib/list.c", 2650, 1709397600}, {"t/src/lib/list.o", 5184, 1709636700},
        {"t/docs/guide.txt", 3070, 1707556500}, {"t/docs/logo.png", 14873, 1707556200}, {"t/Makefile", 410, 1709749800},
        {"t/a&<b>", 7, 1600000000}, {"t/sp ace.c", 9, 1500000000},
    };
    for (const auto &f : files) {
        make_file(fx.path(f.name), f.size);
        set_mtime(fx.path(f.name), f.mtime);
    }
    make_symlink("docs/guide.txt", fx.path("t/README"));
    write_file(fx.path("pats"), "*.h\n*.txt\n");
    const std::vector<std::string> cases[] = {
        {"-l"}, {"-t"}, {"-z", "-r"}, {"-t", "-r"}, {"-d", "-l"}, {"-f", "*.c", "-l"}, {"-F", "pats", "-l"},
        {"-D", "2", "-l"}, {"-d", "-D", "2", "-z"}, {"-f", "*.o", "-f", "M*", "-r", "-l"},
        {"--prune", "-f", "*.h", "-l"}, {"--prune", "-f", "*.o", "-t"}, {"--dirs-first", "-l"},
        {"--human-readable", "-z"}, {"--dirs-first", "--prune", "-f", "M*", "-r", "-l"},
        {"--exclude", "*.o", "--exclude", "docs", "-l"}, {"--exclude", "src/lib", "--prune", "-f", "*.c", "-l"},
        {"--charset=utf-8", "-l"}, {"--charset=utf-8", "--prune", "-f", "*.c", "-r", "-l"},
    };
    for (const auto &opts : cases) {
        SCOPED_TRACE(words(opts));
        std::vector<std::string> text = {"dirvex", "-w", "0"}, page = {"dirvex", "--html-page"};
        text.insert(text.end(), opts.begin(), opts.end());
        page.insert(page.end(), opts.begin(), opts.end());
        text.push_back("t");
        page.push_back("t");
        run_result_t tr = run_dirvex(text, in_dir(fx.root)), pr = run_dirvex(page, in_dir(fx.root));
        EXPECT_EQ(pr.status, 0);
        EXPECT_EQ(pr.err, tr.err);
        EXPECT_EQ(page_rows(pr.out), text_rows(tr.out));
        // Every directory row opened a details element that is closed again.
        size_t opened = 0, closed = 0;
        for (size_t p = 0; (p = pr.out.find("<details open>", p)) != std::string::npos; p++) opened++;
        for (size_t p = 0; (p = pr.out.find("</details>", p)) != std::string::npos; p++) closed++;
        EXPECT_EQ(opened, closed);
    }
    // The summary line of each tree, in a block of its own after the tree.
    run_result_t sum = run_dirvex({"dirvex", "--html-page", "--summary", "--prune", "-f", "*.c", "t"}, in_dir(fx.root));
    run_result_t text = run_dirvex({"dirvex", "--summary", "--prune", "-f", "*.c", "t"}, in_dir(fx.root));
    const std::string last = text.out.substr(text.out.rfind('\n', text.out.size() - 2) + 1);
    EXPECT_NE(sum.out.find("</details>\n<pre class=\"v\">" + last + "</pre>\n</main>"), std::string::npos) << sum.out;
}

// The pool report counts the same blocks as for the text tree: the page
// allocates nothing of its own.
TEST(page, verbose_reports_sit_in_pre_blocks_with_the_same_pool_figures) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/sub"));
    make_file(fx.path("t/a<b>.c"));
    make_file(fx.path("t/sub/x.h"));
    run_result_t text = run_dirvex({"dirvex", "-V", "9", "-l", "-f", "*<b>*", "-f", "*.h", "t"}, in_dir(fx.root));
    run_result_t page = run_dirvex({"dirvex", "--html-page", "-V", "9", "-l", "-f", "*<b>*", "-f", "*.h", "t"}, in_dir(fx.root));
    ASSERT_EQ(page.status, 0);
    const std::string open = "<pre class=\"v\">";
    size_t last = page.out.rfind(open), end = page.out.rfind("</pre>\n</main>\n");
    ASSERT_NE(last, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::string reports = visible(page.out.substr(last + open.size(), end - last - open.size()));
    ASSERT_GT(reports.size(), 100u);
    EXPECT_EQ(text.out.substr(text.out.size() - reports.size()), reports);
    EXPECT_NE(reports.find("matching pattern : \"*<b>*\""), std::string::npos);
    EXPECT_NE(page.out.find("matching pattern : \"*&lt;b&gt;*\"\n"), std::string::npos);
    // The banner comes first, inside the body, before the tree.
    size_t banner = page.out.find(open + "dirvex : Version ");
    EXPECT_LT(page.out.find("<main"), banner);
    EXPECT_LT(banner, page.out.find("<details"));

    // The directory dump of -V 4 and up: each list in a block of its own, names escaped.
    run_result_t dump = run_dirvex({"dirvex", "--html-page", "-V", "4", "t"}, in_dir(fx.root));
    EXPECT_NE(dump.out.find(open + "-----------------------------------------------\n"), std::string::npos);
    EXPECT_NE(dump.out.find("a&lt;b&gt;.c -> t\n"), std::string::npos) << dump.out;
    EXPECT_EQ(dump.out.find("a<b>"), std::string::npos);
}
