// Which tracked files are gone from a directory, told from the index alone, so
// that a listing need not wait for git status to draw them: where the index
// cannot tell (conflicts, intent-to-add, assume-unchanged, sparse entries,
// files deleted from the index), the directory is left to git's answer.
#pragma once

#include "gitindex.h"
#include "node.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct gitgone_t {
    // Per directory ("" the top): its tracked files (and submodules) that git
    // reports " D" when they are gone from the work tree, in the index's order.
    std::unordered_map<std::string, std::vector<std::string>> plain;
    std::unordered_set<std::string> unsure;   // directories only git can tell
    // Per directory, the names of its subdirectories that hold tracked entries.
    std::unordered_map<std::string, std::unordered_set<std::string>> subdirs;
    std::vector<std::string> *last = nullptr;  // the list of the directory added to last
    std::string last_dir;
};

/// Adds an entry of the index, in the index's order, to the table.
void gitgone_add(gitgone_t *t, const gitindex_entry_t &e);
/// Adds a path of HEAD that the index no longer holds: it makes its directory unsure.
void gitgone_add_head_only(gitgone_t *t, const std::string &path);
/// What a directory's list holds at a name, for gitgone_names.
enum gitgone_listed { GITGONE_ABSENT, GITGONE_DIRECTORY, GITGONE_OTHER };
/// A directory's list of records by name (an open-addressed table), to answer it.
struct gitgone_list_t {
    std::vector<const nodeinfo_t *> slots;
    size_t mask = 0;
};
/// Fills t with the count records linked from first.
void gitgone_list_fill(gitgone_list_t *t, const nodeinfo_t *first, long count);
/// What the gitgone_list_t at arg holds at name.
gitgone_listed gitgone_list_holds(const char *name, void *arg);
/// The tracked files of directory rel that git would report gone: the plain ones
/// that listed() does not know and that lstat does not find below top. False when
/// the directory is unsure (the caller waits for git), as it is when a
/// subdirectory with tracked entries is no longer a directory (gone whole).
bool gitgone_names(const gitgone_t &t, const std::string &top, const std::string &rel,
                   gitgone_listed (*listed)(const char *name, void *arg), void *arg, std::vector<std::string> *out);
