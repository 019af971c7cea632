// Unit tests of the walker's shared chunk memory: consumed chunks are kept for
// reuse by size, within a bound; a small directory's chunk is cut to its entries.
// Spent jobs' blocks are kept for reuse by size as well.
// And the order keys of jobs: their order is the printer's, whatever the ranks; and
// the paths built from a job's enclosing jobs. Single-threaded: the lists are the
// ones the threads share.
#include "walk_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace walk;

// Chunks as a worker gets them; the window is put back as the main thread's consuming does.
std::vector<chunk_t *> take_chunks(const std::vector<size_t> &sizes) {
    std::vector<chunk_t *> out;
    for (size_t s : sizes) {
        chunk_t *c = new_chunk(s);
        EXPECT_NE(c, nullptr);
        window_bytes -= static_cast<long>(s);
        out.push_back(c);
    }
    return out;
}

void hand_back(const std::vector<chunk_t *> &chunks) {
    for (size_t i = 0; i + 1 < chunks.size(); i++) chunks[i]->next_spent = chunks[i + 1];
    hand_back_chunks(chunks.front(), chunks.back());
}

// A batch of every size a reader asks for: the one asked for comes back at once,
// the others from the cache when their size is asked for, empty each time.
TEST(WalkQueueChunks, HandedBackChunksOfEverySizeAreReused) {
    std::vector<size_t> sizes;
    for (size_t s = CHUNK_FIRST; s < CHUNK_LAST; s *= 2) sizes.push_back(s);
    sizes.push_back(CHUNK_LAST);
    std::vector<chunk_t *> chunks = take_chunks(sizes);
    for (chunk_t *c : chunks) c->used = 100;
    hand_back(chunks);
    for (size_t i = sizes.size(); i-- > 0;) {
        chunk_t *again = new_chunk(sizes[i]);
        window_bytes -= static_cast<long>(sizes[i]);
        EXPECT_EQ(again, chunks[i]) << sizes[i];
        EXPECT_EQ(again->used, 0u);
        EXPECT_EQ(again->size, sizes[i]);
        chunks[i] = again;
    }
    hand_back(chunks);
    EXPECT_EQ(free_spent_chunks(0), nullptr);   // frees the batch and empties the cache
    EXPECT_EQ(free_spent_chunks(CHUNK_FIRST), nullptr);
}

// The cache keeps at most half a window: what comes back beyond it is freed.
TEST(WalkQueueChunks, CacheHoldsHalfAWindow) {
    const long room = WINDOW_BYTES / 2 / static_cast<long>(CHUNK_LAST);
    std::vector<chunk_t *> chunks = take_chunks(std::vector<size_t>(static_cast<size_t>(room) + 8, CHUNK_LAST));
    hand_back(chunks);
    EXPECT_EQ(free_spent_chunks(CHUNK_FIRST), nullptr);   // none of that size: the batch goes to the cache
    EXPECT_EQ(cached_chunk_bytes(), room * static_cast<long>(CHUNK_LAST));
    chunk_t *c = new_chunk(CHUNK_LAST);   // from the cache
    window_bytes -= static_cast<long>(CHUNK_LAST);
    EXPECT_EQ(cached_chunk_bytes(), (room - 1) * static_cast<long>(CHUNK_LAST));
    hand_back({c});
    free_spent_chunks(0);
    EXPECT_EQ(cached_chunk_bytes(), 0);
}

// A small directory's chunk is cut to its entries, the window counting the cut, and
// keeps them; a full one stays as it is. Handed back, the cut one is kept by its
// size, and the next chunk cut to that size moves into it, its own going back.
TEST(WalkQueueChunks, LastChunkIsCutToItsEntries) {
    chunk_t *c = new_chunk(CHUNK_FIRST);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(window_bytes.load(), static_cast<long>(CHUNK_FIRST));
    for (size_t i = 0; i < 300; i++) c->data[i] = static_cast<char>(i);
    c->used = 300;
    c = fit_last_chunk(c);
    EXPECT_EQ(c->size, 512u);
    EXPECT_EQ(window_bytes.load(), 512);
    for (size_t i = 0; i < 300; i++) EXPECT_EQ(c->data[i], static_cast<char>(i)) << i;
    chunk_t *full = new_chunk(CHUNK_FIRST);
    full->used = CHUNK_FIRST - 8;
    EXPECT_EQ(fit_last_chunk(full), full);
    EXPECT_EQ(full->size, CHUNK_FIRST);
    window_bytes -= static_cast<long>(c->size + full->size);
    EXPECT_EQ(window_bytes.load(), 0);
    full->next_spent = c;
    hand_back_chunks(full, c);
    EXPECT_EQ(free_spent_chunks(CHUNK_LAST), nullptr);
    EXPECT_EQ(cached_chunk_bytes(), static_cast<long>(CHUNK_FIRST + 512));
    chunk_t *d = new_chunk(CHUNK_FIRST);   // the full one, from the cache
    EXPECT_EQ(d, full);
    EXPECT_EQ(cached_chunk_bytes(), 512);
    for (size_t i = 0; i < 400; i++) d->data[i] = static_cast<char>(i * 7);
    d->used = 400;
    chunk_t *cut = fit_last_chunk(d);
    EXPECT_EQ(cut, c);
    EXPECT_EQ(cut->size, 512u);
    EXPECT_EQ(cut->used, 400u);
    for (size_t i = 0; i < 400; i++) EXPECT_EQ(cut->data[i], static_cast<char>(i * 7)) << i;
    EXPECT_EQ(window_bytes.load(), 512);
    EXPECT_EQ(cached_chunk_bytes(), static_cast<long>(CHUNK_FIRST));   // d's own went back
    window_bytes -= 512;
    hand_back_chunks(cut, cut);
    free_spent_chunks(0);
    EXPECT_EQ(cached_chunk_bytes(), 0);
    // An empty directory's chunk keeps some room: emptying the cache frees it too.
    chunk_t *empty = fit_last_chunk(new_chunk(CHUNK_FIRST));
    EXPECT_EQ(empty->size, 256u);
    window_bytes -= static_cast<long>(empty->size);
    hand_back_chunks(empty, empty);
    EXPECT_EQ(free_spent_chunks(0), nullptr);
}

