// JSON output (--json): one document, an array with an object per operand, each
// entry an object with type, name and, for a directory that was read, contents.
// Written piece by piece as the walk meets each entry, so memory stays bounded
// by the depth. Every string is valid UTF-8 whatever bytes a name holds: an
// invalid byte is written as U+FFFD and the object then also carries the
// original bytes in base64 ("name_bytes", "target_bytes").
#include "json.h"
#include "gitcol.h"
#include "charset.h"
#include "columns.h"
#include "du.h"
#include "format.h"
#include "comforts.h"
#include "output.h"

#include <cstdint>
#include <cstring>

bool opt_json = false;

namespace {

int level;           // arrays open: 1 inside the document's array, +1 per open contents
bool first = true;   // no element written yet in the innermost open array

// Marks on a directory's record, clear of the bits that the walk and the printer use.
constexpr int JSON_OPEN = 0x100;      // its object has been written and is still open
constexpr int JSON_LISTING = 0x200;   // it was read: its contents array belongs in the object

// What a byte needs inside a JSON string: 0 as it is, 1 an escape, 2 part of a
// UTF-8 sequence that must be checked. DEL is escaped too: it is a control byte.
constexpr auto byte_class = [] {
    struct table_t { uint8_t c[256]; } t{};
    for (int b = 0; b < 256; b++) t.c[b] = b < 0x20 || b == '"' || b == '\\' || b == 0x7f ? 1 : b >= 0x80 ? 2 : 0;
    return t;
}();

// Type names by the file-type bits of st_mode.
constexpr struct { mode_t mode; const char *name; } type_names[] = {
    {S_IFDIR, "directory"}, {S_IFREG, "file"}, {S_IFLNK, "link"}, {S_IFIFO, "fifo"},
    {S_IFSOCK, "socket"},   {S_IFCHR, "char"}, {S_IFBLK, "block"},
};

const char *type_name(mode_t mode) {
    for (const auto &t : type_names)
        if ((mode & S_IFMT) == t.mode) return t.name;
    return "unknown";
}

// Writes the escape of a byte that cannot stand in a JSON string as it is.
void write_escape(unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
    case '"': out("\\\""); return;
    case '\\': out("\\\\"); return;
    case '\b': out("\\b"); return;
    case '\f': out("\\f"); return;
    case '\n': out("\\n"); return;
    case '\r': out("\\r"); return;
    case '\t': out("\\t"); return;
    default: break;
    }
    const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
    out_n(u, sizeof u);
}

// Writes n bytes as the inside of a JSON string; true when a byte was not
// valid UTF-8 and was replaced by U+FFFD.
bool write_chars(const char *s, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s), *end = p + n;
    bool replaced = false;
    while (p < end) {
        const unsigned char *run = p;
        while (p < end && byte_class.c[*p] == 0) p++;
        out_n(reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
        if (p == end) break;
        if (byte_class.c[*p] == 1) {
            write_escape(*p++);
            continue;
        }
        uint32_t cp;
        int len = utf8_decode(p, end, &cp);
        if (len > 0) {
            out_n(reinterpret_cast<const char *>(p), static_cast<size_t>(len));
            p += len;
            continue;
        }
        out("\xef\xbf\xbd");   // U+FFFD for the one byte that begins no valid sequence
        replaced = true;
        p++;
    }
    return replaced;
}

// Writes "message" + text as one quoted JSON string: the text of a message on
// standard error, without its newline.
void write_message(const char *message, const char *text) {
    out("\"");
    write_chars(message, strlen(message));
    write_chars(text, strlen(text));
    out("\"");
}

// Writes n bytes in base64 (RFC 4648, with padding), quoted.
void write_base64(const char *s, size_t n) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    char buf[256];
    size_t used = 0;
    out("\"");
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = p[i] << 16;
        if (i + 1 < n) v |= p[i + 1] << 8;
        if (i + 2 < n) v |= p[i + 2];
        buf[used++] = digits[v >> 18];
        buf[used++] = digits[(v >> 12) & 63];
        buf[used++] = i + 1 < n ? digits[(v >> 6) & 63] : '=';
        buf[used++] = i + 2 < n ? digits[v & 63] : '=';
        if (used == sizeof buf) {
            out_n(buf, used);
            used = 0;
        }
    }
    out_n(buf, used);
    out("\"");
}

// Writes "key":"text", followed by "key_bytes":"base64" when the text is not valid UTF-8.
void write_text_member(const char *key, const char *text, size_t n) {
    out("\"");
    out_str(key);
    out("\":\"");
    bool replaced = write_chars(text, n);
    out("\"");
    if (!replaced) return;
    out(",\"");
    out_str(key);
    out("_bytes\":");
    write_base64(text, n);
}

