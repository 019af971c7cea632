// --git: the status column. Each work tree the listing meets (the one around an
// operand, and each nested repository or submodule found on the way down) is
// one repository record, whose git status runs once, on a thread of its own:
// an operand's is started before its walk and read when its first entry needs
// it, so that git and the walk's readers work at the same time. A repository's
// run also runs the status of each submodule its index names and folds it into
// the submodule's line, so that every summary above is right before the first
// line is written.
//
// The printer does not wait for git: while it runs, the output is held (see
// output.h) with a mark for each entry's letters, put in when git answers, and
// the tracked files gone from a directory come from the index where it tells
// them exactly (gitgone.h); elsewhere, and for what must be known at once (the
// --summary counts, a nested repository, a message on standard error, a hold
// grown to its limit), the printer waits for git as before.
//
// Threads: a repository record is filled by its own thread and read by the
// printer only after joining it (done tells that the thread has finished); its
// gone table is filled by one more thread and read after ahead_ready; everything
// else here (the directory contexts, the registry, the marks) is the printer's alone. The records are never freed: a run that
// ends early (a closed pipe) may leave a git thread running, and the process's
// end takes it. Allocation by new and std::string, outside the pools.
#include "gitcol.h"

#include "color.h"
#include "fd_budget.h"
#include "filter.h"
#include "gitgone.h"
#include "gitindex.h"
#include "order.h"
#include "output.h"
#include "worktree.h"
#include "settings.h"
#include "xmalloc.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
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
    std::atomic<bool> done{false};      // runner has finished: joining will not wait
    std::atomic<bool> ahead_ready{false};
    bool ahead_ok = false;              // gone holds the index's table (set before ahead_ready)
    bool marked = false;                // the held output has a mark of it (printer only)
    gitgone_t gone;
};

// A place in the held output where the letters of a path go.
struct mark_t {
    repo_t *repo;
    size_t rel_at, rel_len;   // in mark_paths
    bool dir, raw, below_only;
};
constexpr size_t MARKS_LIMIT = 16 * 1024 * 1024;   // bytes of marks before the printer waits for git

// Where a directory stands: its repository (null outside any) and its path from the top.
struct dirctx_t {
    repo_t *repo = nullptr;
    std::string rel;
    bool top = false;                // the directory is its repository's top
    std::string tree_below, tree_gitdir;   // a work tree whose top core.worktree puts below it, and its repository
    bool in_git_dir = false;         // rel has a component .git: git never reports what is there
};

bool enabled;                                              // --git
std::unordered_map<std::string, repo_t *> *repos;          // by top; never freed (see above)
std::unordered_map<std::string, dirctx_t> *contexts;       // by the directory's path as listed
const nodeinfo_t *last_dir;                                // the directory whose context last_ctx is
unsigned long last_serial;                                 // its listing serial, 0 when none
const dirctx_t *last_ctx;
std::vector<repo_t *> *unjoined;                           // repositories whose run the printer has not joined
std::vector<mark_t> *marks;                                // the marks of the held output, by id
std::string *mark_paths;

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

// What reading repo's index gathers: the gitlinks (the submodules' places) and the gone table.
struct ahead_t {
    gitgone_t *gone;
    std::vector<std::string> *links;
};

void ahead_entry(const gitindex_entry_t &e, void *arg) {
    ahead_t *a = static_cast<ahead_t *>(arg);
    if (e.mode == 0160000 && e.stage == 0) a->links->push_back(e.path);
    gitgone_add(a->gone, e);
}

// The paths of HEAD the index no longer holds; runs beside the index's read.
void read_head_only(const repo_t *repo, bool *ok, std::vector<std::string> *paths) {
    *ok = gitstatus_head_only(repo->top, repo->gitdir, paths);
}

// The gitlinks of repo's index and its gone table; runs beside repo's git.
void read_ahead(repo_t *repo, std::vector<std::string> *links) {
    bool head_ok = false;
    std::vector<std::string> head_only;
    std::thread head(read_head_only, repo, &head_ok, &head_only);
    std::string err, index = repo->gitdir + "/index";
    bool read = fd_take(1);
    if (read) {
        ahead_t a = {&repo->gone, links};
        for (int hash_bytes : {20, 32}) {   // sha1, else sha256
            repo->gone = gitgone_t{};
            links->clear();
            if ((read = gitindex_each(AT_FDCWD, index.c_str(), hash_bytes, ahead_entry, &a, &err))) break;
        }
        fd_give(1);
    }
    head.join();
    if (read && head_ok) {
        for (const std::string &path : head_only) gitgone_add_head_only(&repo->gone, path);
        repo->ahead_ok = true;
    }
    repo->ahead_ready.store(true, std::memory_order_release);
    repo->ahead_ready.notify_all();
}

