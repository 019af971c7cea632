// Unit tests of the printer pieces best seen in-process: the icon choice,
// the indentation of a hand-built chain, and date fields for modification
// times that no file system fixture can carry.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <unistd.h>

#include "output.h"
#include "node.h"
#include "print.h"
#include "settings.h"
#include "fragment.h"
#include "xmalloc.h"

namespace {

std::string captured;

// Runs f with standard output going to a temporary file; returns f's result.
template <typename F> auto capture_stdout(F f)
{
    out_flush();
    FILE *tmp = tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(tmp), STDOUT_FILENO);
    auto result = f();
    out_flush();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    captured.clear();
    rewind(tmp);
    int c;
    while ((c = fgetc(tmp)) != EOF)
        captured += static_cast<char>(c);
    fclose(tmp);
    return result;
}

nodeinfo_t *make_node(nodeinfo_t *parent, const char *name, mode_t mode, int flag)
{
    nodeinfo_t *n = reinterpret_cast<nodeinfo_t *>(xcalloc(1, sizeof(nodeinfo_t)));
    n->name = xstrdup(name);
    n->sb.st_mode = mode;
    n->parent = parent;
    n->flag = flag;
    return n;
}

// Settings read by the printer, restored after each test.
class print_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ncolumns = opt_ncolumns;
        saved_longprint = opt_longprint;
        saved_html = opt_html;
        saved_dironly = opt_dironly;
        opt_html = 0;
        opt_dironly = 0;
        opt_longprint = 0;
    }
    void TearDown() override
    {
        opt_ncolumns = saved_ncolumns;
        opt_longprint = saved_longprint;
        opt_html = saved_html;
        opt_dironly = saved_dironly;
    }

private:
    int saved_ncolumns = 0, saved_longprint = 0, saved_html = 0, saved_dironly = 0;
};

}  // namespace

