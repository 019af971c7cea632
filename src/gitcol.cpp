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
    std::string tree_below, tree_gitdir;   // a work tree whose top core.worktree puts below it, and its repository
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

// Whether the directory at path holds a repository (GIT_DIR's top, or a .git git
// takes): its repository into *gitdir, its work tree's top into *top (path itself,
// or where core.worktree or GIT_WORK_TREE puts it; "" when git works in no tree).
bool holds_repo(const std::string &path, std::string *gitdir, std::string *top, bool draw) {
    if (draw && !fd_take(1)) return false;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool is_file = false, holds = false;
    if (fd >= 0) {
        if (const char *env = worktree_env_repository(fd)) {
            char *abs = realpath(env, nullptr);
            *gitdir = abs ? abs : env;
            free(abs);
            holds = true;
        } else if (worktree_holds_git(fd, &is_file)) {
            *gitdir = resolve_gitdir(path + "/.git");
            holds = true;
        }
        worktree_place_t place{0, 0, ""};
        worktree_layout l = holds ? worktree_layout_at(fd, &place) : WORKTREE_NO_TREE;
        *top = l == WORKTREE_HERE ? path : l == WORKTREE_AT ? place.path : "";
        close(fd);
    }
    if (draw) fd_give(1);
    return holds;
}

// Whether path lies in the work tree whose top is top; its path from there into *rel.
bool lies_in(const std::string &path, const std::string &top, std::string *rel) {
    if (top.empty()) return false;
    if (path == top) return rel->clear(), true;
    std::string prefix = top == "/" ? top : top + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    *rel = path.substr(prefix.size());
    return true;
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
        std::string at = repo->top + "/" + path, gitdir, top;
        if (!ran || !holds_repo(at, &gitdir, &top, true) || top.empty()) continue;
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

// The context of the directory at path, at or below holder, which holds a repository
// whose work tree's top is top: nothing above decides below holder, and below it only
// what lies in that work tree has a repository (none when core.worktree puts it
// elsewhere, or nowhere).
dirctx_t holder_context(const std::string &path, const std::string &gitdir, const std::string &top,
                        const std::string &holder) {
    static std::unordered_map<std::string, bool> *told = new std::unordered_map<std::string, bool>;   // never freed, as repos
    if (top.empty() && !(*told)[holder]) {   // git refuses to work there: said once, as a status that cannot be had
        (*told)[holder] = true;
        fprintf(stderr, "%s: --git: %s: no work tree (core.bare, or a core.worktree that cannot be entered)\n",
                program_name, holder.c_str());
    }
    dirctx_t ctx;
    ctx.top = true;
    std::string below;
    if (lies_in(path, top, &ctx.rel)) ctx.repo = repo_at(top, gitdir);
    else if (lies_in(top, path, &below)) ctx.tree_below = top, ctx.tree_gitdir = gitdir;
    return ctx;
}

// The context of an operand's directory at path: its own repository, or the climb to one.
dirctx_t operand_context(const char *path) {
    dirctx_t ctx;
    char *abs = realpath(path, nullptr);
    if (!abs) return ctx;
    std::string here = abs, gitdir, top;
    free(abs);
    if (holds_repo(here, &gitdir, &top, false)) return holder_context(here, gitdir, top, here);
    int fd = open(here.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ctx;
    worktree_t wt = {};
    int topfd = -1;
    size_t levels_up = 0;
    if (worktree_climb(fd, &wt, &topfd, &levels_up) == WORKTREE_FOUND) {
        close(topfd);
        std::string holder = here;
        for (size_t i = 0; i < wt.n && holder.size() > 1; i++) holder.erase(holder.rfind('/') == 0 ? 1 : holder.rfind('/'));
        if (holds_repo(holder, &gitdir, &top, false)) {
            ctx = holder_context(here, gitdir, top, holder);   // the work tree's top may be above, at or below here
            ctx.top = here == top;
        }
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
    std::string gitdir, top;
    if (!dir->parent) {
        ctx = operand_context(key.c_str());
    } else if (const dirctx_t *up = context_of(dir->parent); up->repo && holds_repo(up->repo->top + "/" + join(up->rel, dir->name), &gitdir, &top, false)) {
        std::string at = up->repo->top + "/" + join(up->rel, dir->name);
        ctx = holder_context(at, gitdir, top, at);
    } else if (!up->repo) {
        char *abs = realpath(key.c_str(), nullptr);
        if (abs && holds_repo(abs, &gitdir, &top, false)) ctx = holder_context(abs, gitdir, top, abs);
        else if (abs && !up->tree_below.empty()) ctx = holder_context(abs, up->tree_gitdir, up->tree_below, abs);
        free(abs);
    } else {
        ctx.repo = up->repo;
        ctx.rel = join(up->rel, dir->name);
    }
    return &contexts->emplace(key, ctx).first->second;
}

// The context of the directory that holds a file operand at path (kept by that
// directory's path), and the file's name in it.
const dirctx_t *file_operand_context(const char *path, std::string *name) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    *name = slash == std::string::npos ? p : p.substr(slash + 1);
    auto it = contexts->find(dir);
    if (it != contexts->end()) return &it->second;
    return &contexts->emplace(dir, operand_context(dir.c_str())).first->second;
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
    std::string name;
    if (S_ISDIR(root->sb.st_mode)) context_of(root);
    else file_operand_context(root->name, &name);
}

bool gitcol_letters(const nodeinfo_t *node, gitletters_t *letters) {
    *letters = {};
    bool dir = S_ISDIR(node->sb.st_mode);
    if (!node->parent && !dir) {   // a file operand: its letters in the repository around its directory
        std::string name;
        const dirctx_t *ctx = file_operand_context(node->name, &name);
        if (!ctx->repo) return false;
        *letters = gitstatus_letters(status_of(ctx->repo), join(ctx->rel, name.c_str()), false);
        return true;
    }
    if (!node->parent) {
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
        if (own->top && own->repo && !up->repo) {
            *letters = gitstatus_letters(status_of(own->repo), own->rel, true);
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
