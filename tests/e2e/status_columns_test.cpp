// End-to-end: the status columns of the long listing (-p, --octal, -u, -g,
// --inodes, --links). Each value is compared entry by entry with stat, the mode
// string with ls -l (the ACL mark included) and the JSON members with tree -J, on
// system directories and on a fixture of every file type, set-id and sticky bits,
// ids without a name and ACLs; the text line keeps the output width; the name
// service is asked once per id. A peer that is missing skips its comparison.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// What the columns say of one entry; "" for a member that is absent.
struct cols_t {
    std::string prot, mode, user, group, inode, links;
    bool acl = false;
    bool operator==(const cols_t &o) const {
        return prot == o.prot && mode == o.mode && user == o.user && group == o.group && inode == o.inode &&
               links == o.links && acl == o.acl;
    }
};
std::ostream &operator<<(std::ostream &os, const cols_t &c) {
    return os << c.prot << (c.acl ? "+" : "") << " " << c.mode << " " << c.user << " " << c.group << " " << c.inode
              << " " << c.links;
}

std::string member(const std::string &line, const std::string &key, bool quoted) {
    std::smatch m;
    std::regex re("\"" + key + "\":" + (quoted ? "\"([^\"]*)\"" : "([0-9]+)"));
    return std::regex_search(line, m, re) ? m[1].str() : "";
}

// The members of each entry of a JSON listing (one object a line), by name; the root left out.
std::map<std::string, cols_t> json_columns(const std::string &json) {
    std::map<std::string, cols_t> by_name;
    bool root = true;
    for (const std::string &line : lines_of(json)) {
        std::string name = member(line, "name", true);
        if (name.empty() || member(line, "type", true) == "report") continue;
        if (root) {
            root = false;
            continue;
        }
        cols_t c{member(line, "prot", true), member(line, "mode", true), member(line, "user", true),
                 member(line, "group", true), member(line, "inode", false), member(line, "links", false),
                 line.find("\"acl\":true") != std::string::npos};
        by_name[name] = c;
    }
    return by_name;
}

// stat's view of each entry of dir: %A %04a %U %G %i %h, the number where %U or %G has no name.
std::map<std::string, cols_t> stat_columns(const fixture_t &fx, const std::string &dir) {
    std::map<std::string, cols_t> by_name;
    std::string out = sh(fx, "find '" + dir + "' -mindepth 1 -maxdepth 1 -exec stat -c '%n|%A|%04a|%U|%u|%G|%g|%i|%h' {} +");
    for (const std::string &line : lines_of(out)) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string part; std::getline(in, part, '|');) f.push_back(part);
        if (f.size() != 9) continue;   // a name with a '|' in it
        std::string name = f[0].substr(f[0].rfind('/') + 1);
        by_name[name] = {f[1], f[2], f[3] == "UNKNOWN" ? f[4] : f[3], f[5] == "UNKNOWN" ? f[6] : f[5], f[7], f[8]};
    }
    return by_name;
}

// ls -l's mode string of each entry of dir, the "+" of an ACL included.
std::map<std::string, std::string> ls_modes(const fixture_t &fx, const std::string &dir) {
    std::map<std::string, std::string> by_name;
    for (const std::string &line : lines_of(sh(fx, "ls -la --time-style=+%% '" + dir + "'"))) {
        size_t at = line.find(" % ");
        if (at == std::string::npos) continue;
        std::string name = line.substr(at + 3);
        if (line[0] == 'l') name = name.substr(0, name.find(" -> "));
        if (name != "." && name != "..") by_name[name] = line.substr(0, line.find(' '));
    }
    return by_name;
}

