// End-to-end harness: fixture trees made at test time and runs of the built binary.
#include "harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Lets a test fill a throwaway directory, start a child process there and compare its stdout,
// stderr and status exactly. run_in, run_faulty and sh only prepare options; the child itself is
// started in run_dirvex, which builds a controlled environment, spawns, lets drain collect the
// output and then reaps the process. A fixture_t has to outlive the runs made in it, since its
// destructor deletes the tree. Failures are reported through GoogleTest, so the helpers belong
// inside a running test.
extern char **environ;

fixture_t::fixture_t() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/dirvex-e2e-XXXXXX";
    char *d = mkdtemp(tmpl);
    if (!d) ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    // After a failure root still names an existing directory; the destructor recognises this
    // fallback by its missing prefix.
    root = d ? d : "/tmp";
}

fixture_t::~fixture_t() {
    // Owner permissions come back first, since rm cannot empty a directory that a test has made
    // unreadable or unwritable.
    std::string cmd = "chmod -R u+rwx '" + root + "' 2>/dev/null; rm -rf '" + root + "'";
    // The prefix test keeps the "/tmp" fallback from being deleted. The empty body merely consumes
    // the result of system, so a failed cleanup does not fail the test.
    if (root.rfind("/tmp/dirvex-e2e-", 0) == 0 && system(cmd.c_str()) != 0) {}
}

std::string fixture_t::path(const std::string &rel) const { return root + "/" + rel; }

// The choice is made on the first call and kept, so changing DIRVEX_BIN in the environment later
// has no effect. A variable that is set but empty counts as unset and gives the compiled-in path.
const std::string &dirvex_bin() {
    static const std::string bin = [] {
        const char *e = getenv("DIRVEX_BIN");
        return std::string(e && *e ? e : DIRVEX_BIN);
    }();
    return bin;
}

// Drains both pipes until the child closes them.
static void drain(int out_fd, int err_fd, run_result_t &r) {
    // Both pipes are polled together: reading one to its end first could deadlock with a child
    // blocked on the other, full one.
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_fds = (out_fd >= 0) + 1;
    // A negative out_fd means stdout goes to a file. poll skips negative descriptors, so only
    // stderr is then counted and read.
    if (out_fd < 0) fds[0].fd = -1;
    char buf[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) { if (errno == EINTR) continue; break; }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            // A hangup can arrive with data still buffered, so the pipe is closed only once read
            // returns 0 or an error.
            if (n > 0) { (i == 0 ? r.out : r.err).append(buf, n); continue; }
            close(fds[i].fd);
            fds[i].fd = -1;
            open_fds--;
        }
    }
}

// args includes argv[0], which is separate from the executable actually started. If the pipes or
// the spawn fail, the test is marked failed and the result keeps status -1, which no finished
// child can give.
run_result_t run_dirvex(const std::vector<std::string> &args, const run_options_t &opts) {
    run_result_t r{"", "", -1};
    std::vector<std::string> env;
    // A word of opts.env replaces an inherited variable of the same name.
    auto overridden = [&opts](const char *e) {
        for (const auto &w : opts.env) {
            size_t eq = w.find('=');
            // The comparison includes the '=', so only whole names match: for "TZ=CET" eq is 2 and
            // three characters are compared, which leaves a variable such as TZX alone.
            if (eq != std::string::npos && !strncmp(e, w.c_str(), eq + 1)) return true;
        }
        return false;
    };
    for (char **e = environ; *e; e++) {
        // These variables are dropped so that the developer's own settings cannot alter the
        // expected output.
        if (!strncmp(*e, "COLUMNS=", 8) || !strncmp(*e, "TZ=", 3) || !strncmp(*e, "LD_PRELOAD=", 11) ||
            !strncmp(*e, "POSIXLY_CORRECT=", 16) || !strncmp(*e, "LC_ALL=", 7) ||
            !strncmp(*e, "DIRVEX_CONFIG_PATH=", 19) || overridden(*e))
            continue;
        env.push_back(*e);
    }
    env.push_back("TZ=UTC");
    // The C locale unless the test names one: the columns of names depend on it.
    if (!overridden("LC_ALL=")) env.push_back("LC_ALL=C");
    if (!opts.preload.empty()) env.push_back("LD_PRELOAD=" + opts.preload);
    for (const auto &e : opts.env) env.push_back(e);
    // Both arrays borrow pointers from args and env, so neither vector may change between here and
    // the spawn.
    std::vector<char *> argv, envp;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    // out stays at -1 when stdout goes to a file; the later closes and drain rely on that mark.
    int out[2] = {-1, -1}, err[2];
    if ((opts.stdout_path.empty() && pipe(out) != 0) || pipe(err) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (opts.stdout_path.empty()) {
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addclose(&fa, out[1]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, opts.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    posix_spawn_file_actions_addclose(&fa, err[1]);
    const std::string cwd = opts.cwd;
    // File actions run in the order added, so a relative stdout_path is opened against the
    // caller's directory, before this change of directory.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    const std::string &exe = opts.exe.empty() ? dirvex_bin() : opts.exe;
    pid_t pid;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write ends, or the pipes would never report end of file and drain
    // would wait forever.
    if (out[1] >= 0) close(out[1]);
    close(err[1]);
    if (rc != 0) {
        ADD_FAILURE() << "posix_spawn " << exe << ": " << strerror(rc);
        if (out[0] >= 0) close(out[0]);
        close(err[0]);
        return r;
    }
    // Draining comes before waitpid, because a child with more output than a pipe holds cannot
    // exit until someone reads it.
    drain(out[0], err[0], r);
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {}
    // Death by signal is mapped as shells do it: signal 11 gives 139.
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return r;
}

run_result_t run_in(const fixture_t &fx, const std::vector<std::string> &args, run_options_t opts) {
    // An empty cwd means the fixture root, an absolute one is kept, and a relative one such as
    // "src" is taken below the root.
    opts.cwd = opts.cwd.empty() ? fx.root : opts.cwd[0] == '/' ? opts.cwd : fx.path(opts.cwd);
    return run_dirvex(args, opts);
}

void expect_run(const run_result_t &r, const std::string &out, const std::string &err, int status) {
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, status);
}

// Gives a space and the size right-aligned in ten columns: 1234 becomes seven spaces and the
// digits. lstat measures a symlink itself, not its target.
std::string size_field(const std::string &path) {
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0) ADD_FAILURE() << "lstat " << path << ": " << strerror(errno);
    char buf[32];
    snprintf(buf, sizeof buf, " %10ld", static_cast<long>(sb.st_size));
    return buf;
}

// ASSERT_EQ returns from this helper only; the calling test carries on after a failure.
void make_dir(const std::string &path) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << strerror(errno);
}

