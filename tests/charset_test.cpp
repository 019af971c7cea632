// Unit tests of the columns of names: UTF-8 display widths and the byte count.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "charset.h"

namespace {

TEST(text_columns, utf8_widths_and_bytes_that_are_not_characters) {
    if (!setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "the C.UTF-8 locale is not installed";
    const struct {
        std::string text;
        long columns;
    } cases[] = {
        {"", 0},
        {"plain-ascii-name-longer-than-a-word.c", 37},
        {"caf\xc3\xa9", 4},
        {"e\xcc\x81", 1},                          // combining mark: no column
        {"\xf0\x9f\x98\x80", 2},                   // emoji
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", 10},
        {"ascii-run-of-9\xe6\x97\xa5", 16},       // the word-wide scan stops on the right byte
        {"\xff", 1},
        {"a\x80z", 3},                             // stray continuation byte
        {"\xe6\x97", 2},                           // cut short
        {"\xe6\x97z", 3},                          // cut short by an ASCII byte, which still counts
        {"\xc0\xaf", 2},                           // overlong
        {"\xed\xa0\x80", 3},                       // surrogate
        {"\xf4\x90\x80\x80", 4},                   // past U+10FFFF
        {"\xc2\x85", 2},                           // U+0085, cannot be printed
        {"\x01\x7f", 2},                           // control bytes
        {std::string("a\0b", 3), 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(text_columns(c.text.data(), c.text.size(), true), c.columns) << c.text;
        EXPECT_EQ(text_columns(c.text.data(), c.text.size(), false), static_cast<long>(c.text.size())) << c.text;
    }
    setlocale(LC_CTYPE, "C");
}

}  // namespace
