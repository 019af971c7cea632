// Where the space went at a glance, beside --du: each entry's share of what its
// directory holds with a bar (--percent), the newest change below each directory
// in the date column (--newest), and a size below which entries are hidden but
// still counted (--min-size). Settings are written while the options are read
// (main thread) and only read after.
#pragma once

#include "node.h"

extern int opt_share;              // --percent: the share column after the size
extern int opt_newest;             // --newest: the date column shows the newest time below a directory
extern long long opt_min_size;     // --min-size=SIZE: smaller entries are hidden, -1 for none

/// Width of the share column in text: a blank, "100.0%", a blank, the bar.
constexpr int SHARE_BAR_WIDTH = 10;
constexpr int SHARE_WIDTH = 1 + 6 + 1 + SHARE_BAR_WIDTH;

/// --min-size=SIZE: digits, maybe a decimal part, maybe one of K M G T P E (powers of
/// 1024), as --human-readable writes sizes; rounded up to a whole number. False for
/// a word that is not one, or a size beyond the largest figure.
bool sizes_set_min_size(const char *word);
/// Why the options read cannot go together (--percent and --newest need --du), null when they can.
const char *sizes_refusal();

/// Whether node is below the --min-size threshold: any entry's figure under --du,
/// a file's size without it; the operand is always shown. Any thread.
bool sizes_below_min(const nodeinfo_t *node);

/// node's figure as tenths of a percent of what its directory holds (0 to 1000),
/// -1 for the operand or a directory that holds nothing. Any thread.
int share_tenths(const nodeinfo_t *node);
/// Writes the share column of node as the text tree shows it (SHARE_WIDTH columns).
void share_text(const nodeinfo_t *node, int width);
/// Writes ",\"share\":42.1" for node, nothing when it has no share.
void share_json(const nodeinfo_t *node);
/// Writes the share and its bar as the page's cell shows them.
void share_page(const nodeinfo_t *node);
/// Writes the bar of a share given in eighths of its cells (0 to 8 * SHARE_BAR_WIDTH),
/// in the glyphs of --charset, blanks after it: always SHARE_BAR_WIDTH columns.
void share_bar(int eighths);
