// Tree output: each shown entry handed to the run's format, the text tree's line
// (indentation, glyph, name, link target, long-listing columns), the per-type
// counters, and in HTML mode the anchor, its link target and its icon.
#include "dirvex.h"
#include "branch.h"
#include "charset.h"
#include "color.h"
#include "du.h"
#include "filter.h"
#include "format.h"
#include "grow.h"
#include "hyperlink.h"
#include "comforts.h"
#include "output.h"
#include "prune.h"
#include "xmalloc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <ctime>

const char *monthname[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

int node_dir;    // directories
int node_reg;    // regular files
int node_lnk;    // symbolic links
int node_cdev;   // character devices
int node_bdev;   // block devices
int node_fifo;   // FIFOs
int node_sock;   // sockets

constexpr int LONG_BLOCK = 24;          // size (11) and date (13) columns
constexpr time_t RECENT = 15724800;     // 182 days: newer dates show the time of day

// left - n, held at INT_MIN: a very negative width must not wrap around to a huge one.
inline int reduce(int left, long n) {
    long r = static_cast<long>(left) - n;
    return r < INT_MIN ? INT_MIN : static_cast<int>(r);
}

// The indentation of the children of one directory, kept while its entries are printed.
const nodeinfo_t *indent_owner;   // that directory's record, null when nothing is kept
char *indent_text;                // its text, indent_len bytes (malloc'ed scratch)
size_t indent_len;
size_t indent_cap;
int indent_left;                  // the width print_dir_indent leaves after it

}  // namespace

void print_forget_record(const nodeinfo_t *node) {
    if (node == indent_owner) indent_owner = nullptr;
}

namespace {

// The indentation of the directories being listed, level by level: the 4 bytes of
// level k (k >= 2) are those of the record listed at depth k, whose listing serial
// level_serial[k] keeps; a level whose serial is current is right, and so is every
// level above it, since they were the same records when it was written.
char *levels_text;                // "  " and 4 bytes a level (malloc'ed scratch)
unsigned long *level_serial;      // serial of the listing each level was written for
int levels_cap;                   // levels that both have room for

unsigned long written_serial;      // listing whose whole indentation levels_text holds now
int written_left;                  // the width left after it

}  // namespace

// The indentation of the children of the directory listed innermost, at depth d.
static int listed_dir_indent(int d, unsigned long serial) {
    size_t len = 2 + 4 * static_cast<size_t>(d - 1);
    if (serial == written_serial) {   // the same directory's next entry: nothing above it changed
        out_indent(levels_text, len);
        return written_left;
    }
    written_serial = serial;
    if (d + 1 > levels_cap) {
        int cap = d + 64;
        void *text = realloc(levels_text, 2 + 4 * static_cast<size_t>(cap));
        if (text) levels_text = static_cast<char *>(text);
        void *serials = text ? realloc(level_serial, (cap + 1) * sizeof *level_serial) : nullptr;
        if (!serials) xmalloc_exhausted();
        level_serial = static_cast<unsigned long *>(serials);
        for (int k = levels_cap; k <= cap; k++) level_serial[k] = 0;
        levels_cap = cap;
        memcpy(levels_text, "  ", 2);
    }
    for (int k = d; k >= 2 && level_serial[k] != serial; k--) {
        const nodeinfo_t *n = dir_stack_at(k, &serial);
        memcpy(levels_text + 2 + 4 * (k - 2), n->flag & LAST_BRANCH ? "    " : "|   ", 4);
        level_serial[k] = serial;
        dir_stack_at(k - 1, &serial);   // the level above, checked next
    }
    out_indent(levels_text, len);
    written_left = reduce(opt_ncolumns, static_cast<long>(len));
    return written_left;
}

// print_dir_indent(node) for a directory record, from the kept text when it is node's.
static int dir_indent(nodeinfo_t *node) {
    if (!node) return opt_ncolumns;
    unsigned long serial;
    if (int d = dir_stack_depth_of(node, &serial)) return listed_dir_indent(d, serial);
    if (node != indent_owner) {
        size_t depth = static_cast<size_t>(get_depth(node));
        size_t len = 2 + 4 * (depth - 1);
        if (!grow_array(indent_text, indent_cap, len)) xmalloc_exhausted();
        size_t pos = len;
        for (const nodeinfo_t *n = node; n->parent; n = n->parent) {
            pos -= 4;
            memcpy(indent_text + pos, n->flag & LAST_BRANCH ? "    " : "|   ", 4);
        }
        memcpy(indent_text, "  ", 2);
        indent_len = len;
        indent_left = reduce(opt_ncolumns, static_cast<long>(len));   // reduce holds at INT_MIN as each step would
        indent_owner = node;
    }
    out_indent(indent_text, indent_len);
    return indent_left;
}

