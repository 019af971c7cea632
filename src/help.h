// The texts of --help and --version, written to standard output.
#pragma once

/// The part of --help after the usage text: the later option letters, then a line for each long option.
void write_long_options();
/// "dirvex VERSION" and the licence notice.
void write_version();
