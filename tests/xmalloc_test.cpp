// Unit tests of the allocation helpers: exact pool reports from fresh
// processes, class boundaries, last-in first-out reuse, block headers, the
// 0xFF tail of xcalloc, releases that must change no counter, and the two
// ways the helpers end the program.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <algorithm>

#include <sys/wait.h>
#include <unistd.h>

#include "capture.h"
#include "output.h"
#include "xmalloc.h"

extern char **environ;

namespace {

constexpr int HEADER_SIZE = 16;
constexpr const char *SCENARIO_VAR = "DIRVEX_XMALLOC_SCENARIO";

// ---- Scenarios for fresh processes ----
// The counters add up over the whole process, so an exact report needs a
// process in which nothing was allocated yet: a new copy of this binary runs
// the scenario named in its environment before main, writes the report and
// exits.

// Five handouts and two releases in class 32 (one reused), two handouts and
// two releases in class 256 (one reused).
void scenario_example()
{
    char *a = xmalloc(1), *b = xmalloc(16), *c = xmalloc(0), *d = xmalloc(10);
    xfree(d);
    char *e = xmalloc(5);
    xfree(e);
    char *p = xmalloc(184);
    xfree(p);
    p = xmalloc(240);
    xfree(p);
    (void)a, (void)b, (void)c;
}

// Blocks above the pooled sizes, null and blocks of the platform's malloc.
void scenario_system()
{
    char *big = xmalloc(4081), *huge = xmalloc(100000);
    big[4080] = 1;
    huge[0] = 1;
    xfree(big);
    xfree(huge);
    xfree(nullptr);
    xfree(malloc(10));
}

// Chains of requests, each taken before the one before is released, as paths
// are built: runs within a class, class changes, an empty free list at the
// start, a system block among them. By hand, or with xmalloc_chain.
const std::vector<std::vector<int>> chain_runs = {
    {10, 12, 14, 40, 41, 200, 230, 231, 900, 5000, 20, 21},
    {3, 3, 3},
    {100, 60, 110, 112, 4000, 4080, 4081, 30},
    {1},
};

void scenario_chains(bool by_hand)
{
    for (int round = 0; round < 3; round++) {
        for (const auto &run : chain_runs) {
            char *keep = xmalloc(run[0] + 1);   // a block in use, so lists differ from round to round
            char *held;
            if (by_hand) {
                held = xmalloc(run[0]);
                for (size_t i = 1; i < run.size(); i++) {
                    char *next = xmalloc(run[i]);
                    xfree(held);
                    held = next;
                }
            } else {
                held = xmalloc_chain(run.data(), static_cast<int>(run.size()));
            }
            memset(held, 'x', run.back());
            xfree(held);
            if (round == 1) xfree(keep);
        }
    }
}

int run_scenario_if_asked()
{
    const char *name = getenv(SCENARIO_VAR);
    if (!name)
        return 0;
    if (strncmp(name, "malloc:", 7) == 0)
        xmalloc(atoi(name + 7));
    else if (strcmp(name, "example") == 0)
        scenario_example();
    else if (strcmp(name, "system") == 0)
        scenario_system();
    else if (strcmp(name, "chains-by-hand") == 0)
        scenario_chains(true);
    else if (strcmp(name, "chains") == 0)
        scenario_chains(false);
    else if (strcmp(name, "none") != 0)
        _exit(3);
    xmalloc_information();
    out_flush();
    _exit(0);
}

[[maybe_unused]] const int scenario_hook = run_scenario_if_asked();

// Report written by a fresh copy of this binary after the scenario.
std::string fresh_report(const std::string &scenario)
{
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n < 0) {
        ADD_FAILURE() << "cannot read /proc/self/exe";
        return "";
    }
    exe[n] = '\0';
    std::string var = std::string(SCENARIO_VAR) + "=" + scenario;
    std::vector<char *> env;
    for (char **e = environ; *e; e++)
        env.push_back(*e);
    env.push_back(var.data());
    env.push_back(nullptr);
    char *argv[] = {exe, nullptr};

    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return "";
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execve(exe, argv, env.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "scenario " << scenario << ": status " << status;
    return out;
}

// The report with every class at zero but the given counters of one class.
std::string report_with(int class_size, int alloc, int free_, int total_alloc,
                        int total_free)
{
    std::string out = "blocked memory allocation information\n"
                      "          current      total\n"
                      "block : alloc  free  alloc  free\n";
    char line[80];
    unsigned requested = 0, in_use = 0;
    for (int size = 32; size <= 4096; size *= 2) {
        bool hit = size == class_size;
        snprintf(line, sizeof line, "%5d : %5d %5d  %5d %5d\n", size, hit ? alloc : 0,
                 hit ? free_ : 0, hit ? total_alloc : 0, hit ? total_free : 0);
        out += line;
        if (hit) {
            requested += static_cast<unsigned>(total_alloc * size);
            in_use += static_cast<unsigned>(alloc * size);
        }
    }
    snprintf(line, sizeof line, "request size : %d\ncurrent using size : %d\n",
             static_cast<int>(requested), static_cast<int>(in_use));
    return out + line;
}

const std::string empty_report = report_with(0, 0, 0, 0, 0);

// ---- In-process counters ----

std::string capture_stdout(void (*write)()) { return stdout_of(write); }

// Counters of one class as the report shows them.
struct class_counts_t {
    int alloc, free_, total_alloc, total_free;
};

class_counts_t counts_of(int class_size)
{
    std::string report = capture_stdout(xmalloc_information);
    char key[16];
    snprintf(key, sizeof key, "%5d : ", class_size);
    size_t at = report.find(key);
    class_counts_t c{-1, -1, -1, -1};
    if (at == std::string::npos) {
        ADD_FAILURE() << "no row for class " << class_size << " in\n" << report;
        return c;
    }
    sscanf(report.c_str() + at + strlen(key), "%d %d %d %d", &c.alloc, &c.free_,
           &c.total_alloc, &c.total_free);
    return c;
}

struct header_view_t {
    uint32_t magic;
    uint16_t alloc_size;
    uint16_t request_size;
    void *link;
};

header_view_t header_of(const char *p)
{
    header_view_t h;
    memcpy(&h.magic, p - HEADER_SIZE, 4);
    memcpy(&h.alloc_size, p - HEADER_SIZE + 4, 2);
    memcpy(&h.request_size, p - HEADER_SIZE + 6, 2);
    memcpy(&h.link, p - HEADER_SIZE + 8, sizeof(void *));
    return h;
}

}  // namespace

