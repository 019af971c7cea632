// The tracked paths of a git repository, read from its index file (versions 2, 3
// and 4; extensions are skipped, a sparse index's directory entries kept as such).
#pragma once

#include <string>
#include <vector>

struct gitindex_entry_t {
    std::string path;     // relative to the work tree's top, '/' between components
    unsigned mode;        // 0100644, 0100755, 0120000 (link), 0160000 (submodule), 040000 (sparse directory)
    int stage;            // 0, or 1 to 3 for the sides of a conflict
    bool skip_worktree;   // left out of the work tree by a sparse checkout
    bool intent_to_add;   // added with git add -N
};

/// Reads the index file at path (object names of hash_bytes: 20, or 32 in a
/// sha256 repository) into out, in the index's order. False, with a line in err,
/// for a file that cannot be read or is not an index of a known version; a
/// missing file is an empty index. Draws one descriptor from the budget unless
/// on_printer (the main thread keeps its own).
bool gitindex_read(const char *path, int hash_bytes, bool on_printer,
                   std::vector<gitindex_entry_t> *out, std::string *err);
/// The same read from bytes already in memory (the file's whole content).
bool gitindex_parse(const unsigned char *data, size_t size, int hash_bytes,
                    std::vector<gitindex_entry_t> *out, std::string *err);