void put_html_escaped(const char *text) {
    const char *start = text;
    for (const char *s = text;; s++) {
        const char *ref;
        switch (*s) {
        case '\0': out_name(start, s - start); return;
        case '&': ref = "&amp;"; break;
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        case '"': ref = "&quot;"; break;
        default: continue;
        }
        out_name(start, s - start);
        out_str(ref);
        start = s + 1;
    }
}

void put_text(const char *text) { fmt->text(text); }

// A name or link target in the text tree's line, escaped in the HTML fragment.
// Only the text and fragment formats write these lines: the page has its own.
static inline void put_text_n(const char *text, size_t len) {
    if (opt_html) put_html_escaped(text);
    else out_name(text, len);
}

// ==== Lines ====

int print_dir_indent(nodeinfo_t *node) {
    if (!node) return opt_ncolumns;
    if (!node->parent) {
        out("  ");
        return reduce(opt_ncolumns, 2);
    }
    int left = print_dir_indent(node->parent);
    if (node->flag & LAST_BRANCH) out("    ");
    else out_indent("|   ", 4);
    return reduce(left, 4);
}

// Local-time breakdown of t; the last one is kept, since siblings often share a second.
const struct tm *local_time(time_t t) {
    static time_t last_t;
    static struct tm last_tm;
    static bool valid;
    if (!valid || t != last_t) {
        valid = localtime_r(&t, &last_tm) != nullptr;
        last_t = t;
    }
    return valid ? &last_tm : nullptr;
}

// Writes value right-aligned in the width bytes that end at end (it fits: checked by the caller).
static void place_decimal(char *end, long value, int width) {
    char *p = format_decimal(value, end);
    while (p > end - width) *--p = ' ';
}

// " Mon dd  yyyy" for old dates, " Mon dd hh:mm" for recent and future ones:
// always 13 bytes, made here and appended at once.
void print_date(time_t mtime) {
    bool old = mtime < time(nullptr) - RECENT;
    const struct tm *tm = local_time(mtime);
    long year = tm ? tm->tm_year + 1900L : 0;
    if (!tm || (old && (year > 99999 || year < -9999))) {
        out(" ??? ?? ?????");   // a date the conversion cannot give, at the same width
        return;
    }
    char date[13];
    date[0] = ' ';
    memcpy(date + 1, monthname[tm->tm_mon], 3);
    date[4] = ' ';
    place_decimal(date + 7, tm->tm_mday, 2);
    date[7] = ' ';
    if (old) {
        place_decimal(date + 13, year, 5);
    } else {
        place_decimal(date + 10, tm->tm_hour, 2);
        date[10] = ':';
        date[11] = static_cast<char>('0' + tm->tm_min / 10);
        date[12] = static_cast<char>('0' + tm->tm_min % 10);
    }
    out_n(date, sizeof date);
}

// Columns that the name and the link target of node take fewer than their bytes, which
// the line counted: only in a UTF-8 locale, where a character of several bytes takes
// one or two columns (or none), may they differ.
static long columns_below_bytes(nodeinfo_t *node) {
    size_t len = static_cast<size_t>(node_name_len(node));
    long fewer = static_cast<long>(len) - text_columns(node->name, len, true);
    if (node->symlink) {
        size_t target_len = strlen(node->symlink);
        fewer += static_cast<long>(target_len) - text_columns(node->symlink, target_len, true);
    }
    return fewer;
}

// The size and date block, placed to end at the width; left counts the line's bytes.
static void print_long_columns(nodeinfo_t *node, int left) {
    if (locale_is_utf8()) left = reduce(left, -columns_below_bytes(node));   // never above the width
    if (left > LONG_BLOCK) out_blanks(left - LONG_BLOCK);
    if (opt_du) [[unlikely]]
        out_total_field(du_figure(node->sb), du_total_partial(node->sb));
    else
        out_size_field(node->sb.st_size);
    print_date(node->sb.st_mtim.tv_sec);
}

void print_tree(nodeinfo_t *node) {
    // The lines of directories waiting for this one; nothing below one the look-ahead left out.
    if (opt_prune && !prune_flush(node->parent)) return;
    if (opt_summary) summary_note_shown(node);
    fmt->entry(node);
}

