// End-to-end: --gitignore against git itself. Random work trees (random names,
// ignore files at random depths from a grammar of every pattern rule, an
// info/exclude, a user excludes file, nested repositories, links) listed from
// random directories, core.excludesFile set or not, each compared with what `git check-ignore` and
// `git ls-files --others --exclude-standard` say. Skipped without git.
// DIRVEX_GITIGNORE_SEED=N runs the tree of seed N alone (with DIRVEX_GITIGNORE_ROUNDS=M,
// seeds N to N + M - 1).
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string find_git() {
    const char *path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && access((d + "/git").c_str(), X_OK) == 0) return d + "/git";
    return "";
}

// The environment of every git and dirvex run: no system or user configuration but the test's own.
std::vector<std::string> test_env(const fixture_t &fx, bool xdg) {
    return {"HOME=" + fx.path("home"), "XDG_CONFIG_HOME=" + (xdg ? fx.path("xdg") : std::string()),
            "GIT_CONFIG_NOSYSTEM=1", "GIT_CEILING_DIRECTORIES=" + fx.root};
}

std::string input_file;   // standard input of git, outside every tree compared

run_result_t run_git(const std::string &git, const std::vector<std::string> &words, const std::string &cwd,
                     const std::vector<std::string> &env, const std::string &input = "") {
    const std::string &in = input_file;
    write_file(in, input);
    std::string script = "exec \"$0\" \"$@\" <\"" + in + "\"";
    std::vector<std::string> args = {"sh", "-c", script, git};
    args.insert(args.end(), words.begin(), words.end());
    run_options_t o;
    o.cwd = cwd;
    o.env = env;
    o.exe = "/bin/sh";
    run_result_t r = run_dirvex(args, o);
    unlink(in.c_str());
    return r;
}

// ==== Random work trees ====

const char *const NAMES[] = {"a", "b", "c", "build", "keep", "x.o", "y.c", "k.o", "#h", "!n", "sp ", "B", "ab"};

struct gen_t {
    std::mt19937 rng;
    explicit gen_t(unsigned seed) : rng(seed) {}
    int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T, size_t N> const T &pick(const T (&a)[N]) { return a[below(static_cast<int>(N))]; }

    // One component of a pattern: a name, a wildcard over names, or "**".
    std::string segment() {
        static const char *const globs[] = {"*", "*.o", "?", "b*", "[abk]*", "[!b]*", "[a-c]", "**", "*.[co]",
                                            "\\#h", "\\!n", "sp\\ ", "k?o", "[[:alpha:]]", "a**", "**b",
                                            "k**o", "[!a-c]*", "[]a]*", "[\\!#]?", "[^x]*.o"};
        return chance(55) ? std::string(pick(NAMES)) : std::string(pick(globs));
    }

    // One line of an ignore file.
    std::string line() {
        static const char *const odd[] = {"", "# comment", "!", "/", "*", "!*/", "**", "/**", "   ", "\\ "};
        if (chance(10)) return pick(odd);
        std::string s;
        if (chance(25)) s += "!";
        int lead = below(6);
        if (lead == 0) s += "/";
        else if (lead == 1) s += "**/";
        int n = 1 + (chance(30) ? 1 : 0) + (chance(10) ? 1 : 0);
        for (int i = 0; i < n; i++) s += (i ? (chance(15) ? "/**/" : "/") : "") + segment();
        int tail = below(8);
        if (tail == 0) s += "/";
        else if (tail == 1) s += "/**";
        else if (tail == 2) s += "/*";
        if (chance(10)) s += "  ";
        return s;
    }

    std::string ignore_file() {
        std::string text = chance(10) ? "\xEF\xBB\xBF" : "";
        bool cr = chance(15);
        for (int i = 0, n = 1 + below(6); i < n; i++) text += line() + (cr ? "\r\n" : "\n");
        if (chance(20) && !text.empty()) text.pop_back();   // no end of line at the end
        return text;
    }

    // Fills dir (depth levels below the top) with entries; nested repositories start with git init.
    void fill(const std::string &dir, int depth, const std::string &git, const std::vector<std::string> &env) {
        std::set<std::string> used;
        for (int i = 0, n = 1 + below(depth < 3 ? 5 : 3); i < n; i++) {
            std::string name = pick(NAMES);
            if (!used.insert(name).second) continue;
            std::string p = dir + "/" + name;
            int kind = below(10);
            if (kind < 4 && depth < 4) {
                make_dir(p);
                if (depth > 0 && chance(8)) {
                    EXPECT_EQ(run_git(git, {"init", "-q", "."}, p, env).status, 0);
                    if (chance(50)) write_file(p + "/.git/info/exclude", ignore_file());
                }
                fill(p, depth + 1, git, env);
            } else if (kind == 4) {
                make_symlink(chance(50) ? ".." : ".", p);   // a link to a directory is no directory
            } else {
                make_file(p);
            }
        }
        if (chance(45)) write_file(dir + "/.gitignore", ignore_file());
        else if (chance(3)) make_symlink("../.gitignore", dir + "/.gitignore");   // never read
    }
};

// Every path below dir (relative to it), .git left out, links not followed; directories marked.
void all_paths(const std::string &dir, const std::string &rel, std::map<std::string, bool> &out) {
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == ".." || n == ".git") continue;
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat sb;
        ASSERT_EQ(lstat((dir + "/" + n).c_str(), &sb), 0);
        out[r] = S_ISDIR(sb.st_mode);
        if (S_ISDIR(sb.st_mode)) all_paths(dir + "/" + n, r, out);
    }
    closedir(d);
}

bool is_repo(const std::string &dir) {
    struct stat sb;
    return lstat((dir + "/.git").c_str(), &sb) == 0;
}

