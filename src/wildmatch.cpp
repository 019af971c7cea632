// Wildcard matcher: shell-style patterns (*, ?, [classes] with ^ and ranges,
// backslash escapes) matched against a whole file name, byte by byte.
//
// Every element but the star consumes exactly one name character, so the search
// only ever needs to go back to the most recent star: retrying an earlier star
// can find nothing that the later one cannot. That keeps the work within about
// (pattern length x name length) steps for any number of stars, with the same
// results as trying every split.
#include "wildmatch.h"

#include <cstring>

// 1 when tc is a member of the class whose first member is at *wildcardp; moves
// *wildcardp over what it reads.
static int wild_match_charclass1(const char **wildcardp, char tc) {
    const char *p = *wildcardp;
    for (;;) {
        char cc = *p;
        if (cc == ']' || cc == '\0') break;
        if (cc == tc) {
            *wildcardp = p;
            return 1;
        }
        if (p[1] == '-') {
            char next = p[2];
            if (next == ']' || next == '\0') {
                p += 2;
                break;
            }
            if (static_cast<signed char>(cc) <= static_cast<signed char>(tc) &&
                static_cast<signed char>(tc) <= static_cast<signed char>(next)) {
                *wildcardp = p + 2;
                return 1;
            }
            p += 3;
        } else if (p[1] == '\\') {
            p += 2;
        } else {
            p += 1;
        }
    }
    *wildcardp = p;
    return 0;
}

// Tests one class (pattern just after '[') against tc. Returns 1 when the class
// selects tc and sets *rest to the pattern after the class: just after its ']',
// or the pattern's end for a class that is never closed.
static int class_selects(const char *wildcard, char tc, const char **rest) {
    bool negated = *wildcard == '^';
    const char *members = negated ? wildcard + 1 : wildcard;
    const char *close = strchr(members, ']');
    const char *scan = members;
    bool member = wild_match_charclass1(&scan, tc) != 0;
    if (member == negated) return 0;
    *rest = close ? close + 1 : members + strlen(members);
    return 1;
}

// Matches one single-character element at *wp against tc (not the end of the
// name) and advances *wp past it. Returns 0 on a mismatch.
static int match_element(const char **wp, char tc) {
    const char *w = *wp;
    switch (*w) {
    case '?':
        *wp = w + 1;
        return 1;
    case '[':
        return class_selects(w + 1, tc, wp);
    case '\\':
        // A lone backslash at the end of the pattern stands for itself.
        if (w[1] == '\0') {
            *wp = w + 1;
            return tc == '\\';
        }
        *wp = w + 2;
        return w[1] == tc;
    default:
        *wp = w + 1;
        return *w == tc;
    }
}

int wild_match(const char *wildcard, const char *target) {
    const char *w = wildcard, *t = target;
    const char *star_w = nullptr, *star_t = nullptr;   // resume points of the last star
    for (;;) {
        if (*w == '*') {
            while (*w == '*') w++;
            star_w = w;
            star_t = t;
            continue;
        }
        if (*w == '\0') {
            if (*t == '\0') return 1;
        } else if (*t != '\0') {
            if (!star_w && *w == '[') return wild_match_charclass(w + 1, t);
            const char *next = w;
            if (match_element(&next, *t)) {
                w = next;
                t++;
                continue;
            }
        }
        // Mismatch: let the last star absorb one more character, if there is one.
        if (!star_w || *star_t == '\0') return 0;
        w = star_w;
        t = ++star_t;
    }
}

int wild_match_charclass(const char *wildcard, const char *target) {
    if (*target == '\0') return 0;
    const char *rest;
    if (!class_selects(wildcard, *target, &rest)) return 0;
    return wild_match(rest, target + 1);
}
