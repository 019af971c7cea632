// Unit tests of the size threshold's words and of the share bar, whose eighth
// steps and width the end-to-end tests only see through whole listings.
#include <gtest/gtest.h>

#include <string>

#include "branch.h"
#include "capture.h"
#include "sizes.h"

TEST(sizes, min_size_reads_the_sizes_human_readable_writes) {
    const struct {
        const char *word;
        // Suffixes are powers of 1024 and the result must fit a signed 64-bit integer: 8E is 8 *
        // 2^60 = 2^63, one too many, and 8192P is the same number.
        long long size;   // -1: refused
    } cases[] = {
        {"0", 0}, {"512", 512}, {"40K", 40960}, {"40k", 40960}, {"1.5G", 1610612736}, {"2M", 2097152},
        {"1.1K", 1127},   // 1126.4 rounds up: an entry of 1126 bytes is below it
        {"3T", 3298534883328LL}, {"1P", 1125899906842624LL}, {"7.99P", 8995940255672566LL}, {"1E", 1152921504606846976LL}, {"8E", -1},
        {"8192P", -1}, {"99999999999999999999", -1}, {"", -1}, {"K", -1}, {".5K", -1}, {"1.", -1}, {"1.5.2", -1},
        {"1KB", -1}, {"-1", -1}, {" 1", -1}, {"1 ", -1}, {"0x10", -1},
    };
    for (const auto &c : cases) {
        // Reset per row, so a size left by the previous word cannot pass for this one's.
        opt_min_size = -1;
        EXPECT_EQ(sizes_set_min_size(c.word), c.size >= 0) << c.word;
        if (c.size >= 0) {
            EXPECT_EQ(opt_min_size, c.size) << c.word;
        }
    }
    opt_min_size = -1;
}

TEST(sizes, a_bar_is_ten_columns_in_eighths_or_in_whole_cells) {
    const struct {
        bool utf8;
        // Eighths of one cell, 80 filling all ten. With UTF-8, 13 gives a full block and a
        // five-eighths block; in ASCII a half cell rounds up, so 12 gives two marks and 3 none.
        int eighths;
        std::string bar;
    } cases[] = {
        {false, 0, "          "}, {false, 3, "          "}, {false, 4, "#         "}, {false, 12, "##        "},
        {false, 80, "##########"}, {true, 0, "          "}, {true, 1, "\u258f         "}, {true, 7, "\u2589         "},
        {true, 8, "\u2588         "}, {true, 13, "\u2588\u258b        "}, {true, 79, "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2589"},
        {true, 80, "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"},
    };
    for (const auto &c : cases) {
        // The character set reaches share_bar through this global, not as an argument.
        branch_utf8 = c.utf8;
        EXPECT_EQ(stdout_of([&] { share_bar(c.eighths); }), c.bar) << c.eighths << (c.utf8 ? " utf-8" : " ascii");
    }
    // Later tests in this process share the flag, so it must not stay set.
    branch_utf8 = false;
}