void print_text_line(nodeinfo_t *node) {
    // A pruned listing settles branch ends as it writes lines: no indentation is kept then.
    int left = opt_prune ? print_dir_indent(node->parent) : dir_indent(node->parent);
    if (opt_html) HTML_A(node);
    if (node->parent) {
        if (opt_html) out("  ");
        else out_branch(node->flag & LAST_BRANCH);
        left = reduce(left, opt_html ? 2 : 4);
    }
    int len = node_name_len(node);
    if (!color_put_name(node, len)) {
        bool linked = hyperlink_begin(node);
        put_text_n(node->name, len);
        if (linked) hyperlink_end();
    }
    if (S_ISDIR(node->sb.st_mode) && !(len == 1 && node->name[0] == '/')) {
        out("/");
        left = reduce(left, 1);
    }
    left = reduce(left, len);
    if (node->symlink) {
        size_t target_len = strlen(node->symlink);
        out("@ -> ");
        if (!color_put_target(node, target_len)) put_text_n(node->symlink, target_len);
        left = reduce(left, 5 + static_cast<long>(target_len));
    }
    if (opt_html) out("</A>");
    if (opt_longprint) print_long_columns(node, left);
    out("\n");
}

void print_more_line(nodeinfo_t *parent, long more) {
    dir_indent(parent);
    if (opt_html) out("  ");
    else out_branch(true);
    out("... ");
    out_long(more);
    out_str(more == 1 ? " more entry\n" : " more entries\n");
}

// Counts a non-directory in its type's counter.
static void count_other(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG: node_reg++; break;
    case S_IFLNK: node_lnk++; break;
    case S_IFCHR: node_cdev++; break;
    case S_IFBLK: node_bdev++; break;
    case S_IFIFO: node_fifo++; break;
    case S_IFSOCK: node_sock++; break;
    default: break;
    }
}

void print_count_unshown(const nodeinfo_t *node, bool in_summary) {
    if (S_ISDIR(node->sb.st_mode)) node_dir++;
    else count_other(node->sb.st_mode);
    if (opt_summary && in_summary) summary_note_shown(node);
}

void print_node_type(nodeinfo_t *node) {
    if (filter_show show = filter_shows(node); show != FILTER_SHOWN) {
        print_count_unshown(node, show == FILTER_HIDDEN_COUNTED);
        return;
    }
    if (S_ISDIR(node->sb.st_mode)) {
        node_dir++;
        if (!prune_defer(node)) print_tree(node);
        do_list_tree(node);
        fmt->dir_end(node);
        return;
    }
    count_other(node->sb.st_mode);
    print_tree(node);
}

// A large directory prints its records in sorted order, far from the order they
// were made in: a cache miss or more each. With the sorted array (ahead, count),
// the records AHEAD places on and the names of those half as far are fetched
// while one prints; without it, the next record, a turn ahead.
constexpr int AHEAD = 16;

static void fetch_record(const nodeinfo_t *n) {
    const char *p = reinterpret_cast<const char *>(n);
    for (size_t at = 0; at < sizeof *n; at += 64) __builtin_prefetch(p + at);
    __builtin_prefetch(&n->link);
}

int print_nodeinfo(nodeinfo_t *node, nodeinfo_t *const *ahead, int count) {
    for (int i = 0; node; node = node->link, i++) {
        if (i + AHEAD < count) fetch_record(ahead[i + AHEAD]);
        if (i + AHEAD / 2 < count) __builtin_prefetch(ahead[i + AHEAD / 2]->name);
        else if (node->link) __builtin_prefetch(node->link);
        print_node_type(node);
    }
    return 0;
}

void print_node_count() {
    const struct { const char *label; int count; } rows[] = {
        {"directory     :", node_dir},  {"regular file  :", node_reg}, {"symbolic link :", node_lnk},
        {"character dev :", node_cdev}, {"block devicek :", node_bdev}, {"fifo          :", node_fifo},
        {"socket        :", node_sock},
    };
    for (const auto &row : rows) {
        out_str(row.label);
        out_field(row.count, 5);   // "%5d" after the label's blank
        out("\n");
    }
}

// ==== HTML anchors and icons ====

