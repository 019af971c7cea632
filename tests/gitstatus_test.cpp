// The status lookup against git's own porcelain output of the same repository:
// every file's letters, every directory's summary by the stated order, tracked
// files gone from the work tree, submodules, and the runs that must never let
// the repository run a command of its own or hold the listing.
#include "gitstatus.h"

#include "git_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The first letter is made a string before the second is added; two chars added together would
// give a number.
std::string shown(const gitletters_t &l) { return std::string(1, l.index) + l.worktree; }

// Every entry of the work tree at repo (not entering .git or nested repositories) against git.
void expect_every_entry(const git_fixture_t &fx, const std::string &repo, const gitstatus_t &st) {
    auto records = git_records(fx, repo);
    std::string top = fx.root + "/" + repo;
    EXPECT_EQ(shown(gitstatus_letters(st, "", true)), git_expected(records, "", true)) << repo;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().string().substr(top.size() + 1);
        // is_directory follows links, so a link to a directory would pass for one. git treats the
        // link itself as a file.
        bool is_dir = it->is_directory() && !it->is_symlink();
        // A submodule has a file named .git instead of a directory. Either is skipped, but only a
        // directory needs its descent turned off.
        if (it->path().filename() == ".git") {
            if (is_dir) it.disable_recursion_pending();
            continue;
        }
        // The nested repository's own directory is still compared below; only its contents are
        // left out, as they belong to another status run.
        if (is_dir && fs::exists(it->path() / ".git")) it.disable_recursion_pending();
        EXPECT_EQ(shown(gitstatus_letters(st, rel, is_dir)), git_expected(records, rel, is_dir)) << repo << ": " << rel;
    }
}

gitstatus_t run_on(const git_fixture_t &fx, const std::string &repo) {
    gitstatus_t st;
    std::string top = fx.root + "/" + repo;
    EXPECT_TRUE(gitstatus_run(top, top + "/.git", true, &st)) << st.error;
    return st;
}

// A repository of random files, committed, then changed every way git tells apart.
void make_random_repository(const git_fixture_t &fx, unsigned seed) {
    std::mt19937 rng(seed);
    std::string script = "git init -q r && cd r && printf \"*.log\\nbuild/\\n!keep.log\\n\" > .gitignore && ";
    std::vector<std::string> files;
    for (int i = 0; i < 40; i++) {
        // The standard fixes the numbers mt19937 gives for a seed, so taking them modulo 5 places
        // the files alike with every library. The index in the name keeps all 40 paths distinct.
        std::string dir = std::vector<std::string>{"", "a/", "a/b/", "c/", "c/d/e/"}[rng() % 5];
        files.push_back(dir + "f" + std::to_string(i));
        script += "mkdir -p ./" + dir + " && echo " + std::to_string(i) + " > " + files.back() + " && ";
    }
    script += "git add -A && git commit -qm one && ";
    // The next piece is appended directly, so the changes must be empty or end in "&& ".
    script += random_changes(rng, files);
    // Fixed cases that chance might miss: a/gone is staged and then removed, a/x.log is ignored
    // while keep.log is taken back by "!keep.log", and "build/" applies both at the top and below
    // c.
    script += "mkdir -p new/deep build/out c/build && echo n > new/deep/x && echo n > added && git add added && "
              "echo n > a/gone && git add a/gone && rm a/gone && echo l > a/x.log && echo k > keep.log && "
              "echo o > build/out/o && echo o > c/build/o && echo u > c/untracked";
    fx.sh(script);
}

TEST(gitstatus, random_repositories_as_git_reports_them) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        git_fixture_t fx;
        make_random_repository(fx, seed);
        gitstatus_t st = run_on(fx, "r");
        expect_every_entry(fx, "r", st);
        // Tracked files gone from the work tree, by directory, exactly as git lists " D" and "D ".
        std::map<std::string, std::string> gone;
        // A file removed only from the index is still on disk and does not count as gone.
        // symlink_status looks at the link itself, so a dangling link counts as present.
        for (const auto &[path, xy] : git_records(fx, "r"))
            if ((xy[0] == 'D' || xy[1] == 'D') && !fs::exists(fs::symlink_status(fx.root + "/r/" + path)))
                gone[path] = xy;
        std::map<std::string, std::string> listed;
        // missing maps a directory, "" for the top, to the names gone from it. Looking up each
        // rebuilt path checks the letters as well as the list.
        for (const auto &[dir, names] : st.missing)
            for (const auto &name : names) {
                std::string path = dir.empty() ? name : dir + "/" + name;
                listed[path] = shown(gitstatus_letters(st, path, false));
            }
        EXPECT_EQ(listed, gone) << seed;
    }
}

