// The status of a repository's files as `git status --porcelain` gives it, got by
// running git once per repository with every command the repository could name
// (fsmonitor, filter drivers, hooks) switched off, and asked per entry.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct gitletters_t {
    char index = ' ';      // X of "XY": the index against HEAD
    char worktree = ' ';   // Y: the work tree against the index
};

struct gitstatus_t {
    std::unordered_map<std::string, gitletters_t> paths;   // each path git reports, relative to the top
    std::unordered_set<std::string> whole;                  // directories git reports as one ("dir/"): everything below shares their letters
    std::unordered_map<std::string, gitletters_t> below;    // per directory, the most important letters below it
    std::unordered_map<std::string, std::vector<std::string>> missing;   // per directory ("" the top), the names of tracked files gone from it
    std::unordered_map<std::string, std::vector<std::string>> missing_dirs;   // per directory, its tracked subdirectories gone whole
    std::string error;                                      // why there is no status, "" when there is one
};

/// Whether a program named git is in an absolute directory of PATH.
bool gitstatus_git_found();
/// Runs git on the work tree top of the repository gitdir and fills out; false
/// (out->error set) when git fails, is not found, or waits on a FIFO of the tree.
/// Draws three descriptors from the budget unless on_printer.
bool gitstatus_run(const std::string &top, const std::string &gitdir, bool on_printer, gitstatus_t *out);
/// The paths of HEAD that the index no longer holds (deleted or moved away in the
/// index), from git diff-index; false when git cannot tell (no HEAD yet, no
/// descriptors free, git failed). Draws four descriptors from the budget.
bool gitstatus_head_only(const std::string &top, const std::string &gitdir, std::vector<std::string> *out);
/// Folds a submodule's own status into its line in the parent's: git shows a
/// submodule with changes or untracked files inside as modified in the work tree.
void gitstatus_fold_submodule(gitstatus_t *parent, const std::string &rel, const gitstatus_t &sub);
/// The letters of the entry at rel (relative to the top, no trailing '/'), blanks when clean.
gitletters_t gitstatus_letters(const gitstatus_t &st, const std::string &rel, bool is_dir);
/// How much a letter says, for a directory's summary: U, D, R, C, A, T, M, ?, ! then blank.
int gitstatus_rank(char letter);
