// A repository's own configuration file read as git reads it while it sets up
// a repository (no includes, no other scope): sections, keys and values in
// git's syntax. Any thread; allocation by std::string.
#pragma once

#include <string>
#include <vector>

/// One variable of a config file: "section.key" or "section.subsection.key", the
/// section and key in lower case, the subsection as written.
struct gitconfig_entry_t {
    std::string name;
    std::string value;   // quotes, escapes and comments undone
    bool has_value;      // false for a key alone on its line (a boolean true)
};

/// The variables of config text, in order; a line git would reject ends the reading there.
std::vector<gitconfig_entry_t> gitconfig_parse(const char *text, size_t n);
/// The variables of the regular file name at dirfd (nothing for anything else: a FIFO is never waited on).
std::vector<gitconfig_entry_t> gitconfig_read(int dirfd, const char *name);
/// Git's boolean of an entry: 1, 0, or -1 when it is none.
int gitconfig_bool(const gitconfig_entry_t &e);
