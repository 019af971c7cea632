// Tree output: each shown entry handed to the run's format, the text tree's line
// (indentation, glyph, name, link target, long-listing columns) with what its
// format writes around it, and the per-type counters.
#include "print.h"
#include "pattern_list.h"
#include "settings.h"
#include "branch.h"
#include "charset.h"
#include "color.h"
#include "columns.h"
#include "filter.h"
#include "format.h"
#include "gitcol.h"
#include "grow.h"
#include "hyperlink.h"
#include "icons.h"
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

namespace {

int node_dir;    // directories
int node_reg;    // regular files
int node_lnk;    // symbolic links
int node_cdev;   // character devices
int node_bdev;   // block devices
int node_fifo;   // FIFOs
int node_sock;   // sockets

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

void put_text(const char *text) { fmt->text(text); }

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

// The long listing's columns, placed to end at the width; left counts the line's bytes.
static void print_long_columns(nodeinfo_t *node, int left) {
    if (locale_is_utf8()) left = reduce(left, -columns_below_bytes(node));   // never above the width
    int block = columns_line_width(node);
    if (left > block) out_blanks(left - block);
    columns_write_text(node);
}

void print_tree(nodeinfo_t *node) {
    // The lines of directories waiting for this one; nothing below one the look-ahead left out.
    if (opt_prune && !prune_flush(node->parent)) return;
    if (opt_summary) summary_note_shown(node);
    fmt->entry(node);
}

namespace {

// The text tree's own line: the branch and the name as they are, nothing around them.
void no_open(nodeinfo_t *) {}
void no_close() {}
void plain_text(const char *text, size_t len) { out_name(text, len); }

constexpr text_line_t plain_line = {
    .open = no_open,
    .branch = out_branch,
    .branch_width = 4,
    .text = plain_text,
    .close = no_close,
};

}  // namespace

// Inlined into both callers, so that the text tree's own line calls none of its parts.
[[gnu::always_inline]] static inline void text_line(nodeinfo_t *node, const text_line_t &line) {
    // A pruned listing settles branch ends as it writes lines: no indentation is kept then.
    int left = opt_prune ? print_dir_indent(node->parent) : dir_indent(node->parent);
    line.open(node);
    if (node->parent) {
        line.branch(node->flag & LAST_BRANCH);
        left = reduce(left, line.branch_width);
    }
    left = reduce(left, icons_put(node));
    int len = node_name_len(node);
    if (!color_put_name(node, len)) {
        bool linked = hyperlink_begin(node);
        line.text(node->name, len);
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
        if (!color_put_target(node, target_len)) line.text(node->symlink, target_len);
        left = reduce(left, 5 + static_cast<long>(target_len));
    }
    line.close();
    if (columns_shown()) print_long_columns(node, left);
    out("\n");
}

void print_text_line(nodeinfo_t *node) { text_line(node, plain_line); }

void print_text_line_as(nodeinfo_t *node, const text_line_t &line) { text_line(node, line); }

// What the entries of the line being written hold: set just before the format's hook writes it.
static long long more_held;
static bool more_held_partial;

void print_more_line(nodeinfo_t *parent, long more, long long held, bool partial) {
    more_held = held, more_held_partial = partial;
    fmt->more(parent, more);
}

void print_text_more(nodeinfo_t *parent, long more) { print_text_more_as(parent, more, plain_line); }

void print_text_more_as(nodeinfo_t *parent, long more, const text_line_t &line) {
    int left = reduce(dir_indent(parent), line.branch_width);
    line.branch(true);
    out("... ");
    out_long(more);
    const char *text = more == 1 ? " more entry" : " more entries";
    out_str(text);
    if (columns_shown() && columns_show_held()) {   // what they hold, under the size column of the lines above
        char digits[24];
        left = reduce(left, 4 + (digits + sizeof digits - format_decimal(more, digits + sizeof digits)) +
                                static_cast<long>(strlen(text)));
        if (left > columns_text_width()) out_blanks(left - columns_text_width());
        print_more_held();
    }
    out("\n");
}

void print_more_held() {
    if (columns_shown() && columns_show_held()) columns_write_held(more_held, more_held_partial);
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
        if (!(node->flag & GIT_MISSING)) node_dir++;
        if (!prune_defer(node)) print_tree(node);
        do_list_tree(node);
        fmt->dir_end(node);
        return;
    }
    if (!(node->flag & GIT_MISSING)) count_other(node->sb.st_mode);   // drawn, but not there to count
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
