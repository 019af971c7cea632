// git status run for a listing. git is exact by construction (the index's
// extensions, the untracked cache, sparse checkouts, its own ignore rules), but
// a repository's configuration can make it run commands: core.fsmonitor, the
// clean, smudge and process commands of filter drivers, hooks. Each is switched
// off on git's command line (which wins over every file), the filter drivers by
// the names the repository's own configuration gives them. No transport is
// allowed, so a partial clone's lazy fetch cannot reach the remote it names (an
// ext:: URL is a command). Submodules are not entered by git (their commands
// would escape the switches): their own run is folded into their line.
// --no-optional-locks keeps git from writing the index.
//
// git opens each .gitignore it meets with a blocking open, so a FIFO of that name
// would hold it for ever: a git waiting for a FIFO's other end is ended and
// reported (git_run.h).
//
// Threads: a gitstatus_t belongs to the thread that fills it; once filled it is
// only read, from any thread.
#include "gitstatus.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fd_budget.h"
#include "git_run.h"

extern char **environ;

namespace {

// Most important first: a directory's summary shows the first found below it.
constexpr const char RANKED[] = "UDRCATM?!";

struct spawn_result_t {
    std::string out;       // git's standard output
    std::string err;       // its standard error
    int status = -1;       // exit status, -1 when it did not run or was ended
    bool fifo = false;     // ended while waiting on a FIFO
};

// The environment for git: ours, with GIT_DIR and GIT_WORK_TREE naming the repository.
std::vector<std::string> git_environment(const std::string &top, const std::string &gitdir) {
    std::vector<std::string> env;
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "GIT_DIR=", 8) != 0 && strncmp(*e, "GIT_WORK_TREE=", 14) != 0) env.push_back(*e);
    env.push_back("GIT_DIR=" + gitdir);
    env.push_back("GIT_WORK_TREE=" + top);
    env.push_back("GIT_OPTIONAL_LOCKS=0");
    env.push_back("GIT_TERMINAL_PROMPT=0");
    // A partial clone fetches missing objects from its promisor remote, whose URL the
    // repository names (ext:: runs a command): no transport at all, whatever it allows.
    env.push_back("GIT_ALLOW_PROTOCOL=");
    env.push_back("GIT_NO_LAZY_FETCH=1");
    return env;
}

// Runs git with args in top; what it wrote and how it ended go to r.
void run_git(const std::string &top, const std::string &gitdir, const std::vector<std::string> &args,
             spawn_result_t *r) {
    std::string exe = git_program();
    if (exe.empty()) return;
    std::vector<std::string> env = git_environment(top, gitdir);
    std::vector<char *> argv, envp;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]), close(out_pipe[1]);
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (chdir(top.c_str()) != 0) _exit(127);
        execve(exe.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]), close(err_pipe[1]);
    if (pid > 0) r->fifo = git_collect(pid, out_pipe[0], err_pipe[0], &r->out, &r->err);
    close(out_pipe[0]), close(err_pipe[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && !r->fifo) r->status = WEXITSTATUS(status);
}

// The switches that keep git from running anything the repository names, and from refusing it for its owner.
std::vector<std::string> safe_switches() {
    return {"git", "--no-optional-locks", "--no-pager", "-c", "core.fsmonitor=false",
            "-c", "core.hooksPath=/dev/null", "-c", "safe.directory=*"};
}

// The filter drivers the repository's own configuration (not the user's) defines: filter.<name>.<key>.
std::vector<std::string> repository_filters(const std::string &top, const std::string &gitdir) {
    std::vector<std::string> args = safe_switches();
    for (const char *a : {"config", "-z", "--list", "--show-scope"}) args.push_back(a);
    spawn_result_t r;
    run_git(top, gitdir, args, &r);
    std::vector<std::string> names;
    const std::string &t = r.out;
    for (size_t at = 0; at < t.size();) {
        size_t scope_end = t.find('\0', at);
        if (scope_end == std::string::npos) break;
        size_t item_end = t.find('\0', scope_end + 1);
        if (item_end == std::string::npos) item_end = t.size();
        std::string scope = t.substr(at, scope_end - at);
        std::string key = t.substr(scope_end + 1, t.find('\n', scope_end + 1) - scope_end - 1);
        at = item_end + 1;
        size_t last_dot = key.rfind('.');
        if (scope == "command" || key.compare(0, 7, "filter.") != 0 || last_dot <= 7) continue;
        names.push_back(key.substr(7, last_dot - 7));
    }
    return names;
}

