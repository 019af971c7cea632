// End-to-end harness: fixture trees made at test time and runs of the built binary.
#pragma once

#include <string>
#include <vector>
#include <ctime>

struct run_result_t {
    std::string out;   // everything written to standard output
    std::string err;   // everything written to standard error
    int status;        // exit status, or 128 + signal number
};

struct run_options_t {
    std::string cwd = {};                  // working directory, "" to keep the test's own
    std::vector<std::string> env = {};     // extra NAME=value words, replacing inherited ones (TZ=UTC is always set)
    std::string stdout_path = {};          // redirect standard output to this file instead of capturing
    std::string preload = {};              // LD_PRELOAD value, "" for none
    std::string exe = {};                  // binary to run, "" for the built dirvex
};

/// A fresh temporary directory, removed with everything below it when the fixture ends.
struct fixture_t {
    std::string root;
    fixture_t();
    ~fixture_t();
    fixture_t(const fixture_t &) = delete;
    fixture_t &operator=(const fixture_t &) = delete;
    /// Absolute path of a name below the fixture root.
    std::string path(const std::string &rel) const;
};

/// Path of the built dirvex binary.
const std::string &dirvex_bin();
/// Runs a program (args[0] is word 0, found as opts.exe or dirvex) with TZ=UTC, COLUMNS and DIRVEX_CONFIG_PATH unset and
/// LC_ALL=C unless opts.env sets LC_ALL.
run_result_t run_dirvex(const std::vector<std::string> &args, const run_options_t &opts = {});

/// Runs args with the fixture's root as working directory; a relative opts.cwd is taken below it.
run_result_t run_in(const fixture_t &fx, const std::vector<std::string> &args, run_options_t opts = {});
/// Runs args in the fixture root with the fault-injection library preloaded and the given FAULT_* words.
run_result_t run_faulty(const fixture_t &fx, const std::vector<std::string> &args,
                        const std::vector<std::string> &faults);
/// Expects standard output, standard error and exit status exactly.
void expect_run(const run_result_t &r, const std::string &out, const std::string &err, int status);
/// " %10ld" of the size of path itself: the field of a long listing that depends on the file system.
std::string size_field(const std::string &path);

// Fixture makers; paths are absolute or relative to the process cwd. Each fails the test on error.
void make_dir(const std::string &path);
void make_file(const std::string &path, long size = 0);
void make_symlink(const std::string &target, const std::string &path);
void make_fifo(const std::string &path);
/// A UNIX-domain socket bound at path (left in place when the socket is closed).
void make_socket(const std::string &path);
/// Sets the modification time (seconds since the epoch) of path itself, links not followed.
void set_mtime(const std::string &path, time_t mtime);
/// Reads a whole file.
std::string read_file(const std::string &path);
/// Writes a whole file.
void write_file(const std::string &path, const std::string &text);
/// Run options for a run in the given working directory.
run_options_t in_dir(const std::string &cwd);
/// The path with every link resolved, or the path itself when it cannot be resolved.
std::string real_path(const std::string &path);
/// The name of file i of make_numbered_files: "f" and six digits.
std::string numbered_name(int i);
/// Makes count empty files f000000, f000001, ... in dir.
void make_numbered_files(const std::string &dir, int count);
/// Standard output of a shell command run in the fixture's root.
std::string sh(const fixture_t &fx, const std::string &cmd);
/// Whether a command of that name is on the PATH (an oracle a test may skip without).
bool have(const std::string &tool);
/// The text's lines, without their newlines.
std::vector<std::string> lines_of(const std::string &text);
/// Path of setpriv, which runs a command as another user; "" when it is missing.
std::string find_setpriv();
/// The tree of the manual's HTML example: src with a.c (1234 bytes), lib/x.o (88) and link -> a.c.
void make_src_tree(const fixture_t &fx);
