// Id to name caches; see idname.h. Siblings mostly share an owner, so the last
// answer is kept in front of the table.
#include "idname.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

struct id_cache_t {
    std::unordered_map<unsigned long, std::string> names;   // every id asked; "" for one without a name
    unsigned long last_id = 0;
    const std::string *last = nullptr;                       // the answer for last_id, null before the first
};

id_cache_t users, groups;

// Runs a reentrant lookup with a buffer that grows while the lookup says ERANGE;
// the name it finds, or "" when there is none (or the service failed).
template <typename Record, typename Lookup>
std::string look_up(Lookup lookup, char *Record::*field) {
    std::vector<char> buf(1024);
    Record rec, *found = nullptr;
    int err;
    while ((err = lookup(&rec, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    return err == 0 && found && found->*field ? std::string(found->*field) : std::string();
}

const char *cached(id_cache_t &cache, unsigned long id, std::string (*fetch)(unsigned long)) {
    if (!cache.last || cache.last_id != id) {
        auto it = cache.names.find(id);
        if (it == cache.names.end()) it = cache.names.emplace(id, fetch(id)).first;
        cache.last_id = id;
        cache.last = &it->second;
    }
    return cache.last->empty() ? nullptr : cache.last->c_str();
}

std::string fetch_user(unsigned long id) {
    auto lookup = [id](passwd *rec, char *buf, size_t n, passwd **found) {
        return getpwuid_r(static_cast<uid_t>(id), rec, buf, n, found);
    };
    return look_up<passwd>(lookup, &passwd::pw_name);
}

std::string fetch_group(unsigned long id) {
    auto lookup = [id](group *rec, char *buf, size_t n, group **found) {
        return getgrgid_r(static_cast<gid_t>(id), rec, buf, n, found);
    };
    return look_up<group>(lookup, &group::gr_name);
}

}  // namespace

const char *user_name(uid_t uid) { return cached(users, uid, fetch_user); }

const char *group_name(gid_t gid) { return cached(groups, gid, fetch_group); }