// Starts an element of the innermost open array on a line of its own.
void element_begin() {
    out_str(first ? "\n" : ",\n");
    first = false;
    out_blanks(2 * level);
}

void contents_open() {
    out(",\"contents\":[");
    level++;
    first = true;
}

}  // namespace

void json_begin() {
    out("[");
    level = 1;
    first = true;
}

void json_end() {
    out_str(first ? "]\n" : "\n]\n");
    level = 0;
}

void json_entry(nodeinfo_t *node) {
    element_begin();
    out("{\"type\":\"");
    out_str(type_name(node->sb.st_mode));
    out("\",");
    write_text_member("name", node->name, node_name_len(node));
    if (node->symlink) {
        out(",");
        write_text_member("target", node->symlink, strlen(node->symlink));
    }
    if (columns_shown()) columns_write_json(node);
    if (!S_ISDIR(node->sb.st_mode)) {
        out("}");
        return;
    }
    node->flag |= JSON_OPEN;
    if (node->flag & JSON_LISTING) contents_open();   // its line waited until now
}

void json_directory_end(nodeinfo_t *dir) {
    if (dir->flag & JSON_OPEN) out("}");
}

void json_contents_begin(nodeinfo_t *dir) {
    dir->flag |= JSON_LISTING;
    if (dir->flag & JSON_OPEN) contents_open();
}

void json_contents_end(nodeinfo_t *dir) {
    if (!(dir->flag & JSON_OPEN)) return;
    level--;
    if (!first) {
        out("\n");
        out_blanks(2 * level);
    }
    out("]");
    first = false;   // back in the parent's array, where this directory was written
}

void json_error(nodeinfo_t *dir, const char *message, const char *path) {
    if (!(dir->flag & JSON_OPEN)) return;
    out(",\"error\":");
    write_message(message, path);
}

void json_missing(const char *operand) {
    element_begin();
    out("{");
    write_text_member("name", operand, strlen(operand));
    out(",\"error\":");
    write_message("cannot found ", operand);
    out("}");
}

void json_report(summary_counts_t counts) {
    element_begin();
    out("{\"type\":\"report\",\"directories\":");
    out_long(counts.directories);
    out(",\"files\":");
    out_long(counts.files);
    if (opt_du) {
        out_str(opt_du == DU_INODES ? ",\"entries\":" : ",\"size\":");
        out_long(counts.size);
        if (counts.partial) out(",\"partial\":true");
    }
    if (gitcol_active()) {
        out(",\"git\":{");
        for (int i = 0; i < GIT_STATES; i++) {
            if (i > 0) out(",");
            out("\"");
            out_str(gitcol_state_name(i));
            out("\":");
            out_long(counts.git[i]);
        }
        out("}");
    }
    out("}");
}

namespace {

void run_begin(char **) { json_begin(); }

// --summary: one report for the whole run, the last element of the document.
void run_end() {
    if (opt_summary) json_report(summary_totals());
    json_end();
}

// JSON is the whole of standard output: no HTML frame, no debug text around it,
// and no other document; a limited directory would have no line for its count.
constexpr format_refusal_t refusals[] = {
    {GIVEN_FILELIMIT, 0, REFUSE_FILELIMIT},
    {GIVEN_FRAGMENT | GIVEN_VERBOSE, 0, "option '--json' cannot be used with -h, -H or -V"},
    {GIVEN_PAGE, 0, REFUSE_PAGE},
    {GIVEN_BASE, 0, REFUSE_BASE},
    {0, 0, nullptr},
};

}  // namespace

const format_t format_json = {
    .run_begin = run_begin,
    .run_end = run_end,
    .operand_begin = format_none_begin,
    .operand_summary = format_none_summary,
    .operand_end = format_none,
    .missing = json_missing,
    .entry = json_entry,
    .more = format_none_more,
    .dir_end = json_directory_end,
    .contents_begin = json_contents_begin,
    .contents_end = json_contents_end,
    .dir_error = json_error,
    .text = format_plain_text,
    .verbose_begin = format_none,
    .verbose_end = format_none,
    .note_begin = format_none,
    .note_end = format_none,
    .counts_begin = format_none,
    .counts_end = format_none,
    .refuses = refusals,
    .ignores = FORMAT_IGNORES_HYPERLINK | FORMAT_IGNORES_ICONS,
};

void json_text_member(const char *key, const char *text, size_t n) { write_text_member(key, text, n); }
