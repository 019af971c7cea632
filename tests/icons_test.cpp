// Unit tests of the icon table: every glyph one Private Use Area character (one
// column on a Nerd Font terminal), and every row reachable, ahead of the rows
// and the type rules that come after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "charset.h"
#include "icons.h"
#include "icons_table.h"

namespace {

// A record for a name below a root (or the root itself) with the given mode.
struct record_t {
    nodeinfo_t root{}, node{};
    std::string name;
    record_t(const std::string &n, mode_t mode, bool is_root = false) : name(n) {
        node.name = name.data();
        node.sb.st_mode = mode;
        node.parent = is_root ? nullptr : &root;
    }
};

std::string glyph_of(const std::string &name, mode_t mode, bool is_root = false) {
    record_t r(name, mode, is_root);
    return icon_for(&r.node);
}

}  // namespace

TEST(icons_table, every_glyph_is_one_private_use_character) {
    auto check = [](const char *glyph, const char *row) {
        uint32_t cp = 0;
        auto s = reinterpret_cast<const unsigned char *>(glyph);
        int len = utf8_decode(s, s + strlen(glyph), &cp);
        EXPECT_EQ(len, static_cast<int>(strlen(glyph))) << row;
        EXPECT_TRUE(cp >= 0xE000 && cp <= 0xF8FF) << row << ": U+" << std::hex << cp;
    };
    for (const auto &row : icons_table::directory_names) check(row.glyph, row.name);
    for (const auto &row : icons_table::file_names) check(row.glyph, row.name);
    for (const auto &row : icons_table::extensions) check(row.glyph, row.extension);
    for (const char *g : {icons_table::directory, icons_table::symlink, icons_table::executable, icons_table::file,
                          icons_table::char_device, icons_table::block_device, icons_table::fifo, icons_table::socket})
        check(g, "type");
}

TEST(icon_for, each_row_is_reached) {
    for (const auto &row : icons_table::directory_names) {
        EXPECT_EQ(glyph_of(row.name, S_IFDIR | 0755), row.glyph) << row.name;
        EXPECT_EQ(glyph_of(std::string("top/") + row.name + "/", S_IFDIR | 0755, true), row.glyph) << "operand " << row.name;
    }
    for (const auto &row : icons_table::file_names) EXPECT_EQ(glyph_of(row.name, S_IFREG | 0755), row.glyph) << row.name;
    for (const auto &row : icons_table::extensions) {
        std::string upper = row.extension;
        for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(glyph_of(std::string("x.") + row.extension, S_IFREG | 0755), row.glyph) << row.extension;
        EXPECT_EQ(glyph_of("dir/x." + upper, S_IFREG | 0644, true), row.glyph) << upper;
    }
}

TEST(icon_for, type_rules_and_their_order) {
    const struct { const char *name; mode_t mode; const char *glyph; } cases[] = {
        {"x.c", S_IFLNK | 0777, icons_table::symlink},        // the type before the name
        {"Makefile", S_IFDIR | 0755, icons_table::directory},
        {"x.c", S_IFIFO | 0644, icons_table::fifo},
        {"tty", S_IFCHR | 0620, icons_table::char_device},
        {"sda", S_IFBLK | 0660, icons_table::block_device},
        {"s", S_IFSOCK | 0755, icons_table::socket},
        {"run", S_IFREG | 0700, icons_table::executable},
        {"run", S_IFREG | 0601, icons_table::executable},
        {"plain", S_IFREG | 0644, icons_table::file},
        {".profile", S_IFREG | 0644, icons_table::shell},   // a name, not the extension "profile"
        {".c", S_IFREG | 0644, icons_table::file},          // a leading dot alone is no extension
        {"x.", S_IFREG | 0644, icons_table::file},
        {"a.tar.gz", S_IFREG | 0644, icons_table::archive},   // the last extension
        {"makefile.c", S_IFREG | 0644, icons_table::c},       // a name matches whole
        {"GIT", S_IFDIR | 0755, icons_table::directory},      // directory names exactly
    };
    for (const auto &c : cases) EXPECT_EQ(glyph_of(c.name, c.mode), c.glyph) << c.name << " " << std::oct << c.mode;
}
