// Colours for entry names (--color). LS_COLORS holds "key=value" entries split
// by ':', as dircolors writes them: a two-letter key names a kind of entry
// (di, ln, ex, ...) or a piece of the escape sequence (lc, rc, ec, rs), and a
// key "*text" colours regular files whose names end in text. Values are SGR
// parameters such as "01;34", with dircolors' escapes (\e, \033, \x1b, ^[).
// A name is written as lc + value + rc + name + ec (ec unset: lc + rs + rc),
// so the escapes never count in the width of a line. Only names and link
// targets are coloured; the glyphs, the "/" and "@ -> " stay plain.
#include "color.h"
#include "format.h"
#include "when.h"
#include "hyperlink.h"
#include "output.h"
#include "xmalloc.h"
#include "settings.h"
#include "print.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

struct text_t {
    const char *s;   // null: unset (only ec may be)
    size_t n;        // bytes
    constexpr text_t(const char *p = nullptr) : s(p), n(p ? std::char_traits<char>::length(p) : 0) {}
    constexpr text_t(const char *p, size_t len) : s(p), n(len) {}
};

// ==== The built-in database ====

// Kinds of entries and pieces of the escape sequence, in the order of their keys.
enum indicator_t {
    IND_LC, IND_RC, IND_EC, IND_RS, IND_NO, IND_FI, IND_DI, IND_LN, IND_PI, IND_SO, IND_DO, IND_BD,
    IND_CD, IND_OR, IND_MI, IND_SU, IND_SG, IND_CA, IND_TW, IND_OW, IND_ST, IND_EX, IND_MH, IND_CL,
    IND_COUNT
};

struct indicator_row_t {
    char key[3];     // the two letters of LS_COLORS
    text_t seq;      // dircolors' default
};

// dircolors' defaults, in force under every LS_COLORS that does not set a key.
constexpr indicator_row_t indicator_rows[IND_COUNT] = {
    {"lc", "\033["},    {"rc", "m"},        {"ec", nullptr},  {"rs", "0"},
    {"no", ""},         {"fi", ""},         {"di", "01;34"},  {"ln", "01;36"},
    {"pi", "40;33"},    {"so", "01;35"},    {"do", "01;35"},  {"bd", "40;33;01"},
    {"cd", "40;33;01"}, {"or", "40;31;01"}, {"mi", "00"},     {"su", "37;41"},
    {"sg", "30;43"},    {"ca", "00"},       {"tw", "30;42"},  {"ow", "34;42"},
    {"st", "37;44"},    {"ex", "01;32"},    {"mh", "00"},     {"cl", "\033[K"},
};

struct rule_t {
    text_t suffix;   // end of a name, as in "*.tar"
    text_t seq;      // SGR parameters
};

constexpr text_t archive = "01;31";
constexpr text_t image = "01;35";   // pictures and video
constexpr text_t audio = "00;36";
constexpr text_t backup = "00;90";  // leftovers and backups

