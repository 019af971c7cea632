// Shares, the newest time and the size threshold beside --du. See sizes.h.
#include "sizes.h"

#include "branch.h"
#include "du.h"
#include "output.h"

#include <cstring>

int opt_share = 0;
int opt_newest = 0;
long long opt_min_size = -1;

namespace {

constexpr char UNITS[] = "KMGTPE";   // as --human-readable writes them

// value * 1024^power / 10^decimals, rounded up; false beyond the largest figure.
bool scale(unsigned long long value, int power, int decimals, long long *out) {
    unsigned __int128 v = value;
    for (int i = 0; i < power; i++) v *= 1024;
    unsigned __int128 div = 1;
    for (int i = 0; i < decimals; i++) div *= 10;
    v = (v + div - 1) / div;
    if (v > static_cast<unsigned __int128>(__LONG_LONG_MAX__)) return false;
    *out = static_cast<long long>(v);
    return true;
}

// The share of figure in held, in the given steps (1000 for tenths of a percent), rounded;
// in 64 bits while they hold the product, as they do but for figures of petabytes.
long long part_of(long long figure, long long held, long long steps) {
    if (figure >= held) return steps;
    if (figure < 0) figure = 0;
    if (held < (1LL << 52)) return (figure * steps + held / 2) / held;
    unsigned __int128 p = static_cast<unsigned __int128>(figure) * steps;
    return static_cast<long long>((p + held / 2) / held);
}

// Writes the bar of a share given in eighths into buf, blanks after it: SHARE_BAR_WIDTH
// columns, up to three bytes each; returns the bytes written.
size_t bar_bytes(int eighths, char *buf) {
    char *p = buf;
    int cells = 0;
    if (branch_utf8) {   // full blocks, then one of the seven narrower ones
        for (; eighths >= 8; eighths -= 8, cells++, p += 3) memcpy(p, "\u2588", 3);
        if (eighths > 0) {
            *p++ = '\xe2', *p++ = '\x96', *p++ = static_cast<char>(0x90 - eighths);
            cells++;
        }
    } else {
        for (cells = 0; cells < (eighths + 4) / 8; cells++) *p++ = '#';
    }
    memset(p, ' ', static_cast<size_t>(SHARE_BAR_WIDTH - cells));
    return static_cast<size_t>(p - buf) + static_cast<size_t>(SHARE_BAR_WIDTH - cells);
}

// The share as the page and JSON write it: "42.1".
void out_tenths(int tenths) {
    out_long(tenths / 10);
    out_char('.');
    out_char(static_cast<char>('0' + tenths % 10));
}

}  // namespace

bool sizes_set_min_size(const char *word) {
    unsigned long long value = 0;
    int digits = 0, decimals = 0, power = 0;
    const char *p = word;
    for (; *p >= '0' && *p <= '9'; p++, digits++)
        if ((value = value * 10 + (*p - '0')) > 1ull << 60) return false;
    if (*p == '.' && digits) {
        for (p++; *p >= '0' && *p <= '9'; p++, decimals++)
            if (decimals > 6 || (value = value * 10 + (*p - '0')) > 1ull << 60) return false;
        if (!decimals) return false;
    }
    if (!digits) return false;
    if (*p) {
        for (int i = 0; UNITS[i]; i++)
            if (*p == UNITS[i] || *p == UNITS[i] - 'A' + 'a') power = i + 1;
        if (!power || p[1]) return false;
    }
    return scale(value, power, decimals, &opt_min_size);
}

const char *sizes_refusal() {
    if (opt_share && !opt_du) return "option '--percent' needs --du";
    if (opt_newest && !opt_du) return "option '--newest' needs --du";
    return nullptr;
}

bool sizes_below_min(const nodeinfo_t *node) {
    if (!node->parent) return false;
    if (opt_du) return du_figure(node) < opt_min_size;
    return !S_ISDIR(node->sb.st_mode) && node->sb.st_size < opt_min_size;
}

// What node's directory holds: the last directory asked is kept, since its entries are
// written one after another (the writers run on the printer's thread alone).
static long long held_by_parent(const nodeinfo_t *node) {
    static const nodeinfo_t *last_dir;
    static struct stat last_sb;   // a record freed and made again at the same address is another directory
    static long long last_held;
    const nodeinfo_t *dir = node->parent;
    if (!dir) return 0;
    if (dir != last_dir || dir->sb.st_ino != last_sb.st_ino || dir->sb.st_dev != last_sb.st_dev) {
        last_dir = dir, last_sb = dir->sb;
        last_held = du_held(dir);
    }
    return last_held;
}

int share_tenths(const nodeinfo_t *node) {
    long long held = held_by_parent(node);
    return held > 0 ? static_cast<int>(part_of(du_figure(node), held, 1000)) : -1;
}

void share_bar(int eighths) {
    char buf[3 * SHARE_BAR_WIDTH];
    out_n(buf, bar_bytes(eighths, buf));
}

// The texts of every share, made at the first one written (the charset is settled by
// then): "100.0% " at most, right-aligned, for each tenth of a percent, and the bar of
// each number of eighths. Written by the printer's thread alone.
struct share_texts_t {
    char pct[1001][8];   // a blank first: the column's
    char bar[8 * SHARE_BAR_WIDTH + 1][3 * SHARE_BAR_WIDTH];
    unsigned char bar_len[8 * SHARE_BAR_WIDTH + 1];
};

static const share_texts_t &share_texts() {
    static share_texts_t t;
    static bool made;
    if (made) return t;
    for (int tenths = 0; tenths <= 1000; tenths++) {
        char *p = t.pct[tenths];
        int whole = tenths / 10;
        p[0] = ' ';
        p[1] = whole >= 100 ? '1' : ' ';
        p[2] = whole >= 10 ? static_cast<char>('0' + whole / 10 % 10) : ' ';
        p[3] = static_cast<char>('0' + whole % 10);
        p[4] = '.', p[5] = static_cast<char>('0' + tenths % 10), p[6] = '%', p[7] = ' ';
    }
    for (int e = 0; e <= 8 * SHARE_BAR_WIDTH; e++) t.bar_len[e] = static_cast<unsigned char>(bar_bytes(e, t.bar[e]));
    made = true;
    return t;
}

// The percentage and the bar of node's share in one piece, from skip bytes on (1: without
// the column's blank); false, writing nothing, for an entry that has none. The bar is
// drawn from the rounded percentage: an eighth of a cell is 1.25%, far coarser.
static bool write_share(const nodeinfo_t *node, int skip) {
    long long held = held_by_parent(node);
    if (held <= 0) return false;
    long long figure = S_ISDIR(node->sb.st_mode) ? du_figure(node) : du_own_figure(node->sb);
    int tenths = static_cast<int>(part_of(figure, held, 1000));
    int eighths = (tenths * 8 * SHARE_BAR_WIDTH + 500) / 1000;
    const share_texts_t &t = share_texts();
    char text[8 + 3 * SHARE_BAR_WIDTH];
    memcpy(text, t.pct[tenths], 8);
    memcpy(text + 8, t.bar[eighths], sizeof t.bar[eighths]);
    out_n(text + skip, 8 - skip + t.bar_len[eighths]);
    return true;
}

void share_text(const nodeinfo_t *node, int width) {
    if (!write_share(node, 0)) out_blanks(width);
}

void share_json(const nodeinfo_t *node) {
    int tenths = share_tenths(node);
    if (tenths < 0) return;
    out(",\"share\":");
    out_tenths(tenths);
}

void share_page(const nodeinfo_t *node) { write_share(node, 1); }
