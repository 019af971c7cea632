// Worst-case wildcard figure: names of 255 bytes (the longest a file name can be) against
// patterns of many stars and classes built to make a backtracking matcher retry every split.
// Prints the time per match and per (pattern byte x name byte): a matcher that stays
// polynomial keeps the second figure flat as the pattern grows.
#include "wildmatch.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct worst_case_t {
    const char *what;
    std::string pattern;
    std::string name;
    int want;
};

std::string repeat(const std::string &unit, size_t bytes) {
    std::string s;
    while (s.size() + unit.size() <= bytes) s += unit;
    return s;
}

double seconds_per_match(const worst_case_t &c, long *calls) {
    using clock = std::chrono::steady_clock;
    long n = 0;
    int mismatches = 0;
    auto start = clock::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < 64; i++) mismatches += wild_match(c.pattern.c_str(), c.name.c_str()) != c.want;
        n += 64;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < 0.2);
    if (mismatches) fprintf(stderr, "%s: unexpected result\n", c.what);
    *calls = n;
    return elapsed / n;
}

}  // namespace

int main() {
    const std::string a255(255, 'a');
    std::vector<worst_case_t> cases;
    for (size_t plen : {32, 64, 128, 255}) {
        cases.push_back({"one star, long tail, no match", "*" + std::string(plen - 2, 'a') + "b", a255, 0});
        cases.push_back({"one star, class tail, no match", "*" + repeat("[a-z]", plen - 6) + "[0-9]", a255, 0});
        cases.push_back({"stars and letters, no match", repeat("*a", plen - 1) + "b", a255, 0});
        cases.push_back({"stars and ranges, no match", repeat("*[a-z]", plen - 7) + "[0-9]", a255, 0});
        cases.push_back({"stars and negated classes", repeat("*[^b]", plen - 1) + "b", a255, 0});
        cases.push_back({"stars and long classes", repeat("*[zyxwvutsrqponmlkjihgfedcba]", plen - 1) + "?b", a255, 0});
        cases.push_back({"stars, match at the very end", repeat("*a", plen - 1), a255, 1});
    }
    printf("%-34s %8s %8s %12s %14s\n", "case", "pattern", "name", "us/match", "ns/(p x n)");
    for (const auto &c : cases) {
        long calls;
        double s = seconds_per_match(c, &calls);
        printf("%-34s %8zu %8zu %12.2f %14.3f\n", c.what, c.pattern.size(), c.name.size(), s * 1e6,
               s * 1e9 / (double(c.pattern.size()) * c.name.size()));
    }
    return 0;
}