// The innermost repository above path (relative to top, "" for top itself).
std::string repo_of(const std::string &top, const std::string &path) {
    std::string best;
    for (size_t i = path.find('/'); i != std::string::npos; i = path.find('/', i + 1))
        if (is_repo(top + "/" + path.substr(0, i))) best = path.substr(0, i);
    return best;
}

// For every path below top, whether git calls it ignored, each asked in its own repository.
std::map<std::string, std::string> git_verdicts(const std::string &git, const std::string &top,
                                                const std::map<std::string, bool> &paths,
                                                const std::vector<std::string> &env) {
    std::map<std::string, std::vector<std::string>> by_repo;
    for (const auto &p : paths) by_repo[repo_of(top, p.first)].push_back(p.first);
    std::map<std::string, std::string> rule;   // path -> "source:line:pattern" of the deciding rule, "" for none
    for (const auto &[repo, list] : by_repo) {
        std::string input;
        size_t skip = repo.empty() ? 0 : repo.size() + 1;
        for (const auto &p : list) input += p.substr(skip) + '\0';
        run_result_t r = run_git(git, {"check-ignore", "--no-index", "-v", "-n", "-z", "--stdin"},
                                 repo.empty() ? top : top + "/" + repo, env, input);
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
        std::vector<std::string> f;
        for (size_t i = 0, j; (j = r.out.find('\0', i)) != std::string::npos; i = j + 1) f.push_back(r.out.substr(i, j - i));
        for (size_t i = 0; i + 3 < f.size(); i += 4) {
            std::string key = (repo.empty() ? "" : repo + "/") + f[i + 3];
            rule[key] = f[i + 2].empty() || f[i + 2][0] == '!' ? "" : f[i] + ":" + f[i + 1] + ":" + f[i + 2];
        }
    }
    return rule;
}

// What git would show below operand: every path whose deciding rule is none and whose parent is shown.
std::set<std::string> expected_below(const std::string &operand, const std::map<std::string, bool> &paths,
                                     const std::map<std::string, std::string> &rule,
                                     const std::set<std::string> &tracked = {}) {
    std::set<std::string> shown;
    std::string pre = operand.empty() ? "" : operand + "/";
    for (const auto &[p, dir] : paths) {   // parents sort before their children
        if (p.compare(0, pre.size(), pre) != 0 || p == operand) continue;
        // A tracked file, or a directory with one below it, is never hidden.
        auto t = tracked.lower_bound(p);
        if (t != tracked.end() && (*t == p || t->compare(0, p.size() + 1, p + "/") == 0)) {
            shown.insert(p);
            continue;
        }
        size_t slash = p.rfind('/');
        std::string parent = slash == std::string::npos ? "" : p.substr(0, slash);
        if (parent != operand && !shown.count(parent)) continue;
        auto it = rule.find(p);
        if (it != rule.end() && it->second.empty()) shown.insert(p);
    }
    return shown;
}

// The paths of a text listing of operand (given as "." from inside it), relative to the top.
std::set<std::string> listed(const std::string &out, const std::string &operand,
                             const std::map<std::string, bool> &paths) {
    std::set<std::string> got;
    std::vector<std::string> stack;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);   // the operand
    while (std::getline(lines, line)) {
        size_t mark = 2;
        while (mark + 4 <= line.size() && (line.compare(mark, 4, "|   ") == 0 || line.compare(mark, 4, "    ") == 0))
            mark += 4;
        size_t depth = (mark - 2) / 4;
        std::string name = line.substr(mark + 4);
        size_t arrow = name.find(" -> ");
        if (arrow != std::string::npos) name.resize(arrow - 1);   // "name@ -> target"
        if (!name.empty() && name.back() == '/') name.pop_back();
        stack.resize(depth);
        stack.push_back(name);
        std::string p = operand;
        for (const auto &s : stack) p += (p.empty() ? "" : "/") + s;
        if (!paths.count(p)) p += " [unknown]";
        got.insert(p);
    }
    return got;
}

// Compares a listing with git's verdicts; the seed and the first differing path on a mismatch.
void expect_same(unsigned seed, const std::string &operand, const std::set<std::string> &want,
                 const std::set<std::string> &got, const std::map<std::string, std::string> &rule) {
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    if (!missing.empty())
        ADD_FAILURE() << "seed " << seed << ", operand '" << operand << "': git shows '" << missing[0]
                      << "', dirvex does not";
    if (!extra.empty()) {
        auto it = rule.find(extra[0]);
        ADD_FAILURE() << "seed " << seed << ", operand '" << operand << "': dirvex shows '" << extra[0]
                      << "', git ignores it by " << (it == rule.end() ? "?" : it->second);
    }
}

std::string dump_tree(const std::string &top, const std::map<std::string, bool> &paths) {
    std::string s;
    for (const auto &[p, dir] : paths) {
        s += p + (dir ? "/" : "") + "\n";
        if (p.size() >= 10 && p.compare(p.size() - 10, 10, ".gitignore") == 0) s += "  [" + read_file(top + "/" + p) + "]\n";
    }
    return s;
}

// The files git lists as untracked and not ignored (a nested repository as "dir/"),
// against the non-directories of the top's listing outside nested repositories.
void expect_same_as_ls_files(unsigned seed, const std::string &git, const std::string &top,
                             const std::set<std::string> &got, const std::map<std::string, bool> &paths,
                             const std::vector<std::string> &env) {
    run_result_t r = run_git(git, {"ls-files", "--cached", "--others", "--exclude-standard", "-z"}, top, env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> want, have;
    for (size_t i = 0, j; (j = r.out.find('\0', i)) != std::string::npos; i = j + 1) want.insert(r.out.substr(i, j - i));
    for (const auto &p : got) {
        if (!repo_of(top, p).empty()) continue;
        if (paths.count(p) && paths.at(p) && is_repo(top + "/" + p)) have.insert(p + "/");
        else if (paths.count(p) && !paths.at(p)) have.insert(p);
    }
    std::vector<std::string> diff;
    std::set_symmetric_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(diff));
    if (!diff.empty())
        ADD_FAILURE() << "seed " << seed << ": '" << diff[0] << "' is " << (want.count(diff[0]) ? "" : "not ")
                      << "in git ls-files --cached --others --exclude-standard, " << (have.count(diff[0]) ? "" : "not ")
                      << "in dirvex's listing";
}