// ---- Exact reports ----

TEST(xmalloc_report, example_sequence)
{
    EXPECT_EQ(fresh_report("example"),
              "blocked memory allocation information\n"
              "          current      total\n"
              "block : alloc  free  alloc  free\n"
              "   32 :     3     1      5     2\n"
              "   64 :     0     0      0     0\n"
              "  128 :     0     0      0     0\n"
              "  256 :     0     1      2     2\n"
              "  512 :     0     0      0     0\n"
              " 1024 :     0     0      0     0\n"
              " 2048 :     0     0      0     0\n"
              " 4096 :     0     0      0     0\n"
              "request size : 672\n"
              "current using size : 96\n");
}

// A chain of requests moves every counter as xmalloc and xfree by hand do.
TEST(xmalloc_report, chain_counts_as_requests_by_hand)
{
    std::string by_hand = fresh_report("chains-by-hand");
    EXPECT_NE(by_hand.find("request size"), std::string::npos);
    EXPECT_EQ(fresh_report("chains"), by_hand);
}

// Random rising chains, as paths make them: runs within a class, steps onto and
// just past each class's last request size and past the pools, from free lists of
// none, one or many blocks of each class. Each chain is counted (xmalloc_chain_of,
// xmalloc_chain_release) and replayed one request at a time, in two children of the
// same state; the reports must be the same.
TEST(xmalloc_report, counted_chains_match_a_replay_one_by_one)
{
    const int edges[] = {16, 48, 112, 240, 496, 1008, 2032, 4080};
    std::mt19937 rng(2026);
    std::vector<char *> held;
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Some blocks taken and some given back, so the free lists differ from round to round.
        for (int k = static_cast<int>(rng() % 6); k > 0; k--)
            held.push_back(xmalloc(static_cast<int>(rng() % 2100)));
        while (!held.empty() && rng() % 3 != 0) {
            size_t at = rng() % held.size();
            xfree(held[at]);
            held.erase(held.begin() + static_cast<long>(at));
        }
        std::vector<int> sizes = {static_cast<int>(rng() % 60)};
        for (int n = 1 + static_cast<int>(rng() % 30); static_cast<int>(sizes.size()) < n;) {
            int edge = edges[rng() % 8] + static_cast<int>(rng() % 3) - 1;
            int next = rng() % 4 == 0 ? edge : sizes.back() + static_cast<int>(rng() % (rng() % 5 == 0 ? 900 : 40));
            sizes.push_back(std::max(next, sizes.back()));
        }
        bool keep_last = rng() % 2;
        auto replay = [&] {
            char *p = xmalloc(sizes[0]);
            for (size_t i = 1; i < sizes.size(); i++) {
                char *next = xmalloc(sizes[i]);
                xfree(p);
                p = next;
            }
            memset(p, 'x', sizes.back());
            if (!keep_last) xfree(p);
            xmalloc_information();
            if (keep_last) xfree(p);
        };
        auto counted = [&] {
            xchain_t chain;
            xchain_clear(&chain);
            for (int size : sizes) xchain_add(&chain, size);
            char *p = keep_last ? xmalloc_chain_of(&chain) : nullptr;
            if (p) memset(p, 'x', sizes.back());
            else xmalloc_chain_release(&chain);
            xmalloc_information();
            xfree(p);
        };
        std::string expected = stdout_of_child(replay);
        ASSERT_NE(expected.find("request size"), std::string::npos) << expected;
        EXPECT_EQ(stdout_of_child(counted), expected);
    }
    for (char *p : held) xfree(p);
}