// A fixture of every file type, the set-id and sticky bits with and without the
// execute bit below them, an id without a name, hard links, and ACLs where setfacl is.
void make_mode_tree(const fixture_t &fx) {
    const std::string t = fx.path("t");
    make_dir(t);
    const struct { const char *name; mode_t mode; bool dir; } entries[] = {
        {"sticky", 01777, true},  {"sticky-nox", 01776, true}, {"sgid", 02755, true}, {"plain", 0644, false},
        {"suid", 04755, false},   {"suid-nox", 04644, false},  {"sgid-nox", 02644, false}, {"all", 07777, false},
        {"none", 0, false},       {"exec", 0711, false},
    };
    for (const auto &e : entries) {
        std::string p = t + "/" + e.name;
        e.dir ? make_dir(p) : make_file(p, 3);
        ASSERT_EQ(chmod(p.c_str(), e.mode), 0) << p;
    }
    make_file(t + "/noname");
    ASSERT_EQ(lchown((t + "/noname").c_str(), 12345, 54321), 0);
    ASSERT_EQ(link((t + "/plain").c_str(), (t + "/plain-link").c_str()), 0);
    make_symlink("plain", t + "/symlink");
    make_fifo(t + "/fifo");
    make_socket(t + "/socket");
    make_file(t + "/.dotfile");
    if (geteuid() == 0) {   // device nodes where the container allows them
        mknod((t + "/chardev").c_str(), S_IFCHR | 0620, makedev(1, 3));
        mknod((t + "/blockdev").c_str(), S_IFBLK | 0660, makedev(7, 0));
    }
    if (have("setfacl")) {
        make_file(t + "/acl");
        make_file(t + "/base-acl");
        make_dir(t + "/default-acl");
        sh(fx, "setfacl -m u:nobody:r t/acl && setfacl -m u::rw,g::r,o::r t/base-acl && "
               "setfacl -d -m u:nobody:rx t/default-acl");
    }
}

const char *const all_columns[] = {"-p", "-u", "-g", "--inodes", "--links"};

std::vector<std::string> columns_run(const std::string &dir) {
    std::vector<std::string> args = {"dirvex", "--json", "-D", "1"};
    args.insert(args.end(), std::begin(all_columns), std::end(all_columns));
    args.push_back(dir);
    return args;
}

}  // namespace

// Every entry of each directory: the same values as stat gives, the mode as ls -l writes it.
TEST(status_columns, each_entry_as_stat_and_ls_give_it) {
    fixture_t fx;
    make_mode_tree(fx);
    for (const std::string &dir : {fx.path("t"), std::string("/usr/bin"), std::string("/usr/share"),
                                  std::string("/etc"), std::string("/dev")}) {
        SCOPED_TRACE(dir);
        run_result_t r = run_in(fx, columns_run(dir));
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, cols_t> shown = json_columns(r.out);
        std::map<std::string, cols_t> stat = stat_columns(fx, dir);
        std::map<std::string, std::string> ls = ls_modes(fx, dir);
        ASSERT_FALSE(stat.empty());
        for (const auto &[name, want] : stat) {
            auto it = shown.find(name);
            if (it == shown.end()) {
                ADD_FAILURE() << name << " not listed";
                continue;
            }
            cols_t expected = want;
            expected.acl = it->second.acl;   // the mark is checked against ls below
            EXPECT_EQ(it->second, expected) << name;
            if (ls.count(name)) {
                EXPECT_EQ(it->second.prot + (it->second.acl ? "+" : ""), ls[name]) << name;
            }
        }
    }
}

