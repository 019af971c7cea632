// End-to-end: trees that change while they are listed. Whatever the timing, dirvex
// lists only what is below its operands and never follows a link.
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

}  // namespace
