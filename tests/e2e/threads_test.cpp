// End-to-end: the read-ahead walker prints exactly what the walk on the main thread
// alone prints, on random trees and options, when threads or descriptors run short,
// when a worker meets a fault, in a large directory read in ranges, and while the
// tree changes (memory refused to a worker: walker_faults_test.cpp).
#include "harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

// A run with DIRVEX_THREADS set to threads ("" for the default count), in the fixture root.
run_result_t run_threads(const fixture_t &fx, const std::vector<std::string> &args, const std::string &threads,
                         std::vector<std::string> env = {}, const std::string &preload = "") {
    run_options_t o;
    o.env = env;
    o.env.push_back("DIRVEX_THREADS=" + threads);
    o.preload = preload;
    if (!preload.empty()) o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return run_in(fx, args, o);
}

void expect_same(const run_result_t &got, const run_result_t &want) {
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.status, want.status);
}

// A random tree below dir: directories, empty ones, files of random sizes and times
// (ties included), links to files, to directories and dangling, and a FIFO now and then.
void make_random_tree(std::mt19937 &rng, const std::string &dir, int depth, int *budget) {
    static const char *const stems[] = {"a", "b", "B", ".hidden", "x.c", "x.h", "lib", "img.png", "a b", "zz", "é"};
    int entries = static_cast<int>(rng() % 24);
    for (int i = 0; i < entries && *budget > 0; i++, --*budget) {
        std::string name = std::string(stems[rng() % std::size(stems)]) + std::to_string(rng() % 50);
        std::string path = dir + "/" + name;
        struct stat sb;
        if (lstat(path.c_str(), &sb) == 0) continue;
        int kind = static_cast<int>(rng() % 10);
        if (kind < 3 && depth < 6) {
            make_dir(path);
            make_random_tree(rng, path, depth + 1, budget);
        } else if (kind == 3) {
            make_symlink(rng() % 2 ? "../" + name : "lib" + std::to_string(rng() % 50), path);
        } else if (kind == 4 && rng() % 8 == 0) {
            make_fifo(path);
        } else {
            make_file(path, static_cast<long>(rng() % 4) * 1000);
        }
        set_mtime(path, 1700000000 + static_cast<time_t>(rng() % 4) * 86400);
    }
    set_mtime(dir, 1700000000 + static_cast<time_t>(rng() % 4) * 86400);
}

// Random trees and options: the default thread count and 2, 3 and 32 threads print what one prints.
TEST(threads, random_trees_list_the_same_with_any_thread_count) {
    static const std::vector<std::string> option_sets[] = {
        {},           {"-l"},           {"-t"},         {"-z", "-r"},   {"-d"},         {"-D", "2"},
        {"-f", "*.c"}, {"-V", "4"},     {"-V", "6", "-l"}, {"-H"},      {"-h", "-t", "-r"}, {"-V", "9", "-z", "-d"},
        {"--exclude=a*", "-V", "6"}, {"--exclude=*/lib*", "-l"}, {"--prune", "-f", "*.h"}, {"--dirs-first", "-t"},
        {"--one-file-system", "-V", "6", "-z"}, {"--json", "-l"}, {"--html-page", "-t"},
    };
    std::mt19937 rng(20261230);
    for (int round = 0; round < 6; round++) {
        fixture_t fx;
        make_dir(fx.path("t"));
        int budget = 300 + static_cast<int>(rng() % 900);
        make_random_tree(rng, fx.path("t"), 1, &budget);
        for (int k = 0; k < 4; k++) {
            std::vector<std::string> args = {"dirvex"};
            for (const auto &a : option_sets[rng() % std::size(option_sets)]) args.push_back(a);
            args.push_back("t");
            if (rng() % 3 == 0) args.push_back("t");   // a second operand: the workers start once
            std::string label = "round " + std::to_string(round) + ":";
            for (const auto &a : args) label += " " + a;
            SCOPED_TRACE(label);
            run_result_t one = run_threads(fx, args, "1");
            for (const char *n : {"", "2", "3", "32"}) {
                SCOPED_TRACE(std::string("threads ") + n);
                expect_same(run_threads(fx, args, n), one);
            }
        }
    }
}

