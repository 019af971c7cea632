// --git end to end: every line's letters against git's own porcelain output of
// the entry's repository on random repositories, the column's place in each
// format, and the repositories that must not run a command of their own.
#include "harness.h"
#include "../git_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The environment words of git_fixture_t, for dirvex's own git.
std::vector<std::string> git_env(const git_fixture_t &fx) {
    return {"HOME=" + fx.root + "/home", "XDG_CONFIG_HOME=" + fx.root + "/home", "GIT_CONFIG_NOSYSTEM=1"};
}

run_result_t run_git_listing(const git_fixture_t &fx, std::vector<std::string> args) {
    args.insert(args.begin(), "dirvex");
    run_options_t opts = in_dir(fx.root);
    opts.env = git_env(fx);
    return run_dirvex(args, opts);
}


// Path (from the fixture root, directories ending in '/') to the last two columns of its line.
std::map<std::string, std::string> listed_letters(const std::string &out) {
    std::map<std::string, std::string> listed;
    std::vector<std::string> stack;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        at = end + 1;
        std::string text = line.substr(0, line.size() - 3);
        text = text.substr(0, text.find_last_not_of(' ') + 1);
        size_t glyph = text.find("+-- ");
        size_t depth = glyph == std::string::npos ? 0 : (glyph - 2) / 4 + 1;
        std::string name = glyph == std::string::npos ? text : text.substr(glyph + 4);
        name = name.substr(0, name.find("@ -> "));
        stack.resize(depth);
        std::string path;
        for (const auto &s : stack) path += s;
        listed[path + name] = line.substr(line.size() - 2);
        if (name.back() == '/') stack.push_back(name);
    }
    return listed;
}

// What every entry below top should show, each in its own repository (tops: longest first wins).
std::map<std::string, std::string> expected_letters(const git_fixture_t &fx, const std::string &top,
                                                    const std::vector<std::string> &repos) {
    std::map<std::string, std::map<std::string, std::string>> records;
    for (const auto &repo : repos) records[repo] = git_records(fx, repo);
    auto letters = [&](const std::string &path, bool is_dir, bool own_line) {
        std::string repo;
        for (const auto &r : repos)
            if ((path == r && !own_line) || path.compare(0, r.size() + 1, r + "/") == 0)
                if (r.size() > repo.size()) repo = r;
        std::string rel = path == repo ? "" : path.substr(repo.size() + 1);
        return git_expected(records[repo], rel, is_dir);
    };
    std::map<std::string, std::string> want;
    want[top + "/"] = letters(top, true, false);
    for (auto it = fs::recursive_directory_iterator(fx.root + "/" + top); it != fs::recursive_directory_iterator(); ++it) {
        std::string path = it->path().string().substr(fx.root.size() + 1);
        bool is_dir = it->is_directory() && !it->is_symlink();
        if (it->path().filename() == ".git") {
            if (is_dir) it.disable_recursion_pending();
            continue;
        }
        bool nested_top = std::find(repos.begin(), repos.end(), path) != repos.end();
        want[path + (is_dir ? "/" : "")] = letters(path, is_dir, nested_top);
    }
    // Tracked files gone from the work tree are drawn too, as git lists them, and so is
    // each directory above one where no directory stands now, with what is below it.
    for (const auto &repo : repos)
        for (const auto &[rel, xy] : records[repo]) {
            if (xy[0] != 'D' && xy[1] != 'D') continue;
            bool gone = false;
            for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
                std::string dir = rel.substr(0, slash);
                gone = gone || !fs::is_directory(fs::symlink_status(fx.root + "/" + repo + "/" + dir));
                if (!gone) continue;
                std::map<std::string, std::string> below;   // not an entry that stands at its name now
                for (const auto &[path, l] : records[repo])
                    if (path.compare(0, dir.size() + 1, dir + "/") == 0) below[path] = l;
                want[repo + "/" + dir + "/"] = git_expected(below, dir, true);
            }
            if (gone || !fs::exists(fs::symlink_status(fx.root + "/" + repo + "/" + rel))) want[repo + "/" + rel] = xy;
        }
    return want;
}

