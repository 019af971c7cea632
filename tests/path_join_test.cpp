// Composing "directory path + entry name": the separator rule and the buffer limit.
#include <gtest/gtest.h>

#include <string>

#include "node.h"
#include "path_join.h"

namespace {

struct join_case_t {
    std::string dir, name;
    size_t cap;
    long want_len;      // -1: does not fit
    const char *want;   // the composed path, or null when it does not fit
};

std::string of_len(size_t n) { return std::string(n, 'a'); }

TEST(path, join_table) {
    const join_case_t cases[] = {
        {"/", "etc", PATH_BUFFER, 4, "/etc"},                    // no second slash after the root
        {"", "gen", PATH_BUFFER, 3, "gen"},                      // a path below a directory starts with its name
        {"src", "gen", PATH_BUFFER, 7, "src/gen"},
        {"demo/", "x", PATH_BUFFER, 7, "demo//x"},               // only exactly "/" drops the separator
        {"//", "x", PATH_BUFFER, 4, "///x"},
        {"a", "", PATH_BUFFER, 2, "a/"},
        {of_len(1000), of_len(22), PATH_BUFFER, 1023, nullptr},  // exact fit: 1023 bytes and the terminator
        {of_len(1000), of_len(23), PATH_BUFFER, -1, nullptr},    // one byte over
        {"/", of_len(1022), PATH_BUFFER, 1023, nullptr},         // exact fit under the root
        {"/", of_len(1023), PATH_BUFFER, -1, nullptr},
        {of_len(8), "b", 8, -1, nullptr},                        // the directory alone fills the buffer
        {"ab", "c", 5, 4, "ab/c"},
        {"ab", "c", 4, -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("dir " + c.dir.substr(0, 12) + " name " + c.name.substr(0, 12) + " cap " + std::to_string(c.cap));
        std::string buf(c.cap + 1, '#');   // one guard byte past the buffer
        long len = path_join(buf.data(), c.cap, c.dir.data(), c.dir.size(), c.name.data(), c.name.size());
        ASSERT_EQ(len, c.want_len);
        EXPECT_EQ(buf[c.cap], '#');
        if (len < 0) {
            EXPECT_EQ(buf, std::string(c.cap + 1, '#'));   // unchanged
            continue;
        }
        std::string want = c.want ? c.want : c.dir + (c.dir == "/" ? "" : "/") + c.name;
        EXPECT_EQ(std::string(buf.data()), want);
        EXPECT_EQ(path_join_len(c.dir.data(), c.dir.size(), c.name.size()), want.size());
    }
}

TEST(path, join_in_place_appends_to_the_buffer) {
    char buf[16] = "";
    long len = 0;
    for (const char *name : {"a", "bc", "d"}) len = path_join(buf, sizeof buf, buf, static_cast<size_t>(len), name, strlen(name));
    EXPECT_STREQ(buf, "a/bc/d");
    EXPECT_EQ(len, 6);
    EXPECT_EQ(path_join(buf, sizeof buf, buf, 6, "toolongname", 11), -1);
    EXPECT_STREQ(buf, "a/bc/d");
}

}  // namespace
