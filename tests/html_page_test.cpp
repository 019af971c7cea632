// Unit tests of the page's text and link writers: byte tables that no file
// system fixture carries whole (malformed UTF-8 of every kind, noncharacters).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "capture.h"
#include "html_page.h"
#include "settings.h"

namespace {

const std::string R = "\xEF\xBF\xBD";   // U+FFFD

}  // namespace

// One U+FFFD for each malformed sequence as browsers decode it: the lead byte and
// the continuation bytes that fitted; a byte that cannot continue starts anew.
TEST(html_page, text_is_escaped_and_made_well_formed) {
    const struct { std::string in, out; } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"&<>\"'", "&amp;&lt;&gt;&quot;&#39;"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF", R}, {"\x80\xBF", R + R}, {"\xC0\xAF", R + R}, {"\xC1\xBF", R + R},   // lone and overlong
        {"\xE2\x82", R}, {"\xE2\x82x", R + "x"}, {"\xF0\x9F\x98", R}, {"\xE2\xE2\x82\xAC", R + "\xE2\x82\xAC"},
        {"\xE0\x80\x80", R + R + R}, {"\xF0\x80\x80\x80", R + R + R + R},              // overlong 3 and 4 bytes
        {"\xED\xA0\x80", R + R + R}, {"\xED\x9F\xBF", "\xED\x9F\xBF"},                 // surrogate; U+D7FF
        {"\xF4\x90\x80\x80", R + R + R + R}, {"\xF4\x8F\xBF\xBD", "\xF4\x8F\xBF\xBD"}, // past U+10FFFF; U+10FFFD
        {"\xF5\x80", R + R},
        {"a\x01\tb\n\x1F\x7F", "a" + R + R + "b" + R + R + R},                          // C0 controls and DEL
        {"\xC2\x80\xC2\x9F\xC2\xA0", R + R + "\xC2\xA0"},                               // C1 controls; NBSP stays
        {"\xEF\xB7\x90\xEF\xBF\xBE\xF0\x9F\xBF\xBF\xEF\xBF\xBD", R + R + R + R},         // noncharacters; U+FFFD
    };
    for (const auto &c : cases) {
        EXPECT_EQ(stdout_of([&] { page_text(c.in.data(), c.in.size()); }), c.out) << "input " << testing::PrintToString(c.in);
    }
}

TEST(html_page, percent_encoding_keeps_only_unreserved_bytes_and_slash) {
    std::string every;
    for (int b = 1; b < 256; b++) every += static_cast<char>(b);
    std::string expected;
    for (unsigned char c : every) {
        bool keep = isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        char esc[4];
        snprintf(esc, sizeof esc, "%%%02X", c);
        expected += keep && c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(esc);
    }
    EXPECT_EQ(stdout_of([&] { page_percent(every.data(), every.size()); }), expected);
}

// The title of a date: the local time with its offset, whole minutes east or west.
TEST(html_page, date_title_is_local_iso_8601_with_the_offset) {
    const char *saved = getenv("TZ");
    std::string saved_tz = saved ? saved : "";
    int saved_long = opt_longprint;
    opt_longprint = 1;
    nodeinfo_t node{};
    char name[] = "x";
    node.name = name;
    node.sb.st_mode = S_IFREG | 0644;
    // One second apart: the breakdown of the last time is kept, and a run has one zone.
    const struct { const char *tz; time_t t; const char *title; } cases[] = {
        {"UTC", 1704164645, " title=\"2024-01-02T03:04:05+00:00\""},
        {"Asia/Kolkata", 1704164646, " title=\"2024-01-02T08:34:06+05:30\""},
        {"America/St_Johns", 1704164647, " title=\"2024-01-01T23:34:07-03:30\""},
    };
    for (const auto &c : cases) {
        node.sb.st_mtim.tv_sec = c.t;
        setenv("TZ", c.tz, 1);
        tzset();
        std::string row = stdout_of([&] { page_line(&node); });
        EXPECT_NE(row.find(c.title), std::string::npos) << c.tz << ": " << row;
    }
    opt_longprint = saved_long;
    if (saved) setenv("TZ", saved_tz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// A --base URL is relative (no ':' before its first '/', '?' or '#') or names http, https
// or file in any case; any other scheme, or a blank or control in front, is refused.
TEST(html_page, base_url_is_relative_or_of_a_safe_scheme) {
    const std::string scheme = "use a relative URL or the scheme http, https or file";
    const std::string leading = "it begins with a blank or a control character";
    const struct { const char *url; std::string refusal; } cases[] = {
        {"", ""}, {"files/", ""}, {"../up/", ""}, {"/srv/", ""}, {"//host/p", ""},
        {"/a:b", ""}, {"?q=a:b", ""}, {"#x:y", ""}, {"a/b:c", ""}, {"%6Aavascript:x", scheme},
        {"http://e.org/", ""}, {"https://e.org/a b/", ""}, {"file:///srv/", ""},
        {"HTTPS://E.ORG/", ""}, {"FiLe:/x", ""}, {"http:", ""}, {"file", ""},
        {"javascript:alert(1)//", scheme}, {"JavaScript:x", scheme}, {"data:text/html,x", scheme},
        {"vbscript:x", scheme}, {"mailto:a@b", scheme}, {"httpx://e.org/", scheme}, {"http s://x", scheme},
        {"java\tscript:x", scheme}, {"a:b/c", scheme}, {":x", scheme},
        {" javascript:x", leading}, {"\tjavascript:x", leading}, {"\x01http://e.org/", leading},
        {" files/", leading}, {"\n/x", leading},
    };
    for (const auto &c : cases) {
        const char *why = page_base_refusal(c.url);
        EXPECT_EQ(why ? std::string(why) : "", c.refusal) << testing::PrintToString(std::string(c.url));
    }
}
