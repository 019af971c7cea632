// Standalone web page (--html-page): an alternative printer of the same walk.
// Every directory is a <details open> whose <summary> is its row, so a reader
// folds subtrees without script; rows draw the branches with the text tree's
// own columns, in the glyphs that --charset chooses. Links are percent-encoded
// paths from the working directory (or --base), built so that no name can give
// them a scheme or a host; icons are inline SVG symbols defined once in the
// page, so the page fetches nothing. Rows are written as the walk reaches them,
// like the text tree.
#include "html_page.h"
#include "branch.h"
#include "charset.h"
#include "columns.h"
#include "comforts.h"
#include "format.h"
#include "fragment.h"
#include "output.h"
#include "path_join.h"
#include "print.h"

#include <cstring>
#include <ctime>

int opt_html_page = 0;
const char *opt_html_base = nullptr;

namespace {

// Mark of a directory whose row opened a <details>: under --prune a directory's
// row may never be written, and then there is nothing to close.
constexpr int PAGE_DETAILS_OPEN = 64;

// Light and dark scheme. A row is a wrapping flex line: the size and date cells
// keep the right edge, so they line up whatever the depth and the length of the
// names, and drop below a name too long to stand beside them (the date's room is
// the size's right margin, so the two never part). A name breaks only where the
// line breaker allows (blanks, after a hyphen), never inside a word. On a phone
// the branch columns are half as wide and a name keeps 28 columns (fewer below
// 390 px), so that one of 40 takes two lines at most; where a name needs more
// room than is left, the branches are cut from the left, and a word wider than
// the page scrolls sideways with the listing.
constexpr char stylesheet[] = R"(:root{color-scheme:light dark;--fg:#1f2328;--bg:#fff;--dim:#656d76;--a:#0550ae;--hl:#eef1f4}
@media (prefers-color-scheme:dark){:root{--fg:#e6edf3;--bg:#0d1117;--dim:#8d96a0;--a:#6cb6ff;--hl:#1c2129}}
body{margin:1rem;background:var(--bg);color:var(--fg);font:14px/1.5 ui-monospace,"DejaVu Sans Mono","Liberation Mono",Menlo,Consolas,monospace}
main{min-width:32ch;overflow-x:auto}
summary,.r{display:flex;flex-wrap:wrap;align-items:baseline}
summary{list-style:none;cursor:pointer}
summary::-webkit-details-marker{display:none}
summary:hover,.r:hover{background:var(--hl)}
.n{display:flex;flex:1 1 auto;min-width:0}
.g{display:flex;justify-content:flex-end;flex:0 1 auto;min-width:4ch;overflow:hidden;white-space:pre;color:var(--dim)}
.t{flex:0 1000 auto;position:relative;white-space:pre-wrap;padding-left:calc(1.15em + .6ch)}
.t a{color:var(--a);text-decoration:none}
.t a:hover{text-decoration:underline}
.k,.s,.m{color:var(--dim)}
.s,.m{flex:none;white-space:pre}
.s{width:15ch;margin:0 13ch 0 auto;text-align:right}
.m{width:13ch;margin-left:-13ch}
.i{position:absolute;left:0;top:.18em;width:1.15em;height:1.15em;fill-opacity:.18;stroke-width:1.2;stroke-linecap:round;stroke-linejoin:round}
details:not([open])>summary .i{fill-opacity:1}
details:not([open])>summary .t::after{content:" \2026";color:var(--dim)}
.defs{position:absolute;width:0;height:0;overflow:hidden}
pre.v{white-space:pre-wrap;border-top:1px solid var(--dim);padding-top:.5em}
@media (max-width:30em){body{margin:.5rem}.g{min-width:2ch;letter-spacing:-.5ch}.t::before{content:"";display:block;width:min(28ch,100vw - 18ch)}}
)";

// One symbol per icon, drawn in 16 x 16 units with colours that read on both schemes.
constexpr char icon_defs[] = R"(<svg class="defs" aria-hidden="true">
<symbol id="d" viewBox="0 0 16 16" fill="#c9a227" stroke="#c9a227"><path d="M1.5 3.5h5l1.5 2h6.5v8h-13z"/></symbol>
<symbol id="l" viewBox="0 0 16 16" fill="#2da44e" stroke="#2da44e"><path d="M3.5 1.5h6l3 3v10h-9z"/><path d="M6 11.5l4-4M7 7.5h3v3" fill="none"/></symbol>
<symbol id="f" viewBox="0 0 16 16" fill="#8c959f" stroke="#8c959f"><path d="M3.5 1.5h6l3 3v10h-9z"/><path d="M9.5 1.5v3h3" fill="none"/></symbol>
<symbol id="x" viewBox="0 0 16 16" fill="#4493f8" stroke="#4493f8"><path d="M2.5 1.5h11v13h-11z"/><path d="M5 5h6M5 8h6M5 11h6" fill="none"/></symbol>
<symbol id="p" viewBox="0 0 16 16" fill="#a371f7" stroke="#a371f7"><path d="M1.5 2.5h13v11h-13z"/><path d="M3.5 11.5l3-4 2 2.5 1.5-1.5 2.5 3z M11 4.5a1 1 0 1 0 0 2a1 1 0 1 0 0-2z" fill-opacity="1"/></symbol>
<symbol id="b" viewBox="0 0 16 16" fill="#8c959f" stroke="#8c959f"><path d="M4.5 4.5h7v7h-7z"/><path d="M6.5 2v2.5M9.5 2v2.5M6.5 11.5V14M9.5 11.5V14M2 6.5h2.5M2 9.5h2.5M11.5 6.5H14M11.5 9.5H14" fill="none"/></symbol>
<symbol id="s" viewBox="0 0 16 16" fill="#db61a2" stroke="#db61a2"><path d="M6 12.5V3.5l7-2v9" fill="none"/><path d="M6 12.5a2 2 0 1 1-4 0a2 2 0 1 1 4 0zM13 10.5a2 2 0 1 1-4 0a2 2 0 1 1 4 0z" fill-opacity="1"/></symbol>
<symbol id="m" viewBox="0 0 16 16" fill="#e16f24" stroke="#e16f24"><path d="M1.5 3.5h13v9h-13z"/><path d="M4.5 3.5v9M11.5 3.5v9M1.5 6.5h3M1.5 9.5h3M11.5 6.5h3M11.5 9.5h3" fill="none"/></symbol>
</svg>
)";

// The icon of each kind of the -H icon table; every other file gets "f".
constexpr struct { const char *table_icon; const char *id; } kind_icons[] = {
    {"internal-gopher-index", "x"}, {"internal-gopher-image", "p"}, {"internal-gopher-binary", "b"},
    {"internal-gopher-sound", "s"}, {"internal-gopher-movie", "m"},
};

// Bytes a path keeps as they are in a link: the unreserved set of RFC 3986 and "/".
constexpr bool path_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// Bytes a --base prefix keeps: the path bytes and every delimiter a URL may carry, "%" included.
bool base_byte(unsigned char c) { return path_byte(c) || (c && strchr(":?#[]@!$&'()*+,;=%", c)); }

constexpr char hex_digits[] = "0123456789ABCDEF";

// Writes the bytes of text, "%XX" for each byte that keep() refuses.
template <bool (*keep)(unsigned char)> void write_encoded(const char *text, size_t len) {
    const char *run = text, *end = text + len;
    for (const char *p = text; p < end; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (keep(c)) continue;
        out_n(run, static_cast<size_t>(p - run));
        const char esc[3] = {'%', hex_digits[c >> 4], hex_digits[c & 15]};
        out_n(esc, 3);
        run = p + 1;
    }
    out_n(run, static_cast<size_t>(end - run));
}

// Characters a page may hold as text: no controls (a tab or newline would break
// the row) and no noncharacters.
bool shown_as_is(unsigned cp) {
    return cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F) && !(cp >= 0xFDD0 && cp <= 0xFDEF) && (cp & 0xFFFE) != 0xFFFE;
}

