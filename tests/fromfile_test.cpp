// Unit tests of the path list: how lines become a tree (merging, directories,
// line ends, roots) and which lines are skipped with a message, read back
// through the list's source as the printer reads it.
#include "fromfile.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A directory as "name{child child}" in the order the source hands them over, a file as its name.
std::string dump(nodeinfo_t *dir) {
    std::string s = dir->name;
    // Only a directory gets braces, so an empty one prints as "a{}" and stays distinct from a file
    // "a".
    if (!S_ISDIR(dir->sb.st_mode)) return s;
    // All children are gathered before any is dumped. next() takes no directory, so the position
    // lies in the source, and a nested open() between two next() calls would disturb the listing
    // in progress.
    std::vector<nodeinfo_t *> children;
    source_list.open(dir, "");
    for (walk_item_t item; source_list.next(&item);) {
        EXPECT_TRUE(item.typed);
        EXPECT_EQ(item.namelen, strlen(item.name));
        children.push_back(alloc_item_record(dir, &item));
    }
    s += "{";
    for (size_t i = 0; i < children.size(); i++) {
        if (i) s += " ";
        s += dump(children[i]);
        free_nodeinfo(children[i]);
    }
    return s + "}";
}

struct built_t {
    std::string tree;   // every root's dump, one after the other
    std::string err;    // the messages on standard error
};

// Runs fromfile_build with standard error pointed at a temporary file, then dumps every root the
// source hands out. The built list stays readable through source_list after the return.
built_t build(const std::string &list, bool null_separated = false) {
    std::vector<char> text;   // gone at once: the nodes keep copies of their names
    text.assign(list.begin(), list.end());
    text.push_back('\0');   // the room after the last line
    program_name = "dirvex";
    // Bytes already buffered must leave before descriptor 2 is swapped, or they would end up among
    // the captured messages. The second flush, after the build, pushes its messages out before the
    // descriptor is restored.
    fflush(stderr);
    FILE *tmp = tmpfile();
    int saved = dup(STDERR_FILENO);
    dup2(fileno(tmp), STDERR_FILENO);
    // The size leaves out the extra final byte: "a\nb" is passed as 3 bytes in a buffer of 4.
    fromfile_build(text.data(), list.size(), null_separated);
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    built_t b;
    // The duplicated descriptor shares its file offset with tmp, so after the messages are written
    // the position is at their end.
    rewind(tmp);
    for (int c; (c = fgetc(tmp)) != EOF;) b.err += static_cast<char>(c);
    fclose(tmp);
    char dot[] = ".";
    char *given[] = {dot, nullptr};
    // The roots come from the source, not from given: "." alone is passed in, yet the list
    // "/etc\nb\n" yields "." and then "/", dumped as ".{b}/{etc}".
    for (char **op = source_list.operands(given); *op; op++) {
        nodeinfo_t *root = source_list.root(*op);
        b.tree += dump(root);
        free_nodeinfo(root);
    }
    return b;
}

