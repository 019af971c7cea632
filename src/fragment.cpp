// The HTML fragment (-h, -H): the text tree's lines as anchors with icons, each
// tree in a <PRE> after its BASE line with -H, the verbose text escaped and the
// notes of -V hidden in comments. See fragment.h.
#include "fragment.h"
#include "format.h"
#include "output.h"
#include "xmalloc.h"
#include "settings.h"
#include "print.h"
#include "wildmatch.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

// ==== Text ====

void put_html_escaped(const char *text) {
    const char *start = text;
    for (const char *s = text;; s++) {
        const char *ref;
        switch (*s) {
        case '\0': out_name(start, s - start); return;
        case '&': ref = "&amp;"; break;
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        case '"': ref = "&quot;"; break;
        default: continue;
        }
        out_name(start, s - start);
        out_str(ref);
        start = s + 1;
    }
}

namespace {

// The BASE line of one operand; the default operand names the working directory.
void write_base_line(const char *operand, bool named) {
    if (!named) {
        char *cwd = getcwd(nullptr, 0);
        if (!cwd) return;
        out("<BASE HREF=\"");
        put_link_target(cwd);
        // A working directory of "/" takes no second slash.
        out_str(strcmp(cwd, "/") == 0 ? "./\">\n" : "/./\">\n");
        free(cwd);
        return;
    }
    out("<BASE HREF=\"");
    if (strcmp(operand, "/") == 0) {
        out("/\">\n");
        return;
    }
    put_link_target(operand);
    out("/\">\n");
}

void fragment_operand_begin(const char *operand, bool named) {
    if (opt_html == 'H') write_base_line(operand, named);
    out("<PRE>\n");
}

void fragment_pre_end() { out("</PRE>\n"); }

void fragment_pre_begin() { out("<PRE>\n"); }

void fragment_note_begin() { out("<!--\n"); }

void fragment_note_end() { out("-->\n"); }

}  // namespace

// ==== Anchors and icons ====

namespace {

struct icon_file_type {
    const char *pattern;   // wildcard for the entry's name; null ends the table
    const char *icon;      // icon the browser supplies itself
};

constexpr const char *icon_menu = "internal-gopher-menu";
constexpr const char *icon_index = "internal-gopher-index";
constexpr const char *icon_image = "internal-gopher-image";
constexpr const char *icon_binary = "internal-gopher-binary";
constexpr const char *icon_sound = "internal-gopher-sound";
constexpr const char *icon_movie = "internal-gopher-movie";
constexpr const char *icon_unknown = "internal-gopher-unknown";

constexpr icon_file_type default_icon_type[] = {
    {"*.[Ii][Dd][Xx]", icon_index},
    {"*.[Bb][Mm][Pp]", icon_image},     {"*.[Gg][Ii][Ff]", icon_image},
    {"*.[Jj][Pp][Gg]", icon_image},     {"*.[Jj][Pp][Ee][Gg]", icon_image},
    {"*.[Pp][Nn][Gg]", icon_image},     {"*.[Pp][Cc][Dd]", icon_image},
    {"*.[Pp][Cc][Xx]", icon_image},     {"*.[Ss][Cc][Rr]", icon_image},
    {"*.[Xx][Pp][Mm]", icon_image},     {"*.[Xx][Bb][Mm]", icon_image},
    {"*.[Ff][Ii][Gg]", icon_image},     {"*.[Ff][Bb][Mm]", icon_image},
    {"*.[Tt][Ii][Ff]", icon_image},     {"*.[Tt][Ii][Ff][Ff]", icon_image},
    {"*.[Aa]", icon_binary},            {"*.[Oo]", icon_binary},
    {"*.[Zz]", icon_binary},            {"*.[Gg][Zz]", icon_binary},
    {"*.[Oo][Uu][Tt]", icon_binary},    {"*.[Tt][Aa][Rr]", icon_binary},
    {"*.[Tt][Gg][Zz]", icon_binary},    {"*.[Zz][Ii][Pp]", icon_binary},
    {"*.[Ll][Zz][Hh]", icon_binary},    {"*.[Ll][Hh][Aa]", icon_binary},
    {"*.[Ee][Xx][Ee]", icon_binary},    {"*.[Oo][Bb][Jj]", icon_binary},
    {"*.[Bb][Ii][Nn]", icon_binary},    {"*.[Dd][Ll][Ll]", icon_binary},
    {"*.[Aa][Uu]", icon_sound},         {"*.[Ss][Nn][Dd]", icon_sound},
    {"*.[Mm][Ii][Dd]", icon_sound},     {"*.[Mm][Ii][Dd][Ii]", icon_sound},
    {"*.[Aa][Ii][Ff][Ff]", icon_sound},
    {"*.[Mm][Oo][Vv]", icon_movie},     {"*.[Pp][Ii][Cc]", icon_movie},
    {"*.[Mm][Pp][Ee][Gg]", icon_movie}, {"*.[Aa][Ss][Ff]", icon_movie},
    {"*.[Aa][Ss][Xx]", icon_movie},
    {nullptr, icon_unknown},
};

}  // namespace

