// Finding and waiting for the git that dirvex runs, for the status column and the
// user's excludes file alike: never a git of the listed tree, never held up by a
// FIFO the tree holds.
#pragma once

#include <string>
#include <sys/types.h>

/// git in an absolute directory of PATH, "" when there is none: a relative entry
/// would find a program of the listed tree.
std::string git_program();

/// Drains a running git's standard output (out_fd) and standard error (err_fd, or
/// -1 when it goes elsewhere) into out and err until both end. A git that waits for
/// a FIFO's other end (a .gitignore or an included configuration file of the tree)
/// is killed: true then. The caller still reaps pid.
bool git_collect(pid_t pid, int out_fd, int err_fd, std::string *out, std::string *err);
