// End-to-end: --fromfile and --null. Hostile lists drawn exactly; the list of a
// tree (find, git ls-files) drawn as the tree itself for the options that work
// on names; standard input; what the list cannot give (sizes, dates, colours by
// mode) never shown.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace {

// The path of a program found through PATH, "" when there is none.
std::string find_program(const std::string &name) {
    std::istringstream path(getenv("PATH") ? getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    return "";
}

// Runs a shell script in dir; its standard output (the test fails on a non-zero status).
std::string shell(const std::string &dir, const std::string &script, const std::vector<std::string> &env = {}) {
    run_options_t o = in_dir(dir);
    o.exe = "/bin/sh";
    o.env = env;
    run_result_t r = run_dirvex({"sh", "-c", script}, o);
    EXPECT_EQ(r.status, 0) << script << "\n" << r.err;
    return r.out;
}

// dirvex --fromfile=list with more words, in cwd (the fixture's root when empty), the list beside it.
run_result_t from_list(const fixture_t &fx, const std::string &list, const std::vector<std::string> &args,
                       bool null_separated = false, const std::string &cwd = "") {
    write_file(fx.path("list"), list);
    std::vector<std::string> words = {"dirvex", "--fromfile=" + fx.path("list")};
    if (null_separated) words.push_back("--null");
    words.insert(words.end(), args.begin(), args.end());
    return cwd.empty() ? run_in(fx, words) : run_dirvex(words, in_dir(cwd));
}

std::string nested(const std::vector<std::string> &names) {   // one chain of directories, the last a file
    std::string out = "./\n", indent = "  ";
    for (size_t i = 0; i < names.size(); i++, indent += "    ")
        out += indent + "+-- " + names[i] + (i + 1 < names.size() ? "/" : "") + "\n";
    return out;
}

TEST(fromfile, hostile_lists_are_drawn_as_written_never_resolved) {
    fixture_t fx;
    std::string longest = std::string(256, 'L'), path4096 = longest;   // 16 names, 4,096 bytes in all
    std::vector<std::string> chain = {longest};
    for (int i = 1; i < 16; i++) chain.push_back(std::string(255, static_cast<char>('a' + i))), path4096 += "/" + chain.back();
    ASSERT_EQ(path4096.size(), 4096u);
    const std::string skipped = "dirvex: --fromfile: line ";
    const struct {
        const char *name;
        std::string list;
        bool null_separated;
        std::string out, err;
    } cases[] = {
        {"dot dot segments", "../x\na/../b\n..\n", false,
         "./\n  +-- ../\n  |   +-- x\n  +-- a/\n      +-- ../\n          +-- b\n", ""},
        {"a 4,096-byte path", path4096 + "\n", false, nested(chain), ""},
        {"no final newline", "b\na", false, "./\n  +-- a\n  +-- b\n", ""},
        {"CRLF", "a\r\nd/b\r\n", false, "./\n  +-- a\n  +-- d/\n      +-- b\n", ""},
        {"NUL in line mode", std::string("x\0y\nz\n", 6), false, "./\n  +-- z\n", skipped + "1: NUL byte in path, skipped\n"},
        {"empty lines", "\na\n\r\n", false, "./\n  +-- a\n",
         skipped + "1: empty path, skipped\n" + skipped + "3: empty path, skipped\n"},
        {"duplicates", "a/b\na/b\na\n", false, "./\n  +-- a/\n      +-- b\n", ""},
        {"./ and //", "./a//b\n.//a/./c\n", false, "./\n  +-- a/\n      +-- b\n      +-- c\n", ""},
        {"trailing slash", "e/\nf\n", false, "./\n  +-- e/\n  +-- f\n", ""},
        {"absolute and relative", "/usr/bin\nb\n/etc/\n", false, "./\n  +-- b\n/\n  +-- etc/\n  +-- usr/\n      +-- bin\n", ""},
        {"absolute only", "/x\n", false, "/\n  +-- x\n", ""},
        {"NUL-separated newlines", std::string("a\nb\0c\r\0", 7), true, "./\n  +-- a\nb\n  +-- c\r\n", ""},
        {"NUL-separated empty path", std::string("a\0\0", 3), true, "./\n  +-- a\n", skipped + "2: empty path, skipped\n"},
        {"an empty list", "", false, "./\n", ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        expect_run(from_list(fx, k.list, {}, k.null_separated), k.out, k.err, 0);
    }
}

TEST(fromfile, names_with_every_byte_are_drawn_whole_in_both_modes) {
    fixture_t fx;
    std::vector<std::string> names;
    for (int b = 1; b < 256; b++)
        if (b != '/' && b != '\n') names.push_back(std::string("a") + static_cast<char>(b) + "z");
    std::string lines, nuls, want = "./\n  +-- b/\n";
    for (const auto &n : names) lines += "b/" + n + "\n", nuls += "b/" + n + '\0';
    std::sort(names.begin(), names.end());
    for (const auto &n : names) want += "      +-- " + n + "\n";
    expect_run(from_list(fx, lines, {}), want, "", 0);
    expect_run(from_list(fx, nuls, {}, true), want, "", 0);
}

TEST(fromfile, the_list_comes_from_standard_input_without_a_file) {
    fixture_t fx;
    write_file(fx.path("list"), "x/y\n");
    const std::string want = "./\n  +-- x/\n      +-- y\n";
    for (const char *option : {"--fromfile", "--fromfile=-"}) {
        run_options_t o = in_dir(fx.root);
        o.exe = "/bin/sh";
        run_result_t r = run_dirvex({"sh", "-c", "exec \"$0\" \"$1\" < list", dirvex_bin(), option}, o);
        expect_run(r, want, "", 0);
    }
}

// A million lines, in reverse order, each name shared with the line before it:
// one tree, every line once, no line lost at a buffer's edge.
TEST(fromfile, a_million_lines_build_one_tree) {
    fixture_t fx;
    char name[16];
    std::string list, want = "./\n";
    for (int d = 999; d >= 0; d--)
        for (int f = 999; f >= 0; f--) snprintf(name, sizeof name, "d%03d/f%03d\n", d, f), list += name;
    for (int d = 0; d < 1000; d++) {
        snprintf(name, sizeof name, "d%03d/", d);
        want += std::string("  +-- ") + name + "\n";
        for (int f = 0; f < 1000; f++) {
            snprintf(name, sizeof name, "f%03d", f);
            want += std::string(d < 999 ? "  |   " : "      ") + "+-- " + name + "\n";
        }
    }
    want += "1000 directories, 1000000 files\n";
    list.pop_back();   // and no final newline
    run_result_t r = from_list(fx, list, {"--summary"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == want) << "output of " << r.out.size() << " bytes, " << want.size() << " expected";
}

// A chain 8,000 directories deep: its list repeats every name above a line, 64 MB
// in all, and its paths as long again; neither may be held whole, so the run fits
// an address space of 40 MB. The first line, 100,000 bytes of slashes, outgrows
// any read of the list.
TEST(fromfile, a_deep_list_fits_memory_that_grows_with_its_depth_alone) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is needed to lower the limit";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer runtime needs more address space than the limit";
#endif
    fixture_t fx;
    std::string list = "x" + std::string(100000, '/') + "y\n", path = ".";
    for (int i = 0; i < 8000; i++) path += "/d", list += path + "\n";
    list += path + "/f\n";
    write_file(fx.path("list"), list);
    list.clear();
    const std::string count = "awk 'NR <= 2 { print } END { print NR \" \" $0 }'";
    for (const char *form : {"", "-D 1"}) {
        std::string script = "ulimit -v 40000; \"$0\" " + std::string(form) + " --fromfile=list | " + count;
        run_options_t o = in_dir(fx.root);
        o.exe = "/bin/bash";
        run_result_t r = run_dirvex({"bash", "-c", script, dirvex_bin()}, o);
        EXPECT_EQ(r.out, *form ? "./\n  +-- d/\n3   +-- x/\n" : "./\n  +-- d/\n8004       +-- y\n") << form;
        EXPECT_EQ(r.err, "") << form;
        EXPECT_EQ(r.status, 0) << form;
    }
}

// Options on names alone, each on a list of the paths below a tree and on the tree itself.
const std::vector<std::vector<std::string>> NAME_OPTIONS = {
    {}, {"-d"}, {"-D", "2"}, {"-f", "*.c"}, {"--prune", "-f", "*.c"}, {"--dirs-first"}, {"--json"},
    {"--summary"}, {"--exclude=lib/"}, {"--exclude=src/*.h"}, {"--sort=version", "-r"}, {"--filelimit=2"},
    {"--html-page"}, {"-H"}, {"-h"}, {"--charset=utf-8", "--dirs-first", "--prune", "-f", "*.h"},
};

void make_tree(const std::string &top) {
    for (const char *d : {"", "/src", "/src/lib", "/lib", "/doc 1", "/v"}) make_dir(top + d);
    for (const char *f : {"/Makefile", "/src/main.c", "/src/util.h", "/src/lib/list.c", "/src/lib/list.o",
                          "/lib/x.h", "/doc 1/a b.txt", "/v/v10.c", "/v/v9.c", "/v/v1.c", "/.hidden"})
        make_file(top + f);
}

TEST(fromfile, the_paths_of_find_draw_the_tree_that_find_read) {
    fixture_t fx;
    make_tree(fx.path("t"));
    const std::string lines = shell(fx.path("t"), "find ."), nuls = shell(fx.path("t"), "find . -print0");
    for (const auto &opts : NAME_OPTIONS) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), opts.begin(), opts.end());
        SCOPED_TRACE(testing::PrintToString(opts));
        run_result_t tree = run_dirvex(args, in_dir(fx.path("t")));
        EXPECT_EQ(tree.status, 0);
        // In the tree for -H's BASE, which names the working directory.
        expect_run(from_list(fx, lines, opts, false, fx.path("t")), tree.out, "", 0);
        expect_run(from_list(fx, nuls, opts, true, fx.path("t")), tree.out, "", 0);
    }
}