// The length is set with ftruncate, without writing data, so large sizes cost little. An existing
// file is emptied first.
void make_file(const std::string &path, long size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    if (size > 0) {
        EXPECT_EQ(ftruncate(fd, size), 0) << path;
    }
    close(fd);
}

void make_symlink(const std::string &target, const std::string &path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path << ": " << strerror(errno);
}

void make_fifo(const std::string &path) {
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path << ": " << strerror(errno);
}

void make_socket(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0) << strerror(errno);
    struct sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating NUL copied below.
    ASSERT_LT(path.size(), sizeof sa.sun_path) << path;
    memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa), 0) << path << ": " << strerror(errno);
    // The socket's directory entry made by bind remains after the descriptor is closed.
    close(fd);
}

// Sets the access time too, and changes a symlink itself. For a directory, call it after the
// entries are made, since adding one updates the mtime.
void set_mtime(const std::string &path, time_t mtime) {
    struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path << ": " << strerror(errno);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string &path) {
    std::string s;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
    close(fd);
    return s;
}

void write_file(const std::string &path, const std::string &text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << strerror(errno);
    ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
}

#ifdef FAULTINJECT_LIB
// Runs dirvex in the fixture root with the fault library preloaded and the given FAULT_* words.
run_result_t run_faulty(const fixture_t &fx, const std::vector<std::string> &args,
                        const std::vector<std::string> &faults) {
    // A sanitizer runtime wants to come first among the libraries; here it comes second.
    static const bool asan_options_set = [] {
        const char *old = getenv("ASAN_OPTIONS");
        std::string v = old && *old ? std::string(old) + ":" : "";
        // The option is appended to existing ones, so "a=1" becomes
        // "a=1:verify_asan_link_order=0". It is set once in the test process itself, and
        // run_dirvex passes it on when copying environ.
        return setenv("ASAN_OPTIONS", (v + "verify_asan_link_order=0").c_str(), 1) == 0;
    }();
    EXPECT_TRUE(asan_options_set);
    run_options_t o;
    o.cwd = fx.root;
    o.preload = FAULTINJECT_LIB;
    o.env = faults;
    return run_dirvex(args, o);
}
#endif

run_options_t in_dir(const std::string &cwd) {
    run_options_t o;
    o.cwd = cwd;
    return o;
}

// Falls back to the path as given when it cannot be resolved, for instance because it does not
// exist.
std::string real_path(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// The command runs in the fixture root with the same controlled environment as dirvex; its stderr
// and exit status are discarded.
std::string sh(const fixture_t &fx, const std::string &cmd) {
    run_options_t o;
    o.exe = "/bin/sh";
    return run_in(fx, {"sh", "-c", cmd}, o).out;
}

bool have(const std::string &tool) { return system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b", and empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An empty result means that none of these places has an executable setpriv.
std::string find_setpriv() {
    for (const char *p : {"/usr/bin/setpriv", "/bin/setpriv", "/usr/sbin/setpriv"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

// Zero padding makes byte order equal numeric order up to 999999: 7 gives "f000007".
std::string numbered_name(int i) {
    char name[16];
    snprintf(name, sizeof name, "f%06d", i);
    return name;
}

void make_numbered_files(const std::string &dir, int count) {
    for (int i = 0; i < count; i++) make_file(dir + "/" + numbered_name(i));
}

void make_src_tree(const fixture_t &fx) {
    make_dir(fx.path("src"));
    make_file(fx.path("src/a.c"), 1234);
    make_dir(fx.path("src/lib"));
    make_file(fx.path("src/lib/x.o"), 88);
    // The target is relative to the link's own directory, so it resolves to src/a.c.
    make_symlink("a.c", fx.path("src/link"));
}
