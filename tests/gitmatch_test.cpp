// Ignore patterns: git's wildcards case by case, and the rules of ignore files
// (comments, escapes, blanks, negation, anchoring, directory-only rules).
#include "gitmatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct wild_case_t {
    const char *pattern;
    const char *text;
    bool pathname;   // '/' is special
    int match;
};

TEST(gitmatch, wildcards_match_as_gits_do) {
    // A bracket takes exactly one character, so "[ten]" fails on "ten", and "**[!te]" matches it
    // with the stars on "te" and the bracket on "n". A "]" placed first in a bracket is an
    // ordinary member, and an unclosed "[" matches nothing, not even itself. The last three
    // patterns have many stars and need much backtracking; the final one must fail because its
    // text ends in "z", not "t".
    const wild_case_t cases[] = {
        {"foo", "foo", true, 1},        {"bar", "foo", true, 0},          {"", "", true, 1},
        {"???", "foo", true, 1},        {"??", "foo", true, 0},           {"*", "foo", true, 1},
        {"f*", "foo", true, 1},         {"*f", "foo", true, 0},           {"*ob*a*r*", "foobar", true, 1},
        {"*ab", "aaaaaaabababab", true, 1}, {"foo\\*", "foo*", true, 1},  {"foo\\*bar", "foobar", true, 0},
        {"f\\\\oo", "f\\oo", true, 1},  {"*[al]?", "ball", true, 1},      {"[ten]", "ten", true, 0},
        {"**[!te]", "ten", true, 1},    {"**[!ten]", "ten", true, 0},     {"t[a-g]n", "ten", true, 1},
        {"t[!a-g]n", "ten", true, 0},   {"t[!a-g]n", "ton", true, 1},     {"t[^a-g]n", "ton", true, 1},
        {"a[]]b", "a]b", true, 1},      {"a[]-]b", "a-b", true, 1},       {"a[]-]b", "aab", true, 0},
        {"a[]a-]b", "aab", true, 1},    {"]", "]", true, 1},              {"[", "[", true, 0},
        {"[[:alpha:]]", "a", true, 1},  {"[[:digit:]]", "a", true, 0},    {"[[:nope:]]", "a", true, 0},
        // git's space is space, tab, newline and CR: not \v or \f.
        {"a[[:space:]]b", "a b", true, 1}, {"a[[:space:]]b", "a\tb", true, 1}, {"a[[:space:]]b", "a\rb", true, 1},
        {"a[[:space:]]b", "a\vb", true, 0}, {"a[[:space:]]b", "a\fb", true, 0}, {"a[[:cntrl:]]b", "a\vb", true, 1},
        {"[a-", "a", true, 0},          {"\\#h", "#h", true, 1},          {"sp\\ ", "sp ", true, 1},
        // '/' with pathname: one star stays in a component, two between slashes span them.
        {"foo*bar", "foo/baz/bar", true, 0}, {"foo*bar", "foo/baz/bar", false, 1},
        {"foo**bar", "foo/baz/bar", true, 0}, {"foo/**/bar", "foo/bar", true, 1},
        {"foo/**/bar", "foo/b/a/z/bar", true, 1}, {"**/foo", "foo", true, 1}, {"**/foo", "x/y/foo", true, 1},
        {"foo/**", "foo/a/b", true, 1}, {"foo/**", "foo", true, 0},     {"*/foo", "a/b/foo", true, 0},
        {"foo?bar", "foo/bar", true, 0}, {"foo[/]bar", "foo/bar", true, 0}, {"**/*.c", "a/b.c", true, 1},
        {"a/*", "a/b/c", true, 0},      {"**", "a/b", true, 1},           {"*", "a/b", true, 0},
        {"*", "a/b", false, 1},         {"**/", "a/", true, 1},
        {"-*-*-*-*-*-*-12-*-*-*-m-*-*-*", "-adobe-courier-bold-o-normal--12-120-75-75-m-70-iso8859-1", true, 1},
        {"XXX/*/*/*/*/*/*/12/*/*/*/m/*/*/*", "XXX/adobe/courier/bold/o/normal//12/120/75/75/m/70/iso8859/1", true, 1},
        {"**/*a*b*g*n*t", "abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txtz", true, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(git_wildmatch(c.pattern, c.text, c.pathname), c.match)
            << "'" << c.pattern << "' on '" << c.text << "'" << (c.pathname ? " (pathname)" : "");
}

struct rule_case_t {
    std::string file;   // the ignore file's bytes
    const char *path;   // below the file's directory
    bool is_dir;
    gitrule_verdict verdict;
};

// The callback through which gitrules_decide asks whether the path is a directory. arg points to
// two ints: the first counts the calls, the second holds the answer to give.
bool answer(void *arg) {
    auto *asked = static_cast<int *>(arg);
    return ++asked[0], asked[1] != 0;
}

TEST(gitmatch, the_last_matching_line_of_a_file_decides) {
    const gitrule_verdict N = GITRULE_NONE, K = GITRULE_KEPT, I = GITRULE_IGNORED;
    const rule_case_t cases[] = {
        {"*.o\n!keep.o\n", "keep.o", false, K},  {"*.o\n!keep.o\n", "s/a.o", false, I},
        {"!keep.o\n*.o\n", "keep.o", false, I},  {"build/\n", "build", false, N},
        {"build/\n", "x/build", true, I},        {"# c\n\\#h\n", "#h", false, I},
        {"# c\n", "# c", false, N},              {"\\!n\n", "!n", false, I},
        {"sp\\ \n", "sp ", false, I},            {"sp\\ \n", "sp", false, N},
        {"t  \n", "t", false, I},                {"t  \n", "t  ", false, N},
        {"\xEF\xBB\xBF#x\n", "#x", false, N},    {"a\r\nb\r\n", "b", false, I},
        {"a\r\n", "a\r", false, N},              {"!\n", "a", false, N},
        {"/a\n", "a", false, I},                 {"/a\n", "x/a", false, N},
        {"a/b\n", "a/b", false, I},              {"a/b\n", "x/a/b", false, N},
        {"a/**/b\n", "a/x/y/b", false, I},       {"/a/**\n", "a", true, N},
        {"/a/**\n", "a/x", false, I},            {"x", "x", false, I},   // no end of line
        {"   \n", "a", false, N},                {"*\n!*/\n", "d", true, K},
        {"a/b**/c\n", "a/bx/y/c", false, I},     // after the literal part, "**" starts a pattern
    };
    for (const auto &c : cases) {
        gitrules_t *rules = gitrules_parse(c.file.data(), c.file.size());
        ASSERT_NE(rules, nullptr);
        // Both are set anew for each case: no calls counted, and a type not known yet (-1). An
        // answer left from the previous path would decide directory rules for the wrong one.
        int asked[2] = {0, c.is_dir};
        int known = -1;
        // The name argument is the last component, a pointer into the same string: "s/a.o" passes
        // "a.o", and a path without a slash passes itself.
        const char *slash = strrchr(c.path, '/');
        EXPECT_EQ(gitrules_decide(rules, c.path, slash ? slash + 1 : c.path, answer, asked, &known), c.verdict)
            << "[" << c.file << "] on '" << c.path << "'";
        // One lookup may ask for the type once at most, however many directory rules the file has.
        EXPECT_LE(asked[0], 1);
        gitrules_free(rules);
    }
}

TEST(gitmatch, the_type_is_asked_only_of_a_name_that_a_directory_rule_matches) {
    const std::string file = "build/\n*.o\n";
    gitrules_t *rules = gitrules_parse(file.data(), file.size());
    // Both lines have to count as rules, or the missing question about src below would prove
    // nothing.
    ASSERT_EQ(gitrules_count(rules), 2u);
    int asked[2] = {0, 1};
    int known = -1;
    // Neither rule matches the name src, so the type must not be asked although "build/" is a
    // directory rule. The counter is shared by both lookups: it is still 0 here and reaches 1 with
    // build.
    EXPECT_EQ(gitrules_decide(rules, "src", "src", answer, asked, &known), GITRULE_NONE);
    EXPECT_EQ(asked[0], 0);
    EXPECT_EQ(gitrules_decide(rules, "build", "build", answer, asked, &known), GITRULE_IGNORED);
    EXPECT_EQ(asked[0], 1);
    gitrules_free(rules);
}

}  // namespace
