// End-to-end: dirvex on a pseudo-terminal. Lines longer than any buffer must come out
// whole and unchanged, and on a terminal (only there) control bytes of names show as "?",
// on standard output and in the messages on standard error. Hyperlinks of names are the
// bytes ls writes, and change nothing that shows.
#include "harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What a run on a terminal gets besides: variables, and one stream sent to a file instead.
struct tty_setup_t {
    std::vector<std::string> env = {};   // NAME=value words set for dirvex
    int to_file = -1;                    // STDOUT_FILENO or STDERR_FILENO: that stream goes to a file
    std::string exe = {};                // the program run (args[0] its word 0), "" for dirvex
};

// Runs dirvex on a new pseudo-terminal of the given width, in cwd, TZ=UTC and LC_ALL=C
// unless setup names another locale; the terminal
// adds no carriage returns, so its bytes are exactly what dirvex wrote. Both streams go
// to the terminal (all in out), unless setup sends one to a file: then out holds what
// standard output got and err what standard error got, each from where it went.
//
// dirvex is not made the terminal's session leader: a leader's exit hangs the terminal
// up, and on a loaded machine the last lines written before it could be lost to the
// reader. The parent holds the terminal's other end open until dirvex is reaped, so
// everything written is still there to read; closing it then ends the reading.
run_result_t run_on_terminal(const std::string &cwd, const std::vector<std::string> &args, int cols,
                             const tty_setup_t &setup = {}) {
    const std::string other = cwd + "/.other-stream";
    struct termios tio = {};
    tio.c_iflag = 0;
    tio.c_oflag = 0;   // no ONLCR: "\n" stays "\n"
    tio.c_cflag = CS8 | CREAD;
    tio.c_lflag = 0;
    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = static_cast<unsigned short>(cols);
    int master = -1, slave = -1;
    run_result_t r{"", "", -1};
    if (openpty(&master, &slave, nullptr, &tio, &ws) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        close(master);
        for (int fd = 0; fd <= 2; fd++)
            if (dup2(slave, fd) < 0) _exit(126);
        close(slave);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "C", 1);
        unsetenv("COLUMNS");
        for (const auto &e : setup.env) putenv(const_cast<char *>(e.c_str()));
        if (setup.to_file >= 0) {
            int fd = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, setup.to_file) < 0) _exit(126);
            close(fd);
        }
        std::vector<char *> argv;
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(setup.exe.empty() ? dirvex_bin().c_str() : setup.exe.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) {
        close(master);
        close(slave);
        return r;
    }
    int status = 0;
    bool reaped = false;
    char buf[65536];
    for (;;) {
        if (!reaped) {
            // Read while dirvex runs so it never blocks on a full terminal.
            struct pollfd pfd = {master, POLLIN, 0};
            if (poll(&pfd, 1, 20) <= 0 || !(pfd.revents & POLLIN)) {
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    reaped = true;
                    close(slave);   // the last writer gone: reads drain, then fail
                }
                continue;
            }
        }
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) r.out.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else if (reaped) break;   // EIO: everything written has been read
    }
    close(master);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (setup.to_file >= 0) {
        std::string file = read_file(other);
        unlink(other.c_str());
        if (setup.to_file == STDOUT_FILENO) std::swap(r.out, r.err);
        (setup.to_file == STDOUT_FILENO ? r.out : r.err) = file;
    }
    return r;
}

// Makes root and a chain of directories name/name/... below it; returns the deepest one.
std::string make_chain(const std::string &root, const std::string &name, int levels) {
    make_dir(root);
    std::string p = root;
    for (int i = 0; i < levels; i++) {
        p += "/" + name;
        make_dir(p);
    }
    return p;
}