unsigned first_seed() {
    const char *s = getenv("DIRVEX_GITIGNORE_SEED");
    return s && *s ? static_cast<unsigned>(strtoul(s, nullptr, 10)) : 1;
}

TEST(gitignore, random_work_trees_show_exactly_what_git_does_not_ignore) {
    std::string git = find_git();
    if (git.empty()) GTEST_SKIP() << "git is needed to compare with";
    unsigned seed0 = first_seed();
    const char *more = getenv("DIRVEX_GITIGNORE_ROUNDS");
    int rounds = more && *more ? atoi(more) : getenv("DIRVEX_GITIGNORE_SEED") ? 1 : 40;
    for (unsigned seed = seed0; seed < seed0 + static_cast<unsigned>(rounds); seed++) {
        fixture_t fx;
        gen_t g(seed);
        bool xdg = g.chance(70);
        std::vector<std::string> env = test_env(fx, xdg);
        input_file = fx.path("git-input");
        std::string top = fx.path("w");
        make_dir(top);
        make_dir(fx.path("home"));
        make_dir(fx.path("home/.config"));
        make_dir(fx.path("home/.config/git"));
        make_dir(fx.path("xdg"));
        make_dir(fx.path("xdg/git"));
        ASSERT_EQ(run_git(git, {"init", "-q", "."}, top, env).status, 0);
        write_file(top + "/.git/info/exclude", g.ignore_file());
        write_file(fx.path(xdg ? "xdg/git/ignore" : "home/.config/git/ignore"), g.ignore_file());
        if (g.chance(30)) {   // core.excludesFile named: the default file no longer counts
            write_file(fx.path("home/.gitconfig"), "[core]\n\texcludesFile = " + fx.path("custom") + "\n");
            write_file(fx.path("custom"), g.ignore_file());
        }
        g.fill(top, 0, git, env);
        std::map<std::string, bool> paths;
        all_paths(top, "", paths);
        // Some files of the top's own tree tracked, ignored or not: git never hides those.
        std::set<std::string> tracked;
        for (const auto &[p, dir] : paths)
            if (!dir && repo_of(top, p).empty() && g.chance(20)) tracked.insert(p);
        for (const auto &p : tracked) ASSERT_EQ(run_git(git, {"add", "-f", "--", p}, top, env).status, 0) << p;
        std::map<std::string, std::string> rule = git_verdicts(git, top, paths, env);
        std::vector<std::string> operands = {""};
        for (const auto &[p, dir] : paths)
            if (dir && g.chance(30)) operands.push_back(p);
        for (const auto &operand : operands) {
            SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + dump_tree(top, paths));
            run_options_t o = in_dir(operand.empty() ? top : top + "/" + operand);
            o.env = env;
            o.env.push_back(g.chance(50) ? "DIRVEX_THREADS=1" : "DIRVEX_THREADS=4");
            run_result_t r = run_dirvex({"dirvex", "--gitignore", "."}, o);
            ASSERT_EQ(r.status, 0) << r.err;
            std::set<std::string> got = listed(r.out, operand, paths);
            expect_same(seed, operand, expected_below(operand, paths, rule, tracked), got, rule);
            if (operand.empty()) expect_same_as_ls_files(seed, git, top, got, paths, env);
        }
        if (HasFailure()) return;
    }
}

}  // namespace

