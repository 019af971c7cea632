// End-to-end: the long listing's size and date block, the output width and the 182-day rule.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Date fields for times relative to the test's clock (TZ=UTC in the child).
std::string month_day(time_t t) {
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[16];
    snprintf(buf, sizeof buf, " %s %2d", month_names[tm.tm_mon], tm.tm_mday);
    return buf;
}

std::string hour_minute(time_t t) {
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[16];
    snprintf(buf, sizeof buf, " %2d:%02d", tm.tm_hour, tm.tm_min);
    return month_day(t) + buf;
}

std::string year(time_t t) {
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[16];
    snprintf(buf, sizeof buf, " %5d", tm.tm_year + 1900);
    return month_day(t) + buf;
}

// t/ (Feb 3 2001) holding a (1234 bytes, Jan 5 1998).
void make_small_tree(const fixture_t &fx) {
    make_dir(fx.path("t"));
    make_file(fx.path("t/a"), 1234);
    set_mtime(fx.path("t/a"), 883958400);
    set_mtime(fx.path("t"), 981173106);
}

// -w is read with strtol base 0; a terminal-less run ignores COLUMNS and keeps 79.
TEST(long_listing, width_words_and_default_width) {
    fixture_t fx;
    make_small_tree(fx);
    const std::string dsz = size_field(fx.path("t"));
    const std::string w30 = "t/    " + dsz + " Feb  3  2001\n"
                            "  +-- a       1234 Jan  5  1998\n";  // left 23: block follows the name
    const std::string w64 = "t/" + std::string(38, ' ') + dsz + " Feb  3  2001\n"
                            "  +-- a                                        1234 Jan  5  1998\n";
    const std::string w79 = "t/" + std::string(53, ' ') + dsz + " Feb  3  2001\n"
                            "  +-- a                                                       1234 Jan  5  1998\n";
    const std::string w80 = "t/" + std::string(54, ' ') + dsz + " Feb  3  2001\n"
                            "  +-- a                                                        1234 Jan  5  1998\n";
    const std::string narrow = "t/" + dsz + " Feb  3  2001\n"  // 26 or less: no padding at all
                               "  +-- a       1234 Jan  5  1998\n";
    struct width_case_t {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const std::string &out;
    } cases[] = {
        {{"-w", "30"}, {}, w30},
        {{"-w30"}, {}, w30},
        {{"-w", "0x1e"}, {}, w30},
        {{"-w", "036"}, {}, w30},
        {{"-w", " +30"}, {}, w30},
        {{"-w", "30abc"}, {}, w30},
        {{"-w", "0x40"}, {}, w64},
        {{"-w", "64"}, {}, w64},
        {{"-w", "30", "-w", "64"}, {}, w64},
        {{"-w", "80"}, {}, w80},
        {{"-w", "12abc"}, {}, narrow},
        {{"-w", "abc"}, {}, narrow},
        {{"-w", "0"}, {}, narrow},
        {{"-w", "-5"}, {}, narrow},
        {{}, {}, w79},
        {{}, {"COLUMNS=100"}, w79},
        {{}, {"COLUMNS="}, w79},
        {{"-w", "80"}, {"COLUMNS=30"}, w80},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex", "-l"};
        std::string label;
        for (const auto &a : c.args) args.push_back(a), label += "[" + a + "]";
        for (const auto &e : c.env) label += " " + e;
        args.push_back("t");
        SCOPED_TRACE(label);
        expect_run(run_in(fx, args, {.env = c.env}), c.out, "", 0);
    }
}

