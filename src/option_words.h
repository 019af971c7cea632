// The words of the command line as the option reader takes them: a shortened
// long option that a newer option made ambiguous ("--nu" beside --numeric-ids)
// keeps the meaning it had, messages included, by being spelt out before getopt
// reads it. Main thread, while the options are read.
#pragma once

#include <getopt.h>

/// getopt_long on *argv, after spelling out the word it reads next when that word
/// is such an abbreviation: *argv then becomes a copy of the words of its own
/// (outside the pools, kept for the run, since optarg may point into it).
int getopt_kept(int argc, char ***argv, const char *optstring, const struct option *longopts);
/// Whether a word names options, read by the parser's own rules as word 1 after
/// program (an unknown one names none; one lacking its argument, a lone "-D", does).
bool word_names_option(const char *word, const char *program, const char *optstring, const struct option *longopts);