// The reference that stands for an ASCII byte in text, null when the byte shows as it is.
const char *ascii_reference(unsigned char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return c >= 0x20 && c < 0x7F ? nullptr : "\xEF\xBF\xBD";
    }
}

bool ends_in_slash(const nodeinfo_t *node) {
    int len = node_name_len(const_cast<nodeinfo_t *>(node));
    return len > 0 && node->name[len - 1] == '/';
}

// Whether a "/" follows dir's path in a link: path_join.h's rule, and on top of it the
// page's own, none after a root that ends in a slash.
bool slash_after(const nodeinfo_t *dir) {
    if (dir->parent) return true;
    size_t len = node_name_len(const_cast<nodeinfo_t *>(dir));
    return path_separator_len(dir->name, len) && !ends_in_slash(dir);
}

// Writes the encoded path of node from its root operand; returns the bytes written
// (only tested for zero). strip drops the root's leading slashes (a --base comes
// first); otherwise a root that starts with "//" gets "/." in front, so that it
// stays a path and never names a host.
size_t write_path(nodeinfo_t *node, bool strip) {
    if (!node->parent) {
        const char *name = node->name;
        size_t len = node_name_len(node);
        if (strip) {
            while (len > 0 && *name == '/') name++, len--;
        } else if (len >= 2 && name[0] == '/' && name[1] == '/') {
            out("/.");
        }
        write_encoded<path_byte>(name, len);
        return len;
    }
    size_t written = write_path(node->parent, strip);
    if (written > 0 && slash_after(node->parent)) out("/");
    write_encoded<path_byte>(node->name, node_name_len(node));
    return written + 1;
}

