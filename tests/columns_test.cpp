// Unit tests of the long listing's columns: the rows that the options pick, and
// each row written by the text tree, JSON and the page from the same record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "capture.h"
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
