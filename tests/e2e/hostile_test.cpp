// End-to-end: hostile and extreme input, each with its exact result: names of every byte,
// paths and link targets past the 1024-byte buffers, a huge directory, a nasty pattern file,
// wild widths, standard output that fails or goes away, and operands of every special type.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string id_line = "dirvex : Version @(#) $Id: dirvex.cpp,v 1.0 2026/12/30 00:00:00 dirvex Exp $\n";

// The count report: directories, regular files, links, character and block devices, FIFOs, sockets.
std::string counts(int dir, int reg, int lnk, int cdev, int bdev, int fifo, int sock) {
    char b[256];
    snprintf(b, sizeof b,
             "directory     : %5d\nregular file  : %5d\nsymbolic link : %5d\ncharacter dev : %5d\n"
             "block devicek : %5d\nfifo          : %5d\nsocket        : %5d\n",
             dir, reg, lnk, cdev, bdev, fifo, sock);
    return b;
}

// The banner of a run whose words are args (word 0 included).
std::string banner(const std::vector<std::string> &args, int verbose) {
    std::string b = id_line + "verbose level : " + std::to_string(verbose) + "\ndirectory depth : 0\n\n";
    for (size_t i = 0; i < args.size(); i++) b += "arg[" + std::to_string(i) + "] : " + args[i] + "\n";
    return b + "\n";
}

// Word 0 as the program saw it is whatever started it (a wrapper may pass its own path).
std::string with_arg0_as_dirvex(std::string out) {
    size_t at = out.find("arg[0] : ");
    if (at == std::string::npos) return out;
    size_t end = out.find('\n', at);
    return out.replace(at, end - at, "arg[0] : dirvex");
}

std::string bytes(int from, int to) {
    std::string s;
    for (int c = from; c <= to; c++)
        if (c != '/') s += static_cast<char>(c);
    return s;
}

std::string html_escaped(const std::string &s) {
    std::string r;
    for (char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        default: r += c;
        }
    }
    return r;
}

// ==== Names and paths ====

// Every byte but NUL and "/" in names: written back unchanged in text mode, and in HTML mode
// changed only where the four HTML references stand, in HREF, ALT and the visible text.
TEST(hostile, names_of_every_byte) {
    fixture_t fx;
    make_dir(fx.path("d"));
    // Ordered as strcmp orders them: unsigned bytes, a prefix before its extensions.
    const std::vector<std::string> names = {bytes(0x01, 0x3f), bytes(0x01, 0xff), bytes(0x40, 0x7f),
                                            bytes(0x80, 0xbf), bytes(0xc0, 0xff)};
    for (const auto &n : names) make_file(fx.path("d/" + n));
    ASSERT_EQ(names[1].size(), 254u);

    std::string text = "d/\n";
    for (const auto &n : names) text += "  +-- " + n + "\n";
    expect_run(run_in(fx, {"dirvex", "d"}), text, "", 0);

    std::string html = "<PRE>\n<A HREF=\"d\"><IMG SRC=\"internal-gopher-menu\" ALIGN=\"absbottom\" BORDER=0 "
                       "ALT=\"d\">d/</A>\n";
    for (const auto &n : names) {
        const std::string e = html_escaped(n);
        html += "  <A HREF=\"d/" + e + "\"><IMG SRC=\"internal-gopher-unknown\" ALIGN=\"absbottom\" BORDER=0 ALT=\"d/" +
                e + "\">  " + e + "</A>\n";
    }
    expect_run(run_in(fx, {"dirvex", "-h", "d"}), html + "</PRE>\n", "", 0);
}

// A chain of directories whose paths grow past 1023 bytes: an entry whose path still fits
// (1023 bytes) is listed, longer ones are reported by name, and the walk goes on after them.
TEST(hostile, chain_of_directories_past_the_path_buffer) {
    fixture_t fx;
    // Level k (1 to 21) is a name of 50 letters, so the path of level k is 1 + 51 * k bytes.
    auto level_name = [](int k) { return std::string(50, static_cast<char>('a' + k % 26)); };
    std::string path = "c";
    make_dir(fx.path(path));
    for (int k = 1; k <= 21; k++) {
        path += "/" + level_name(k);
        make_dir(fx.path(path));
        if (k == 19) make_file(fx.path(path + "/zz"));   // a sibling after the chain goes on
    }
    const std::string level20 = path.substr(0, path.size() - 51);
    ASSERT_EQ(level20.size(), 1021u);
    make_file(fx.path(level20 + "/f"));    // its path: exactly 1023 bytes
    make_file(fx.path(level20 + "/gg"));   // 1024 bytes: one too many

    std::string expected = "c/\n";
    for (int k = 1; k <= 20; k++) expected += "  " + std::string(4 * (k - 1), ' ') + "+-- " + level_name(k) + "/\n";
    expected += "  " + std::string(4 * 19, ' ') + "|   +-- f\n";
    expected += "  " + std::string(4 * 19, ' ') + "+-- zz\n";
    run_result_t r = run_in(fx, {"dirvex", "c"});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 0);
    // The two messages come in the order the directory is read.
    std::vector<std::string> lines;
    std::istringstream err(r.err);
    for (std::string l; std::getline(err, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"node error gg", "node error " + level_name(21)})) << r.err;

    // As root operands: 1023 bytes are listed, a longer operand is not found.
    const std::string too_long = level20 + "/" + level_name(21);
    expect_run(run_in(fx, {"dirvex", level20 + "/f", too_long, level20 + "/f"}),
               level20 + "/f\n" + level20 + "/f\n", "cannot found " + too_long + "\n", 0);
}

