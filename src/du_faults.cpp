// The faults of the --du pass, written in the order of the paths. See du_faults.h.
// A list belongs to the thread that adds to it; joining and writing are the main
// thread's, after the others have stopped. Nothing here goes through the pools.
#include "du_faults.h"

#include "output.h"
#include "path_join.h"
#include "xmalloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

struct du_fault_t {
    const char *text;        // the message's words before the path
    du_fault_t *next;
    char path[];
};

bool du_fault_add(du_fault_t **list, const char *text, const char *path, size_t pathlen, const char *name) {
    size_t nlen = name ? strlen(name) : 0;
    size_t len = name ? path_join_len(path, pathlen, nlen) : pathlen;
    auto *f = static_cast<du_fault_t *>(malloc(sizeof(du_fault_t) + len + 1));
    if (!f) return false;
    f->text = text;
    if (name) path_join(f->path, len + 1, path, pathlen, name, nlen);
    else memcpy(f->path, path, len + 1);
    f->next = *list;
    *list = f;
    return true;
}

void du_faults_join(du_fault_t **to, du_fault_t **from) {
    if (!*from) return;
    du_fault_t *tail = *from;
    while (tail->next) tail = tail->next;
    tail->next = *to;
    *to = *from;
    *from = nullptr;
}

namespace {

// Paths in the order of the listing by name: each component's bytes, a parent before what lies below it.
bool path_before(const du_fault_t *a, const du_fault_t *b) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(a->path);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(b->path);
    for (; *p && *p == *q; p++, q++) {}
    auto rank = [](unsigned char c) { return c == '/' ? 1 : c == 0 ? 0 : c + 1; };
    return rank(*p) < rank(*q);
}

}  // namespace

void du_faults_write(du_fault_t *list) {
    size_t n = 0;
    for (du_fault_t *f = list; f; f = f->next) n++;
    if (n == 0) return;
    auto **all = static_cast<du_fault_t **>(malloc(n * sizeof(du_fault_t *)));
    if (!all) xmalloc_exhausted();
    size_t k = 0;
    for (du_fault_t *f = list; f; f = f->next) all[k++] = f;
    std::sort(all, all + n, path_before);
    for (size_t i = 0; i < n; i++) {
        err_name_line(all[i]->text, all[i]->path);
        free(all[i]);
    }
    free(all);
}