TEST(xmalloc_report, before_any_allocation)
{
    EXPECT_EQ(fresh_report("none"), empty_report);
}

// A request goes to the smallest class that holds it and the 16-byte header.
TEST(xmalloc_report, class_boundaries)
{
    struct {
        int size, class_size;  // class 0: a system block, not in the report
    } cases[] = {
        {0, 32},     {16, 32},    {17, 64},    {48, 64},    {49, 128},
        {112, 128},  {113, 256},  {240, 256},  {241, 512},  {496, 512},
        {497, 1024}, {1008, 1024}, {1009, 2048}, {2032, 2048}, {2033, 4096},
        {4080, 4096}, {4081, 0},  {100000, 0},
    };
    for (auto &c : cases) {
        std::string want = c.class_size ? report_with(c.class_size, 1, 0, 1, 0) : empty_report;
        EXPECT_EQ(fresh_report("malloc:" + std::to_string(c.size)), want)
            << "xmalloc(" << c.size << ")";
    }
}

TEST(xmalloc_report, system_blocks_and_null_not_counted)
{
    EXPECT_EQ(fresh_report("system"), empty_report);
}

// ---- Pool behaviour in this process ----

TEST(xmalloc, reuse_is_last_in_first_out)
{
    char *p = xmalloc(40);
    memcpy(p, "old contents", 13);
    xfree(p);
    char *q = xmalloc(33);  // same class 64
    EXPECT_EQ(q, p);
    EXPECT_STREQ(q, "old contents");  // a reused block is not cleared

    class_counts_t before = counts_of(128);
    char *a = xmalloc(100), *b = xmalloc(112);
    xfree(a);
    xfree(b);
    char *c = xmalloc(97), *d = xmalloc(100);
    EXPECT_EQ(c, b);
    EXPECT_EQ(d, a);
    class_counts_t after = counts_of(128);
    EXPECT_EQ(after.total_alloc - before.total_alloc, 4);
    EXPECT_EQ(after.total_free - before.total_free, 2);
    EXPECT_EQ(after.alloc - before.alloc, 2);
    EXPECT_EQ(after.alloc, after.total_alloc - after.total_free);
    xfree(c);
    xfree(d);
    xfree(q);
}

TEST(xmalloc, header_fields)
{
    char *p = xmalloc(10), *q = xmalloc(12);
    header_view_t h = header_of(p);
    EXPECT_EQ(h.magic, 0x88888888u);
    EXPECT_EQ(h.alloc_size, 32);
    EXPECT_EQ(h.request_size, 10);
    EXPECT_EQ(h.link, nullptr);

    xfree(p);
    xfree(q);
    header_view_t hq = header_of(q);
    EXPECT_EQ(hq.magic, 0x88888888u);  // a free block keeps magic and sizes
    EXPECT_EQ(hq.alloc_size, 32);
    EXPECT_EQ(hq.request_size, 12);
    EXPECT_EQ(hq.link, p - HEADER_SIZE);  // q heads the list, p follows

    char *r = xmalloc(3);
    ASSERT_EQ(r, q);
    EXPECT_EQ(header_of(r).request_size, 3);
    EXPECT_EQ(header_of(r).link, nullptr);
    xfree(r);

    char *big = xmalloc(4000);
    EXPECT_EQ(header_of(big).alloc_size, 4096);
    EXPECT_EQ(header_of(big).request_size, 4000);
    xfree(big);
}