// Long lines on a terminal carry the same bytes as through a pipe of the same width
// (stderr goes to the terminal too, and these runs write nothing there).
TEST(terminal, long_lines_come_out_whole) {
    fixture_t fx;
    make_dir(fx.path("lt"));
    make_symlink(std::string(1100, 'x'), fx.path("lt/l"));
    make_chain(fx.path("n"), std::string(255, 'n'), 2);
    make_chain(fx.path("d"), "a", 510);
    make_dir(fx.path("w"));
    make_file(fx.path("w/f"), 42);
    set_mtime(fx.path("w/f"), 946684800);
    set_mtime(fx.path("w"), 946684800);
    const std::string pattern(2000, 'p');
    struct tty_case_t {
        const char *what;
        std::vector<std::string> tty_args;    // on a terminal of cols columns
        int cols;
        std::vector<std::string> pipe_args;   // the same listing through a pipe
    } cases[] = {
        {"1,100-byte link target", {"dirvex", "lt"}, 80, {"dirvex", "lt"}},
        {"255-byte names, -H", {"dirvex", "-H", "n"}, 80, {"dirvex", "-H", "n"}},
        {"510 levels, -H", {"dirvex", "-H", "d"}, 80, {"dirvex", "-H", "d"}},
        {"510 levels, -l", {"dirvex", "-l", "d"}, 80, {"dirvex", "-l", "-w", "79", "d"}},
        {"-l on 20,000 columns", {"dirvex", "-l", "w"}, 20000, {"dirvex", "-l", "-w", "19999", "w"}},
        {"-V 1 banner over 1 KiB", {"dirvex", "-V", "1", "-f", pattern, "w"}, 80,
         {"dirvex", "-V", "1", "-f", pattern, "w"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        run_result_t piped = run_in(fx, c.pipe_args);
        ASSERT_EQ(piped.status, 0);
        ASSERT_EQ(piped.err, "");
        run_result_t tty = run_on_terminal(fx.root, c.tty_args, c.cols);
        EXPECT_EQ(tty.status, 0);
        EXPECT_EQ(tty.out.size(), piped.out.size());
        EXPECT_TRUE(tty.out == piped.out) << tty.out.substr(0, 300);
    }
}

// Control bytes of names and link targets show as "?" on a terminal, one column each, so the
// long listing keeps its columns; through a pipe the bytes stay as they are.
TEST(terminal, control_bytes_of_names_are_masked) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const std::string osc = "a\033]52;c;SGVsbG8=\a";   // would write the clipboard
    make_file(fx.path("t/" + osc), 7);
    make_symlink("x\033[2Jy\x7f", fx.path("t/l\x01"));
    set_mtime(fx.path("t/" + osc), 946684800);
    struct stat sb;
    ASSERT_EQ(lstat(fx.path("t/l\x01").c_str(), &sb), 0);
    const std::string link_size = std::to_string(sb.st_size);
    auto listing = [&](const std::string &name, const std::string &link, const std::string &target) {
        return "t/\n  +-- " + name + "\n  +-- " + link + "@ -> " + target + "\n";
    };
    run_result_t tty = run_on_terminal(fx.root, {"dirvex", "t"}, 80);
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(tty.out, listing("a?]52;c;SGVsbG8=?", "l?", "x?[2Jy?"));
    expect_run(run_in(fx, {"dirvex", "t"}), listing(osc, "l\x01", "x\033[2Jy\x7f"), "", 0);

    // The size column ends at the same place with and without the masking.
    run_result_t tty_long = run_on_terminal(fx.root, {"dirvex", "-l", "-w", "60", "t"}, 80);
    run_result_t pipe_long = run_in(fx, {"dirvex", "-l", "-w", "60", "t"});
    ASSERT_EQ(tty_long.out.size(), pipe_long.out.size());
    for (size_t i = 0; i < pipe_long.out.size(); i++) {
        unsigned char c = static_cast<unsigned char>(pipe_long.out[i]);
        char expected = (c < 0x20 && c != '\n') || c == 0x7f ? '?' : pipe_long.out[i];
        ASSERT_EQ(tty_long.out[i], expected) << "at byte " << i;
    }
}

// In a UTF-8 locale a masked control byte is one column beside the characters' own columns.
TEST(terminal, masked_bytes_beside_wide_characters_in_a_utf8_locale) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/\x01\xe6\x97\xa5x"));
    set_mtime(fx.path("t/\x01\xe6\x97\xa5x"), 946684800);
    set_mtime(fx.path("t"), 946684800);
    run_result_t tty = run_on_terminal(fx.root, {"dirvex", "-l", "-w", "40", "t"}, 80, tty_setup_t{{"LC_ALL=C.UTF-8"}});
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(tty.out, "t/" + std::string(14, ' ') + size_field(fx.path("t")) + " Jan  1  2000\n" +
                           "  +-- ?\xe6\x97\xa5x" + std::string(6, ' ') + "          0 Jan  1  2000\n");
}