// Large directories, whose readers rank the entries and share their status calls with
// the other workers and the printer: every ordering, ties of time and size included,
// is the one the printer's own sort gives.
TEST(threads, large_directories_ranked_by_their_readers) {
    fixture_t fx;
    static const char *const stems[] = {"a", "B", "é", "z", ".h", "a b", "~"};
    make_dir(fx.path("big"));
    for (int d = 0; d < 3; d++) {
        std::string dir = fx.path("big/d" + std::to_string(d));
        make_dir(dir);
        for (int i = 0; i < 1500; i++) {
            std::string path = dir + "/" + stems[i % 7] + std::to_string(i * 7919 % 1500);
            if (i % 97 == 0) {
                make_dir(path);
                make_file(path + "/inside", i % 3);
            } else if (i % 101 == 0) {
                make_symlink("target" + std::to_string(i), path);
            } else {
                make_file(path, (i % 5) * 100);
            }
            set_mtime(path, 1700000000 + (i % 4) * 86400);
        }
    }
    for (const std::vector<std::string> &opts :
         {std::vector<std::string>{}, {"-r"}, {"-t"}, {"-t", "-r"}, {"-z"}, {"-z", "-r", "-l"}, {"-d", "-t"},
          {"--dirs-first"}, {"--dirs-first", "-z", "-r"}}) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), opts.begin(), opts.end());
        args.push_back("big");
        std::string label;
        for (const auto &o : opts) label += " " + o;
        SCOPED_TRACE(label);
        run_result_t one = run_threads(fx, args, "1");
        for (const char *n : {"2", "5", "32"}) expect_same(run_threads(fx, args, n), one);
    }
}

// Subdirectories whose keys all tie (one time, one size), more of them than the
// jobs made at once: the readers order them as the printer does, ties included,
// and every ordering lists what one thread lists.
TEST(threads, children_with_equal_keys_list_as_one_thread_lists_them) {
    fixture_t fx;
    make_dir(fx.path("ties"));
    for (int i = 0; i < 600; i++) {
        std::string dir = fx.path("ties/" + numbered_name(i * 7 % 600));
        make_dir(dir);
        if (i % 3 == 0) make_dir(dir + "/inner");
        if (i % 5 == 0) make_file(fx.path("ties/file" + std::to_string(i)));
        if (i % 3 == 0) set_mtime(dir + "/inner", 1700000000);
        set_mtime(dir, 1700000000);
    }
    for (const std::vector<std::string> &opts :
         {std::vector<std::string>{"-t"}, {"-z"}, {"-t", "-r"}, {"--sort=size", "-r"}, {"--dirs-first", "-t"},
          {"--dirs-first", "-z", "-r"}, {"--sort=none"}, {"--dirs-first", "--sort=none", "-r"}}) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), opts.begin(), opts.end());
        args.push_back("ties");
        std::string label;
        for (const auto &o : opts) label += " " + o;
        SCOPED_TRACE(label);
        run_result_t one = run_threads(fx, args, "1");
        for (const char *n : {"2", "16", "64"}) expect_same(run_threads(fx, args, n), one);
    }
}

// A directory larger than the read-ahead window behind a sibling that keeps the
// printer busy: its reader waits for room, or goes on once the printer comes to it,
// and every entry is listed in order whatever the thread count.
TEST(threads, large_directory_behind_a_busy_sibling) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/a"));
    for (int d = 0; d < 300; d++) {
        make_dir(fx.path("t/a/d" + std::to_string(d)));
        for (int f = 0; f < 20; f++) make_file(fx.path("t/a/d" + std::to_string(d) + "/f" + std::to_string(f)));
    }
    make_dir(fx.path("t/b"));
    make_numbered_files(fx.path("t/b"), 50000);
    run_result_t one = run_threads(fx, {"dirvex", "-l", "t"}, "1");
    ASSERT_EQ(one.status, 0);
    for (const char *n : {"2", "16", "64"}) expect_same(run_threads(fx, {"dirvex", "-l", "t"}, n), one);
}

