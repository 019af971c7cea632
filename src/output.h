// Standard output: one buffer of dirvex's own, written with write(2). Every byte
// dirvex writes to standard output goes through these appenders, in order.
#pragma once

#include <cstddef>
#include <cstring>

/// The buffer behind the appenders; only the inline fast path below reads it.
struct out_buffer_t {
    char *next;          // next free byte
    char *end;           // end of the room the fast path may fill; on a terminal, next itself
    bool terminal;       // standard output is a terminal: complete lines go out at once
};
extern out_buffer_t out_state;

/// Sizes the buffer for standard output (a terminal or not); call once, before any output.
void out_init();
/// Appends n bytes; the slow path writes out what the buffer cannot hold.
void out_spill(const char *s, size_t n);
/// Writes out everything buffered.
void out_flush();
/// errno of the first failed write to standard output, 0 while none failed.
int out_error();
/// Holds what is appended from now on in memory instead of writing it, so that
/// text not yet known can be put in later at marks: put(id) writes mark id's text
/// at the release, after wait() has made every mark's text known. Printer only;
/// never on a terminal, where each line goes out as it is made.
void out_hold(void (*put)(unsigned id), void (*wait)());
/// Whether the output is held.
bool out_holding();
/// A mark at the current place of the held output.
void out_mark(unsigned id);
/// Ends the hold: waits, then writes what is held with each mark's text put in,
/// leaving in the buffer what would be there had nothing been held.
void out_release();
/// True when standard output is a terminal.
inline bool out_terminal() { return out_state.terminal; }

/// Appends n bytes. end is never below next, so the room is never negative.
inline void out_n(const char *s, size_t n) {
    if (static_cast<size_t>(out_state.end - out_state.next) > n) {
        memcpy(out_state.next, s, n);
        out_state.next += n;
        return;
    }
    out_spill(s, n);
}
/// Appends a literal, whose length is known where it is written.
template <size_t N> inline void out(const char (&s)[N]) { out_n(s, N - 1); }
/// Appends a NUL-terminated text.
inline void out_str(const char *s) { out_n(s, strlen(s)); }
/// Appends one byte.
inline void out_char(char c) { out_n(&c, 1); }
/// Appends n blanks (none when n <= 0).
void out_blanks(int n);
/// Appends a blank, then value right-aligned in width columns (wider when it has more digits).
void out_field(long value, int width);
/// Appends value right-aligned in width columns, as printf's "%5d" for width 5.
void out_padded(long value, int width);
/// Writes the decimal digits of value, sign included, ending at end; returns where they start.
char *format_decimal(long value, char *end);
/// Appends a number in decimal, as printf's "%d" and "%ld" write it.
void out_long(long value);
/// out_name on a terminal: each byte of a terminal control (C0, DEL, C1), and in a UTF-8
/// locale each byte that is not UTF-8, shows as "?".
void out_name_masked(const char *s, size_t n);
/// Appends a name from the file system: on a terminal each byte of a control (or not UTF-8) shows as "?".
inline void out_name(const char *s, size_t n) {
    if (out_state.terminal) out_name_masked(s, n);
    else out_n(s, n);
}
/// Writes text, name and a newline to standard error; when standard error is a
/// terminal, the name is masked as out_name masks it on one.
void err_name_line(const char *text, const char *name);