namespace {

// A tree from a list of words: "dir/" a directory, "name" an empty file,
// "name=text" a file with text (\n for lines), "name->target" a link, "repo/.git/" a repository,
// "+name" name added to the top's index whatever ignores it, "%key=value" set in the top's git config,
// "^repo" an empty commit made in repo.
void make_tree(const std::string &git, const std::string &top, const std::vector<std::string> &words,
               const std::vector<std::string> &env) {
    for (const auto &w : words) {
        size_t eq = w.find('='), arrow = w.find("->");
        if (w[0] == '^') {
            std::vector<std::string> who = env;
            for (const char *v : {"GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@t", "GIT_COMMITTER_NAME=t", "GIT_COMMITTER_EMAIL=t@t"})
                who.push_back(v);
            ASSERT_EQ(run_git(git, {"commit", "-q", "--allow-empty", "-m", "x"}, top + "/" + w.substr(1), who).status, 0);
        } else if (w[0] == '%') {
            ASSERT_EQ(run_git(git, {"config", w.substr(1, eq - 1), w.substr(eq + 1)}, top, env).status, 0);
        } else if (w[0] == '+') {
            ASSERT_EQ(run_git(git, {"add", "-f", w.substr(1)}, top, env).status, 0);
        } else if (w.size() >= 5 && w.compare(w.size() - 5, 5, ".git/") == 0) {
            std::string dir = top + "/" + w.substr(0, w.size() - 5);
            ASSERT_EQ(run_git(git, {"init", "-q", "."}, dir, env).status, 0);
        } else if (arrow != std::string::npos) {
            make_symlink(w.substr(arrow + 2), top + "/" + w.substr(0, arrow));
        } else if (eq != std::string::npos) {
            write_file(top + "/" + w.substr(0, eq), w.substr(eq + 1));
        } else if (w.back() == '/') {
            make_dir(top + "/" + w);
        } else {
            make_file(top + "/" + w);
        }
    }
}

struct trap_t {
    const char *name;
    std::vector<std::string> tree;   // below the top, a repository unless the first word is "-"
    const char *cwd;                 // where the listing of "." starts, below the top
    const char *out;
};

// The places where a matcher that is almost git's goes wrong.
TEST(gitignore, known_traps_list_as_git_decides) {
    std::string git = find_git();
    if (git.empty()) GTEST_SKIP() << "git is needed to make the repositories";
    const std::vector<trap_t> traps = {
        {"no re-inclusion below an ignored directory", {".git/", ".gitignore=build/\n!build/keep\n", "build/", "build/keep", "a"}, "",
         "./\n  +-- .gitignore\n  +-- a\n"},
        {"dir/* with !dir/keep", {".git/", ".gitignore=d/*\n!d/keep\n", "d/", "d/keep", "d/x", "d/e/", "d/e/keep"}, "",
         "./\n  +-- .gitignore\n  +-- d/\n      +-- keep\n"},
        {"* !*/ !*.c", {".git/", ".gitignore=*\n!*/\n!*.c\n", "a.c", "b.o", "s/", "s/c.c", "s/d.h"}, "",
         "./\n  +-- a.c\n  +-- s/\n      +-- c.c\n"},
        {"anchored /a/**", {".git/", ".gitignore=/a/**\n", "a/", "a/x", "a/y/", "s/", "s/a/", "s/a/x"}, "",
         "./\n  +-- .gitignore\n  +-- a/\n  +-- s/\n      +-- a/\n          +-- x\n"},
        {"escaped trailing blank", {".git/", ".gitignore=sp\\ \nt  \n", "sp ", "sp", "t", "t  "}, "",
         "./\n  +-- .gitignore\n  +-- sp\n  +-- t  \n"},
        {"listing started in a subdirectory", {".git/", ".gitignore=/src/gen/\n*.o\n", "src/", "src/gen/", "src/gen/g.c", "src/m.c", "src/m.o"}, "src",
         "./\n  +-- m.c\n"},
        {"started below an ignored directory", {".git/", ".gitignore=out/\n", "out/", "out/sub/", "out/sub/f"}, "out/sub",
         "./\n"},
        {"a nested repository starts its own rules", {".git/", ".gitignore=*.o\nhidden/\n", "n/", "n/.git/", "n/.gitignore=!x.o\n*.c\n", "n/x.o", "n/y.o", "n/z.c", "hidden/", "hidden/.git/"}, "",
         "./\n  +-- .gitignore\n  +-- n/\n      +-- .gitignore\n      +-- x.o\n      +-- y.o\n"},
        {"a link to a directory is no directory", {".git/", ".gitignore=l/\nd/\n", "d/", "l->d"}, "",
         "./\n  +-- .gitignore\n  +-- l@ -> d\n"},
        {"a linked .gitignore is not read", {".git/", "real=*\n", "s/", "s/.gitignore->../real", "s/f"}, "",
         "./\n  +-- real\n  +-- s/\n      +-- .gitignore@ -> ../real\n      +-- f\n"},
        {"an empty .git is no repository", {".git/", ".gitignore=*.log\n", "sub/", "sub/.git//", "sub/a.log", "sub/b"}, "",
         "./\n  +-- .gitignore\n  +-- sub/\n      +-- b\n"},
        {"a .git file naming nothing is no repository", {".git/", ".gitignore=*.log\n", "sub/", "sub/.git=gitdir: ../nowhere\n", "sub/a.log", "sub/b"}, "",
         "./\n  +-- .gitignore\n  +-- sub/\n      +-- b\n"},
        {"a .git file naming a repository", {".git/", ".gitignore=*.log\n", "store/", "store/.git/", "store/.git/info/exclude=*.tmp\n", "sub/", "sub/.git=gitdir: ../store/.git\n", "sub/a.log", "sub/b.tmp"}, "",
         "./\n  +-- .gitignore\n  +-- store/\n  +-- sub/\n      +-- a.log\n"},
        {"a .git link to a repository", {".git/", ".gitignore=*.c\n", "r/", "r/.git/", "r/.git/info/exclude=*.tmp\n", "n/", "n/.git->../r/.git", "n/x.c", "n/y.tmp", "n/z"}, "",
         "./\n  +-- .gitignore\n  +-- n/\n  |   +-- x.c\n  |   +-- z\n  +-- r/\n"},
        {"a .git link to a repository, listed from inside", {".git/", ".gitignore=*.c\n", "r/", "r/.git/", "r/.git/info/exclude=*.tmp\n", "n/", "n/.git->../r/.git", "n/x.c", "n/y.tmp", "n/z"}, "n",
         "./\n  +-- x.c\n  +-- z\n"},
        {"a tracked file is never hidden", {".git/", ".gitignore=*.lock\n", "Cargo.lock", "+Cargo.lock", "other.lock", "a"}, "",
         "./\n  +-- .gitignore\n  +-- Cargo.lock\n  +-- a\n"},
        {"an ignored directory shows its tracked files alone", {".git/", ".gitignore=build/\n!new\n", "build/", "build/sub/", "build/t", "build/sub/t2", "+build/t", "+build/sub/t2", "build/new", "build/sub/new", "build/empty/", "gen/", "gen/x"}, "",
         "./\n  +-- .gitignore\n  +-- build/\n  |   +-- sub/\n  |   |   +-- t2\n  |   +-- t\n  +-- gen/\n      +-- x\n"},
        {"listed from inside an ignored directory with tracked files", {".git/", ".gitignore=build/\n", "build/", "build/sub/", "build/t", "build/sub/t2", "+build/t", "+build/sub/t2", "build/new", "build/sub/new"}, "build",
         "./\n  +-- sub/\n  |   +-- t2\n  +-- t\n"},
        {"a nested repository in an ignored directory, tracked as a link", {".git/", ".gitignore=vendor/\n", "vendor/", "vendor/lib/", "vendor/lib/.git/", "vendor/lib/.gitignore=*.o\n", "vendor/lib/a.c", "vendor/lib/b.o", "vendor/x", "^vendor/lib", "+vendor/lib"}, "",
         "./\n  +-- .gitignore\n  +-- vendor/\n      +-- lib/\n          +-- .gitignore\n          +-- a.c\n"},
        {"an ignored nested repository tracked as a link has its own rules", {".git/", ".gitignore=lib/\n", "lib/", "lib/.git/", "lib/.gitignore=*.o\n", "lib/a.c", "lib/b.o", "^lib", "+lib"}, "",
         "./\n  +-- .gitignore\n  +-- lib/\n      +-- .gitignore\n      +-- a.c\n"},
        {"a relative core.excludesFile is the top's", {".git/", "%core.excludesFile=ex", "ex=*.o\n", "s/", "s/ex=*.c\n", "s/a.o", "s/b.c"}, "s",
         "./\n  +-- b.c\n  +-- ex\n"},
        {"outside a work tree, the files of the listed tree", {"-", "t/", "t/.gitignore=*.o\n", "t/a.o", "t/b", "t/u/", "t/u/.gitignore=b\n", "t/u/b", "t/u/c.o"}, "t",
         "./\n  +-- .gitignore\n  +-- b\n  +-- u/\n      +-- .gitignore\n"},
    };
    for (const auto &t : traps) {
        SCOPED_TRACE(t.name);
        fixture_t fx;
        std::vector<std::string> env = test_env(fx, true);
        input_file = fx.path("git-input");
        std::string top = fx.path("w");
        make_dir(top);
        std::vector<std::string> words = t.tree;
        if (words[0] == "-") words.erase(words.begin());
        make_tree(git, top, words, env);
        for (const char *threads : {"DIRVEX_THREADS=1", "DIRVEX_THREADS=4"}) {
            run_options_t o = in_dir(top + "/" + t.cwd);
            o.env = env;
            o.env.push_back(threads);
            expect_run(run_dirvex({"dirvex", "--gitignore", "."}, o), t.out, "", 0);
        }
    }
}

}  // namespace

