// Unit tests of the Markdown escaping: each name written as text that CommonMark
// and Python-Markdown read back as the name, and no more escaped than that needs.
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "markdown.h"

TEST(markdown_put_text, escapes_what_would_render) {
    const struct { const char *name; const char *at_start; const char *later; } cases[] = {
        {"main.c", "main.c", "main.c"},
        {"*a* _b_ `c`", "\\*a\\* \\_b\\_ \\`c\\`", "\\*a\\* \\_b\\_ \\`c\\`"},
        {"[x](y)", "\\[x\\](y)", "\\[x\\](y)"},
        {"back\\slash", "back\\\\slash", "back\\\\slash"},
        {"<b>&amp;", "&lt;b>&amp;amp;", "&lt;b>&amp;amp;"},
        {"# h", "\\# h", "# h"},               // a heading only where the line's text starts
        {"> q", "\\> q", "> q"},
        {"- x", "\\- x", "- x"},
        {"+", "\\+", "+"},
        {"---", "\\---", "---"},                // a thematic break
        {"~~~", "&#126;~~", "~~~"},             // a fence
        {"1. one", "1\\. one", "1. one"},       // an ordered list item
        {"12)", "12\\)", "12)"},
        {"1.txt", "1.txt", "1.txt"},            // no blank after the mark: no list
        {".hidden", ".hidden", ".hidden"},
        {"  lead", "&#32;&#32;lead", "  lead"},
        {"  1. x", "&#32;&#32;1\\. x", "  1. x"},
        {"trail  ", "trail&#32;&#32;", "trail&#32;&#32;"},
        {"   ", "&#32;&#32;&#32;", "&#32;&#32;&#32;"},
        {"a\nb\tc\rd", "a&#10;b&#9;c&#13;d", "a&#10;b&#9;c&#13;d"},
        {"in-between + and # and 2. x", "in-between + and # and 2. x", "in-between + and # and 2. x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        EXPECT_EQ(stdout_of([&] { markdown_put_text(name.data(), name.size(), true); }), c.at_start);
        EXPECT_EQ(stdout_of([&] { markdown_put_text(name.data(), name.size(), false); }), c.later);
    }
}
