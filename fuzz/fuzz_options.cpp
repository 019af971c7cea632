// Fuzz target: the option reader and the pattern-file reader fed with arbitrary bytes.
// Only --help and --version may end option reading with status 0; every other exit is 2.
// The input, split at its NUL bytes, gives the command-line words after word 0; the whole
// input is also a pattern file, whose patterns are checked against a plain reading of the
// line rules (reads of at most 255 bytes, one line feed removed, empty texts skipped).
// usage() ends the process through exit(), which the link wraps: here it jumps back.
#include "dirvex.h"
#include "pattern_list.h"
#include "settings.h"
#include "branch.h"
#include "columns.h"
#include "du.h"
#include "exclude.h"
#include "filter.h"
#include "fromfile.h"
#include "gitignore.h"
#include "html_page.h"
#include "hyperlink.h"
#include "json.h"
#include "comforts.h"
#include "order.h"
#include "prune.h"
#include "xmalloc.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

constexpr size_t MAX_WORDS = 64;
const char pattern_path[] = "patterns";   // in the working directory the target made

jmp_buf exit_jump;        // where a caught exit() returns to
bool catching_exit;       // exit() jumps back instead of ending the process
int exit_status;          // status of the caught exit()
FILE *devnull;            // stands in for standard error: getopt and usage are chatty
char work_dir[] = "/tmp/dirvex-fuzz-XXXXXX";

void remove_work_dir() {
    unlink((std::string(work_dir) + "/" + pattern_path).c_str());
    rmdir(work_dir);
}

[[noreturn]] void finding(const char *what) {
    fprintf(stderr, "finding: %s\n", what);
    __builtin_trap();
}

void reset_settings() {
    opt_verbose = 0;
    opt_longprint = 0;
    opt_revsort = 0;
    opt_dironly = 0;
    opt_ncolumns = 79;
    opt_maxdepth = 0;
    opt_html = 0;
    opt_json = false;
    opt_html_page = 0;
    opt_html_base = nullptr;
    sort_function = sort_by_name;
    opt_human_readable = 0;
    opt_dirs_first = 0;
    opt_summary = 0;
    opt_prune = 0;
    opt_filelimit = -1;
    opt_fromfile = nullptr;
    opt_null = false;
    opt_du = DU_OFF;
    order_read_kept = false;
    branch_set_charset("ascii");
    hyperlink_set_when("never");
    exclude_reset();
    gitignore_reset();
    column_options = {};
    opt_hide_dotfiles = false;
    filter_clear_types();
    program_name = "dirvex";
    optind = 0;   // glibc: start a new scan from scratch
}

// Empties the pattern list; copies made from pattern files (outside words) are the caller's to free.
void clear_patterns(const char *words, size_t size) {
    for (int i = 0; i < opt_count_fnmatch; i++) {
        const char *p = opt_fnmatch[i];
        if (!(p >= words && p < words + size)) free(opt_fnmatch[i]);
    }
    if (opt_fnmatch) xfree(opt_fnmatch);
    opt_fnmatch = nullptr;
    opt_count_fnmatch = 0;
}

// The patterns that the line rules give for a file of these bytes.
std::vector<std::string> expected_patterns(const uint8_t *data, size_t size) {
    std::vector<std::string> patterns;
    size_t pos = 0;
    while (pos < size) {
        size_t n = 0;   // one read: at most 255 bytes, ending after a line feed
        while (n < 255 && pos + n < size && (n == 0 || data[pos + n - 1] != '\n')) n++;
        std::string text(reinterpret_cast<const char *>(data + pos), n);
        pos += n;
        text.resize(strlen(text.c_str()));   // a NUL byte ends the text of its read
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty()) patterns.push_back(text);
    }
    return patterns;
}

// Runs fn with exit() caught and standard error silenced; returns false when it exited.
template <typename F> bool run_catching_exit(F fn) {
    FILE *saved = stderr;
    stderr = devnull;
    catching_exit = true;
    bool returned = setjmp(exit_jump) == 0;
    if (returned) fn();
    catching_exit = false;
    stderr = saved;
    return returned;
}

