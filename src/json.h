// JSON output (--json): the entries of the same walk written as one JSON document
// instead of the text tree, streamed as they are met. Its format table
// (format_json, in json.cpp) calls these in walk order; nothing of the tree is
// kept but two marks on the records of the directories being listed. A
// directory whose line waits (--prune) gets its object, contents opened, only
// when its line is written; until then the calls for it write nothing.
#pragma once

#include "node.h"
#include "comforts.h"

/// --json: write the listing as JSON; set while the options are read.
extern bool opt_json;

/// Opens the document: the array that holds one object per listed operand.
void json_begin();
/// Closes the document, newline included.
void json_end();
/// Writes an entry's object: type, name, link target, with -l/-t/-z size and mtime.
/// A directory's object stays open for its contents; json_directory_end closes it.
void json_entry(nodeinfo_t *node);
/// Closes the object of a directory, after its contents (or their absence).
void json_directory_end(nodeinfo_t *dir);
/// Opens the contents array of a directory that was read; its entries follow.
void json_contents_begin(nodeinfo_t *dir);
/// Closes the contents array of the directory.
void json_contents_end(nodeinfo_t *dir);
/// Adds an error member (message text and path) to the object of a directory that cannot be read.
void json_error(nodeinfo_t *dir, const char *message, const char *path);
/// Writes the object of an operand whose status cannot be taken.
void json_missing(const char *operand);
/// Writes the top-level {"type":"report","directories":N,"files":M} object of
/// --summary (with --du also "size", the operands' totals, and "partial"); written
/// after the last operand, before json_end.
void json_report(summary_counts_t counts);
/// Writes "key":"text" as an entry's member, and "key_bytes" when the text is not UTF-8.
void json_text_member(const char *key, const char *text, size_t n);
