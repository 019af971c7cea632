// --icons: the glyph of each entry looked up in icons_table.h. See icons.h.
#include "icons.h"
#include "icons_table.h"
#include "format.h"
#include "output.h"
#include "when.h"

#include <cstring>
#include <strings.h>

int icons_active = -1;

namespace {

when_t when = WHEN_NEVER;   // the --icons setting

// The row whose name is exactly name, null when none is.
template <size_t N> const char *by_name(const icons_table::name_row_t (&rows)[N], const char *name) {
    for (const auto &row : rows)
        if (strcmp(row.name, name) == 0) return row.glyph;
    return nullptr;
}

// The row of the name's extension, ASCII case ignored; null for none (or no extension:
// a leading dot alone, as in ".profile", makes none).
const char *by_extension(const char *name) {
    const char *dot = strrchr(name, '.');
    if (!dot || dot == name || dot[1] == '\0') return nullptr;
    for (const auto &row : icons_table::extensions)
        if (strcasecmp(row.extension, dot + 1) == 0) return row.glyph;
    return nullptr;
}

const char *regular_glyph(const nodeinfo_t *node, const char *name) {
    if (const char *g = by_name(icons_table::file_names, name)) return g;
    if (const char *g = by_extension(name)) return g;
    return node->sb.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH) ? icons_table::executable : icons_table::file;
}

// The last component of an operand's text ("a/.git/" gives ".git"), into buf.
const char *operand_name(const char *text, char (&buf)[256]) {
    size_t end = strlen(text);
    while (end > 1 && text[end - 1] == '/') end--;
    size_t start = end;
    while (start > 0 && text[start - 1] != '/') start--;
    size_t n = end - start < sizeof buf ? end - start : sizeof buf - 1;
    memcpy(buf, text + start, n);
    buf[n] = '\0';
    return buf;
}

}  // namespace

const char *icon_for(const nodeinfo_t *node) {
    char buf[256];
    const char *name = node->parent ? node->name : operand_name(node->name, buf);
    switch (node->sb.st_mode & S_IFMT) {
    case S_IFDIR: {
        const char *g = by_name(icons_table::directory_names, name);
        return g ? g : icons_table::directory;
    }
    case S_IFREG: return regular_glyph(node, name);
    case S_IFLNK: return icons_table::symlink;
    case S_IFCHR: return icons_table::char_device;
    case S_IFBLK: return icons_table::block_device;
    case S_IFIFO: return icons_table::fifo;
    case S_IFSOCK: return icons_table::socket;
    default: return icons_table::unknown;
    }
}

bool icons_set_when(const char *word) { return when_read(word, &when); }

bool icons_settle() {
    icons_active = (when == WHEN_ALWAYS || (when == WHEN_AUTO && out_terminal())) && !format_ignores(FORMAT_IGNORES_ICONS);
    return icons_active;
}

void icons_write(const nodeinfo_t *node) {
    out_str(icon_for(node));
    out(" ");
}