// A repository of random files committed and then changed every way git tells apart,
// with a merge conflict, a submodule with untracked content, a nested repository and
// a sparse checkout.
void make_random_repository(const git_fixture_t &fx, unsigned seed) {
    std::mt19937 rng(seed);
    std::string script = "git init -q s && cd s && echo s > f && git add f && git commit -qm s && cd .. && "
                         "git init -q r && cd r && printf \"*.log\\nbuild/\\n!keep.log\\n\" > .gitignore && "
                         "echo base > c && ";
    std::vector<std::string> files;
    for (int i = 0; i < 30; i++) {
        std::string dir = std::vector<std::string>{"", "a/", "a/b/", "d/", "d/e/f/"}[rng() % 5];
        files.push_back(dir + "f" + std::to_string(i));
        script += "mkdir -p ./" + dir + " && echo " + std::to_string(i) + " > " + files.back() + " && ";
    }
    script += "git add -A && git commit -qm one && git branch side && echo ours > c && git commit -qam ours && "
              "git checkout -q side && echo theirs > c && git commit -qam theirs && git checkout -q - && "
              "! git merge -q side && ";
    script += random_changes(rng, files);
    // Whole directories gone: one removed from the work tree, one from the index as well.
    script += "rm -r d/e && git rm -r -q -f --ignore-unmatch a/b && ";
    script += "mkdir -p new/deep build/out && echo n > new/deep/x && echo n > added && git add added && "
              "echo l > a/x.log && echo k > keep.log && echo o > build/out/o && "
              "git -c protocol.file.allow=always submodule add -q ../s sub && echo x > sub/new && "
              "git init -q nested && echo n > nested/n && (cd nested && git add n) && echo m > nested/m";
    fx.sh(script);
}

TEST(git_column, every_line_as_git_reports_its_repository) {
    for (unsigned seed : {1u, 2u, 3u}) {
        git_fixture_t fx;
        make_random_repository(fx, seed);
        std::vector<std::string> repos = {"r", "r/sub", "r/nested"};
        for (const char *threads : {"--threads=1", "--threads=4"}) {
            run_result_t r = run_git_listing(fx, {"--git", "--exclude=.git", "-w", "200", threads, "r"});
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(listed_letters(r.out), expected_letters(fx, "r", repos)) << seed << " " << threads;
        }
    }
    // A sparse checkout: the files it leaves out are not in the work tree, and git reports none of them.
    git_fixture_t fx;
    fx.sh("git init -q r && cd r && mkdir in out && echo i > in/i && echo o > out/o && echo t > t && "
          "git add -A && git commit -qm one && git sparse-checkout set --no-cone /t /in/ && echo again > in/i");
    run_result_t r = run_git_listing(fx, {"--git", "--exclude=.git", "-w", "40", "r"});
    EXPECT_EQ(listed_letters(r.out), expected_letters(fx, "r", {"r"}));
    EXPECT_EQ(r.out.find("out"), std::string::npos) << r.out;
}

// A git that answers status late, so that the listing is made before it answers:
// the PATH word that puts it first.
std::string slow_git(const git_fixture_t &fx) {
    std::string git = fx.out("command -v git");
    git = git.substr(0, git.find('\n'));
    fs::create_directories(fx.root + "/slow");
    write_file(fx.root + "/slow/git", "#!/bin/sh\ncase \" $* \" in *\" status \"*) sleep 0.15;; esac\nexec " + git + " \"$@\"\n");
    chmod((fx.root + "/slow/git").c_str(), 0755);
    return "PATH=" + fx.root + "/slow:" + getenv("PATH");
}