// In a UTF-8 locale a terminal drops a byte that is part of no character, so each such
// byte shows as "?", one column as the long listing counts it: every -l line ends at the
// width. ls shows the same names, but for an incomplete character at the very end of a
// name, one "?" there and one a byte here. Through a pipe the bytes stay as they are.
TEST(terminal, bytes_that_are_not_utf8_are_masked_in_a_utf8_locale) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const struct {
        std::string name, shown;
        bool as_ls;
    } cases[] = {
        {"bad\xff", "bad?", true},
        {"lone\x80x", "lone?x", true},
        {"mid\xe2\x82x", "mid??x", true},
        {"sur\xed\xa0\x80", "sur???", true},                  // a surrogate
        {"over\xc0\xaf", "over??", true},                      // an overlong "/"
        {"wide\xe6\x97\xa5\xff", "wide\xe6\x97\xa5?", true},  // two columns, then one
        {"ok\xc3\xa9", "ok\xc3\xa9", true},
        {"tail\xe2\x82", "tail??", false},
    };
    for (const auto &c : cases) {
        make_file(fx.path("t/" + c.name));
        set_mtime(fx.path("t/" + c.name), 946684800);
    }
    const tty_setup_t utf8 = {{"LC_ALL=C.UTF-8"}};
    tty_setup_t ls = utf8;
    ls.exe = "/bin/ls";
    ls.env.push_back("QUOTING_STYLE=literal");
    const std::string piped = run_in(fx, {"dirvex", "-l", "-w", "40", "t"}, {.env = utf8.env}).out;
    std::string expected = piped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        size_t at = expected.find("+-- " + c.name + " ");
        ASSERT_NE(at, std::string::npos);
        expected.replace(at + 4, c.name.size(), c.shown);
        if (c.as_ls && access("/bin/ls", X_OK) == 0) {
            EXPECT_EQ(run_on_terminal(fx.path("t"), {"ls", "-d", c.name}, 80, ls).out, c.shown + "\n");
        }
    }
    run_result_t tty = run_on_terminal(fx.root, {"dirvex", "-l", "-w", "40", "t"}, 80, utf8);
    EXPECT_EQ(tty.status, 0);
    EXPECT_EQ(tty.out, expected);
    // Every line is 40 columns: one a byte, but the wide character's two in three bytes.
    for (size_t start = 0, nl; (nl = tty.out.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = tty.out.substr(start, nl - start);
        EXPECT_EQ(line.size() - (line.find("\xe6\x97\xa5") != std::string::npos ? 1 : 0) -
                      (line.find("\xc3\xa9") != std::string::npos ? 1 : 0), 40u) << line;
    }
    // The pipe kept the names as they are (found above), and so does a terminal outside
    // a UTF-8 locale, where every byte above 159 is a character.
    EXPECT_NE(run_on_terminal(fx.root, {"dirvex", "t"}, 80, {{"LC_ALL=C"}}).out.find("bad\xff\n"), std::string::npos);
}

// Random trees of long printable names and random options: the terminal gets the very bytes
// a pipe gets, whatever the line lengths.
TEST(terminal, random_listings_match_the_pipe) {
    std::mt19937 rng(20261230);
    const char *option_sets[][3] = {{"-l", nullptr}, {"-H", nullptr}, {"-h", "-l"}, {"-t", "-r"}, {"-z", nullptr},
                                    {"-d", nullptr}, {"-V", "2"}, {nullptr}};
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        fixture_t fx;
        std::vector<std::string> dirs = {fx.path("r")};
        make_dir(dirs[0]);
        for (int i = 0; i < 40; i++) {
            std::string name(1 + rng() % 250, 'a' + static_cast<char>(rng() % 26));
            name += std::to_string(i);
            const std::string &parent = dirs[rng() % dirs.size()];
            // Paths stay within the walk's path buffer: no "node error" on either run.
            if (parent.size() - fx.root.size() + name.size() > 900) continue;
            std::string p = parent + "/" + name;
            switch (rng() % 3) {
            case 0: make_dir(p); dirs.push_back(p); break;
            case 1: make_file(p, rng() % 100000); break;
            default: make_symlink(std::string(1 + rng() % 2000, 'x'), p); break;
            }
        }
        const char *const *set = option_sets[rng() % (sizeof option_sets / sizeof option_sets[0])];
        std::vector<std::string> args = {"dirvex", "-w", std::to_string(rng() % 3000)};
        for (int k = 0; k < 3 && set[k]; k++) args.push_back(set[k]);
        args.push_back("r");
        run_result_t piped = run_in(fx, args);
        run_result_t tty = run_on_terminal(fx.root, args, 1 + static_cast<int>(rng() % 500));
        EXPECT_EQ(tty.status, piped.status);
        ASSERT_EQ(piped.err, "");
        EXPECT_TRUE(tty.out == piped.out) << "sizes " << tty.out.size() << " " << piped.out.size();
    }
}

