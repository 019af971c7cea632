// The columns of the long listing (-l, -t, -z, --du, --human-readable, --git): one row
// each, in the order they stand on a line, read alike by the text tree, JSON and
// the page. A row says what it reads of the entry's status, how wide its text is,
// and how each format writes it; a new column is one row and its writers.
#pragma once

#include "node.h"
#include "settings.h"

#include <ctime>

/// One column of the long listing.
struct column_t {
    const char *name;                                  // what it shows, for the reader of the table
    bool (*selected)();                                // whether the options read pick it (--du: the total)
    bool reads_status;                                 // needs more of the entry's status than its type
    int width;                                         // text columns, the blank before it included; a column
                                                       //   as wide as its widest value in a directory would be
                                                       //   measured over the entries, and its writer given that
    void (*text)(const nodeinfo_t *node, int width);   // writes it in exactly width columns, blank first
    void (*json)(const nodeinfo_t *node);              // writes its members, each after a comma
    const char *page_class;                            // class of its page cell, which the page's stylesheet sizes
    void (*page_title)(const nodeinfo_t *node);        // writes the cell's title attribute, or nothing
    void (*page)(const nodeinfo_t *node);              // writes the cell's text
    // A column of a fixed width whose value may be wider (a long owner name, a large
    // inode number) says how wide it is: that line's name then gets fewer blanks.
    int (*length)(const nodeinfo_t *node) = nullptr;   // text columns of its value, blank first
    const char *page_rules = "";                       // stylesheet rules its cells need
    void (*held)(long long size, bool partial) = nullptr;   // writes, in the same width as text, what
                                                       //   entries hold together (the --filelimit line); null
                                                       //   for a column that has no such figure
};

/// The status columns that the options ask for (-p, --octal, -u, -g, --inodes,
/// --links) and how owners are written (--numeric-ids); set while the options are read.
struct column_options_t {
    bool mode;          // -p: the mode as ls -l writes it, and the ACL mark
    bool octal;         // --octal: the four octal digits of stat's %04a
    bool user;          // -u: the owner
    bool group;         // -g: the group
    bool inode;         // --inodes
    bool links;         // --links: the hard-link count
    bool numeric_ids;   // --numeric-ids: owners and groups as numbers, never names
};
extern column_options_t column_options;

/// Writes the ten characters of the mode string that ls -l writes for mode (file-type
/// letter, then rwx with s/S and t/T), without the ACL mark.
void mode_string(mode_t mode, char out[10]);

/// Text columns of the picked rows together: read through columns_text_width.
extern int columns_picked_width;

/// Picks the rows by the options read; until it runs, the size and the date are picked.
void columns_settle();
/// Whether the run shows the long listing's columns (-l, -t, -z, --du, --human-readable), or --git's.
bool columns_shown();
/// Whether a picked column reads more of the status than the type.
bool columns_read_status();
/// Text columns that the picked columns take together.
inline int columns_text_width() { return columns_picked_width; }
/// Text columns that the picked columns take on node's line: more than
/// columns_text_width when a value is wider than its column.
int columns_line_width(const nodeinfo_t *node);
/// Writes the stylesheet rules that the page's cells of the picked columns need.
void columns_write_page_rules();
/// Writes the picked columns of node as the text tree shows them.
void columns_write_text(const nodeinfo_t *node);
/// Whether a picked column can show what entries hold together (a size column).
bool columns_show_held();
/// Writes what entries hold together under the picked columns, blanks under the
/// columns before the size, nothing after it.
void columns_write_held(long long size, bool partial);
/// Writes the picked columns of node as members of its JSON object.
void columns_write_json(const nodeinfo_t *node);
/// Writes the picked columns of node as the cells of its page row.
void columns_write_page(const nodeinfo_t *node);

/// Local-time breakdown of t, null when it has none; valid until the next call.
const struct tm *local_time(time_t t);
/// Writes a modification date as the long listing shows it, blank first (13 characters).
void print_date(time_t mtime);