void check_pattern_file(const uint8_t *data, size_t size) {
    FILE *fp = fopen(pattern_path, "wb");
    if (!fp) finding("cannot write the pattern file");
    if (size) fwrite(data, 1, size, fp);
    fclose(fp);
    if (!run_catching_exit([] { pattern_file(pattern_path); })) finding("pattern_file exited on a readable file");
    std::vector<std::string> want = expected_patterns(data, size);
    if (opt_count_fnmatch != static_cast<int>(want.size())) finding("pattern count differs from the line rules");
    for (int i = 0; i < opt_count_fnmatch; i++)
        if (want[i] != opt_fnmatch[i]) finding("pattern text differs from the line rules");
    clear_patterns(nullptr, 0);
}

void check_settings(int first, int argc) {
    if (first < 1 || first > argc) finding("first operand outside the words");
    if ((opt_fnmatch == nullptr) != (opt_count_fnmatch == 0)) finding("pattern array and count disagree");
    for (int i = 0; i < opt_count_fnmatch; i++)
        if (!opt_fnmatch[i] || !opt_fnmatch[i][0]) finding("empty pattern in the list");
    if (opt_maxdepth < 0) finding("negative depth accepted");
    if (opt_html != 0 && opt_html != 'h' && opt_html != 'H') finding("bad HTML mode");
    if (opt_json && (opt_html || opt_verbose > 0)) finding("--json accepted with HTML or debug output");
    if ((opt_longprint | opt_revsort | opt_dironly) & ~1) finding("flag other than 0 or 1");
    if (opt_html_page && opt_html) finding("--html-page accepted together with -h or -H");
    if (opt_html_base && !opt_html_page) finding("--base accepted without --html-page");
    if (opt_filelimit < -1 || opt_filelimit > 2147483647L) finding("file limit out of range");
    if (opt_filelimit >= 0 && (opt_prune || opt_json || opt_html_page)) finding("--filelimit accepted with --prune, --json or --html-page");
    if (opt_null && !opt_fromfile) finding("--null accepted without --fromfile");
    if (opt_fromfile && (first < argc || opt_longprint || sort_function == sort_by_mtime || sort_function == sort_by_size))
        finding("--fromfile accepted with an operand or an option that needs a status");
    if (opt_du != DU_OFF && opt_du != DU_APPARENT && opt_du != DU_DISK) finding("unknown --du mode");
    if (opt_du && !opt_longprint) finding("--du without the long listing");
    // --dirs-first puts its own ordering in front of the chosen one.
    sort_function_t order = sort_function;
    if (opt_dirs_first) return;
    if (order != sort_by_name && order != sort_by_mtime && order != sort_by_size && order != sort_by_version &&
        order != sort_by_none)
        finding("unknown ordering");
    if (order_read_kept != (order == sort_by_none)) finding("read order kept for another ordering");
}

// True when a word is --help or --version, or a prefix of one that getopt_long takes for it.
bool asks_help_or_version(const std::vector<char *> &argv) {
    for (const char *w : argv) {
        if (!w) break;
        size_t n = strlen(w);
        if (n >= 3 && (strncmp(w, "--help", n) == 0 || strncmp(w, "--version", n) == 0)) return true;
    }
    return false;
}

void check_options(const uint8_t *data, size_t size) {
    // Words are NUL-separated; '/' becomes '_' so that -F can only name files in the
    // target's empty working directory (never a device, a FIFO or an endless file).
    std::vector<char> words(data, data + size);
    words.push_back('\0');
    for (char &c : words)
        if (c == '/') c = '_';
    static char word0[] = "dirvex";
    std::vector<char *> argv = {word0};
    for (size_t i = 0; i < size && argv.size() <= MAX_WORDS; i++)
        if (i == 0 || words[i - 1] == '\0') argv.push_back(&words[i]);
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    reset_settings();
    int first = -1;
    if (run_catching_exit([&] { first = read_options(argc, argv.data()); }))
        check_settings(first, argc);
    else if (exit_status != 2 && !(exit_status == 0 && asks_help_or_version(argv)))
        finding("option error with a status other than 2");
    clear_patterns(words.data(), words.size());
}

}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (catching_exit) {
        exit_status = status;
        longjmp(exit_jump, 1);
    }
    __real_exit(status);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!mkdtemp(work_dir) || chdir(work_dir) != 0) finding("cannot make a working directory");
    atexit(remove_work_dir);
    devnull = fopen("/dev/null", "w");
    if (!devnull) finding("cannot open /dev/null");
    // --help and --version write to standard output: not to the fuzzer's console.
    if (dup2(fileno(devnull), STDOUT_FILENO) < 0) finding("cannot silence standard output");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    check_pattern_file(data, size);
    check_options(data, size);
    return 0;
}
