// --paths, --paths0: the listing as one path a line, as find prints them (the
// operand as given, then each entry below it), in the tree's order and with its
// filters; --paths0 ends each path in a NUL byte instead, for xargs -0 and the
// like. With the long listing, the columns come first, in their fixed width,
// and the path after one blank, so that a path of any bytes is the rest of the line.
#pragma once

enum { PATHS_OFF, PATHS_LINES, PATHS_NUL };
extern int opt_paths;   // PATHS_*, set while the options are read
