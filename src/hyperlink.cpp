// Hyperlinks. See hyperlink.h. The operand's path is resolved as ls resolves it,
// so that "link/.." names the directory the link leads to, not a path through it.
#include "hyperlink.h"
#include "when.h"
#include "format.h"
#include "output.h"
#include "path_join.h"
#include "xmalloc.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int hyperlink_active = -1;

namespace {

when_t when = WHEN_NEVER;          // the --hyperlink setting
char host[HOST_NAME_MAX + 1];      // this machine's name, "" when it has none
char *root_path;                   // hyperlink_absolute of the operand being listed (malloc'ed)

bool links_on() {
    if (hyperlink_active >= 0) return hyperlink_active;
    hyperlink_active = (when == WHEN_ALWAYS || (when == WHEN_AUTO && out_terminal())) &&
                       !format_ignores(FORMAT_IGNORES_HYPERLINK);
    if (hyperlink_active && gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return hyperlink_active;
}

// The root's absolute path, for the operand whose record root is: the path as
// written made absolute, when hyperlink_resolved cannot resolve it.
void set_root(const nodeinfo_t *root) {
    free(root_path);
    root_path = hyperlink_resolved(root->name, S_ISLNK(root->sb.st_mode));
    if (!root_path && errno != ENOMEM) {
        char *cwd = root->name[0] == '/' ? nullptr : getcwd(nullptr, 0);
        root_path = hyperlink_absolute(root->name, cwd ? cwd : "");
        free(cwd);
    }
    if (!root_path) xmalloc_exhausted();
}

// Writes the path of node, each name encoded: the root's absolute path, then each
// name after path_join.h's separator. Returns the text written last, which decides the
// separator in front of a child's name.
const char *put_path(const nodeinfo_t *node) {
    if (!node->parent) {
        const char *root = root_path[0] ? root_path : "/";   // the root "/" is "" in root_path
        hyperlink_put_encoded(root, strlen(root), true);
        return root;
    }
    const char *dir = put_path(node->parent);
    if (path_separator_len(dir, strlen(dir))) out("/");
    hyperlink_put_encoded(node->name, strlen(node->name), false);
    return node->name;
}

// The absolute path being built: its text, and how many of its segments are
// kept, the first physical of them from the working directory.
struct absolute_t {
    char *text;
    size_t len;
    int kept;
    int physical;
};

void add_segments(absolute_t *p, const char *s, bool from_cwd) {
    for (;;) {
        while (*s == '/') s++;
        size_t n = strcspn(s, "/");
        if (n == 0) return;
        if (n == 2 && s[0] == '.' && s[1] == '.' && p->kept == p->physical) {
            if (p->kept > 0) {   // the parent of a physical directory; the root's parent is the root
                p->len = static_cast<size_t>(static_cast<char *>(memrchr(p->text, '/', p->len)) - p->text);
                p->kept--;
                p->physical--;
            }
        } else if (!(n == 1 && s[0] == '.')) {
            p->text[p->len++] = '/';
            memcpy(p->text + p->len, s, n);
            p->len += n;
            p->kept++;
            if (from_cwd) p->physical++;
        }
        s += n;
    }
}

}  // namespace

bool hyperlink_set_when(const char *word) { return when_read(word, &when); }

char *hyperlink_resolved(const char *path, bool link) {
    const char *slash = link ? strrchr(path, '/') : nullptr;
    char *dir = nullptr;
    if (link) {   // the directory that holds the link, resolved; the link's own name after it
        dir = slash ? strndup(path, slash == path ? 1 : static_cast<size_t>(slash - path)) : strdup(".");
        if (!dir) return nullptr;
    }
    char *real = realpath(link ? dir : path, nullptr);
    free(dir);
    if (!real) return nullptr;
    size_t len = strcmp(real, "/") == 0 ? 0 : strlen(real);   // the root is "", as in hyperlink_absolute
    const char *name = link ? (slash ? slash + 1 : path) : "";
    char *text = static_cast<char *>(malloc(len + strlen(name) + 2));
    if (text) {
        memcpy(text, real, len);
        if (link) text[len++] = '/';
        strcpy(text + len, name);
    }
    free(real);
    if (!text) errno = ENOMEM;
    return text;
}

char *hyperlink_absolute(const char *path, const char *cwd) {
    size_t cwd_len = path[0] == '/' ? 0 : strlen(cwd);
    absolute_t p{static_cast<char *>(malloc(cwd_len + strlen(path) + 3)), 0, 0, 0};
    if (!p.text) return nullptr;
    if (path[0] != '/') add_segments(&p, cwd, true);
    add_segments(&p, path, false);
    p.text[p.len] = '\0';
    return p.text;
}

void hyperlink_put_encoded(const char *text, size_t n, bool slash_kept) {
    static const char hex[] = "0123456789abcdef";
    const char *start = text, *end = text + n;
    for (const char *s = text; s < end; s++) {
        unsigned char c = static_cast<unsigned char>(*s);
        bool plain = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '.' ||
                     c == '_' || c == '~' || (c == '/' && slash_kept);
        if (plain) continue;
        out_n(start, s - start);
        char esc[3] = {'%', hex[c >> 4], hex[c & 15]};
        out_n(esc, 3);
        start = s + 1;
    }
    out_n(start, end - start);
}

bool hyperlink_begin_on(const nodeinfo_t *node) {
    if (!links_on()) return false;
    if (!node->parent) set_root(node);
    out("\033]8;;file://");
    hyperlink_put_encoded(host, strlen(host), false);
    put_path(node);
    out("\a");
    return true;
}

void hyperlink_end() { out("\033]8;;\a"); }