TEST(git_column, made_while_git_runs_as_git_reports_it) {
    for (unsigned seed : {1u, 2u}) {
        git_fixture_t fx;
        make_random_repository(fx, seed);
        std::vector<std::string> env = git_env(fx);
        env.push_back(slow_git(fx));
        for (const char *threads : {"--threads=1", "--threads=16"}) {
            run_options_t opts = in_dir(fx.root);
            opts.env = env;
            run_result_t r = run_dirvex({"dirvex", "--git", "--exclude=.git", "-w", "200", threads, "r"}, opts);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(listed_letters(r.out), expected_letters(fx, "r", {"r", "r/sub", "r/nested"})) << seed << threads;
            // The counts come after the tree, and the summary line is the same either way.
            run_result_t counted = run_dirvex({"dirvex", "--git", "--summary", "--exclude=.git", threads, "r"}, opts);
            run_result_t fast = run_git_listing(fx, {"--git", "--summary", "--exclude=.git", threads, "r"});
            EXPECT_EQ(counted.out, fast.out);
        }
    }
}

// A message on standard error comes where it came when each stretch of 64 KiB was
// written as it filled, however long git takes: after the whole stretches before it.
TEST(git_column, messages_keep_their_place_among_the_lines) {
    std::string setpriv = find_setpriv();
    if (geteuid() != 0 || setpriv.empty()) GTEST_SKIP() << "needs root and setpriv";
    git_fixture_t fx;
    fx.sh("git init -q r && cd r && mkdir a m && for i in $(seq 3000); do : > a/file$i; done && : > m/q && "
          "git add -A && git commit -qm one && rm a/file7 && chmod -R a+rX . && chmod 000 m");
    std::string path = slow_git(fx);
    write_file(fx.root + "/home/dirvex", read_file(dirvex_bin()));
    chmod((fx.root + "/home/dirvex").c_str(), 0755);
    chmod(fx.root.c_str(), 0755);
    chmod((fx.root + "/home").c_str(), 0755);
    chmod((fx.root + "/slow").c_str(), 0755);
    run_options_t opts = in_dir(fx.root);
    opts.env = git_env(fx);
    opts.exe = "/bin/sh";
    for (const std::string &git_path : {path, "PATH=" + std::string(getenv("PATH"))}) {
        std::string cmd = "exec env " + git_path + " " + setpriv + " --reuid=65534 --regid=65534 --clear-groups " +
                          fx.root + "/home/dirvex --git --exclude=.git r";
        run_result_t apart = run_dirvex({"sh", "-c", cmd}, opts);
        run_result_t together = run_dirvex({"sh", "-c", cmd + " 2>&1"}, opts);
        ASSERT_EQ(apart.err, "error opendir r/m\n");
        size_t line_end = apart.out.find("+-- m/");
        ASSERT_NE(line_end, std::string::npos);
        size_t before = (apart.out.find('\n', line_end) + 1) / 65536 * 65536;
        ASSERT_GT(before, 0u);
        EXPECT_EQ(together.out, apart.out.substr(0, before) + apart.err + apart.out.substr(before)) << git_path;
    }
}

// A small repository whose every kind of line is written out in full.
void make_small_repository(const git_fixture_t &fx) {
    fx.sh("git init -q r && cd r && mkdir src && echo one > src/a.c && echo two > src/gone.c && echo x > z && "
          "echo \"*.o\" > .gitignore && git add -A && git commit -qm one && echo more >> src/a.c && "
          "rm src/gone.c && touch src/a.o && mkdir ../plain && touch ../plain/p && "
          "touch -d \"2024-03-06 18:30 UTC\" src/a.c src/a.o z .gitignore src");
}

