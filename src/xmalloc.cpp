// Allocation helpers: eight size-class pools with LIFO free lists, a header that
// tells pool blocks from system blocks, per-class counters and their report.
#include "output.h"
#include "slab_fill.h"
#include "xmalloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <cstring>

// Under AddressSanitizer the pools mark what callers may not touch: free blocks,
// the unrequested rest of a block from xmalloc, and unused slab space.
#if defined(__SANITIZE_ADDRESS__)
#define DIRVEX_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DIRVEX_POOL_POISON 1
#endif
#endif
#ifdef DIRVEX_POOL_POISON
#include <sanitizer/asan_interface.h>
#define pool_poison(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define pool_unpoison(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define pool_poison(p, n) ((void)(p), (void)(n))
#define pool_unpoison(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr uint32_t BLOCK_MAGIC = 0x88888888u;
constexpr int NCLASS = XMALLOC_CLASSES;
constexpr int MIN_CLASS = 32;
constexpr int MAX_CLASS = 4096;

struct header_t {
    int32_t magic;          // BLOCK_MAGIC in every pool block, handed out or free
    uint16_t alloc_size;    // class size in bytes, header included (32 .. 4096)
    uint16_t request_size;  // bytes the caller asked for
    header_t *link;         // next free block of the class; null while handed out
};
constexpr int HEADER_SIZE = sizeof(header_t);
static_assert(HEADER_SIZE % 16 == 0, "caller's area must stay 16-byte aligned");
static_assert(XMALLOC_POOL_MAX == MAX_CLASS - HEADER_SIZE, "the header names the pools' limit");

// Pool blocks are carved from slabs of SLAB_SIZE bytes aligned to SLAB_SIZE, so
// the slab of any address is found by masking; a pointer is a pool block only
// when its slab is one of ours, and only then is its header read. A slab is
// large so that the page the system's aligned allocation touches in front of
// it costs little; pages of it that are never handed out are never touched.
// From the sixth slab on (a large listing), a slab comes ready from the
// filler where there is one (slab_fill.h); one the pools allocate themselves
// asks for a huge page: one fault for its 2 MiB where small pages took 512,
// which were a sixth of the time of a directory of 200,000 entries. Memory then
// grows by whole slabs.
constexpr uintptr_t SLAB_SIZE = 2 * 1024 * 1024;
constexpr size_t HUGE_FROM = 5;   // slabs before the first that asks

header_t *free_memory_block[NCLASS];    // head of each class's free list
unsigned cur_alloc_count[NCLASS];       // blocks of the class handed out now
unsigned cur_free_count[NCLASS];        // blocks of the class on its free list now
unsigned total_alloc_count[NCLASS];     // handouts of the class, new or reused
unsigned total_free_count[NCLASS];      // releases of the class
uintptr_t range_block_low = UINTPTR_MAX;  // lowest start of any pool block
uintptr_t range_block_hi = 0;             // at or above every pool block's user address

char *slab_next;              // next unused byte of the current slab
char *slab_end;               // end of the current slab
uintptr_t *slab_table;        // open-addressed set of slab base addresses (0 = empty)
size_t slab_table_size;       // capacity, a power of two
size_t slab_count;            // slabs in the set

size_t slab_hash(uintptr_t base) { return (base / SLAB_SIZE * 0x9E3779B97F4A7C15ull) >> 20; }

bool slab_known(uintptr_t base) {
    if (!slab_table) return false;
    for (size_t i = slab_hash(base) & (slab_table_size - 1);; i = (i + 1) & (slab_table_size - 1)) {
        if (slab_table[i] == base) return true;
        if (slab_table[i] == 0) return false;
    }
}

void slab_insert(uintptr_t *table, size_t size, uintptr_t base) {
    size_t i = slab_hash(base) & (size - 1);
    while (table[i] != 0) i = (i + 1) & (size - 1);
    table[i] = base;
}

// Records a new slab, doubling the set when it is half full. Returns false when out of memory.
bool slab_register(uintptr_t base) {
    if ((slab_count + 1) * 2 > slab_table_size) {
        size_t size = slab_table_size ? slab_table_size * 2 : 64;
        uintptr_t *table = static_cast<uintptr_t *>(calloc(size, sizeof *table));
        if (!table) return false;
        for (size_t i = 0; i < slab_table_size; i++)
            if (slab_table[i]) slab_insert(table, size, slab_table[i]);
        free(slab_table);
        slab_table = table;
        slab_table_size = size;
    }
    slab_insert(slab_table, slab_table_size, base);
    slab_count++;
    return true;
}

