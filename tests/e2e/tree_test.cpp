// End-to-end: the plain text tree (branches, names, links, special files) and the root operands.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// A tree with every plain-listing feature: nesting, blank last-branch columns, names with blanks and
// leading dots, links to a file, to a directory and to nothing, a FIFO and an empty directory.
void make_plain_tree(const fixture_t &fx) {
    make_dir(fx.path("t"));
    make_file(fx.path("t/.hidden"));
    make_file(fx.path("t/ lead"));
    make_file(fx.path("t/a b"));
    make_dir(fx.path("t/dir"));
    make_dir(fx.path("t/dir/deep"));
    make_file(fx.path("t/dir/deep/f"));
    make_file(fx.path("t/dir/g"));
    make_dir(fx.path("t/empty"));
    make_fifo(fx.path("t/fifo"));
    make_symlink("nowhere", fx.path("t/link-dangling"));
    make_symlink("dir", fx.path("t/link-dir"));
    make_symlink("a b", fx.path("t/link-file"));
    make_dir(fx.path("t/zlast"));
    make_dir(fx.path("t/zlast/inner"));
    make_file(fx.path("t/zlast/inner/leaf"));
}

const char *const plain_tree_body =
    "  +--  lead\n"
    "  +-- .hidden\n"
    "  +-- a b\n"
    "  +-- dir/\n"
    "  |   +-- deep/\n"
    "  |   |   +-- f\n"
    "  |   +-- g\n"
    "  +-- empty/\n"
    "  +-- fifo\n"
    "  +-- link-dangling@ -> nowhere\n"
    "  +-- link-dir@ -> dir\n"
    "  +-- link-file@ -> a b\n"
    "  +-- zlast/\n"
    "      +-- inner/\n"
    "          +-- leaf\n";

TEST(tree, plain_tree_draws_branches_links_and_special_files) {
    fixture_t fx;
    make_plain_tree(fx);
    expect_run(run_in(fx, {"dirvex", "t"}), std::string("t/\n") + plain_tree_body, "", 0);
}

// The root line is the operand text as written, "/" added after a directory unless the text is "/".
TEST(tree, root_line_is_the_operand_text) {
    fixture_t fx;
    make_plain_tree(fx);
    struct root_case_t {
        std::vector<std::string> args;
        std::string cwd;
        std::string root_line;
    } cases[] = {
        {{"dirvex", "t/"}, "", "t//\n"},
        {{"dirvex", "./t"}, "", "./t/\n"},
        {{"dirvex", "t/../t"}, "", "t/../t/\n"},
        {{"dirvex", "."}, "t", "./\n"},
        {{"dirvex"}, "t", "./\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(no operand)");
        expect_run(run_in(fx, c.args, {.cwd = c.cwd}), c.root_line + plain_tree_body, "", 0);
    }
}

TEST(tree, subdirectory_operand_and_several_operands_follow_each_other) {
    fixture_t fx;
    make_plain_tree(fx);
    make_dir(fx.path("u"));
    make_file(fx.path("u/only"));
    const std::string expected =
        "t/dir/\n"
        "  +-- deep/\n"
        "  |   +-- f\n"
        "  +-- g\n"
        "u/\n"
        "  +-- only\n"
        "t/a b\n"
        "t/dir/\n"
        "  +-- deep/\n"
        "  |   +-- f\n"
        "  +-- g\n";
    expect_run(run_in(fx, {"dirvex", "t/dir", "u", "t/a b", "t/dir"}), expected, "", 0);
}

// An operand that is not a directory prints at most its own line; links are never followed.
TEST(tree, non_directory_operands_print_one_line) {
    fixture_t fx;
    make_plain_tree(fx);
    struct operand_case_t {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"dirvex", "t/a b"}, "t/a b\n"},
        {{"dirvex", "t/fifo"}, "t/fifo\n"},
        {{"dirvex", "t/link-dir"}, "t/link-dir@ -> dir\n"},
        {{"dirvex", "t/link-dangling"}, "t/link-dangling@ -> nowhere\n"},
        {{"dirvex", "/dev/null"}, "/dev/null\n"},
        // A root is never marked as matching, and -d hides every non-directory.
        {{"dirvex", "-d", "t/a b"}, ""},
        {{"dirvex", "-f", "*", "t/a b"}, ""},
        {{"dirvex", "-d", "t/link-dir"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        expect_run(run_in(fx, c.args), c.out, "", 0);
    }
}

// With a trailing slash the system resolves the link itself, so the operand is a directory.
TEST(tree, link_operand_with_trailing_slash_lists_the_target_directory) {
    fixture_t fx;
    make_plain_tree(fx);
    const std::string expected =
        "t/link-dir//\n"
        "  +-- deep/\n"
        "  |   +-- f\n"
        "  +-- g\n";
    expect_run(run_in(fx, {"dirvex", "t/link-dir/"}), expected, "", 0);
}

// The root "/" prints a single slash; its directories are read from the real file system.
TEST(tree, slash_root_prints_one_slash) {
    fixture_t fx;
    std::vector<std::string> dirs;
    DIR *d = opendir("/");
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        struct stat sb;
        if (name == "." || name == "..") continue;
        if (lstat(("/" + name).c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) dirs.push_back(name);
    }
    closedir(d);
    std::sort(dirs.begin(), dirs.end());
    std::string expected = "/\n";
    for (const auto &n : dirs) expected += "  +-- " + n + "/\n";
    expect_run(run_in(fx, {"dirvex", "-d", "-D", "1", "/"}), expected, "", 0);
}

TEST(tree, single_entry_ends_its_branch_at_every_level) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/a"));
    make_dir(fx.path("t/a/b"));
    make_file(fx.path("t/a/b/c"));
    make_file(fx.path("t/z"));
    const std::string expected =
        "t/\n"
        "  +-- a/\n"
        "  |   +-- b/\n"
        "  |       +-- c\n"
        "  +-- z\n";
    expect_run(run_in(fx, {"dirvex", "t"}), expected, "", 0);
}

TEST(tree, empty_directory_operand_prints_its_line_only) {
    fixture_t fx;
    make_dir(fx.path("e"));
    expect_run(run_in(fx, {"dirvex", "e"}), "e/\n", "", 0);
}

// A link target of 1024 bytes or more is cut to its first 1023 bytes; 1023 bytes are kept whole.
TEST(tree, long_link_targets_are_cut_to_1023_bytes) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const std::string whole(1023, 'w');
    const std::string longer = std::string(1023, 'x') + "tail";
    make_symlink(whole, fx.path("t/a"));
    make_symlink(longer, fx.path("t/b"));
    const std::string expected = "t/\n  +-- a@ -> " + whole + "\n  +-- b@ -> " + std::string(1023, 'x') + "\n";
    expect_run(run_in(fx, {"dirvex", "t"}), expected, "", 0);
}

}  // namespace