// The block ends at the width while 24 or more columns are left; with fewer it follows the name.
TEST(long_listing, block_ends_at_the_width_by_the_24_column_rule) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/abcdefghi"), 7);     // left 25: one space
    make_file(fx.path("t/abcdefghij"), 8);    // left 24: no space, still 40 wide
    make_file(fx.path("t/abcdefghijk"), 9);   // left 23: 41 wide
    make_dir(fx.path("t/d"));
    make_file(fx.path("t/d/x"), 5);
    make_symlink("abc", fx.path("t/l"));     // "@ -> abc" counts, size is the target length
    for (const char *n : {"t/abcdefghi", "t/abcdefghij", "t/abcdefghijk", "t/d/x", "t/l"})
        set_mtime(fx.path(n), 883958400);
    set_mtime(fx.path("t/d"), 981173106);
    set_mtime(fx.path("t"), 981173106);
    const std::string expected =
        "t/" + std::string(14, ' ') + size_field(fx.path("t")) + " Feb  3  2001\n"
        "  +-- abcdefghi           7 Jan  5  1998\n"
        "  +-- abcdefghij          8 Jan  5  1998\n"
        "  +-- abcdefghijk          9 Jan  5  1998\n"
        "  +-- d/        " + size_field(fx.path("t/d")) + " Feb  3  2001\n"
        "  |   +-- x               5 Jan  5  1998\n"
        "  +-- l@ -> abc           3 Jan  5  1998\n";
    expect_run(run_in(fx, {"dirvex", "-l", "-w", "40", "t"}), expected, "", 0);
}

// " %10ld": a size of more than ten digits keeps its leading blank and widens the line.
TEST(long_listing, size_wider_than_ten_digits_keeps_its_blank) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/w"), 12345678901L);
    make_file(fx.path("t/x"), 1234567890L);
    set_mtime(fx.path("t/w"), 883958400);
    set_mtime(fx.path("t/x"), 883958400);
    set_mtime(fx.path("t"), 981173106);
    const std::string expected =
        "t/" + std::string(14, ' ') + size_field(fx.path("t")) + " Feb  3  2001\n"
        "  +-- w          12345678901 Jan  5  1998\n"
        "  +-- x          1234567890 Jan  5  1998\n";
    expect_run(run_in(fx, {"dirvex", "-l", "-w", "40", "t"}), expected, "", 0);
}

TEST(long_listing, file_operand_gets_the_block_too) {
    fixture_t fx;
    make_small_tree(fx);
    expect_run(run_in(fx, {"dirvex", "-l", "-w", "30", "t/a"}), "t/a          1234 Jan  5  1998\n", "", 0);
}

TEST(long_listing, month_names) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const struct {
        const char *name;
        time_t mtime;
    } files[] = {
        {"m01", 978696000}, {"m02", 983102400}, {"m03", 983793600},  {"m04", 988200000},
        {"m05", 989064000}, {"m06", 993470400}, {"m07", 994334400},  {"m08", 998740800},
        {"m09", 999691200}, {"m10", 1004011200}, {"m11", 1004961600}, {"m12", 1009281600},
    };
    for (const auto &f : files) {
        make_file(fx.path(std::string("t/") + f.name));
        set_mtime(fx.path(std::string("t/") + f.name), f.mtime);
    }
    set_mtime(fx.path("t"), 981173106);
    const std::string expected = "t/    " + size_field(fx.path("t")) + " Feb  3  2001\n"
                                 "  +-- m01          0 Jan  5  2001\n"
                                 "  +-- m02          0 Feb 25  2001\n"
                                 "  +-- m03          0 Mar  5  2001\n"
                                 "  +-- m04          0 Apr 25  2001\n"
                                 "  +-- m05          0 May  5  2001\n"
                                 "  +-- m06          0 Jun 25  2001\n"
                                 "  +-- m07          0 Jul  5  2001\n"
                                 "  +-- m08          0 Aug 25  2001\n"
                                 "  +-- m09          0 Sep  5  2001\n"
                                 "  +-- m10          0 Oct 25  2001\n"
                                 "  +-- m11          0 Nov  5  2001\n"
                                 "  +-- m12          0 Dec 25  2001\n";
    expect_run(run_in(fx, {"dirvex", "-l", "-w", "30", "t"}), expected, "", 0);
}