TEST(gitstatus, conflict_sparse_checkout_nested_repository_and_submodule) {
    git_fixture_t fx;
    // The merge is meant to stop with a conflict, hence the "!". git refuses to clone a submodule
    // from a local path unless protocol.file.allow permits it. The final sparse patterns leave
    // out/ off the disk, which must not show as a deletion.
    fx.sh("git init -q s && cd s && echo s > f && git add f && git commit -qm s && cd .. && "
          "git init -q r && cd r && echo base > c && mkdir -p in out && echo i > in/i && echo o > out/o && "
          "git add -A && git commit -qm base && git branch side && echo ours > c && git commit -qam ours && "
          "git checkout -q side && echo theirs > c && git commit -qam theirs && git checkout -q - && "
          "! git merge -q side && "
          "git -c protocol.file.allow=always submodule add -q ../s sub && echo x > sub/new && "
          "git init -q nested && echo n > nested/n && "
          "git sparse-checkout set --no-cone /c /in/ /sub /.gitmodules && echo again > in/i");
    gitstatus_t st = run_on(fx, "r");
    gitstatus_t sub = run_on(fx, "r/sub"), nested = run_on(fx, "r/nested");
    EXPECT_EQ(shown(gitstatus_letters(st, "sub", true)), "A ");   // untracked content not yet folded in
    // Has to come before the comparison of r: git's listing takes the submodule's untracked file
    // into account, and the run on r alone does not.
    gitstatus_fold_submodule(&st, "sub", sub);
    expect_every_entry(fx, "r", st);
    expect_every_entry(fx, "r/sub", sub);
    expect_every_entry(fx, "r/nested", nested);
    // The conflict in c outranks the staged, changed and untracked entries in the summary of the
    // top directory.
    EXPECT_EQ(shown(gitstatus_letters(st, "", true)), "UU");
}

// Names of the marker files directly in the fixture's root; an empty result means that no planted
// command left its trace there.
std::vector<std::string> ran(const git_fixture_t &fx) {
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(fx.root))
        if (e.path().filename().string().compare(0, 4, "ran-") == 0) found.push_back(e.path().filename());
    return found;
}

TEST(gitstatus, commands_the_repository_names_never_run) {
    git_fixture_t fx;
    make_hostile_repository(fx, true);
    gitstatus_t st = run_on(fx, "r");
    // Correct letters show that git really ran, so the absence of markers is not just the result
    // of a failed run.
    EXPECT_EQ(shown(gitstatus_letters(st, "a", false)), " M");
    EXPECT_EQ(shown(gitstatus_letters(st, ".gitattributes", false)), "??");
    EXPECT_EQ(ran(fx), std::vector<std::string>{});

    // The same as a user who owns nothing of the tree: git's ownership check does not refuse it.
    pid_t pid = fork();
    // The user is changed in a child because setuid cannot be undone. It leaves through _exit, so
    // neither the fixture's destructor nor the test framework's cleanup runs twice.
    if (pid == 0) {
        setenv("HOME", (fx.root + "/home").c_str(), 1);
        // Groups go first and the user last: once the user is changed, the right to change the
        // groups is gone. Without root this ends with code 3; 4 means the run failed, 5 wrong
        // letters.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        gitstatus_t other;
        std::string top = fx.root + "/r";
        if (!gitstatus_run(top, top + "/.git", true, &other)) _exit(4);
        _exit(shown(gitstatus_letters(other, "a", false)) == " M" ? 0 : 5);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ran(fx), std::vector<std::string>{});
    EXPECT_EQ(fx.out("ls r/.git/index.lock 2>/dev/null || true"), "");
}

TEST(gitstatus, a_fifo_named_gitignore_ends_git_and_says_so) {
    git_fixture_t fx;
    // The untracked d/x makes git look into d, where opening .gitignore waits for a writer that
    // never comes.
    fx.sh("git init -q r && cd r && mkdir d && touch d/x && mkfifo d/.gitignore");
    gitstatus_t st;
    std::string top = fx.root + "/r";
    EXPECT_FALSE(gitstatus_run(top, top + "/.git", true, &st));
    EXPECT_EQ(st.error, "git status waits on a FIFO in the work tree; ended");
}

TEST(gitstatus, without_git_in_an_absolute_directory_of_the_path) {
    git_fixture_t fx;
    fx.sh("git init -q r && mkdir bin && printf \"#!/bin/sh\\ntouch ran-git\\n\" > bin/git && chmod +x bin/git");
    // Copied into a string, since the pointer from getenv may not survive the setenv that follows.
    std::string saved = getenv("PATH");
    setenv("PATH", (fx.root + "/home").c_str(), 1);
    gitstatus_t st;
    EXPECT_FALSE(gitstatus_git_found());
    EXPECT_FALSE(gitstatus_run(fx.root + "/r", fx.root + "/r/.git", true, &st));
    EXPECT_EQ(st.error, "git not found in an absolute directory of PATH");
    // A relative entry of PATH is never searched: it would find a program of the listed tree.
    std::string here = fs::current_path();
    // From here the relative entry "bin" does lead to the planted script, so a search that
    // accepted it would find a git.
    fs::current_path(fx.root);
    setenv("PATH", "bin", 1);
    EXPECT_FALSE(gitstatus_git_found());
    EXPECT_FALSE(gitstatus_run(fx.root + "/r", fx.root + "/r/.git", true, &st));
    // The script leaves its marker in whatever directory it is started in, so both the root and
    // the repository are checked.
    EXPECT_FALSE(fs::exists(fx.root + "/ran-git"));
    EXPECT_FALSE(fs::exists(fx.root + "/r/ran-git"));
    fs::current_path(here);
    setenv("PATH", saved.c_str(), 1);
    // The same process finds git again, so an earlier failure must not be remembered.
    EXPECT_TRUE(gitstatus_git_found());
}

}  // namespace
