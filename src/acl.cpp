// Extended ACL marks; see acl.h. An access ACL is stored as the xattr
// system.posix_acl_access: a 4-byte version, then 8 bytes an entry. Only the
// three base entries (owner, group, other) say no more than the mode; the kernel
// usually drops such an ACL, but a file system may keep one. A directory is
// marked for a default ACL (system.posix_acl_default) as well, as ls marks it.
#include "acl.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

bool acl_wanted = false;   // written while the options are read, before any worker starts

namespace {

constexpr char ACL_XATTR[] = "system.posix_acl_access";
constexpr char DEFAULT_XATTR[] = "system.posix_acl_default";
constexpr long ACL_HEADER = 4, ACL_ENTRY = 8, BASE_ENTRIES = 3;

// The kernel's getxattrat (Linux 6.13 on) reads an xattr relative to a directory
// descriptor, so that a reader needs no path; on an older kernel the entry is
// named through /proc/self/fd. Which one works is learnt at the first call.
constexpr long GETXATTRAT = 464;   // the same number on every architecture
struct xattr_args_t {
    uint64_t value;   // the buffer's address
    uint32_t size;    // its bytes
    uint32_t flags;   // 0
};
std::atomic<bool> no_getxattrat{false};   // any thread: set once the kernel said ENOSYS

long read_at(int dirfd, const char *name, const char *xattr, char *buf, size_t size) {
    if (!no_getxattrat.load(std::memory_order_relaxed)) {
        xattr_args_t args = {reinterpret_cast<uintptr_t>(buf), static_cast<uint32_t>(size), 0};
        long n = syscall(GETXATTRAT, dirfd, name, AT_SYMLINK_NOFOLLOW, xattr, &args, sizeof args);
        if (n >= 0 || errno != ENOSYS) return n;
        no_getxattrat.store(true, std::memory_order_relaxed);
    }
    char path[64 + 256];
    if (snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirfd, name) >= static_cast<int>(sizeof path)) return -1;
    return lgetxattr(path, xattr, buf, size);
}

// Bytes of the xattr of the entry (by path when dirfd < 0), -1 with errno as getxattr's.
long read_acl(int dirfd, const char *name, const char *xattr, char *buf, size_t size) {
    return dirfd >= 0 ? read_at(dirfd, name, xattr, buf, size) : lgetxattr(name, xattr, buf, size);
}

}  // namespace

void acl_note(int dirfd, const char *name, struct stat *sb) {
    if (!acl_wanted || S_ISLNK(sb->st_mode)) return;   // Linux keeps no ACL on a link
    char buf[ACL_HEADER + 16 * ACL_ENTRY];
    long n = read_acl(dirfd, name, ACL_XATTR, buf, sizeof buf);
    // A larger ACL than the buffer holds (ERANGE) has more than the base entries.
    bool extended = n < 0 ? errno == ERANGE : (n - ACL_HEADER) / ACL_ENTRY > BASE_ENTRIES;
    if (!extended && S_ISDIR(sb->st_mode)) {
        n = read_acl(dirfd, name, DEFAULT_XATTR, buf, sizeof buf);
        extended = n < 0 ? errno == ERANGE : n > ACL_HEADER;
    }
    if (extended) sb->st_mode |= MODE_ACL_MARK;
}