namespace {

struct icon_file_type {
    const char *pattern;   // wildcard for the entry's name; null ends the table
    const char *icon;      // icon the browser supplies itself
};

constexpr const char *icon_menu = "internal-gopher-menu";
constexpr const char *icon_index = "internal-gopher-index";
constexpr const char *icon_image = "internal-gopher-image";
constexpr const char *icon_binary = "internal-gopher-binary";
constexpr const char *icon_sound = "internal-gopher-sound";
constexpr const char *icon_movie = "internal-gopher-movie";
constexpr const char *icon_unknown = "internal-gopher-unknown";

constexpr icon_file_type default_icon_type[] = {
    {"*.[Ii][Dd][Xx]", icon_index},
    {"*.[Bb][Mm][Pp]", icon_image},     {"*.[Gg][Ii][Ff]", icon_image},
    {"*.[Jj][Pp][Gg]", icon_image},     {"*.[Jj][Pp][Ee][Gg]", icon_image},
    {"*.[Pp][Nn][Gg]", icon_image},     {"*.[Pp][Cc][Dd]", icon_image},
    {"*.[Pp][Cc][Xx]", icon_image},     {"*.[Ss][Cc][Rr]", icon_image},
    {"*.[Xx][Pp][Mm]", icon_image},     {"*.[Xx][Bb][Mm]", icon_image},
    {"*.[Ff][Ii][Gg]", icon_image},     {"*.[Ff][Bb][Mm]", icon_image},
    {"*.[Tt][Ii][Ff]", icon_image},     {"*.[Tt][Ii][Ff][Ff]", icon_image},
    {"*.[Aa]", icon_binary},            {"*.[Oo]", icon_binary},
    {"*.[Zz]", icon_binary},            {"*.[Gg][Zz]", icon_binary},
    {"*.[Oo][Uu][Tt]", icon_binary},    {"*.[Tt][Aa][Rr]", icon_binary},
    {"*.[Tt][Gg][Zz]", icon_binary},    {"*.[Zz][Ii][Pp]", icon_binary},
    {"*.[Ll][Zz][Hh]", icon_binary},    {"*.[Ll][Hh][Aa]", icon_binary},
    {"*.[Ee][Xx][Ee]", icon_binary},    {"*.[Oo][Bb][Jj]", icon_binary},
    {"*.[Bb][Ii][Nn]", icon_binary},    {"*.[Dd][Ll][Ll]", icon_binary},
    {"*.[Aa][Uu]", icon_sound},         {"*.[Ss][Nn][Dd]", icon_sound},
    {"*.[Mm][Ii][Dd]", icon_sound},     {"*.[Mm][Ii][Dd][Ii]", icon_sound},
    {"*.[Aa][Ii][Ff][Ff]", icon_sound},
    {"*.[Mm][Oo][Vv]", icon_movie},     {"*.[Pp][Ii][Cc]", icon_movie},
    {"*.[Mm][Pp][Ee][Gg]", icon_movie}, {"*.[Aa][Ss][Ff]", icon_movie},
    {"*.[Aa][Ss][Xx]", icon_movie},
    {nullptr, icon_unknown},
};

}  // namespace

// The guard in front of a link target, so that a browser reads every target as a
// path on the page's own host. Browsers drop a URL's leading controls and blanks and
// every tab, line feed and carriage return in it, and read a backslash as "/". So a
// relative target gets "./" when its first segment holds ':' (a scheme such as
// "javascript:") or when, as the browser reads it, it begins with a slash or a
// backslash (two name a host, one the site's root); an absolute one gets "/." when a
// second slash or a backslash follows its first ("//host" names a host).
const char *link_guard(const char *target) {
    if (target[0] == '/') {
        const char *s = target + 1;
        while (*s == '\t' || *s == '\n' || *s == '\r') s++;
        return *s == '/' || *s == '\\' ? "/." : "";
    }
    const char *s = target;
    while (*s != '\0' && static_cast<unsigned char>(*s) <= ' ') s++;
    if (*s == '/' || *s == '\\') return "./";
    return memchr(target, ':', strcspn(target, "/")) ? "./" : "";
}

void put_link_target(const char *target) {
    out_str(link_guard(target));
    put_html_escaped(target);
}

char *make_URL_NOBASE(nodeinfo_t *node) { return make_chain_text(node, 'h'); }

char *make_URL_BASE(nodeinfo_t *node) { return make_chain_text(node, 'H'); }

const char *get_icon(const char *name) {
    const icon_file_type *row = default_icon_type;
    for (; row->pattern; row++)
        if (wild_match(row->pattern, name)) return row->icon;
    return row->icon;
}

void HTML_A(nodeinfo_t *node) {
    char *target = opt_html == 'H' ? make_URL_BASE(node) : make_URL_NOBASE(node);
    const char *icon = S_ISDIR(node->sb.st_mode) ? icon_menu : get_icon(node->name);
    out("<A HREF=\"");
    put_link_target(target);
    out("\"><IMG SRC=\"");
    out_str(icon);
    out("\" ALIGN=\"absbottom\" BORDER=0 ALT=\"");
    put_link_target(target);
    out("\">");
    xfree(target);
}