// Parses "XY path\0" records (a rename or copy adds "from\0") into st->paths and st->whole.
void parse_porcelain(const std::string &t, gitstatus_t *st) {
    for (size_t at = 0; at + 3 < t.size();) {
        size_t end = t.find('\0', at);
        if (end == std::string::npos) break;
        gitletters_t l{t[at], t[at + 1]};
        std::string path = t.substr(at + 3, end - at - 3);
        at = end + 1;
        if (l.index == 'R' || l.index == 'C') {
            size_t from_end = t.find('\0', at);
            at = from_end == std::string::npos ? t.size() : from_end + 1;
        }
        if (!path.empty() && path.back() == '/') {
            path.pop_back();
            st->whole.insert(path);
        }
        // A path deleted from the index and present again comes twice ("D  f", then
        // "?? f" or "!! f"): the index's letter of the first, the work tree's of the second.
        auto [at_path, fresh] = st->paths.emplace(path, l);
        if (!fresh) at_path->second.worktree = l.worktree;
    }
}

// Keeps the more important letter of a and b.
char stronger(char a, char b) { return gitstatus_rank(b) < gitstatus_rank(a) ? b : a; }

// Letters l of path into the summaries of every directory above it, the top ("") included.
void raise_above(gitstatus_t *st, const std::string &path, gitletters_t l) {
    size_t slash = path.size();
    do {
        slash = slash == 0 ? std::string::npos : path.rfind('/', slash - 1);
        gitletters_t &d = st->below[slash == std::string::npos ? std::string() : path.substr(0, slash)];
        d.index = stronger(d.index, l.index);
        d.worktree = stronger(d.worktree, l.worktree);
    } while (slash != std::string::npos);
}

// The directory part of path ("" at the top) and its last name.
std::pair<std::string, std::string> split_path(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// Tracked directories gone whole (or something else now stands at their name),
// found from the paths of the files deleted below them; each looked at once.
struct gone_dirs_t {
    const std::string &top;
    std::unordered_map<std::string, bool> gone;   // by path from the top: whether no directory stands there
    std::unordered_set<std::string> drawn;        // those already in their parent's missing_dirs
};

// Whether no directory stands at dir (a link to one is none: git goes through no link).
bool dir_gone(gone_dirs_t *g, const std::string &dir) {
    auto it = g->gone.find(dir);
    if (it != g->gone.end()) return it->second;
    struct stat sb;
    bool gone = lstat((g->top + "/" + dir).c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode);
    g->gone.emplace(dir, gone);
    return gone;
}

// Draws the deleted path where it would be: in its directory's missing list,
// and each gone directory above it in its parent's missing_dirs.
void note_missing(gone_dirs_t *g, const std::string &path, gitstatus_t *st) {
    auto [dir, name] = split_path(path);
    std::vector<size_t> ends;   // where each directory above path ends in dir, the highest first
    for (size_t at = 0; !dir.empty(); at++) {
        at = dir.find('/', at);
        ends.push_back(at == std::string::npos ? dir.size() : at);
        if (at == std::string::npos) break;
    }
    size_t first_gone = 0;
    while (first_gone < ends.size() && !dir_gone(g, dir.substr(0, ends[first_gone]))) first_gone++;
    struct stat sb;
    if (first_gone == ends.size() && lstat((g->top + "/" + path).c_str(), &sb) == 0) return;   // still there
    for (size_t i = first_gone; i < ends.size(); i++) {
        std::string sub = dir.substr(0, ends[i]);
        if (!g->drawn.insert(sub).second) continue;
        auto [up, own] = split_path(sub);
        st->missing_dirs[up].push_back(own);
    }
    st->missing[dir].push_back(name);
}

// Each reported path's letters into the summaries above it; tracked files gone
// from the work tree into their directory's missing list.
void summarize(const std::string &top, gitstatus_t *st) {
    gone_dirs_t g{top, {}, {}};
    for (const auto &[path, l] : st->paths) {
        raise_above(st, path, l);
        if (l.index == 'D' || l.worktree == 'D') note_missing(&g, path, st);
    }
}

}  // namespace

