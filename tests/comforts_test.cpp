// Unit tests of the human-readable size words beyond what a test's file system
// can hold (the words were taken from ls -lh on tmpfs), and of the summary line.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "capture.h"
#include "comforts.h"

namespace {

TEST(format_human_size, matches_ls_up_to_the_largest_file_size) {
    const struct {
        long long size;
        const char *word;
    } cases[] = {
        {0, "0"},
        {1023, "1023"},
        {1024, "1.0K"},
        {10239, "10K"},
        {1047552, "1023K"},
        {1047553, "1.0M"},
        {1125899906842623LL, "1.0P"},
        {11258999068426239LL, "10P"},
        {1151795604700004352LL, "1023P"},
        {1151795604700004353LL, "1.0E"},
        {5764607523034234880LL, "5.0E"},
        {LLONG_MAX, "8.0E"},
    };
    for (const auto &c : cases) {
        char buf[8];
        int len = format_human_size(c.size, buf);
        EXPECT_EQ(std::string(buf), c.word) << c.size;
        EXPECT_EQ(len, static_cast<int>(std::string(c.word).size()));
    }
}

std::string written_summary(summary_counts_t counts) {
    return stdout_of([&] { summary_write(counts); });
}

TEST(summary_write, singular_only_for_one) {
    EXPECT_EQ(written_summary({0, 0}), "0 directories, 0 files\n");
    EXPECT_EQ(written_summary({1, 1}), "1 directory, 1 file\n");
    EXPECT_EQ(written_summary({2, 11}), "2 directories, 11 files\n");
    EXPECT_EQ(written_summary({21, 1}), "21 directories, 1 file\n");
}

}  // namespace
