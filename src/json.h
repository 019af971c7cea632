// JSON output (--json): the entries of the same walk written as one JSON document
// instead of the text tree, streamed as they are met. The printer calls these in
// walk order; nothing of the tree is kept, only the depth of the open arrays.
#pragma once

#include "dirvex.h"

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
void json_directory_end();
/// Opens the contents array of a directory being read; its entries follow.
void json_contents_begin();
/// Closes the contents array.
void json_contents_end();
/// Adds an error member (message text and path) to the open directory's object.
void json_error(const char *message, const char *path);
/// Writes the object of an operand whose status cannot be taken.
void json_missing(const char *operand);
/// Writes a top-level {"type":"report","directories":N,"files":M} object; call
/// after the last operand and before json_end.
void json_report(long directories, long files);