TEST(fromfile, lines_become_one_tree_with_merged_names) {
    const struct {
        const char *name;
        std::string list;
        const char *tree;
    } cases[] = {
        {"siblings in list order", "b\na/y\na/x\n", ".{b a{y x}}"},
        {"a prefix is a directory", "a\na/b\n", ".{a{b}}"},
        {"a trailing slash is a directory", "a/\nf\n", ".{a{} f}"},
        {"duplicates merge", "a/b\na/b\na\n", ".{a{b}}"},
        {"./ and // merge", "./a//b\n.//a/./c/\n", ".{a{b c{}}}"},
        {"dot segments only", ".\n./\n", ".{}"},
        {"dot dot is a name", "../x\na/../b\n", ".{..{x} a{..{b}}}"},
        {"CR line ends", "a\r\nb\r\n", ".{a b}"},
        {"one CR only", "a\r\r\n", ".{a\r}"},
        {"no final newline", "a\nb", ".{a b}"},
        {"absolute under /", "/etc/x\n", "/{etc{x}}"},
        {"relative root first", "/etc\nb\n", ".{b}/{etc}"},
        {"the root alone", "/\n", "/{}"},
        {"an empty list", "", ".{}"},
        {"bytes kept", "\x01\xff \\*?\n", ".{\x01\xff \\*?}"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        built_t b = build(k.list);
        EXPECT_EQ(b.tree, k.tree);
        EXPECT_EQ(b.err, "");
    }
}

TEST(fromfile, null_separated_paths_keep_newlines_and_carriage_returns) {
    // The length is spelled out because a plain C string would end at the first NUL. The 10 bytes
    // hold three paths: "a\nb", "c\r" and "d/e".
    built_t b = build(std::string("a\nb\0c\r\0d/e", 10), true);
    EXPECT_EQ(b.tree, ".{a\nb c\r d{e}}");
    EXPECT_EQ(b.err, "");
}

TEST(fromfile, lines_that_are_no_path_are_skipped_with_their_number) {
    const struct {
        std::string list;
        bool null_separated;
        const char *tree;
        const char *err;
    } cases[] = {
        {"a\n\nb\n", false, ".{a b}", "dirvex: --fromfile: line 2: empty path, skipped\n"},
        {"\r\n", false, ".{}", "dirvex: --fromfile: line 1: empty path, skipped\n"},
        {std::string("x\0y\nz\n", 6), false, ".{z}", "dirvex: --fromfile: line 1: NUL byte in path, skipped\n"},
        {std::string("a\0\0b", 4), true, ".{a b}", "dirvex: --fromfile: line 2: empty path, skipped\n"},
        {"\n\n", false, ".{}",
         "dirvex: --fromfile: line 1: empty path, skipped\ndirvex: --fromfile: line 2: empty path, skipped\n"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.tree);
        built_t b = build(k.list, k.null_separated);
        EXPECT_EQ(b.tree, k.tree);
        EXPECT_EQ(b.err, k.err);
    }
}

TEST(fromfile, many_paths_and_long_ones_build_whole) {
    std::string list, longname(4000, 'n');
    // Neighbouring lines never share a directory: d0/f0 is followed by d1/f1, and d0 returns only
    // with f100. Each directory must therefore be found again after 99 others.
    for (int i = 0; i < 20000; i++) list.append("d").append(std::to_string(i % 100)).append("/f").append(std::to_string(i)).append("\n");
    list.append("d0/").append(longname).append("/x\n");
    built_t b = build(list);
    EXPECT_EQ(b.err, "");
    // 100 directories of 200 files each, the first with one more directory
    size_t files = 0;
    for (size_t p = 0; (p = b.tree.find(" f", p)) != std::string::npos; p++) files++;
    EXPECT_EQ(files, 20000u - 100u);   // the first file of each directory follows a brace
    EXPECT_NE(b.tree.find("{f0 "), std::string::npos);
    // The long name is the last entry of d0, so its own brace and that of d0 close together. At
    // 4000 bytes it is far beyond the usual 255-byte limit for a file name.
    EXPECT_NE(b.tree.find(std::string(" ").append(longname).append("{x}}")), std::string::npos);
}

TEST(fromfile, records_show_the_type_alone) {
    build("a/b\n");
    char dot[] = ".";
    nodeinfo_t *root = source_list.root(dot);
    source_list.open(root, ".");
    walk_item_t item;
    ASSERT_TRUE(source_list.next(&item));
    nodeinfo_t *a = alloc_item_record(root, &item);
    // Compared whole rather than with S_ISDIR, so stray permission bits would fail here as well.
    EXPECT_EQ(a->sb.st_mode, static_cast<mode_t>(S_IFDIR));
    EXPECT_EQ(a->sb.st_size, 0);
    EXPECT_EQ(a->sb.st_mtim.tv_sec, 0);
    EXPECT_EQ(a->symlink, nullptr);
    // The root has the single child a; b belongs to a's own listing and must not show up here.
    EXPECT_FALSE(source_list.next(&item));
    free_nodeinfo(a);
    free_nodeinfo(root);
}

}  // namespace