// Link targets around the 1024-byte buffer, as entries (read in their directory) and as root
// operands (read by their path): 1023 bytes whole, 1024 and 4000 bytes cut to 1023.
TEST(hostile, link_targets_past_the_link_buffer) {
    fixture_t fx;
    make_dir(fx.path("d"));
    auto target = [](size_t n, char first) {
        std::string t;
        for (size_t i = 0; i < n; i++) t += static_cast<char>(first + i % 23);
        return t;
    };
    const std::string t1023 = target(1023, 'a'), t1024 = target(1024, 'b'), t4000 = target(4000, 'c');
    make_symlink(t1023, fx.path("d/l1023"));
    make_symlink(t1024, fx.path("d/l1024"));
    make_symlink(t4000, fx.path("d/l4000"));
    const std::string shown[] = {t1023, t1024.substr(0, 1023), t4000.substr(0, 1023)};
    expect_run(run_in(fx, {"dirvex", "d"}),
               "d/\n  +-- l1023@ -> " + shown[0] + "\n  +-- l1024@ -> " + shown[1] + "\n  +-- l4000@ -> " +
                   shown[2] + "\n",
               "", 0);
    expect_run(run_in(fx, {"dirvex", "d/l1023", "d/l1024", "d/l4000"}),
               "d/l1023@ -> " + shown[0] + "\nd/l1024@ -> " + shown[1] + "\nd/l4000@ -> " + shown[2] + "\n", "", 0);
}

