// The tracked paths of a git repository, read from its index file (versions 2, 3
// and 4; extensions are skipped, a sparse index's directory entries kept as such).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct gitindex_entry_t {
    std::string path;     // relative to the work tree's top, '/' between components
    unsigned mode;        // 0100644, 0100755, 0120000 (link), 0160000 (submodule), 040000 (sparse directory)
    int stage;            // 0, or 1 to 3 for the sides of a conflict
    bool skip_worktree;   // left out of the work tree by a sparse checkout
    bool intent_to_add;   // added with git add -N
    bool assume_valid;    // git update-index --assume-unchanged: git trusts the index, not the file
};

/// Reads the index file at path (relative to dirfd, or absolute; object names of
/// hash_bytes: 20, or 32 in a sha256 repository) into out, in the index's order.
/// False, with a line in err, for a file that cannot be read or is not an index of
/// a known version; a missing file is an empty index. Draws one descriptor from the
/// budget when draw (a caller that holds a spare, or the printer, passes false).
bool gitindex_read(int dirfd, const char *path, int hash_bytes, bool draw,
                   std::vector<gitindex_entry_t> *out, std::string *err);
/// The same read without a copy: the file is mapped and each(entry) called for
/// every entry in the index's order (entry is reused from one call to the next).
/// Draws nothing: the caller holds a descriptor for the one it opens.
bool gitindex_each(int dirfd, const char *path, int hash_bytes, void (*each)(const gitindex_entry_t &e, void *arg),
                   void *arg, std::string *err);
/// The same read from bytes already in memory (the file's whole content).
bool gitindex_parse(const unsigned char *data, size_t size, int hash_bytes,
                    std::vector<gitindex_entry_t> *out, std::string *err);

/// The tracked paths of one repository, sorted, for lookups.
struct gittracked_t {
    const char *base = nullptr;    // the paths, each ended by a NUL: in the mapped index, or in bytes
    std::vector<uint32_t> starts;  // where each path starts from base, in the order of the paths
    std::string bytes;             // the paths of an index that compresses them (version 4)
    void *map = nullptr;           // the index file mapped, null when not
    size_t map_len = 0;
    ~gittracked_t();
};
/// The tracked paths of the work tree whose top is open at topfd (its .git a file
/// naming the repository when git_is_file); null when the index cannot be read.
/// Opens one file at a time and draws nothing: the caller holds the descriptor.
gittracked_t *gittracked_load(int topfd, bool git_is_file);
/// Path i of t.
std::string_view gittracked_path(const gittracked_t *t, size_t i);
/// The tracked paths of the index file at path (from dirfd, or absolute); null when it cannot be read.
gittracked_t *gittracked_load_index(int dirfd, const char *path);
/// Whether path (from the top, len bytes) is a tracked file, or a directory with one below it.
bool gittracked_holds(const gittracked_t *t, const char *path, size_t len);
