// Wildcard matcher: shell-style patterns against whole file names. Depends on
// nothing but the C library, so it can be read, tested and fuzzed on its own.
#pragma once

/// 1 when the whole name matches the whole pattern, else 0.
int wild_match(const char *wildcard, const char *target);
/// Matches a class (pattern just after '[') and the rest of the pattern.
int wild_match_charclass(const char *wildcard, const char *target);