namespace {

// Ignored entries are as if they did not exist: every listing (the -V 6 pool report,
// --json, --prune, --summary, -d, -z included) equals that of the same tree made
// without them, on one thread and on four.
TEST(gitignore, a_listing_is_that_of_the_tree_without_the_ignored_entries) {
    std::string git = find_git();
    if (git.empty()) GTEST_SKIP() << "git is needed to make the repository";
    fixture_t fx;
    std::vector<std::string> env = test_env(fx, true);
    input_file = fx.path("git-input");
    const std::vector<std::string> kept = {"src/", "src/main.c", "src/keep.o", "src/.gitignore=!keep.o\n",
                                           "doc/", "doc/a.txt", ".gitignore=build/\n*.o\nnode_modules\n"};
    const std::vector<std::string> ignored = {"build/", "build/app", "src/main.o", "node_modules/",
                                              "node_modules/m/", "node_modules/m/x.js", "doc/b.o"};
    for (const char *d : {"with", "without"}) make_dir(fx.path(d));
    make_tree(git, fx.path("with"), {".git/"}, env);
    make_tree(git, fx.path("with"), kept, env);
    make_tree(git, fx.path("with"), ignored, env);
    make_tree(git, fx.path("without"), kept, env);
    const std::vector<std::vector<std::string>> option_sets = {
        {"-V", "6"}, {"--json"}, {"--prune", "-f", "*.c"}, {"--summary", "-d"}, {"-z", "-r", "--dirs-first"}};
    for (const auto &opts : option_sets) {
        for (const char *threads : {"DIRVEX_THREADS=1", "DIRVEX_THREADS=4"}) {
            std::vector<std::string> args = {"dirvex", "--gitignore"};
            args.insert(args.end(), opts.begin(), opts.end());
            args.push_back(".");
            SCOPED_TRACE(opts[0] + std::string(" ") + threads);
            run_result_t r[2];
            for (int i = 0; i < 2; i++) {
                run_options_t o = in_dir(fx.path(i ? "without" : "with"));
                o.env = env;
                o.env.push_back(threads);
                r[i] = run_dirvex(args, o);
            }
            expect_run(r[0], r[1].out, r[1].err, r[1].status);
        }
    }
}

}  // namespace

namespace {

// r: a repository with build/ and node_modules/ ignored by name, *.o by a file pattern.
void make_faulty_repo(const std::string &git, const fixture_t &fx) {
    std::vector<std::string> env = test_env(fx, true);
    input_file = fx.path("git-input");
    make_dir(fx.path("r"));
    make_tree(git, fx.path("r"), {".git/", ".gitignore=build/\nnode_modules/\n*.o\n", "node_modules/", "node_modules/x",
                                  "build/", "src/", "src/main.c", "src/main.o", "src/.gitignore=!keep.o\n", "src/keep.o"},
              env);
}

const char *const FAULTY_TREE = "r/\n  +-- .gitignore\n  +-- src/\n      +-- .gitignore\n      +-- keep.o\n      +-- main.c\n";

// Ignored entries are never stat'ed where their name decides, and ignored directories never opened.
TEST(fault, ignored_entries_are_never_taken_or_opened) {
    std::string git = find_git();
    if (git.empty()) GTEST_SKIP() << "git is needed to make the repository";
    fixture_t fx;
    make_faulty_repo(git, fx);
    const std::vector<std::string> faults = {"FAULT_LSTAT_NAME=main.o", "FAULT_OPENDIR=/node_modules",
                                             "FAULT_OPENDIR=/build"};
    for (const auto &f : faults) expect_run(run_faulty(fx, {"dirvex", "--gitignore", "r"}, {f}), FAULTY_TREE, "", 0);
}

// Memory refused at each allocation in turn, on the printer's thread or on the workers':
// the one message and status 2, or the whole tree.
TEST(fault, memory_exhaustion_while_reading_ignore_files_ends_the_run_truthfully) {
    std::string git = find_git();
    if (git.empty()) GTEST_SKIP() << "git is needed to make the repository";
    fixture_t fx;
    make_faulty_repo(git, fx);
    for (const char *which : {"FAULT_MALLOC_AFTER=", "FAULT_WORKER_MALLOC_AFTER="}) {
        bool completed = false;
        for (int n = 0; n < 400 && !completed; n++) {
            SCOPED_TRACE(which + std::to_string(n));
            run_result_t r = run_faulty(fx, {"dirvex", "--gitignore", "r"}, {which + std::to_string(n)});
            completed = r.status == 0;
            if (completed) {
                expect_run(r, FAULTY_TREE, "", 0);
                break;
            }
            ASSERT_EQ(r.status, 2) << r.err;
            ASSERT_EQ(r.err, "Abort Memory exhaust.\n");
            ASSERT_EQ(std::string(FAULTY_TREE).compare(0, r.out.size(), r.out), 0) << "not a beginning:\n" << r.out;
        }
        EXPECT_TRUE(completed) << "no run completed within 400 allocations";
    }
}

}  // namespace

