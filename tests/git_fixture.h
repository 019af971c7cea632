// Repositories made at test time: a temporary directory, shell commands run in it
// with git's environment pinned (no system or user configuration, fixed names and
// dates), and their output captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

struct git_fixture_t {
    std::string root;
    git_fixture_t() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dirvex-git-XXXXXX").string();
        if (mkdtemp(tmpl.data())) root = tmpl;
        std::filesystem::create_directory(root + "/home");
    }
    ~git_fixture_t() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    git_fixture_t(const git_fixture_t &) = delete;
    git_fixture_t &operator=(const git_fixture_t &) = delete;
    /// The environment words that keep git from any configuration but the repository's.
    std::string env() const {
        return "HOME='" + root + "/home' XDG_CONFIG_HOME='" + root + "/home' GIT_CONFIG_NOSYSTEM=1 "
               "GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t "
               "GIT_AUTHOR_DATE='2020-01-01 00:00 +0000' GIT_COMMITTER_DATE='2020-01-01 00:00 +0000' "
               "GIT_PROTOCOL_FROM_USER=1 ";
    }
    /// Runs a shell script in the fixture root; fails the test when it fails.
    void sh(const std::string &script) const {
        std::string cmd = "cd '" + root + "' && " + env() + "sh -ec '" + quote(script) + "' >/dev/null 2>&1";
        EXPECT_EQ(system(cmd.c_str()), 0) << script;
    }
    /// Standard output of a shell script run in the fixture root.
    std::string out(const std::string &script) const {
        std::string cmd = "cd '" + root + "' && " + env() + "sh -ec '" + quote(script) + "' 2>/dev/null";
        std::string text;
        if (FILE *f = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            pclose(f);
        }
        return text;
    }
    static std::string quote(const std::string &s) {
        std::string q;
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q;
    }
};
