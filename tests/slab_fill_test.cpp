// Unit tests of the slab filler: what it makes ready, and how far ahead. Its state
// is the process's, so the steps run in one test, in order.
#include "slab_fill.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace {

constexpr size_t SIZE = 256 * 1024;

// Waits until ready slabs number want (at most 10 s); the count reached.
unsigned wait_ready(unsigned want) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (slab_fill_ready() < want && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return slab_fill_ready();
}

// Takes a slab that must be ready, checks it and keeps its address.
void take_one(std::set<uintptr_t> *seen) {
    void *slab = slab_fill_take();
    ASSERT_NE(slab, nullptr);
    auto a = reinterpret_cast<uintptr_t>(slab);
    EXPECT_EQ(a % SIZE, 0u) << "aligned to its size";
    EXPECT_TRUE(seen->insert(a).second) << "handed out once";
    memset(slab, 0xA5, SIZE);   // all of it is the taker's
}

TEST(slab_fill, makes_ready_what_is_expected_and_no_more) {
    std::set<uintptr_t> seen;
    {
        SCOPED_TRACE("not enabled: nothing is made");
        slab_fill_start(SIZE, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(slab_fill_ready(), 0u);
        EXPECT_EQ(slab_fill_take(), nullptr);
    }
    slab_fill_enable();
    {
        SCOPED_TRACE("an expectation of 3: three slabs, then none while nothing more is expected");
        slab_fill_start(SIZE, 3);
        EXPECT_EQ(wait_ready(3), 3u);
        for (int i = 0; i < 3; i++) take_one(&seen);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(slab_fill_ready(), 0u);
        EXPECT_EQ(slab_fill_take(), nullptr);
    }
    {
        SCOPED_TRACE("a large expectation: at most 16 ahead, more as they are taken");
        slab_fill_start(SIZE, 40);
        EXPECT_EQ(wait_ready(16), 16u);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(slab_fill_ready(), 16u);
        for (int i = 0; i < 40; i++) {
            EXPECT_GE(wait_ready(1), 1u) << "slab " << i;
            take_one(&seen);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(slab_fill_ready(), 0u);
    }
    {
        SCOPED_TRACE("a taker that does not wait: what it allocated itself is not made after all");
        slab_fill_start(SIZE, 4);
        for (int i = 0; i < 4; i++)
            if (void *slab = slab_fill_take()) seen.insert(reinterpret_cast<uintptr_t>(slab));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_LE(slab_fill_ready(), 1u) << "at most the one under way";
        while (void *slab = slab_fill_take()) seen.insert(reinterpret_cast<uintptr_t>(slab));
    }
    {
        SCOPED_TRACE("grown pools, no expectation: two ahead of the taker");
        slab_fill_start(SIZE);
        EXPECT_EQ(wait_ready(2), 2u);
        for (int i = 0; i < 5; i++) {
            take_one(&seen);
            EXPECT_EQ(wait_ready(2), 2u);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(slab_fill_ready(), 2u);
    }
    for (uintptr_t a : seen) free(reinterpret_cast<void *>(a));   // the ready ones stay the filler's
}

}  // namespace
