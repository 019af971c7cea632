// End-to-end cases for the HTML output of -h and -H: BASE line, frame, anchors,
// icons, escaping, the "./" guard against scheme-like names, verbose comments.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Icon names as the tests expect them in IMG SRC. They are compared as exact text, so a renamed
// icon in the program has to be renamed here too. Directories get menu, and a name whose ending
// matches no row of the extension table further down gets unknown.
const std::string menu = "internal-gopher-menu";
const std::string index_icon = "internal-gopher-index";
const std::string image = "internal-gopher-image";
const std::string binary = "internal-gopher-binary";
const std::string sound = "internal-gopher-sound";
const std::string movie = "internal-gopher-movie";
const std::string unknown = "internal-gopher-unknown";

// The version text that follows "dirvex : Version " in the verbose banner. It is compared byte for
// byte, so it changes together with the program's own string. It holds none of the four escaped
// characters, which is why it reads the same inside an HTML comment.
const std::string rcs_id = "@(#) $Id: dirvex.cpp,v 1.0 2026/12/30 00:00:00 dirvex Exp $";

// Anchor opening and icon of one line; target is given already escaped.
std::string a_open(const std::string &target, const std::string &icon) {
    // The same target stands in HREF and in ALT, so one escaped string serves both. For the root
    // line under -H it is empty, which gives HREF="" and ALT="".
    return "<A HREF=\"" + target + "\"><IMG SRC=\"" + icon + "\" ALIGN=\"absbottom\" BORDER=0 ALT=\"" + target + "\">";
}

// One entry line below the root: indentation, anchor, glyph, text, closing tag.
std::string entry(const std::string &indent, const std::string &target, const std::string &icon,
                  const std::string &text) {
    // The text must come in already escaped and with its type suffix, such as "lib/" or "link@ ->
    // a.c". The indent is "  " directly below the root, "  |   " below a directory that has later
    // siblings, and six blanks below a last one.
    return indent + a_open(target, icon) + "  " + text + "</A>\n";
}

// The root line of a tree.
std::string root_line(const std::string &target, const std::string &icon, const std::string &text) {
    // Unlike entry, the root has no indentation and no two blanks between the icon and the text.
    return a_open(target, icon) + text + "</A>\n";
}

// What a browser shows of a line: tags dropped, the four character references decoded.
std::string visible_text(const std::string &line) {
    // Used to measure columns: the size of the result is the number of characters a reader sees on
    // the line, provided the line is plain ASCII without tabs.
    std::string s;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '<') {
            // Jumps to the closing ">" and lets the loop's own increment step past it. A ">"
            // inside an attribute value cannot end the tag early, because the targets are escaped
            // and hold "&gt;" instead. A tag that is not closed ends the text.
            i = line.find('>', i);
            if (i == std::string::npos) break;
            continue;
        }
        s += line[i];
    }
    // "&amp;" has to come last: decoded first, "&amp;lt;" would turn into "&lt;" and then into
    // "<", although the browser shows "&lt;".
    const std::pair<std::string, std::string> refs[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto &[ref, ch] : refs)
        for (size_t p; (p = s.find(ref)) != std::string::npos;) s.replace(p, ref.size(), ch);
    return s;
}

}  // namespace

// ---------------------------------------------------------------- frame and targets

