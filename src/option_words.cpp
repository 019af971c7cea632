// Abbreviations of long options kept as they were; see option_words.h.
#include "option_words.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each word was the unique start of one long option until a later one shared it.
constexpr struct {
    const char *word;
    const char *meant;
} kept[] = {
    {"--nu", "--null"},                // until --numeric-ids
    {"--no", "--no-config"},           // until --no-dotfiles
    {"--no-", "--no-config"},
    {"--o", "--one-file-system"},      // until --octal
    {"--t", "--threads"},              // until --type
    {"--i", "--icons"},                // until --inodes
    {"--m", "--markdown"},             // until --min-size
    {"--g", "--gitignore"},            // until --git
    {"--gi", "--gitignore"},
};

// What the copies below are made of, held for the run (optarg may point into them);
// never destroyed, so that they stay reachable until the process is gone.
std::vector<void *> *held = new std::vector<void *>;

void *hold(void *block) {
    if (!block) abort();
    held->push_back(block);
    return block;
}

// The word spelt out (its "=value" kept), or null when it is no kept abbreviation.
char *spelt_out(const char *word) {
    size_t len = strcspn(word, "=");
    for (const auto &k : kept) {
        if (strlen(k.word) != len || strncmp(word, k.word, len) != 0) continue;
        std::string full = std::string(k.meant) + (word + len);
        return static_cast<char *>(hold(strdup(full.c_str())));   // the platform's copy: kept out of the pools
    }
    return nullptr;
}

}  // namespace

int getopt_kept(int argc, char ***argv, const char *optstring, const struct option *longopts) {
    int next = optind == 0 ? 1 : optind;   // 0 starts the scan afresh, at word 1
    if (next < argc && (*argv)[next][0] == '-' && (*argv)[next][1] == '-') {
        if (char *full = spelt_out((*argv)[next])) {
            char **copy = static_cast<char **>(hold(malloc((argc + 1) * sizeof *copy)));
            memcpy(copy, *argv, (argc + 1) * sizeof *copy);
            copy[next] = full;
            *argv = copy;
        }
    }
    return getopt_long(argc, *argv, optstring, longopts, nullptr);
}

bool word_names_option(const char *word, const char *program, const char *optstring, const struct option *longopts) {
    if (word[0] != '-' || word[1] == '\0' || strcmp(word, "--") == 0) return false;
    char *line[] = {const_cast<char *>(program), const_cast<char *>(word), nullptr};
    char **words = line;
    int saved = opterr, c;
    bool known = true;
    opterr = 0;
    optind = 0;
    while (known && (c = getopt_kept(2, &words, optstring, longopts)) != -1) known = c != '?';
    opterr = saved;
    optind = 0;
    return known;
}

int int_value(const char *word, int base) {
    long v = strtol(word, nullptr, base);
    return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

long count_value(const char *word) {
    if (*word == '\0') return -1;
    long n = 0;
    for (const char *p = word; *p; p++) {
        if (*p < '0' || *p > '9') return -1;
        if (n <= INT_MAX) n = n * 10 + (*p - '0');
    }
    return n > INT_MAX ? INT_MAX + 1L : n;
}
