// End-to-end: --paths and --paths0 print what find prints for the same tree and
// filters, in the text tree's order (find's output sorted name by name, as the
// tree orders each directory), and the long listing's columns ahead of each path.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

std::vector<std::string> split(const std::string &text, char end) {
    std::vector<std::string> items;
    std::string item;
    for (char c : text) {
        if (c != end) item += c;
        else items.push_back(std::exchange(item, {}));
    }
    EXPECT_EQ(item, "") << "the last item has no end";
    return items;
}

std::vector<std::string> components(const std::string &path) { return split(path + "/", '/'); }

// Sorts paths as the tree shows them: parents first, siblings by name (strcmp), or reversed.
void tree_sort(std::vector<std::string> &paths, bool reverse) {
    std::sort(paths.begin(), paths.end(), [reverse](const std::string &a, const std::string &b) {
        auto ca = components(a), cb = components(b);
        for (size_t i = 0; i < ca.size() && i < cb.size(); i++) {
            int c = strcmp(ca[i].c_str(), cb[i].c_str());
            if (c != 0) return reverse ? c > 0 : c < 0;
        }
        return ca.size() < cb.size();
    });
}

std::vector<std::string> find_paths(const fixture_t &fx, std::vector<std::string> args) {
    args.insert(args.begin(), "find");
    run_options_t o;
    o.exe = "/usr/bin/find";
    run_result_t r = run_in(fx, args, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return split(r.out, '\n');
}

bool has_git() { return access("/usr/bin/git", X_OK) == 0; }

// A work tree with ignored files and directories, patterns' matches and misses, a link.
void make_tree(const fixture_t &fx) {
    for (const char *d : {"t", "t/src", "t/src/lib", "t/docs", "t/build", "t/empty", "t/.hid"}) make_dir(fx.path(d));
    for (const char *f : {"t/Makefile", "t/src/main.c", "t/src/util.h", "t/src/lib/list.c", "t/src/lib/list.o",
                          "t/docs/guide.txt", "t/build/app.o", "t/.hid/x.c", "t/a b", "t/B", "t/src/keep.o"})
        make_file(fx.path(f));
    make_symlink("docs", fx.path("t/link"));
    write_file(fx.path("t/.gitignore"), "build/\n*.o\n!keep.o\n");
}

}  // namespace

