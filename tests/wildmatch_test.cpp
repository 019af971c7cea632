// Unit tests of the wildcard matcher: the reference table, the edge cases
// of classes and escapes, and a comparison with a plain recursive reading
// of the matching rules on generated and on long inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "wildmatch.h"

namespace {

struct match_case_t {
    const char *pattern;
    const char *name;
    int expected;
};

// Bytes shown as \xNN so that a failing case with high bytes stays readable.
std::string printable(const std::string &s)
{
    std::string out;
    char buf[8];
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

void check_table(const match_case_t *cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const match_case_t &c = cases[i];
        EXPECT_EQ(wild_match(c.pattern, c.name), c.expected)
            << "pattern \"" << printable(c.pattern) << "\" name \""
            << printable(c.name) << "\"";
    }
}

// ---- Reference matcher: the rules read literally, one call per rule ----
// Results are remembered per (pattern, name) position so that long inputs
// with many stars finish; remembering changes no result.
struct reference_t {
    const char *pattern;
    const char *name;
    size_t name_len;
    std::vector<signed char> &memo;  // -1 unknown, else the result
};

int ref_match(reference_t &r, const char *w, const char *t);

// Membership scan: 1 when tc is a member of the class starting at w.
int ref_member(const char *w, char tc)
{
    for (;;) {
        char cc = *w;
        if (cc == ']' || cc == '\0')
            return 0;
        if (cc == tc)
            return 1;
        if (w[1] == '-') {
            char next = w[2];
            if (next == ']' || next == '\0')
                return 0;
            if (static_cast<signed char>(cc) <= static_cast<signed char>(tc) &&
                static_cast<signed char>(tc) <= static_cast<signed char>(next))
                return 1;
            w += 3;
        } else if (w[1] == '\\') {
            w += 2;
        } else {
            w += 1;
        }
    }
}

// Class test: w is just after '['. An unclosed class ends with the pattern.
int ref_class(reference_t &r, const char *w, const char *t)
{
    if (*t == '\0')
        return 0;
    bool negated = *w == '^';
    if (negated)
        w++;
    const char *close = strchr(w, ']');
    const char *rest = close ? close + 1 : w + strlen(w);
    bool member = ref_member(w, *t) != 0;
    if (member == negated)
        return 0;
    return ref_match(r, rest, t + 1);
}

int ref_step(reference_t &r, const char *w, const char *t)
{
    switch (*w) {
    case '\0':
        return *t == '\0';
    case '\\':
        if (w[1] == '\0')  // lone trailing backslash: a literal backslash
            return *t == '\\' && t[1] == '\0';
        return w[1] == *t ? ref_match(r, w + 2, t + 1) : 0;
    case '?':
        return *t == '\0' ? 0 : ref_match(r, w + 1, t + 1);
    case '*':
        if (*t == '\0')
            return ref_match(r, w + 1, t);
        return ref_match(r, w, t + 1) || ref_match(r, w + 1, t);
    case '[':
        return ref_class(r, w + 1, t);
    default:
        return *w == *t ? ref_match(r, w + 1, t + 1) : 0;
    }
}

int ref_match(reference_t &r, const char *w, const char *t)
{
    size_t key = static_cast<size_t>(w - r.pattern) * (r.name_len + 1) +
                 static_cast<size_t>(t - r.name);
    if (r.memo[key] < 0)
        r.memo[key] = static_cast<signed char>(ref_step(r, w, t));
    return r.memo[key];
}

int reference_match(const std::string &pattern, const std::string &name)
{
    static std::vector<signed char> memo;
    memo.assign((pattern.size() + 1) * (name.size() + 1), -1);
    reference_t r{pattern.c_str(), name.c_str(), name.size(), memo};
    return ref_match(r, r.pattern, r.name);
}

// Counts a difference from the reference; reports only the first few.
void compare_with_reference(const std::string &pattern, const std::string &name,
                            int &failures)
{
    int want = reference_match(pattern, name);
    int got = wild_match(pattern.c_str(), name.c_str());
    if (got == want)
        return;
    if (++failures <= 10)
        ADD_FAILURE() << "pattern \"" << printable(pattern) << "\" name \""
                      << printable(name) << "\": got " << got << ", reference " << want;
}

}  // namespace

// ---- The reference table of the matcher ----

