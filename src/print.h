// The tree printer's interface (print.cpp): each entry's line in the run's format,
// the per-type counters and their report. The printer and the reader (node.h)
// call each other: a directory's line is followed at once by its listing.
#pragma once

#include <cstddef>

#include "node.h"

/// Prints each entry of a chain and the subtree below each directory; returns 0.
/// ahead, when given, holds the first count records of the chain in its order
/// (only fetched ahead of their turn: a shorter chain or other records do no harm).
int print_nodeinfo(nodeinfo_t *node, nodeinfo_t *const *ahead = nullptr, int count = 0);
/// Counts one entry, writes its line when shown, descends into a directory.
void print_node_type(nodeinfo_t *node);
/// Writes the line of one entry, newline included, in the run's format.
void print_tree(nodeinfo_t *node);
/// What a format writes around and within the text tree's line (the text tree, the HTML fragment).
struct text_line_t {
    void (*open)(nodeinfo_t *node);               // after the indentation, before the branch
    void (*branch)(bool last);                    // in front of a child's name
    int branch_width;                             // columns the branch takes
    void (*text)(const char *text, size_t len);   // a name or a link target
    void (*close)();                              // after the name and the link target
};
/// Writes the line of one entry as the text tree shows it.
void print_text_line(nodeinfo_t *node);
/// The same line with a format's parts in it.
void print_text_line_as(nodeinfo_t *node, const text_line_t &line);
/// Counts an entry that a hide row keeps from its line (-d, -f) by its type, and in
/// --summary when in_summary (the rows that hide it say so): the printer's own count
/// of one it meets, and the cut's of one that --filelimit leaves out.
void print_count_unshown(const nodeinfo_t *node, bool in_summary);
/// Writes the line that ends a directory cut short by --filelimit: how many more entries it holds,
/// and with a size column what they hold together (held, partial: from filter_cut_size).
void print_more_line(nodeinfo_t *parent, long more, long long held, bool partial);
/// Within that line, with a size column shown: what its entries hold, under the long listing's
/// columns (blanks under those before the size); nothing without one.
void print_more_held();
/// That line as the text tree shows it.
void print_text_more(nodeinfo_t *parent, long more);
/// The same line with a format's branch in it.
void print_text_more_as(nodeinfo_t *parent, long more, const text_line_t &line);
/// Writes the indentation for the children of node; returns the width left.
int print_dir_indent(nodeinfo_t *node);
/// Drops what the printer keeps about a record that is being freed.
void print_forget_record(const nodeinfo_t *node);
/// Writes the counts of entries by type.
void print_node_count();
/// Writes a name or pattern of verbose text to standard output, escaped as the run's format needs.
void put_text(const char *text);