// Recent (at most 15724800 s old) and future times show hour and minute, older ones the year.
// The program reads the clock itself, so a run is only judged when the second did not change.
TEST(long_listing, the_182_day_rule_at_its_boundary) {
    fixture_t fx;
    make_dir(fx.path("t"));
    for (const char *n : {"t/a-at", "t/b-ov", "t/c-fu", "t/d-mo"}) make_file(fx.path(n));
    for (int attempt = 0; attempt < 10; attempt++) {
        const time_t now = time(nullptr);
        const time_t at = now - 15724800, over = at - 1, future = now + 40 * 86400;
        const time_t morning = now - now % 86400 - 86400 + 9 * 3600 + 5 * 60;  // yesterday 09:05
        set_mtime(fx.path("t/a-at"), at);
        set_mtime(fx.path("t/b-ov"), over);
        set_mtime(fx.path("t/c-fu"), future);
        set_mtime(fx.path("t/d-mo"), morning);
        set_mtime(fx.path("t"), 981173106);
        run_result_t r = run_in(fx, {"dirvex", "-l", "-w", "40", "t"});
        if (time(nullptr) != now) continue;
        const std::string expected =
            "t/" + std::string(14, ' ') + size_field(fx.path("t")) + " Feb  3  2001\n"
            "  +-- a-at                0" + hour_minute(at) + "\n"
            "  +-- b-ov                0" + year(over) + "\n"
            "  +-- c-fu                0" + hour_minute(future) + "\n"
            "  +-- d-mo                0" + month_day(morning) + "  9:05\n";
        expect_run(r, expected, "", 0);
        return;
    }
    GTEST_SKIP() << "the clock changed its second during every run";
}

// A time before 1970 is still a date the local-time conversion can break down.
TEST(long_listing, time_before_1970_shows_its_year) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/old"));
    set_mtime(fx.path("t/old"), -1);
    set_mtime(fx.path("t"), 981173106);
    struct stat sb;
    ASSERT_EQ(lstat(fx.path("t/old").c_str(), &sb), 0);
    if (sb.st_mtime != -1) GTEST_SKIP() << "the file system cannot store times before 1970";
    const std::string expected = "t/    " + size_field(fx.path("t")) + " Feb  3  2001\n"
                                 "  +-- old          0 Dec 31  1969\n";
    expect_run(run_in(fx, {"dirvex", "-l", "-w", "30", "t"}), expected, "", 0);
}

// On a terminal the window size decides (minus one); a terminal that reports 0 columns falls back
// to COLUMNS minus one (atoi rules, so an empty value gives -1), else 79. The terminal comes from
// script(1), whose new terminal has no size when its input is not a terminal.
TEST(long_listing, width_from_the_terminal_and_columns) {
    const char *script = "/usr/bin/script";
    if (access(script, X_OK) != 0) GTEST_SKIP() << "script(1) is needed to run dirvex on a terminal";
    fixture_t fx;
    make_small_tree(fx);
    const std::string dsz = size_field(fx.path("t"));
    auto tree = [&](int root_pad, int entry_pad) {
        return "t/" + std::string(root_pad, ' ') + dsz + " Feb  3  2001\n" + "  +-- a" +
               std::string(entry_pad, ' ') + "       1234 Jan  5  1998\n";
    };
    struct tty_case_t {
        std::string stty;
        std::vector<std::string> env;
        std::string options;
        std::string out;
    } cases[] = {
        {"", {"COLUMNS=100"}, "", tree(73, 68)},          // width 99
        {"", {"COLUMNS="}, "", tree(0, 0)},                // width -1
        {"", {"COLUMNS=abc"}, "", tree(0, 0)},
        {"", {"COLUMNS=-2147483648"}, "", tree(0, 0)},     // no wrap-around to a huge width
        {"", {}, "", tree(53, 48)},                        // width 79
        {"cols 50", {"COLUMNS=100"}, "", tree(23, 18)},   // the window size wins: 49
        {"cols 50", {}, "-w 64 ", tree(38, 33)},          // -w replaces it unchanged
        {"", {"COLUMNS=100"}, "-w 80 ", tree(54, 49)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stty + " " + (c.env.empty() ? "" : c.env[0]) + " " + c.options);
        run_options_t o;
        o.cwd = fx.root;
        o.env = c.env;
        o.exe = script;
        const std::string cmd = "stty -onlcr " + c.stty + "; exec '" + dirvex_bin() + "' -l " + c.options + "t";
        expect_run(run_dirvex({"script", "-qec", cmd, "/dev/null"}, o), c.out, "", 0);
    }
}

}  // namespace