TEST_F(print_test, icon_by_name)
{
    struct {
        const char *name, *icon;
    } cases[] = {
        {"PHOTO.JPG", "internal-gopher-image"},
        {"photo.jpg", "internal-gopher-image"},
        {"photo.JpEg", "internal-gopher-image"},
        {"logo.gif", "internal-gopher-image"},
        {".gif", "internal-gopher-image"},
        {"a.TIFF", "internal-gopher-image"},
        {"a.tif", "internal-gopher-image"},
        {"shot.png", "internal-gopher-image"},
        {"x.tar.gz", "internal-gopher-binary"},
        {"x.tgz", "internal-gopher-binary"},
        {"a.out", "internal-gopher-binary"},
        {"libc.a", "internal-gopher-binary"},
        {"x.o", "internal-gopher-binary"},
        {"x.Z", "internal-gopher-binary"},
        {"SETUP.EXE", "internal-gopher-binary"},
        {"words.idx", "internal-gopher-index"},
        {"beep.au", "internal-gopher-sound"},
        {"song.MIDI", "internal-gopher-sound"},
        {"clip.mov", "internal-gopher-movie"},
        {"film.MPEG", "internal-gopher-movie"},
        {"README", "internal-gopher-unknown"},
        {"a.c", "internal-gopher-unknown"},
        {"name.", "internal-gopher-unknown"},
        {"gif", "internal-gopher-unknown"},
        {"a.gifx", "internal-gopher-unknown"},
        {"a.jpg.txt", "internal-gopher-unknown"},
        {"a.mp3", "internal-gopher-unknown"},
        {"", "internal-gopher-unknown"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(get_icon(c.name), c.icon) << "name \"" << c.name << "\"";
}

// Root r, then a (NAME_MATCHED only), b (LAST_BRANCH), c, d (LAST_BRANCH).
TEST_F(print_test, indent_follows_last_branch_marks)
{
    nodeinfo_t *r = make_node(nullptr, "r", S_IFDIR | 0755, 0);
    nodeinfo_t *a = make_node(r, "a", S_IFDIR | 0755, NAME_MATCHED);
    nodeinfo_t *b = make_node(a, "b", S_IFDIR | 0755, LAST_BRANCH | NAME_MATCHED);
    nodeinfo_t *c = make_node(b, "c", S_IFDIR | 0755, 0);
    nodeinfo_t *d = make_node(c, "d", S_IFDIR | 0755, LAST_BRANCH);
    struct {
        nodeinfo_t *node;
        const char *indent;
    } cases[] = {
        {nullptr, ""},
        {r, "  "},
        {a, "  |   "},
        {b, "  |       "},
        {c, "  |       |   "},
        {d, "  |       |       "},
    };
    for (int columns : {50, 10}) {
        opt_ncolumns = columns;
        for (auto &k : cases) {
            int left = capture_stdout([&] { return print_dir_indent(k.node); });
            EXPECT_EQ(captured, k.indent) << "below " << (k.node ? k.node->name : "none");
            EXPECT_EQ(left, columns - static_cast<int>(strlen(k.indent)))
                << "below " << (k.node ? k.node->name : "none") << " at width " << columns;
        }
    }
    free_nodeinfo(d);
    free_nodeinfo(c);
    free_nodeinfo(b);
    free_nodeinfo(a);
    free_nodeinfo(r);
}

// Long listing of a root file: the size and date block ends at the width,
// and a time with no printable local date keeps the field's 13 columns.
TEST_F(print_test, long_listing_dates_keep_their_width)
{
    const char *saved_tz = getenv("TZ");
    std::string saved = saved_tz ? saved_tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    opt_longprint = 1;
    opt_ncolumns = 40;
    struct {
        time_t mtime;
        const char *date;
    } cases[] = {
        {0, " Jan  1  1970"},
        {-1, " Dec 31  1969"},
        {-62135596800, " Jan  1     1"},           // year 1
        {253402300800, " Jan  1  0:00"},           // year 10000, in the future
        {INT64_MAX, " ??? ?? ?????"},
        {INT64_MIN, " ??? ?? ?????"},
        {-1000000000000000, " ??? ?? ?????"},     // year -31686769: too wide
        {1000000000000000, " Jul  5  1:46"},       // far future: hour form
    };
    for (auto &k : cases) {
        nodeinfo_t *f = make_node(nullptr, "f", S_IFREG | 0644, 0);
        f->sb.st_size = 7;
        f->sb.st_mtim.tv_sec = k.mtime;
        capture_stdout([&] {
            print_tree(f);
            return 0;
        });
        EXPECT_EQ(captured, std::string("f") + std::string(15, ' ') + "          7" + k.date + "\n")
            << "mtime " << k.mtime;
        free_nodeinfo(f);
    }
    if (saved_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Every link target stays a path on the page's own host, as a browser reads it:
// a backslash is a slash there, and leading blanks and controls, tabs and line
// breaks are dropped. Everything after the guard is the target itself, escaped.
TEST_F(print_test, link_target_guard)
{
    const struct {
        const char *target, *written;
    } cases[] = {
        {"", ""},
        {"a/b", "a/b"},
        {"a\\b", "a\\b"},                   // a backslash past the first byte is in the path
        {"sub/\\\\deep", "sub/\\\\deep"},
        {"\\x", "./\\x"},                   // the site's root
        {"\\\\evil.example", "./\\\\evil.example"},   // a host
        {"\\/x", "./\\/x"},
        {" \\\\evil", "./ \\\\evil"},       // leading blank dropped by the browser
        {"\t\\\\evil", "./\t\\\\evil"},
        {"\x01 /x", "./\x01 /x"},
        {" x", " x"},
        {"javascript:alert(1)", "./javascript:alert(1)"},
        {"a:b/c", "./a:b/c"},
        {"a/b:c", "a/b:c"},
        {"./a:b", "./a:b"},
        {"/", "/"},
        {"/tmp/x", "/tmp/x"},
        {"/tmp//x", "/tmp//x"},
        {"//tmp/x", "/.//tmp/x"},
        {"/\\x", "/./\\x"},
        {"/\t/x", "/./\t/x"},
        {"/\n\\x", "/./\n\\x"},
        {"/ /x", "/ /x"},                   // a blank inside is kept: a path
        {"/\"&<>", "/&quot;&amp;&lt;&gt;"},
        {"\\<&>", "./\\&lt;&amp;&gt;"},
    };
    for (const auto &c : cases) {
        capture_stdout([&] {
            put_link_target(c.target);
            return 0;
        });
        EXPECT_EQ(captured, c.written) << "target [" << c.target << "]";
    }
}