TEST(wild_match, worked_examples)
{
    static const match_case_t cases[] = {
        {"*.[Jj][Pp][Gg]", "photo.JPG", 1},
        {"*.[Jj][Pp][Gg]", ".jpg", 1},
        {"*.[Jj][Pp][Gg]", "a.jpeg", 0},
        {"a?c", "abc", 1},
        {"a?c", "ac", 0},
        {"*", ".profile", 1},
        {"A*", "abc", 0},
        {"[a-c]x", "bx", 1},
        {"[a-c]x", "Bx", 0},
        {"[^a-c]x", "dx", 1},
        {"[^a-c]x", "bx", 0},
        {"ab[^c]", "ab", 0},
        {"*[^~]", "notes", 1},
        {"*[^~]", "notes~", 0},
        {"[-a]", "-", 1},
        {"[a-]", "a", 1},
        {"[a-]", "-", 0},
        {"[a-c-e]", "-", 1},
        {"[a-c-e]", "d", 0},
        {"[!a]", "!", 1},
        {"[^]x", "ax", 1},
        {R"(\*)", "*", 1},
        {R"(\*)", "a", 0},
        {R"([a\-z])", "-", 1},
        {R"([a\-z])", "b", 0},
    };
    check_table(cases, std::size(cases));
}

// ---- Edge cases ----

TEST(wild_match, empty_pattern_and_stars)
{
    static const match_case_t cases[] = {
        {"", "", 1},
        {"", "a", 0},
        {"*", "", 1},
        {"*", "a/b c", 1},  // no byte of a name is special
        {"**", "", 1},
        {"**", "abc", 1},
        {"a**c", "abbc", 1},
        {"abc*", "abc", 1},  // a star at the end of the name matches nothing
        {"abc?", "abc", 0},
        {"abc[^x]", "abc", 0},
        {"?", "", 0},
        {"*?", "", 0},
        {"?*", "a", 1},
        {"*a", "bba", 1},
        {"*a", "ab", 0},
        {"a*b*c", "aXbYc", 1},
        {"a*b*c", "acb", 0},
        {"*.c", ".c", 1},
        {"*.c", "a.cc", 0},
        {"abc", "ABC", 0},
        {"abc", "ab", 0},
        {"ab", "abc", 0},
        {".*", "x.profile", 0},
    };
    check_table(cases, std::size(cases));
}

TEST(wild_match, classes_and_ranges)
{
    static const match_case_t cases[] = {
        {"[abc]", "b", 1},
        {"[abc]", "d", 0},
        {"[abc]", "", 0},      // a class always takes one byte
        {"[abc]", "ab", 0},
        {"[a-c]", "a", 1},
        {"[a-c]", "c", 1},
        {"[a-c]", "d", 0},
        {"[c-a]", "b", 0},     // reversed range holds only its first end
        {"[c-a]", "c", 1},
        {"[a-c-e]", "b", 1},
        {"[a-c-e]", "e", 1},
        {"[-a]", "a", 1},
        {"[-a]", "b", 0},
        {"[!a]", "a", 1},      // '!' is an ordinary member
        {"[!a]", "b", 0},
        {"[!a]", "!a", 0},
        {"[]x", "x", 0},       // empty class: matches nothing at all
        {"[]x", "]x", 0},
        {"[]]", "]", 0},
        {"[^]x", "]x", 1},     // negated empty class takes any byte
        {"[^]]", "a]", 1},
        {"[^]]", "]]", 1},
        {"[^]]", "]", 0},
        {"[^abc]", "^", 1},
        {"[^abc]", "a", 0},
        {"[a^]", "^", 1},      // '^' only negates in the first place
        {"[^^]", "^", 0},
        {"x[ab]y[cd]z", "xbydz", 1},
        {"x[ab]y[cd]z", "xbyez", 0},
    };
    check_table(cases, std::size(cases));
}

TEST(wild_match, negation)
{
    static const match_case_t cases[] = {
        {"[^a-c]", "d", 1},
        {"[^a-c]", "a", 0},
        {"[^a-c]", "c", 0},
        {"[^a-c]", "", 0},
        {"[^a-c]*", "dog", 1},
        {"[^a-c]*", "cat", 0},
        {"*[^~]", "~", 0},
        {"*[^~]", "a", 1},
        {"[^\x80-\xff]", "a", 1},
        {"[^\x80-\xff]", "\xc3", 0},
    };
    check_table(cases, std::size(cases));
}