// The text line: the columns in ls -l's order at fixed widths, ending at the output
// width; a number without a name right-aligned as ls -n writes it; a value wider than
// its column takes the blanks before it, so that the line keeps the width.
TEST(status_columns, text_line) {
    if (geteuid() != 0) GTEST_SKIP() << "the owner names below are root's";
    fixture_t fx;
    const std::string t = fx.path("t");
    make_dir(t);
    make_file(t + "/f", 12);
    ASSERT_EQ(chmod((t + "/f").c_str(), 04751), 0);
    make_file(t + "/x");
    ASSERT_EQ(lchown((t + "/x").c_str(), 12345, 54321), 0);
    make_dir(t + "/many");
    make_file(t + "/many/a");
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(link((t + "/many/a").c_str(), (t + "/many/l" + std::to_string(i)).c_str()), 0);
    for (const char *p : {"/f", "/x", "/many", "/many/a", ""}) set_mtime(t + p, 946684800);
    const struct {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{"-p", "--octal", "-u", "-g", "--links", "-w", "76"},
         "t/            drwxr-xr-x  0755   3 root     root           4096 Jan  1  2000\n"
         "  +-- f       -rwsr-x--x  4751   1 root     root             12 Jan  1  2000\n"
         "  +-- x       -rw-r--r--  0644   1    12345    54321          0 Jan  1  2000\n"},
        {{"-u", "-g", "--numeric-ids", "-w", "50"},
         "t/              0        0       4096 Jan  1  2000\n"
         "  +-- f         0        0         12 Jan  1  2000\n"
         "  +-- x     12345    54321          0 Jan  1  2000\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"dirvex", "--exclude=many"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("t");
        std::string dir_size = size_field(t);
        std::string out = c.out;
        // The directory's own size is the file system's: put it in where 4096 stands.
        out.replace(out.find("       4096"), 11, dir_size);
        expect_run(run_in(fx, args), out, "", 0);
    }
    // 1001 links take a column more than the field has: the name gets a blank fewer.
    run_result_t r = run_in(fx, {"dirvex", "--links", "-p", "-w", "70", "t/many"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1002u);
    for (const std::string &line : lines) EXPECT_EQ(line.size(), 70u) << line;
    EXPECT_EQ(lines[1], "  +-- a                       -rw-r--r--  1001          0 Jan  1  2000");
}

// The ACL mark: "+" after the mode in the text, "acl":true in JSON, a "+" in the page's
// cell; a file whose ACL says no more than its mode has none, nor one without an ACL.
TEST(status_columns, acl_mark) {
    if (!have("setfacl")) GTEST_SKIP() << "setfacl (the acl package) is needed";
    fixture_t fx;
    make_mode_tree(fx);
    run_result_t text = run_in(fx, {"dirvex", "-p", "-w", "60", "t"});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const auto &[name, marked] : std::map<std::string, bool>{
             {"acl", true}, {"default-acl/", true}, {"base-acl", false}, {"plain", false}}) {
        std::regex re("\\+-- " + std::regex_replace(name, std::regex("[+]"), "\\+") + " +[-d]r[-rwx]{8}([+ ]) ");
        std::smatch m;
        bool found = false;
        for (const std::string &line : lines_of(text.out)) {
            if (!std::regex_search(line, m, re)) continue;
            found = true;
            EXPECT_EQ(m[1].str(), marked ? "+" : " ") << line;
        }
        EXPECT_TRUE(found) << name << "\n" << text.out;
    }
    std::map<std::string, cols_t> json = json_columns(run_in(fx, columns_run("t")).out);
    EXPECT_TRUE(json["acl"].acl);
    EXPECT_TRUE(json["default-acl"].acl);
    EXPECT_FALSE(json["base-acl"].acl);
    std::string page = run_in(fx, {"dirvex", "--html-page", "-p", "t"}).out;
    EXPECT_NE(page.find("<span class=\"c cp\">-rw-r--r--+</span>"), std::string::npos);
    EXPECT_NE(page.find(".cp{"), std::string::npos);
}

