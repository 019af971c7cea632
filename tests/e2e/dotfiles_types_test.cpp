// End-to-end: --no-dotfiles and --type, which show fewer entries, and tree's -L and
// -a. The entry sets are compared with tree (its default leaves dot entries out, -a
// shows them) and with fdfind -t; the rest is compared exactly.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::set<std::string> line_set(const std::string &text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.insert(line);
    return lines;
}

// The paths of a text tree's lines (the root's line first), directories without their "/"
// and links without their targets: depth from where the branch stands.
std::set<std::string> tree_paths(const std::string &text) {
    std::set<std::string> paths;
    std::vector<std::string> stack;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("+-- ");
        std::string name = at == std::string::npos ? line : line.substr(at + 4);
        size_t depth = at == std::string::npos ? 0 : (at - 2) / 4 + 1;
        if (size_t arrow = name.find("@ -> "); arrow != std::string::npos) name.resize(arrow);
        if (!name.empty() && name.back() == '/') name.pop_back();
        stack.resize(depth);
        stack.push_back(name);
        std::string path = stack[0];
        for (size_t i = 1; i < stack.size(); i++) path += "/" + stack[i];
        paths.insert(path);
    }
    return paths;
}

// Dot entries at every depth: files, a directory with files below it, one in a plain directory.
void make_dot_tree(const fixture_t &fx) {
    for (const char *d : {"t", "t/.hid", "t/.hid/deep", "t/sub", "t/sub/.inner", "t/.e"}) make_dir(fx.path(d));
    for (const char *f : {"t/.dot.c", "t/a.c", "t/b.txt", "t/.hid/x.c", "t/.hid/deep/y", "t/sub/.z.c", "t/sub/w.c",
                          "t/sub/.inner/v.c", "t/..double"})
        make_file(fx.path(f), 5);
    make_symlink("a.c", fx.path("t/.link"));
}

}  // namespace

// The entries --no-dotfiles shows are those of tree's default listing, which are
// tree -a's less every dot entry and all below one; without it, tree -a's.
TEST(dotfiles_types, no_dotfiles_as_tree_lists) {
    if (!have("tree")) GTEST_SKIP() << "tree is needed";
    fixture_t fx;
    make_dot_tree(fx);
    std::set<std::string> all = line_set(sh(fx, "tree -a -f -i -n --noreport t | sed 's/ -> .*//'"));
    std::set<std::string> undotted;
    for (const std::string &p : all)
        if (p.find("/.") == std::string::npos) undotted.insert(p);
    EXPECT_EQ(line_set(sh(fx, "tree -f -i -n --noreport t | sed 's/ -> .*//'")), undotted);
    EXPECT_EQ(tree_paths(run_in(fx, {"dirvex", "--no-dotfiles", "t"}).out), undotted);
    EXPECT_EQ(tree_paths(run_in(fx, {"dirvex", "t"}).out), all);
    EXPECT_EQ(tree_paths(run_in(fx, {"dirvex", "-a", "t"}).out), all);
}