TEST(xmalloc, caller_area_is_aligned)
{
    for (int size : {0, 1, 15, 16, 17, 100, 184, 1000, 4080}) {
        char *p = xmalloc(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "xmalloc(" << size << ")";
        xfree(p);
    }
}

TEST(xmalloc, xstrdup_copies_into_a_fitting_class)
{
    const char *fifteen = "123456789012345";
    char *a = xstrdup(fifteen), *b = xstrdup("1234567890123456"), *e = xstrdup("");
    EXPECT_STREQ(a, fifteen);
    EXPECT_NE(a, fifteen);
    EXPECT_EQ(header_of(a).alloc_size, 32);   // 16 bytes with the terminator
    EXPECT_EQ(header_of(b).alloc_size, 64);   // 17 bytes
    EXPECT_EQ(header_of(e).alloc_size, 32);
    EXPECT_STREQ(e, "");
    std::string long_text(5000, 'x');
    char *l = xstrdup(long_text.c_str());
    EXPECT_EQ(long_text, l);
    xfree(a);
    xfree(b);
    xfree(e);
    xfree(l);
}

// Releases of anything but a pool block leave every counter as it was, also
// for system blocks and malloc blocks that lie between the pools' slabs.
TEST(xmalloc, foreign_releases_change_no_counter)
{
    // Pool blocks of several 64 KiB worth between the foreign blocks; large
    // system blocks are mapped among the pools' slabs by most allocators.
    std::vector<char *> pool, sys, big;
    for (int i = 0; i < 40; i++) {
        for (int k = 0; k < 5; k++)
            pool.push_back(xmalloc(4000));
        sys.push_back(static_cast<char *>(malloc(static_cast<size_t>(i) * 37 + 1)));
        big.push_back(xmalloc(4081 + i));
        big.push_back(xmalloc(131072 + i * 4096));
        pool.push_back(xmalloc(i));
    }
    std::string before = capture_stdout(xmalloc_information);
    xfree(nullptr);
    for (char *p : sys)
        xfree(p);
    for (char *p : big)
        xfree(p);
    char *fresh = static_cast<char *>(malloc(24));
    xfree(fresh);
    EXPECT_EQ(capture_stdout(xmalloc_information), before);
    for (char *p : pool)
        xfree(p);
}

TEST(xmalloc, xcalloc_zeroes_request_and_fills_tail)
{
    // Leave a class-32 block full of another byte, so the fill shows.
    char *old = xmalloc(16);
    memset(old, 0x55, 16);
    xfree(old);
    char *p = xcalloc(1, 8);
    ASSERT_EQ(p, old);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(p[i], 0) << "byte " << i;
    for (int i = 8; i < 32 - HEADER_SIZE; i++)
        EXPECT_EQ(static_cast<unsigned char>(p[i]), 0xFF) << "byte " << i;
    xfree(p);

    struct {
        int num, size, class_size;
    } cases[] = {{0, 7, 32}, {4, 4, 32}, {3, 100, 512}, {1, 4080, 4096}, {10, 500, 0}};
    for (auto &c : cases) {
        int request = c.num * c.size;
        int end = c.class_size ? c.class_size - HEADER_SIZE : request;
        char *b = xcalloc(c.num, c.size);
        int zeros = 0, ffs = 0;
        for (int i = 0; i < request; i++)
            zeros += b[i] == 0;
        for (int i = request; i < end; i++)
            ffs += static_cast<unsigned char>(b[i]) == 0xFF;
        EXPECT_EQ(zeros, request) << "xcalloc(" << c.num << ", " << c.size << ")";
        EXPECT_EQ(ffs, end - request) << "xcalloc(" << c.num << ", " << c.size << ")";
        xfree(b);
    }
}

// The largest int request is a system block; its size must not overflow.
TEST(xmalloc, largest_request_is_a_system_block)
{
    void *probe = malloc(INT_MAX - 8);
    if (!probe)
        GTEST_SKIP() << "the system refuses a block of 2 GiB here";
    free(probe);
    EXPECT_EXIT(
        {
            std::string before = capture_stdout(xmalloc_information);
            char *p = xmalloc(INT_MAX - 8);
            p[0] = 1;
            p[INT_MAX - 9] = 1;
            xfree(p);
            _exit(capture_stdout(xmalloc_information) != before);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- Ends of the program ----

TEST(xmalloc_death, overflowing_or_negative_requests_exhaust)
{
    struct {
        int num, size;
    } products[] = {{65536, 65536}, {65537, 65537}, {INT_MAX, 2}, {2, 1 << 30}, {1 << 16, 1 << 15}};
    for (auto &c : products)
        EXPECT_EXIT(xcalloc(c.num, c.size), ::testing::ExitedWithCode(2),
                    "^Abort Memory exhaust\\.\n$")
            << "xcalloc(" << c.num << ", " << c.size << ")";
    for (int size : {-1, -16, INT_MIN})
        EXPECT_EXIT(xmalloc(size), ::testing::ExitedWithCode(2), "^Abort Memory exhaust\\.\n$")
            << "xmalloc(" << size << ")";
}

TEST(xmalloc_death, damaged_header_aborts)
{
    char *p = xmalloc(16);
    for (uint16_t bad : {0, 31, 33, 48, 8192, 65535}) {
        EXPECT_EXIT(
            {
                memcpy(p - HEADER_SIZE + 4, &bad, 2);
                xfree(p);
            },
            ::testing::KilledBySignal(SIGABRT), "^xfree : memory allocation error\\.\n$")
            << "alloc_size " << bad;
    }
    xfree(p);
}