// The ACL calls of a run, as strace sees them: getxattrat (by its number where
// strace has no name for it) and the calls by path of the fallback; other
// attributes (a wrapper such as memcheck asks for the binary's) do not count.
static int xattr_calls(const fixture_t &fx, const std::vector<std::string> &args) {
    std::string log = fx.path("xattr.log");
    // LeakSanitizer cannot run under a tracer: a sanitized build is traced without it.
    std::string cmd = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -o " + log + " " +
                      dirvex_bin();
    for (const std::string &a : args) cmd += " '" + a + "'";
    EXPECT_EQ(system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
    const std::regex acl_call("(syscall_0x1d0|getxattrat)\\(|getxattr\\([^)]*posix_acl");
    int calls = 0;
    for (const std::string &line : lines_of(read_file(log)))
        if (std::regex_search(line, acl_call)) calls++;
    return calls;
}

// A file system that keeps no ACLs (procfs) is asked once, at its first entry, not
// once an entry; another file system in the same run is still asked, and marked.
TEST(status_columns, a_file_system_without_acls_is_asked_once) {
    if (!have("strace")) GTEST_SKIP() << "strace is needed";
    const std::string proc = "/proc/sys/kernel";
    ASSERT_GT(lines_of(run_dirvex({"dirvex", "-D", "1", proc}).out).size(), 20u);
    fixture_t fx;
    EXPECT_EQ(xattr_calls(fx, {"-p", "--threads=1", "-D", "1", proc}), 1);
    if (!have("setfacl")) return;
    make_dir(fx.path("t"));
    make_file(fx.path("t/acl"));
    make_file(fx.path("t/plain"));
    sh(fx, "setfacl -m u:nobody:r t/acl");
    // The fixture's directory and its two files: three calls at least beside procfs's one.
    EXPECT_GE(xattr_calls(fx, {"-p", "--threads=1", "-D", "1", proc, fx.path("t")}), 4);
    std::string out = run_dirvex({"dirvex", "-p", "-D", "1", proc, fx.path("t")}).out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\\+-- acl +-rw-r--r--\\+ "))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("\\+-- plain +-rw-r--r--  "))) << out;
}

// The JSON members carry tree -J's names and values: inode, mode, prot, user, group.
TEST(status_columns, json_members_as_tree_writes_them) {
    if (!have("tree")) GTEST_SKIP() << "tree is needed";
    fixture_t fx;
    make_mode_tree(fx);
    std::map<std::string, cols_t> ours = json_columns(run_in(fx, columns_run("t")).out);
    std::map<std::string, cols_t> theirs = json_columns(sh(fx, "tree -J -a -L 1 -p -u -g --inodes t"));
    ASSERT_FALSE(theirs.empty());
    for (auto [name, want] : theirs) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ours.count(name));
        cols_t got = ours[name];
        got.links = "";   // tree has no link counts
        got.acl = false;  // nor ACL marks
        if (got.prot[0] == 'l') got.inode = want.inode = "";   // tree gives a link its target's inode
        EXPECT_EQ(got, want);
    }
}

// The page: a cell a column, sized by rules that only a run with the columns writes.
TEST(status_columns, page_cells) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/f"));
    ASSERT_EQ(chmod(fx.path("t/f").c_str(), 0640), 0);
    std::string page = run_in(fx, {"dirvex", "--html-page", "-p", "--octal", "-u", "--numeric-ids", "t"}).out;
    EXPECT_NE(page.find("<span class=\"c cp\">-rw-r-----</span><span class=\"c co\">0640</span>"
                        "<span class=\"c cu\">" + std::to_string(geteuid()) + "</span><span class=\"s\">0</span>"),
              std::string::npos)
        << page;
    for (const char *rule : {".c{", ".c+.s{", ".cp{", ".co{", ".cu{"}) EXPECT_NE(page.find(rule), std::string::npos) << rule;
    EXPECT_EQ(page.find(".ci{"), std::string::npos);
    EXPECT_EQ(run_in(fx, {"dirvex", "--html-page", "-l", "t"}).out.find(".c{"), std::string::npos);
}

#ifdef NAMESVC_LIB
// A name service of many users (the preloaded library answers for ids 20000 on and
// counts its calls): each id is asked once, however many entries it owns, and an id
// without a name once as well.
TEST(status_columns, one_lookup_per_id) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const int ids = 150, per_id = 4;
    for (int i = 0; i < ids * per_id; i++) {
        std::string p = fx.path("t/f" + std::to_string(i));
        make_file(p);
        int id = i % ids == 0 ? 12345 : 20000 + i % ids;   // 12345 has no name
        ASSERT_EQ(lchown(p.c_str(), id, id), 0);
    }
    std::string log = fx.path("calls");
    run_options_t o;
    o.preload = NAMESVC_LIB;
    const char *asan = getenv("ASAN_OPTIONS");   // a sanitizer runtime would want to come first
    o.env = {"NAMESVC_LOG=" + log, "ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : "") +
                                       "verify_asan_link_order=0"};
    for (const char *format : {"-l", "--json", "--html-page"}) {
        SCOPED_TRACE(format);
        run_result_t r = run_in(fx, {"dirvex", format, "-u", "-g", "t"}, o);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("user20001"), std::string::npos);
        EXPECT_NE(r.out.find("group20149"), std::string::npos);
        // The directory's owner is one more id.
        EXPECT_EQ(read_file(log), "users " + std::to_string(ids + 1) + " groups " + std::to_string(ids + 1) + "\n");
    }
    run_in(fx, {"dirvex", "-u", "-g", "--numeric-ids", "t"}, o);
    EXPECT_EQ(read_file(log), "users 0 groups 0\n");
}
#endif
