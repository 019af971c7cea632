// A name service for the end-to-end tests, preloaded into dirvex: users and groups
// 20000 to 29999 are "user<id>" and "group<id>", every other id goes to the C
// library's own lookup. Each call is counted, and at exit the counts are written
// to the file NAMESVC_LOG names: "users N groups M". Calls that the C library's
// own name service modules make while one is answered are not counted.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>

namespace {

int user_calls, group_calls;
thread_local int depth;   // calls of ours under way on this thread

// Counts a call made from outside the library for the time it runs.
struct call_t {
    call_t(int *count) {
        if (depth++ == 0) ++*count;
    }
    ~call_t() { depth--; }
};

bool served(unsigned long id) { return id >= 20000 && id < 30000; }

// Copies text into buf as the one string a record points to; false when it does not fit.
bool place(char *buf, size_t size, const char *prefix, unsigned long id, char **at) {
    int n = snprintf(buf, size, "%s%lu", prefix, id);
    if (n < 0 || static_cast<size_t>(n) + 1 > size) return false;
    *at = buf;
    return true;
}

struct report_t {
    ~report_t() {
        const char *path = getenv("NAMESVC_LOG");
        if (!path) return;
        if (FILE *f = fopen(path, "w")) {
            fprintf(f, "users %d groups %d\n", user_calls, group_calls);
            fclose(f);
        }
    }
} report;

}  // namespace

extern "C" int getpwuid_r(uid_t uid, struct passwd *pw, char *buf, size_t size, struct passwd **result) {
    call_t call(&user_calls);
    if (!served(uid)) {
        using real_t = int (*)(uid_t, struct passwd *, char *, size_t, struct passwd **);
        static real_t real = reinterpret_cast<real_t>(dlsym(RTLD_NEXT, "getpwuid_r"));
        return real(uid, pw, buf, size, result);
    }
    memset(pw, 0, sizeof *pw);
    *result = nullptr;
    if (!place(buf, size, "user", uid, &pw->pw_name)) return ERANGE;
    pw->pw_uid = uid;
    pw->pw_passwd = pw->pw_gecos = pw->pw_dir = pw->pw_shell = buf + strlen(buf);
    *result = pw;
    return 0;
}

extern "C" int getgrgid_r(gid_t gid, struct group *gr, char *buf, size_t size, struct group **result) {
    call_t call(&group_calls);
    if (!served(gid)) {
        using real_t = int (*)(gid_t, struct group *, char *, size_t, struct group **);
        static real_t real = reinterpret_cast<real_t>(dlsym(RTLD_NEXT, "getgrgid_r"));
        return real(gid, gr, buf, size, result);
    }
    memset(gr, 0, sizeof *gr);
    *result = nullptr;
    if (!place(buf, size, "group", gid, &gr->gr_name)) return ERANGE;
    static char *no_members[] = {nullptr};
    gr->gr_gid = gid;
    gr->gr_passwd = buf + strlen(buf);
    gr->gr_mem = no_members;
    *result = gr;
    return 0;
}