const char *icon_id(const nodeinfo_t *node) {
    if (S_ISDIR(node->sb.st_mode)) return "d";
    if (S_ISLNK(node->sb.st_mode)) return "l";
    const char *icon = get_icon(node->name);
    for (const auto &row : kind_icons)
        if (strcmp(row.table_icon, icon) == 0) return row.id;
    return "f";
}

void write_icon(const nodeinfo_t *node) {
    const char *id = icon_id(node);
    out("<svg class=\"i\" aria-hidden=\"true\"><use href=\"#");
    out_str(id);
    out("\"/></svg>");
}

}  // namespace

// The schemes a --base URL may name: any other (javascript:, data:, ...) could make
// a click on a link run a script.
constexpr const char *base_schemes[] = {"http", "https", "file"};

// Whether the first len bytes of text are the scheme, ASCII letters in either case.
static bool is_scheme(const char *text, size_t len, const char *scheme) {
    if (strlen(scheme) != len) return false;
    for (size_t i = 0; i < len; i++) {
        char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != scheme[i]) return false;
    }
    return true;
}

// A URL is relative when no ':' comes before its first '/', '?' or '#'. A browser
// drops leading blanks and controls before it reads the scheme, so those are refused.
const char *page_base_refusal(const char *url) {
    unsigned char first = static_cast<unsigned char>(url[0]);
    if (first != '\0' && first <= ' ') return "it begins with a blank or a control character";
    size_t head = strcspn(url, ":/?#");
    if (url[head] != ':') return nullptr;
    for (const char *scheme : base_schemes)
        if (is_scheme(url, head, scheme)) return nullptr;
    return "use a relative URL or the scheme http, https or file";
}

void page_text(const char *text, size_t len) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text), *end = s + len, *run = s;
    while (s < end) {
        const char *ref;
        int n = 1;
        if (*s < 0x80) {
            ref = ascii_reference(*s);
            if (!ref) {
                s++;
                continue;
            }
        } else {
            uint32_t cp;
            n = utf8_decode(s, end, &cp);   // a malformed sequence is one U+FFFD, as browsers decode
            if (n > 0 && shown_as_is(cp)) {
                s += n;
                continue;
            }
            ref = "\xEF\xBF\xBD";   // U+FFFD REPLACEMENT CHARACTER
            if (n < 0) n = -n;
        }
        out_n(reinterpret_cast<const char *>(run), static_cast<size_t>(s - run));
        out_str(ref);
        s += n;
        run = s;
    }
    out_n(reinterpret_cast<const char *>(run), static_cast<size_t>(s - run));
}

