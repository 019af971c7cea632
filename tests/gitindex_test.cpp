// The index reader against git's own listing of the same index: every version,
// conflicts, sparse checkouts with and without a sparse index, and broken files.
#include "gitindex.h"

#include "git_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// "mode stage path" lines, as `git ls-files -s` gives them without the object name,
// with "S " before the skip-worktree ones and "I " before intent-to-add ones.
std::string listing(const std::vector<gitindex_entry_t> &entries) {
    std::string text;
    char mode[16];
    for (const auto &e : entries) {
        // Six digits with leading zeros keep a directory entry's mode as 040000, the way git
        // spells it, so the two texts can be compared directly.
        snprintf(mode, sizeof mode, "%06o", e.mode);
        // An entry can carry both marks, S first. The git_listing pipeline adds only S, so an
        // index with intent-to-add entries has to be compared with a literal text instead.
        text += std::string(e.skip_worktree ? "S " : "") + (e.intent_to_add ? "I " : "") + mode + " " +
                std::to_string(e.stage) + " " + e.path + "\n";
    }
    return text;
}

// git's view of the same: ls-files -s with the tag of -t for skip-worktree entries.
const char *git_listing =
    "git -c core.quotePath=false ls-files -s --sparse | sed \"s/ [0-9a-f]* \\([0-3]\\)\t/ \\1 /\" > s; "
    "git -c core.quotePath=false ls-files -t --sparse | cut -c1 > t; "
    "paste -d\" \" t s | sed \"s/^S /S /; s/^[^S] //\"";

std::vector<gitindex_entry_t> read_index(const git_fixture_t &fx, const std::string &repo) {
    std::vector<gitindex_entry_t> entries;
    std::string err;
    EXPECT_TRUE(gitindex_read(AT_FDCWD, (fx.root + "/" + repo + "/.git/index").c_str(), 20, false, &entries, &err)) << err;
    return entries;
}

TEST(gitindex, every_version_reads_as_git_lists_it) {
    // git writes version 3 only when some entry has extended flags, and version 2 otherwise. The
    // plain version 3 case therefore yields a version 2 file; the skip-worktree bit of the last
    // case makes a real version 3.
    struct version_case { const char *setup; } cases[] = {
        {"git update-index --index-version 2"},
        {"git update-index --index-version 3"},
        {"git update-index --index-version 4"},
        {"git update-index --index-version 4 && git update-index --skip-worktree d/e/f"},
        {"git update-index --index-version 3 && git update-index --skip-worktree a"},
    };
    for (const auto &c : cases) {
        git_fixture_t fx;
        // In version 4 each entry says how many bytes to drop from the path before it. The path of
        // 200 zeros is 216 bytes long with its directories, and "sp ace" follows it with nothing
        // in common, so the count is 216, too large for a one-byte number (at most 127). The link
        // and d/e/g add modes 120000 and 100755.
        fx.sh("git init -q r && cd r && mkdir -p d/e long/name/below && echo 1 > a && echo 2 > d/e/f && "
              "echo 3 > d/e/g && ln -s a link && chmod +x d/e/g && "
              "n=$(printf \"%0200d\" 0) && echo 4 > long/name/below/$n && "
              "touch \"sp ace\" \"caf\xc3\xa9\" && git add -A && git commit -qm one && " + std::string(c.setup));
        EXPECT_EQ(listing(read_index(fx, "r")), fx.out(std::string("cd r && ") + git_listing)) << c.setup;
    }
}

TEST(gitindex, conflicts_intent_to_add_and_sparse_index) {
    git_fixture_t fx;
    fx.sh("git init -q r && cd r && echo base > c && mkdir -p in out/deep && echo x > in/x && "
          "echo y > out/deep/y && git add -A && git commit -qm base && git branch side && "
          "echo ours > c && git commit -qam ours && git checkout -q side && echo theirs > c && "
          "git commit -qam theirs && git checkout -q - && ! git merge -q side && "
          "echo n > new && git add -N new");
    // Entries are ordered by path, then stage: c has base, ours and theirs as stages 1, 2 and 3,
    // and no stage 0.
    std::string want = "100644 1 c\n100644 2 c\n100644 3 c\n100644 0 in/x\nI 100644 0 new\n100644 0 out/deep/y\n";
    EXPECT_EQ(listing(read_index(fx, "r")), want);

    fx.sh("cd r && git checkout -q -f HEAD && git clean -qfd && git sparse-checkout init --cone --sparse-index && "
          "git sparse-checkout set in");
    auto entries = read_index(fx, "r");
    EXPECT_EQ(listing(entries), fx.out(std::string("cd r && ") + git_listing));
    // The comparison above would also hold if git had written out/ file by file. This line proves
    // that a directory entry was really there to read.
    EXPECT_NE(listing(entries).find("S 040000 0 out/\n"), std::string::npos) << listing(entries);
}

