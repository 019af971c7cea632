// Repositories made at test time: a temporary directory, shell commands run in it
// with git's environment pinned (no system or user configuration, fixed names and
// dates), and their output captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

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

// git's own records of the repository at repo: path (a directory reported whole
// keeps its '/') to "XY", as `git status --porcelain` gives them.
inline std::map<std::string, std::string> git_records(const git_fixture_t &fx, const std::string &repo) {
    std::string t = fx.out("cd " + repo + " && git status --porcelain=v1 -z --untracked-files=all --ignored=matching");
    std::map<std::string, std::string> records;
    for (size_t at = 0; at < t.size();) {
        size_t end = t.find('\0', at);
        std::string xy = t.substr(at, 2), path = t.substr(at + 3, end - at - 3);
        // Deleted from the index and there again: "D  f" then "?? f" read as one "D?".
        if (auto it = records.find(path); it != records.end()) it->second[1] = xy[1];
        else records[path] = xy;
        at = end + 1;
        if (xy[0] == 'R' || xy[0] == 'C') at = t.find('\0', at) + 1;
    }
    return records;
}

// What an entry at rel should show, from git's records alone: its own record, a
// reported directory above it, or for a directory the first letter of "UDRCATM?!"
// found below it in each position.
inline std::string git_expected(const std::map<std::string, std::string> &records, const std::string &rel, bool is_dir) {
    for (const auto &[path, xy] : records) {
        bool whole = path.back() == '/';
        if (path == rel || (whole && (rel + "/").compare(0, path.size(), path) == 0)) return xy;
    }
    if (!is_dir) return "  ";
    std::string best = "  ";
    const std::string order = "UDRCATM?!";
    for (const auto &[path, xy] : records) {
        if (!rel.empty() && path.compare(0, rel.size() + 1, rel + "/") != 0) continue;
        for (int i = 0; i < 2; i++)
            if (order.find(xy[i]) < order.find(best[i])) best[i] = xy[i];
    }
    return best;
}

/// Shell commands, each ended by " && ", that change every other one of files (committed
/// paths of the repository the commands run in) one of the ways git tells apart.
inline std::string random_changes(std::mt19937 &rng, const std::vector<std::string> &files) {
    static const char *const changes[] = {
        "echo more >> %s",                                     // " M"
        "echo more >> %s && git add %s",                       // "M "
        "echo more >> %s && git add %s && echo again >> %s",   // "MM"
        "rm %s",                                               // " D"
        "git rm -q %s",                                        // "D "
        "git rm -q --cached %s",                               // "D " and "??"
        "git mv %s %s.moved",                                  // "R "
        "rm %s && ln -s elsewhere %s",                         // " T"
        "chmod +x %s",                                         // " M"
        "git mv %s %s.moved && echo more >> %s.moved",         // "RM"
    };
    std::string script;
    for (size_t i = 0; i < files.size(); i += 2) {
        std::string c = changes[rng() % (sizeof changes / sizeof *changes)];
        for (size_t at; (at = c.find("%s")) != std::string::npos;) c.replace(at, 2, files[i]);
        script += c + " && ";
    }
    return script;
}

/// The repository r, whose configuration names commands that git status would run, each
/// creating a file ran-* beside r: an fsmonitor, a filter driver and, with a hook, a hook
/// (its hooks directory is then an untracked entry of r).
inline void make_hostile_repository(const git_fixture_t &fx, bool with_hook = false) {
    std::string hook = with_hook ? "git config core.hooksPath hooks && mkdir hooks && "
                                   "printf \"#!/bin/sh\\ntouch ../ran-hook\\n\" > hooks/post-index-change && "
                                   "chmod +x hooks/post-index-change && "
                                 : "";
    fx.sh("git init -q r && cd r && echo a > a && echo b > b && git add a b && git commit -qm one && "
          "git config core.fsmonitor \"touch ../ran-fsmonitor; false\" && "
          "git config filter.x.clean \"touch ../ran-clean; cat\" && "
          "git config filter.x.smudge \"touch ../ran-smudge; cat\" && "
          "git config filter.x.process \"touch ../ran-process\" && git config filter.x.required true && " +
          hook + "echo \"* filter=x\" > .gitattributes && echo changed > a && touch -d 2030-01-01 b && "
          "chmod -R a+rX . .. && chmod 755 ..");
}
