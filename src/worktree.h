// The climb from an operand to the top of the git work tree around it: the
// directories on the way, found by name and number, so that their rules can be
// read from the top down. Neither step holds more than two descriptors at a
// time, however deep the operand lies. Main thread; allocation by malloc.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

/// One directory above an operand: its numbers and the name in it of the one below.
struct worktree_level_t {
    dev_t dev;
    ino_t ino;
    char *name;
};

/// The directories from an operand's parent (up[0]) to its top (up[n - 1]).
struct worktree_t {
    worktree_level_t *up;
    size_t n, cap;
};

/// How a climb ended.
enum worktree_end { WORKTREE_FOUND, WORKTREE_NONE, WORKTREE_NO_FD, WORKTREE_NO_MEMORY };

/// Whether the directory open at fd is a work tree's top as git decides it: its .git
/// is a repository (HEAD, objects/, refs/), or a link to one, or a file "gitdir: path"
/// naming one (*is_file for a file). An empty .git, or a file naming nothing, is none.
bool worktree_holds_git(int fd, bool *is_file);
/// Climbs from the directory open at fd (taken) to the nearest directory above it
/// that is a top, on the same file system, into wt; WORKTREE_FOUND leaves the top
/// open at *topfd. WORKTREE_NONE when there is none, WORKTREE_NO_FD when an open
/// was refused for want of descriptors (*levels_up: the number of ".." it named),
/// WORKTREE_NO_MEMORY.
worktree_end worktree_climb(int fd, worktree_t *wt, int *topfd, size_t *levels_up);
/// Opens level i - 1 of wt from level i, open at fd, and checks that it is the
/// directory met on the way up; -1 when it cannot or is not (errno set).
int worktree_open_below(int fd, const worktree_t *wt, size_t i);
/// Reads GIT_DIR and GIT_WORK_TREE as git does: with GIT_DIR set, the work tree's
/// top is GIT_WORK_TREE (the current directory when it is unset) and its
/// repository GIT_DIR, whatever .git either holds. Main thread, before a walk.
void worktree_read_env();
/// GIT_DIR when the directory open at fd is the top it goes with, else null.
const char *worktree_env_repository(int fd);
/// Where a repository's work tree is, as git sets it up for a .git it finds.
enum worktree_layout {
    WORKTREE_HERE,      // the directory that holds .git is the top
    WORKTREE_AT,        // GIT_WORK_TREE or core.worktree names another directory
    WORKTREE_NO_TREE,   // core.bare, or a core.worktree git cannot enter: it works in no tree
};

/// A directory named as a work tree's top: its numbers and its real path.
struct worktree_place_t {
    dev_t dev;
    ino_t ino;
    std::string path;
};

/// The work tree of the repository that the top open at fd holds (GIT_DIR's for the
/// top it goes with, which is where the environment put it): a relative
/// core.worktree is taken from the repository, GIT_WORK_TREE from the current
/// directory; a linked work tree's repository sets none. WORKTREE_AT fills *place.
worktree_layout worktree_layout_at(int fd, worktree_place_t *place);
/// The repository of the top open at fd: GIT_DIR for the top it goes with, else its
/// .git or what a "gitdir:" file there names, into *path; returns the directory that
/// a relative *path is taken from (fd, or AT_FDCWD for GIT_DIR).
int worktree_gitdir(int fd, std::string *path);
/// Frees what wt holds and empties it.
void worktree_free(worktree_t *wt);