// With the options it composes with: dot entries get no line, no object and no place
// in the counts of --summary, but --du still counts what they hold; a dot operand is listed.
TEST(dotfiles_types, no_dotfiles_with_other_options) {
    fixture_t fx;
    make_dot_tree(fx);
    const struct {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{}, "t/\n  +-- a.c\n  +-- b.txt\n  +-- sub/\n      +-- w.c\n"},
        {{"--prune", "-f", "*.c"}, "t/\n  +-- a.c\n  +-- sub/\n      +-- w.c\n"},
        {{"--prune", "-f", "y"}, "t/\n"},
        {{"--summary", "-d"}, "t/\n  +-- sub/\n1 directory, 0 files\n"},
        {{"--type=f", "--summary"}, "t/\n  +-- a.c\n  +-- b.txt\n  +-- sub/\n      +-- w.c\n1 directory, 3 files\n"},
        {{"--json", "-D", "1"},
         "[\n  {\"type\":\"directory\",\"name\":\"t\",\"contents\":[\n    {\"type\":\"file\",\"name\":\"a.c\"},\n"
         "    {\"type\":\"file\",\"name\":\"b.txt\"},\n    {\"type\":\"directory\",\"name\":\"sub\"}\n  ]}\n]\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex", "--no-dotfiles"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("t");
        SCOPED_TRACE(testing::PrintToString(args));
        expect_run(run_in(fx, args), c.out, "", 0);
    }
    // --du: each figure is du's, the bytes of dot entries included.
    for (const char *dir : {"t", "t/sub"}) {
        run_result_t r = run_in(fx, {"dirvex", "--du", "-w", "60", "-D", "1", "--no-dotfiles", dir});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string du = sh(fx, std::string("du -s --apparent-size --block-size=1 ") + dir);
        std::string figure = " ";
        figure.append(du, 0, du.find('\t')).push_back(' ');
        EXPECT_NE(r.out.substr(0, r.out.find('\n')).find(figure), std::string::npos) << r.out << du;
    }
    // A dot operand is no dot entry.
    run_result_t dot = run_in(fx, {"dirvex", "--no-dotfiles", "."}, in_dir(fx.path("t/.hid")));
    expect_run(dot, "./\n  +-- deep/\n  |   +-- y\n  +-- x.c\n", "", 0);
}

// With --gitignore: a dot entry that git does not ignore stays hidden, and .git too.
TEST(dotfiles_types, no_dotfiles_with_gitignore) {
    fixture_t fx;
    for (const char *d : {"w", "w/.git", "w/.git/objects", "w/.git/refs", "w/.config"}) make_dir(fx.path(d));
    write_file(fx.path("w/.git/HEAD"), "ref: refs/heads/main\n");
    write_file(fx.path("w/.gitignore"), "*.o\n");
    for (const char *f : {"w/a.c", "w/a.o", "w/.env", "w/.config/x"}) make_file(fx.path(f));
    expect_run(run_in(fx, {"dirvex", "--gitignore", "--no-dotfiles", "w"}), "w/\n  +-- a.c\n", "", 0);
    expect_run(run_in(fx, {"dirvex", "--gitignore", "w"}), "w/\n  +-- .config/\n  |   +-- x\n  +-- .env\n  +-- .gitignore\n  +-- a.c\n", "", 0);
}

