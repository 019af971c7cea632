// End-to-end: faults that only the read-ahead walker's threads meet. Memory refused
// to a worker at any of its allocations leaves that work to the printer, so the
// listing is the one of a single thread; a directory replaced between two operands
// is listed as it is now, never with what a worker saw of the old one.
#include "harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <sched.h>
#include <unistd.h>

namespace {

// A tree that reaches every allocation a worker makes: a directory of 3,000 entries
// (its status calls shared, a third of them links whose targets get blocks of their
// own, names longer than the 8-byte key prefix) and 40 small subdirectories with
// subdirectories of their own (jobs, subdirectory lists, heap growth, ranks).
std::string make_site_tree(const fixture_t &fx) {
    make_dir(fx.path("t"));
    make_dir(fx.path("t/big"));
    for (int i = 0; i < 3000; i++) {
        std::string name = fx.path("t/big/entry_with_a_long_name_" + std::to_string(i));
        if (i % 3 == 0) make_symlink("target_of_link_" + std::to_string(i), name);
        else make_file(name, i % 7);
        set_mtime(name, 1700000000 + (i % 5) * 86400);
    }
    make_dir(fx.path("t/sub"));
    for (int d = 0; d < 40; d++) {
        std::string dir = fx.path("t/sub/directory_" + std::to_string(d));
        make_dir(dir);
        make_dir(dir + "/inner");
        make_file(dir + "/inner/file");
        make_symlink("inner", dir + "/link");
    }
    return "t";
}

// The N-th allocation of the given thread refused, for every N of a sweep: every run lists
// exactly what one thread lists. Memory refused to the printer itself may end the run,
// but only with the one message and status 2.
// N runs densely over the first allocations and more sparsely up to last, which is
// past the end of a run's worker allocations (about 1,600 here, most of them the
// link blocks of the large directory, with its name-key blocks and rank merge last).
void sweep(const fixture_t &fx, const std::vector<std::string> &opts, const char *which, int last) {
    std::vector<std::string> one_args = {"dirvex", "--threads=1"};
    one_args.insert(one_args.end(), opts.begin(), opts.end());
    one_args.push_back("t");
    run_result_t one = run_in(fx, one_args);
    ASSERT_EQ(one.status, 0);
    for (const char *threads : {"--threads=2", "--threads=16"}) {
        std::vector<std::string> args = one_args;
        args[1] = threads;
        for (int n = 1; n <= last; n += n < 40 ? 1 : n < 400 ? 9 : 37) {
            SCOPED_TRACE(std::string(threads) + " " + which + "=" + std::to_string(n));
            run_result_t r = run_faulty(fx, args, {std::string(which) + "=" + std::to_string(n)});
            if (std::string(which) == "FAULT_MALLOC_NTH" && r.status == 2) {
                EXPECT_EQ(r.err, "Abort Memory exhaust.\n");
                EXPECT_EQ(one.out.compare(0, r.out.size(), r.out), 0) << "not a beginning of the listing";
                continue;
            }
            expect_run(r, one.out, one.err, one.status);
        }
    }
}

TEST(walker_faults, memory_refused_to_a_worker_leaves_its_work_to_the_printer) {
    fixture_t fx;
    make_site_tree(fx);
    sweep(fx, {}, "FAULT_WORKER_MALLOC_NTH", 2000);
    sweep(fx, {"-l", "-t"}, "FAULT_WORKER_MALLOC_NTH", 2000);
}

TEST(walker_faults, memory_refused_to_the_printer_ends_the_run_cleanly) {
    fixture_t fx;
    make_site_tree(fx);
    sweep(fx, {"-l"}, "FAULT_MALLOC_NTH", 700);
}

// Every worker allocation after the first few refused: the printer reads everything.
TEST(walker_faults, workers_without_any_memory) {
    fixture_t fx;
    make_site_tree(fx);
    run_result_t one = run_in(fx, {"dirvex", "--threads=1", "-l", "t"});
    for (const char *after : {"0", "1", "5", "60"}) {
        SCOPED_TRACE(std::string("worker allocations allowed: ") + after);
        expect_run(run_faulty(fx, {"dirvex", "--threads=16", "-l", "t"}, {std::string("FAULT_WORKER_MALLOC_AFTER=") + after}),
                   one.out, "", 0);
    }
}

// The first array the main thread grows is the queue that would hand the root to a
// worker: refused, the printer reads the root itself instead of waiting for it.
TEST(walker_faults, root_that_cannot_be_queued_is_read_by_the_printer) {
    fixture_t fx;
    make_site_tree(fx);
    run_result_t one = run_in(fx, {"dirvex", "--threads=1", "t"});
    expect_run(run_faulty(fx, {"dirvex", "--threads=4", "t"}, {"FAULT_MALLOC_NTH=1", "FAULT_REALLOC_ONLY=1"}),
               one.out, "", 0);
}

// A little address space: workers that cannot get their arenas or chunks leave the
// work to the printer, which fits.
TEST(walker_faults, small_address_space_lists_what_one_thread_lists) {
    if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is needed to lower the limit";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer runtime needs more address space than the limit";
#endif
    fixture_t fx;
    make_dir(fx.path("u"));
    make_dir(fx.path("u/big"));
    make_numbered_files(fx.path("u/big"), 3000);
    run_result_t one = run_in(fx, {"dirvex", "--threads=1", "u"});
    ASSERT_EQ(one.status, 0);
    run_options_t o;
    o.exe = "/bin/bash";
    expect_run(run_in(fx, {"bash", "-c", "ulimit -v 12000; exec \"$0\" --threads=16 u", dirvex_bin()}, o), one.out,
               "", 0);
}

// Every directory open and status call waiting 0.3 ms, as on a network file
// system: a run whose threads nobody chose takes many more than the processors
// give (threads made, counted by the fault library), one whose threads were
// chosen keeps them (and reads ahead as widely), and a local run does not grow; each prints exactly what one
// thread prints, long or not, summed or not, with an entry of a large directory
// vanishing or not (the summing pass then shares that directory's status calls).
// Where the directory read brings the attributes (status calls answer at once, the
// reads wait as the opens do), the run grows to half as many.
TEST(walker_faults, a_slow_file_system_grows_the_default_threads_alone) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) < 2) GTEST_SKIP() << "one processor: no workers";
    fixture_t fx;
    make_site_tree(fx);
    ASSERT_EQ(link(fx.path("t/big/entry_with_a_long_name_1").c_str(), fx.path("t/sub/hard").c_str()), 0);
    const std::string count = fx.path("threads");
    const std::string vanish = "FAULT_LSTAT_NAME=entry_with_a_long_name_2000";
    enum mount_t { LOCAL, SLOW, SLOW_CACHED };
    const struct {
        std::vector<std::string> words;
        mount_t mount;
        long least, most;   // threads made
        std::string fault;
    } cases[] = {
        {{}, SLOW, 100, 1000, ""},
        {{"-l"}, SLOW, 100, 1000, ""},
        {{}, SLOW_CACHED, 60, 70, ""},
        {{"-l"}, SLOW_CACHED, 60, 70, ""},
        {{"--threads=4", "-l"}, SLOW, 0, 63, ""},
        {{"--threads=4"}, SLOW, 0, 63, ""},   // chosen, it reads as far ahead as the default
        {{"-l"}, LOCAL, 0, 63, ""},
        {{"--du"}, SLOW, 200, 1000, ""},
        {{"--du"}, SLOW_CACHED, 120, 140, ""},   // the walk's and the summing pass's
        {{"--du", "-D", "1"}, SLOW, 200, 1000, vanish},
        {{"--du", "-D", "1", "--threads=4"}, SLOW, 0, 63, vanish},
        {{"--du"}, LOCAL, 0, 63, ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        args.push_back("t");
        std::vector<std::string> one_args = args;
        one_args.insert(one_args.begin() + 1, "--threads=1");
        std::vector<std::string> faults = {"FAULT_COUNT_THREADS=" + count, "DIRVEX_THREADS="};
        if (!c.fault.empty()) faults.push_back(c.fault);
        run_result_t one = c.fault.empty() ? run_in(fx, one_args) : run_faulty(fx, one_args, {c.fault});
        if (c.mount != LOCAL) faults.push_back("FAULT_DELAY_US=300");
        if (c.mount == SLOW_CACHED) faults.push_back("FAULT_DELAY_CACHED=1");
        std::string what = c.mount == LOCAL ? "local" : c.mount == SLOW ? "slow" : "slow, cached";
        for (const auto &w : c.words) what += " " + w;
        SCOPED_TRACE(what);
        if (!c.fault.empty()) {
            EXPECT_NE(one.err, "");
        }
        // Which of 64 and 128 a cached mount gets rests on how long its opens took
        // against its reads, which a loaded machine can stretch: a few tries.
        long made = 0;
        for (int tries = c.mount == SLOW_CACHED ? 3 : 1; tries > 0; tries--) {
            expect_run(run_faulty(fx, args, faults), one.out, one.err, one.status);
            made = atol(read_file(count).c_str());
            if (made >= c.least && made <= c.most) break;
        }
        EXPECT_GE(made, c.least);
        EXPECT_LE(made, c.most);
    }
}