// dircolors' name rules, in force only while LS_COLORS is unset or empty.
constexpr rule_t default_rules[] = {
    {".tar", archive}, {".tgz", archive}, {".arc", archive}, {".arj", archive}, {".taz", archive},
    {".lha", archive}, {".lz4", archive}, {".lzh", archive}, {".lzma", archive}, {".tlz", archive},
    {".txz", archive}, {".tzo", archive}, {".t7z", archive}, {".zip", archive}, {".z", archive},
    {".dz", archive}, {".gz", archive}, {".lrz", archive}, {".lz", archive}, {".lzo", archive},
    {".xz", archive}, {".zst", archive}, {".tzst", archive}, {".bz2", archive}, {".bz", archive},
    {".tbz", archive}, {".tbz2", archive}, {".tz", archive}, {".deb", archive}, {".rpm", archive},
    {".jar", archive}, {".war", archive}, {".ear", archive}, {".sar", archive}, {".rar", archive},
    {".alz", archive}, {".ace", archive}, {".zoo", archive}, {".cpio", archive}, {".7z", archive},
    {".rz", archive}, {".cab", archive}, {".wim", archive}, {".swm", archive}, {".dwm", archive},
    {".esd", archive},
    {".avif", image}, {".jpg", image}, {".jpeg", image}, {".mjpg", image}, {".mjpeg", image},
    {".gif", image}, {".bmp", image}, {".pbm", image}, {".pgm", image}, {".ppm", image},
    {".tga", image}, {".xbm", image}, {".xpm", image}, {".tif", image}, {".tiff", image},
    {".png", image}, {".svg", image}, {".svgz", image}, {".mng", image}, {".pcx", image},
    {".mov", image}, {".mpg", image}, {".mpeg", image}, {".m2v", image}, {".mkv", image},
    {".webm", image}, {".webp", image}, {".ogm", image}, {".mp4", image}, {".m4v", image},
    {".mp4v", image}, {".vob", image}, {".qt", image}, {".nuv", image}, {".wmv", image},
    {".asf", image}, {".rm", image}, {".rmvb", image}, {".flc", image}, {".avi", image},
    {".fli", image}, {".flv", image}, {".gl", image}, {".dl", image}, {".xcf", image},
    {".xwd", image}, {".yuv", image}, {".cgm", image}, {".emf", image}, {".ogv", image},
    {".ogx", image},
    {".aac", audio}, {".au", audio}, {".flac", audio}, {".m4a", audio}, {".mid", audio},
    {".midi", audio}, {".mka", audio}, {".mp3", audio}, {".mpc", audio}, {".ogg", audio},
    {".ra", audio}, {".wav", audio}, {".oga", audio}, {".opus", audio}, {".spx", audio},
    {".xspf", audio},
    {"~", backup}, {"#", backup}, {".bak", backup}, {".old", backup}, {".orig", backup},
    {".part", backup}, {".rej", backup}, {".swp", backup}, {".tmp", backup},
    {".dpkg-dist", backup}, {".dpkg-old", backup}, {".ucf-dist", backup}, {".ucf-new", backup},
    {".ucf-old", backup}, {".rpmnew", backup}, {".rpmorig", backup}, {".rpmsave", backup},
};

// ==== State ====

when_t when = WHEN_NEVER;            // the --color setting
int active = -1;                     // colour in this run: -1 until the first name, then 0 or 1
text_t indicators[IND_COUNT];        // sequences in force, from indicator_rows and LS_COLORS
const rule_t *rules;                 // name rules in force, the last one first to win
size_t rule_count;                   // entries in rules
bool link_as_target;                 // "ln=target": a link is coloured as what it points to
char *loaded_text;                   // decoded LS_COLORS (xmalloc), null for the defaults
rule_t *loaded_rules;                // its name rules (xmalloc), null for the defaults

nodeinfo_t *target_of;               // the link whose target target_sb describes
struct stat target_sb;               // status of what target_of points to
bool target_found;                   // the status could be taken

// ==== Reading LS_COLORS ====