namespace {

// An operand 300 directories below its top keeps the top's rules, as git does
// (git status, run there, says which files it ignores).
TEST(gitignore, an_operand_far_below_its_top_keeps_the_rules_above_it) {
    std::string git = find_git();
    if (git.empty()) GTEST_SKIP() << "git is needed to make the repository";
    fixture_t fx;
    std::vector<std::string> env = test_env(fx, true);
    input_file = fx.path("git-input");
    make_dir(fx.path("top"));
    make_tree(git, fx.path("top"), {".git/", ".gitignore=*.o\n"}, env);
    std::string deep = "top";
    for (int i = 0; i < 300; i++) {
        deep += "/d";
        make_dir(fx.path(deep));
    }
    make_file(fx.path(deep + "/x.o"));
    make_file(fx.path(deep + "/y.c"));
    run_result_t st = run_git(git, {"status", "--porcelain=v1", "--untracked-files=all", "--ignored=matching", "."},
                              fx.path(deep), env);
    ASSERT_EQ(st.status, 0) << st.err;
    const std::string below = deep.substr(4);   // status names paths from the top
    ASSERT_EQ(st.out, "?? " + below + "/y.c\n!! " + below + "/x.o\n");
    for (const char *threads : {"--threads=1", "--threads=4"}) {
        run_options_t o = in_dir(fx.root);
        o.env = env;
        expect_run(run_dirvex({"dirvex", threads, "--gitignore", deep}, o), deep + "/\n  +-- y.c\n", "", 0);
    }
}

// A FIFO by the name of a rule file holds no rules and never holds the listing up:
// a .gitignore at the top and below it, info/exclude, the user's excludes file named
// by core.excludesFile, and repositories whose configuration git would wait on (a FIFO, or
// a FIFO it includes).
TEST(gitignore, rule_files_that_are_fifos_never_hold_the_listing_up) {
    std::string git = find_git();
    if (git.empty()) GTEST_SKIP() << "git is needed to make the repositories";
    fixture_t fx;
    std::vector<std::string> env = test_env(fx, false);
    input_file = fx.path("git-input");
    make_dir(fx.path("home"));
    make_dir(fx.path("r"));
    make_tree(git, fx.path("r"), {".git/", "s/", "s/x.o", "n/", "n/.git/", "n/y.o", "a.o"}, env);
    make_fifo(fx.path("r/.gitignore"));
    make_fifo(fx.path("r/s/.gitignore"));
    ASSERT_EQ(unlink(fx.path("r/.git/info/exclude").c_str()), 0);
    make_fifo(fx.path("r/.git/info/exclude"));
    ASSERT_EQ(unlink(fx.path("r/n/.git/config").c_str()), 0);
    make_fifo(fx.path("r/n/.git/config"));
    make_fifo(fx.path("home/ignore"));
    write_file(fx.path("home/.gitconfig"), "[core]\n\texcludesFile = " + fx.path("home/ignore") + "\n");
    // A configuration that includes a FIFO: git, asked for the repository's excludes file, waits on it.
    make_dir(fx.path("i"));
    make_tree(git, fx.path("i"), {".git/", "z.o"}, env);
    write_file(fx.path("i/.git/config"), read_file(fx.path("i/.git/config")) + "[include]\n\tpath = ../inc\n");
    make_fifo(fx.path("i/inc"));
    const std::string all = "r/\n  +-- .gitignore\n  +-- a.o\n  +-- n/\n  |   +-- y.o\n  +-- s/\n      +-- .gitignore\n"
                            "      +-- x.o\n";
    const struct {
        const char *operand, *out;
    } cases[] = {{"r", all.c_str()}, {"r/s", "r/s/\n  +-- .gitignore\n  +-- x.o\n"}, {"r/n", "r/n/\n  +-- y.o\n"},
                 {"i", "i/\n  +-- inc\n  +-- z.o\n"}};
    for (const auto &k : cases) {
        for (const char *threads : {"--threads=1", "--threads=4"}) {
            SCOPED_TRACE(std::string(k.operand) + " " + threads);
            run_options_t o = in_dir(fx.root);
            o.env = env;
            o.exe = "/usr/bin/timeout";
            expect_run(run_dirvex({"timeout", "20", dirvex_bin(), threads, "--gitignore", k.operand}, o), k.out, "", 0);
        }
    }
}

// The second operand is the first one's directory, moved there and without its
// .gitignore by then: its listing shows what the first one's rules hid.
TEST(gitignore, rules_are_read_afresh_for_each_operand) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/a"));
    write_file(fx.path("t/a/.gitignore"), "*.o\n");
    make_file(fx.path("t/a/x.o"));
    make_file(fx.path("t/a/y.c"));
    const std::string flag = fx.path("paused");
    std::thread mover([&] {
        for (int i = 0; i < 20000 && access(flag.c_str(), F_OK) != 0; i++) usleep(500);
        EXPECT_EQ(unlink(fx.path("t/a/.gitignore").c_str()), 0);
        EXPECT_EQ(rename(fx.path("t/a").c_str(), fx.path("t/b").c_str()), 0);
        unlink(flag.c_str());
    });
    run_result_t r = run_faulty(fx, {"dirvex", "--gitignore", "t/a", "t/b"},
                                {"FAULT_PAUSE_PATH=t/b", "FAULT_PAUSE_FILE=" + flag});
    mover.join();
    expect_run(r, "t/a/\n  +-- .gitignore\n  +-- y.c\nt/b/\n  +-- x.o\n  +-- y.c\n", "", 0);
}