void page_percent(const char *text, size_t len) { write_encoded<path_byte>(text, len); }

void page_href(nodeinfo_t *node) {
    bool base = opt_html_base && *opt_html_base;
    if (base) {
        size_t len = strlen(opt_html_base);
        // The prefix is the user's own URL: only bytes no URL may hold are encoded,
        // and "&" is escaped for the attribute.
        for (const char *p = opt_html_base; *p; p++) {
            if (*p == '&') out("&amp;");
            else write_encoded<base_byte>(p, 1);
        }
        if (opt_html_base[len - 1] != '/') out("/");
    }
    size_t written = write_path(node, base);
    if (S_ISDIR(node->sb.st_mode) && written > 0 && slash_after(node)) out("/");
}

void page_begin(char **operands) {
    out("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n<meta name=\"generator\" content=\"dirvex\">\n<title>");
    for (char **op = operands; *op; op++) {
        if (op != operands) out(", ");
        page_text(*op, strlen(*op));
    }
    out("</title>\n<style>\n");
    out(stylesheet);
    if (columns_shown()) columns_write_page_rules();
    out("</style>\n</head>\n<body>\n");
    out(icon_defs);
    out_str(columns_shown() ? "<main class=\"long\">\n" : "<main>\n");
}

void page_end() { out("</main>\n</body>\n</html>\n"); }

void page_line(nodeinfo_t *node) {
    bool dir = S_ISDIR(node->sb.st_mode);
    if (dir) node->flag |= PAGE_DETAILS_OPEN;
    out_str(dir ? "<details open><summary><span class=\"n\">" : "<div class=\"r\"><span class=\"n\">");
    if (node->parent) {
        out("<span class=\"g\">");
        print_dir_indent(node->parent);   // in the glyphs of --charset, as the branch
        out_branch(node->flag & LAST_BRANCH);
        out("</span>");
    }
    out("<span class=\"t\"><a href=\"");
    page_href(node);
    out("\">");
    write_icon(node);
    int len = node_name_len(node);
    page_text(node->name, len);
    if (dir && !(len == 1 && node->name[0] == '/')) out("/");
    out("</a>");
    if (node->symlink) {
        out("<span class=\"k\">@ -&gt; ");
        page_text(node->symlink, strlen(node->symlink));
        out("</span>");
    }
    out("</span></span>");
    if (columns_shown()) columns_write_page(node);
    out_str(dir ? "</summary>\n" : "</div>\n");
}

void page_dir_end(nodeinfo_t *dir) {
    if (dir->flag & PAGE_DETAILS_OPEN) out("</details>\n");
}

namespace {

void verbose_begin() { out("<pre class=\"v\">"); }

void verbose_end() { out("</pre>\n"); }

void verbose_text(const char *text) { page_text(text, strlen(text)); }

void operand_summary(summary_counts_t counts) {
    verbose_begin();
    summary_write(counts);
    verbose_end();
}

}  // namespace

// One document of its own: no other format beside it, and no line for what a
// limited directory leaves out.
constexpr format_refusal_t page_refusals[] = {
    {GIVEN_FILELIMIT, 0, REFUSE_FILELIMIT},
    {GIVEN_FRAGMENT | GIVEN_JSON, 0, REFUSE_PAGE},
    {0, 0, nullptr},
};

const format_t format_page = {
    .run_begin = page_begin,
    .run_end = page_end,
    .operand_begin = format_none_begin,
    .operand_summary = operand_summary,
    .operand_end = format_none,
    .missing = format_none_operand,
    .entry = page_line,
    .more = format_none_more,
    .dir_end = page_dir_end,
    .contents_begin = format_none_node,
    .contents_end = format_none_node,
    .dir_error = format_none_error,
    .text = verbose_text,
    .verbose_begin = verbose_begin,
    .verbose_end = verbose_end,
    .note_begin = format_none,
    .note_end = format_none,
    .counts_begin = format_none,
    .counts_end = format_none,
    .refuses = page_refusals,
    .ignores = FORMAT_IGNORES_HYPERLINK | FORMAT_IGNORES_ICONS,
};