// A tree of 40 directories of 30 files each: enough directories for every worker.
std::string make_wide_tree(const fixture_t &fx) {
    make_dir(fx.path("w"));
    for (int d = 0; d < 40; d++) {
        std::string dir = fx.path("w/d" + std::to_string(100 + d));
        make_dir(dir);
        for (int f = 0; f < 30; f++) make_file(dir + "/f" + std::to_string(f));
    }
    return "w";
}

// --threads takes a count of at least 1; the environment variable is only a default.
TEST(threads, thread_count_option_and_environment) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/f"));
    const std::string listing = "t/\n  +-- f\n";
    for (const std::string bad : {"0", "-2", "x", "", "3x"}) {
        SCOPED_TRACE(bad);
        run_result_t r = run_threads(fx, {"dirvex", "--threads=" + bad, "t"}, "");
        EXPECT_EQ(r.out, "");
        const std::string head = "dirvex: invalid argument '" + bad +
                                 "' for '--threads': use a number of at least 1\nusage : dirvex [options] directory ...\n";
        EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
        EXPECT_EQ(r.status, 2);
    }
    // Only a plain decimal number that an int holds: no blank, no sign.
    const std::string usage = run_threads(fx, {"dirvex", "-v"}, "").err;
    const struct { std::string word, why; } strict[] = {
        {" 4", "at least 1"}, {"+5", "at least 1"}, {"4 ", "at least 1"}, {"-0", "at least 1"},
        {"2147483648", "at most 2147483647"}, {"99999999999999999999", "at most 2147483647"},
    };
    for (const auto &c : strict) {
        expect_run(run_threads(fx, {"dirvex", "--threads=" + c.word, "t"}, ""), "",
                   "dirvex: invalid argument '" + c.word + "' for '--threads': use a number of " + c.why + "\n" + usage, 2);
    }
    run_result_t missing = run_threads(fx, {"dirvex", "--threads"}, "");
    EXPECT_EQ(missing.err.rfind("dirvex: option '--threads' requires an argument\nusage : dirvex", 0), 0u) << missing.err;
    EXPECT_EQ(missing.status, 2);
    for (const char *good : {"--threads=1", "--threads=2", "--threads=007", "--threads=100000", "--threads=2147483647"}) {
        SCOPED_TRACE(good);
        expect_run(run_threads(fx, {"dirvex", good, "t"}, ""), listing, "", 0);
    }
    for (const char *env : {"1", "7", "0", "abc", "-3", "", " 4", "+5", "99999999999999999999"}) {
        SCOPED_TRACE(std::string("DIRVEX_THREADS=") + env);
        expect_run(run_threads(fx, {"dirvex", "t"}, env), listing, "", 0);
    }
}

// Few descriptors: the walk uses fewer workers, or none, and prints the same listing, also when
// inherited descriptors leave less room than the limit suggests.
TEST(threads, descriptor_limit_leaves_the_listing_unchanged) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is needed to lower the limit";
    fixture_t fx;
    const std::string tree = make_wide_tree(fx);
    run_result_t one = run_threads(fx, {"dirvex", "-l", tree}, "1");
    ASSERT_EQ(one.status, 0);
    const std::string run = "exec \"$0\" --threads=16 -l " + tree;
    const std::string scripts[] = {
        "ulimit -n 8; " + run,
        "ulimit -n 12; " + run,
        "ulimit -n 24; exec 3<. 4<. 5<. 6<. 7<. 8<. 9<.; for i in 0 1 2 3 4 5 6 7 8 9; do exec {fd}<.; done; " + run,
    };
    for (const auto &script : scripts) {
        SCOPED_TRACE(script);
        run_options_t o;
        o.exe = "/bin/bash";
        expect_same(run_in(fx, {"bash", "-c", script, dirvex_bin()}, o), one);
    }
}

// Whether a directory is on ext4 and hashed: one that large is then read in ranges.
bool hashed_ext4(const std::string &dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    struct statfs fs;
    int flags = 0;
    bool yes = fd >= 0 && fstatfs(fd, &fs) == 0 && fs.f_type == 0xEF53 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
               (flags & FS_INDEX_FL);
    if (fd >= 0) close(fd);
    return yes;
}

// Why dir is read by one reader whatever the threads, or null when it is read in ranges.
const char *why_one_reader(const std::string &dir) {
    if (!hashed_ext4(dir)) return "not a hashed ext4 directory: read by one reader";
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2) return "one processor";
    return nullptr;
}

