// Fuzz target: wild_match against a plain recursive transcription of the matching rules.
// The input is a pattern, a NUL byte and a name (up to the next NUL). Both are cut to
// MAX_LEN bytes for the comparison, so that the reference stays fast; the uncut texts are
// matched too, for the sanitizers only. Any difference between the two is a finding.
#include "wildmatch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t MAX_LEN = 24;

// The reference works on one pattern and one name; memo caches each (pattern position,
// name position) result so that runs of stars stay cheap. It changes no result.
struct reference_t {
    const char *pattern;
    const char *name;
    signed char memo[MAX_LEN + 1][MAX_LEN + 1];   // -1: not known yet
};

// Membership scan, starting at the first member of a class.
bool ref_member(const char *p, char tc) {
    char cc = *p;
    if (cc == ']' || cc == '\0') return false;
    if (cc == tc) return true;
    if (p[1] == '-') {
        char next = p[2];
        if (next == ']' || next == '\0') return false;
        if (static_cast<signed char>(cc) <= static_cast<signed char>(tc) &&
            static_cast<signed char>(tc) <= static_cast<signed char>(next))
            return true;
        return ref_member(p + 3, tc);   // the character after the range's end
    }
    if (p[1] == '\\') return ref_member(p + 2, tc);   // the escaped character, taken literally
    return ref_member(p + 1, tc);
}

int ref_match(reference_t &r, const char *w, const char *t);

// Class test, w just after the '['. A class never closed acts as if closed at the pattern's end.
int ref_class(reference_t &r, const char *w, const char *t) {
    if (*t == '\0') return 0;
    bool negated = *w == '^';
    const char *members = negated ? w + 1 : w;
    const char *close = strchr(members, ']');
    if (ref_member(members, *t) == negated) return 0;
    return ref_match(r, close ? close + 1 : members + strlen(members), t + 1);
}

int ref_match_uncached(reference_t &r, const char *w, const char *t) {
    char wc = *w, tc = *t;
    switch (wc) {
    case '\0':
        return tc == '\0';
    case '\\':
        // A lone backslash at the end of the pattern matches a literal backslash.
        if (w[1] == '\0') return tc == '\\' ? ref_match(r, w + 1, t + 1) : 0;
        return w[1] == tc ? ref_match(r, w + 2, t + 1) : 0;
    case '?':
        return tc == '\0' ? 0 : ref_match(r, w + 1, t + 1);
    case '*':
        if (tc == '\0') return ref_match(r, w + 1, t);
        return ref_match(r, w, t + 1) || ref_match(r, w + 1, t);
    case '[':
        return ref_class(r, w + 1, t);
    default:
        return wc == tc ? ref_match(r, w + 1, t + 1) : 0;
    }
}

int ref_match(reference_t &r, const char *w, const char *t) {
    signed char &m = r.memo[w - r.pattern][t - r.name];
    if (m < 0) m = static_cast<signed char>(ref_match_uncached(r, w, t));
    return m;
}

int reference(const std::string &pattern, const std::string &name) {
    reference_t r;
    r.pattern = pattern.c_str();
    r.name = name.c_str();
    memset(r.memo, -1, sizeof r.memo);
    return ref_match(r, r.pattern, r.name);
}

[[noreturn]] void report(const char *what, const std::string &pattern, const std::string &name, int got, int want) {
    fprintf(stderr, "%s differs: pattern \"", what);
    for (unsigned char c : pattern) fprintf(stderr, "\\x%02x", c);
    fprintf(stderr, "\" name \"");
    for (unsigned char c : name) fprintf(stderr, "\\x%02x", c);
    fprintf(stderr, "\": got %d, rules give %d\n", got, want);
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    const char *nul = static_cast<const char *>(memchr(text, '\0', size));
    std::string pattern(text, nul ? nul : text + size);
    std::string name = nul ? std::string(nul + 1, text + size) : std::string();
    name.resize(strlen(name.c_str()));
    (void)wild_match(pattern.c_str(), name.c_str());

    pattern.resize(std::min(pattern.size(), MAX_LEN));
    name.resize(std::min(name.size(), MAX_LEN));
    int want = reference(pattern, name);
    int got = wild_match(pattern.c_str(), name.c_str());
    if (got != want) report("wild_match", pattern, name, got, want);
    if (pattern[0] == '[') {
        reference_t r;
        r.pattern = pattern.c_str();
        r.name = name.c_str();
        memset(r.memo, -1, sizeof r.memo);
        want = ref_class(r, r.pattern + 1, r.name);
        got = wild_match_charclass(pattern.c_str() + 1, name.c_str());
        if (got != want) report("wild_match_charclass", pattern, name, got, want);
    }
    return 0;
}