// ulimit -n from 4 to 64 with 1 to 64 threads, the top and an operand below it: the
// listing of one thread at a generous limit, or a message naming what could not be
// opened; never a silent difference.
TEST(gitignore, a_descriptor_shortage_is_never_a_silent_difference) {
    std::string git = find_git();
    if (git.empty()) GTEST_SKIP() << "git is needed to make the repository";
    fixture_t fx;
    std::vector<std::string> env = test_env(fx, true);
    input_file = fx.path("git-input");
    make_dir(fx.path("r"));
    make_tree(git, fx.path("r"),
              {".git/", ".gitignore=*.o\nbuild/\n", "x.o", "y.c", "build/", "build/z", "a/", "a/.gitignore=!keep.o\n*.c\n",
               "a/keep.o", "a/m.o", "a/m.c", "a/b/", "a/b/.gitignore=*.h\n", "a/b/h.h", "a/b/i.c", "a/b/c/", "a/b/c/j.o",
               "a/b/c/k", "s1/", "s1/l.o", "s1/l.t", "s2/", "s2/t/", "s2/t/u.h", "s2/t/v.o"},
              env);
    for (const char *operand : {"r", "r/a/b"}) {
        run_options_t o = in_dir(fx.root);
        o.env = env;
        run_result_t base = run_dirvex({"dirvex", "--threads=1", "--gitignore", operand}, o);
        ASSERT_EQ(base.err, "");
        o.exe = "/bin/sh";
        for (const char *threads : {"--threads=1", "--threads=2", "--threads=16", "--threads=64"}) {
            for (int n = 4; n <= 64; n++) {
                SCOPED_TRACE(std::string(operand) + " " + threads + " ulimit -n " + std::to_string(n));
                // Descriptors that the test runner leaves open would take from the limit.
                run_result_t r = run_dirvex({"sh", "-c", "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n $0 && exec \"$@\"",
                                             std::to_string(n), dirvex_bin(), threads, "--gitignore", operand}, o);
                EXPECT_EQ(r.status, 0);
                if (r.err.empty()) {
                    EXPECT_EQ(r.out, base.out);
                }
                std::istringstream lines(r.err);
                for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("error open", 0), 0u) << line;
            }
        }
    }
}

}  // namespace

namespace {

// Each repository's own core.excludesFile: the outer one's relative to its top, a
// nested one's with "~/", a nested one's with none (the user's then counts), a
// submodule's (a .git file) relative to its own top; compared with git check-ignore
// in each. git is asked where the file is once for each repository in a run, and once
// for all the repositories whose configuration could not change it.
TEST(gitignore, each_repository_its_own_excludes_file) {
    std::string git = find_git();
    if (git.empty()) GTEST_SKIP() << "git is needed to compare with";
    fixture_t fx;
    std::vector<std::string> env = test_env(fx, true);
    input_file = fx.path("git-input");
    make_dir(fx.path("home"));
    make_dir(fx.path("xdg"));
    make_dir(fx.path("bin"));
    write_file(fx.path("home/.gitconfig"), "[core]\n\texcludesFile = ~/user-ignore\n");
    write_file(fx.path("home/user-ignore"), "*.u\n");
    write_file(fx.path("home/n-ignore"), "*.n\n");
    std::string o = fx.path("o");
    make_dir(o);
    ASSERT_EQ(run_git(git, {"init", "-q", "."}, o, env).status, 0);
    for (const char *repo : {"n", "m", "m2"}) {
        make_dir(o + "/" + repo);
        ASSERT_EQ(run_git(git, {"init", "-q", "."}, o + "/" + repo, env).status, 0);
    }
    make_dir(o + "/s");
    make_dir(o + "/.git/modules");
    run_result_t sub = run_git(git, {"init", "-q", "--separate-git-dir=" + o + "/.git/modules/s", "."}, o + "/s", env);
    ASSERT_EQ(sub.status, 0) << sub.err;
    write_file(o + "/.git/config", read_file(o + "/.git/config") + "[core]\n\texcludesFile = outer-ignore\n");
    write_file(o + "/n/.git/config", read_file(o + "/n/.git/config") + "[core]\n\texcludesfile = \"~/n-ignore\"\n");
    write_file(o + "/.git/modules/s/config", read_file(o + "/.git/modules/s/config") + "[core]\n\tEXCLUDESFILE = s-ignore\n");
    write_file(o + "/outer-ignore", "*.o\n");
    write_file(o + "/s/s-ignore", "*.s\n");
    make_dir(o + "/n/deep");
    for (const char *dir : {"", "/n", "/m", "/m2", "/s", "/n/deep"}) {
        for (const char *f : {"a.o", "a.n", "a.u", "a.s", "plain"}) make_file(o + dir + "/" + f);
    }
    std::map<std::string, bool> paths;
    all_paths(o, "", paths);
    std::map<std::string, std::string> rule = git_verdicts(git, o, paths, env);
    for (const char *p : {"a.o", "n/a.n", "n/deep/a.n", "m/a.u", "m2/a.u", "s/a.s"}) EXPECT_NE(rule[p], "") << p;
    for (const char *p : {"a.u", "n/a.o", "n/a.u", "m/a.o", "s/a.o", "s/a.u"}) EXPECT_EQ(rule[p], "") << p;
    // A git that notes each run, in front of the real one.
    write_file(fx.path("bin/git"), "#!/bin/sh\necho \"$*\" >> " + fx.path("git-runs") + "\nexec " + git + " \"$@\"\n");
    chmod(fx.path("bin/git").c_str(), 0755);
    for (const char *threads : {"DIRVEX_THREADS=1", "DIRVEX_THREADS=4"}) {
        SCOPED_TRACE(threads);
        run_options_t opts = in_dir(o);
        opts.env = env;
        opts.env.push_back(threads);
        opts.env.push_back("PATH=" + fx.path("bin") + ":" + getenv("PATH"));   // its git first
        unlink(fx.path("git-runs").c_str());
        run_result_t r = run_dirvex({"dirvex", "--gitignore", ".", "n", "."}, opts);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string first = r.out.substr(0, r.out.find("\nn/\n") + 1);
        expect_same(1, "", expected_below("", paths, rule), listed(first, "", paths), rule);
        std::string runs = read_file(fx.path("git-runs"));
        // o, n and s each once; m and m2 name nothing of their own, so the first of them asked stands for both.
        EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 4) << runs;
    }
}

