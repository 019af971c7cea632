// The WHEN words. See when.h.
#include "when.h"

#include <cstring>

namespace {

// Maps words to modes by a linear search of a fixed table; matching is exact, so "Always" or "alw"
// is refused.
constexpr struct {
    const char *word;
    when_t when;
} when_words[] = {
    {"always", WHEN_ALWAYS}, {"yes", WHEN_ALWAYS}, {"force", WHEN_ALWAYS},
    {"never", WHEN_NEVER},   {"no", WHEN_NEVER},   {"none", WHEN_NEVER},
    {"auto", WHEN_AUTO},     {"tty", WHEN_AUTO},   {"if-tty", WHEN_AUTO},
};

}  // namespace

bool when_read(const char *word, when_t *when) {
    if (!word) word = "always";
    for (const auto &w : when_words) {
        if (strcmp(word, w.word) == 0) {
            *when = w.when;
            return true;
        }
    }
    // No word matched: *when still holds whatever the caller put there.
    return false;
}