// A directory of 40,000 entries, large enough for several ranges, with files
// of some sizes, subdirectories, links and a FIFO among them.
void make_large_directory(const std::string &dir) {
    make_dir(dir);
    for (int i = 0; i < 40000; i++) {
        std::string path = dir + "/" + numbered_name(i) + std::string(static_cast<size_t>(i % 7), 'x');
        if (i % 2000 == 7) {
            make_dir(path);
            make_file(path + "/in");
        } else if (i % 997 == 3) {
            make_symlink(i % 2 ? "../h" : "nowhere", path);
        } else {
            make_file(path, i % 5 == 0 ? i % 3000 : 0);
            set_mtime(path, 1700000000 + static_cast<time_t>(i % 11) * 3600);
        }
    }
    make_fifo(dir + "/pipe");
}

// A large hashed directory is read in ranges by threads of their own (more
// directories are opened than one reader opens): the entries, their order (read
// order with --sort=none), the counts, and what a failed read or memory refused to
// those threads leaves, are those of one reader.
TEST(threads, large_hashed_directory_in_ranges_lists_what_one_reader_lists) {
    fixture_t fx;
    make_large_directory(fx.path("h"));
    if (const char *why = why_one_reader(fx.path("h"))) GTEST_SKIP() << why;
    const std::string count = fx.path("opens");
    auto opens = [&](const std::string &threads) {
        run_faulty(fx, {"dirvex", "h"}, {"DIRVEX_THREADS=" + threads, "FAULT_COUNT_OPENDIR=" + count});
        return std::stol(read_file(count));
    };
    EXPECT_GT(opens("8"), opens("1"));
    const std::vector<std::vector<std::string>> option_sets = {
        {}, {"-l"}, {"--sort=none"}, {"-r", "-t"}, {"-V", "1"}, {"-d"}, {"-z", "--dirs-first"}, {"-D", "1", "-f", "*7x*"},
    };
    for (const auto &opts : option_sets) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), opts.begin(), opts.end());
        args.push_back("h");
        const run_result_t one = run_threads(fx, args, "1");
        ASSERT_EQ(one.status, 0);
        for (const char *threads : {"2", "8", "16"}) {
            SCOPED_TRACE(args.size() > 2 ? args[1] + " threads " + threads : std::string("threads ") + threads);
            expect_same(run_threads(fx, args, threads), one);
        }
    }
    // A read that fails ends the directory where one reader would stop; memory
    // refused there aborts after the same lines. Some of these names lie in later ranges.
    for (int i : {5, 9000, 17777, 26000, 39999}) {
        const std::string name = numbered_name(i) + std::string(static_cast<size_t>(i % 7), 'x');
        for (const char *err : {"EIO", "ENOMEM"}) {
            SCOPED_TRACE(name + " " + err);
            std::vector<std::string> faults = {"FAULT_READDIR=" + name, std::string("FAULT_READDIR_ERRNO=") + err};
            const run_result_t one = run_threads(fx, {"dirvex", "--sort=none", "h"}, "1", faults, FAULTINJECT_LIB);
            expect_same(run_threads(fx, {"dirvex", "--sort=none", "h"}, "8", faults, FAULTINJECT_LIB), one);
        }
    }
    // Memory refused to the threads at their first allocations and later ones.
    const run_result_t one = run_threads(fx, {"dirvex", "-l", "h"}, "1");
    for (const char *after : {"0", "2", "6", "30", "300"}) {
        SCOPED_TRACE(std::string("worker allocations before the refusal: ") + after);
        expect_same(run_threads(fx, {"dirvex", "-l", "h"}, "8", {std::string("FAULT_WORKER_MALLOC_AFTER=") + after},
                                FAULTINJECT_LIB),
                    one);
    }
}