TEST(git_column, its_place_in_each_format) {
    git_fixture_t fx;
    make_small_repository(fx);
    // Without -l the column ends each line at the width; outside a work tree it is blank.
    expect_run(run_git_listing(fx, {"--git", "--gitignore", "-w", "30", "r", "plain"}),
               "r/                          !D\n"
               "  +-- .gitignore              \n"
               "  +-- src/                  !D\n"
               "  |   +-- a.c                M\n"
               "  |   +-- gone.c             D\n"
               "  +-- z                       \n"
               "plain/                        \n"
               "  +-- p                       \n",
               "", 0);
    // Before the size with -l; a file gone has neither size nor date; --summary counts by state.
    expect_run(run_git_listing(fx, {"--git", "-l", "-w", "50", "--summary", "r/src"}),
               "r/src/                  !D" + size_field(fx.root + "/r/src") + " Mar  6  2024\n"
               "  +-- a.c                M          9 Mar  6  2024\n"
               "  +-- a.o               !!          0 Mar  6  2024\n"
               "  +-- gone.c             D                        \n"
               "0 directories, 3 files; git: 1 deleted, 1 modified, 1 ignored\n",
               "", 0);
    expect_run(run_git_listing(fx, {"--git", "--json", "-l", "--summary", "r/src"}),
               "[\n  {\"type\":\"directory\",\"name\":\"r/src\",\"git\":\"!D\",\"size\":" +
                   std::to_string(std::stol(size_field(fx.root + "/r/src"))) +
                   ",\"mtime\":1709749800,\"contents\":[\n"
               "    {\"type\":\"file\",\"name\":\"a.c\",\"git\":\" M\",\"size\":9,\"mtime\":1709749800},\n"
               "    {\"type\":\"file\",\"name\":\"a.o\",\"git\":\"!!\",\"size\":0,\"mtime\":1709749800},\n"
               "    {\"type\":\"file\",\"name\":\"gone.c\",\"git\":\" D\"}\n  ]},\n"
               "  {\"type\":\"report\",\"directories\":0,\"files\":3,\"git\":{\"conflicted\":0,\"deleted\":1,"
               "\"renamed\":0,\"copied\":0,\"added\":0,\"type changed\":0,\"modified\":1,\"untracked\":0,\"ignored\":1}}\n]\n",
               "", 0);
    // Coloured as git colours them: the index's letter green, the work tree's red, ignored dim.
    run_result_t c = run_git_listing(fx, {"--git", "--color=always", "-w", "20", "r/src"});
    EXPECT_NE(c.out.find("  +-- a.c          \033[31mM\033[0m\n"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("  +-- a.o         \033[2m!\033[0m\033[2m!\033[0m\n"), std::string::npos) << c.out;
    // The page has a cell for it, sized by its own rule.
    run_result_t page = run_git_listing(fx, {"--git", "--html-page", "r/src"});
    EXPECT_NE(page.out.find("gone.c</a></span></span><span class=\"c cv\"> D</span></div>"), std::string::npos);
    EXPECT_NE(page.out.find(".cv{width:2ch}"), std::string::npos);
}

// A file named on the command line has its letters too, from the repository around its directory.
TEST(git_column, file_operands_as_git_reports_them) {
    git_fixture_t fx;
    make_small_repository(fx);
    expect_run(run_git_listing(fx, {"--git", "-w", "20", "r/src/a.c", "r/z", "r/src/a.o", "plain/p"}),
               "r/src/a.c          M\n"
               "r/z                 \n"
               "r/src/a.o         !!\n"
               "plain/p             \n",
               "", 0);
    run_options_t opts = in_dir(fx.root + "/r/src");
    opts.env = git_env(fx);
    expect_run(run_dirvex({"dirvex", "--git", "-w", "20", "a.c", "../z"}, opts), "a.c                M\n../z                \n", "", 0);
}

TEST(git_column, staged_changes_renames_and_a_prune) {
    git_fixture_t fx;
    fx.sh("git init -q r && cd r && mkdir d e && echo 1 > d/a && echo 2 > d/b && echo 3 > e/c && git add -A && "
          "git commit -qm one && git mv d/a d/a2 && git rm -q d/b && echo 4 > e/new && git add e/new && "
          "rm e/c && touch -d \"2024-03-06 18:30 UTC\" d/a2 e/new");
    // A staged deletion is drawn as well; --prune keeps a directory whose only line is a file gone.
    expect_run(run_git_listing(fx, {"--git", "--gitignore", "--prune", "-f", "b", "-w", "24", "r"}),
               "r/                    DD\n"
               "  +-- d/              D \n"
               "      +-- b           D \n",
               "", 0);
    expect_run(run_git_listing(fx, {"--git", "--gitignore", "-w", "24", "r/e", "r/d"}),
               "r/e/                  AD\n"
               "  +-- c                D\n"
               "  +-- new             A \n"
               "r/d/                  D \n"
               "  +-- a2              R \n"
               "  +-- b               D \n",
               "", 0);
}

// Tracked directories gone whole: removed from the work tree (a/), removed from the
// index too with a file now at the name (d/e).
void make_gone_directories(const git_fixture_t &fx) {
    fx.sh("git init -q r && cd r && mkdir -p a/b/c d/e && echo 1 > a/x && echo 2 > a/b/y.c && echo 3 > a/b/c/z.c && "
          "echo 4 > d/e/w && echo 5 > d/v && echo 6 > t && git add -A && git commit -qm one && rm -r a && "
          "git rm -r -q d/e && echo new > d/e && rm d/v && touch -d \"2024-03-06 18:30 UTC\" t d/e d . ..");
}

TEST(git_column, whole_directories_gone_are_drawn_with_what_they_held) {
    git_fixture_t fx;
    make_gone_directories(fx);
    EXPECT_EQ(listed_letters(run_git_listing(fx, {"--git", "--exclude=.git", "-w", "40", "r"}).out),
              expected_letters(fx, "r", {"r"}));
    expect_run(run_git_listing(fx, {"--git", "--exclude=.git", "-w", "24", "r"}),
               "r/                    DD\n"
               "  +-- a/               D\n"
               "  |   +-- b/           D\n"
               "  |   |   +-- c/       D\n"
               "  |   |   |   +-- z.c  D\n"
               "  |   |   +-- y.c      D\n"
               "  |   +-- x            D\n"
               "  +-- d/              DD\n"
               "  |   +-- e/          D \n"
               "  |   |   +-- w       D \n"
               "  |   +-- e           ??\n"
               "  |   +-- v            D\n"
               "  +-- t                 \n",
               "", 0);
    // No size or date for what is gone; --summary counts a gone directory as a directory shown.
    std::string d = size_field(fx.root + "/r/d"), top = size_field(fx.root + "/r");
    expect_run(run_git_listing(fx, {"--git", "--exclude=.git", "-l", "--summary", "-w", "50", "r"}),
               "r/                      DD" + top + " Mar  6  2024\n"
               "  +-- a/                 D                        \n"
               "  |   +-- b/             D                        \n"
               "  |   |   +-- c/         D                        \n"
               "  |   |   |   +-- z.c    D                        \n"
               "  |   |   +-- y.c        D                        \n"
               "  |   +-- x              D                        \n"
               "  +-- d/                DD" + d + " Mar  6  2024\n"
               "  |   +-- e/            D                         \n"
               "  |   |   +-- w         D                         \n"
               "  |   +-- e             ??          4 Mar  6  2024\n"
               "  |   +-- v              D                        \n"
               "  +-- t                             2 Mar  6  2024\n"
               "5 directories, 7 files; git: 5 deleted, 1 untracked\n",
               "", 0);
    // Patterns, --prune and a depth limit go down into a gone directory as into any other.
    expect_run(run_git_listing(fx, {"--git", "--exclude=.git", "--prune", "-f", "*.c", "-w", "24", "r"}),
               "r/                    DD\n"
               "  +-- a/               D\n"
               "      +-- b/           D\n"
               "          +-- c/       D\n"
               "          |   +-- z.c  D\n"
               "          +-- y.c      D\n",
               "", 0);
    // The look-ahead that settles a branch's end sees what is gone too (d/ holds only v of these).
    expect_run(run_git_listing(fx, {"--git", "--exclude=.git", "--prune", "-f", "x", "-f", "v", "-w", "24", "r"}),
               "r/                    DD\n"
               "  +-- a/               D\n"
               "  |   +-- x            D\n"
               "  +-- d/              DD\n"
               "      +-- v            D\n",
               "", 0);
    expect_run(run_git_listing(fx, {"--git", "--exclude=.git", "-d", "-D", "2", "-w", "24", "r"}),
               "r/                    DD\n"
               "  +-- a/               D\n"
               "  |   +-- b/           D\n"
               "  +-- d/              DD\n"
               "      +-- e/          D \n",
               "", 0);
    expect_run(run_git_listing(fx, {"--git", "--json", "r/d"}),
               "[\n  {\"type\":\"directory\",\"name\":\"r/d\",\"git\":\"DD\",\"contents\":[\n"
               "    {\"type\":\"directory\",\"name\":\"e\",\"git\":\"D \",\"contents\":[\n"
               "      {\"type\":\"file\",\"name\":\"w\",\"git\":\"D \"}\n    ]},\n"
               "    {\"type\":\"file\",\"name\":\"e\",\"git\":\"??\"},\n"
               "    {\"type\":\"file\",\"name\":\"v\",\"git\":\" D\"}\n  ]}\n]\n",
               "", 0);
    run_result_t page = run_git_listing(fx, {"--git", "--html-page", "r/d"});
    EXPECT_NE(page.out.find("e/</a></span></span><span class=\"c cv\">D </span></summary>"), std::string::npos) << page.out;
}

// What git, run in dir of the fixture with the environment words env, says of each
// entry below dir ("./" for dir): the top by git rev-parse --show-toplevel, each
// entry's letters by git status there; blanks for all when git finds no work tree.
std::map<std::string, std::string> letters_git_gives(const git_fixture_t &fx, const std::string &dir,
                                                      const std::string &env) {
    std::string run = "cd " + dir + " && " + env + " git ";
    std::string top = fx.out(run + "rev-parse --show-toplevel");
    if (!top.empty()) top.pop_back();
    std::map<std::string, std::string> records;
    std::string t = top.empty() ? "" : fx.out(run + "status --porcelain=v1 -z --untracked-files=all --ignored=matching");
    for (size_t at = 0; at < t.size();) {
        size_t end = t.find('\0', at);
        std::string xy = t.substr(at, 2), path = t.substr(at + 3, end - at - 3);
        if (records.count(path)) records[path][1] = xy[1];   // "D  f" then "?? f", as git_records reads them
        else records[path] = xy;
        at = end + 1;
        if (xy[0] == 'R' || xy[0] == 'C') at = t.find('\0', at) + 1;
    }
    auto letters = [&](const fs::path &p, bool is_dir) {
        std::string abs = fs::canonical(p).string();
        if (top.empty() || (abs != top && abs.compare(0, top.size() + 1, top + "/") != 0)) return std::string("  ");
        return git_expected(records, abs == top ? "" : abs.substr(top.size() + 1), is_dir);
    };
    std::map<std::string, std::string> want{{"./", letters(fx.root + "/" + dir, true)}};
    // Tracked files gone from below dir are drawn where they would be.
    std::string here = fs::canonical(fx.root + "/" + dir).string();
    for (const auto &[rel, xy] : records) {
        std::string abs = top + "/" + rel;
        if ((xy[0] == 'D' || xy[1] == 'D') && !fs::exists(fs::symlink_status(abs)) &&
            abs.compare(0, here.size() + 1, here + "/") == 0)
            want["./" + abs.substr(here.size() + 1)] = xy;
    }
    for (auto it = fs::recursive_directory_iterator(fx.root + "/" + dir); it != fs::recursive_directory_iterator(); ++it) {
        bool is_dir = it->is_directory() && !it->is_symlink();
        if (it->path().filename() == ".git") {
            if (is_dir) it.disable_recursion_pending();
            continue;
        }
        std::string rel = it->path().string().substr(fx.root.size() + dir.size() + 2);
        want["./" + rel + (is_dir ? "/" : "")] = letters(it->path(), is_dir);
    }
    return want;
}

// Environment words ("A=b C=d") as a list.
std::vector<std::string> words_of(const std::string &env) {
    std::vector<std::string> words;
    for (size_t at = 0; at < env.size();) {
        size_t end = env.find(' ', at);
        if (end == std::string::npos) end = env.size();
        if (end > at) words.push_back(env.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The work tree is where git sets it up: core.worktree (relative to the repository, or
// absolute) for a .git found by the climb and for GIT_DIR, GIT_WORK_TREE over both,
// none for core.bare or a core.worktree that names nothing (git refuses: no letters).
TEST(git_column, the_work_tree_git_finds_from_the_listed_directory) {
    git_fixture_t fx;
    fx.sh("git init -q p && mkdir p/src p/alt && git -C p config core.worktree ../src && cd p/src && "
          "echo a > a && echo \"*.o\" > .gitignore && git add a .gitignore && git commit -qm one && "
          "echo more >> a && touch x.o new && echo o > ../other && touch ../alt/b && mkdir deep && touch deep/d && "
          "git config core.excludesFile mine && echo new > mine && echo b > ../alt/mine");
    // has_tree: git finds a work tree; in_tree: the listed directory lies in it (outside
    // one, --gitignore reads the listed tree's .gitignore files, of which git says nothing).
    struct worktree_case { const char *name, *config, *dir, *env; bool has_tree, in_tree; } cases[] = {
        {"found by the climb, relative", "../src", "p/src", "", true, true},
        {"found by the climb, absolute", "ROOT/p/src", "p/src", "", true, true},
        {"GIT_DIR relative to the current directory", "../src", "p/src", "GIT_DIR=../.git", true, true},
        {"GIT_DIR from elsewhere", "../src", "p/src", "GIT_DIR=ROOT/p/.git", true, true},
        {"GIT_WORK_TREE over core.worktree", "../src", "p/alt", "GIT_DIR=../.git GIT_WORK_TREE=.", true, true},
        {"GIT_WORK_TREE alone, with the climb's repository", "../src", "p/src", "GIT_WORK_TREE=ROOT/p/src", true, true},
        {"core.worktree naming nothing", "../gone", "p/src", "", false, false},
        {"the .git's own directory, its work tree below it", "../src", "p", "", true, false},
        {"between the .git and its work tree", "../src/deep", "p/src", "", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string config = c.config, env = c.env;
        for (std::string *s : {&config, &env})
            if (size_t at = s->find("ROOT"); at != std::string::npos) s->replace(at, 4, fx.root);
        fx.sh("git config --file p/.git/config core.worktree " + config);
        std::string top = fx.out(std::string("cd ") + c.dir + " && " + env + " git rev-parse --show-toplevel");
        EXPECT_EQ(!top.empty(), c.has_tree) << top;
        std::map<std::string, std::string> want = letters_git_gives(fx, c.dir, env);
        run_options_t opts = in_dir(fx.root + "/" + c.dir);
        opts.env = git_env(fx);
        for (const std::string &w : words_of(env)) opts.env.push_back(w);
        run_result_t r = run_dirvex({"dirvex", "--git", "--exclude=.git", "-w", "40", "."}, opts);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(listed_letters(r.out), want);
        // Where git refuses, so does the column, and says so.
        EXPECT_EQ(r.err, c.has_tree ? "" : "dirvex: --git: " + fs::canonical(fx.root + "/p").string() +
                                               ": no work tree (core.bare, or a core.worktree that cannot be entered)\n");
        if (!c.in_tree) continue;
        // --gitignore leaves out exactly what git reports ignored there, its excludes file taken from the top.
        for (auto it = want.begin(); it != want.end();) it = it->second == "!!" ? want.erase(it) : std::next(it);
        r = run_dirvex({"dirvex", "--git", "--gitignore", "-w", "40", "."}, opts);
        EXPECT_EQ(listed_letters(r.out), want);
    }
    // core.bare with core.worktree: git warns that they make no sense and works in no tree.
    fx.sh("git config --file p/.git/config core.worktree ../src && git config --file p/.git/config core.bare true");
    EXPECT_EQ(fx.out("cd p/src && git rev-parse --show-toplevel"), "");
    run_options_t opts = in_dir(fx.root + "/p/src");
    opts.env = git_env(fx);
    expect_run(run_dirvex({"dirvex", "--git", "-w", "20", "."}, opts),
               "./                  \n"
               "  +-- .gitignore    \n"
               "  +-- a             \n"
               "  +-- deep/         \n"
               "  |   +-- d         \n"
               "  +-- mine          \n"
               "  +-- new           \n"
               "  +-- x.o           \n",
               "dirvex: --git: " + fs::canonical(fx.root + "/p").string() +
                   ": no work tree (core.bare, or a core.worktree that cannot be entered)\n",
               0);
}

TEST(git_column, commands_the_repository_names_never_run) {
    git_fixture_t fx;
    make_hostile_repository(fx);
    // The index's '?' of .gitattributes outranks a blank: the top says "?M".
    const std::string out = "r/           ?M\n"
                            "  +-- .gitattributes ??\n"
                            "  +-- a       M\n"
                            "  +-- b        \n";
    expect_run(run_git_listing(fx, {"--git", "--exclude=.git", "-w", "15", "r"}), out, "", 0);
    // As a user who owns nothing of the tree: git's ownership check does not refuse it either.
    std::string setpriv = find_setpriv();
    if (geteuid() == 0 && !setpriv.empty()) {
        write_file(fx.root + "/home/dirvex", read_file(dirvex_bin()));
        chmod((fx.root + "/home/dirvex").c_str(), 0755);
        chmod(fx.root.c_str(), 0755);
        chmod((fx.root + "/home").c_str(), 0755);
        run_options_t opts = in_dir(fx.root);
        opts.env = git_env(fx);
        opts.exe = setpriv;
        expect_run(run_dirvex({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", fx.root + "/home/dirvex",
                               "--git", "--exclude=.git", "-w", "15", "r"}, opts),
                   out, "", 0);
    }
    for (const auto &e : fs::directory_iterator(fx.root))
        EXPECT_NE(e.path().filename().string().compare(0, 4, "ran-"), 0) << e.path();
}

// A partial clone whose objects are missing would fetch them from its promisor
// remote, and the remote's URL is the repository's to name: ext:: runs a command.
// git may fail then, but nothing runs.
TEST(git_column, a_partial_clone_never_reaches_its_remote) {
    git_fixture_t fx;
    fx.sh("git init -q r && cd r && mkdir d && echo a > d/a && git add d && git commit -qm one && "
          "t=$(git rev-parse HEAD:d) && rm -f .git/objects/$(echo $t | cut -c1-2)/$(echo $t | cut -c3-) && "
          "rm .git/index && git config core.repositoryformatversion 1 && "
          "git config extensions.partialClone origin && git config remote.origin.promisor true && "
          "git config protocol.ext.allow always && "
          "git config remote.origin.url 'ext::sh -c touch% ../ran-fetch'");
    run_result_t r = run_git_listing(fx, {"--git", "--exclude=.git", "r"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("git status failed"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fx.root + "/ran-fetch"));
    EXPECT_FALSE(fs::exists(fx.root + "/r/ran-fetch"));
}

TEST(git_column, without_git_or_with_a_list_of_paths) {
    git_fixture_t fx;
    fx.sh("git init -q r && mkdir bin && printf \"#!/bin/sh\\ntouch ran-git\\n\" > bin/git && chmod +x bin/git");
    for (const char *path : {"/nonexistent", "bin"}) {
        run_options_t opts = in_dir(fx.root);
        opts.env = {"PATH=" + std::string(path)};
        expect_run(run_dirvex({"dirvex", "--git", "r"}, opts), "",
                   "dirvex: option '--git' needs git, which is not in an absolute directory of PATH\n", 2);
    }
    EXPECT_FALSE(fs::exists(fx.root + "/ran-git"));
    run_result_t r = run_git_listing(fx, {"--git", "--fromfile=/dev/null"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "dirvex: option '--git' cannot be used with --fromfile: a list of paths has no work tree to ask git about");
}

// --git came after --gitignore, which "--g" and "--gi" abbreviated: they still do.
TEST(git_column, old_abbreviations_keep_meaning_gitignore) {
    git_fixture_t fx;
    make_small_repository(fx);
    run_result_t full = run_git_listing(fx, {"--gitignore", "r"});
    for (const char *word : {"--g", "--gi", "--giti"}) EXPECT_EQ(run_git_listing(fx, {word, "r"}).out, full.out) << word;
}

}  // namespace