// Terminal controls of every kind in names and link targets, one "?" a byte: C0 and DEL,
// the two-byte UTF-8 forms of the C1 controls (C2 80..C2 9F) in any locale, and the single
// bytes 0x80..0x9F outside a UTF-8 locale (an 8-bit terminal takes 0x9b for CSI and 0x9d
// for OSC); in a UTF-8 locale such a byte is part of a character, as in the euro sign, or,
// alone, a byte that is not UTF-8 and is masked as such. A locale that is not installed
// is the C locale. Through a pipe the bytes stay as they are.
TEST(terminal, c1_controls_of_names_are_masked_by_locale) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const std::vector<std::string> names = {"a\033]0;title\a", "b\033[41m",         "c\xc2\x9b" "41m",
                                            "d\xc2\x9d" "0;t\xc2\x9c", "e\x9b" "41m", "f\xe2\x82\xac",
                                            "g\xc3\xa9"};
    for (const auto &n : names) make_file(fx.path("t/" + n));
    const std::string target = "\xc2\x9b" "2J\x9b" "2J";
    make_symlink(target, fx.path("t/l"));
    auto listing = [](const std::vector<std::string> &shown, const std::string &link) {
        std::string s = "t/\n";
        for (const auto &n : shown) s += "  +-- " + n + "\n";
        return s + "  +-- l@ -> " + link + "\n";
    };
    const std::vector<std::string> eight_bit = {"a?]0;title?", "b?[41m",         "c??41m",    "d??0;t??",
                                                "e?41m",       "f\xe2?\xac", "g\xc3\xa9"};
    std::vector<std::string> utf8 = eight_bit;
    utf8[5] = names[5];
    struct locale_case_t {
        const char *locale;
        std::vector<std::string> shown;
        std::string link;
    } cases[] = {
        {"C", eight_bit, "??2J?2J"},
        {"C.UTF-8", utf8, "??2J?2J"},
        {"xx_XX.UTF-8", eight_bit, "??2J?2J"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        const tty_setup_t setup = {{std::string("LC_ALL=") + c.locale}};
        run_result_t tty = run_on_terminal(fx.root, {"dirvex", "t"}, 80, setup);
        EXPECT_EQ(tty.status, 0);
        EXPECT_EQ(tty.out, listing(c.shown, c.link));
        expect_run(run_in(fx, {"dirvex", "t"}, {.env = setup.env}), listing(names, target), "", 0);
        // One "?" a byte: the long listing is the pipe's with the names masked, columns and all.
        run_result_t tty_long = run_on_terminal(fx.root, {"dirvex", "-l", "-w", "60", "t"}, 80, setup);
        std::string expected = run_in(fx, {"dirvex", "-l", "-w", "60", "t"}, {.env = setup.env}).out;
        for (size_t i = 0; i <= names.size(); i++) {
            const std::string &raw = i < names.size() ? names[i] : target;
            size_t at = expected.find(raw);
            ASSERT_NE(at, std::string::npos) << raw;
            expected.replace(at, raw.size(), i < names.size() ? c.shown[i] : c.link);
        }
        EXPECT_EQ(tty_long.out, expected);
    }
}

