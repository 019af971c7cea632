// The driver's own interface (dirvex.cpp): the usage text, option reading and the run.
#pragma once

/// Writes the usage text to standard error and exits with status 2.
[[noreturn]] void usage(const char *progname);
/// Writes the same usage text to standard output.
void write_usage(const char *progname);
/// Appends every non-empty line of a file to the pattern list; usage() when it cannot be opened.
void pattern_file(const char *filename);
/// Reads the options into the run settings; returns the index of the first operand.
int read_options(int argc, char **argv);
/// The whole run; returns the exit status.
int dirvex_main(int argc, char **argv);