TEST(wild_match, escapes)
{
    static const match_case_t cases[] = {
        {R"(\*)", R"(\*)", 0},
        {R"(\?)", "?", 1},
        {R"(\?)", "x", 0},
        {R"(\[a])", "[a]", 1},
        {R"(\[a])", "a", 0},
        {R"(\\)", R"(\)", 1},
        {R"(a\b)", "ab", 1},   // an escaped ordinary byte stands for itself
        {R"(a\b)", R"(a\b)", 0},
        {R"(*\*)", "abc*", 1},
        {R"(*\*)", "abc", 0},
        // Inside a class a backslash makes the next byte a plain member.
        {R"([a\-z])", "a", 1},
        {R"([a\-z])", "z", 1},
        {R"([a\\])", R"(\)", 1},
        {R"([\])", R"(\)", 1},   // a first backslash is itself a member
        {R"([\-a])", "_", 1},    // ... and may start a range: '\' to 'a'
        {R"([\-a])", "-", 0},
        {R"([a\]b])", "ab]", 1}, // an escaped ']' still ends the class
        {R"([a\]b])", "a", 0},
        {R"([a\]b])", "b", 0},
        {R"([a\]b])", "]", 0},
        {R"([a\]b])", R"(\b])", 0},
        {R"([a\]b])", "bb]", 0},
    };
    check_table(cases, std::size(cases));
}

// Bytes 0x80-0xFF compare as negative values in ranges.
TEST(wild_match, high_bytes_in_ranges)
{
    static const match_case_t cases[] = {
        {"[\x80-\xff]", "\x80", 1},
        {"[\x80-\xff]", "\xc3", 1},
        {"[\x80-\xff]", "\xff", 1},
        {"[\x80-\xff]", "a", 0},
        {"[\x80-\xff]", "\x7f", 0},
        {"[\x90-\xa0]", "\x95", 1},
        {"[\x90-\xa0]", "\x80", 0},
        {"[\x90-\xa0]", "\xff", 0},
        // ASCII to high byte holds nothing but its first end (a plain member).
        {"[a-\xff]", "b", 0},
        {"[a-\xff]", "z", 0},
        {"[a-\xff]", "\x80", 0},
        {"[a-\xff]", "\xff", 0},
        {"[a-\xff]", "a", 1},
        {"[\x01-\xff]", "b", 0},
        // High byte to ASCII holds every high byte and ASCII up to the end.
        {"[\x80-a]", "\xff", 1},
        {"[\x80-a]", "\x80", 1},
        {"[\x80-a]", "Z", 1},
        {"[\x80-a]", "a", 1},
        {"[\x80-a]", "b", 0},
        {"[\xff-\x80]", "\x90", 0},
        {"[\xff-\x80]", "\xff", 1},
        {"*\xc3\xa9", "caf\xc3\xa9", 1},
        {"?", "\xff", 1},
    };
    check_table(cases, std::size(cases));
}

// A lone trailing backslash matches a literal backslash there; a class left
// open acts as if closed at the end of the pattern.
TEST(wild_match, unfinished_patterns)
{
    static const match_case_t cases[] = {
        {R"(\)", R"(\)", 1},
        {R"(\)", "", 0},
        {R"(\)", "a", 0},
        {R"(a\)", R"(a\)", 1},
        {R"(a\)", "a", 0},
        {R"(a\)", R"(a\b)", 0},
        {R"(*\)", R"(abc\)", 1},
        {R"(*\)", "abc", 0},
        {"[ab", "a", 1},
        {"[ab", "b", 1},
        {"[ab", "c", 0},
        {"[ab", "ab", 0},
        {"[ab", "", 0},
        {"[^ab", "c", 1},
        {"[^ab", "a", 0},
        {"[^", "x", 1},
        {"[^", "", 0},
        {"[", "", 0},
        {"[", "[", 0},
        {"x[", "x", 0},
        {"x[", "x[", 0},
        {"[a-", "a", 1},
        {"[a-", "-", 0},
        {"[a-c", "b", 1},
        {R"([a\)", "a", 1},
        {R"([a\)", R"(\)", 0},
        {"*[ab", "xxb", 1},
    };
    check_table(cases, std::size(cases));
}

