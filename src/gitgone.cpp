// The gone files of a directory from the index. A stage-0 entry that git trusts
// to the work tree (not skip-worktree, not assume-unchanged, not intent-to-add)
// and that lstat does not find is what git status reports " D" (or "MD", "AD",
// "RD"), and nothing else in the index is; a file of HEAD that the index no
// longer holds ("D ", or the old side of a rename) needs HEAD and the rename
// rules, so its directory is left to git, as is one with a conflict, and one
// whose tracked subdirectory is gone whole (git's answer draws it, with what it held).
//
// Threads: a gitgone_t is built by one thread and only read once built.
#include "gitgone.h"

#include <cstring>
#include <sys/stat.h>

namespace {

// The directory part of path ("" at the top) and where its name starts.
size_t name_start(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string dir_of(const std::string &path) {
    size_t at = name_start(path);
    return at == 0 ? std::string() : path.substr(0, at - 1);
}

size_t name_hash(const char *s) {   // FNV-1a
    size_t h = 14695981039346656037ull;
    for (; *s; s++) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
    return h;
}

// Each directory from dir up, in its parent's subdirectories (up to one already there).
void note_dirs(gitgone_t *t, std::string d) {
    while (!d.empty()) {
        size_t at = name_start(d);
        std::string up = at == 0 ? std::string() : d.substr(0, at - 1);
        if (!t->subdirs[up].insert(d.substr(at)).second) break;
        d = up;
    }
}

}  // namespace

void gitgone_add(gitgone_t *t, const gitindex_entry_t &e) {
    size_t at = name_start(e.path);
    std::string_view dir(e.path.data(), at == 0 ? 0 : at - 1);
    bool plain = e.stage == 0 && !e.skip_worktree && !e.assume_valid && !e.intent_to_add && e.mode != 040000;
    if (!plain) {
        t->unsure.emplace(dir);
        note_dirs(t, std::string(dir));
        return;
    }
    // The index is sorted by path, so the files of a directory mostly come together.
    if (!t->last || dir != t->last_dir) {
        t->last_dir.assign(dir);
        t->last = &t->plain[t->last_dir];
        note_dirs(t, t->last_dir);
    }
    t->last->emplace_back(e.path, at);
}

void gitgone_add_head_only(gitgone_t *t, const std::string &path) {
    t->unsure.insert(dir_of(path));
    note_dirs(t, dir_of(path));   // a directory that held it and is gone is drawn by git's answer
}

bool gitgone_names(const gitgone_t &t, const std::string &top, const std::string &rel,
                   gitgone_listed (*listed)(const char *name, void *arg), void *arg, std::vector<std::string> *out) {
    if (t.unsure.count(rel)) return false;
    std::string base = top + "/" + (rel.empty() ? "" : rel + "/");
    struct stat sb;
    if (auto sub = t.subdirs.find(rel); sub != t.subdirs.end())
        for (const std::string &name : sub->second)
            if (listed(name.c_str(), arg) != GITGONE_DIRECTORY &&
                (lstat((base + name).c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)))
                return false;
    auto it = t.plain.find(rel);
    if (it == t.plain.end()) return true;
    for (const std::string &name : it->second)
        if (listed(name.c_str(), arg) == GITGONE_ABSENT && lstat((base + name).c_str(), &sb) != 0) out->push_back(name);
    return true;
}

void gitgone_list_fill(gitgone_list_t *t, const nodeinfo_t *first, long count) {
    size_t size = 16;
    while (size < 2 * static_cast<size_t>(count) + 2) size *= 2;
    t->slots.assign(size, nullptr);
    t->mask = size - 1;
    for (const nodeinfo_t *n = first; n; n = n->link) {
        size_t at = name_hash(n->name) & t->mask;
        while (t->slots[at]) at = (at + 1) & t->mask;
        t->slots[at] = n;
    }
}

gitgone_listed gitgone_list_holds(const char *name, void *arg) {
    const gitgone_list_t *t = static_cast<const gitgone_list_t *>(arg);
    for (size_t at = name_hash(name) & t->mask; t->slots[at]; at = (at + 1) & t->mask)
        if (strcmp(t->slots[at]->name, name) == 0)
            return S_ISDIR(t->slots[at]->sb.st_mode) ? GITGONE_DIRECTORY : GITGONE_OTHER;
    return GITGONE_ABSENT;
}
