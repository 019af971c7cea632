// The gone files told from the index against git's own report: in every
// directory the table is sure of, exactly the files git reports deleted that are
// not in the work tree; the directories only git can tell are left unsure.
#include "gitgone.h"

#include "git_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;

gitgone_t table_of(const git_fixture_t &fx, const std::string &repo) {
    gitgone_t t;
    std::string err, index = fx.root + "/" + repo + "/.git/index";
    auto add = [](const gitindex_entry_t &e, void *arg) { gitgone_add(static_cast<gitgone_t *>(arg), e); };
    EXPECT_TRUE(gitindex_each(AT_FDCWD, index.c_str(), 20, add, &t, &err)) << err;
    std::string head_only = fx.out("cd " + repo + " && git diff-index --cached --no-renames --name-only -z "
                                   "--diff-filter=D HEAD --");
    for (size_t at = 0; at < head_only.size();) {
        size_t end = head_only.find('\0', at);
        gitgone_add_head_only(&t, head_only.substr(at, end - at));
        at = end + 1;
    }
    return t;
}

// Per directory, the names git reports with a D that are not in the work tree.
std::map<std::string, std::set<std::string>> git_gone(const git_fixture_t &fx, const std::string &repo) {
    std::map<std::string, std::set<std::string>> gone;
    for (const auto &[path, xy] : git_records(fx, repo)) {
        if (xy.find('D') == std::string::npos || fs::exists(fs::symlink_status(fx.root + "/" + repo + "/" + path)))
            continue;
        size_t slash = path.rfind('/');
        gone[slash == std::string::npos ? "" : path.substr(0, slash)].insert(path.substr(slash + 1));
    }
    return gone;
}

gitgone_listed never_listed(const char *, void *) { return GITGONE_ABSENT; }

// Each directory of the work tree and of git's report: the table's answer, or
// unsure, which must hold for every directory named in must_be_unsure.
void expect_as_git(const git_fixture_t &fx, const std::string &repo, const std::set<std::string> &must_be_unsure) {
    gitgone_t t = table_of(fx, repo);
    auto want = git_gone(fx, repo);
    std::set<std::string> dirs = {""};
    for (const auto &[dir, names] : want) dirs.insert(dir);
    std::string top = fx.root + "/" + repo;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".git") it.disable_recursion_pending();
        else if (it->is_directory() && !it->is_symlink()) dirs.insert(it->path().string().substr(top.size() + 1));
    }
    for (const std::string &dir : dirs) {
        std::vector<std::string> names;
        bool sure = gitgone_names(t, top, dir, never_listed, nullptr, &names);
        if (must_be_unsure.count(dir)) {
            EXPECT_FALSE(sure) << repo << ": " << dir;
        }
        if (sure) {
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want[dir]) << repo << ": " << dir;
        }
    }
}

TEST(gitgone, every_directory_it_is_sure_of_as_git_reports_it) {
    git_fixture_t fx;
    // Gone in the work tree only (" D", "MD", "AD", a moved file's new name "RD"), next
    // to what the index cannot tell: a file deleted from the index (its directory
    // unsure), the old name of a move, a conflict, an assume-unchanged file, an
    // intent-to-add file, a submodule's place, a file the sparse checkout leaves out.
    fx.sh("git init -q s && cd s && echo s > f && git add f && git commit -qm s && cd .. && "
          "git init -q r && cd r && mkdir -p a/b c d e m/n && "
          "for f in a/1 a/2 a/3 a/b/4 c/5 c/6 d/7 e/8 m/n/9 top conflict; do echo $f > $f; done && "
          "git add -A && git commit -qm one && git branch side && "
          "git -c protocol.file.allow=always submodule add -q ../s sub && echo ours > conflict && git commit -qam ours && "
          "git checkout -q side && echo theirs > conflict && git commit -qam theirs && git checkout -q - && "
          "git -c protocol.file.allow=always submodule update -q && ! git merge -q side && "
          "rm a/1 a/2 && echo x >> a/3 && git add a/3 && rm a/3 && git rm -q c/5 && git mv d/7 d/moved && rm d/moved && "
          "git update-index --assume-unchanged e/8 && rm e/8 && echo i > m/ita && git add -N m/ita && rm m/ita && "
          "rm -rf sub && echo n > new && git add new && rm new && rm conflict");
    expect_as_git(fx, "r", {"", "c", "d", "e", "m"});
    // Gone files come from git's table only where they are listed: a name the
    // directory holds is never gone, whatever the file system says.
    gitgone_t t = table_of(fx, "r");
    std::vector<std::string> names;
    auto listed = [](const char *name, void *) { return std::string(name) == "2" ? GITGONE_OTHER : GITGONE_ABSENT; };
    ASSERT_TRUE(gitgone_names(t, fx.root + "/r", "a", listed, nullptr, &names));
    EXPECT_EQ(names, (std::vector<std::string>{"1", "3"}));
}

// A tracked directory gone whole, or with a file at its name now, is drawn from
// git's answer with what it held: its parent is left unsure, whether the index
// still holds what lay below it or not.
TEST(gitgone, a_directory_gone_whole_is_left_to_git) {
    git_fixture_t fx;
    fx.sh("git init -q r && cd r && mkdir -p p/q s/t u/v && echo 1 > p/q/1 && echo 2 > s/t/2 && echo 3 > u/v/3 && "
          "echo k > p/keep && git add -A && git commit -qm one && rm -rf p/q && rm -rf s/t && echo f > s/t && "
          "git rm -rq u/v && mkdir -p u && echo f > u/v");
    expect_as_git(fx, "r", {"p", "s", "u"});
}

TEST(gitgone, a_sparse_checkout_and_a_clean_tree) {
    git_fixture_t fx;
    fx.sh("git init -q r && cd r && mkdir in out && echo i > in/i && echo o > out/o && echo t > t && "
          "git add -A && git commit -qm one && git sparse-checkout set --no-cone /t /in/ && rm in/i");
    expect_as_git(fx, "r", {"out"});
    fx.sh("git init -q clean && cd clean && mkdir x && echo x > x/x && git add -A && git commit -qm one");
    expect_as_git(fx, "clean", {});
}

}  // namespace