namespace {

// The long listing of t/ with -w 50: each name takes the given columns before the block.
std::string utf8_listing(const fixture_t &fx, const std::vector<std::pair<std::string, int>> &rows) {
    std::string out = "t/" + std::string(24, ' ') + size_field(fx.path("t")) + " Jan  1  2024\n";
    for (const auto &[text, columns] : rows) {
        bool link = text.rfind("ln@", 0) == 0;
        out += "  +-- " + text + std::string(50 - 6 - 24 - columns, ' ') + (link ? "          6" : "          0") +
               " Jan  1  2024\n";
    }
    return out;
}

// In a UTF-8 locale (LC_CTYPE from the environment) a name takes its display columns: a wide
// character two, a combining mark none; a byte that is not UTF-8, a control and a character that
// cannot be printed one each, as the terminal shows them. In any other locale, bytes.
TEST(long_listing, columns_of_names_in_a_utf8_locale) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const char *const names[] = {
        "bad\xff",                       // not UTF-8
        "c1\xc2\x85",                    // U+0085, a control: a column a byte
        "caf\xc3\xa9",                   // precomposed e acute
        "ctl\x01",                       // control byte
        "cut\xe6\x97",                   // a sequence cut short
        "emoji\xf0\x9f\x98\x80",         // wide emoji
        "e\xcc\x81",                     // e and a combining acute
        "\xc0\xaf",                      // overlong "/"
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt",   // three wide ideographs
        "\xef\xbc\xa1",                  // fullwidth A
    };
    for (const char *n : names) {
        make_file(fx.path("t/") + n);
        set_mtime(fx.path("t/") + n, 1704067200);
    }
    make_symlink("\xe6\x97\xa5\xe6\x9c\xac", fx.path("t/ln"));   // a wide target
    set_mtime(fx.path("t/ln"), 1704067200);
    set_mtime(fx.path("t"), 1704067200);
    const std::string wide_link = "ln@ -> \xe6\x97\xa5\xe6\x9c\xac";
    auto rows = [&](bool utf8) {
        std::vector<std::pair<std::string, int>> r = {
            {names[0], 4}, {names[1], 4}, {names[2], utf8 ? 4 : 5}, {names[3], 4}, {names[4], 5},
            {names[5], utf8 ? 7 : 9}, {names[6], utf8 ? 1 : 3}, {wide_link, utf8 ? 11 : 13}, {names[7], 2},
            {names[8], utf8 ? 10 : 13}, {names[9], utf8 ? 2 : 3},
        };
        return r;
    };
    const std::string by_columns = utf8_listing(fx, rows(true)), by_bytes = utf8_listing(fx, rows(false));
    const struct {
        std::vector<std::string> env;
        const std::string &out;
    } cases[] = {
        {{"LC_ALL=C.UTF-8"}, by_columns},
        {{"LC_ALL=", "LANG=C", "LC_CTYPE=C.UTF-8"}, by_columns},
        {{"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8"}, by_columns},
        {{"LC_ALL=C"}, by_bytes},
        {{"LC_ALL=", "LANG=C.UTF-8", "LC_CTYPE=C"}, by_bytes},
        {{"LC_ALL=xx_XX.UTF-8"}, by_bytes},   // not installed: the C locale stays
    };
    for (const auto &c : cases) {
        std::string label;
        for (const auto &e : c.env) label += e + " ";
        SCOPED_TRACE(label);
        expect_run(run_in(fx, {"dirvex", "-l", "-w", "50", "t"}, {.env = c.env}), c.out, "", 0);
    }
}

}  // namespace