// A hashed directory keeps its size when most of its entries are removed: read in
// ranges, the few left lie in ranges of none, one or a few entries, where a
// range must tell whether an entry alone in it lies there or further on. Each is
// listed once and in place, as by one reader.
TEST(threads, sparse_ranges_of_a_large_hashed_directory_list_each_entry_once) {
    fixture_t fx;
    make_large_directory(fx.path("h"));
    if (const char *why = why_one_reader(fx.path("h"))) GTEST_SKIP() << why;
    // The reader takes some 1,830 of these names before the ranges start: the
    // counts from 1,900 down leave the ranges fewer and fewer of them, then none.
    std::vector<int> keeps = {4000, 2400};
    for (int keep = 1900; keep >= 1790; keep -= 2) keeps.push_back(keep);
    int left = 40000;
    for (int keep : keeps) {
        for (; left > keep; left--) {
            const int i = left - 1;
            const std::string path = fx.path("h/" + numbered_name(i) + std::string(static_cast<size_t>(i % 7), 'x'));
            ASSERT_EQ(i % 2000 == 7 ? (unlink((path + "/in").c_str()) | rmdir(path.c_str())) : unlink(path.c_str()), 0)
                << path;
        }
        for (const char *order : {"--sort=none", "-r"}) {
            if (keep < 2400 && order[1] == 'r') continue;
            const run_result_t one = run_threads(fx, {"dirvex", order, "h"}, "1");
            SCOPED_TRACE(std::to_string(keep) + " entries " + order);
            expect_same(run_threads(fx, {"dirvex", order, "h"}, "16"), one);
        }
    }
}

// Threads that cannot be created: fewer workers, or the walk on the main thread alone.
TEST(threads, thread_creation_failure_leaves_the_listing_unchanged) {
    fixture_t fx;
    const std::string tree = make_wide_tree(fx);
    run_result_t one = run_threads(fx, {"dirvex", "-t", tree}, "1");
    for (const char *after : {"0", "1", "3"}) {
        SCOPED_TRACE(std::string("threads created: ") + after);
        expect_same(run_threads(fx, {"dirvex", "-t", tree}, "8", {std::string("FAULT_THREADS_AFTER=") + after},
                                FAULTINJECT_LIB),
                    one);
    }
}

// Faults met by a worker (an entry that vanished, a directory that cannot be opened) give the
// same messages at the same place: stdout and stderr on one pipe, each dump line flushed.
TEST(threads, faults_met_by_workers_report_at_the_same_place) {
    if (access("/bin/sh", X_OK) != 0) GTEST_SKIP() << "sh is needed to join the streams";
    fixture_t fx;
    const std::string tree = make_wide_tree(fx);
    make_file(fx.path("w/d120/victim"));
    make_file(fx.path("w/d133/victim"));
    const std::string faults[] = {"FAULT_LSTAT_NAME=victim", "FAULT_OPENDIR=d107", "FAULT_OPENDIR=w"};
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault);
        run_options_t o;
        o.exe = "/bin/sh";
        o.preload = FAULTINJECT_LIB;
        o.env = {fault, "ASAN_OPTIONS=verify_asan_link_order=0", "DIRVEX_THREADS=1"};
        const std::vector<std::string> args = {"sh", "-c", "exec \"$0\" -V 4 " + tree + " 2>&1", dirvex_bin()};
        run_result_t one = run_in(fx, args, o);
        EXPECT_NE(one.out.find("error"), std::string::npos) << one.out;
        o.env.back() = "DIRVEX_THREADS=8";
        expect_same(run_in(fx, args, o), one);
    }
}

