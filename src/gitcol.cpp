// --git: the status column. Each work tree the listing meets (the one around an
// operand, and each nested repository or submodule found on the way down) is
// one repository record, whose git status runs once, on a thread of its own:
// an operand's is started before its walk and read when its first entry needs
// it, so that git and the walk's readers work at the same time. A repository's
// run also runs the status of each submodule its index names and folds it into
// the submodule's line, so that every summary above is right before the first
// line is written.
//
// Threads: a repository record is filled by its own thread and read by the
// printer only after joining it; everything else here (the directory contexts,
// the registry) is the printer's alone. The records are never freed: a run that
// ends early (a closed pipe) may leave a git thread running, and the process's
// end takes it. Allocation by new and std::string, outside the pools.
#include "gitcol.h"

#include "color.h"
#include "fd_budget.h"
#include "filter.h"
#include "gitindex.h"
#include "output.h"
#include "worktree.h"
#include "settings.h"
#include "xmalloc.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// One work tree and what git says of it.
struct repo_t {
    std::string top;                 // absolute path of the work tree's top
    std::string gitdir;              // its repository, as GIT_DIR names it
    std::thread runner;              // fills st; joined by the printer before st is read
    bool joined = false;
    gitstatus_t st;
    std::vector<repo_t *> submodules;   // run and folded by runner, handed to the registry when joined
};

// Where a directory stands: its repository (null outside any) and its path from the top.
struct dirctx_t {
    repo_t *repo = nullptr;
    std::string rel;
    bool top = false;                // the directory is its repository's top
};

bool enabled;                                              // --git
std::unordered_map<std::string, repo_t *> *repos;          // by top; never freed (see above)
std::unordered_map<std::string, dirctx_t> *contexts;       // by the directory's path as listed
const nodeinfo_t *last_dir;                                // the directory whose context last_ctx is
unsigned long last_serial;                                 // its listing serial, 0 when none
const dirctx_t *last_ctx;

const char *const state_names[GIT_STATES] = {"conflicted", "deleted", "renamed", "copied", "added",
                                              "type changed", "modified", "untracked", "ignored"};

std::string join(const std::string &dir, const char *name) { return dir.empty() ? name : dir + "/" + name; }