// The byte an escape after '\\' stands for, -1 for a letter with no meaning of its own.
int escape_letter(char c) {
    switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'e': return 27;
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '?': return 127;
    case '_': return ' ';
    default: return -1;
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one escape at p (just after '\\' or '^'); moves p past it. False when malformed.
bool decode_escape(char lead, const char *&p, char *&out) {
    char c = *p;
    if (lead == '^') {
        if (c == '?') *out++ = 127;
        else if (c >= '@' && c <= '~') *out++ = static_cast<char>(c & 037);
        else return false;
        p++;
        return true;
    }
    if (c == '\0') return false;
    int value = 0, digits = 0;
    if (c >= '0' && c <= '7') {
        for (; digits < 3 && *p >= '0' && *p <= '7'; digits++) value = value * 8 + (*p++ - '0');
    } else if (c == 'x') {
        for (p++; digits < 2 && hex_digit(*p) >= 0; digits++) value = value * 16 + hex_digit(*p++);
        if (digits == 0) return false;
    } else {
        int letter = escape_letter(c);
        value = letter >= 0 ? letter : static_cast<unsigned char>(c);   // "\:" is a plain ':'
        p++;
    }
    *out++ = static_cast<char>(value);
    return true;
}

// Decodes text from p up to the next stop, ':' or the end, leaving p there.
bool decode(const char *&p, char *&out, char stop) {
    while (*p && *p != stop && *p != ':') {
        char c = *p++;
        if (c == '\\' || c == '^') {
            if (!decode_escape(c, p, out)) return false;
        } else {
            *out++ = c;
        }
    }
    return true;
}

// A two-letter key; unknown keys are passed over, so a newer database still works.
void set_indicator(const char *key, text_t seq) {
    if (!strncmp(key, "ln", 2) && seq.n == 6 && !memcmp(seq.s, "target", 6)) {
        link_as_target = true;
        return;
    }
    for (int i = 0; i < IND_COUNT; i++)
        if (!strncmp(key, indicator_rows[i].key, 2)) indicators[i] = seq;
}

// Reads every entry of value into buf and list; false at the first malformed one.
bool parse_entries(const char *p, char *buf, rule_t *list) {
    char *out = buf;
    while (*p) {
        if (*p == ':') {
            p++;
            continue;
        }
        const char *key = p;   // two letters, or the decoded text after '*'
        char *suffix = out;
        bool star = *p == '*';
        if (star) {
            p++;
            if (!decode(p, out, '=') || *p != '=') return false;
        } else {
            if (!p[1] || p[1] == ':' || p[2] != '=') return false;
            p += 2;
        }
        text_t suffix_text(suffix, static_cast<size_t>(out - suffix));
        char *seq = out;
        if (!decode(++p, out, ':')) return false;
        text_t seq_text(seq, static_cast<size_t>(out - seq));
        if (star) list[rule_count++] = {suffix_text, seq_text};
        else set_indicator(key, seq_text);
    }
    return true;
}

void drop_loaded() {
    xfree(loaded_text);
    xfree(loaded_rules);
    loaded_text = nullptr;
    loaded_rules = nullptr;
}

// ==== Choosing a colour ====

// A sequence that sets anything: empty, "0" and "00" only mean "normal".
bool colored(text_t t) {
    return t.n > 0 && !(t.n == 1 && t.s[0] == '0') && !(t.n == 2 && t.s[0] == '0' && t.s[1] == '0');
}

bool has(mode_t mode, mode_t bits) { return (mode & bits) == bits; }

indicator_t regular_indicator(mode_t mode, nlink_t nlink) {
    if (has(mode, S_ISUID) && colored(indicators[IND_SU])) return IND_SU;
    if (has(mode, S_ISGID) && colored(indicators[IND_SG])) return IND_SG;
    if ((mode & (S_IXUSR | S_IXGRP | S_IXOTH)) && colored(indicators[IND_EX])) return IND_EX;
    if (nlink > 1 && colored(indicators[IND_MH])) return IND_MH;
    return IND_FI;
}

indicator_t dir_indicator(mode_t mode) {
    if (has(mode, S_ISVTX | S_IWOTH) && colored(indicators[IND_TW])) return IND_TW;
    if (has(mode, S_IWOTH) && colored(indicators[IND_OW])) return IND_OW;
    if (has(mode, S_ISVTX) && colored(indicators[IND_ST])) return IND_ST;
    return IND_DI;
}

unsigned char fold(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u | 0x20 : u;
}

bool same_ignoring_case(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// The name rule for a name: the last rule whose text ends it exactly, else the last
// one that ends it when ASCII case is ignored (so photo.JPG is a picture too). The
// last bytes are compared first: most rules fail there.
const rule_t *find_rule(const char *name, size_t len) {
    unsigned char last = len ? fold(name[len - 1]) : 0;
    for (int exact = 1; exact >= 0; exact--) {
        for (size_t i = rule_count; i-- > 0;) {
            const rule_t &r = rules[i];
            if (r.suffix.n > len || (r.suffix.n && fold(r.suffix.s[r.suffix.n - 1]) != last)) continue;
            const char *tail = name + len - r.suffix.n;
            if (exact ? !memcmp(tail, r.suffix.s, r.suffix.n) : same_ignoring_case(tail, r.suffix.s, r.suffix.n))
                return &r;
        }
    }
    return nullptr;
}

// The colour of an entry that is not a link (or of what a link points to); "no" when
// its own is empty.
text_t mode_color(const char *name, size_t len, mode_t mode, nlink_t nlink) {
    indicator_t ind = IND_NO;
    switch (mode & S_IFMT) {
    case S_IFREG: ind = regular_indicator(mode, nlink); break;
    case S_IFDIR: ind = dir_indicator(mode); break;
    case S_IFLNK: ind = IND_LN; break;
    case S_IFIFO: ind = IND_PI; break;
    case S_IFSOCK: ind = IND_SO; break;
    case S_IFBLK: ind = IND_BD; break;
    case S_IFCHR: ind = IND_CD; break;
    default: break;
    }
    text_t seq = indicators[ind];
    if (ind == IND_FI)
        if (const rule_t *r = find_rule(name, len)) seq = r->seq;
    return colored(seq) ? seq : indicators[IND_NO];
}

color_text_t result(text_t t) { return colored(t) ? color_text_t{t.s, t.n} : color_text_t{nullptr, 0}; }

// ==== Writing ====

// Status of what a link points to, taken once for its name and its target.
const struct stat *link_target(nodeinfo_t *node, bool fresh) {
    if (!S_ISLNK(node->sb.st_mode) || !node->symlink) return nullptr;
    if (fresh || node != target_of) {
        char *path = make_pathname(node);
        target_found = stat(path, &target_sb) == 0;
        xfree(path);
        target_of = node;
    }
    return target_found ? &target_sb : nullptr;
}

void put_text(text_t t) { out_n(t.s, t.n); }

// The name of an entry (linked, for its hyperlink inside the colour) or a link's target text.
void put_name(const char *s, size_t n, const nodeinfo_t *linked) {
    bool link = linked && hyperlink_begin(linked);
    out_name(s, n);
    if (link) hyperlink_end();
}

void put_colored(const char *s, size_t n, color_text_t seq, const nodeinfo_t *linked = nullptr) {
    if (seq.n == 0) {
        put_name(s, n, linked);
        return;
    }
    put_text(indicators[IND_LC]);
    out_n(seq.s, seq.n);
    put_text(indicators[IND_RC]);
    put_name(s, n, linked);
    if (indicators[IND_EC].s) {
        put_text(indicators[IND_EC]);
        return;
    }
    put_text(indicators[IND_LC]);
    put_text(indicators[IND_RS]);
    put_text(indicators[IND_RC]);
}

// Colour for this run, decided at the first name: the option, the terminal,
// NO_COLOR and HTML mode, then LS_COLORS.
bool color_on() {
    if (active >= 0) return active;
    bool on = color_wanted();
    if (on && !color_load(getenv("LS_COLORS"))) {
        fprintf(stderr, "%s: LS_COLORS cannot be read: listing without colours\n", program_name);
        on = false;
    }
    active = on;
    return on;
}

}  // namespace

bool color_set_when(const char *word) { return when_read(word, &when); }

bool color_wanted() {
    const char *no_color = getenv("NO_COLOR");
    if (format_ignores(FORMAT_IGNORES_COLOR) || (when == WHEN_AUTO && no_color && *no_color)) return false;
    return when == WHEN_ALWAYS || (when == WHEN_AUTO && out_terminal());
}

bool color_load(const char *ls_colors) {
    drop_loaded();
    for (int i = 0; i < IND_COUNT; i++) indicators[i] = indicator_rows[i].seq;
    link_as_target = false;
    rules = default_rules;
    rule_count = sizeof default_rules / sizeof default_rules[0];
    if (!ls_colors || !*ls_colors) return true;
    size_t len = strlen(ls_colors), entries = 1;
    for (const char *p = ls_colors; (p = strchr(p, ':')); p++) entries++;
    if (len >= INT_MAX / 2 || entries >= INT_MAX / sizeof(rule_t)) return false;   // never an environment string
    loaded_text = xmalloc(static_cast<int>(len + 1));   // decoding never lengthens a text
    loaded_rules = reinterpret_cast<rule_t *>(xmalloc(static_cast<int>(entries * sizeof(rule_t))));
    rules = loaded_rules;
    rule_count = 0;
    if (parse_entries(ls_colors, loaded_text, loaded_rules)) return true;
    color_load(nullptr);
    return false;
}

color_text_t color_for(nodeinfo_t *node, size_t len, const struct stat *target) {
    if (!S_ISLNK(node->sb.st_mode)) return result(mode_color(node->name, len, node->sb.st_mode, node->sb.st_nlink));
    if (!target && colored(indicators[IND_OR])) return result(indicators[IND_OR]);
    if (target && link_as_target) return color_for_target(node, target);
    return result(colored(indicators[IND_LN]) ? indicators[IND_LN] : indicators[IND_NO]);
}

color_text_t color_for_target(nodeinfo_t *node, const struct stat *target) {
    if (!target) return result(colored(indicators[IND_MI]) ? indicators[IND_MI] : indicators[IND_OR]);
    return result(mode_color(node->symlink, strlen(node->symlink), target->st_mode, target->st_nlink));
}

bool color_put_name(nodeinfo_t *node, size_t len) {
    if (!color_on()) return false;
    put_colored(node->name, len, color_for(node, len, link_target(node, true)), node);
    return true;
}

bool color_put_letter(char letter, const char *sgr) {
    if (!color_on()) return false;
    if (letter == ' ') out_char(letter);
    else put_colored(&letter, 1, {sgr, strlen(sgr)});
    return true;
}

bool color_put_target(nodeinfo_t *node, size_t len) {
    if (!color_on()) return false;
    put_colored(node->symlink, len, color_for_target(node, link_target(node, false)));
    return true;
}
