// --color: the exact escape sequences for a given LS_COLORS and for the built-in
// database, when colour is on (a terminal, a pipe, NO_COLOR), its errors, and
// that the long listing's columns do not move.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char *const script_bin = "/usr/bin/script";

// The name coloured with SGR parameters seq and reset with "0".
std::string sgr(const std::string &seq, const std::string &name) { return "\033[" + seq + "m" + name + "\033[0m"; }

// The output with every escape sequence taken out.
std::string plain(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\033') {
            out += s[i];
            continue;
        }
        while (i < s.size() && s[i] != 'm') i++;
    }
    return out;
}

// Runs dirvex in the fixture with LS_COLORS and NO_COLOR removed, then env set; on a
// terminal of script(1) when tty is true.
run_result_t run_colour(const fixture_t &fx, const std::vector<std::string> &args,
                        const std::vector<std::string> &env = {}, bool tty = false) {
    std::vector<std::string> words = {"env", "-u", "LS_COLORS", "-u", "NO_COLOR"};
    words.insert(words.end(), env.begin(), env.end());
    words.push_back(dirvex_bin());
    words.insert(words.end(), args.begin() + 1, args.end());
    run_options_t o;
    o.cwd = fx.root;
    if (!tty) {
        o.exe = "/usr/bin/env";
        return run_dirvex(words, o);
    }
    std::string cmd = "stty -onlcr; exec";
    for (const auto &w : words) cmd += " '" + w + "'";
    o.exe = script_bin;
    return run_dirvex({"script", "-qec", cmd, "/dev/null"}, o);
}

void make_socket(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof sa.sun_path);
    memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa), 0) << path << ": " << strerror(errno);
    close(fd);
}

void make_mode(const fixture_t &fx, const std::string &rel, bool dir, mode_t mode) {
    if (dir) make_dir(fx.path(rel));
    else make_file(fx.path(rel));
    ASSERT_EQ(chmod(fx.path(rel).c_str(), mode), 0) << rel;
}

// One entry of every kind that LS_COLORS tells apart.
void make_kinds(const fixture_t &fx) {
    make_dir(fx.path("t"));
    make_file(fx.path("t/README"));
    make_file(fx.path("t/a.tar"));
    make_symlink("nowhere", fx.path("t/bad"));
    make_dir(fx.path("t/d"));
    make_mode(fx, "t/exe", false, 0755);
    make_mode(fx, "t/exe.tar", false, 0755);
    make_fifo(fx.path("t/fifo"));
    make_file(fx.path("t/hard"));
    ASSERT_EQ(link(fx.path("t/hard").c_str(), fx.path("t/hard2").c_str()), 0);
    make_symlink("exe", fx.path("t/link"));
    make_mode(fx, "t/ow", true, 0777);
    make_file(fx.path("t/plain"));
    make_mode(fx, "t/sgid", false, 02755);
    make_socket(fx.path("t/sock"));
    make_mode(fx, "t/st", true, 01755);
    make_mode(fx, "t/suid", false, 04755);
    make_mode(fx, "t/tw", true, 01777);
}

// A number for each kind, so that a wrong choice shows which one it took.
const std::string numbered = "LS_COLORS=rs=0:di=1:ln=2:or=3:mi=4:ex=5:pi=6:so=7:cd=8:su=9:sg=10:tw=11:ow=12:"
                             "st=13:*.tar=14:*README=15:mh=16:bd=17";