// --type shows the non-directories that fdfind -t shows for the same letters (x and e
// narrowing the set as fd narrows it); every directory is drawn, and --prune drops those
// that lead to nothing shown. Where this fd has no letter (b, c) find answers, and for
// l with x too: a link is judged by its own mode, never followed, where fd follows it.
TEST(dotfiles_types, type_as_fdfind_shows_it) {
    if (!have("fdfind")) GTEST_SKIP() << "fdfind (fd-find) is needed";
    fixture_t fx;
    for (const char *d : {"t", "t/empty-dir", "t/sub", "t/sub/deeper"}) make_dir(fx.path(d));
    make_file(fx.path("t/empty"));
    make_file(fx.path("t/full"), 10);
    make_file(fx.path("t/sub/run"), 10);
    make_file(fx.path("t/sub/deeper/run0"));
    ASSERT_EQ(chmod(fx.path("t/sub/run").c_str(), 0755), 0);
    ASSERT_EQ(chmod(fx.path("t/sub/deeper/run0").c_str(), 0700), 0);
    make_symlink("full", fx.path("t/link"));
    make_symlink("nowhere", fx.path("t/sub/dangling"));
    make_fifo(fx.path("t/sub/fifo"));
    make_socket(fx.path("t/sock"));
    if (geteuid() == 0) {
        mknod(fx.path("t/sub/cdev").c_str(), S_IFCHR | 0600, makedev(1, 3));
        mknod(fx.path("t/bdev").c_str(), S_IFBLK | 0600, makedev(7, 0));
    }
    const struct {
        const char *list;
        const char *find;   // the expression of find that answers in fd's place, null for fd
    } cases[] = {
        {"f", nullptr},   {"d", nullptr},   {"l", nullptr},        {"p", nullptr},        {"s", nullptr},
        {"x", nullptr},   {"e", nullptr},   {"f,l", nullptr},      {"x,e", nullptr},      {"l,e", nullptr},
        {"ps", nullptr},  {"fdlpsxe", nullptr},                    {"b", "-type b"},      {"c", "-type c"},
        {"b,c,p", "-type b -o -type c -o -type p"},                {"l,x", "-type l -o -type f -perm /111"},
    };
    for (const auto &c : cases) {
        const char *list = c.list;
        SCOPED_TRACE(list);
        std::string fd_types;
        for (const char *p = list; *p; p++)
            if (*p != ',') fd_types += std::string(" -t ") + *p;
        std::set<std::string> want;   // the non-directories fd shows (it writes a directory with a "/")
        std::string oracle = c.find ? std::string("find t -mindepth 1 ! -type d \\( ") + c.find + " \\)"
                                    : "fdfind -HIu" + fd_types + " . t";
        for (const std::string &p : line_set(sh(fx, oracle)))
            if (p.back() != '/') want.insert(p);
        std::set<std::string> dirs = line_set(sh(fx, "find t -type d"));
        run_result_t r = run_in(fx, {"dirvex", std::string("--type=") + list, "t"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> shown = tree_paths(r.out), files;
        for (const std::string &p : shown)
            if (!dirs.count(p)) files.insert(p);
        EXPECT_EQ(files, want);
        for (const std::string &d : dirs) EXPECT_TRUE(shown.count(d)) << d;
    }
    expect_run(run_in(fx, {"dirvex", "--type=x", "--prune", "t"}), "t/\n  +-- sub/\n      +-- deeper/\n      |   +-- run0\n      +-- run\n", "", 0);
}

// A letter that names no type, or no letter, is a usage error.
TEST(dotfiles_types, type_refusals) {
    fixture_t fx;
    make_dir(fx.path("t"));
    for (const char *list : {"q", "", "f,q", ","}) {
        run_result_t r = run_in(fx, {"dirvex", std::string("--type=") + list, "t"});
        EXPECT_EQ(r.status, 2) << list;
        EXPECT_EQ(r.err.rfind("dirvex: invalid argument '" + std::string(list) +
                                  "' for '--type': use letters of f, d, l, p, s, b, c, x, e\nusage : dirvex",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
    run_result_t r = run_in(fx, {"dirvex", "--fromfile", "--type=f"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("dirvex: option '--type' cannot be used with --fromfile", 0), 0u) << r.err;
}

// -L is -D by another letter, -a changes nothing: the same output, the same refusals,
// and the entries tree -a -L shows.
TEST(dotfiles_types, tree_letters) {
    fixture_t fx;
    make_dot_tree(fx);
    const struct {
        std::vector<std::string> ours, same_as;
    } cases[] = {
        {{"-L", "1"}, {"-D", "1"}}, {{"-L2", "-l"}, {"-D", "2", "-l"}}, {{"-aL", "1"}, {"-D", "1"}},
        {{"-a"}, {}},               {{"-a", "-d", "--json"}, {"-d", "--json"}},
        {{"-L", "0"}, {"-D", "0"}}, {{"-L", "x"}, {"-D", "x"}},   {{"-L"}, {"-D"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> a = {"dirvex"}, b = {"dirvex"};
        a.insert(a.end(), c.ours.begin(), c.ours.end());
        b.insert(b.end(), c.same_as.begin(), c.same_as.end());
        a.push_back("t");
        b.push_back("t");
        SCOPED_TRACE(testing::PrintToString(a));
        run_result_t ra = run_in(fx, a), rb = run_in(fx, b);
        expect_run(ra, rb.out, rb.err, rb.status);
    }
    if (!have("tree")) GTEST_SKIP() << "tree is needed for the comparison";
    for (const char *depth : {"1", "2", "3"}) {
        EXPECT_EQ(tree_paths(run_in(fx, {"dirvex", "-a", "-L", depth, "t"}).out),
                  line_set(sh(fx, std::string("tree -a -f -i -n --noreport -L ") + depth + " t | sed 's/ -> .*//'")))
            << depth;
    }
}