// A job handed back and freed by a worker keeps its block for the next job of that
// size, from any thread; emptying the caches frees the blocks kept.
TEST(WalkQueueJobs, SpentJobsBlocksAreReused) {
    struct stat sb{};
    job_t *root = new_job(nullptr, 0, "r", 1, &sb);
    job_t *a = new_job(root, 1, "a", 1, &sb);
    job_t *deep = root;
    std::vector<job_t *> chain;
    for (int i = 0; i < 200; i++) chain.push_back(deep = new_job(deep, 300, "abc", 3, &sb));   // five key bytes a level
    void *was_a = a, *was_deep = deep;
    hand_back_job(a);
    hand_back_job(chain.back());
    chain.pop_back();
    free_spent_jobs();
    job_t *b = new_job(root, 2, "b", 1, &sb);   // a's size: a's block
    EXPECT_EQ(static_cast<void *>(b), was_a);
    EXPECT_STREQ(b->rec.name, "b");
    EXPECT_EQ(b->state.load(), PENDING);
    EXPECT_EQ(b->dir_left, -1);
    job_t *again = new_job(chain.back(), 300, "xyz", 3, &sb);
    EXPECT_EQ(static_cast<void *>(again), was_deep);
    free_job(again);
    free_job(b);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) free_job(*it);
    free_job(root);
    EXPECT_EQ(job_bytes.load(), 0);
    free_spent_chunks(0);
}

// Jobs three levels deep, with ranks on both sides of each width of a key's level:
// for every pair, the keys order them as their ranks from the top do, a directory
// before what is below it.
TEST(WalkQueueKeys, KeysOrderJobsAsTheirRanksFromTheTop) {
    const std::vector<uint32_t> ranks = {0, 1, 200, 254, 255, 256, 65535, 70000, 0x7fffffffu, 0xfffffffeu};
    struct stat sb{};
    job_t *root = new_job(nullptr, 0, "r", 1, &sb);
    std::vector<std::pair<std::vector<uint32_t>, job_t *>> jobs = {{{}, root}};
    for (uint32_t a : ranks) {
        job_t *child = new_job(root, a, "c", 1, &sb);
        jobs.push_back({{a}, child});
        for (uint32_t b : {0u, 254u, 255u, 0xfffffffeu}) jobs.push_back({{a, b}, new_job(child, b, "g", 1, &sb)});
    }
    for (const auto &x : jobs)
        for (const auto &y : jobs) {
            bool want = std::lexicographical_compare(x.first.begin(), x.first.end(), y.first.begin(), y.first.end());
            ASSERT_EQ(job_before(x.second, y.second), want) << x.first.size() << " " << y.first.size();
        }
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) free_job(it->second);
    EXPECT_EQ(job_bytes.load(), 0);
}

// A job's path is its root's text and each name below, one slash between, none
// after a root that is exactly "/"; a path past the buffer is refused.
TEST(WalkQueuePaths, PathsJoinTheNamesOfTheEnclosingJobs) {
    struct stat sb{};
    const struct {
        const char *root;
        const char *want;
    } cases[] = {
        {"/", "/b/cc"}, {"a", "a/b/cc"}, {"a/", "a//b/cc"}, {"./x", "./x/b/cc"}, {"//", "///b/cc"},
    };
    for (const auto &c : cases) {
        job_t *root = new_job(nullptr, 0, c.root, strlen(c.root), &sb);
        job_t *b = new_job(root, 3, "b", 1, &sb);
        job_t *cc = new_job(b, 0, "cc", 2, &sb);
        char buf[PATH_BUFFER];
        ASSERT_TRUE(job_path(root, buf));
        EXPECT_STREQ(buf, c.root);
        ASSERT_TRUE(job_path(cc, buf));
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(cc->pathlen, strlen(c.want));
        free_job(cc), free_job(b), free_job(root);
    }
    std::vector<job_t *> chain = {new_job(nullptr, 0, "r", 1, &sb)};
    std::string want = "r";
    char buf[PATH_BUFFER];
    while (want.size() + 3 < PATH_BUFFER) {
        chain.push_back(new_job(chain.back(), 0, "ab", 2, &sb));
        want += "/ab";
        ASSERT_TRUE(job_path(chain.back(), buf));
        ASSERT_EQ(std::string(buf), want);
    }
    chain.push_back(new_job(chain.back(), 0, "ab", 2, &sb));
    EXPECT_FALSE(job_path(chain.back(), buf));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) free_job(*it);
    EXPECT_EQ(job_bytes.load(), 0);
}

}  // namespace
