// Unit tests of the columns of names (UTF-8 display widths and the byte count) and of
// the UTF-8 decoder that the widths, the terminal, JSON and the page share.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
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

// Each sequence's length and code point, or the bytes one U+FFFD stands for (negated):
// the lead byte and the continuation bytes that fitted, where the end or a wrong byte
// stops it; the second byte's range excludes overlong forms, surrogates and U+110000 up.
TEST(utf8_decode, characters_and_the_bytes_a_replacement_stands_for) {
    const struct {
        std::string bytes;
        int result;
        uint32_t cp;
    } cases[] = {
        {"a", 1, 'a'},
        {std::string(1, '\0'), 1, 0},
        {"\x7f", 1, 0x7f},
        {"\xc2\x80", 2, 0x80},
        {"\xdf\xbf", 2, 0x7ff},
        {"\xe0\xa0\x80", 3, 0x800},
        {"\xed\x9f\xbf", 3, 0xd7ff},
        {"\xee\x80\x80", 3, 0xe000},
        {"\xef\xbf\xbf", 3, 0xffff},
        {"\xf0\x90\x80\x80", 4, 0x10000},
        {"\xf4\x8f\xbf\xbfz", 4, 0x10ffff},   // what follows is not part of it
        {"\x80", -1, 0},                      // a continuation byte alone
        {"\xbf", -1, 0},
        {"\xc0\xaf", -1, 0},                  // overlong leads
        {"\xc1\xbf", -1, 0},
        {"\xf5\x80\x80\x80", -1, 0},          // leads past U+10FFFF
        {"\xff", -1, 0},
        {"\xc3", -1, 0},                      // cut short by the end
        {"\xe6\x97", -2, 0},
        {"\xf0\x9f\x98", -3, 0},
        {"\xc3z", -1, 0},                     // cut short by a byte that does not continue it
        {"\xe6\x97z", -2, 0},
        {"\xe0\x9f\xbf", -1, 0},              // overlong
        {"\xed\xa0\x80", -1, 0},              // surrogate
        {"\xf0\x8f\xbf\xbf", -1, 0},          // overlong
        {"\xf4\x90\x80\x80", -1, 0},          // past U+10FFFF
        {"\xf0\x9f\x98\xc0", -3, 0},          // the fourth byte is no continuation
    };
    for (const auto &c : cases) {
        const unsigned char *s = reinterpret_cast<const unsigned char *>(c.bytes.data());
        uint32_t cp = 0xdeadbeef;
        int got = utf8_decode(s, s + c.bytes.size(), &cp);
        EXPECT_EQ(got, c.result) << c.bytes;
        if (c.result > 0) {
            EXPECT_EQ(cp, c.cp) << c.bytes;
        }
    }
}

}  // namespace