#ifdef FAULTINJECT_LIB
// The names in "node error", "error opendir" and "cannot found" are masked when standard
// error is a terminal, by its own test whatever standard output is, and only then.
TEST(terminal, names_in_messages_are_masked_on_a_terminal) {
    fixture_t fx;
    const std::string ctl = "\033]0;x\a\xc2\x9b\x9b";
    make_dir(fx.path("t"));
    make_file(fx.path("t/v" + ctl));   // vanishes before its status is taken
    make_dir(fx.path("t/s" + ctl));    // cannot be opened
    make_file(fx.path("t/w"));
    const char *asan = getenv("ASAN_OPTIONS");
    const std::vector<std::string> faults = {
        "LD_PRELOAD=" FAULTINJECT_LIB,
        "ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
        "FAULT_LSTAT_NAME=v" + ctl, "FAULT_OPENDIR=/s" + ctl};
    const std::vector<std::string> args = {"dirvex", "t", "m" + ctl};
    auto listing = [](const std::string &c) { return "t/\n  +-- s" + c + "/\n  +-- w\n"; };
    auto messages = [](const std::string &c) {
        return "node error v" + c + "\nerror opendir t/s" + c + "\ncannot found m" + c + "\n";
    };
    for (const char *locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const std::string masked = "?]0;x????";   // the lone 0x9b: a C1 control, or not UTF-8
        tty_setup_t setup = {faults};
        setup.env.push_back(std::string("LC_ALL=") + locale);
        setup.to_file = STDOUT_FILENO;
        expect_run(run_on_terminal(fx.root, args, 80, setup), listing(ctl), messages(masked), 0);
        setup.to_file = STDERR_FILENO;
        expect_run(run_on_terminal(fx.root, args, 80, setup), listing(masked), messages(ctl), 0);
        std::vector<std::string> piped = {faults.begin() + 2, faults.end()};
        piped.push_back(std::string("LC_ALL=") + locale);
        expect_run(run_faulty(fx, args, piped), listing(ctl), messages(ctl), 0);
    }
}
#endif

}  // namespace

