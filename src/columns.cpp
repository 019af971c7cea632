// The long listing's columns as one table; see columns.h. The picked rows are
// settled once while the options are read (main thread), then only read.
#include "columns.h"
#include "du.h"
#include "comforts.h"
#include "output.h"

namespace {

constexpr time_t RECENT = 15724800;   // 182 days: newer dates show the time of day

const char *const monthname[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ==== Size: st_size, or with --du the subtree's total and its partial mark ====

bool in_bytes() { return !opt_du && !opt_human_readable; }
bool human() { return !opt_du && opt_human_readable; }
bool with_du() { return opt_du != 0; }

void size_text(const nodeinfo_t *node, int width) { out_field(static_cast<long>(node->sb.st_size), width - 1); }
void size_json(const nodeinfo_t *node) {
    out(",\"size\":");
    out_long(node->sb.st_size);
}
void size_page(const nodeinfo_t *node) { out_long(node->sb.st_size); }

void human_text(const nodeinfo_t *node, int) { out_size_field(node->sb.st_size); }
void human_page(const nodeinfo_t *node) { out_size_text(node->sb.st_size, false); }

// A partial total ends one column earlier, in its mark, in the same width.
void total_text(const nodeinfo_t *node, int) { out_total_field(du_figure(node), du_total_partial(node)); }
void total_json(const nodeinfo_t *node) {
    out(",\"size\":");
    out_long(du_figure(node));
    if (du_total_partial(node)) out(",\"partial\":true");
}
void total_page(const nodeinfo_t *node) { out_size_text(du_figure(node), du_total_partial(node)); }

// ==== Date: the modification time ====

bool always() { return true; }

void date_text(const nodeinfo_t *node, int) { print_date(node->sb.st_mtim.tv_sec); }
void date_json(const nodeinfo_t *node) {
    out(",\"mtime\":");
    out_long(node->sb.st_mtim.tv_sec);
}
void date_page(const nodeinfo_t *node) { print_date(node->sb.st_mtim.tv_sec); }
void date_title(const nodeinfo_t *node);

void no_title(const nodeinfo_t *) {}

// In the order they stand on a line; rows that the options never pick together
// (the sizes and the total) take the same place.
constexpr column_t rows[] = {
    {"size", in_bytes, true, 11, size_text, size_json, "s", no_title, size_page},
    {"size, human-readable", human, true, 11, human_text, size_json, "s", no_title, human_page},
    {"total", with_du, true, 11, total_text, total_json, "s", no_title, total_page},
    {"date", always, true, 13, date_text, date_json, "m", date_title, date_page},
};
constexpr int ROW_COUNT = sizeof rows / sizeof rows[0];

// Written only by columns_settle, while the options are read.
const column_t *picked[ROW_COUNT] = {&rows[0], &rows[3]};   // the picked rows in line order
int picked_count = 2;

// Writes value in exactly n decimal digits, zeros first.
void put_digits(long value, int n) {
    char buf[8];
    for (int i = n - 1; i >= 0; i--, value /= 10) buf[i] = static_cast<char>('0' + value % 10);
    out_n(buf, static_cast<size_t>(n));
}

// " title=" with the full local time in ISO 8601; UTC where the offset has seconds.
void date_title(const nodeinfo_t *node) {
    time_t t = node->sb.st_mtim.tv_sec;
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

int columns_picked_width = rows[0].width + rows[3].width;   // written only by columns_settle

void columns_settle() {
    picked_count = 0;
    columns_picked_width = 0;
    for (const column_t &row : rows) {
        if (!row.selected()) continue;
        picked[picked_count++] = &row;
        columns_picked_width += row.width;
    }
}

bool columns_read_status() {
    for (int i = 0; i < picked_count; i++)
        if (picked[i]->reads_status) return true;
    return false;
}

void columns_write_text(const nodeinfo_t *node) {
    for (int i = 0; i < picked_count; i++) picked[i]->text(node, picked[i]->width);
}

void columns_write_json(const nodeinfo_t *node) {
    for (int i = 0; i < picked_count; i++) picked[i]->json(node);
}

void columns_write_page(const nodeinfo_t *node) {
    for (int i = 0; i < picked_count; i++) {
        const column_t *c = picked[i];
        out("<span class=\"");
        out_str(c->page_class);
        out("\"");
        c->page_title(node);
        out(">");
        c->page(node);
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