TEST(fromfile, git_ls_files_draws_a_checkout_of_the_tracked_files) {
    const std::string git = find_program("git");
    if (git.empty()) GTEST_SKIP() << "git not found";
    fixture_t fx;
    make_tree(fx.path("repo"));
    make_file(fx.path("repo/src/é.c"));
    make_file(fx.path("repo/untracked.o"));
    write_file(fx.path("repo/.gitignore"), "*.o\n");
    const std::vector<std::string> env = {"HOME=" + fx.root, "XDG_CONFIG_HOME=" + fx.root, "GIT_CONFIG_NOSYSTEM=1"};
    make_dir(fx.path("co"));
    shell(fx.path("repo"),
          "git init -q . && git add . && git -c user.name=t -c user.email=t@t.invalid commit -qm t && "
          "git --work-tree=../co checkout HEAD -- .", env);
    const std::string lines = shell(fx.path("repo"), "git -c core.quotePath=false ls-files", env);
    const std::string nuls = shell(fx.path("repo"), "git ls-files -z", env);
    ASSERT_EQ(lines.find("untracked"), std::string::npos);
    ASSERT_NE(lines.find("src/é.c\n"), std::string::npos);
    for (auto opts : NAME_OPTIONS) {
        opts.push_back("--charset=utf-8");
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), opts.begin(), opts.end());
        SCOPED_TRACE(testing::PrintToString(opts));
        run_result_t checkout = run_dirvex(args, in_dir(fx.path("co")));
        EXPECT_EQ(checkout.status, 0);
        expect_run(from_list(fx, lines, opts, false, fx.path("co")), checkout.out, "", 0);   // -H: the same BASE
        expect_run(from_list(fx, nuls, opts, true, fx.path("co")), checkout.out, "", 0);
    }
}

