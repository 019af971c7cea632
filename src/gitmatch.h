// Ignore patterns with git's meaning: the lines of an ignore file parsed into a
// rule list, and the decision of the last rule that matches a path. Pure: no
// file system, no shared state; allocation by plain malloc, refusal returned.
#pragma once

#include <cstddef>

/// The rules of one ignore file, in file order; opaque.
struct gitrules_t;

/// 1 when text matches pattern as git's wildcards read it; with pathname set,
/// '*', '?' and classes stop at '/' and "**" between slashes spans directories.
int git_wildmatch(const char *pattern, const char *text, bool pathname);

/// The rules of an ignore file's bytes (a byte-order mark, CR line ends,
/// comments and blanks taken as git takes them); null when memory is refused.
gitrules_t *gitrules_parse(const char *buf, size_t len);
/// The rules of count patterns in order, each a line of an ignore file when
/// lines[i] is set, else a pattern as it stands (no comment, no trimming); null
/// when memory is refused.
gitrules_t *gitrules_of_words(char *const *words, const bool *lines, size_t count);
/// Releases a rule list; accepts null.
void gitrules_free(gitrules_t *rules);
/// Number of rules; 0 for null.
size_t gitrules_count(const gitrules_t *rules);

/// What decides a path: no rule matches, a negated one (kept) or another (ignored).
enum gitrule_verdict { GITRULE_NONE, GITRULE_KEPT, GITRULE_IGNORED };

/// The verdict of the last matching rule for path (relative to the file's
/// directory, no leading '/'), whose last component is basename; is_dir is asked
/// at most once, and only when a directory-only rule would otherwise match.
gitrule_verdict gitrules_decide(const gitrules_t *rules, const char *path, const char *basename,
                                bool (*is_dir)(void *), void *arg, int *dir_known);
