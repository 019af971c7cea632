// The long listing's columns as one table; see columns.h. The picked rows are
// settled once while the options are read (main thread), then only read.
#include "columns.h"
#include "acl.h"
#include "du.h"
#include "gitcol.h"
#include "comforts.h"
#include "html_page.h"
#include "idname.h"
#include "json.h"
#include "output.h"
#include "sizes.h"

#include <algorithm>

namespace {

constexpr time_t RECENT = 15724800;   // 182 days: newer dates show the time of day

const char *const monthname[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ==== Size: st_size, or with --du the subtree's total and its partial mark ====

// The sizes and the dates are the long listing's: --git alone shows its own column only.
bool long_rows() { return opt_longprint || !gitcol_active(); }
bool in_bytes() { return long_rows() && !opt_du && !opt_human_readable; }
bool human() { return long_rows() && !opt_du && opt_human_readable; }
bool with_du() { return long_rows() && opt_du != 0; }

void size_text(const nodeinfo_t *node, int width) { out_field(static_cast<long>(node->sb.st_size), width - 1); }
void size_json(const nodeinfo_t *node) {
    out(",\"size\":");
    out_long(node->sb.st_size);
}
void size_page(const nodeinfo_t *node) { out_long(node->sb.st_size); }
void size_held(long long size, bool) { out_field(static_cast<long>(size), 10); }

void human_text(const nodeinfo_t *node, int) { out_size_field(node->sb.st_size); }
void human_page(const nodeinfo_t *node) { out_size_text(node->sb.st_size, false); }
void human_held(long long size, bool) { out_size_field(size); }

// A partial total ends one column earlier, in its mark, in the same width.
void total_text(const nodeinfo_t *node, int) { out_total_field(du_figure(node), du_total_partial(node)); }
void total_json(const nodeinfo_t *node) {
    out_str(opt_du == DU_INODES ? ",\"entries\":" : ",\"size\":");
    out_long(du_figure(node));
    if (du_total_partial(node)) out(",\"partial\":true");
}
void total_page(const nodeinfo_t *node) { out_size_text(du_figure(node), du_total_partial(node)); }
void total_held(long long size, bool partial) { out_total_field(size, partial); }

// ==== Share: of what the directory's entries hold, with a bar ====

bool with_share() { return long_rows() && opt_share != 0; }

// The page's share cell stands between the size and the date: it takes the room it
// needs from the size's right margin, as the date does, so the three never part.
constexpr char SHARE_RULES[] = ".p{flex:none;white-space:pre;color:var(--dim);width:17ch;margin:0 13ch 0 -30ch}\n"
                               ".s:has(+.p){margin-right:31ch}\n";

// ==== Date: the modification time, or with --newest the newest below a directory ====

bool own_date() { return long_rows() && !opt_newest; }
bool newest_date() { return long_rows() && opt_newest != 0; }

void date_text(const nodeinfo_t *node, int) { print_date(node->sb.st_mtim.tv_sec); }
void date_json(const nodeinfo_t *node) {
    out(",\"mtime\":");
    out_long(node->sb.st_mtim.tv_sec);
}
void date_page(const nodeinfo_t *node) { print_date(node->sb.st_mtim.tv_sec); }
void time_title(time_t t);
void date_title(const nodeinfo_t *node) { time_title(node->sb.st_mtim.tv_sec); }

void newest_text(const nodeinfo_t *node, int) { print_date(du_newest(node)); }
void newest_json(const nodeinfo_t *node) {
    date_json(node);
    out(",\"newest\":");
    out_long(du_newest(node));
}
void newest_page(const nodeinfo_t *node) { print_date(du_newest(node)); }
void newest_title(const nodeinfo_t *node) { time_title(du_newest(node)); }

void no_title(const nodeinfo_t *) {}

// ==== Status columns: inode, mode, links, owner, group (-p, --octal, -u, -g, --inodes, --links) ====
//
// Each has a fixed width, the same on every line of the tree: the lines of a
// directory and those of its subdirectories interleave, so a width per directory
// would shift the columns from one subtree to the next. A value wider than its
// column takes the blanks in front of it (length says how wide it is).

bool inode_on() { return column_options.inode; }
bool mode_on() { return column_options.mode; }
bool octal_on() { return column_options.octal; }
bool links_on() { return column_options.links; }
bool user_on() { return column_options.user; }
bool group_on() { return column_options.group; }

int digits(unsigned long v) {
    int n = 1;
    while (v >= 10) v /= 10, n++;
    return n;
}

constexpr int INODE_WIDTH = 11, LINKS_WIDTH = 4, OWNER_WIDTH = 9;   // the blank before each included

void inode_text(const nodeinfo_t *node, int width) { out_field(static_cast<long>(node->sb.st_ino), width - 1); }
int inode_length(const nodeinfo_t *node) { return 1 + digits(node->sb.st_ino); }
void inode_json(const nodeinfo_t *node) {
    out(",\"inode\":");
    out_long(static_cast<long>(node->sb.st_ino));
}
void inode_page(const nodeinfo_t *node) { out_long(static_cast<long>(node->sb.st_ino)); }

// The mode string and its mark: "+" for an extended ACL, else a blank, as ls -l.
void mode_text(const nodeinfo_t *node, int) {
    char text[12];
    text[0] = ' ';
    mode_string(node->sb.st_mode, text + 1);
    text[11] = acl_marked(&node->sb) ? '+' : ' ';
    out_n(text, sizeof text);
}
void octal_digits(mode_t mode, char out[4]) {
    for (int i = 3; i >= 0; i--, mode >>= 3) out[i] = static_cast<char>('0' + (mode & 7));
}
void octal_text(const nodeinfo_t *node, int) {
    char text[5] = {' '};
    octal_digits(node->sb.st_mode & 07777, text + 1);
    out_n(text, sizeof text);
}
void octal_member(const nodeinfo_t *node) {
    char text[4];
    octal_digits(node->sb.st_mode & 07777, text);
    out(",\"mode\":\"");
    out_n(text, sizeof text);
    out("\"");
}
// As tree -J: "mode" in octal, then "prot"; and "acl" where ls shows the mark.
void mode_json(const nodeinfo_t *node) {
    char text[10];
    octal_member(node);
    mode_string(node->sb.st_mode, text);
    out(",\"prot\":\"");
    out_n(text, sizeof text);
    out("\"");
    if (acl_marked(&node->sb)) out(",\"acl\":true");
}
void octal_json(const nodeinfo_t *node) {
    if (!column_options.mode) octal_member(node);   // -p wrote "mode" already
}
void mode_page(const nodeinfo_t *node) {
    char text[11];
    mode_string(node->sb.st_mode, text);
    text[10] = '+';
    out_n(text, acl_marked(&node->sb) ? 11 : 10);
}
void octal_page(const nodeinfo_t *node) {
    char text[4];
    octal_digits(node->sb.st_mode & 07777, text);
    out_n(text, sizeof text);
}

void links_text(const nodeinfo_t *node, int width) { out_field(static_cast<long>(node->sb.st_nlink), width - 1); }
int links_length(const nodeinfo_t *node) { return 1 + digits(node->sb.st_nlink); }
void links_json(const nodeinfo_t *node) {
    out(",\"links\":");
    out_long(static_cast<long>(node->sb.st_nlink));
}
void links_page(const nodeinfo_t *node) { out_long(static_cast<long>(node->sb.st_nlink)); }

// An owner's or group's name, or null to write the number.
const char *owner_name(const nodeinfo_t *node) { return column_options.numeric_ids ? nullptr : user_name(node->sb.st_uid); }
const char *group_of(const nodeinfo_t *node) { return column_options.numeric_ids ? nullptr : group_name(node->sb.st_gid); }

// A name left-aligned, a number right-aligned, as ls -l writes them.
void id_text(const char *name, unsigned long id, int width) {
    if (!name) {
        out_field(static_cast<long>(id), width - 1);
        return;
    }
    size_t len = strlen(name);
    out_char(' ');
    out_name(name, len);
    out_blanks(width - 1 - static_cast<int>(len));
}
int id_length(const char *name, unsigned long id) { return 1 + (name ? static_cast<int>(strlen(name)) : digits(id)); }
void id_json(const char *member, const char *name, unsigned long id) {
    out(",");
    if (name) {
        json_text_member(member, name, strlen(name));
        return;
    }
    char digits_text[24];
    char *end = digits_text + sizeof digits_text;
    char *p = format_decimal(static_cast<long>(id), end);
    json_text_member(member, p, static_cast<size_t>(end - p));   // as tree -J: the number as a string
}
void id_page(const char *name, unsigned long id) {
    if (name) page_text(name, strlen(name));
    else out_long(static_cast<long>(id));
}

void user_text(const nodeinfo_t *node, int width) { id_text(owner_name(node), node->sb.st_uid, width); }
int user_length(const nodeinfo_t *node) { return id_length(owner_name(node), node->sb.st_uid); }
void user_json(const nodeinfo_t *node) { id_json("user", owner_name(node), node->sb.st_uid); }
void user_page(const nodeinfo_t *node) { id_page(owner_name(node), node->sb.st_uid); }
void group_text(const nodeinfo_t *node, int width) { id_text(group_of(node), node->sb.st_gid, width); }
int group_length(const nodeinfo_t *node) { return id_length(group_of(node), node->sb.st_gid); }
void group_json(const nodeinfo_t *node) { id_json("group", group_of(node), node->sb.st_gid); }
void group_page(const nodeinfo_t *node) { id_page(group_of(node), node->sb.st_gid); }

// ==== Git: the two status letters, blanks outside any work tree ====

void git_text(const nodeinfo_t *node, int width) {
    gitplace_t place;
    if (!gitcol_locate(node, &place)) {
        out_blanks(width);
        return;
    }
    out_blanks(width - 2);
    gitcol_put(place, false);
}
void git_json(const nodeinfo_t *node) {
    gitplace_t place;
    if (!gitcol_locate(node, &place)) return;
    out(",\"git\":\"");
    gitcol_put(place, true);
    out("\"");
}
void git_page(const nodeinfo_t *node) {
    gitplace_t place;
    if (gitcol_locate(node, &place)) gitcol_put(place, true);
}

// The page's status cells: right of the name, each as wide as its text column.
constexpr char CELL_RULES[] = ".c{flex:none;white-space:pre;color:var(--dim);margin-left:1ch;text-align:right}\n"
                              ".c+.s{margin-left:1ch}\n";

// In the order they stand on a line; rows that the options never pick together
// (the sizes and the total) take the same place.
constexpr column_t rows[] = {
    {"inode", inode_on, true, INODE_WIDTH, inode_text, inode_json, "c ci", no_title, inode_page, inode_length,
     ".ci{width:10ch}\n"},
    {"mode", mode_on, true, 12, mode_text, mode_json, "c cp", no_title, mode_page, nullptr,
     ".cp{width:11ch;text-align:left}\n"},
    {"octal mode", octal_on, true, 5, octal_text, octal_json, "c co", no_title, octal_page, nullptr, ".co{width:4ch}\n"},
    {"links", links_on, true, LINKS_WIDTH, links_text, links_json, "c cl", no_title, links_page, links_length,
     ".cl{width:3ch}\n"},
    {"owner", user_on, true, OWNER_WIDTH, user_text, user_json, "c cu", no_title, user_page, user_length,
     ".cu{min-width:8ch;text-align:left}\n"},
    {"group", group_on, true, OWNER_WIDTH, group_text, group_json, "c cg", no_title, group_page, group_length,
     ".cg{min-width:8ch;text-align:left}\n"},
    {"git", gitcol_active, false, 3, git_text, git_json, "c cv", no_title, git_page, nullptr, ".cv{width:2ch}\n"},
    {"size", in_bytes, true, 11, size_text, size_json, "s", no_title, size_page, nullptr, "", size_held},
    {"size, human-readable", human, true, 11, human_text, size_json, "s", no_title, human_page, nullptr, "", human_held},
    {"total", with_du, true, 11, total_text, total_json, "s", no_title, total_page, nullptr, "", total_held},
    {"share", with_share, true, SHARE_WIDTH, share_text, share_json, "p", no_title, share_page, nullptr, SHARE_RULES},
    {"date", own_date, true, 13, date_text, date_json, "m", date_title, date_page},
    {"newest date", newest_date, true, 13, newest_text, newest_json, "m", newest_title, newest_page},
};
constexpr int ROW_COUNT = sizeof rows / sizeof rows[0];

// Written only by columns_settle, while the options are read.
constexpr int SIZE_ROW = 7, DATE_ROW = 11;
const column_t *picked[ROW_COUNT] = {&rows[SIZE_ROW], &rows[DATE_ROW]};   // the picked rows in line order
int picked_count = 2;
bool picked_lengths = false;   // a picked row's value may be wider than its column

// Writes value in exactly n decimal digits, zeros first.
void put_digits(long value, int n) {
    char buf[8];
    for (int i = n - 1; i >= 0; i--, value /= 10) buf[i] = static_cast<char>('0' + value % 10);
    out_n(buf, static_cast<size_t>(n));
}

// " title=" with the full local time in ISO 8601; UTC where the offset has seconds.
void time_title(time_t t) {
    struct tm utc;
    const struct tm *tm = local_time(t);
    if (!tm) return;
    long offset = tm->tm_gmtoff;
    if (offset % 60 != 0) {
        if (!gmtime_r(&t, &utc)) return;
        tm = &utc;
        offset = 0;
    }
    long year = tm->tm_year + 1900L;
    out(" title=\"");
    if (year >= 0 && year <= 9999) put_digits(year, 4);
    else {
        if (year > 9999) out("+");   // ISO 8601's expanded years carry a sign
        out_long(year);
    }
    const struct { char sep; long value; } fields[] = {
        {'-', tm->tm_mon + 1L}, {'-', tm->tm_mday}, {'T', tm->tm_hour}, {':', tm->tm_min}, {':', tm->tm_sec},
        {offset < 0 ? '-' : '+', (offset < 0 ? -offset : offset) / 3600}, {':', (offset < 0 ? -offset : offset) / 60 % 60},
    };
    for (const auto &f : fields) {
        out_char(f.sep);
        put_digits(f.value, 2);
    }
    out("\"");
}

// Writes value right-aligned in the width bytes that end at end (it fits: checked by the caller).
void place_decimal(char *end, long value, int width) {
    char *p = format_decimal(value, end);
    while (p > end - width) *--p = ' ';
}

}  // namespace

int columns_picked_width = rows[SIZE_ROW].width + rows[DATE_ROW].width;   // written only by columns_settle
column_options_t column_options;   // written only while the options are read

bool columns_shown() { return opt_longprint != 0 || gitcol_active(); }

void columns_settle() {
    picked_count = 0;
    columns_picked_width = 0;
    for (const column_t &row : rows) {
        if (!row.selected()) continue;
        picked[picked_count++] = &row;
        columns_picked_width += row.width;
        picked_lengths = picked_lengths || row.length;
    }
    acl_wanted = column_options.mode;
}

int columns_line_width(const nodeinfo_t *node) {
    if (!picked_lengths) return columns_picked_width;
    int width = 0;
    for (int i = 0; i < picked_count; i++) {
        const column_t *c = picked[i];
        width += c->length ? std::max(c->width, c->length(node)) : c->width;
    }
    return width;
}

void columns_write_page_rules() {
    bool cells = false;
    for (int i = 0; i < picked_count; i++) {
        if (!*picked[i]->page_rules) continue;
        if (!cells) out(CELL_RULES);
        cells = true;
        out_str(picked[i]->page_rules);
    }
}

// ==== Mode strings ====

void mode_string(mode_t mode, char out[10]) {
    static const struct { mode_t type; char letter; } types[] = {
        {S_IFREG, '-'}, {S_IFDIR, 'd'}, {S_IFLNK, 'l'}, {S_IFCHR, 'c'},
        {S_IFBLK, 'b'}, {S_IFIFO, 'p'}, {S_IFSOCK, 's'},
    };
    out[0] = '?';
    for (const auto &t : types)
        if ((mode & S_IFMT) == t.type) out[0] = t.letter;
    const char rwx[] = "rwxrwxrwx";
    for (int i = 0; i < 9; i++) out[1 + i] = mode & (0400 >> i) ? rwx[i] : '-';
    // The set-id and sticky bits share the execute places: lower case over an x.
    const struct { mode_t bit; int at; char on_x, on_dash; } specials[] = {
        {S_ISUID, 3, 's', 'S'}, {S_ISGID, 6, 's', 'S'}, {S_ISVTX, 9, 't', 'T'},
    };
    for (const auto &sp : specials)
        if (mode & sp.bit) out[sp.at] = out[sp.at] == 'x' ? sp.on_x : sp.on_dash;
}

bool columns_read_status() {
    for (int i = 0; i < picked_count; i++)
        if (picked[i]->reads_status) return true;
    return false;
}

// A tracked file gone from the work tree has no status: only the columns that need none.
static bool has_column(const nodeinfo_t *node, const column_t *c) {
    return !(node->flag & GIT_MISSING) || !c->reads_status;
}

void columns_write_text(const nodeinfo_t *node) {
    for (int i = 0; i < picked_count; i++) {
        const column_t *c = picked[i];
        if (has_column(node, c)) c->text(node, c->length ? std::max(c->width, c->length(node)) : c->width);
        else out_blanks(c->width);
    }
}

bool columns_show_held() {
    for (int i = 0; i < picked_count; i++)
        if (picked[i]->held) return true;
    return false;
}

void columns_write_held(long long size, bool partial) {
    int blanks = 0;
    for (int i = 0; i < picked_count; i++) {
        if (!picked[i]->held) {
            blanks += picked[i]->width;
            continue;
        }
        out_blanks(blanks);
        picked[i]->held(size, partial);
        return;
    }
}

void columns_write_json(const nodeinfo_t *node) {
    for (int i = 0; i < picked_count; i++)
        if (has_column(node, picked[i])) picked[i]->json(node);
}

void columns_write_page(const nodeinfo_t *node) {
    for (int i = 0; i < picked_count; i++) {
        const column_t *c = picked[i];
        out("<span class=\"");
        out_str(c->page_class);
        out("\"");
        if (has_column(node, c)) c->page_title(node);
        out(">");
        if (has_column(node, c)) c->page(node);
        out("</span>");
    }
}

// ==== Dates ====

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