// A new block of class_size bytes from the current slab, or null when the system refuses.
header_t *new_class_block(int class_size) {
    if (slab_end - slab_next < class_size) {
        if (slab_count >= HUGE_FROM) slab_fill_start(SLAB_SIZE);
        void *slab = slab_fill_take();
        bool ready = slab != nullptr;
        if (!ready && (posix_memalign(&slab, SLAB_SIZE, SLAB_SIZE) != 0 || !slab)) return nullptr;
        if (!slab_register(reinterpret_cast<uintptr_t>(slab))) {
            free(slab);
            return nullptr;
        }
        if (!ready && slab_count > HUGE_FROM) madvise(slab, SLAB_SIZE, MADV_HUGEPAGE);   // a hint: failure changes nothing
        slab_next = static_cast<char *>(slab);
        slab_end = slab_next + SLAB_SIZE;
        pool_poison(slab_next, SLAB_SIZE);
    }
    header_t *h = reinterpret_cast<header_t *>(slab_next);
    pool_unpoison(h, HEADER_SIZE);
    slab_next += class_size;
    return h;
}

constexpr int SLAB_CACHE = 1024;
uintptr_t slab_cache[SLAB_CACHE];   // slabs that passed a pool test, by their low address bits

bool is_pool_block(const void *p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a < range_block_low || a > range_block_hi) return false;
    uintptr_t base = a & ~(SLAB_SIZE - 1);
    uintptr_t &cached = slab_cache[(base / SLAB_SIZE) % SLAB_CACHE];
    if (cached != base) {
        if (!slab_known(base)) return false;
        cached = base;
    }
    return static_cast<uint32_t>(reinterpret_cast<const header_t *>(a - HEADER_SIZE)->magic) == BLOCK_MAGIC;
}

// Index of the smallest class that holds total bytes (2 <= total <= MAX_CLASS).
inline int class_index(int total) {
    return total <= MIN_CLASS ? 0 : 32 - __builtin_clz(static_cast<unsigned>(total - 1)) - 5;
}

// Index of a class size, -1 when alloc_size is none of the eight.
inline int class_of_size(unsigned alloc_size) {
    if (alloc_size < MIN_CLASS || alloc_size > MAX_CLASS || (alloc_size & (alloc_size - 1))) return -1;
    return __builtin_ctz(alloc_size) - 5;
}

// A block of a class that has none free: new from the current slab.
__attribute__((noinline)) header_t *take_new_block(int class_size) {
    header_t *h = new_class_block(class_size);
    if (!h) xmalloc_exhausted();
    uintptr_t start = reinterpret_cast<uintptr_t>(h);
    if (start < range_block_low) range_block_low = start;
    if (start + HEADER_SIZE > range_block_hi) range_block_hi = start + HEADER_SIZE;
    return h;
}

}  // namespace

int xmalloc_block_bytes(int size) {
    return size < 0 || size > MAX_CLASS - HEADER_SIZE ? size : MIN_CLASS << class_index(size + HEADER_SIZE);
}

// What the free lists and the current slab hold serves first: a directory listed
// after another as large takes no new slab at all.
void xmalloc_prepare_large(long bytes) {
    long need = bytes - (slab_end - slab_next);
    for (int i = 0; i < NCLASS; i++) need -= static_cast<long>(cur_free_count[i]) * (MIN_CLASS << i);
    if (need > 0) slab_fill_start(SLAB_SIZE, static_cast<long>((need + SLAB_SIZE - 1) / SLAB_SIZE));
}

void xmalloc_exhausted() {
    fputs("Abort Memory exhaust.\n", stderr);
    exit(2);
}

// Hands out a pool block for small requests, a plain system block for larger ones.
char *xmalloc(int size) {
    if (size < 0) xmalloc_exhausted();
    if (size > MAX_CLASS - HEADER_SIZE) {
        char *p = static_cast<char *>(malloc(size));
        if (!p) xmalloc_exhausted();
        return p;
    }
    int index = class_index(size + HEADER_SIZE);
    int class_size = MIN_CLASS << index;
    header_t *h = free_memory_block[index];
    if (h) {
        free_memory_block[index] = h->link;
        cur_free_count[index]--;
    } else {
        h = take_new_block(class_size);
    }
    cur_alloc_count[index]++;
    total_alloc_count[index]++;
    h->magic = static_cast<int32_t>(BLOCK_MAGIC);
    h->alloc_size = static_cast<uint16_t>(class_size);
    h->request_size = static_cast<uint16_t>(size);
    h->link = nullptr;
    char *user = reinterpret_cast<char *>(h) + HEADER_SIZE;
    pool_unpoison(user, size);
    pool_poison(user + size, class_size - HEADER_SIZE - size);
    return user;
}

void xchain_clear(xchain_t *chain) {
    memset(chain->per_class, 0, sizeof chain->per_class);
    chain->used = 0;
    chain->system = 0;
    chain->last = -1;
}

void xchain_add(xchain_t *chain, int size) {
    if (size > MAX_CLASS - HEADER_SIZE) {
        chain->system++;
    } else {
        int index = class_index(size + HEADER_SIZE);
        chain->per_class[index]++;
        chain->used |= 1u << index;
    }
    chain->last = size;
}

