// The user's excludes file for --gitignore: where git's configuration puts it
// (core.excludesFile), else where git looks by default.
#pragma once

#include <cstddef>

/// The user's excludes file for a listing of dir, into path (size bytes): core.excludesFile
/// as git reads it in dir, else $XDG_CONFIG_HOME/git/ignore, else ~/.config/git/ignore; ""
/// for none. topfd is the top of the work tree around dir (-1 for none; git_is_file when
/// its .git is a file): git is asked only when what it reads there to find the repository's
/// configuration is regular files, so that a FIFO in the tree cannot hold it up. False,
/// with path the default, when the channel to git cannot be opened for want of descriptors.
bool user_excludes_path(const char *dir, int topfd, bool git_is_file, char *path, size_t size);