// A directory of 100,000 entries: every one listed once, in order, and counted.
TEST(hostile, directory_of_100000_entries) {
    fixture_t fx;
    make_dir(fx.path("d"));
    make_numbered_files(fx.path("d"), 100000);
    run_result_t r = run_in(fx, {"dirvex", "d"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 100001);
    EXPECT_EQ(r.out.size(), 3u + 100000u * 14u);   // "d/\n" and "  +-- f000000\n" each
    EXPECT_EQ(r.out.compare(0, 31, "d/\n  +-- f000000\n  +-- f000001\n"), 0);
    EXPECT_EQ(r.out.compare(3 + 50000 * 14, 14, "  +-- " + numbered_name(50000) + "\n"), 0);
    EXPECT_EQ(r.out.compare(r.out.size() - 14, 14, "  +-- " + numbered_name(99999) + "\n"), 0);

    const std::vector<std::string> args = {"dirvex", "-d", "-V", "1", "d"};
    r = run_in(fx, args);
    EXPECT_EQ(with_arg0_as_dirvex(r.out), banner(args, 1) + "d/\n\n" + counts(1, 100000, 0, 0, 0, 0, 0));
    EXPECT_EQ(r.status, 0);
}

// ==== Pattern file ====

// A line of 10,000 bytes becomes 255-byte patterns and its 55-byte rest; a NUL byte ends the
// text of its read; the last line counts without a line feed. Reported exactly at -V 2.
TEST(hostile, pattern_file_with_long_line_nul_byte_and_no_final_newline) {
    fixture_t fx;
    std::string long_line;
    for (int i = 0; i < 10000; i++) long_line += static_cast<char>('a' + i % 26);
    write_file(fx.path("pats"), long_line + "\n" + std::string("x\0y\n", 4) + "last");
    make_dir(fx.path("e"));
    make_file(fx.path("e/last"));
    make_file(fx.path("e/nomatch"));
    make_file(fx.path("e/x"));

    std::string report;
    for (size_t at = 0; at < long_line.size(); at += 255)
        report += "matching pattern : \"" + long_line.substr(at, 255) + "\"\n";
    report += "matching pattern : \"x\"\nmatching pattern : \"last\"\n";
    const std::vector<std::string> args = {"dirvex", "-V", "2", "-F", "pats", "e"};
    run_result_t r = run_in(fx, args);
    EXPECT_EQ(with_arg0_as_dirvex(r.out), banner(args, 2) + "e/\n  +-- last\n  +-- x\n\n" + report + "\n" +
                                              counts(1, 3, 0, 0, 0, 0, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// ==== Widths ====

// -w of 0, negative and huge values with -l: at 24 or less no blank is added before the
// block; a huge width pads every line to exactly that width. The runs are held to 10 MB of
// output so that a width that wraps around fails the test instead of filling the disk.
TEST(hostile, extreme_widths_with_long_listing) {
    fixture_t fx;
    make_dir(fx.path("d"));
    make_file(fx.path("d/a"), 1234);
    set_mtime(fx.path("d/a"), 946684800);   // 2000-01-01 00:00 UTC
    set_mtime(fx.path("d"), 946684800);
    struct stat sb;
    ASSERT_EQ(lstat(fx.path("d").c_str(), &sb), 0);
    char dir_size[32];
    snprintf(dir_size, sizeof dir_size, " %10ld", static_cast<long>(sb.st_size));
    auto pad = [](long n) { return std::string(n > 0 ? n : 0, ' '); };

    struct width_case_t {
        std::string word;
        long width;
    } cases[] = {{"0", 0}, {"-1", -1}, {"-5", -5}, {"24", 24}, {"-2147483000", -2147483000L},
                 {"-2147483648", -2147483648L}, {"100000", 100000}, {"0x30d40", 200000}};
    for (const auto &c : cases) {
        SCOPED_TRACE("-w " + c.word);
        const std::string expected = "d/" + pad(c.width - 2 - 24) + dir_size + " Jan  1  2000\n" + "  +-- a" +
                                     pad(c.width - 7 - 24) + "       1234 Jan  1  2000\n";
        run_options_t o;
        o.cwd = fx.root;
        o.exe = "/usr/bin/prlimit";
        o.stdout_path = fx.path("out");
        run_result_t r = run_dirvex({"prlimit", "--fsize=10000000", dirvex_bin(), "-l", "-w", c.word, "d"}, o);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string out = read_file(fx.path("out"));
        EXPECT_EQ(out.size(), expected.size());
        EXPECT_TRUE(out == expected) << out.substr(0, 200);
    }
}

// ==== Standard output that fails ====

// A full device: the walk goes on, then one message and status 2, whether the failure comes
// at the last flush (small output) or while the tree is still being written.
TEST(hostile, standard_output_to_a_full_device) {
    fixture_t fx;
    make_dir(fx.path("small"));
    make_file(fx.path("small/a"));
    make_dir(fx.path("large"));
    for (int i = 0; i < 6000; i++) make_file(fx.path("large/some-file-" + std::to_string(100000 + i)));
    for (const char *operand : {"small", "large"}) {
        SCOPED_TRACE(operand);
        run_options_t o;
        o.cwd = fx.root;
        o.stdout_path = "/dev/full";
        run_result_t r = run_dirvex({"dirvex", "-V", "1", operand, "small"}, o);
        EXPECT_EQ(r.err, "dirvex: write error: No space left on device\n");
        EXPECT_EQ(r.status, 2);
    }
}

// A pipe whose reader is gone before dirvex writes: the run ends quietly. With SIGPIPE ignored
// the status is 2; with its default action the signal ends the process.
TEST(hostile, standard_output_to_a_closed_pipe) {
    fixture_t fx;
    make_dir(fx.path("d"));
    for (int i = 0; i < 3000; i++) make_file(fx.path("d/entry-" + std::to_string(i)));
    make_fifo(fx.path("pipe"));
    // The FIFO is opened for reading and writing, then for writing, then the reader is closed.
    const std::string script = "exec 3<>pipe 4>pipe; exec 3<&-; %s exec \"$BIN\" \"$@\" >&4 4>&-";
    struct sigaction sa;
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &sa), 0);
    const bool default_action = sa.sa_handler == SIG_DFL;
    for (bool ignored : {true, false}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
        if (!ignored && !default_action) continue;   // a shell cannot restore an ignored signal
        std::string s = script;
        s.replace(s.find("%s"), 2, ignored ? "trap '' PIPE;" : "");
        run_options_t o;
        o.cwd = fx.root;
        o.exe = "/bin/sh";
        o.env = {"BIN=" + dirvex_bin()};
        // The banner case: a write that fails before the walk stops the run there, so
        // the missing operand is never looked at.
        const std::vector<std::string> runs[] = {
            {"d"}, {"pipe"}, {"-V", "1", "-f", std::string(70000, 'a'), "missing", "d"}};
        for (const auto &words : runs) {
            SCOPED_TRACE(words[0]);
            std::vector<std::string> args = {"sh", "-c", s, "dirvex"};
            args.insert(args.end(), words.begin(), words.end());
            run_result_t r = run_dirvex(args, o);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, ignored ? 2 : 128 + SIGPIPE);
        }
    }
}

// ==== Special operands ====

// A FIFO, a socket, a device and a dangling link as operands: one line each, never opened or
// followed, each counted in its own line of the report.
TEST(hostile, special_files_as_operands) {
    fixture_t fx;
    make_fifo(fx.path("fifo"));
    make_symlink("nowhere", fx.path("dangling"));
    make_socket(fx.path("sock"));

    const std::vector<std::string> args = {"dirvex", "-V", "1", "fifo", "sock", "/dev/null", "dangling"};
    run_result_t r = run_in(fx, args);
    EXPECT_EQ(with_arg0_as_dirvex(r.out), banner(args, 1) + "fifo\nsock\n/dev/null\ndangling@ -> nowhere\n\n" +
                                              counts(0, 0, 1, 1, 0, 1, 1));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