// Between its two operands the run stands still (in the status call of the second)
// while the directory is replaced by another of the same names: the second listing is
// that of the new directory, with any thread count, though workers stood in the old one.
void expect_second_listing_is_new(const fixture_t &fx, const std::vector<std::string> &opts) {
    for (const char *threads : {"--threads=2", "--threads=16", "--threads=64"}) {
        SCOPED_TRACE(threads);
        std::vector<std::string> args = {"dirvex", threads};
        args.insert(args.end(), opts.begin(), opts.end());
        std::vector<std::string> one = args;
        one[1] = "--threads=1";
        one.push_back("big");
        run_result_t before = run_in(fx, one);
        const std::string flag = fx.path("paused");
        std::thread swapper([&] {
            for (int i = 0; i < 20000 && access(flag.c_str(), F_OK) != 0; i++) usleep(500);
            EXPECT_EQ(rename(fx.path("big").c_str(), fx.path("big_old").c_str()), 0);
            EXPECT_EQ(rename(fx.path("big_new").c_str(), fx.path("big").c_str()), 0);
            unlink(flag.c_str());
        });
        args.push_back("big");
        args.push_back("big");
        run_result_t r = run_faulty(fx, args, {"FAULT_PAUSE_PATH=big", "FAULT_PAUSE_NTH=2", "FAULT_PAUSE_FILE=" + flag});
        swapper.join();
        run_result_t after = run_in(fx, one);
        expect_run(r, before.out + after.out, "", 0);
        // Back as it was, for the next thread count.
        ASSERT_EQ(rename(fx.path("big").c_str(), fx.path("big_new").c_str()), 0);
        ASSERT_EQ(rename(fx.path("big_old").c_str(), fx.path("big").c_str()), 0);
    }
}

TEST(walker_faults, directory_replaced_between_operands) {
    fixture_t fx;
    make_dir(fx.path("big"));
    make_dir(fx.path("big_new"));
    for (int i = 0; i < 600; i++) {
        const std::string name = "/s" + std::to_string(i);
        make_dir(fx.path("big" + name));
        make_file(fx.path("big" + name + "/SECRET"));
        make_dir(fx.path("big_new" + name));
        make_file(fx.path("big_new" + name + "/fine"));
    }
    expect_second_listing_is_new(fx, {});
    expect_second_listing_is_new(fx, {"-l"});
}

TEST(walker_faults, links_replaced_by_files_between_operands) {
    fixture_t fx;
    make_dir(fx.path("big"));
    make_dir(fx.path("big_new"));
    for (int i = 0; i < 3000; i++) {
        make_symlink("old_target", fx.path("big/e" + std::to_string(i)));
        make_file(fx.path("big_new/e" + std::to_string(i)), 3);
    }
    expect_second_listing_is_new(fx, {});
    expect_second_listing_is_new(fx, {"-l"});
}

}  // namespace
