// Unit tests of the long listing's columns: the rows that the options pick, and
// each row written by the text tree, JSON and the page from the same record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "capture.h"
#include "acl.h"
#include "columns.h"
#include "du.h"
#include "comforts.h"

TEST(columns, each_format_writes_the_rows_the_options_pick) {
    const char *saved_tz = getenv("TZ");
    std::string saved = saved_tz ? saved_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string date = " Jan  1  1970";
    const std::string cell = "<span class=\"m\" title=\"1970-01-01T00:00:00+00:00\"> Jan  1  1970</span>";
    const struct {
        const char *label;
        int du, human;
        mode_t mode;
        long long size, blocks;
        std::string text, json, size_cell;
    } cases[] = {
        {"bytes", DU_OFF, 0, S_IFREG | 0644, 1536, 8, "       1536", ",\"size\":1536", "1536"},
        {"human", DU_OFF, 1, S_IFREG | 0644, 1536, 8, "       1.5K", ",\"size\":1536", "1.5K"},
        {"--du=disk: the allocated size", DU_DISK, 0, S_IFREG | 0644, 1536, 8, "       4096", ",\"size\":4096", "4096"},
        // A directory that no pass summed is a partial total, marked alike in all three.
        {"--du: partial", DU_APPARENT, 0, S_IFDIR | 0755, 4096, 8, "      4096+", ",\"size\":4096,\"partial\":true", "4096+"},
        {"--du, human: partial", DU_APPARENT, 1, S_IFDIR | 0755, 4096, 8, "      4.0K+", ",\"size\":4096,\"partial\":true",
         "4.0K+"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        opt_du = c.du;
        opt_human_readable = c.human;
        columns_settle();
        nodeinfo_t node{};
        node.sb.st_mode = c.mode;
        node.sb.st_size = c.size;
        node.sb.st_blocks = c.blocks;
        node.sb.st_mtim.tv_sec = 0;
        EXPECT_EQ(columns_text_width(), 24);
        EXPECT_TRUE(columns_read_status());
        EXPECT_EQ(stdout_of([&] { columns_write_text(&node); }), c.text + date);
        EXPECT_EQ(stdout_of([&] { columns_write_json(&node); }), c.json + ",\"mtime\":0");
        EXPECT_EQ(stdout_of([&] { columns_write_page(&node); }), "<span class=\"s\">" + c.size_cell + "</span>" + cell);
    }
    opt_du = DU_OFF;
    opt_human_readable = 0;
    columns_settle();
    if (saved_tz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// The mode as ls -l writes it: the type letter, then rwx, with the set-id and sticky
// bits lower case over an execute bit and upper case where there is none.
TEST(columns, mode_strings) {
    const struct {
        mode_t mode;
        const char *text;
    } cases[] = {
        {S_IFREG | 0644, "-rw-r--r--"}, {S_IFDIR | 0755, "drwxr-xr-x"},  {S_IFLNK | 0777, "lrwxrwxrwx"},
        {S_IFCHR | 0620, "crw--w----"}, {S_IFBLK | 0660, "brw-rw----"},  {S_IFIFO | 0600, "prw-------"},
        {S_IFSOCK | 0755, "srwxr-xr-x"}, {S_IFREG | 04755, "-rwsr-xr-x"}, {S_IFREG | 04644, "-rwSr--r--"},
        {S_IFDIR | 02755, "drwxr-sr-x"}, {S_IFREG | 02644, "-rw-r-Sr--"}, {S_IFDIR | 01777, "drwxrwxrwt"},
        {S_IFDIR | 01776, "drwxrwxrwT"}, {S_IFREG | 07777, "-rwsrwsrwt"}, {S_IFREG | 07000, "---S--S--T"},
        {S_IFREG, "----------"},         {0, "?---------"},
    };
    for (const auto &c : cases) {
        char text[10];
        mode_string(c.mode, text);
        EXPECT_EQ(std::string(text, 10), c.text) << std::oct << c.mode;
    }
}

// Each status column written by the three formats from one record: the ACL bit of the
// status as "+", an id without a name as its number, and the rows in ls -l's order.
TEST(columns, status_columns_in_each_format) {
    const char *saved_tz = getenv("TZ");
    std::string saved = saved_tz ? saved_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    column_options = {true, true, true, true, true, true, false};
    columns_settle();
    nodeinfo_t node{};
    node.sb.st_mode = S_IFDIR | 02775 | MODE_ACL_MARK;
    node.sb.st_ino = 1234567;
    node.sb.st_nlink = 12;
    node.sb.st_uid = 0;
    node.sb.st_gid = 987654;   // no group has this id
    node.sb.st_size = 4096;
    EXPECT_EQ(columns_text_width(), 11 + 12 + 5 + 4 + 9 + 9 + 11 + 13);
    EXPECT_EQ(stdout_of([&] { columns_write_text(&node); }),
              "    1234567 drwxrwsr-x+ 2775  12 root       987654       4096 Jan  1  1970");
    EXPECT_EQ(columns_line_width(&node), columns_text_width());
    EXPECT_EQ(stdout_of([&] { columns_write_json(&node); }),
              ",\"inode\":1234567,\"mode\":\"2775\",\"prot\":\"drwxrwsr-x\",\"acl\":true,\"links\":12,"
              "\"user\":\"root\",\"group\":\"987654\",\"size\":4096,\"mtime\":0");
    std::string page = stdout_of([&] { columns_write_page(&node); });
    EXPECT_EQ(page.substr(0, page.find("<span class=\"s\">")),
              "<span class=\"c ci\">1234567</span><span class=\"c cp\">drwxrwsr-x+</span><span class=\"c co\">2775</span>"
              "<span class=\"c cl\">12</span><span class=\"c cu\">root</span><span class=\"c cg\">987654</span>");
    // Numbers always with --numeric-ids; a value wider than its column widens the line.
    column_options = {false, false, true, false, false, true, true};
    columns_settle();
    node.sb.st_nlink = 123456;
    EXPECT_EQ(stdout_of([&] { columns_write_text(&node); }), " 123456        0       4096 Jan  1  1970");
    EXPECT_EQ(columns_line_width(&node), columns_text_width() + 3);
    column_options = {};
    columns_settle();
    if (saved_tz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}