TEST(color, every_kind_from_a_given_ls_colors) {
    fixture_t fx;
    make_kinds(fx);
    const std::string expected = sgr("1", "t") + "/\n"
        "  +-- " + sgr("15", "README") + "\n"
        "  +-- " + sgr("14", "a.tar") + "\n"
        "  +-- " + sgr("3", "bad") + "@ -> " + sgr("4", "nowhere") + "\n"
        "  +-- " + sgr("1", "d") + "/\n"
        "  +-- " + sgr("5", "exe") + "\n"
        "  +-- " + sgr("5", "exe.tar") + "\n"
        "  +-- " + sgr("6", "fifo") + "\n"
        "  +-- " + sgr("16", "hard") + "\n"
        "  +-- " + sgr("16", "hard2") + "\n"
        "  +-- " + sgr("2", "link") + "@ -> " + sgr("5", "exe") + "\n"
        "  +-- " + sgr("12", "ow") + "/\n"
        "  +-- plain\n"
        "  +-- " + sgr("10", "sgid") + "\n"
        "  +-- " + sgr("7", "sock") + "\n"
        "  +-- " + sgr("13", "st") + "/\n"
        "  +-- " + sgr("9", "suid") + "\n"
        "  +-- " + sgr("11", "tw") + "/\n";
    expect_run(run_colour(fx, {"dirvex", "--color=always", "t"}, {numbered}), expected, "", 0);
    expect_run(run_colour(fx, {"dirvex", "--color=always", "/dev/null"}, {numbered}), sgr("8", "/dev/null") + "\n", "", 0);
    // A link given as the operand; with ln=target its name takes the colour of what it points to.
    expect_run(run_colour(fx, {"dirvex", "--color", "t/link", "t/bad"}, {numbered}),
               sgr("2", "t/link") + "@ -> " + sgr("5", "exe") + "\n" + sgr("3", "t/bad") + "@ -> " + sgr("4", "nowhere") + "\n",
               "", 0);
    expect_run(run_colour(fx, {"dirvex", "--color", "t/link", "t/bad"}, {numbered + ":ln=target"}),
               sgr("5", "t/link") + "@ -> " + sgr("5", "exe") + "\n" + sgr("3", "t/bad") + "@ -> " + sgr("4", "nowhere") + "\n",
               "", 0);
    // The patterns, -d and -D choose the lines as without colour.
    expect_run(run_colour(fx, {"dirvex", "--color", "-d", "-f", "*.tar", "t"}, {numbered}),
               sgr("1", "t") + "/\n  +-- " + sgr("1", "d") + "/\n  +-- " + sgr("12", "ow") + "/\n  +-- " +
                   sgr("13", "st") + "/\n  +-- " + sgr("11", "tw") + "/\n", "", 0);
}

TEST(color, the_built_in_database_when_ls_colors_is_unset) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/IMG.JPG"));
    make_file(fx.path("t/a.tar"));
    make_symlink("a.tar", fx.path("t/link"));
    make_file(fx.path("t/notes~"));
    make_file(fx.path("t/plain"));
    const std::string all = sgr("01;34", "t") + "/\n"
        "  +-- " + sgr("01;35", "IMG.JPG") + "\n"
        "  +-- " + sgr("01;31", "a.tar") + "\n"
        "  +-- " + sgr("01;36", "link") + "@ -> " + sgr("01;31", "a.tar") + "\n"
        "  +-- " + sgr("00;90", "notes~") + "\n"
        "  +-- plain\n";
    expect_run(run_colour(fx, {"dirvex", "--color", "t"}), all, "", 0);
    expect_run(run_colour(fx, {"dirvex", "--color", "t"}, {"LS_COLORS="}), all, "", 0);
    // A given LS_COLORS keeps the built-in kinds and brings its own name rules only.
    expect_run(run_colour(fx, {"dirvex", "--color", "t"}, {"LS_COLORS=di=01;33:*.JPG=4"}),
               sgr("01;33", "t") + "/\n  +-- " + sgr("4", "IMG.JPG") + "\n  +-- a.tar\n  +-- " + sgr("01;36", "link") +
                   "@ -> a.tar\n  +-- notes~\n  +-- plain\n", "", 0);
}

// The pieces of the sequence itself: lc, rc and rs, and ec in place of all three at the end.
TEST(color, sequence_pieces_and_escapes) {
    fixture_t fx;
    make_dir(fx.path("d"));
    expect_run(run_colour(fx, {"dirvex", "--color", "d"}, {"LS_COLORS=lc=<:rc=>:rs=R:di=D"}), "<D>d<R>/\n", "", 0);
    expect_run(run_colour(fx, {"dirvex", "--color", "d"}, {"LS_COLORS=lc=<:rc=>:ec=E:di=D"}), "<D>dE/\n", "", 0);
    expect_run(run_colour(fx, {"dirvex", "--color", "d"}, {"LS_COLORS=lc=\\e[:rc=m:di=\\x31\\073^[:ec=\\033[0m"}),
               "\033[1;\033md\033[0m/\n", "", 0);
}

