// Comforts of the printed tree: human-readable sizes in the long listing, directories
// ahead of the other entries, and a summary line after each operand's tree.
#include "comforts.h"
#include "du.h"
#include "order.h"
#include "du_run.h"
#include "output.h"
#include "settings.h"

int opt_human_readable = 0;
int opt_dirs_first = 0;
int opt_summary = 0;
long opt_filelimit = -1;

namespace {

summary_counts_t operand_counts;   // lines shown below the current operand
summary_counts_t run_counts;       // lines shown below every operand so far

constexpr unsigned BASE = 1024;
constexpr char UNITS[] = "KMGTPE";

}  // namespace

void comforts_options_read() {
    if (opt_dirs_first) sort_function = order_dirs_first(sort_function);
}

// ==== Human-readable sizes ====

// The value is divided by 1024 until it is below 1024, keeping a tenths digit and
// whether anything below it was dropped; what was dropped rounds up, as ls does, so
// a size is never shown smaller than it is. Below 10 one decimal is kept.
int format_human_size(long long size, char buf[8]) {
    char tmp[24];
    char *end = tmp + sizeof tmp;
    char *p;
    unsigned long long amount = size < 0 ? 0 : static_cast<unsigned long long>(size);
    if (amount < BASE) {
        p = format_decimal(static_cast<long>(amount), end);
    } else {
        unsigned tenths = 0, rest = 0;   // rest: 0 nothing dropped, 1 below half, 2 half, 3 above
        int unit = -1;
        do {
            unsigned r10 = static_cast<unsigned>(amount % BASE) * 10 + tenths;
            unsigned r2 = (r10 % BASE) * 2 + (rest >> 1);
            amount /= BASE;
            tenths = r10 / BASE;
            rest = r2 < BASE ? (r2 != 0) + (rest != 0) : 2 + (BASE < r2 + (rest != 0));
            unit++;
        } while (amount >= BASE && unit < 5);
        bool decimal = false;
        if (amount < 10) {
            if (rest) {
                rest = 0;
                if (++tenths == 10) {
                    amount++;
                    tenths = 0;
                }
            }
            decimal = amount < 10;
        }
        if (!decimal && tenths + rest > 0 && ++amount == BASE && unit < 5) {
            amount = 1;   // 1023.9K rounds up to 1024K, written 1.0M
            unit++;
            decimal = true;
            tenths = 0;
        }
        *--end = UNITS[unit];
        if (decimal) {
            *--end = static_cast<char>('0' + tenths);
            *--end = '.';
        }
        p = format_decimal(static_cast<long>(amount), end);
    }
    int len = static_cast<int>(tmp + sizeof tmp - p);
    memcpy(buf, p, len);
    buf[len] = '\0';
    return len;
}

// A blank, then the size right-aligned in width columns.
static void out_size_columns(long long size, int width) {
    if (!opt_human_readable) {
        out_field(static_cast<long>(size), width);
        return;
    }
    char buf[8];
    int len = format_human_size(size, buf);
    out_blanks(width + 1 - len);
    out_n(buf, len);
}

void out_size_field(long long size) { out_size_columns(size, 10); }

void out_total_field(long long size, bool partial) {
    if (!partial) {
        out_size_columns(size, 10);
        return;
    }
    out_size_columns(size, 9);   // one column to the left, the mark in the last
    out_char(DU_PARTIAL_MARK);
}

void out_size_text(long long size, bool partial) {
    if (opt_human_readable) {
        char buf[8];
        out_n(buf, static_cast<size_t>(format_human_size(size, buf)));
    } else {
        out_long(static_cast<long>(size));
    }
    if (partial) out_char(DU_PARTIAL_MARK);
}

// ==== Summary ====

void summary_note_shown(const nodeinfo_t *node) {
    if (!node->parent) {
        if (!opt_du) return;
        long long size = shown_size(node);
        bool partial = du_partial(node);
        operand_counts.size = size, operand_counts.partial = partial;
        run_counts.size = du_add(run_counts.size, du_run_fresh()), run_counts.partial |= partial;
        return;
    }
    bool dir = S_ISDIR(node->sb.st_mode);
    (dir ? operand_counts.directories : operand_counts.files)++;
    (dir ? run_counts.directories : run_counts.files)++;
    if (int state = gitcol_state(node); state >= 0) operand_counts.git[state]++, run_counts.git[state]++;
}

summary_counts_t summary_end_operand() {
    summary_counts_t counts = operand_counts;
    operand_counts = {};
    return counts;
}

summary_counts_t summary_totals() {
    summary_counts_t counts = run_counts;
    counts.all_operands = true;
    return counts;
}

void summary_write(summary_counts_t counts) {
    out_long(counts.directories);
    out_str(counts.directories == 1 ? " directory, " : " directories, ");
    out_long(counts.files);
    out_str(counts.files == 1 ? " file" : " files");
    if (opt_du) {
        out(", ");
        out_size_text(counts.size, counts.partial);
        if (opt_du == DU_INODES) out(" entries");
        else if (!opt_human_readable) out(" bytes");
        out_str(counts.all_operands ? " in all operands" : " in all");
    }
    const char *sep = "; git: ";
    for (int i = 0; i < GIT_STATES; i++) {
        if (counts.git[i] == 0) continue;
        out_str(sep);
        out_long(counts.git[i]);
        out(" ");
        out_str(gitcol_state_name(i));
        sep = ", ";
    }
    out("\n");
}