// Deep chains, whose directories a worker opens by name from the one it stands in:
// the same listing and the same messages at the same place as one thread, and a deep
// directory swapped for a link to the outside is never followed.
TEST(threads, deep_chains_read_from_where_the_worker_stands) {
    if (access("/bin/sh", X_OK) != 0) GTEST_SKIP() << "sh is needed to join the streams";
    fixture_t fx;
    make_dir(fx.path("deep"));
    for (int c = 0; c < 4; c++) {
        std::string d = fx.path("deep/c" + std::to_string(c));
        for (int l = 0; l < 24; l++, d += "/l" + std::to_string(l)) {
            make_dir(d);
            make_file(d + "/f");
            if (c == 1 && l == 15) make_file(d + "/victim");
        }
    }
    const std::string swap_dir = fx.path("deep/c2/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/l11/l12/l13/l14/l15/l16/l17/l18");
    make_file(swap_dir + "/inside");
    make_dir(fx.path("outside"));
    make_file(fx.path("outside/SECRET"));
    make_symlink(fx.path("outside"), swap_dir + "x");

    for (const std::string fault : {"FAULT_LSTAT_NAME=victim", "FAULT_OPENDIR=l20", "FAULT_OPENDIR=l18/l19"}) {
        SCOPED_TRACE(fault);
        run_options_t o;
        o.exe = "/bin/sh";
        o.preload = FAULTINJECT_LIB;
        o.env = {fault, "ASAN_OPTIONS=verify_asan_link_order=0", "DIRVEX_THREADS=1"};
        const std::vector<std::string> args = {"sh", "-c", "exec \"$0\" -V 4 -l deep 2>&1", dirvex_bin()};
        run_result_t one = run_in(fx, args, o);
        EXPECT_NE(one.out.find("error"), std::string::npos) << one.out;
        for (const char *n : {"2", "5", "32"}) {
            o.env.back() = std::string("DIRVEX_THREADS=") + n;
            expect_same(run_in(fx, args, o), one);
        }
    }

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string a = swap_dir, b = swap_dir + "x";
        while (!stop.load(std::memory_order_relaxed))
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    for (int i = 0; i < 100; i++) {
        run_result_t r = run_threads(fx, {"dirvex", "deep"}, i % 2 ? "3" : "8");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("SECRET"), std::string::npos) << r.out;
    }
    stop = true;
    swapper.join();
}

// A tree that changes while several workers read it: the run completes, each message is one
// of the walk's own, nothing from outside the tree shows and every entry left alone is listed.
// w/big is large enough for its status calls to be shared among the workers while its names
// are still being read.
TEST(threads, tree_changing_under_the_workers) {
    fixture_t fx;
    make_wide_tree(fx);
    make_dir(fx.path("w/big"));
    for (int f = 0; f < 1500; f++) make_file(fx.path("w/big/f" + std::to_string(f)));
    make_dir(fx.path("outside"));
    make_file(fx.path("outside/SECRET"));
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (unsigned i = 0; !stop.load(); i++) {
            std::string big = fx.path("w/big/f" + std::to_string(i * 7 % 750));   // f750 on stay
            unlink(big.c_str());
            if (i % 2) {
                if (symlink("../../outside", big.c_str()) != 0) continue;
            } else {
                std::string sub = fx.path("w/big/s" + std::to_string(i % 5));
                rmdir(sub.c_str()), mkdir(sub.c_str(), 0755), close(creat(big.c_str(), 0644));
            }
            std::string d = fx.path("w/d" + std::to_string(100 + i % 40));
            std::string n = d + "/tmp" + std::to_string(i % 7);
            if (i % 3 == 0) {
                rmdir(n.c_str()), mkdir(n.c_str(), 0755);
            } else if (i % 3 == 1) {
                unlink((d + "/f" + std::to_string(i % 30)).c_str());
                if (symlink("../../outside", (d + "/f" + std::to_string(i % 30)).c_str()) != 0) continue;
            } else {
                unlink((d + "/f" + std::to_string(i % 30)).c_str());
                close(creat((d + "/f" + std::to_string(i % 30)).c_str(), 0644));
            }
        }
    });
    for (int i = 0; i < 30; i++) {
        for (const char *n : {"2", "8", "32"}) {
            run_result_t r = run_threads(fx, {"dirvex", i % 2 ? "-l" : "-d", "w"}, n);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out.rfind("w/", 0), 0u);
            EXPECT_EQ(r.out.find("SECRET"), std::string::npos);
            for (int f = 750; i % 2 && f < 1500; f++)
                EXPECT_NE(r.out.find("+-- f" + std::to_string(f) + " "), std::string::npos) << f;
            size_t start = 0;
            for (size_t nl; (nl = r.err.find('\n', start)) != std::string::npos; start = nl + 1) {
                std::string line = r.err.substr(start, nl - start);
                EXPECT_TRUE(line.rfind("node error ", 0) == 0 || line.rfind("error opendir w/", 0) == 0) << line;
            }
            EXPECT_EQ(start, r.err.size()) << "a message without its newline";
        }
    }
    stop = true;
    churn.join();
}

}  // namespace