TEST(paths, as_find_prints_them_in_the_tree_order) {
    fixture_t fx;
    make_tree(fx);
    make_dir(fx.path("home"));
    const std::vector<std::string> env = {"HOME=" + fx.path("home"), "XDG_CONFIG_HOME=" + fx.path("home"),
                                          "GIT_CONFIG_NOSYSTEM=1"};
    bool git = has_git();
    if (git) ASSERT_EQ(run_in(fx, {"git", "init", "-q", "t"}, {.env = env, .exe = "/usr/bin/git"}).status, 0);
    else make_dir(fx.path("t/.git"));
    // Matches of *.c with the directories above them, for --prune.
    auto with_ancestors = [](std::vector<std::string> paths) {
        std::vector<std::string> all = {"t"};
        for (const auto &p : paths)
            for (size_t at = p.find('/'); at != std::string::npos; at = p.find('/', at + 1)) all.push_back(p.substr(0, at));
        all.insert(all.end(), paths.begin(), paths.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        return all;
    };
    // The paths git does not ignore (the operand itself is never asked).
    auto not_ignored = [&](std::vector<std::string> paths) {
        std::vector<std::string> args = {"git", "-C", "t", "check-ignore", "--"}, kept;
        for (const auto &p : paths)
            if (p != "t") args.push_back(p.substr(2));
        run_result_t r = run_in(fx, args, {.env = env, .exe = "/usr/bin/git"});
        std::vector<std::string> ignored = split(r.out, '\n');
        for (const auto &p : paths)
            if (p == "t" || std::find(ignored.begin(), ignored.end(), p.substr(2)) == ignored.end()) kept.push_back(p);
        EXPECT_LT(kept.size(), paths.size()) << "the fixture ignores something";
        return kept;
    };
    // find over t without .git: before are the options that come ahead of the tests (-maxdepth).
    auto find_in_t = [&](std::vector<std::string> before, std::vector<std::string> tests) {
        std::vector<std::string> args = {"t"};
        args.insert(args.end(), before.begin(), before.end());
        args.insert(args.end(), {"-path", "t/.git", "-prune", "-o"});
        args.insert(args.end(), tests.begin(), tests.end());
        args.push_back("-print");
        return find_paths(fx, args);
    };
    const struct {
        const char *what;
        std::vector<std::string> options;
        std::function<std::vector<std::string>()> expected;
        bool reverse;
    } cases[] = {
        {"all", {"--exclude=.git"}, [&] { return find_in_t({}, {}); }, false},
        {"-d", {"--exclude=.git", "-d"}, [&] { return find_in_t({}, {"-type", "d"}); }, false},
        {"-D 2", {"--exclude=.git", "-D", "2"}, [&] { return find_in_t({"-maxdepth", "2"}, {}); }, false},
        {"-r", {"--exclude=.git", "-r"}, [&] { return find_in_t({}, {}); }, true},
        {"--prune -f *.c", {"--exclude=.git", "--prune", "-f", "*.c"},
         [&] { return with_ancestors(find_in_t({}, {"-type", "f", "-name", "*.c"})); }, false},
        {"--exclude", {"--exclude=.git", "--exclude=lib"},
         [&] { return find_in_t({}, {"-name", "lib", "-prune", "-o"}); }, false},
        {"--gitignore", {"--gitignore"}, [&] { return git ? not_ignored(find_in_t({}, {})) : std::vector<std::string>{}; }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!git && std::string(c.what) == "--gitignore") continue;
        std::vector<std::string> expected = c.expected();
        tree_sort(expected, c.reverse);
        std::vector<std::string> args = {"dirvex", "--paths"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("t");
        run_result_t r = run_in(fx, args, {.env = env});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(split(r.out, '\n'), expected);
    }
    if (!git) GTEST_SKIP() << "git is missing: --gitignore not compared";
}

// --paths0 is find -print0: a name with a line feed stays one path. With the long
// listing, each path follows the very columns the text tree ends its line with.
TEST(paths, nul_ended_and_long_forms) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/d"));
    make_file(fx.path("t/d/two\nlines"), 12345);
    make_file(fx.path("t/a"), 7);
    make_symlink("a", fx.path("t/l"));
    for (const char *p : {"t/d/two\nlines", "t/a", "t/d", "t"}) set_mtime(fx.path(p), 946684800);
    run_options_t find;
    find.exe = "/usr/bin/find";
    run_result_t found = run_in(fx, {"find", "t", "-print0"}, find);
    std::vector<std::string> expected = split(found.out, '\0');
    tree_sort(expected, false);
    std::string joined;
    for (const auto &p : expected) joined += p + '\0';
    expect_run(run_in(fx, {"dirvex", "--paths0", "t"}), joined, "", 0);

    make_file(fx.path("t/d/b"), 12345);
    set_mtime(fx.path("t/d/b"), 946684800);
    run_result_t tree = run_in(fx, {"dirvex", "-l", "-w", "200", "--exclude=two*", "t"});
    run_result_t flat = run_in(fx, {"dirvex", "--paths", "-l", "-w", "20", "--exclude=two*", "t"});   // no width used
    ASSERT_EQ(flat.status, 0);
    std::vector<std::string> tree_lines = split(tree.out, '\n'), flat_lines = split(flat.out, '\n');
    const std::vector<std::string> paths = {"t", "t/a", "t/d", "t/d/b", "t/l"};
    ASSERT_EQ(flat_lines.size(), paths.size());
    for (size_t i = 0; i < paths.size(); i++) {
        const std::string block = tree_lines[i].substr(tree_lines[i].size() - 24);   // size and date
        EXPECT_EQ(flat_lines[i], block + " " + paths[i]) << i;
    }
}

// The operand is written as given, and the names below it as find joins them: no
// second slash after one that ends it; with no operand, "." and "./name".
TEST(paths, operands_as_find_writes_them) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/d"));
    make_file(fx.path("t/d/f"));
    make_file(fx.path("t/a"));
    const struct { std::vector<std::string> operands; std::string cwd; } cases[] = {
        {{"t/"}, ""}, {{"t//"}, ""}, {{"t/d/", "t"}, ""}, {{}, "t"}, {{"."}, "t"}, {{"./"}, "t"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> find = {"find"}, dirvex = {"dirvex", "--paths"};
        find.insert(find.end(), c.operands.begin(), c.operands.end());
        dirvex.insert(dirvex.end(), c.operands.begin(), c.operands.end());
        SCOPED_TRACE(find.size() > 1 ? find[1] : "no operand");
        run_result_t found = run_in(fx, find, {.cwd = c.cwd, .exe = "/usr/bin/find"});
        std::vector<std::string> expected;
        // Each operand's paths sorted apart, the operands in their order.
        size_t from = 0;
        std::vector<std::string> all = split(found.out, '\n');
        for (size_t i = 1; i <= all.size(); i++) {
            if (i < all.size() && all[i].rfind(all[from], 0) == 0 && all[i] != all[from]) continue;
            std::vector<std::string> one(all.begin() + from, all.begin() + i);
            tree_sort(one, false);
            expected.insert(expected.end(), one.begin(), one.end());
            from = i;
        }
        run_result_t r = run_in(fx, dirvex, {.cwd = c.cwd});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(split(r.out, '\n'), expected);
    }
}
