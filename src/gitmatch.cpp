// Ignore patterns read and matched the way git reads and matches them, rule for
// rule, so that a listing hides exactly what git calls ignored. The wildcard
// matcher is git's recursive one (with its early aborts, which keep "**" from
// going exponential); the -f matcher has other rules for '/' and classes, so
// nothing is shared with it.
#include "gitmatch.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int RULE_NEGATED = 1;    // "!pattern": a match keeps the path
constexpr int RULE_DIR_ONLY = 2;   // "pattern/": matches directories only
constexpr int RULE_BASENAME = 4;   // no '/' left: matched against the last component

struct gitrule_t {
    const char *pattern;   // into the list's text, trailing '/' and leading '!' removed
    size_t literal;        // bytes before the first wildcard character
    size_t len;            // bytes of pattern
    int flags;             // RULE_*
};

enum { WM_NOMATCH = 1, WM_MATCH = 0, WM_ABORT_ALL = -1, WM_ABORT_TO_STARSTAR = -2 };

bool glob_special(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// git's own space: \v and \f are not in it, whatever the C library says.
int git_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One named class of "[[:name:]]" (name of n bytes) tested on c; -1 for an unknown name.
int named_class(const unsigned char *s, size_t n, unsigned char c) {
    static const struct { const char *name; int (*test)(int); } classes[] = {
        {"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank}, {"cntrl", iscntrl},
        {"digit", isdigit}, {"graph", isgraph}, {"lower", islower}, {"print", isprint},
        {"punct", ispunct}, {"space", git_space}, {"upper", isupper}, {"xdigit", isxdigit},
    };
    for (const auto &k : classes)
        if (strlen(k.name) == n && memcmp(k.name, s, n) == 0) return c < 128 && k.test(c) ? 1 : 0;
    return -1;
}

// A bracket class at *pp (just after '['), tested on t; moves *pp to its ']'.
// 1 or 0, or WM_ABORT_ALL for a class that never closes or names no class.
int bracket(const unsigned char **pp, unsigned char t) {
    const unsigned char *p = *pp;
    unsigned char c = *p;
    if (c == '^') c = '!';
    bool negated = c == '!';
    if (negated) c = *++p;
    unsigned char prev = 0;
    bool matched = false;
    do {
        if (!c) return WM_ABORT_ALL;
        if (c == '\\') {
            c = *++p;
            if (!c) return WM_ABORT_ALL;
            if (t == c) matched = true;
        } else if (c == '-' && prev && p[1] && p[1] != ']') {
            c = *++p;
            if (c == '\\') {
                c = *++p;
                if (!c) return WM_ABORT_ALL;
            }
            if (t <= c && t >= prev) matched = true;
            c = 0;   // a range is no start of the next one
        } else if (c == '[' && p[1] == ':') {
            const unsigned char *s = p += 2;
            while ((c = *p) && c != ']') p++;
            if (!c) return WM_ABORT_ALL;
            if (p - s - 1 < 0 || p[-1] != ':') {   // no ":]": a plain '[' member
                p = s - 2;
                c = '[';
                if (t == c) matched = true;
            } else {
                int hit = named_class(s, static_cast<size_t>(p - s - 1), t);
                if (hit < 0) return WM_ABORT_ALL;
                if (hit) matched = true;
                c = 0;
            }
        } else if (t == c) {
            matched = true;
        }
        prev = c;
        c = *++p;
    } while (c != ']');
    *pp = p;
    return matched != negated ? 1 : 0;
}

int dowild(const unsigned char *p, const unsigned char *text, bool pathname);

// The star at p[-1] (p just after it) against text; git's rules for "**".
int star(const unsigned char *p, const unsigned char *text, const unsigned char *pattern, bool pathname) {
    bool match_slash;
    if (*p == '*') {
        const unsigned char *prev = p - 2;
        while (*++p == '*') {}
        if ((prev < pattern || *prev == '/') && (*p == '\0' || *p == '/' || (p[0] == '\\' && p[1] == '/'))) {
            if (p[0] == '/' && dowild(p + 1, text, pathname) == WM_MATCH) return WM_MATCH;
            match_slash = true;
        } else {
            match_slash = !pathname;
        }
    } else {
        match_slash = !pathname;
    }
    if (*p == '\0') return match_slash || !strchr(reinterpret_cast<const char *>(text), '/') ? WM_MATCH : WM_NOMATCH;
    if (!match_slash && *p == '/') {   // one star then '/': the rest of this component
        const char *slash = strchr(reinterpret_cast<const char *>(text), '/');
        if (!slash) return WM_NOMATCH;
        return dowild(p + 1, reinterpret_cast<const unsigned char *>(slash) + 1, pathname);
    }
    for (unsigned char t = *text; t; t = *++text) {
        if (!glob_special(*p)) {   // skip ahead to the literal that must follow
            while ((t = *text) != '\0' && (match_slash || t != '/') && t != *p) text++;
            if (t != *p) return WM_NOMATCH;
        }
        int m = dowild(p, text, pathname);
        if (m != WM_NOMATCH) {
            if (!match_slash || m != WM_ABORT_TO_STARSTAR) return m;
        } else if (!match_slash && t == '/') {
            return WM_ABORT_TO_STARSTAR;
        }
    }
    return WM_ABORT_ALL;
}

int dowild_from(const unsigned char *p, const unsigned char *text, const unsigned char *pattern, bool pathname) {
    for (unsigned char c; (c = *p) != '\0'; text++, p++) {
        unsigned char t = *text;
        if (t == '\0' && c != '*') return WM_ABORT_ALL;
        switch (c) {
        case '\\':
            c = *++p;
            [[fallthrough]];
        default:
            if (t != c) return WM_NOMATCH;
            continue;
        case '?':
            if (pathname && t == '/') return WM_NOMATCH;
            continue;
        case '*':
            return star(p + 1, text, pattern, pathname);
        case '[': {
            p++;
            int m = bracket(&p, t);
            if (m < 0) return m;
            if (!m || (pathname && t == '/')) return WM_NOMATCH;
            continue;
        }
        }
    }
    return *text ? WM_NOMATCH : WM_MATCH;
}

// Every recursion of git's matcher restarts "**"'s look-behind at the pattern it
// was given: the text just matched is the start for it.
int dowild(const unsigned char *p, const unsigned char *text, bool pathname) {
    return dowild_from(p, text, p, pathname);
}

// Cuts trailing blanks of a line unless the last one is escaped.
void trim_trailing_blanks(char *s) {
    char *last_blank = nullptr;
    for (char *p = s; *p; p++) {
        if (*p == ' ') {
            if (!last_blank) last_blank = p;
            continue;
        }
        if (*p == '\\' && !*++p) return;
        last_blank = nullptr;
    }
    if (last_blank) *last_blank = '\0';
}

// The rule of one line (trimmed, not a comment); the pattern stays in line.
gitrule_t make_rule(char *line) {
    gitrule_t r{line, 0, 0, 0};
    if (*line == '!') {
        r.flags |= RULE_NEGATED;
        r.pattern = ++line;
    }
    size_t len = strlen(line);
    if (len && line[len - 1] == '/') {
        line[--len] = '\0';
        r.flags |= RULE_DIR_ONLY;
    }
    if (!memchr(line, '/', len)) r.flags |= RULE_BASENAME;
    r.len = len;
    while (r.literal < len && !glob_special(static_cast<unsigned char>(line[r.literal]))) r.literal++;
    return r;
}

// A rule with '/' against a path relative to the file's directory.
bool path_matches(const gitrule_t *r, const char *path) {
    const char *pat = r->pattern;
    size_t literal = r->literal, len = r->len;
    if (*pat == '/') pat++, literal--, len--;
    size_t plen = strlen(path);
    if (literal > plen || memcmp(pat, path, literal) != 0) return false;
    if (literal == len) return plen == len;
    return git_wildmatch(pat + literal, path + literal, true);
}

bool basename_matches(const gitrule_t *r, const char *base) {
    if (r->literal == r->len) return strcmp(r->pattern, base) == 0;
    return git_wildmatch(r->pattern, base, false);
}

}  // namespace

struct gitrules_t {
    gitrule_t *rules;   // in file order
    size_t count;       // rules in use
    char *text;         // the file's lines, each ended by '\0'; the rules point into it
};

// Adds the rule of a line of text as git reads a line of an ignore file (file_line)
// or as it stands (a pattern given alone); nothing for a comment or an empty line.
static void add_line(gitrules_t *list, char *line, bool file_line) {
    if (file_line) {
        if (*line == '#') return;
        size_t n = strlen(line);
        if (n && line[n - 1] == '\r') line[n - 1] = '\0';
        trim_trailing_blanks(line);   // a line of blanks only becomes empty: it matches nothing
    }
    if (*line) list->rules[list->count++] = make_rule(line);
}

int git_wildmatch(const char *pattern, const char *text, bool pathname) {
    auto p = reinterpret_cast<const unsigned char *>(pattern);
    return dowild_from(p, reinterpret_cast<const unsigned char *>(text), p, pathname) == WM_MATCH;
}

gitrules_t *gitrules_parse(const char *buf, size_t len) {
    if (len >= 3 && memcmp(buf, "\xEF\xBB\xBF", 3) == 0) buf += 3, len -= 3;
    auto *list = static_cast<gitrules_t *>(calloc(1, sizeof(gitrules_t)));
    size_t lines = 1;
    for (size_t i = 0; i < len; i++) lines += buf[i] == '\n';
    if (list) list->text = static_cast<char *>(malloc(len + 1));
    if (list && list->text) list->rules = static_cast<gitrule_t *>(malloc(lines * sizeof(gitrule_t)));
    if (!list || !list->rules) {
        gitrules_free(list);
        return nullptr;
    }
    memcpy(list->text, buf, len);
    list->text[len] = '\0';
    for (char *line = list->text, *end = list->text + len; line < end;) {
        char *nl = static_cast<char *>(memchr(line, '\n', static_cast<size_t>(end - line)));
        char *stop = nl ? nl : end;
        *stop = '\0';
        add_line(list, line, true);
        line = stop + 1;
    }
    return list;
}

gitrules_t *gitrules_of_words(char *const *words, const bool *lines, size_t count) {
    size_t len = 0;
    for (size_t i = 0; i < count; i++) len += strlen(words[i]) + 1;
    auto *list = static_cast<gitrules_t *>(calloc(1, sizeof(gitrules_t)));
    if (list) list->text = static_cast<char *>(malloc(len + 1));
    if (list && list->text) list->rules = static_cast<gitrule_t *>(malloc((count + 1) * sizeof(gitrule_t)));
    if (!list || !list->rules) {
        gitrules_free(list);
        return nullptr;
    }
    char *p = list->text;
    for (size_t i = 0; i < count; i++) {
        size_t n = strlen(words[i]);
        memcpy(p, words[i], n + 1);
        add_line(list, p, lines[i]);
        p += n + 1;
    }
    return list;
}

void gitrules_free(gitrules_t *rules) {
    if (!rules) return;
    free(rules->rules);
    free(rules->text);
    free(rules);
}

size_t gitrules_count(const gitrules_t *rules) { return rules ? rules->count : 0; }

gitrule_verdict gitrules_decide(const gitrules_t *rules, const char *path, const char *basename,
                                bool (*is_dir)(void *), void *arg, int *dir_known) {
    if (!rules) return GITRULE_NONE;
    for (size_t i = rules->count; i-- > 0;) {
        const gitrule_t *r = &rules->rules[i];
        bool hit = r->flags & RULE_BASENAME ? basename_matches(r, basename) : path_matches(r, path);
        if (!hit) continue;
        // The type last: only a name that a directory-only rule matches costs a status.
        if (r->flags & RULE_DIR_ONLY) {
            if (*dir_known < 0) *dir_known = is_dir(arg) ? 1 : 0;
            if (!*dir_known) continue;
        }
        return r->flags & RULE_NEGATED ? GITRULE_KEPT : GITRULE_IGNORED;
    }
    return GITRULE_NONE;
}
