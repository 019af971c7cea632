// The texts of --help and --version, written to standard output.
#pragma once

/// The usage text, then a line for each long option.
void write_help(const char *progname);
/// "dirvex VERSION" and the licence notice.
void write_version();