// The list holds names and types alone: nothing a status would give is made up.
TEST(fromfile, nothing_but_names_and_types_is_shown) {
    fixture_t fx;
    const std::string list = "bin/run.sh\nsrc/\n";
    expect_run(from_list(fx, list, {"--sort=none"}), "./\n  +-- bin/\n  |   +-- run.sh\n  +-- src/\n", "", 0);
    expect_run(from_list(fx, "b\na\nc\n", {"--sort=none"}), "./\n  +-- b\n  +-- a\n  +-- c\n", "", 0);
    run_result_t colored = from_list(fx, list, {"--color=always"});
    EXPECT_EQ(colored.out, "\033[01;34m.\033[0m/\n  +-- \033[01;34mbin\033[0m/\n  |   +-- run.sh\n"
                           "  +-- \033[01;34msrc\033[0m/\n");
    run_result_t json = from_list(fx, list, {"--json"});
    EXPECT_EQ(json.out, "[\n  {\"type\":\"directory\",\"name\":\".\",\"contents\":[\n"
                        "    {\"type\":\"directory\",\"name\":\"bin\",\"contents\":[\n"
                        "      {\"type\":\"file\",\"name\":\"run.sh\"}\n    ]},\n"
                        "    {\"type\":\"directory\",\"name\":\"src\",\"contents\":[]}\n  ]}\n]\n");
    run_result_t verbose = from_list(fx, list, {"-V", "1"});
    EXPECT_NE(verbose.out.find("./\n  +-- bin/\n  |   +-- run.sh\n  +-- src/\n"), std::string::npos);
    EXPECT_NE(verbose.out.find("directory     :     3\nregular file  :     1\nsymbolic link :     0\n"), std::string::npos) << verbose.out;
    run_result_t page = from_list(fx, "/etc/x y\n", {"--html-page"});
    EXPECT_NE(page.out.find("<a href=\"/etc/x%20y\">"), std::string::npos) << page.out;
}

}  // namespace