// A repository of another user keeps its own core.excludesFile: git's ownership check
// would otherwise make git answer from the user's configuration alone.
TEST(gitignore, another_users_repository_keeps_its_excludes_file) {
    std::string git = find_git(), setpriv = find_setpriv();
    if (git.empty() || setpriv.empty() || geteuid() != 0) GTEST_SKIP() << "needs git, setpriv and root";
    fixture_t fx;
    std::vector<std::string> env = test_env(fx, true);
    input_file = fx.path("git-input");
    make_dir(fx.path("home"));
    make_dir(fx.path("xdg"));
    std::string r = fx.path("r");
    make_dir(r);
    ASSERT_EQ(run_git(git, {"init", "-q", "."}, r, env).status, 0);
    write_file(r + "/.git/config", read_file(r + "/.git/config") + "[core]\n\texcludesFile = own-ignore\n");
    write_file(r + "/own-ignore", "*.x\n");
    make_file(r + "/a.x");
    make_file(r + "/b");
    write_file(fx.path("home/dirvex"), read_file(dirvex_bin()));
    for (const std::string &p : {fx.root, fx.path("home"), fx.path("home/dirvex")}) chmod(p.c_str(), 0755);
    run_options_t opts = in_dir(fx.root);
    opts.env = env;
    opts.exe = setpriv;
    expect_run(run_dirvex({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", fx.path("home/dirvex"),
                           "--gitignore", "r"}, opts),
               "r/\n  +-- b\n  +-- own-ignore\n", "", 0);
}

// GIT_DIR names the repository and GIT_WORK_TREE (or the current directory) its
// top, whatever .git either holds: that repository's info/exclude and index count.
TEST(gitignore, git_dir_and_work_tree_from_the_environment) {
    std::string git = find_git();
    if (git.empty()) GTEST_SKIP() << "git is needed to make the repositories";
    fixture_t fx;
    std::vector<std::string> env = test_env(fx, true);
    input_file = fx.path("git-input");
    std::string w = fx.path("w"), store = fx.path("store");
    make_dir(w);
    make_dir(store);
    make_dir(w + "/sub");
    std::vector<std::string> git_env = env;
    git_env.push_back("GIT_DIR=" + store + "/.git");
    git_env.push_back("GIT_WORK_TREE=" + w);
    ASSERT_EQ(run_git(git, {"init", "-q", store}, fx.root, env).status, 0);
    write_file(store + "/.git/info/exclude", "*.tmp\n");
    write_file(w + "/.gitignore", "*.log\n");
    for (const char *f : {"a.tmp", "b.log", "kept.log", "c", "sub/d.tmp", "sub/e"}) make_file(w + "/" + f);
    ASSERT_EQ(run_git(git, {"add", "-f", "kept.log"}, w, git_env).status, 0);
    struct env_case { const char *name; std::vector<std::string> words; const char *cwd; const char *out; } cases[] = {
        {"both set", {"GIT_DIR=" + store + "/.git", "GIT_WORK_TREE=" + w}, "",
         "./\n  +-- .gitignore\n  +-- c\n  +-- kept.log\n  +-- sub/\n      +-- e\n"},
        {"both set, listed from below the top", {"GIT_DIR=" + store + "/.git", "GIT_WORK_TREE=" + w}, "sub", "./\n  +-- e\n"},
        {"GIT_DIR alone: the current directory is the top", {"GIT_DIR=" + store + "/.git"}, "",
         "./\n  +-- .gitignore\n  +-- c\n  +-- kept.log\n  +-- sub/\n      +-- e\n"},
        {"neither: no work tree, the listed tree's .gitignore alone", {}, "",
         "./\n  +-- .gitignore\n  +-- a.tmp\n  +-- c\n  +-- sub/\n      +-- d.tmp\n      +-- e\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run_options_t o = in_dir(w + "/" + c.cwd);
        o.env = env;
        o.env.insert(o.env.end(), c.words.begin(), c.words.end());
        expect_run(run_dirvex({"dirvex", "--gitignore", "."}, o), c.out, "", 0);
    }
}

}  // namespace