namespace {

// The OSC 8 sequences of a text, each whole, in order.
std::vector<std::string> link_sequences(const std::string &text) {
    std::vector<std::string> seqs;
    for (size_t p = 0; (p = text.find("\033]8;;", p)) != std::string::npos;) {
        size_t end = text.find('\a', p);
        if (end == std::string::npos) break;
        seqs.push_back(text.substr(p, end + 1 - p));
        p = end + 1;
    }
    return seqs;
}

// The text without its OSC 8 sequences.
std::string without_links(std::string text) {
    for (size_t p; (p = text.find("\033]8;;")) != std::string::npos;) text.erase(p, text.find('\a', p) + 1 - p);
    return text;
}

// Each name links to file://HOST/absolute/path in the very bytes ls --hyperlink=always
// writes around it: every byte 0x01-0xFF of a name, the operand made absolute in
// several spellings.
TEST(terminal, hyperlinks_are_the_ones_ls_writes) {
    if (access("/bin/ls", X_OK) != 0) GTEST_SKIP() << "no ls";
    fixture_t fx;
    make_dir(fx.path("hb"));
    for (int b = 1; b < 256; b++)
        if (b != '/') make_file(fx.path("hb/x" + std::string(1, static_cast<char>(b)) + "y"));
    std::string high;
    for (int b = 0x80; b < 256; b++) high += static_cast<char>(b);
    make_file(fx.path("hb/" + high));
    tty_setup_t ls;
    ls.exe = "/bin/ls";
    ls.env = {"QUOTING_STYLE=literal"};
    const std::vector<std::string> names = link_sequences(run_on_terminal(fx.path("hb"), {"ls", "-1", "-A", "--hyperlink=always"}, 80, ls).out);
    ASSERT_EQ(names.size(), 2u * 255);   // 254 names of one byte each and one of 0x80-0xFF
    const std::string root = link_sequences(run_on_terminal(fx.root, {"ls", "-d", "--hyperlink=always", "hb"}, 80, ls).out)[0];
    const struct {
        const char *cwd, *operand;
    } spellings[] = {{"", "hb"}, {"", "./hb/"}, {"hb", "."}, {"hb", "../hb"}, {"", ""}};
    for (const auto &sp : spellings) {
        std::string operand = *sp.operand ? sp.operand : fx.path("hb");
        SCOPED_TRACE(operand);
        run_result_t r = run_on_terminal(fx.path(sp.cwd), {"dirvex", "--hyperlink=always", operand}, 80);
        EXPECT_EQ(r.status, 0);
        std::vector<std::string> seqs = link_sequences(r.out);
        ASSERT_EQ(seqs.size(), 2 + names.size());
        EXPECT_EQ(seqs[0], root);
        EXPECT_EQ(seqs[1], "\033]8;;\a");
        EXPECT_TRUE(std::vector<std::string>(seqs.begin() + 2, seqs.end()) == names);
    }
}

// An operand through a symbolic link and ".." links to the file it names, resolved as ls
// resolves it, not to a path through the link; the entries below follow its resolved path.
// An operand that is itself a link is named as every link is, never followed (ls follows it).
TEST(terminal, hyperlinks_resolve_the_operand_as_ls_does) {
    if (access("/bin/ls", X_OK) != 0) GTEST_SKIP() << "no ls";
    fixture_t fx;
    make_dir(fx.path("hl"));
    make_file(fx.path("hl/Makefile"));
    make_dir(fx.path("else"));
    make_dir(fx.path("else/tgt"));
    make_file(fx.path("else/Makefile"));
    make_file(fx.path("else/tgt/f"));
    make_symlink("../else/tgt", fx.path("hl/deep"));
    tty_setup_t ls;
    ls.exe = "/bin/ls";
    ls.env = {"QUOTING_STYLE=literal"};
    auto ls_links = [&](const std::vector<std::string> &args) {
        return link_sequences(run_on_terminal(fx.path("hl"), args, 80, ls).out);
    };
    const struct {
        const char *operand;
        std::vector<const char *> dirs;   // the directories listed, the operand's own first
    } cases[] = {
        {"deep/..", {"deep/..", "deep/../tgt"}},
        {"deep/", {"deep/"}},
        {"./deep/../tgt", {"./deep/../tgt"}},
        {"deep/../Makefile", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operand);
        std::vector<std::string> expected = ls_links({"ls", "-d", "--hyperlink=always", c.operand});
        expected.pop_back();   // the end of the link
        for (const char *dir : c.dirs) {
            for (const auto &seq : ls_links({"ls", "-1", "--hyperlink=always", dir}))
                if (seq != "\033]8;;\a") expected.push_back(seq);
        }
        std::vector<std::string> got;
        for (const auto &seq : link_sequences(run_on_terminal(fx.path("hl"), {"dirvex", "--hyperlink=always", c.operand}, 80).out))
            if (seq != "\033]8;;\a") got.push_back(seq);
        EXPECT_EQ(got, expected);
    }
    const std::vector<std::string> dir = ls_links({"ls", "-d", "--hyperlink=always", "."});
    const std::vector<std::string> link = link_sequences(run_on_terminal(fx.path("hl"), {"dirvex", "--hyperlink=always", "deep"}, 80).out);
    ASSERT_EQ(link.size(), 2u);
    EXPECT_EQ(link[0], dir[0].substr(0, dir[0].size() - 1) + "/deep\a");
}

// The links change nothing that shows: the text without them is the plain listing,
// colours go around them as ls puts them; auto links only on a terminal, and HTML,
// JSON and the web page never get them.
TEST(terminal, hyperlinks_show_nothing_and_keep_out_of_documents) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/sub"));
    make_file(fx.path("t/sub/a\tb"));
    make_symlink("sub", fx.path("t/ln"));
    for (const char *w : {"", "-l", "--color=always"}) {
        std::vector<std::string> plain = {"dirvex", "t"}, linked = {"dirvex", "--hyperlink", "t"};
        if (*w) plain.insert(plain.begin() + 1, w), linked.insert(linked.begin() + 1, w);
        SCOPED_TRACE(w);
        std::string expected = run_on_terminal(fx.root, plain, 80).out;
        run_result_t r = run_on_terminal(fx.root, linked, 80);
        EXPECT_EQ(link_sequences(r.out).size(), 8u);
        EXPECT_EQ(without_links(r.out), expected);
        linked[1 + (*w ? 1 : 0)] = "--hyperlink=auto";
        EXPECT_EQ(run_on_terminal(fx.root, linked, 80).out, r.out);
    }
    std::string colored = run_on_terminal(fx.root, {"dirvex", "--color=always", "--hyperlink=always", "t"}, 80).out;
    EXPECT_NE(colored.find("\033[01;34m\033]8;;file://"), std::string::npos) << colored;
    EXPECT_NE(colored.find("sub\033]8;;\a\033[0m"), std::string::npos) << colored;
    for (const char *mode : {"-h", "-H", "--json", "--html-page"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(run_on_terminal(fx.root, {"dirvex", "--hyperlink=always", mode, "t"}, 80).out,
                  run_on_terminal(fx.root, {"dirvex", mode, "t"}, 80).out);
    }
    expect_run(run_in(fx, {"dirvex", "--hyperlink=auto", "t"}), run_in(fx, {"dirvex", "t"}).out, "", 0);
    expect_run(run_in(fx, {"dirvex", "--hyperlink=always", "--hyperlink=never", "t"}), run_in(fx, {"dirvex", "t"}).out,
               "", 0);
    EXPECT_EQ(link_sequences(run_in(fx, {"dirvex", "--hyperlink", "t"}).out).size(), 8u);
}

}  // namespace

