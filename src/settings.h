// Run settings: read everywhere, written only by the driver (dirvex.cpp, which
// defines them) while it reads the options; fixed from the first operand on.
#pragma once

#include "node.h"

extern int opt_verbose;               // debug level (-V)
extern int opt_longprint;             // size and date after each name (-l -t -z)
extern int opt_revsort;               // reverse every ordering (-r)
extern int opt_dironly;               // directories only (-d)
extern int opt_ncolumns;              // width budget of a line (terminal, COLUMNS, -w)
extern int opt_maxdepth;              // deepest listed level, 0 for no limit (-D)
extern int opt_html;                  // 0, 'h' or 'H'
extern sort_function_t sort_function; // the order of each directory's entries
extern const char *program_name;      // word 0 of the command line