// The status of repo, then each submodule's, folded into its line. Runs on
// repo's thread; the index is read on one more while git runs.
void run_repo(repo_t *repo) {
    std::vector<std::string> links;
    std::thread reader(read_ahead, repo, &links);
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
    repo->done.store(true, std::memory_order_release);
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
    unjoined->push_back(repo);
    return repo;
}

// The status of repo, waiting for its run; says once why there is none.
const gitstatus_t &status_of(repo_t *repo) {
    if (!repo->joined) {
        repo->runner.join();
        repo->joined = true;
        unjoined->erase(std::find(unjoined->begin(), unjoined->end(), repo));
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
        out_release();   // the message comes after the lines before it, as they would have been written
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
        status_of(up->repo);   // a submodule's run, made by its parent's, is registered when that is joined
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
    ctx.in_git_dir = ("/" + ctx.rel + "/").find("/.git/") != std::string::npos;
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
    dirctx_t ctx = operand_context(dir.c_str());
    ctx.in_git_dir = ("/" + ctx.rel + "/").find("/.git/") != std::string::npos;
    return &contexts->emplace(dir, ctx).first->second;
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

// ==== The held output ====

// Waits for every run not yet joined: then each mark's letters are known.
// Only those the marks need: a run the listing never asked for says nothing, as before.
void wait_all() {
    std::vector<repo_t *> waited;
    for (repo_t *repo : *unjoined)
        if (repo->marked) waited.push_back(repo);
    for (repo_t *repo : waited) status_of(repo);
}

// Writes letters l, bare or as the text column colours them.
void put_letters(gitletters_t l, bool raw) {
    if (!raw) return gitcol_put_letters(l);
    const char letters[] = {l.index, l.worktree};
    out_n(letters, sizeof letters);
}

// The letters at rel in repo's status; a gone directory's only from what lies
// below it, as whatever stands at its name now has letters of its own.
gitletters_t letters_at(repo_t *repo, const std::string &rel, bool dir, bool below_only) {
    const gitstatus_t &st = status_of(repo);
    if (!below_only) return gitstatus_letters(st, rel, dir);
    auto b = st.below.find(rel);
    return b != st.below.end() ? b->second : gitletters_t{};
}

// Writes mark id's letters (the output no longer held).
void put_mark(unsigned id) {
    static std::string rel;   // kept, so that its room is reused
    const mark_t &m = (*marks)[id];
    rel.assign(*mark_paths, m.rel_at, m.rel_len);
    put_letters(letters_at(m.repo, rel, m.dir, m.below_only), m.raw);
}

// Ends the hold once every run has finished; forgets the marks once it has ended.
void settle() {
    if (out_holding()) {
        for (repo_t *repo : *unjoined)
            if (repo->marked && !repo->done.load(std::memory_order_acquire)) return;
        out_release();
    }
    if (!out_holding() && !marks->empty()) {
        marks->clear();
        mark_paths->clear();
    }
}

// Whether repo's letters are known without waiting.
bool answered(repo_t *repo) { return repo->joined || repo->done.load(std::memory_order_acquire); }

// ==== Gone files from the index ====

// Whether the index tells, while git runs, that nothing is gone from the
// directory ctx, just read into stack; false when only git's answer can tell.
bool gone_ahead(const dirctx_t *ctx, const nodestack_t *stack, std::vector<std::string> *names) {
    repo_t *repo = ctx->repo;
    if (answered(repo) || out_terminal()) return false;
    repo->ahead_ready.wait(false, std::memory_order_acquire);
    if (!repo->ahead_ok) return false;
    static gitgone_list_t listed;
    gitgone_list_fill(&listed, stack->link, stack->count);
    // Only where nothing is gone: a git that fails draws no gone files, and that is not known yet.
    if (!gitgone_names(repo->gone, repo->top, ctx->rel, gitgone_list_holds, &listed, names) || !names->empty())
        return false;
    repo->marked = true;   // asked for, as by a mark: the hold ends with its answer (or the reason there is none)
    out_hold(put_mark, wait_all);
    return true;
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
        unjoined = new std::vector<repo_t *>;
        marks = new std::vector<mark_t>;
        mark_paths = new std::string;
    }
    contexts->clear();   // each operand sees its directories afresh; a repository's run is kept
    last_dir = nullptr;
    std::string name;
    if (S_ISDIR(root->sb.st_mode)) context_of(root);
    else file_operand_context(root->name, &name);
}

bool gitcol_locate(const nodeinfo_t *node, gitplace_t *place) {
    static const std::string top_rel;
    static std::string operand_name;   // a file operand's name in its directory, while it is written
    bool dir = S_ISDIR(node->sb.st_mode);
    *place = gitplace_t{};
    place->dir = dir;
    if (!node->parent && !dir) {   // a file operand: its letters in the repository around its directory
        const dirctx_t *ctx = file_operand_context(node->name, &operand_name);
        if (!ctx->repo) return false;
        place->repo = ctx->repo;
        place->dir_rel = &ctx->rel;
        place->name = operand_name.c_str();
        place->in_git_dir = ctx->in_git_dir;
        return true;
    }
    if (!node->parent) {
        const dirctx_t *ctx = context_of(node);
        place->repo = ctx->repo;
        place->dir_rel = &ctx->rel;
        place->in_git_dir = ctx->in_git_dir;
        return ctx->repo != nullptr;
    }
    const dirctx_t *up = parent_context(node->parent);
    if (dir && (node->flag & GIT_MISSING) && up->repo) {   // whatever stands at its name now has letters of its own
        place->repo = up->repo;
        place->dir_rel = &up->rel;
        place->name = node->name;
        place->below_only = true;
        return true;
    }
    if (dir) {
        const dirctx_t *own = context_of(node);   // a nested top starts its run here
        if (own->top && own->repo && !up->repo) {
            place->repo = own->repo;
            place->dir_rel = &own->rel;
            place->in_git_dir = own->in_git_dir;
            return true;
        }
    }
    if (!up->repo) return false;
    place->repo = up->repo;
    place->dir_rel = &up->rel;
    place->name = node->name;
    place->in_git_dir = up->in_git_dir || strcmp(node->name, ".git") == 0;
    return true;
}

namespace {

// The path of place from its repository's top, into *rel.
void place_path(const gitplace_t &place, std::string *rel) {
    rel->assign(*place.dir_rel);
    if (!place.name) return;
    if (!rel->empty()) rel->push_back('/');
    rel->append(place.name);
}

}  // namespace

bool gitcol_letters(const nodeinfo_t *node, gitletters_t *letters) {
    *letters = {};
    gitplace_t place;
    if (!gitcol_locate(node, &place)) return false;
    std::string rel;
    place_path(place, &rel);
    *letters = letters_at(static_cast<repo_t *>(const_cast<void *>(place.repo)), rel, place.dir, place.below_only);
    return true;
}

void gitcol_put(const gitplace_t &place, bool raw) {
    repo_t *repo = static_cast<repo_t *>(const_cast<void *>(place.repo));
    if (place.in_git_dir) {   // git skips every .git it meets, and its index holds no path through one
        put_letters({}, raw);
        return;
    }
    settle();
    if (mark_paths->size() + marks->size() * sizeof(mark_t) >= MARKS_LIMIT) {
        out_release();   // waits for git
        settle();
    }
    static std::string rel;   // kept, so that its room is reused
    if (!out_holding() && (answered(repo) || out_terminal())) {
        place_path(place, &rel);
        put_letters(letters_at(repo, rel, place.dir, place.below_only), raw);
        return;
    }
    if (!out_holding()) out_hold(put_mark, wait_all);
    out_mark(static_cast<unsigned>(marks->size()));
    size_t at = mark_paths->size();
    place_path(place, &rel);
    mark_paths->append(rel);
    marks->push_back({repo, at, rel.size(), place.dir, raw, place.below_only});
    repo->marked = true;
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
    std::vector<std::string> ahead;
    if (gone_ahead(ctx, stack, &ahead)) return 0;   // nothing gone, told by the index while git runs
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
