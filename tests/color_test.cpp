// Colour rules: which SGR parameters each kind of entry gets from an LS_COLORS
// value or from the built-in database, and which values cannot be read.
#include "color.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct entry_t {
    const char *name;
    mode_t mode;
    nlink_t nlink = 1;
    const char *target = nullptr;   // link target text
    mode_t target_mode = 0;         // type of what the link points to, 0 for nothing
};

// The colour of the entry's name, or with of_target that of its link target.
std::string colour_of(const entry_t &e, bool of_target = false) {
    nodeinfo_t node{};
    node.name = const_cast<char *>(e.name);
    node.symlink = const_cast<char *>(e.target);
    node.sb.st_mode = e.mode;
    node.sb.st_nlink = e.nlink;
    struct stat target{};
    target.st_mode = e.target_mode;
    target.st_nlink = 1;
    const struct stat *found = e.target_mode ? &target : nullptr;
    color_text_t t = of_target ? color_for_target(&node, found) : color_for(&node, strlen(e.name), found);
    return std::string(t.s ? t.s : "", t.n);
}

struct case_t {
    const char *ls_colors;   // null: LS_COLORS unset
    entry_t entry;
    const char *expected;    // "" for no colour
};

TEST(color, kinds_of_entries_and_name_rules) {
    const case_t cases[] = {
        // dircolors' database
        {nullptr, {"d", S_IFDIR | 0755}, "01;34"},
        {nullptr, {"d", S_IFDIR | 01777}, "30;42"},
        {nullptr, {"d", S_IFDIR | 0777}, "34;42"},
        {nullptr, {"d", S_IFDIR | 01755}, "37;44"},
        {nullptr, {"f", S_IFREG | 0644}, ""},
        {nullptr, {"f", S_IFREG | 0644, 3}, ""},              // mh=00 colours nothing
        {nullptr, {"f", S_IFREG | 0100}, "01;32"},            // any execute bit
        {nullptr, {"f", S_IFREG | 04755}, "37;41"},
        {nullptr, {"f", S_IFREG | 02755}, "30;43"},
        {nullptr, {"f", S_IFREG | 06755}, "37;41"},            // setuid before setgid
        {nullptr, {"a.tar", S_IFREG | 0644}, "01;31"},
        {nullptr, {"a.tar", S_IFREG | 0755}, "01;32"},        // executable before the name rules
        {nullptr, {"a.tar", S_IFDIR | 0755}, "01;34"},        // name rules are for files
        {nullptr, {"IMG.JPG", S_IFREG | 0644}, "01;35"},      // case ignored when nothing matches exactly
        {nullptr, {"notes~", S_IFREG | 0644}, "00;90"},
        {nullptr, {".tar", S_IFREG | 0644}, "01;31"},
        {nullptr, {"tar", S_IFREG | 0644}, ""},
        {nullptr, {"p", S_IFIFO | 0644}, "40;33"},
        {nullptr, {"s", S_IFSOCK | 0755}, "01;35"},
        {nullptr, {"b", S_IFBLK | 0660}, "40;33;01"},
        {nullptr, {"c", S_IFCHR | 0666}, "40;33;01"},
        {nullptr, {"l", S_IFLNK | 0777, 1, "f", S_IFREG}, "01;36"},
        {nullptr, {"l", S_IFLNK | 0777, 1, "gone"}, "40;31;01"},
        // LS_COLORS over the built-in kinds; dircolors' name rules are not in force
        {"di=01;31", {"d", S_IFDIR | 0755}, "01;31"},
        {"di=01;31", {"l", S_IFLNK | 0777, 1, "f", S_IFREG}, "01;36"},
        {"di=01;31", {"a.tar", S_IFREG | 0644}, ""},
        {"*.c=32:*.C=33", {"a.c", S_IFREG | 0644}, "32"},
        {"*.c=32:*.C=33", {"a.C", S_IFREG | 0644}, "33"},     // an exact case wins
        {"*.c=32", {"a.C", S_IFREG | 0644}, "32"},
        {"*.gz=31:*.tar.gz=35", {"a.tar.gz", S_IFREG | 0644}, "35"},   // the last rule that matches
        {"*.tar.gz=35:*.gz=31", {"a.tar.gz", S_IFREG | 0644}, "31"},
        {"*README=4", {"README", S_IFREG | 0644}, "4"},       // a rule for a whole name
        {"*README=4", {"xREADME", S_IFREG | 0644}, "4"},
        {"fi=36", {"f", S_IFREG | 0644}, "36"},
        {"no=7", {"f", S_IFREG | 0644}, "7"},
        {"no=7:fi=00", {"f", S_IFREG | 0644}, "7"},
        {"no=7", {"d", S_IFDIR | 0755}, "01;34"},
        {"ex=:*.sh=33", {"a.sh", S_IFREG | 0755}, "33"},     // an empty kind passes to the next rule
        {"su=00", {"f", S_IFREG | 04755}, "01;32"},
        {"tw=:ow=35", {"d", S_IFDIR | 01777}, "35"},
        {"tw=:ow=:st=36", {"d", S_IFDIR | 01777}, "36"},
        {"mh=44", {"f", S_IFREG | 0644, 2}, "44"},
        {"mh=44", {"f", S_IFREG | 0755, 2}, "01;32"},
        {"or=", {"l", S_IFLNK | 0777, 1, "gone"}, "01;36"},
        {"ln=target", {"l", S_IFLNK | 0777, 1, "sub", S_IFDIR | 0755}, "01;34"},
        {"ln=target:*.tar=01;31", {"l", S_IFLNK | 0777, 1, "x.tar", S_IFREG | 0644}, "01;31"},
        {"ln=target", {"l", S_IFLNK | 0777, 1, "gone"}, "40;31;01"},
        // dircolors' escapes
        {"di=\\x31;3\\064", {"d", S_IFDIR | 0755}, "1;34"},
        {"di=^[x\\e", {"d", S_IFDIR | 0755}, "\033x\033"},
        {"di=a\\:b", {"d", S_IFDIR | 0755}, "a:b"},
        {"*\\_x=1", {"a x", S_IFREG | 0644}, "1"},
        {"zz=1:di=7", {"d", S_IFDIR | 0755}, "7"},            // an unknown key is passed over
        {"::di=7:", {"d", S_IFDIR | 0755}, "7"},
        {"", {"a.tar", S_IFREG | 0644}, "01;31"},             // empty: the whole database
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ls_colors ? c.ls_colors : "(unset)") + " " + c.entry.name);
        ASSERT_TRUE(color_load(c.ls_colors));
        EXPECT_EQ(colour_of(c.entry), c.expected);
    }
    color_load(nullptr);
}