// Colour is off by default and in auto mode on a pipe; auto colours a terminal unless
// NO_COLOR is set and not empty; always ignores NO_COLOR.
TEST(color, when_colour_is_on) {
    if (access(script_bin, X_OK) != 0) GTEST_SKIP() << "script(1) is needed to run dirvex on a terminal";
    fixture_t fx;
    make_dir(fx.path("d"));
    const std::string on = sgr("01;34", "d") + "/\n", off = "d/\n";
    struct when_case_t {
        std::vector<std::string> options;
        std::vector<std::string> env;
        bool tty;
        const std::string &out;
    } cases[] = {
        {{}, {}, false, off},
        {{}, {}, true, off},
        {{"--color"}, {}, false, on},
        {{"--color=always"}, {}, false, on},
        {{"--color=yes"}, {}, false, on},
        {{"--color=force"}, {"NO_COLOR=1"}, false, on},
        {{"--color=never"}, {}, true, off},
        {{"--color", "--color=never"}, {}, false, off},
        {{"--color=never", "--color"}, {}, false, on},
        {{"--color=auto"}, {}, false, off},
        {{"--color=tty"}, {}, false, off},
        {{"--color=auto"}, {}, true, on},
        {{"--color=if-tty"}, {}, true, on},
        {{"--color=auto"}, {"NO_COLOR=1"}, true, off},
        {{"--color=auto"}, {"NO_COLOR="}, true, on},
        {{"--color=always"}, {"NO_COLOR=1"}, true, on},
        {{"--col=always"}, {}, false, on},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("d");
        SCOPED_TRACE((c.options.empty() ? "" : c.options.back()) + (c.env.empty() ? "" : " " + c.env[0]) +
                     (c.tty ? " on a terminal" : " on a pipe"));
        expect_run(run_colour(fx, args, c.env, c.tty), c.out, "", 0);
    }
}

// On a terminal a control byte of a name still shows as "?"; the escapes go out as they are.
TEST(color, control_bytes_are_masked_inside_the_colour) {
    if (access(script_bin, X_OK) != 0) GTEST_SKIP() << "script(1) is needed to run dirvex on a terminal";
    fixture_t fx;
    make_dir(fx.path("d"));
    make_symlink("x\033[31my", fx.path("d/a\033b"));
    expect_run(run_colour(fx, {"dirvex", "--color=auto", "d"}, {}, true),
               sgr("01;34", "d") + "/\n  +-- " + sgr("40;31;01", "a?b") + "@ -> " + sgr("40;31;01", "x?[31my") + "\n",
               "", 0);
}

// Escapes take no columns: without them each line is the line of the plain listing.
TEST(color, long_listing_columns_do_not_move) {
    fixture_t fx;
    make_kinds(fx);
    for (const char *width : {"79", "40", "20", "0"}) {
        SCOPED_TRACE(width);
        run_result_t plain_run = run_colour(fx, {"dirvex", "-l", "-w", width, "t"});
        run_result_t coloured = run_colour(fx, {"dirvex", "--color", "-l", "-w", width, "t"}, {numbered});
        EXPECT_NE(coloured.out, plain_run.out);
        EXPECT_EQ(plain(coloured.out), plain_run.out);
        EXPECT_EQ(coloured.status, 0);
    }
}

// HTML is never coloured.
TEST(color, html_runs) {
    fixture_t fx;
    make_kinds(fx);
    for (const char *html : {"-h", "-H"}) {
        SCOPED_TRACE(html);
        run_result_t plain_run = run_colour(fx, {"dirvex", html, "t"});
        expect_run(run_colour(fx, {"dirvex", "--color", html, "t"}, {numbered}), plain_run.out, "", 0);
    }
}

TEST(color, bad_words_and_values) {
    fixture_t fx;
    make_dir(fx.path("d"));
    run_result_t usage_run = run_colour(fx, {"dirvex", "-v"});
    ASSERT_EQ(usage_run.status, 2);
    // Word 0 as the program saw it (a wrapper may run it under another path).
    const std::string name = usage_run.err.substr(8, usage_run.err.find(" [options]") - 8);
    for (const char *word : {"sometimes", "", "ALWAYS"}) {
        SCOPED_TRACE(word);
        const std::string w = word;
        expect_run(run_colour(fx, {"dirvex", "--color=" + w, "d"}),
                   "", name + ": invalid argument '" + w + "' for '--color': use always, auto or never\n" +
                           usage_run.err, 2);
    }
    // A value that cannot be read: one message, then the listing without colour.
    expect_run(run_colour(fx, {"dirvex", "--color", "d"}, {"LS_COLORS=di=01;34:ex"}), "d/\n",
               name + ": LS_COLORS cannot be read: listing without colours\n", 0);
    // ... and no message at all where colour is off anyway.
    expect_run(run_colour(fx, {"dirvex", "--color=auto", "d"}, {"LS_COLORS=di=01;34:ex"}), "d/\n", "", 0);
}

}  // namespace