TEST(gitindex, broken_and_missing_files) {
    git_fixture_t fx;
    // The header takes 12 bytes and the fixed part of an entry 62, so 70 bytes end inside entry 0.
    // v9 has a valid signature, version 9 (octal 11) and no entries; zeros holds 80 digits "0",
    // not null bytes.
    fx.sh("git init -q r && cd r && echo 1 > a && git add a && git commit -qm one && "
          "cp .git/index whole && head -c 70 whole > cut && printf \"DIRC\\0\\0\\0\\11\\0\\0\\0\\0%020d\" 0 > v9 && "
          "printf \"%080d\" 0 > zeros && mkfifo fifo");
    struct broken_case { const char *file; const char *err; } cases[] = {
        {"cut", "index entry 0 malformed"},
        {"v9", "index version 9 not known"},
        {"zeros", "not an index"},
    };
    for (const auto &c : cases) {
        std::vector<gitindex_entry_t> entries;
        std::string err;
        EXPECT_FALSE(gitindex_read(AT_FDCWD, (fx.root + "/r/" + c.file).c_str(), 20, false, &entries, &err)) << c.file;
        EXPECT_EQ(err, c.err) << c.file;
        EXPECT_TRUE(entries.empty());
    }
    std::vector<gitindex_entry_t> entries;
    std::string err;
    // Nothing opens the fifo for writing, so an ordinary blocking open would hang the test here
    // instead of failing it.
    EXPECT_FALSE(gitindex_read(AT_FDCWD, (fx.root + "/r/fifo").c_str(), 20, false, &entries, &err));   // never blocks
    // A missing index is a success with no entries: a repository has none until something is
    // added.
    EXPECT_TRUE(gitindex_read(AT_FDCWD, (fx.root + "/r/none").c_str(), 20, false, &entries, &err));
    EXPECT_TRUE(entries.empty());
    // After this the entries live in a shared file beside the index, so reading .git/index alone
    // would give an incomplete list. The reader has to refuse it.
    fx.sh("cd r && git update-index --split-index");
    EXPECT_FALSE(gitindex_read(AT_FDCWD, (fx.root + "/r/.git/index").c_str(), 20, false, &entries, &err));
    EXPECT_EQ(err, "split index (core.splitIndex) not read");
}

}  // namespace

namespace {

// Which paths count as tracked, with the index whole (version 2), compressed
// (version 4), and sparse (a directory entry stands for all below it).
TEST(gittracked, files_and_directories_with_tracked_files_below) {
    // "de" and "outer" only share leading letters with d and out: a match must end at a whole
    // component. With the sparse index, out/deep and out/deep/y are named nowhere and are found
    // through the entry out/.
    struct lookup_case { const char *path; bool tracked; } cases[] = {
        {"a", true}, {"d", true}, {"d/e", true}, {"d/e/f", true}, {"d/e/f/g", false}, {"d/x", false},
        {"d/e/", false}, {"de", false}, {"out", true}, {"out/deep", true}, {"out/deep/y", true},
        {"outer", false}, {"zz", false},
    };
    for (const char *setup : {"git update-index --index-version 2", "git update-index --index-version 4",
                              "git sparse-checkout init --cone --sparse-index && git sparse-checkout set d"}) {
        git_fixture_t fx;
        fx.sh("git init -q r && cd r && mkdir -p d/e out/deep && echo 1 > a && echo 2 > d/e/f && echo 3 > out/deep/y && "
              "git add -A && git commit -qm one && " + std::string(setup));
        int top = open((fx.root + "/r").c_str(), O_RDONLY | O_DIRECTORY);
        gittracked_t *t = gittracked_load(top, false);
        // The descriptor is needed only for loading; the lookups below run after it is closed.
        close(top);
        ASSERT_NE(t, nullptr) << setup;
        for (const auto &c : cases)
            EXPECT_EQ(gittracked_holds(t, c.path, strlen(c.path)), c.tracked) << setup << ": " << c.path;
        delete t;
    }
}

}  // namespace