// The repository a .git file names ("gitdir: path", relative to the file's directory), else the path itself.
std::string resolve_gitdir(const std::string &gitdir) {
    struct stat sb;
    if (stat(gitdir.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return gitdir;
    FILE *f = fopen(gitdir.c_str(), "r");
    if (!f) return gitdir;
    char line[PATH_MAX + 16] = {};
    bool read = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.compare(0, 8, "gitdir: ") != 0) return gitdir;
    std::string named = text.substr(8);
    return named[0] == '/' ? named : gitdir.substr(0, gitdir.rfind('/') + 1) + named;
}

// Whether the directory at path is a work tree's top; its repository into *gitdir.
bool is_top(const std::string &path, std::string *gitdir, bool draw) {
    if (draw && !fd_take(1)) return false;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool is_file = false, top = false;
    if (fd >= 0) {
        if (const char *env = worktree_env_repository(fd)) {
            char *abs = realpath(env, nullptr);
            *gitdir = abs ? abs : env;
            free(abs);
            top = true;
        } else if (worktree_holds_git(fd, &is_file)) {
            *gitdir = resolve_gitdir(path + "/.git");
            top = true;
        }
        close(fd);
    }
    if (draw) fd_give(1);
    return top;
}

// The gitlinks of repo's index, the submodules' places; runs beside repo's git.
void read_gitlinks(const repo_t *repo, std::vector<std::string> *links) {
    std::vector<gitindex_entry_t> entries;
    std::string err, index = repo->gitdir + "/index";
    if (!gitindex_read(AT_FDCWD, index.c_str(), 20, true, &entries, &err)) {
        entries.clear();
        gitindex_read(AT_FDCWD, index.c_str(), 32, true, &entries, &err);
    }
    for (const auto &e : entries)
        if (e.mode == 0160000 && e.stage == 0) links->push_back(e.path);
}

// The status of repo, then each submodule's, folded into its line. Runs on
// repo's thread; the index is read on one more while git runs.
void run_repo(repo_t *repo) {
    std::vector<std::string> links;
    std::thread reader(read_gitlinks, repo, &links);
    bool ran = gitstatus_run(repo->top, repo->gitdir, false, &repo->st);
    reader.join();
    for (const std::string &path : links) {
        std::string top = repo->top + "/" + path, gitdir;
        if (!ran || !is_top(top, &gitdir, true)) continue;
        repo_t *sub = new repo_t;
        sub->top = top;
        sub->gitdir = gitdir;
        sub->joined = true;   // run here, on this thread
        run_repo(sub);
        gitstatus_fold_submodule(&repo->st, path, sub->st);
        repo->submodules.push_back(sub);
    }
}

// The record of the work tree at top, started on first sight.
repo_t *repo_at(const std::string &top, const std::string &gitdir) {
    auto it = repos->find(top);
    if (it != repos->end()) return it->second;
    repo_t *repo = new repo_t;
    repo->top = top;
    repo->gitdir = gitdir;
    repo->runner = std::thread(run_repo, repo);
    (*repos)[top] = repo;
    return repo;
}

// The status of repo, waiting for its run; says once why there is none.
const gitstatus_t &status_of(repo_t *repo) {
    if (!repo->joined) {
        repo->runner.join();
        repo->joined = true;
        if (!repo->st.error.empty())
            fprintf(stderr, "%s: --git: %s: %s\n", program_name, repo->top.c_str(), repo->st.error.c_str());
        std::vector<repo_t *> subs = repo->submodules;
        for (size_t i = 0; i < subs.size(); i++) {
            repos->emplace(subs[i]->top, subs[i]);
            subs.insert(subs.end(), subs[i]->submodules.begin(), subs[i]->submodules.end());
        }
    }
    return repo->st;
}

// The context of an operand's directory at path: its own top, or the climb to one.
dirctx_t operand_context(const char *path) {
    dirctx_t ctx;
    char *abs = realpath(path, nullptr);
    if (!abs) return ctx;
    std::string here = abs, gitdir;
    free(abs);
    if (is_top(here, &gitdir, false)) {
        ctx.repo = repo_at(here, gitdir);
        ctx.top = true;
        return ctx;
    }
    int fd = open(here.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ctx;
    worktree_t wt = {};
    int topfd = -1;
    size_t levels_up = 0;
    if (worktree_climb(fd, &wt, &topfd, &levels_up) == WORKTREE_FOUND) {
        close(topfd);
        std::string top = here;
        for (size_t i = 0; i < wt.n && top.size() > 1; i++) {
            size_t slash = top.rfind('/');
            ctx.rel = ctx.rel.empty() ? top.substr(slash + 1) : top.substr(slash + 1) + "/" + ctx.rel;
            top.erase(slash == 0 ? 1 : slash);
        }
        if (is_top(top, &gitdir, false)) ctx.repo = repo_at(top, gitdir);
    }
    worktree_free(&wt);
    return ctx;
}

// The context of directory dir, kept by its path as listed.
const dirctx_t *context_of(const nodeinfo_t *dir) {
    char *path = make_pathname(const_cast<nodeinfo_t *>(dir));
    std::string key = path;
    xfree(path);
    auto it = contexts->find(key);
    if (it != contexts->end()) return &it->second;
    dirctx_t ctx;
    std::string gitdir;
    if (!dir->parent) {
        ctx = operand_context(key.c_str());
    } else if (const dirctx_t *up = context_of(dir->parent); up->repo && is_top(up->repo->top + "/" + join(up->rel, dir->name), &gitdir, false)) {
        ctx.repo = repo_at(up->repo->top + "/" + join(up->rel, dir->name), gitdir);
        ctx.top = true;
    } else if (!up->repo) {
        char *abs = realpath(key.c_str(), nullptr);
        if (abs && is_top(abs, &gitdir, false)) {
            ctx.repo = repo_at(abs, gitdir);
            ctx.top = true;
        }
        free(abs);
    } else {
        ctx.repo = up->repo;
        ctx.rel = join(up->rel, dir->name);
    }
    return &contexts->emplace(key, ctx).first->second;
}

// The context of the directory that holds node's entries, kept while it is listed innermost.
const dirctx_t *parent_context(const nodeinfo_t *dir) {
    unsigned long serial = 0;
    if (dir == last_dir && dir_stack_depth_of(dir, &serial) && serial == last_serial) return last_ctx;
    last_ctx = context_of(dir);
    last_dir = dir;
    last_serial = dir_stack_depth_of(dir, &serial) ? serial : 0;
    return last_ctx;
}

}  // namespace

void gitcol_enable() { enabled = true; }

bool gitcol_active() { return enabled; }

bool gitcol_git_found() { return gitstatus_git_found(); }

void gitcol_begin_operand(const nodeinfo_t *root) {
    if (!enabled) return;
    if (!repos) {
        repos = new std::unordered_map<std::string, repo_t *>;
        contexts = new std::unordered_map<std::string, dirctx_t>;
    }
    contexts->clear();   // each operand sees its directories afresh; a repository's run is kept
    last_dir = nullptr;
    if (S_ISDIR(root->sb.st_mode)) context_of(root);
}

bool gitcol_letters(const nodeinfo_t *node, gitletters_t *letters) {
    *letters = {};
    bool dir = S_ISDIR(node->sb.st_mode);
    if (!node->parent) {
        if (!dir) return false;
        const dirctx_t *ctx = context_of(node);
        if (!ctx->repo) return false;
        *letters = gitstatus_letters(status_of(ctx->repo), ctx->rel, true);
        return true;
    }
    const dirctx_t *up = parent_context(node->parent);
    if (dir && (node->flag & GIT_MISSING) && up->repo) {   // whatever stands at its name now has letters of its own
        auto b = status_of(up->repo).below.find(join(up->rel, node->name));
        if (b != status_of(up->repo).below.end()) *letters = b->second;
        return true;
    }
    if (dir) {
        const dirctx_t *own = context_of(node);   // a nested top starts its run here
        if (own->top && !up->repo) {
            *letters = gitstatus_letters(status_of(own->repo), "", true);
            return true;
        }
    }
    if (!up->repo) return false;
    *letters = gitstatus_letters(status_of(up->repo), join(up->rel, node->name), dir);
    return true;
}

// A record of dir for a tracked entry gone from it, at the head of stack's list.
static void add_missing_record(nodeinfo_t *dir, nodestack_t *stack, const std::string &name, mode_t type) {
    nodeinfo_t *node = reinterpret_cast<nodeinfo_t *>(xcalloc(1, sizeof(nodeinfo_t)));
    node->name = xstrdup(name.c_str());
    node->namelen = static_cast<int>(name.size());
    node->sb.st_mode = type;
    node->sb.st_dev = dir->sb.st_dev;   // on the file system its directory is on, as far as -x asks
    node->flag = GIT_MISSING;
    node->parent = dir;
    node->link = stack->link;
    stack->link = node;
    stack->count++;
}

int gitcol_add_missing(nodeinfo_t *dir, nodestack_t *stack) {
    const dirctx_t *ctx = parent_context(dir);
    if (!ctx->repo) return 0;
    const gitstatus_t &st = status_of(ctx->repo);
    int added = 0;
    for (const auto *names : {&st.missing, &st.missing_dirs}) {
        auto it = names->find(ctx->rel);
        if (it == names->end()) continue;
        mode_t type = names == &st.missing ? S_IFREG : S_IFDIR;
        for (const std::string &name : it->second) {
            if (filter_drops(dir, -1, name.c_str())) continue;
            add_missing_record(dir, stack, name, type);
            added++;
        }
    }
    return added;
}

int gitcol_state(const nodeinfo_t *node) {
    gitletters_t l;
    if (!enabled || !gitcol_letters(node, &l)) return -1;
    if (S_ISDIR(node->sb.st_mode)) {
        const dirctx_t *up = node->parent ? parent_context(node->parent) : nullptr;
        if (!up || !up->repo || (node->flag & GIT_MISSING) || !status_of(up->repo).paths.count(join(up->rel, node->name)))
            return -1;   // a summary, or a gone directory beside an entry of its name
    }
    int a = gitstatus_rank(l.index), b = gitstatus_rank(l.worktree), best = a < b ? a : b;
    return best < GIT_STATES ? best : -1;
}

const char *gitcol_state_name(int i) { return state_names[i]; }

void gitcol_put_letters(gitletters_t l) {
    // git's own colours: what is staged green, what is not red, ignored files dim.
    auto sgr = [](char c, bool index) { return c == '!' ? "2" : c == '?' || c == 'U' || !index ? "31" : "32"; };
    if (!color_put_letter(l.index, sgr(l.index, true))) out_char(l.index);
    if (!color_put_letter(l.worktree, sgr(l.worktree, false))) out_char(l.worktree);
}