namespace {

// Columns of a line as a terminal with a Nerd Font shows it: a private-use glyph
// one, a wide character two, and in the C locale every other byte one.
long shown_columns(const std::string &line, bool utf8) {
    long cols = 0;
    for (size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0xEE || c == 0xEF) {   // U+E000-U+FFFF: the glyphs, or wide forms in UTF-8
            unsigned cp = (c & 0x0F) << 12 | (line[i + 1] & 0x3F) << 6 | (line[i + 2] & 0x3F);
            cols += cp >= 0xFF00 && cp <= 0xFF60 ? 2 : 1;
            i += 3;
        } else if (utf8 && c >= 0xE0) {
            cols += 2;   // the fixture's other three-byte characters are all wide
            i += 3;
        } else {
            cols += 1;
            i += utf8 && c >= 0xC0 ? 2 : 1;
        }
    }
    return cols;
}

// --icons=auto draws on a terminal, and the long listing's lines keep the width they
// have without icons: a glyph counts one column in either locale.
TEST(terminal, icons_keep_the_long_listing_width) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/sub"));
    for (const char *f : {"t/a.c", "t/Makefile", "t/sub/notes.md", "t/sub/x"}) make_file(fx.path(f), 99);
    make_symlink("a.c", fx.path("t/l"));
    make_file(fx.path("t/\xe6\x97\xa5\xe6\x9c\xac.txt"), 5);   // two wide characters
    make_file(fx.path("t/caf\xc3\xa9.png"), 5);
    for (const char *locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        bool utf8 = std::string(locale) != "C";
        tty_setup_t setup{{std::string("LC_ALL=") + locale}};
        std::vector<std::string> args = {"dirvex", "-l", "-w", "60", "t"};
        if (!utf8) args.insert(args.end() - 1, "--exclude=*[\xc3\xe6]*");   // one column a byte there
        run_result_t plain = run_on_terminal(fx.root, args, 100, setup);
        args.insert(args.begin() + 1, "--icons=auto");
        run_result_t iconed = run_on_terminal(fx.root, args, 100, setup);
        ASSERT_EQ(iconed.status, 0);
        std::stringstream with(iconed.out), without(plain.out);
        int lines = 0;
        for (std::string a, b; std::getline(with, a) && std::getline(without, b); lines++) {
            EXPECT_EQ(shown_columns(a, utf8), 60) << a;
            EXPECT_EQ(shown_columns(b, utf8), 60) << b;
            EXPECT_EQ(a.size(), b.size() + 2) << a;   // four bytes of glyph and blank for two of padding
        }
        EXPECT_EQ(lines, utf8 ? 9 : 7);
    }
}

}  // namespace

// An operand that cannot be found and names options (it stood after a directory) gets a
// line after "cannot found" on a terminal, which says where options go; one that names
// none, and every run on a pipe or into a file, gets the one line it always got.
TEST(terminal, options_after_a_directory_get_a_hint) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const std::string hint = "dirvex: options go before the directories: reading options stops at the first one\n";
    const struct {
        const char *operand;
        bool hinted;
    } cases[] = {
        {"-l", true},        {"-lr", true},  {"-D", true},  {"-w80", true}, {"--prune", true}, {"--du=disk", true},
        {"--no-dotfiles", true}, {"--pru", true}, {"-p", true}, {"-L", true},
        {"-q", false},       {"--bogus", false}, {"--du=x", true}, {"-", false}, {"--", false}, {"x-l", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operand);
        const std::vector<std::string> args = {"dirvex", "t", c.operand};
        std::string lost = std::string("cannot found ") + c.operand + "\n";
        tty_setup_t setup;
        setup.to_file = STDOUT_FILENO;
        expect_run(run_on_terminal(fx.root, args, 80, setup), "t/\n", lost + (c.hinted ? hint : ""), 0);
        setup.to_file = STDERR_FILENO;   // standard error into a file: no hint
        expect_run(run_on_terminal(fx.root, args, 80, setup), "t/\n", lost, 0);
        expect_run(run_in(fx, args), "t/\n", lost, 0);
    }
}