int gitstatus_rank(char letter) {
    const char *p = letter == ' ' ? nullptr : strchr(RANKED, letter);
    return p ? int(p - RANKED) : int(sizeof RANKED);
}

bool gitstatus_git_found() { return !git_program().empty(); }

bool gitstatus_run(const std::string &top, const std::string &gitdir, bool on_printer, gitstatus_t *out) {
    *out = gitstatus_t{};
    if (!gitstatus_git_found()) {
        out->error = "git not found in an absolute directory of PATH";
        return false;
    }
    // Two pipes at the fork; then their read ends and a look at git's threads (git_run.h).
    if (!on_printer && !fd_take(4)) {
        out->error = "no descriptors free";
        return false;
    }
    std::vector<std::string> args = safe_switches();
    for (const auto &name : repository_filters(top, gitdir))
        for (const char *key : {"clean=", "smudge=", "process=", "required=false"})
            args.insert(args.begin() + 1, {"-c", "filter." + name + "." + key});
    for (const char *a : {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--ignored=matching",
                          "--ignore-submodules=dirty"})
        args.push_back(a);
    spawn_result_t r;
    run_git(top, gitdir, args, &r);
    if (!on_printer) fd_give(4);
    if (r.status != 0) {
        std::string first = r.err.substr(0, r.err.find('\n'));
        out->error = r.fifo ? "git status waits on a FIFO in the work tree; ended"
                            : r.status < 0 ? "git did not run" : "git status failed: " + first;
        return false;
    }
    parse_porcelain(r.out, out);
    summarize(top, out);
    return true;
}

void gitstatus_fold_submodule(gitstatus_t *parent, const std::string &rel, const gitstatus_t &sub) {
    bool dirty = false;
    for (const auto &[path, l] : sub.paths) dirty = dirty || l.index != '!';
    if (!dirty) return;
    gitletters_t &l = parent->paths[rel];
    if (l.worktree == ' ') l.worktree = 'M';
    raise_above(parent, rel, l);
}

gitletters_t gitstatus_letters(const gitstatus_t &st, const std::string &rel, bool is_dir) {
    auto it = st.paths.find(rel);
    if (it != st.paths.end()) return it->second;
    for (size_t slash = st.whole.empty() ? std::string::npos : rel.rfind('/'); slash != std::string::npos && slash > 0;
         slash = rel.rfind('/', slash - 1)) {
        std::string up = rel.substr(0, slash);
        if (st.whole.count(up)) return st.paths.at(up);
    }
    if (is_dir) {
        auto b = st.below.find(rel);
        if (b != st.below.end()) return b->second;
    }
    return {};
}

bool gitstatus_head_only(const std::string &top, const std::string &gitdir, std::vector<std::string> *out) {
    if (!fd_try_take(4)) return false;   // as gitstatus_run draws
    // Only the index and HEAD's trees are read: nothing of the work tree, so no filter can run.
    std::vector<std::string> args = safe_switches();
    for (const char *a : {"diff-index", "--cached", "--no-renames", "--name-only", "-z", "--diff-filter=D",
                          "--ignore-submodules=none", "HEAD", "--"})
        args.push_back(a);
    spawn_result_t r;
    run_git(top, gitdir, args, &r);
    fd_give(4);
    if (r.status != 0) return false;
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\0', at);
        if (end == std::string::npos) end = r.out.size();
        if (end > at) out->push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    return true;
}