TEST(html, nobase_targets_start_at_the_operand) {
    fixture_t fx;
    make_src_tree(fx);
    run_result_t r = run_dirvex({"dirvex", "-h", "src"}, in_dir(fx.root));
    // Under -h the operand is the first segment of each target. The entry for link points to the
    // link's own path, not to a.c, and x.o is indented with a bar because link still follows lib.
    EXPECT_EQ(r.out, "<PRE>\n" + root_line("src", menu, "src/") +
                         entry("  ", "src/a.c", unknown, "a.c") +
                         entry("  ", "src/lib", menu, "lib/") +
                         entry("  |   ", "src/lib/x.o", binary, "x.o") +
                         entry("  ", "src/link", unknown, "link@ -> a.c") + "</PRE>\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Under -H the operand moves into the BASE line and drops out of the targets. The root's empty
// HREF resolves to the BASE itself, and "lib/x.o" below "src/" leads to src/lib/x.o, the same file
// that -h names in full.
TEST(html, base_targets_are_relative_to_the_operand) {
    fixture_t fx;
    make_src_tree(fx);
    run_result_t r = run_dirvex({"dirvex", "-H", "src"}, in_dir(fx.root));
    EXPECT_EQ(r.out, "<BASE HREF=\"src/\">\n<PRE>\n" + root_line("", menu, "src/") +
                         entry("  ", "a.c", unknown, "a.c") +
                         entry("  ", "lib", menu, "lib/") +
                         entry("  |   ", "lib/x.o", binary, "x.o") +
                         entry("  ", "link", unknown, "link@ -> a.c") + "</PRE>\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Both orders are run, since one order alone would also pass if one of the options simply took
// precedence. The directory is empty, so the BASE line and the root target are what tell the two
// modes apart.
TEST(html, last_html_option_wins) {
    fixture_t fx;
    make_dir(fx.path("d"));
    run_result_t h = run_dirvex({"dirvex", "-H", "-h", "d"}, in_dir(fx.root));
    EXPECT_EQ(h.out, "<PRE>\n" + root_line("d", menu, "d/") + "</PRE>\n");
    run_result_t big_h = run_dirvex({"dirvex", "-h", "-H", "d"}, in_dir(fx.root));
    EXPECT_EQ(big_h.out, "<BASE HREF=\"d/\">\n<PRE>\n" + root_line("", menu, "d/") + "</PRE>\n");
}

// Operand forms and the BASE line each one gets; every case runs in a directory holding a.c.
TEST(html, base_line_and_targets_by_operand_form) {
    fixture_t fx;
    make_dir(fx.path("w"));
    make_file(fx.path("w/a.c"));
    make_dir(fx.path("w/dir"));
    make_file(fx.path("w/dir/a.c"));
    // The case without an operand prints the working directory, and the comparison is textual.
    // Resolving links here gives a spelling that does not depend on how the temporary directory
    // was reached.
    const std::string cwd = real_path(fx.path("w"));
    // the entries of "." below a root whose targets start with prefix
    auto dot_entries = [](const std::string &prefix) {
        // dir sorts last in w, so its child is indented with six blanks instead of a bar. The
        // prefix is "./" for -h, where targets start at the operand, and empty for -H.
        return entry("  ", prefix + "a.c", unknown, "a.c") + entry("  ", prefix + "dir", menu, "dir/") +
               entry("      ", prefix + "dir/a.c", unknown, "a.c");
    };
    // args holds the words after the program name, and expected stops before the closing "</PRE>"
    // line, which the loop appends for every case.
    struct html_case_t {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        // an explicit "." is a given operand: "./", not the working directory
        {{"-H", "."}, "<BASE HREF=\"./\">\n<PRE>\n" + root_line("", menu, "./") + dot_entries("")},
        {{"-h", "."}, "<PRE>\n" + root_line(".", menu, "./") + dot_entries("./")},
        // no operand: the working directory followed by "/./"
        {{"-H"}, "<BASE HREF=\"" + cwd + "/./\">\n<PRE>\n" + root_line("", menu, "./") + dot_entries("")},
        {{"-h"}, "<PRE>\n" + root_line(".", menu, "./") + dot_entries("./")},
        // a trailing slash stays in the operand, so the separator doubles
        {{"-H", "dir/"}, "<BASE HREF=\"dir//\">\n<PRE>\n" + root_line("", menu, "dir//") + entry("  ", "a.c", unknown, "a.c")},
        {{"-h", "dir/"}, "<PRE>\n" + root_line("dir/", menu, "dir//") + entry("  ", "dir//a.c", unknown, "a.c")},
        {{"-h", "./dir"}, "<PRE>\n" + root_line("./dir", menu, "./dir/") + entry("  ", "./dir/a.c", unknown, "a.c")},
        {{"-H", "../w/dir"}, "<BASE HREF=\"../w/dir/\">\n<PRE>\n" + root_line("", menu, "../w/dir/") + entry("  ", "a.c", unknown, "a.c")},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result_t r = run_dirvex(args, in_dir(cwd));
        // The joined words serve only as the failure message, so that a mismatch shows which
        // command line produced it.
        std::string words;
        for (const auto &a : c.args) words += " " + a;
        EXPECT_EQ(r.out, c.expected + "</PRE>\n") << "dirvex" << words;
        EXPECT_EQ(r.err, "") << words;
        EXPECT_EQ(r.status, 0) << words;
    }
}

// The directory name holds all four characters that have a reference, so the path printed when no
// operand is given must pass through the same escaping as names do.
TEST(html, working_directory_in_base_line_is_escaped) {
    fixture_t fx;
    make_dir(fx.path("w&<\">"));
    const std::string cwd = real_path(fx.path("w&<\">"));
    // Only the last component is escaped by hand in the expected text. The parent goes in as it
    // is, which requires that the temporary directory's own path holds none of the four
    // characters.
    const std::string parent = cwd.substr(0, cwd.rfind('/'));
    run_result_t r = run_dirvex({"dirvex", "-H"}, in_dir(cwd));
    EXPECT_EQ(r.out, "<BASE HREF=\"" + parent + "/w&amp;&lt;&quot;&gt;/./\">\n<PRE>\n" + root_line("", menu, "./") + "</PRE>\n");
    EXPECT_EQ(r.status, 0);
}

// The file-system root cannot be listed whole; a depth limit of 1 keeps it to one level.
TEST(html, file_system_root_as_operand_and_as_working_directory) {
    // The contents of "/" differ from machine to machine, so the checks look at the start of the
    // output, with rfind at position 0 as a prefix test, and at one entry, etc, which has to exist
    // as a directory.
    run_result_t given = run_dirvex({"dirvex", "-H", "-D", "1", "/"}, in_dir("/"));
    EXPECT_EQ(given.out.rfind("<BASE HREF=\"/\">\n<PRE>\n" + root_line("", menu, "/"), 0), 0u) << given.out;
    EXPECT_NE(given.out.find(entry("  ", "etc", menu, "etc/")), std::string::npos) << given.out;

    // The operand already ends in a slash and no second one is added here: the target is "/etc".
    // This differs from "dir/", whose children start with "dir//".
    run_result_t nobase = run_dirvex({"dirvex", "-h", "-D", "1", "/"}, in_dir("/"));
    EXPECT_EQ(nobase.out.rfind("<PRE>\n" + root_line("/", menu, "/"), 0), 0u) << nobase.out;
    EXPECT_NE(nobase.out.find(entry("  ", "/etc", menu, "etc/")), std::string::npos) << nobase.out;
    // A target starting with "//" is read by browsers as a host name, so "//etc" would leave the
    // listed machine altogether.
    EXPECT_EQ(nobase.out.find("HREF=\"//"), std::string::npos) << nobase.out;

    // Without an operand the BASE is the working directory followed by "/./". At the file-system
    // root that must come out as "/./" and not "//./", which would name a host.
    run_result_t dflt = run_dirvex({"dirvex", "-H", "-D", "1"}, in_dir("/"));
    EXPECT_EQ(dflt.out.rfind("<BASE HREF=\"/./\">\n<PRE>\n" + root_line("", menu, "./"), 0), 0u) << dflt.out;
    EXPECT_EQ(dflt.status, 0);
}

// Each operand that is found gets its own BASE line and PRE block. The missing one in the middle
// leaves its message on standard error, does not stop b from being listed and does not change the
// exit status.
TEST(html, operands_framed_one_by_one_and_missing_ones_write_no_html) {
    fixture_t fx;
    make_dir(fx.path("a"));
    make_file(fx.path("a/x"));
    make_dir(fx.path("b"));
    run_result_t r = run_dirvex({"dirvex", "-H", "a", "nothere", "b"}, in_dir(fx.root));
    EXPECT_EQ(r.out, "<BASE HREF=\"a/\">\n<PRE>\n" + root_line("", menu, "a/") + entry("  ", "x", unknown, "x") +
                         "</PRE>\n<BASE HREF=\"b/\">\n<PRE>\n" + root_line("", menu, "b/") + "</PRE>\n");
    EXPECT_EQ(r.err, "cannot found nothere\n");
    EXPECT_EQ(r.status, 0);

    // With nothing but a missing operand even the opening "<PRE>" must be absent: the frame may
    // not be written before the operand is known to exist.
    for (const char *mode : {"-h", "-H"}) {
        run_result_t none = run_dirvex({"dirvex", mode, "nothere"}, in_dir(fx.root));
        EXPECT_EQ(none.out, "") << mode;
        EXPECT_EQ(none.err, "cannot found nothere\n") << mode;
        EXPECT_EQ(none.status, 0) << mode;
    }
}

// ---------------------------------------------------------------- icons

// Every row of the icon table, each extension in lower, upper and mixed case.
TEST(html, icon_by_extension_in_any_letter_case) {
    // The table points at the icon constants above. Adding an extension to the program needs a row
    // here, and each row produces three file names.
    const std::pair<const char *, const std::string *> rows[] = {
        {"idx", &index_icon},
        {"bmp", &image}, {"gif", &image}, {"jpg", &image}, {"jpeg", &image}, {"png", &image},
        {"pcd", &image}, {"pcx", &image}, {"scr", &image}, {"xpm", &image}, {"xbm", &image},
        {"fig", &image}, {"fbm", &image}, {"tif", &image}, {"tiff", &image},
        {"a", &binary}, {"o", &binary}, {"z", &binary}, {"gz", &binary}, {"out", &binary},
        {"tar", &binary}, {"tgz", &binary}, {"zip", &binary}, {"lzh", &binary}, {"lha", &binary},
        {"exe", &binary}, {"obj", &binary}, {"bin", &binary}, {"dll", &binary},
        {"au", &sound}, {"snd", &sound}, {"mid", &sound}, {"midi", &sound}, {"aiff", &sound},
        {"mov", &movie}, {"pic", &movie}, {"mpeg", &movie}, {"asf", &movie}, {"asx", &movie},
    };
    std::vector<std::pair<std::string, std::string>> names;  // name, icon
    for (const auto &[ext, icon] : rows) {
        // mixed takes the upper-case letter at even positions, so "jpeg" becomes "JpEg". For a
        // one-letter extension such as "a" it equals upper.
        std::string upper = ext, mixed = ext;
        for (size_t i = 0; i < upper.size(); i++) {
            upper[i] = char(toupper(upper[i]));
            if (i % 2 == 0) mixed[i] = upper[i];
        }
        // The prefixes l, U and m keep the three names apart. Without them the upper and mixed
        // forms of a one-letter extension would be one file, listed once but expected twice.
        names.push_back({std::string("l.") + ext, *icon});
        names.push_back({"U." + upper, *icon});
        names.push_back({"m." + mixed, *icon});
    }
    // Names around the edges of the match: several dots, nothing before the dot, nothing after it,
    // no dot at all, and endings that merely resemble a row, such as "mpg" beside "mpeg" or "gifx"
    // beside "gif".
    const std::pair<std::string, std::string> others[] = {
        {"x.tar.gz", binary},      // only the ending counts
        {".gif", image},           // the star matches the empty prefix
        {"PHOTO.JPG", image},
        {"README", unknown}, {"a.c", unknown}, {"bare.", unknown}, {"gif", unknown},
        {"x.gif.txt", unknown}, {"x.mpg", unknown}, {"x.gifx", unknown}, {"x_gif", unknown},
    };
    names.insert(names.end(), std::begin(others), std::end(others));

    fixture_t fx;
    make_dir(fx.path("d"));
    for (const auto &n : names) make_file(fx.path("d/" + n.first));
    std::sort(names.begin(), names.end());  // byte order, as the listing orders names
    std::string expected = "<BASE HREF=\"d/\">\n<PRE>\n" + root_line("", menu, "d/");
    // The name can serve as target and as text because no name here holds a character to escape or
    // a colon that would call for "./" in front.
    for (const auto &[name, icon] : names) expected += entry("  ", name, icon, name);
    run_result_t r = run_dirvex({"dirvex", "-H", "d"}, in_dir(fx.root));
    EXPECT_EQ(r.out, expected + "</PRE>\n");
    EXPECT_EQ(r.status, 0);
}

// Only directories are judged by their type; links, FIFOs, sockets and devices by their name.
TEST(html, icon_by_type_only_for_directories) {
    fixture_t fx;
    make_dir(fx.path("d"));
    make_dir(fx.path("d/pics.gif"));
    // The link points to a directory yet gets the image icon: its own name decides, and neither
    // the type nor the name of what it points to counts. pics.gif, a real directory, gets the menu
    // icon despite its ending.
    make_symlink("pics.gif", fx.path("d/logo.gif"));
    make_fifo(fx.path("d/song.au"));
    make_fifo(fx.path("d/pipe"));
    make_socket(fx.path("d/s.png"));
    run_result_t r = run_dirvex({"dirvex", "-H", "d"}, in_dir(fx.root));
    EXPECT_EQ(r.out, "<BASE HREF=\"d/\">\n<PRE>\n" + root_line("", menu, "d/") +
                         entry("  ", "logo.gif", image, "logo.gif@ -> pics.gif") +
                         entry("  ", "pics.gif", menu, "pics.gif/") +
                         entry("  ", "pipe", unknown, "pipe") +
                         entry("  ", "s.png", image, "s.png") +
                         entry("  ", "song.au", sound, "song.au") + "</PRE>\n");

    // roots too: a device and a link to a directory (not descended)
    make_symlink("d", fx.path("top.tgz"));
    // Two operands in one run under -h give two PRE blocks and no BASE line. The link to d is
    // shown as a single line without the children of d.
    run_result_t dev = run_dirvex({"dirvex", "-h", "/dev/null", "top.tgz"}, in_dir(fx.root));
    EXPECT_EQ(dev.out, "<PRE>\n" + root_line("/dev/null", unknown, "/dev/null") + "</PRE>\n<PRE>\n" +
                           root_line("top.tgz", binary, "top.tgz@ -> d") + "</PRE>\n");
    EXPECT_EQ(dev.err, "");
}

// ---------------------------------------------------------------- escaping

TEST(html, names_and_link_targets_are_escaped_everywhere) {
    fixture_t fx;
    make_dir(fx.path("d"));
    // "amp&amp;" looks escaped already and must still be escaped again, to "amp&amp;amp;", or the
    // browser would show a different name. Blank, tab and bytes above 0x7f pass unchanged, and the
    // last name still matches the png row.
    for (const char *n : {"<i>x", "a&b", "amp&amp;", "q\"t", "sp ace", "t\tab", "\xc3\xa9.png"})
        make_file(fx.path(std::string("d/") + n));
    // Both sides of the arrow need escaping. The link's name appears in HREF, ALT and the text,
    // its target in the text alone.
    make_symlink("t&<\">", fx.path("d/l>k"));
    run_result_t r = run_dirvex({"dirvex", "-H", "d"}, in_dir(fx.root));
    // The order is that of the raw names as unsigned bytes, not of the escaped text, which puts
    // the name starting with byte 0xc3 last.
    EXPECT_EQ(r.out, "<BASE HREF=\"d/\">\n<PRE>\n" + root_line("", menu, "d/") +
                         entry("  ", "&lt;i&gt;x", unknown, "&lt;i&gt;x") +
                         entry("  ", "a&amp;b", unknown, "a&amp;b") +
                         entry("  ", "amp&amp;amp;", unknown, "amp&amp;amp;") +
                         entry("  ", "l&gt;k", unknown, "l&gt;k@ -> t&amp;&lt;&quot;&gt;") +
                         entry("  ", "q&quot;t", unknown, "q&quot;t") +
                         entry("  ", "sp ace", unknown, "sp ace") +
                         entry("  ", "t\tab", unknown, "t\tab") +
                         entry("  ", "\xc3\xa9.png", image, "\xc3\xa9.png") + "</PRE>\n");
    EXPECT_EQ(r.err, "");
}

// The operand is written in different places by the two modes: in the targets of the root and its
// child under -h, in the BASE line under -H, and in the visible root text under both. Each place
// must be escaped exactly once.
TEST(html, operand_text_is_escaped_in_base_line_and_targets) {
    fixture_t fx;
    const std::string op = "o&<\">";
    const std::string esc = "o&amp;&lt;&quot;&gt;";
    make_dir(fx.path(op));
    make_file(fx.path(op + "/f"));
    run_result_t h = run_dirvex({"dirvex", "-h", op}, in_dir(fx.root));
    EXPECT_EQ(h.out, "<PRE>\n" + root_line(esc, menu, esc + "/") + entry("  ", esc + "/f", unknown, "f") + "</PRE>\n");
    run_result_t big_h = run_dirvex({"dirvex", "-H", op}, in_dir(fx.root));
    EXPECT_EQ(big_h.out, "<BASE HREF=\"" + esc + "/\">\n<PRE>\n" + root_line("", menu, esc + "/") +
                             entry("  ", "f", unknown, "f") + "</PRE>\n");
}

// Messages on standard error are not HTML and keep the names as they are.
TEST(html, messages_on_standard_error_are_not_escaped) {
    fixture_t fx;
    // The run below happens under another user id, which needs search permission on the fixture
    // root to reach d and the copied binary.
    ASSERT_EQ(chmod(fx.root.c_str(), 0755), 0);
    make_dir(fx.path("d"));
    make_dir(fx.path("d/a&b"));
    // Mode 0 makes opendir fail for an ordinary user. The superuser passes such permission checks,
    // which is why the run has to give up its privileges first.
    ASSERT_EQ(chmod(fx.path("d/a&b").c_str(), 0), 0);
    const std::string bin = fx.path("dirvex");
    // The build directory may be closed to the other user, so the binary is copied into the
    // fixture and made executable there.
    write_file(bin, read_file(dirvex_bin()));
    ASSERT_EQ(chmod(bin.c_str(), 0755), 0);
    run_options_t as_nobody = in_dir(fx.root);
    as_nobody.exe = "/usr/bin/setpriv";
    // setpriv switches user and group, drops the supplementary groups and then executes the copy.
    // Changing ids needs privileges, so the test itself has to run with them.
    run_result_t r = run_dirvex({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", bin, "-H", "d", "<x>"},
                                as_nobody);
    // The directory that cannot be read is still listed, escaped and with its slash, but without
    // children. The messages carry the same names raw, "a&b" and "<x>", and the status stays 0.
    EXPECT_EQ(r.out, "<BASE HREF=\"d/\">\n<PRE>\n" + root_line("", menu, "d/") +
                         entry("  ", "a&amp;b", menu, "a&amp;b/") + "</PRE>\n");
    EXPECT_EQ(r.err, "error opendir d/a&b\ncannot found <x>\n");
    EXPECT_EQ(r.status, 0);
}

// ---------------------------------------------------------------- the "./" guard

// A name such as javascript:alert(1) must not become a link with a scheme of its own.
TEST(html, relative_target_with_colon_in_first_segment_gets_dot_slash) {
    // The names put a colon in the first segment of a target (http:evil), in both segments
    // (java:dir/in:ner) and in the second alone (sub/http:evil2), because the guard looks at the
    // first segment only.
    fixture_t fx;
    make_dir(fx.path("d"));
    make_file(fx.path("d/javascript:alert(1)"));
    make_file(fx.path("d/http:evil"));
    make_file(fx.path("d/x"));
    make_dir(fx.path("d/java:dir"));
    make_file(fx.path("d/java:dir/in:ner"));
    make_file(fx.path("d/java:dir/y"));
    make_dir(fx.path("d/sub"));
    make_file(fx.path("d/sub/http:evil2"));
    // The link's own name needs the guard. Its target looks like a script address but is shown as
    // text and does not become an HREF.
    make_symlink("javascript:alert(2)", fx.path("d/lnk:x"));

    run_result_t r = run_dirvex({"dirvex", "-H", "d"}, in_dir(fx.root));
    // The prefix goes into HREF and ALT, while the visible text keeps the plain name. java:dir/y
    // is guarded because of its first segment, although y itself holds no colon, and
    // sub/http:evil2 stays as it is.
    EXPECT_EQ(r.out, "<BASE HREF=\"d/\">\n<PRE>\n" + root_line("", menu, "d/") +
                         entry("  ", "./http:evil", unknown, "http:evil") +
                         entry("  ", "./java:dir", menu, "java:dir/") +
                         entry("  |   ", "./java:dir/in:ner", unknown, "in:ner") +
                         entry("  |   ", "./java:dir/y", unknown, "y") +
                         entry("  ", "./javascript:alert(1)", unknown, "javascript:alert(1)") +
                         entry("  ", "./lnk:x", unknown, "lnk:x@ -> javascript:alert(2)") +
                         entry("  ", "sub", menu, "sub/") +
                         entry("  |   ", "sub/http:evil2", unknown, "http:evil2") +
                         entry("  ", "x", unknown, "x") + "</PRE>\n");

    // below a plain operand the first segment is the operand's: nothing to guard
    run_result_t h = run_dirvex({"dirvex", "-h", "-D", "1", "d"}, in_dir(fx.root));
    // The depth limit of 1 keeps java:dir and sub closed, so the expected lines are just the
    // entries of d.
    EXPECT_EQ(h.out, "<PRE>\n" + root_line("d", menu, "d/") +
                         entry("  ", "d/http:evil", unknown, "http:evil") +
                         entry("  ", "d/java:dir", menu, "java:dir/") +
                         entry("  ", "d/javascript:alert(1)", unknown, "javascript:alert(1)") +
                         entry("  ", "d/lnk:x", unknown, "lnk:x@ -> javascript:alert(2)") +
                         entry("  ", "d/sub", menu, "sub/") +
                         entry("  ", "d/x", unknown, "x") + "</PRE>\n");
}

// Without a BASE line the operand forms the first segment of the targets, so a colon in it affects
// the root and everything below. The visible root text stays as the operand was typed.
TEST(html, colon_guard_on_operands_without_base) {
    fixture_t fx;
    make_dir(fx.path("c:d"));
    make_file(fx.path("c:d/f"));
    const std::string abs = real_path(fx.path("c:d"));
    struct guard_case_t {
        std::string operand, root_target, child_target;
    } cases[] = {
        {"c:d", "./c:d", "./c:d/f"},     // relative, colon in the first segment
        {"./c:d", "./c:d", "./c:d/f"},   // already starts with a dot segment
        {abs, abs, abs + "/f"},          // absolute: no scheme possible
    };
    for (const auto &c : cases) {
        run_result_t r = run_dirvex({"dirvex", "-h", c.operand}, in_dir(fx.root));
        EXPECT_EQ(r.out, "<PRE>\n" + root_line(c.root_target, menu, c.operand + "/") +
                             entry("  ", c.child_target, unknown, "f") + "</PRE>\n")
            << c.operand;
    }
    // Below "." the targets start with "./" anyway, so c:d gets no second prefix: "./c:d" and not
    // "././c:d".
    run_result_t dot = run_dirvex({"dirvex", "-h", "."}, in_dir(fx.root));
    EXPECT_EQ(dot.out, "<PRE>\n" + root_line(".", menu, "./") + entry("  ", "./c:d", menu, "c:d/") +
                           entry("      ", "./c:d/f", unknown, "f") + "</PRE>\n");
}

// The BASE line takes the same guard: a BASE of "http:evil/" would send every link of the
// page to another host. Absolute operands and dot segments stay as written.
TEST(html, colon_guard_on_the_base_line) {
    fixture_t fx;
    make_dir(fx.path("http:evil"));
    make_file(fx.path("http:evil/f"));
    const std::string abs = real_path(fx.path("http:evil"));
    struct base_case_t {
        std::string operand, base;
    } cases[] = {
        {"http:evil", "./http:evil/"},
        {"./http:evil", "./http:evil/"},
        {abs, abs + "/"},
    };
    for (const auto &c : cases) {
        run_result_t r = run_dirvex({"dirvex", "-H", c.operand}, in_dir(fx.root));
        // Only the BASE line differs between the cases. The child is plain "f" in each, since it
        // is resolved against the BASE.
        EXPECT_EQ(r.out, "<BASE HREF=\"" + c.base + "\">\n<PRE>\n" + root_line("", menu, c.operand + "/") +
                             entry("  ", "f", unknown, "f") + "</PRE>\n")
            << c.operand;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// ---------------------------------------------------------------- host guards

// Browsers read a backslash as a slash: a name that starts with one would link to the
// site's root, one with two to another host. Such names get "./" in front; backslashes
// further on, and names below a plain first segment, stay as they are.
TEST(html, backslash_names_stay_below_the_listed_directory) {
    // In these literals two backslashes stand for one on disk, so the directory's name starts with
    // two real backslashes and "\\x" with one.
    fixture_t fx;
    make_dir(fx.path("d"));
    make_dir(fx.path("d/\\\\evil.example"));
    make_file(fx.path("d/\\\\evil.example/f"));
    make_file(fx.path("d/\\x"));
    // Browsers drop blanks at the start of a link, after which this name would begin with two
    // backslashes. The guard therefore has to look past the leading blank.
    make_file(fx.path("d/ \\\\sp"));
    make_file(fx.path("d/a\\b"));
    make_symlink("\\\\evil.example", fx.path("d/ln"));

    run_result_t r = run_in(fx, {"dirvex", "-H", "d"});
    // The blank sorts before the backslash and the backslash before the letters, which gives this
    // order. The text after the arrow of ln is not a link and keeps its backslashes without a
    // prefix.
    expect_run(r, "<BASE HREF=\"d/\">\n<PRE>\n" + root_line("", menu, "d/") +
                      entry("  ", "./ \\\\sp", unknown, " \\\\sp") +
                      entry("  ", "./\\\\evil.example", menu, "\\\\evil.example/") +
                      entry("  |   ", "./\\\\evil.example/f", unknown, "f") +
                      entry("  ", "./\\x", unknown, "\\x") +
                      entry("  ", "a\\b", unknown, "a\\b") +
                      entry("  ", "ln", unknown, "ln@ -> \\\\evil.example") + "</PRE>\n",
               "", 0);

    run_result_t h = run_in(fx, {"dirvex", "-h", "-D", "1", "d"});
    // Under -h each target starts with "d/", so no backslash stands at the front and none of the
    // names is prefixed.
    expect_run(h, "<PRE>\n" + root_line("d", menu, "d/") +
                      entry("  ", "d/ \\\\sp", unknown, " \\\\sp") +
                      entry("  ", "d/\\\\evil.example", menu, "\\\\evil.example/") +
                      entry("  ", "d/\\x", unknown, "\\x") +
                      entry("  ", "d/a\\b", unknown, "a\\b") +
                      entry("  ", "d/ln", unknown, "ln@ -> \\\\evil.example") + "</PRE>\n",
               "", 0);

    // The operand itself: as the first segment of -h targets and in the BASE line.
    run_result_t op = run_in(fx, {"dirvex", "-h", "\\\\evil.example"}, in_dir("d"));
    expect_run(op, "<PRE>\n" + root_line("./\\\\evil.example", menu, "\\\\evil.example/") +
                       entry("  ", "./\\\\evil.example/f", unknown, "f") + "</PRE>\n",
               "", 0);
    // The relative "d" is taken below the fixture root by run_in, which makes the backslash
    // directory itself the operand.
    run_result_t base = run_in(fx, {"dirvex", "-H", "\\\\evil.example"}, in_dir("d"));
    expect_run(base, "<BASE HREF=\"./\\\\evil.example/\">\n<PRE>\n" +
                         root_line("", menu, "\\\\evil.example/") + entry("  ", "f", unknown, "f") + "</PRE>\n",
               "", 0);
}

// An operand written "//path" would name the host "path" in every -h target and in the
// BASE line: "/." in front keeps it the same directory on the page's own host.
TEST(html, doubled_leading_slash_of_an_operand_gets_slash_dot) {
    fixture_t fx;
    make_dir(fx.path("d"));
    make_file(fx.path("d/f"));
    // The path starts with one slash, so the cases below have two, three and one. For a path
    // "/t/d" the operand "//t/d" is expected as "/.//t/d": "/." is put in front and the operand
    // itself is not shortened.
    const std::string abs = real_path(fx.path("d"));
    struct slash_case_t {
        std::string operand, target;
    } cases[] = {
        {"/" + abs, "/./" + abs},
        {"//" + abs, "/.//" + abs},
        {abs, abs},                 // one slash: nothing to guard
    };
    // The guard shows in the targets under -h and in the BASE line under -H. The visible root text
    // repeats the operand with all its slashes, and under -H the child needs no guard.
    for (const auto &c : cases) {
        run_result_t h = run_in(fx, {"dirvex", "-h", c.operand});
        expect_run(h, "<PRE>\n" + root_line(c.target, menu, c.operand + "/") +
                          entry("  ", c.target + "/f", unknown, "f") + "</PRE>\n",
                   "", 0);
        run_result_t big_h = run_in(fx, {"dirvex", "-H", c.operand});
        expect_run(big_h, "<BASE HREF=\"" + c.target + "/\">\n<PRE>\n" + root_line("", menu, c.operand + "/") +
                              entry("  ", "f", unknown, "f") + "</PRE>\n",
                   "", 0);
    }
}

// ---------------------------------------------------------------- long listing

// Columns are placed by the visible text: markup and character references do not count.
TEST(html, long_listing_columns_count_unescaped_text) {
    fixture_t fx;
    make_dir(fx.path("d"));
    make_file(fx.path("d/a&b"), 7);
    make_symlink("<t>", fx.path("d/l"));
    make_file(fx.path("d/a-name-long-enough-to-push-the-columns"), 12);
    // Making entries updates the directory's own time, so the times are set after everything
    // exists. set_mtime does not follow links, which lets it work on l, whose target does not
    // exist.
    for (const char *p : {"d/a&b", "d/l", "d/a-name-long-enough-to-push-the-columns", "d"})
        set_mtime(fx.path(p), 1000000000);  // Sep  9  2001
    // The size of a directory depends on the file system, so it is read here instead of being
    // written into the expected text.
    struct stat sb;
    ASSERT_EQ(stat(fx.path("d").c_str(), &sb), 0);
    char dsize[32];
    snprintf(dsize, sizeof dsize, " %10ld", (long)sb.st_size);
    // The size field takes 11 characters and the date 13, so a width of 50 leaves 26 columns for
    // the visible text and its padding.
    const std::string date = " Sep  9  2001";

    run_result_t r = run_dirvex({"dirvex", "-H", "-l", "-w", "50", "d"}, in_dir(fx.root));
    // Padding is 26 less the visible length: "d/" has 2 and gets 24, "    a&b" has 7 and gets 19,
    // "    l@ -> <t>" has 13 and gets 13. The long name takes 42 columns, so it gets none and
    // pushes its fields to the right. A link's size is the length of its target, here 3.
    const std::string expected =
        "<BASE HREF=\"d/\">\n<PRE>\n" +
        a_open("", menu) + "d/</A>" + std::string(24, ' ') + dsize + date + "\n" +
        "  " + a_open("a&amp;b", unknown) + "  a&amp;b</A>" + std::string(19, ' ') + "          7" + date + "\n" +
        "  " + a_open("a-name-long-enough-to-push-the-columns", unknown) +
        "  a-name-long-enough-to-push-the-columns</A>" + "         12" + date + "\n" +
        "  " + a_open("l", unknown) + "  l@ -> &lt;t&gt;</A>" + std::string(13, ' ') + "          3" + date + "\n" +
        "</PRE>\n";
    EXPECT_EQ(r.out, expected);

    // every line whose text leaves room ends at the width, as a browser shows it
    size_t from = r.out.find("<PRE>\n") + 6, to = r.out.find("</PRE>\n");
    // Makes sure there is at least one line to measure, since an empty range would let the loop
    // pass without checking anything.
    ASSERT_LT(from, to);
    for (size_t nl; from < to; from = nl + 1) {
        nl = r.out.find('\n', from);
        std::string line = r.out.substr(from, nl - from);
        // The long name's line is 42 + 24 = 66 columns wide and cannot end at 50.
        if (line.find("a-name-long") == std::string::npos) {
            // An independent check of the sums above: for "a&b" the decoded line has 7 + 19 + 24 =
            // 50 characters.
            EXPECT_EQ(visible_text(line).size(), 50u) << line;
        }
    }
}

// ---------------------------------------------------------------- verbose runs

TEST(html, verbose_banner_and_pattern_report_in_comments_counts_in_pre) {
    fixture_t fx;
    make_dir(fx.path("d"));
    make_file(fx.path("d/<b>"));
    make_file(fx.path("d/c"));
    // The first pattern lets "<b>" through and neither matches c. The second contains "-->", which
    // would close the HTML comment early if it were printed unescaped.
    run_result_t r = run_dirvex({"dirvex", "-V", "2", "-H", "-f", "<*>", "-f", "--><x", "d"}, in_dir(fx.root));
    // The banner comes before the first BASE line, while the pattern report and the counts follow
    // the last tree. Two regular files are counted although one is listed: the patterns hide c
    // from the tree but not from the count.
    EXPECT_EQ(r.out,
              "<!--\n"
              "dirvex : Version " + rcs_id + "\n"
              "verbose level : 2\n"
              "directory depth : 0\n"
              "\n"
              "arg[0] : dirvex\n"
              "arg[1] : -V\n"
              "arg[2] : 2\n"
              "arg[3] : -H\n"
              "arg[4] : -f\n"
              "arg[5] : &lt;*&gt;\n"
              "arg[6] : -f\n"
              "arg[7] : --&gt;&lt;x\n"
              "arg[8] : d\n"
              "-->\n"
              "\n"
              "<BASE HREF=\"d/\">\n<PRE>\n" + root_line("", menu, "d/") +
              entry("  ", "&lt;b&gt;", unknown, "&lt;b&gt;") +
              "</PRE>\n"
              "\n<!--\n"
              "matching pattern : \"&lt;*&gt;\"\n"
              "matching pattern : \"--&gt;&lt;x\"\n"
              "-->\n"
              "\n<PRE>\n"
              "directory     :     1\n"
              "regular file  :     2\n"
              "symbolic link :     0\n"
              "character dev :     0\n"
              "block devicek :     0\n"
              "fifo          :     0\n"
              "socket        :     0\n"
              "</PRE>\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Level 4 adds a dump of each directory read, between the root line and the entries. It stands
// inside the PRE block, so both of its names have to be escaped like visible text.
TEST(html, verbose_directory_dump_is_escaped_inside_the_tree_block) {
    fixture_t fx;
    make_dir(fx.path("d&"));
    // A single file keeps the dump exact, as its lines would otherwise depend on the order in
    // which the directory is read.
    make_file(fx.path("d&/a\"b"));
    run_result_t r = run_dirvex({"dirvex", "-V", "4", "-h", "d&"}, in_dir(fx.root));
    const std::string tree = "<PRE>\n" + root_line("d&amp;", menu, "d&amp;/") +
                             "-----------------------------------------------\n"
                             "a&quot;b -> d&amp;\n" +
                             entry("  ", "d&amp;/a&quot;b", unknown, "a&quot;b") + "</PRE>\n";
    // Without -f there are no patterns to report, yet the comment that frames the report is still
    // written, with nothing in it.
    const std::string tail = "\n<!--\n-->\n"
                             "\n<PRE>\n"
                             "directory     :     1\n"
                             "regular file  :     1\n"
                             "symbolic link :     0\n"
                             "character dev :     0\n"
                             "block devicek :     0\n"
                             "fifo          :     0\n"
                             "socket        :     0\n"
                             "</PRE>\n";
    EXPECT_EQ(r.out,
              "<!--\ndirvex : Version " + rcs_id + "\nverbose level : 4\ndirectory depth : 0\n\n"
              "arg[0] : dirvex\narg[1] : -V\narg[2] : 4\narg[3] : -h\narg[4] : d&amp;\n-->\n\n" + tree + tail);
}

// Level 6 adds a memory report whose figures may vary, so the tree is located as exact text and
// what follows it is matched by shape. Level 10 keeps the banner and the dump but drops the
// reports, which leaves output that can be compared whole.
TEST(html, verbose_pool_report_in_a_comment_and_no_reports_above_nine) {
    fixture_t fx;
    make_dir(fx.path("d"));
    run_result_t r = run_dirvex({"dirvex", "-V", "6", "-H", "d"}, in_dir(fx.root));
    // levels from 4 on dump each directory read: here only the hyphen line of the empty d
    const std::string tree = "<BASE HREF=\"d/\">\n<PRE>\n" + root_line("", menu, "d/") +
                             "-----------------------------------------------\n</PRE>\n";
    size_t at = r.out.find(tree);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("<!--\ndirvex : Version ", 0), 0u);
    // The banner's comment must be closed right before the tree, or the browser would hide the
    // listing. The five characters are "-->" and two line feeds.
    EXPECT_EQ(r.out.substr(at - 5, 5), "-->\n\n");
    // Eight block lines of five numbers each, two size lines, the empty pattern comment, then the
    // counts: the directory line exactly and six more lines of any content, one for each other
    // file type.
    const std::regex reports(
        "\n<!--\n"
        "blocked memory allocation information\n"
        "          current      total\n"
        "block : alloc  free  alloc  free\n"
        "( *[0-9]+ : +[0-9]+ +[0-9]+  +[0-9]+ +[0-9]+\n){8}"
        "request size : [0-9]+\n"
        "current using size : [0-9]+\n"
        "-->\n"
        "\n<!--\n-->\n"
        "\n<PRE>\ndirectory     :     1\n(.*\n){6}</PRE>\n");
    // regex_match has to cover the whole remainder, so extra output after the counts fails the
    // test as well.
    EXPECT_TRUE(std::regex_match(r.out.substr(at + tree.size()), reports)) << r.out.substr(at + tree.size());

    run_result_t ten = run_dirvex({"dirvex", "-V", "10", "-H", "d"}, in_dir(fx.root));
    // The expected text ends with the tree, so any report written at this level would break the
    // equality.
    EXPECT_EQ(ten.out, "<!--\ndirvex : Version " + rcs_id + "\nverbose level : 10\ndirectory depth : 0\n\n"
                       "arg[0] : dirvex\narg[1] : -V\narg[2] : 10\narg[3] : -H\narg[4] : d\n-->\n\n" + tree);
}
