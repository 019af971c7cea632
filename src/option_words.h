// The words of the command line as the option reader takes them: a shortened
// long option that a newer option made ambiguous ("--nu" beside --numeric-ids)
// keeps the meaning it had, messages included, by being spelt out before getopt
// reads it; and the numbers that options take, read from their words. Main
// thread, while the options are read.
#pragma once

#include <getopt.h>

/// getopt_long on *argv, after spelling out the word it reads next when that word
/// is such an abbreviation: *argv then becomes a copy of the words of its own
/// (outside the pools, kept for the run, since optarg may point into it).
int getopt_kept(int argc, char ***argv, const char *optstring, const struct option *longopts);
/// Whether a word names options, read by the parser's own rules as word 1 after
/// program (an unknown one names none; one lacking its argument, a lone "-D", does).
bool word_names_option(const char *word, const char *program, const char *optstring, const struct option *longopts);

/// A number by strtol rules in the given base, held within the range of an int,
/// so that a huge value stays huge instead of wrapping.
int int_value(const char *word, int base);
/// The value of a plain decimal number (digits only, no blank, no sign), held at
/// INT_MAX + 1 when it is larger; -1 for a word that is not one.
long count_value(const char *word);
