// Unit tests of the walker's thread counts: the default is a rule of the processors
// the process may run on (the affinity mask is what it reads), and the workers are
// cut to what the descriptor budget holds.
#include "walk_threads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sched.h>

namespace {

TEST(WalkerThreads, RuleOfTheProcessorCount) {
    struct {
        long cpus;
        int threads;
    } cases[] = {{0, 1}, {1, 1}, {2, 4}, {3, 4}, {4, 5}, {8, 9}, {15, 16}, {16, 16}, {128, 16}};
    for (const auto &c : cases) EXPECT_EQ(walker_threads_for(c.cpus), c.threads) << c.cpus << " processors";
}

// Each worker holds READER_FDS while it reads: the workers beside the printer are
// what the budget holds of those, never more than asked, never below none.
TEST(WalkerThreads, WorkersCutToTheDescriptorBudget) {
    struct {
        int threads, budget, workers;
    } cases[] = {{1, 1000, 0}, {16, 0, 0}, {16, -9, 0}, {16, 1, 0}, {16, 2, 1}, {16, 29, 14},
                 {16, 30, 15}, {16, 1000, 15}, {64, 53, 26}, {256, 1 << 20, 255}};
    static_assert(READER_FDS == 2, "the table assumes a directory and one spare");
    for (const auto &c : cases)
        EXPECT_EQ(walker_workers_for(c.threads, c.budget), c.workers) << c.threads << " threads, budget " << c.budget;
}

// The default follows the affinity mask, not the processors online: one allowed
// processor gives one thread, however many the machine has.
TEST(WalkerThreads, DefaultFollowsTheAffinityMask) {
    unsetenv("DIRVEX_THREADS");
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(walker_default_threads(), walker_threads_for(CPU_COUNT(&saved)));
    int first = 0;
    while (!CPU_ISSET(first, &saved)) first++;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(walker_default_threads(), 1);
    setenv("DIRVEX_THREADS", "3", 1);   // the variable still decides when set
    EXPECT_EQ(walker_default_threads(), 3);
    unsetenv("DIRVEX_THREADS");
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

}  // namespace