// ---- Comparison with the reference ----

// Every pattern of up to four bytes against every name of up to three bytes,
// over the bytes that mean something to the matcher.
TEST(wild_match, same_as_reference_on_all_short_inputs)
{
    static const char pattern_bytes[] = {'a', 'b', '*', '?', '[', ']', '^',
                                         '-', '\\', '\x80', '\xff'};
    static const char name_bytes[] = {'a', '-', ']', '\\', '\xff'};
    std::vector<std::string> patterns{""};
    for (size_t begin = 0, len = 0; len < 4; len++) {
        size_t end = patterns.size();
        for (size_t i = begin; i < end; i++)
            for (char c : pattern_bytes)
                patterns.push_back(patterns[i] + c);
        begin = end;
    }
    std::vector<std::string> names{""};
    for (size_t begin = 0, len = 0; len < 3; len++) {
        size_t end = names.size();
        for (size_t i = begin; i < end; i++)
            for (char c : name_bytes)
                names.push_back(names[i] + c);
        begin = end;
    }
    int failures = 0;
    for (const std::string &p : patterns)
        for (const std::string &n : names)
            compare_with_reference(p, n, failures);
    EXPECT_EQ(failures, 0);
}

// Longer random inputs from a fixed seed, so that a failure repeats.
TEST(wild_match, same_as_reference_on_generated_inputs)
{
    static const char pattern_bytes[] = "ab**?[]^-\\\x80\xff";
    static const char name_bytes[] = "aab-]^\\\x80\xff*?[";
    std::mt19937 gen(20261230);
    int failures = 0;
    for (int i = 0; i < 100000; i++) {
        std::string p, n;
        size_t plen = gen() % 11, nlen = gen() % 9;
        for (size_t k = 0; k < plen; k++)
            p += pattern_bytes[gen() % (sizeof pattern_bytes - 1)];
        for (size_t k = 0; k < nlen; k++)
            n += name_bytes[gen() % (sizeof name_bytes - 1)];
        compare_with_reference(p, n, failures);
    }
    EXPECT_EQ(failures, 0);
}

// Many stars against the longest names: results must equal the reference
// (a matcher that backtracks over every star placement never finishes).
TEST(wild_match, many_stars_on_long_names)
{
    const std::string a255(255, 'a');
    const std::string a254b = std::string(254, 'a') + "b";
    std::string stars_a_b, stars_q, stars_class, stars_only;
    for (int i = 0; i < 12; i++) {
        stars_a_b += "*a";
        stars_class += "*[ab]";
        stars_only += "*";
    }
    stars_a_b += "*b";
    stars_class += "*c";
    for (int i = 0; i < 40; i++)
        stars_q += "*?";

    EXPECT_EQ(wild_match(stars_a_b.c_str(), a255.c_str()), 0);
    EXPECT_EQ(wild_match(stars_a_b.c_str(), a254b.c_str()), 1);
    EXPECT_EQ(wild_match(stars_class.c_str(), a255.c_str()), 0);
    EXPECT_EQ(wild_match(stars_only.c_str(), a255.c_str()), 1);

    const std::string patterns[] = {stars_a_b, stars_class, stars_q, stars_only,
                                    stars_q + "b", "*a*a*a*[^a]*a*a*a",
                                    stars_a_b + "[", stars_only + "\\"};
    const std::string names[] = {a255, a254b, std::string(255, '\xff'),
                                 std::string(200, 'a') + "b" + std::string(54, 'a'),
                                 std::string(254, 'a') + "\\"};
    int failures = 0;
    for (const std::string &p : patterns)
        for (const std::string &n : names)
            compare_with_reference(p, n, failures);
    EXPECT_EQ(failures, 0);
}

TEST(wild_match, class_test_alone)
{
    // wild_match_charclass starts just after the '[' of a class.
    EXPECT_EQ(wild_match_charclass("a-c]x", "bx"), 1);
    EXPECT_EQ(wild_match_charclass("a-c]x", "dx"), 0);
    EXPECT_EQ(wild_match_charclass("^a-c]", "d"), 1);
    EXPECT_EQ(wild_match_charclass("abc]", ""), 0);
}