TEST(color, link_targets) {
    const case_t cases[] = {
        {nullptr, {"l", S_IFLNK | 0777, 1, "gone"}, "40;31;01"},           // mi=00 leaves it to or
        {"mi=05", {"l", S_IFLNK | 0777, 1, "gone"}, "05"},
        {nullptr, {"l", S_IFLNK | 0777, 1, "run", S_IFREG | 0755}, "01;32"},
        {nullptr, {"l", S_IFLNK | 0777, 1, "x.png", S_IFREG | 0644}, "01;35"},
        {nullptr, {"l", S_IFLNK | 0777, 1, "x", S_IFREG | 0644}, ""},
        {nullptr, {"l", S_IFLNK | 0777, 1, "sub", S_IFDIR | 0755}, "01;34"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ls_colors ? c.ls_colors : "(unset)") + " " + c.entry.target);
        ASSERT_TRUE(color_load(c.ls_colors));
        EXPECT_EQ(colour_of(c.entry, true), c.expected);
    }
    color_load(nullptr);
}

// A value that cannot be read is refused as a whole and the defaults come back.
TEST(color, unreadable_values) {
    const char *bad[] = {"di", "di=1:ex", "d=1", "dir=1", "*.c", "*.c:di=1", "di=^", "di=^\001", "di=\\x",
                         "di=\\", "*\\x=1"};
    for (const char *value : bad) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(color_load(value));
        EXPECT_EQ(colour_of({"d", S_IFDIR | 0755}), "01;34");
        EXPECT_EQ(colour_of({"a.tar", S_IFREG | 0644}), "01;31");
    }
    color_load(nullptr);
}

TEST(color, when_words) {
    for (const char *ok : {"always", "yes", "force", "never", "no", "none", "auto", "tty", "if-tty"})
        EXPECT_TRUE(color_set_when(ok)) << ok;
    for (const char *bad : {"sometimes", "", "Always", "auto ", "on"}) EXPECT_FALSE(color_set_when(bad)) << bad;
    EXPECT_TRUE(color_set_when(nullptr));
    EXPECT_TRUE(color_set_when("never"));
}

}  // namespace