// The guard in front of a link target, so that a browser reads every target as a
// path on the page's own host. Browsers drop a URL's leading controls and blanks and
// every tab, line feed and carriage return in it, and read a backslash as "/". So a
// relative target gets "./" when its first segment holds ':' (a scheme such as
// "javascript:") or when, as the browser reads it, it begins with a slash or a
// backslash (two name a host, one the site's root); an absolute one gets "/." when a
// second slash or a backslash follows its first ("//host" names a host).
const char *link_guard(const char *target) {
    if (target[0] == '/') {
        const char *s = target + 1;
        while (*s == '\t' || *s == '\n' || *s == '\r') s++;
        return *s == '/' || *s == '\\' ? "/." : "";
    }
    const char *s = target;
    while (*s != '\0' && static_cast<unsigned char>(*s) <= ' ') s++;
    if (*s == '/' || *s == '\\') return "./";
    return memchr(target, ':', strcspn(target, "/")) ? "./" : "";
}

void put_link_target(const char *target) {
    out_str(link_guard(target));
    put_html_escaped(target);
}

char *make_URL_NOBASE(nodeinfo_t *node) { return make_chain_text(node, 'h'); }

char *make_URL_BASE(nodeinfo_t *node) { return make_chain_text(node, 'H'); }

const char *get_icon(const char *name) {
    const icon_file_type *row = default_icon_type;
    for (; row->pattern; row++)
        if (wild_match(row->pattern, name)) return row->icon;
    return row->icon;
}

void HTML_A(nodeinfo_t *node) {
    char *target = opt_html == 'H' ? make_URL_BASE(node) : make_URL_NOBASE(node);
    const char *icon = S_ISDIR(node->sb.st_mode) ? icon_menu : get_icon(node->name);
    out("<A HREF=\"");
    put_link_target(target);
    out("\"><IMG SRC=\"");
    out_str(icon);
    out("\" ALIGN=\"absbottom\" BORDER=0 ALT=\"");
    put_link_target(target);
    out("\">");
    xfree(target);
}

namespace {

// The line of an entry: its anchor opens before the branch, which is two blanks
// here, and closes after the name and the link target.
void anchor_close() { out("</A>"); }
void fragment_branch(bool) { out("  "); }
void escaped_text(const char *text, size_t) { put_html_escaped(text); }

constexpr text_line_t fragment_line = {
    .open = HTML_A,
    .branch = fragment_branch,
    .branch_width = 2,
    .text = escaped_text,
    .close = anchor_close,
};

void fragment_entry(nodeinfo_t *node) { print_text_line_as(node, fragment_line); }

void fragment_more(nodeinfo_t *parent, long more) { print_text_more_as(parent, more, fragment_line); }

}  // namespace

const format_t format_fragment = {
    .run_begin = format_none_operands,
    .run_end = format_none,
    .operand_begin = fragment_operand_begin,
    .operand_summary = summary_write,
    .operand_end = fragment_pre_end,
    .missing = format_none_operand,
    .entry = fragment_entry,
    .more = fragment_more,
    .dir_end = format_none_node,
    .contents_begin = format_none_node,
    .contents_end = format_none_node,
    .dir_error = format_none_error,
    .text = put_html_escaped,
    .verbose_begin = format_none,
    .verbose_end = format_none,
    .note_begin = fragment_note_begin,
    .note_end = fragment_note_end,
    .counts_begin = fragment_pre_begin,
    .counts_end = fragment_pre_end,
    .refuses = format_text_refusals,
    .ignores = FORMAT_IGNORES_COLOR | FORMAT_IGNORES_HYPERLINK | FORMAT_IGNORES_ICONS,
};
