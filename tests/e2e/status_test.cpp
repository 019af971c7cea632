// End-to-end: a run that shows nothing but names and types takes no status of a
// file whose type its directory records, and prints exactly what a run that takes
// every status prints. The fault library stands in for a file system without types
// in its directories (FAULT_TYPE_UNKNOWN, every entry then takes a status) and
// counts the status calls (FAULT_COUNT_STATUS). A path too long for the buffer and a
// directory that cannot be searched still give "node error": see errors_test.cpp.
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// t/ holds one entry of every type: a directory with a file, an empty one, a file,
// an executable, a FIFO, a socket, a dangling link, a link to a directory and,
// where mknod is allowed, a character and a block device. Returns the plain tree.
std::string make_every_type(const fixture_t &fx) {
    make_dir(fx.path("t"));
    make_dir(fx.path("t/dir"));
    make_file(fx.path("t/dir/inner"));
    make_dir(fx.path("t/empty"));
    make_file(fx.path("t/file"), 10);
    make_file(fx.path("t/run"));
    EXPECT_EQ(chmod(fx.path("t/run").c_str(), 0755), 0);
    make_fifo(fx.path("t/fifo"));
    make_socket(fx.path("t/sock"));
    make_symlink("nowhere", fx.path("t/dangling"));
    make_symlink("dir", fx.path("t/todir"));
    bool devices = mknod(fx.path("t/blk").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0 &&
                   mknod(fx.path("t/chr").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    return std::string("t/\n") + (devices ? "  +-- blk\n  +-- chr\n" : "") +
           "  +-- dangling@ -> nowhere\n"
           "  +-- dir/\n"
           "  |   +-- inner\n"
           "  +-- empty/\n"
           "  +-- fifo\n"
           "  +-- file\n"
           "  +-- run\n"
           "  +-- sock\n"
           "  +-- todir@ -> dir\n";
}

// A run with the status calls counted; with every_status, as where directories give no types.
struct counted_t {
    run_result_t r;
    long calls;
};
counted_t counted_run(const fixture_t &fx, const std::vector<std::string> &args, bool every_status) {
    const std::string count = fx.path("count");
    std::vector<std::string> faults = {"FAULT_COUNT_STATUS=" + count};
    if (every_status) faults.push_back("FAULT_TYPE_UNKNOWN=1");
    counted_t c{run_faulty(fx, args, faults), -1};
    c.calls = std::stol(read_file(count));
    return c;
}

// Every type, in the options that need only the type: the same bytes and status as
// with every status taken (the counts of -V and the pool report of -V 6 included),
// a link's target still read, and a status only for the root and the directories
// (whether a directory can be searched, its opener finds out from ".").
TEST(status, every_type_prints_the_same_without_its_status) {
    fixture_t fx;
    const std::string plain = make_every_type(fx);
    expect_run(run_in(fx, {"dirvex", "t"}), plain, "", 0);
    const std::vector<std::vector<std::string>> option_sets = {
        {}, {"-V", "1"}, {"-V", "6"}, {"-V", "4"}, {"-d"}, {"--dirs-first"}, {"--json"}, {"-f", "*i*"},
        {"--prune", "-f", "inner"}, {"--summary"}, {"-H"}, {"-h"}, {"--html-page"}, {"--sort=version"},
        {"--sort=none"}, {"--filelimit=2"}, {"--hyperlink=always"}, {"--color=auto"}, {"--one-file-system"},
    };
    // The root, dir and empty; dir and empty again in the look-ahead of --prune.
    const long bound = 1 + 2 + 2;
    for (const auto &opts : option_sets) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), opts.begin(), opts.end());
        args.push_back("t");
        SCOPED_TRACE(args.size() > 2 ? args[1] : "plain");
        counted_t quick = counted_run(fx, args, false), full = counted_run(fx, args, true);
        expect_run(quick.r, full.r.out, full.r.err, full.r.status);
        EXPECT_LE(quick.calls, bound);
        EXPECT_GE(full.calls, 10);   // the root and every entry
    }
}

// What reads more than the type takes every status, as where directories give no types.
TEST(status, options_that_read_the_status_take_every_one) {
    fixture_t fx;
    make_every_type(fx);
    const std::vector<std::vector<std::string>> option_sets = {
        {"-l"}, {"-t"}, {"-z"}, {"--human-readable"}, {"--sort=time"}, {"--sort=size"},
        {"--dirs-first", "--sort=size"}, {"--color=always"}, {"--json", "-l"}, {"--html-page", "-t"},
    };
    for (const auto &opts : option_sets) {
        std::vector<std::string> args = {"dirvex"};
        args.insert(args.end(), opts.begin(), opts.end());
        args.push_back("t");
        SCOPED_TRACE(args[1] + (args.size() > 3 ? " " + args[2] : ""));
        counted_t taken = counted_run(fx, args, false), full = counted_run(fx, args, true);
        expect_run(taken.r, full.r.out, full.r.err, full.r.status);
        EXPECT_EQ(taken.calls, full.calls);
    }
}

// A directory large enough that its status calls are shared among the workers:
// the same listing, and only a handful of status calls, on any thread count.
TEST(status, large_directory_takes_no_status_of_its_files) {
    fixture_t fx;
    make_dir(fx.path("big"));
    make_dir(fx.path("big/sub"));
    make_numbered_files(fx.path("big"), 1500);
    make_symlink("f000001", fx.path("big/link"));
    for (const char *threads : {"--threads=1", "--threads=4"}) {
        SCOPED_TRACE(threads);
        counted_t quick = counted_run(fx, {"dirvex", threads, "big"}, false);
        counted_t full = counted_run(fx, {"dirvex", threads, "big"}, true);
        expect_run(quick.r, full.r.out, full.r.err, full.r.status);
        EXPECT_NE(quick.r.out.find("  +-- link@ -> f000001\n"), std::string::npos);
        EXPECT_LE(quick.calls, 2);   // the root and sub
        EXPECT_GE(full.calls, 1502);
    }
}

}  // namespace
