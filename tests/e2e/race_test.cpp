// End-to-end: trees that change while they are listed. Whatever the timing, dirvex
// lists only what is below its operands and never follows a link, and the branches
// of a pruned listing are drawn from one view of each directory.
#include "harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// A directory swapped, again and again, with a link to a directory outside the tree:
// its line may show either, or "error opendir", but never the outside's entries.
TEST(race, directory_swapped_for_a_link_is_never_followed) {
    fixture_t fx;
    make_dir(fx.path("tree"));
    make_dir(fx.path("tree/victim"));
    make_file(fx.path("tree/victim/inside"));
    make_dir(fx.path("outside"));
    make_file(fx.path("outside/SECRET"));
    make_symlink("../outside", fx.path("tree/swap"));

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string a = fx.path("tree/victim"), b = fx.path("tree/swap");
        while (!stop.load(std::memory_order_relaxed))
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    int leaks = 0;
    for (int i = 0; i < 400 && leaks == 0; i++) {
        for (const char *opt : {"-l", "-d"}) {
            run_result_t r = run_in(fx, {"dirvex", opt, "tree"});
            if (r.out.find("SECRET") != std::string::npos) leaks++, ADD_FAILURE() << r.out;
            EXPECT_EQ(r.status, 0);
            // Each name is a directory at one moment and a link at another: either may be refused.
            std::string err = r.err;
            for (const char *line : {"error opendir tree/swap\n", "error opendir tree/victim\n"})
                if (err.rfind(line, 0) == 0) err.erase(0, strlen(line));
            EXPECT_EQ(err, "");
        }
    }
    stop = true;
    swapper.join();
}

// t/A/a.c is listed first; t/B is read by the look-ahead when A's line is written
// and changed (by the preloaded library) just before the walk reads it. The
// look-ahead's answer about B stands, so A's branch end is always right.
TEST(race, pruned_listing_keeps_the_look_ahead_answer) {
    struct change_t {
        std::vector<std::string> make;   // what B holds at first, below it
        std::string command;             // run before the walk reads B; B/... names a path below it
        std::vector<std::string> args;   // options before the operand t
        std::string out;
    } cases[] = {
        // B was empty: left out, even though it holds a match when the walk gets there.
        {{}, "touch B/new.c", {"-f", "*.c"}, "t/\n  +-- A/\n      +-- a.c\n"},
        {{}, "mkdir B/sub && touch B/sub/new", {}, "t/\n  +-- A/\n      +-- a.c\n"},
        // B held a match: shown, with nothing below it, even though the match has gone.
        {{"m.c"}, "rm B/m.c", {"-f", "*.c"}, "t/\n  +-- A/\n  |   +-- a.c\n  +-- B/\n"},
        {{"sub/", "sub/m.c", "z/"}, "rm B/sub/m.c", {"-f", "*.c"}, "t/\n  +-- A/\n  |   +-- a.c\n  +-- B/\n"},
        {{"m.c"}, "rm B/m.c", {"-f", "*.c", "--json"},
         "[\n  {\"type\":\"directory\",\"name\":\"t\",\"contents\":[\n"
         "    {\"type\":\"directory\",\"name\":\"A\",\"contents\":[\n"
         "      {\"type\":\"file\",\"name\":\"a.c\"}\n"
         "    ]},\n"
         "    {\"type\":\"directory\",\"name\":\"B\",\"contents\":[]}\n"
         "  ]}\n]\n"},
    };
    for (const auto &c : cases) {
        for (const char *threads : {"--threads=1", "--threads=4"}) {
            fixture_t fx;
            make_dir(fx.path("t"));
            make_dir(fx.path("t/A"));
            make_file(fx.path("t/A/a.c"));
            make_dir(fx.path("t/B"));
            for (const std::string &m : c.make) {
                if (m.back() == '/') make_dir(fx.path("t/B/" + m));
                else make_file(fx.path("t/B/" + m));
            }
            std::vector<std::string> args = {"dirvex", threads, "--prune"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            args.push_back("t");
            SCOPED_TRACE(testing::PrintToString(args) + " after " + c.command);
            // The main thread's first open of t/B is the look-ahead's, the second the walk's.
            const std::string cd = "cd '" + fx.path("t") + "' && ";
            expect_run(run_faulty(fx, args, {"FAULT_RUN_BEFORE_OPENDIR=2:t/B:" + cd + c.command}), c.out, "", 0);
        }
    }
}

}  // namespace
