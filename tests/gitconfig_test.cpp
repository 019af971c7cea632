// The config reader against git itself: each text parsed here and listed by
// `git config --file F --list -z`, which says what git makes of it.
#include "gitconfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// What git lists for the config text: "name=value" lines ("name" alone for a bare key); "" when git rejects it.
std::string git_lists(const std::string &text) {
    // mkstemp fills in the X's in place, so from here on file holds the real name used by the
    // command and by unlink.
    std::string file = (std::filesystem::temp_directory_path() / "dirvex-gitconfig-XXXXXX").string();
    int fd = mkstemp(file.data());
    // Every line of a parsed listing ends in a newline, so "?" can equal none of them and a failed
    // setup shows up as a mismatch.
    if (fd < 0) return "?";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "?";
    close(fd);
    std::string cmd = "GIT_CONFIG_NOSYSTEM=1 HOME=/nonexistent git config --file '" + file + "' --list -z 2>/dev/null";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        // git's exit status is ignored on purpose of the comparison: entries printed before a
        // rejected line still count.
        pclose(p);
    }
    unlink(file.c_str());
    std::string listed;
    // With -z each item ends in NUL, and its first newline parts name from value.
    // "core.worktree\n../src" becomes "core.worktree=../src", and later newlines stay in the
    // value. An item with no newline is a bare key and gets no "=".
    for (size_t at = 0, end; (end = out.find('\0', at)) != std::string::npos; at = end + 1) {
        std::string item = out.substr(at, end - at);
        size_t nl = item.find('\n');
        listed += nl == std::string::npos ? item + "\n" : item.substr(0, nl) + "=" + item.substr(nl + 1) + "\n";
    }
    return listed;
}

// Writes the reader's entries in the form git_lists uses, so the two strings compare directly.
// has_value keeps "[core] bare" ("core.bare") apart from an empty value ("core.worktree=").
std::string parsed(const std::string &text) {
    std::string listed;
    for (const auto &e : gitconfig_parse(text.data(), text.size()))
        listed += e.has_value ? e.name + "=" + e.value + "\n" : e.name + "\n";
    return listed;
}

bool have_git() { return system("git --version >/dev/null 2>&1") == 0; }

TEST(gitconfig, reads_what_git_reads) {
    // The expected text comes from git alone here, so without it there is nothing to check.
    if (!have_git()) GTEST_SKIP() << "git is needed to compare with";
    const char *const texts[] = {
        "[core]\n\tworktree = ../src\n\tbare = false\n",
        "[Core]\n\tWorkTree=/abs/path\n",
        "[core] bare\n",
        "[core]\nbare = true ; comment\nworktree = \"a # b\"  # comment\n",
        "[core]\n  worktree = two  words\t\tand tabs   \n",
        "[core]\nworktree = a\\\n continued\n",
        "[core]\nworktree = \"q\\\"\\\\\\t\\n\"\n",
        "[core]\nworktree =\n",
        "# top\n; also\n[core]\n\n   # indented\nworktree = x\n",
        "\xef\xbb\xbf[core]\r\nworktree = crlf\r\n",
        "[remote \"Origin\"]\nurl = u\n[core \"sub\"]\nworktree = no\n[core]\nworktree = yes\n",
        "[remote \"a\\\"b\\\\c\"]\nurl = u\n",
        "[core.Sub]\nkey = old style\n",
        "[extensions]\n\tworktreeConfig = true\n[core]\nworktree = a\nworktree = b\n",
        "[core]\nbare = yes\nbare = off\nbare = 1\nbare = 0\nbare = 2k\n",
        "[core]\nkey-with-dash = v\n",
    };
    // Whole listings are compared, so order and repeats matter: two worktree lines must give two
    // entries, not just the last. Names are checked as well: "[Core] WorkTree" is listed as
    // core.worktree, while the subsection in [remote "Origin"] keeps its capital.
    for (const char *text : texts) EXPECT_EQ(parsed(text), git_lists(text)) << text;
}

// git lists what it read before a line it rejects, then fails; the reader stops there too.
TEST(gitconfig, stops_at_a_line_git_rejects) {
    const struct { const char *text, *parsed; } cases[] = {
        {"[core]\nworktree = a\n1bad = b\nbare = true\n", "core.worktree=a\n"},
        {"[core]\nworktree = \"open\nbare = true\n", ""},
        {"[core]\nworktree = bad\\escape\n", ""},
        {"key = before any section\n[core]\n-x\n", "key=before any section\n"},
        {"[core\nworktree = a\n", ""},
        {"[core \"unclosed]\nworktree = a\n", ""},
    };
    for (const auto &c : cases) {
        // Well-formed lines after the bad one must not appear. In the first case "1bad" starts
        // with a digit, so "bare = true" below it is never reported and only core.worktree=a
        // remains.
        EXPECT_EQ(parsed(c.text), c.parsed) << c.text;
        // The fixed expectation is checked even without git; with git present, the same string is
        // held against git too, which guards the table itself.
        if (have_git()) {
            EXPECT_EQ(git_lists(c.text), c.parsed) << c.text;
        }
    }
}

TEST(gitconfig, booleans_as_git_takes_them) {
    const struct { const char *value; bool has_value; int want; } cases[] = {
        {"", false, 1},     {"true", true, 1}, {"Yes", true, 1}, {"on", true, 1},    {"false", true, 0},
        {"NO", true, 0},    {"off", true, 0},  {"", true, 0},    {"1", true, 1},     {"0", true, 0},
        {"2k", true, 1},    {"0x0", true, 0},  {"maybe", true, -1}, {"1x", true, -1},
    };
    // The result has three values: 1, 0, and -1 for text that is no boolean. An empty string is
    // true for a bare key but false after "=", so has_value decides. Numbers count as true unless
    // zero: "2k" is 2048, "0x0" is 0, and "1x" has no known suffix.
    for (const auto &c : cases) EXPECT_EQ(gitconfig_bool({"core.bare", c.value, c.has_value}), c.want) << c.value;
}

TEST(gitconfig, reads_only_regular_files) {
    std::string dir = (std::filesystem::temp_directory_path() / "dirvex-gitconfig-dir-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    // A plain blocking open of a FIFO waits for a writer, and none ever comes here, so a reader
    // that did so would hang the test.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    FILE *f = fopen((dir + "/config").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("[core]\n\tbare = true\n", f);
    fclose(f);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_TRUE(gitconfig_read(fd, "fifo").empty());   // never waited on
    EXPECT_TRUE(gitconfig_read(fd, "absent").empty());
    // The regular file is the control: it shows that the empty results above come from the kind of
    // file or its absence, not from the directory descriptor. ASSERT stops the test before an
    // empty result could be indexed.
    ASSERT_EQ(gitconfig_read(fd, "config").size(), 1u);
    EXPECT_EQ(gitconfig_read(fd, "config")[0].name, "core.bare");
    close(fd);
    std::filesystem::remove_all(dir);
}

}  // namespace
