// Extended ACL marks; see acl.h. An access ACL is stored as the xattr
// system.posix_acl_access: a 4-byte version, then 8 bytes an entry. Only the
// three base entries (owner, group, other) say no more than the mode; the kernel
// usually drops such an ACL, but a file system may keep one. A directory is
// marked for a default ACL (system.posix_acl_default) as well, as ls marks it.
// A file system without ACLs (procfs, sysfs, ramfs) says so for every entry:
// its device is remembered at the first answer, by whichever thread got it, in
// a table that every thread reads, and is never asked again.
#include "acl.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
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

// The devices whose file system answered that it keeps no ACLs. Any thread reads
// them without a lock: a slot is written before the count that covers it is
// published. Adding one takes the lock (once per such device, or a few times when
// threads meet it together). Once the slots are full, further such devices are
// simply asked each time.
constexpr int NO_ACL_SLOTS = 16;
std::atomic<dev_t> no_acl_devices[NO_ACL_SLOTS];
std::atomic<int> no_acl_used{0};
std::mutex no_acl_lock;   // serialises adding a device

bool keeps_no_acls(dev_t dev) {
    int used = no_acl_used.load(std::memory_order_acquire);
    for (int i = 0; i < used; i++)
        if (no_acl_devices[i].load(std::memory_order_relaxed) == dev) return true;
    return false;
}

void remember_no_acls(dev_t dev) {
    std::lock_guard<std::mutex> hold(no_acl_lock);
    int used = no_acl_used.load(std::memory_order_relaxed);
    if (used == NO_ACL_SLOTS || keeps_no_acls(dev)) return;
    no_acl_devices[used].store(dev, std::memory_order_relaxed);
    no_acl_used.store(used + 1, std::memory_order_release);
}

// Bytes of the xattr of the entry (by path when dirfd < 0), -1 with errno as getxattr's.
long read_acl(int dirfd, const char *name, const char *xattr, char *buf, size_t size) {
    return dirfd >= 0 ? read_at(dirfd, name, xattr, buf, size) : lgetxattr(name, xattr, buf, size);
}

}  // namespace

void acl_note(int dirfd, const char *name, struct stat *sb) {
    if (!acl_wanted || S_ISLNK(sb->st_mode)) return;   // Linux keeps no ACL on a link
    if (keeps_no_acls(sb->st_dev)) return;
    char buf[ACL_HEADER + 16 * ACL_ENTRY];
    long n = read_acl(dirfd, name, ACL_XATTR, buf, sizeof buf);
    if (n < 0 && (errno == EOPNOTSUPP || errno == ENOTSUP)) {
        remember_no_acls(sb->st_dev);
        return;
    }
    // A larger ACL than the buffer holds (ERANGE) has more than the base entries.
    bool extended = n < 0 ? errno == ERANGE : (n - ACL_HEADER) / ACL_ENTRY > BASE_ENTRIES;
    if (!extended && S_ISDIR(sb->st_mode)) {
        n = read_acl(dirfd, name, DEFAULT_XATTR, buf, sizeof buf);
        extended = n < 0 ? errno == ERANGE : n > ACL_HEADER;
    }
    if (extended) sb->st_mode |= MODE_ACL_MARK;
}
