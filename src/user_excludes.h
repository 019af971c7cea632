// The user's excludes file for --gitignore, one for each repository: where its
// configuration puts it (core.excludesFile), else where git looks by default.
#pragma once

#include "rulefile.h"

#include <cstddef>
#include <string>

/// The excludes file of the repository whose top is open at topfd (its .git a file
/// when git_is_file), as git run there reads core.excludesFile: the repository's own
/// configuration (not GIT_DIR's, unless it is GIT_DIR's top), then the user's and the
/// system's; else the default. Asked of git once per top in a run. draw: take the
/// pipe's descriptors from the budget (any thread but the printer). False, with the
/// default in path, when the pipe could not be had for want of descriptors.
bool user_excludes_of_top(int topfd, bool git_is_file, bool draw, std::string *path);
/// Forgets what git said of each top (tests that change the configuration).
void user_excludes_forget();
/// The rules of the user's excludes file for the repository whose top is open at
/// holder (user_excludes_of_top), a relative path read from the work tree's top: the
/// one at top_path, else the one open at topfd. On the printer, what cannot be opened for want of descriptors is said
/// on standard error; on another thread it is left to the printer (t->no_fd set).
gitrules_t *user_excludes_rules(int holder, bool git_file, int topfd, const char *top_path, bool printer, trouble_t *t);
