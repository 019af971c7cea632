// Standard output without stdio: a 64 KiB buffer written with write(2) when it
// fills and at the end of the run. On a terminal every complete line goes out
// at once, so a listing shows as it is made. The first failed write is kept for
// the end-of-run message. A reader that went away ends the run at once: by
// SIGPIPE, or, when an inherited setting ignores that signal, at the EPIPE that
// write then returns, quietly with status 2. Names go to a
// terminal with the bytes of terminal controls masked, and in a UTF-8 locale the
// bytes that are not UTF-8, on standard output and in messages on standard error.
//
// The output can be held (--git while git still runs): the buffer's contents go
// to a store in memory instead of standard output, with marks where text comes
// later; the release replays the store through the buffer, so that every write
// happens at the byte it would have without the hold. A message on standard
// error from the holding thread releases first, so that the two streams
// interleave as before. The store grows to at most HOLD_LIMIT (then the release
// waits); it is allocated outside the pools, and only the holding thread
// touches it.
#include "output.h"

#include "charset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

out_buffer_t out_state;

namespace {

constexpr size_t BUFFER_SIZE = 64 * 1024;
constexpr size_t HOLD_LIMIT = 16 * 1024 * 1024;   // held bytes before the hold waits and ends

char buffer[BUFFER_SIZE];   // what is appended and not yet written
int first_errno;            // errno of the first failed write, 0 while none failed
bool err_terminal;          // standard error is a terminal: names in messages are masked
bool c1_single;             // on a terminal, the single bytes 0x80-0x9F are controls (no UTF-8 locale)
bool invalid_masked;        // on a terminal, bytes that are not UTF-8 show as "?" (a UTF-8 locale)

struct hold_t {
    bool on = false;
    pthread_t holder;                                  // the thread that holds
    std::string store;                                 // the held bytes before the buffer's
    std::vector<std::pair<size_t, unsigned>> marks;    // each mark: where in the held bytes, its id
    void (*put)(unsigned) = nullptr;
    void (*wait)() = nullptr;
};
hold_t hold;

// Writes n bytes to standard output, across short writes and interruptions. After
// a failure nothing more is written: the output already has a hole.
void write_all(const char *s, size_t n) {
    while (n > 0 && !first_errno) {
        ssize_t w = write(STDOUT_FILENO, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            first_errno = w < 0 ? errno : EIO;
            if (first_errno == EPIPE) exit(2);
            return;
        }
        s += w;
        n -= static_cast<size_t>(w);
    }
}

// A full buffer: written out, or held.
void drain() {
    if (!hold.on) {
        out_flush();
        return;
    }
    if (hold.store.empty()) hold.store.reserve(HOLD_LIMIT + BUFFER_SIZE);   // grown once, never doubled past the limit
    hold.store.append(buffer, static_cast<size_t>(out_state.next - buffer));
    out_state.next = buffer;
    if (hold.store.size() >= HOLD_LIMIT) out_release();
}

// Appends what fits; writes the buffer out when it is full.
void append(const char *s, size_t n) {
    while (n > 0) {
        size_t room = static_cast<size_t>(buffer + BUFFER_SIZE - out_state.next);
        size_t k = n < room ? n : room;
        memcpy(out_state.next, s, k);
        out_state.next += k;
        s += k;
        n -= k;
        if (out_state.next == buffer + BUFFER_SIZE) drain();
    }
}

// On a terminal the fast path has no room: every append comes here, to find its newlines.
void close_fast_path() {
    out_state.end = out_state.terminal ? out_state.next : buffer + BUFFER_SIZE;
}

}  // namespace

void out_init() {
    static bool registered;
    // exit() from anywhere (memory exhaustion included) still writes what is buffered.
    if (!registered) registered = atexit(out_flush) == 0;
    out_state.next = buffer;
    out_state.terminal = isatty(STDOUT_FILENO);
    err_terminal = isatty(STDERR_FILENO);
    // An 8-bit terminal takes 0x9b for CSI and 0x9d for OSC; a UTF-8 one sees
    // the C1 controls only in their two-byte forms.
    c1_single = (out_state.terminal || err_terminal) && !locale_is_utf8();
    // A UTF-8 terminal drops a byte that is part of no character, so a line
    // would end a column short of where its width was counted.
    invalid_masked = (out_state.terminal || err_terminal) && locale_is_utf8();
    close_fast_path();
}

void out_flush() {
    if (!out_state.next) out_init();
    if (hold.on) out_release();
    write_all(buffer, static_cast<size_t>(out_state.next - buffer));
    out_state.next = buffer;
    close_fast_path();
}

int out_error() { return first_errno; }

void out_hold(void (*put)(unsigned id), void (*wait)()) {
    if (!out_state.next) out_init();
    if (hold.on || out_state.terminal) return;
    hold.on = true;
    hold.holder = pthread_self();
    hold.put = put;
    hold.wait = wait;
}

bool out_holding() { return hold.on; }

void out_mark(unsigned id) {
    hold.marks.emplace_back(hold.store.size() + static_cast<size_t>(out_state.next - buffer), id);
}

void out_release() {
    if (!hold.on) return;
    hold.wait();
    hold.on = false;
    std::string held = std::move(hold.store);
    held.append(buffer, static_cast<size_t>(out_state.next - buffer));
    out_state.next = buffer;
    close_fast_path();
    std::vector<std::pair<size_t, unsigned>> marks = std::move(hold.marks);
    hold.store = std::string();
    hold.marks = {};
    size_t at = 0;
    for (const auto &[place, id] : marks) {
        out_n(held.data() + at, place - at);
        hold.put(id);
        at = place;
    }
    out_n(held.data() + at, held.size() - at);
}

