// End-to-end: --icons draws the table's glyph for every kind of entry, by type,
// name and extension, then a blank; none into a pipe with auto, and none in the
// formats that have icons of their own or are read by programs.
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The UTF-8 bytes of a code point of the Basic Multilingual Plane.
std::string utf8(unsigned cp) {
    // The three-byte form holds only from U+0800 up: four bits go in the lead byte, six in each of
    // the next two. 0xF07B becomes EF 81 BB.
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}

}  // namespace

TEST(icons, each_type_name_and_extension_gets_its_glyph) {
    fixture_t fx;
    make_dir(fx.path("t"));
    // "JPG" is in capitals and expects the glyph of "png", so the lookup must ignore case.
    const struct { const char *ext; unsigned cp; } extensions[] = {
        {"c", 0xE61E},    {"h", 0xF0FD},    {"cpp", 0xE61D},  {"hpp", 0xF0FD},  {"py", 0xE606},
        {"js", 0xE74E},   {"ts", 0xE628},   {"rs", 0xE7A8},   {"go", 0xE627},   {"java", 0xE738},
        {"rb", 0xE739},   {"sh", 0xF489},   {"lua", 0xE620},  {"php", 0xE73D},  {"swift", 0xE755},
        {"kt", 0xE634},   {"hs", 0xE777},   {"pl", 0xE769},   {"html", 0xF13B}, {"css", 0xE749},
        {"json", 0xE60B}, {"sql", 0xE706},  {"yml", 0xE615},  {"toml", 0xE615}, {"md", 0xF48A},
        {"txt", 0xF15C},  {"pdf", 0xF1C1},  {"docx", 0xF1C2}, {"xlsx", 0xF1C3}, {"pptx", 0xF1C4},
        {"png", 0xF1C5},  {"JPG", 0xF1C5},  {"svg", 0xF1C5},  {"mp3", 0xF1C7},  {"mp4", 0xF1C8},
        {"zip", 0xF1C6},  {"gz", 0xF1C6},   {"deb", 0xF1C6},  {"o", 0xF471},    {"so", 0xF471},
        {"lock", 0xF023}, {"patch", 0xF440}, {"ttf", 0xF031},
    };
    // The field after is what the listing prints behind the name: "/" for a directory, "@ -> f.c"
    // for the link.
    struct entry_t { std::string name; unsigned cp; std::string after; };
    std::vector<entry_t> entries;
    for (const auto &e : extensions) {
        make_file(fx.path(std::string("t/f.") + e.ext));
        entries.push_back({std::string("f.") + e.ext, e.cp, ""});
    }
    for (const char *d : {"t/.git", "t/node_modules", "t/plain"}) make_dir(fx.path(d));
    // The first two directories have glyphs of their own by name; "plain" gets the general one,
    // the same that the operand t is checked for below.
    entries.push_back({".git", 0xE5FB, "/"});
    entries.push_back({"node_modules", 0xE5FA, "/"});
    entries.push_back({"plain", 0xF07B, "/"});
    for (const char *f : {"t/Makefile", "t/.gitignore", "t/LICENSE", "t/data", "t/run"}) make_file(fx.path(f));
    // Neither "run" nor "data" has an extension, so the execute bit alone accounts for their
    // different glyphs.
    chmod(fx.path("t/run").c_str(), 0755);
    entries.push_back({"Makefile", 0xE673, ""});
    entries.push_back({".gitignore", 0xE702, ""});
    entries.push_back({"LICENSE", 0xF02D, ""});
    entries.push_back({"data", 0xF15B, ""});
    entries.push_back({"run", 0xF013, ""});
    // The link's own name ends in .c, yet it expects 0xF481 and not 0xE61E: the type goes before
    // the extension.
    make_symlink("f.c", fx.path("t/link.c"));
    entries.push_back({"link.c", 0xF481, "@ -> f.c"});
    make_fifo(fx.path("t/pipe"));
    entries.push_back({"pipe", 0xF0EC, ""});
    make_socket(fx.path("t/sock"));
    entries.push_back({"sock", 0xF1E6, ""});
    // Making a device node needs privilege, so each one is expected only if mknod succeeded.
    if (mknod(fx.path("t/chr").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) entries.push_back({"chr", 0xF11C, ""});
    if (mknod(fx.path("t/blk").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0) entries.push_back({"blk", 0xF0A0, ""});
    // The table gives 43 entries and the fixed ones 11, so 54 without the devices still passes.
    EXPECT_GE(entries.size(), 40u + 12u);

    run_result_t r = run_in(fx, {"dirvex", "--icons", "t"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), utf8(0xF07B) + " t/\n");   // the operand's line too
    // The leading "-- " and the closing newline pin the whole entry, so "f.c" cannot match inside
    // the line of "f.cpp".
    for (const auto &e : entries)
        EXPECT_NE(r.out.find("-- " + utf8(e.cp) + " " + e.name + e.after + "\n"), std::string::npos) << e.name;
    // Without the glyphs, the very listing of the text tree.
    std::string stripped;
    for (size_t at = 0; at < r.out.size();) {
        // The table's code points start with byte EE (U+E000 to U+EFFF) or EF (U+F000 to U+FFFF).
        // Four bytes are skipped: three of the glyph and its blank. The names here are ASCII, so
        // none of their bytes is taken for a glyph.
        if (static_cast<unsigned char>(r.out[at]) == 0xEE || static_cast<unsigned char>(r.out[at]) == 0xEF) at += 4;
        else stripped += r.out[at++];
    }
    // This also catches what the searches above miss, such as a changed order or an extra line.
    EXPECT_EQ(stripped, run_in(fx, {"dirvex", "t"}).out);
}

// auto writes none into a pipe; the other formats never draw them.
TEST(icons, none_where_they_do_not_belong) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/a.c"));
    set_mtime(fx.path("t/a.c"), 946684800);
    // The directory comes last because creating a.c in it changes its time.
    set_mtime(fx.path("t"), 946684800);
    const std::vector<std::vector<std::string>> formats = {
        {}, {"-l"}, {"-H"}, {"-h"}, {"--json"}, {"--html-page"}, {"--markdown"}, {"--paths"},
    };
    for (const auto &f : formats) {
        std::vector<std::string> plain = {"dirvex"};
        plain.insert(plain.end(), f.begin(), f.end());
        plain.push_back("t");
        run_result_t expected = run_in(fx, plain);
        for (const char *when : {"--icons=auto", "--icons=never", "--icons=no"}) {
            std::vector<std::string> args = plain;
            // The option goes right after the program name, ahead of the operand, since a long
            // option after an operand is read as another operand.
            args.insert(args.begin() + 1, when);
            SCOPED_TRACE(args[1] + (f.empty() ? "" : " " + f[0]));
            expect_run(run_in(fx, args), expected.out, expected.err, expected.status);
        }
        // The text tree, plain or with -l, may draw glyphs when --icons is given outright, so only
        // the other formats must stay unchanged.
        if (f.empty() || f[0] == "-l") continue;
        std::vector<std::string> args = plain;
        args.insert(args.begin() + 1, "--icons");
        SCOPED_TRACE("--icons " + f[0]);
        expect_run(run_in(fx, args), expected.out, expected.err, expected.status);
    }
    // The usage text is taken from what -v writes to standard error, so the expectation follows it
    // when the options change.
    expect_run(run_in(fx, {"dirvex", "--icons=sometimes", "t"}), "",
               "dirvex: invalid argument 'sometimes' for '--icons': use always, auto or never\n" +
                   run_in(fx, {"dirvex", "-v"}).err, 2);
}
