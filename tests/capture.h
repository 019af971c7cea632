// Unit-test helper: what a piece of dirvex writes to standard output.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

#include "output.h"

/// Runs write() with standard output going to a temporary file; returns what it wrote.
template <typename F> std::string stdout_of(F write) {
    out_flush();
    FILE *tmp = tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(tmp), STDOUT_FILENO);
    write();
    out_flush();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    rewind(tmp);
    for (int c; (c = fgetc(tmp)) != EOF;) text += static_cast<char>(c);
    fclose(tmp);
    return text;
}