void out_spill(const char *s, size_t n) {
    if (!out_state.next) out_init();
    const char *last_nl = out_state.terminal ? static_cast<const char *>(memrchr(s, '\n', n)) : nullptr;
    if (!last_nl) {
        append(s, n);
        close_fast_path();
        return;
    }
    // A terminal gets each line as soon as its newline is appended.
    size_t head = static_cast<size_t>(last_nl + 1 - s);
    append(s, head);
    out_flush();
    append(s + head, n - head);
    close_fast_path();
}

namespace {
constexpr char BLANKS[] = "                                                                ";
constexpr int NBLANKS = sizeof BLANKS - 1;
}  // namespace

void out_blanks(int n) {
    // Most runs of blanks fit one fixed-size copy, which the compiler inlines.
    if (n > 0 && n <= NBLANKS && out_state.end - out_state.next > NBLANKS) {
        memcpy(out_state.next, BLANKS, NBLANKS);
        out_state.next += n;
        return;
    }
    for (; n > 0; n -= NBLANKS) out_n(BLANKS, n < NBLANKS ? n : NBLANKS);
}

char *format_decimal(long value, char *end) {
    unsigned long v = value < 0 ? 0UL - static_cast<unsigned long>(value) : value;
    char *p = end;
    do *--p = static_cast<char>('0' + v % 10); while (v /= 10);
    if (value < 0) *--p = '-';
    return p;
}

void out_long(long value) {
    char buf[24];
    char *p = format_decimal(value, buf + sizeof buf);
    out_n(p, static_cast<size_t>(buf + sizeof buf - p));
}

// value right-aligned in width columns after lead blanks; more digits push it wider.
static void out_digits(long value, int width, int lead) {
    char buf[24];
    char *p = format_decimal(value, buf + sizeof buf);
    int len = static_cast<int>(buf + sizeof buf - p);
    int blanks = (width > len ? width - len : 0) + lead;
    if (blanks + len <= NBLANKS && out_state.end - out_state.next > NBLANKS) {
        char *q = out_state.next;
        memcpy(q, BLANKS, NBLANKS);
        for (int i = 0; i < len; i++) q[blanks + i] = p[i];
        out_state.next = q + blanks + len;
        return;
    }
    out_blanks(blanks);
    out_n(p, static_cast<size_t>(len));
}

void out_padded(long value, int width) { out_digits(value, width, 0); }

void out_field(long value, int width) { out_digits(value, width, 1); }

// ==== Names on a terminal ====

namespace {

// Bytes of the terminal control that begins at p, 0 when none does: a C0 control
// or DEL; a C1 control in its two-byte UTF-8 form (C2 80..C2 9F), in any locale;
// and outside a UTF-8 locale a single byte 0x80..0x9F.
inline size_t control_length(const unsigned char *p, const unsigned char *end) {
    unsigned char c = *p;
    if (c < 0x20 || c == 0x7f) return 1;
    if (c == 0xc2 && end - p > 1 && p[1] >= 0x80 && p[1] <= 0x9f) return 2;
    return c1_single && c >= 0x80 && c <= 0x9f ? 1 : 0;
}

// Bytes of the character at p that show as they are: 1 for ASCII and outside a
// UTF-8 locale; in one, those of a valid UTF-8 character, and 0 for a byte that
// is part of none (as the long listing counts it, one column).
inline size_t shown_length(const unsigned char *p, const unsigned char *end) {
    if (*p < 0x80 || !invalid_masked) return 1;
    uint32_t cp;
    int len = utf8_decode(p, end, &cp);
    return len > 0 ? static_cast<size_t>(len) : 0;
}

// Hands the n bytes at s to put, with one "?" for each byte of a control and, in
// a UTF-8 locale, for each byte that is not UTF-8. One "?" a byte, the two-byte
// forms included, so that the columns stay as they are counted (a byte that is
// not a character is one column) and a masked name shows how many bytes it hides.
template <typename Put> void put_masked(const char *s, size_t n, Put put) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s), *end = p + n;
    const unsigned char *start = p;
    while (p < end) {
        size_t k = control_length(p, end);
        if (k == 0) {
            size_t shown = shown_length(p, end);
            if (shown > 0) {
                p += shown;
                continue;
            }
            k = 1;
        }
        put(reinterpret_cast<const char *>(start), static_cast<size_t>(p - start));
        put("??", k);
        p += k;
        start = p;
    }
    put(reinterpret_cast<const char *>(start), static_cast<size_t>(end - start));
}

// A message on its way to standard error (unbuffered): written in as few writes as fit.
struct err_line_t {
    char text[512];
    size_t used;
};

void err_append(err_line_t &line, const char *s, size_t n) {
    while (n > 0) {
        if (line.used == sizeof line.text) {
            fwrite(line.text, 1, line.used, stderr);
            line.used = 0;
        }
        size_t k = std::min(n, sizeof line.text - line.used);
        memcpy(line.text + line.used, s, k);
        line.used += k;
        s += k;
        n -= k;
    }
}

}  // namespace

void out_name_masked(const char *s, size_t n) { put_masked(s, n, out_n); }

void err_name_line(const char *text, const char *name) {
    if (!out_state.next) out_init();
    if (hold.on && pthread_equal(hold.holder, pthread_self())) out_release();
    if (!err_terminal) {
        fprintf(stderr, "%s%s\n", text, name);
        return;
    }
    err_line_t line;
    line.used = 0;
    err_append(line, text, strlen(text));
    put_masked(name, strlen(name), [&line](const char *s, size_t n) { err_append(line, s, n); });
    err_append(line, "\n", 1);
    fwrite(line.text, 1, line.used, stderr);
}