// A new block of a class on its free list, as if it had been handed out and released.
static void add_free_block(int index) {
    header_t *h = take_new_block(MIN_CLASS << index);
    h->magic = static_cast<int32_t>(BLOCK_MAGIC);
    h->alloc_size = static_cast<uint16_t>(MIN_CLASS << index);
    h->request_size = 0;
    h->link = free_memory_block[index];
    free_memory_block[index] = h;
    cur_free_count[index]++;
}

// Taken one by one, the requests of a class hold one block of it, and a second
// while the next one of the class is taken, and every block goes back to the free
// list. So a class needs that many blocks on its list (new ones are taken in the
// order one by one would take them), and the rest is counting. The blocks above
// the pools are the caller's.
static void count_pooled(const xchain_t *chain) {
    for (unsigned m = chain->used; m; m &= m - 1) {
        int i = __builtin_ctz(m);
        unsigned n = static_cast<unsigned>(chain->per_class[i]);
        unsigned need = n < 2 ? n : 2;
        while (cur_free_count[i] < need) add_free_block(i);
        total_alloc_count[i] += n;
        total_free_count[i] += n;
    }
}

void xmalloc_chain_release(const xchain_t *chain) {
    count_pooled(chain);
    for (int k = 0; k < chain->system; k++) xfree(xmalloc(chain->last));
}

char *xmalloc_chain_of(const xchain_t *chain) {
    count_pooled(chain);
    for (int k = 1; k < chain->system; k++) xfree(xmalloc(chain->last));
    if (chain->system == 0) {
        int index = class_index(chain->last + HEADER_SIZE);
        total_alloc_count[index]--;   // xmalloc counts the last handout, which stays out
        total_free_count[index]--;
    }
    return xmalloc(chain->last);
}

char *xmalloc_chain(const int *sizes, int count) {
    xchain_t chain;
    xchain_clear(&chain);
    bool rising = sizes[0] >= 0;
    for (int i = 0; i < count && rising; i++) {
        rising = i == 0 || sizes[i] >= sizes[i - 1];
        xchain_add(&chain, sizes[i]);
    }
    if (rising) return xmalloc_chain_of(&chain);
    char *held = xmalloc(sizes[0]);
    for (int i = 1; i < count; i++) {
        char *next = xmalloc(sizes[i]);
        xfree(held);
        held = next;
    }
    return held;
}

// Zeroed block; the unrequested rest of a pool block is set to 0xFF.
char *xcalloc(int num, int size) {
    long long request = static_cast<long long>(num) * size;
    if (num < 0 || size < 0 || request > INT32_MAX) xmalloc_exhausted();
    char *p = xmalloc(static_cast<int>(request));
    memset(p, 0, request);
    if (request <= MAX_CLASS - HEADER_SIZE) {
        long rest = (MIN_CLASS << class_index(static_cast<int>(request) + HEADER_SIZE)) - HEADER_SIZE - request;
        if (rest > 0) {
            pool_unpoison(p + request, rest);
            memset(p + request, 0xFF, rest);
        }
    }
    return p;
}

// Puts a pool block back on its free list; anything else goes to the system.
void xfree(void *p) {
    if (!is_pool_block(p)) {
        free(p);
        return;
    }
    header_t *h = reinterpret_cast<header_t *>(static_cast<char *>(p) - HEADER_SIZE);
    int index = class_of_size(h->alloc_size);
    if (index < 0) {
        fputs("xfree : memory allocation error.\n", stderr);
        abort();
    }
    pool_poison(static_cast<char *>(p), h->alloc_size - HEADER_SIZE);
    h->link = free_memory_block[index];
    free_memory_block[index] = h;
    cur_free_count[index]++;
    cur_alloc_count[index]--;
    total_free_count[index]++;
}

void xmalloc_information() {
    out("blocked memory allocation information\n"
        "          current      total\n"
        "block : alloc  free  alloc  free\n");
    unsigned requested = 0, in_use = 0;
    for (int i = 0; i < NCLASS; i++) {
        unsigned class_size = MIN_CLASS << i;
        out_padded(static_cast<int>(class_size), 5);
        out(" :");
        out_field(static_cast<int>(cur_alloc_count[i]), 5);
        out_field(static_cast<int>(cur_free_count[i]), 5);
        out(" ");
        out_field(static_cast<int>(total_alloc_count[i]), 5);
        out_field(static_cast<int>(total_free_count[i]), 5);
        out("\n");
        requested += total_alloc_count[i] * class_size;
        in_use += cur_alloc_count[i] * class_size;
    }
    out("request size : ");
    out_long(static_cast<int>(requested));
    out("\ncurrent using size : ");
    out_long(static_cast<int>(in_use));
    out("\n");
}
