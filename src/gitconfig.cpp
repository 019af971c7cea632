// A git config file parsed as git parses one. See gitconfig.h.
#include "gitconfig.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t MAX_CONFIG = 16 << 20;   // a repository's config this large is none that git set up

// The text being parsed and the place in it; "\r\n" reads as '\n', the end as a last '\n'.
struct reader_t {
    const char *p, *end;
    bool eof() const { return p >= end; }
    int next() {
        if (p >= end) return '\n';
        int c = static_cast<unsigned char>(*p++);
        if (c == '\r' && p < end && *p == '\n') c = *p++;
        return c;
    }
    int peek() const { return p < end ? static_cast<unsigned char>(*p) : '\n'; }
};

bool key_char(int c) { return isalnum(c) || c == '-'; }

// The value after '=' up to the line's end: quotes and escapes undone, a comment
// dropped, blanks at either end dropped and those between words kept. False when git rejects it.
bool parse_value(reader_t *r, std::string *value) {
    bool quote = false, comment = false;
    size_t space = 0;
    for (;;) {
        int c = r->next();
        if (c == '\n') return !quote;
        if (comment) continue;
        if (isspace(c) && !quote) {
            if (!value->empty()) space++;
            continue;
        }
        if (!quote && (c == ';' || c == '#')) {
            comment = true;
            continue;
        }
        value->append(space, ' ');
        space = 0;
        if (c == '\\') {
            switch (c = r->next()) {
            case '\n': continue;   // the value goes on on the next line
            case 't': c = '\t'; break;
            case 'b': c = '\b'; break;
            case 'n': c = '\n'; break;
            case '\\': case '"': break;
            default: return false;
            }
        } else if (c == '"') {
            quote = !quote;
            continue;
        }
        value->push_back(static_cast<char>(c));
    }
}

// A section header after its '[': "name" or "name \"subsection\"" (or the old
// "name.subsection"), into section as the prefix of its variables' names.
bool parse_section(reader_t *r, std::string *section) {
    section->clear();
    for (int c; (c = r->next()) != ']';) {
        if (isspace(c)) {   // a quoted subsection follows
            while (isspace(r->peek()) && r->peek() != '\n') r->next();
            if (r->next() != '"') return false;
            section->push_back('.');
            for (;;) {
                c = r->next();
                if (c == '\n') return false;
                if (c == '"') break;
                if (c == '\\') c = r->next();
                if (c == '\n') return false;
                section->push_back(static_cast<char>(c));
            }
            return r->next() == ']';
        }
        if (!key_char(c) && c != '.') return false;
        section->push_back(static_cast<char>(tolower(c)));
    }
    return !section->empty();
}

// A variable line starting with c: its key, then '=' and a value or nothing.
bool parse_variable(reader_t *r, int c, const std::string &section, std::vector<gitconfig_entry_t> *out) {
    gitconfig_entry_t e{section.empty() ? "" : section + ".", "", false};   // git takes a key before any section
    for (; key_char(c); c = r->next()) e.name.push_back(static_cast<char>(tolower(c)));
    while (c == ' ' || c == '\t') c = r->next();
    if (c == '=') {
        e.has_value = true;
        if (!parse_value(r, &e.value)) return false;
    } else if (c == '#' || c == ';') {
        while (c != '\n') c = r->next();
    } else if (c != '\n') {
        return false;
    }
    out->push_back(std::move(e));
    return true;
}

}  // namespace

std::vector<gitconfig_entry_t> gitconfig_parse(const char *text, size_t n) {
    std::vector<gitconfig_entry_t> out;
    reader_t r{text, text + n};
    if (n >= 3 && memcmp(text, "\xef\xbb\xbf", 3) == 0) r.p += 3;   // git skips a byte-order mark
    std::string section;
    bool comment = false;
    while (!r.eof()) {
        int c = r.next();
        if (c == '\n') {
            comment = false;
            continue;
        }
        if (comment || isspace(c)) continue;
        if (c == '#' || c == ';') {
            comment = true;
            continue;
        }
        if (c == '[') {
            if (!parse_section(&r, &section)) break;
            continue;
        }
        if (!isalpha(c) || !parse_variable(&r, c, section, &out)) break;
    }
    return out;
}

std::vector<gitconfig_entry_t> gitconfig_read(int dirfd, const char *name) {
    int fd = openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat sb;
    std::string text;
    if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && static_cast<size_t>(sb.st_size) <= MAX_CONFIG) {
        text.resize(static_cast<size_t>(sb.st_size));
        size_t len = 0;
        for (ssize_t got; len < text.size() && (got = read(fd, &text[len], text.size() - len)) > 0;)
            len += static_cast<size_t>(got);
        text.resize(len);
    }
    close(fd);
    return gitconfig_parse(text.data(), text.size());
}

int gitconfig_bool(const gitconfig_entry_t &e) {
    if (!e.has_value) return 1;
    const char *v = e.value.c_str();
    for (const char *yes : {"true", "yes", "on"})
        if (strcasecmp(v, yes) == 0) return 1;
    for (const char *no : {"false", "no", "off", ""})
        if (strcasecmp(v, no) == 0) return 0;
    char *end;
    long n = strtol(v, &end, 0);
    if (end != v && (*end == '\0' || ((*end == 'k' || *end == 'K' || *end == 'm' || *end == 'M' || *end == 'g' ||
                                       *end == 'G') && end[1] == '\0')))
        return n != 0;
    return -1;
}
