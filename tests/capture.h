// Unit-test helper: what a piece of dirvex writes to standard output.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>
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

/// Runs write() in a child forked from this process as it stands (its pools and
/// all), so that two children start from the same state; returns what it wrote,
/// and "child failed" when it did not end normally.
template <typename F> std::string stdout_of_child(F write) {
    out_flush();
    fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        write();
        out_flush();
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}
