// End-to-end: --json, the listing as one JSON document: its exact shape, names that need
// escapes or are not UTF-8, the long-listing members, the filters, operands that cannot be
// found, the options it does not go with, a terminal, and standard output that fails.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// t/ with nesting, an empty directory, a FIFO, a socket and links to a directory and to nothing.
void make_json_tree(const fixture_t &fx) {
    make_dir(fx.path("t"));
    make_file(fx.path("t/a b"));
    make_dir(fx.path("t/dir"));
    make_dir(fx.path("t/dir/deep"));
    make_file(fx.path("t/dir/deep/f"));
    make_file(fx.path("t/dir/g"));
    make_dir(fx.path("t/empty"));
    make_fifo(fx.path("t/fifo"));
    make_symlink("nowhere", fx.path("t/link-dangling"));
    make_symlink("dir", fx.path("t/link-dir"));
    make_socket(fx.path("t/sock"));
    make_dir(fx.path("t/zlast"));
    make_dir(fx.path("t/zlast/inner"));
    make_file(fx.path("t/zlast/inner/leaf"));
}

long size_of(const std::string &path) {
    struct stat sb;
    EXPECT_EQ(lstat(path.c_str(), &sb), 0) << path;
    return sb.st_size;
}

long mtime_of(const std::string &path) {
    struct stat sb;
    EXPECT_EQ(lstat(path.c_str(), &sb), 0) << path;
    return sb.st_mtim.tv_sec;
}

const char *const json_tree =
    "[\n"
    "  {\"type\":\"directory\",\"name\":\"t\",\"contents\":[\n"
    "    {\"type\":\"file\",\"name\":\"a b\"},\n"
    "    {\"type\":\"directory\",\"name\":\"dir\",\"contents\":[\n"
    "      {\"type\":\"directory\",\"name\":\"deep\",\"contents\":[\n"
    "        {\"type\":\"file\",\"name\":\"f\"}\n"
    "      ]},\n"
    "      {\"type\":\"file\",\"name\":\"g\"}\n"
    "    ]},\n"
    "    {\"type\":\"directory\",\"name\":\"empty\",\"contents\":[]},\n"
    "    {\"type\":\"fifo\",\"name\":\"fifo\"},\n"
    "    {\"type\":\"link\",\"name\":\"link-dangling\",\"target\":\"nowhere\"},\n"
    "    {\"type\":\"link\",\"name\":\"link-dir\",\"target\":\"dir\"},\n"
    "    {\"type\":\"socket\",\"name\":\"sock\"},\n"
    "    {\"type\":\"directory\",\"name\":\"zlast\",\"contents\":[\n"
    "      {\"type\":\"directory\",\"name\":\"inner\",\"contents\":[\n"
    "        {\"type\":\"file\",\"name\":\"leaf\"}\n"
    "      ]}\n"
    "    ]}\n"
    "  ]}\n"
    "]\n";

// Every type, nesting and closing bracket; a link to a directory is never descended.
TEST(json, tree_of_every_type) {
    fixture_t fx;
    make_json_tree(fx);
    expect_run(run_in(fx, {"dirvex", "--json", "t"}), json_tree, "", 0);
    // Colour never reaches the document, whatever LS_COLORS asks for.
    expect_run(run_in(fx, {"dirvex", "--color=always", "--json", "t"}, {.env = {"LS_COLORS=di=01;34:ln=01;36:or=31:*f=32"}}),
               json_tree, "", 0);
}

// One object per operand in order, whatever its type; one that cannot be found gets an object
// with the message that standard error also shows, as it always did.
TEST(json, operands_of_every_kind) {
    fixture_t fx;
    make_json_tree(fx);
    expect_run(run_in(fx, {"dirvex", "--json", "t/dir/deep", "missing", "t/link-dir", "/dev/null", "t/empty",
                           "t/a b"}),
               "[\n"
               "  {\"type\":\"directory\",\"name\":\"t/dir/deep\",\"contents\":[\n"
               "    {\"type\":\"file\",\"name\":\"f\"}\n"
               "  ]},\n"
               "  {\"name\":\"missing\",\"error\":\"cannot found missing\"},\n"
               "  {\"type\":\"link\",\"name\":\"t/link-dir\",\"target\":\"dir\"},\n"
               "  {\"type\":\"char\",\"name\":\"/dev/null\"},\n"
               "  {\"type\":\"directory\",\"name\":\"t/empty\",\"contents\":[]},\n"
               "  {\"type\":\"file\",\"name\":\"t/a b\"}\n"
               "]\n",
               "cannot found missing\n", 0);
    expect_run(run_in(fx, {"dirvex", "--json", "gone", "t/dir/deep/f"}),
               "[\n"
               "  {\"name\":\"gone\",\"error\":\"cannot found gone\"},\n"
               "  {\"type\":\"file\",\"name\":\"t/dir/deep/f\"}\n"
               "]\n",
               "cannot found gone\n", 0);
    // The default operand is ".", as in the text tree.
    expect_run(run_in(fx, {"dirvex", "--json"}, {.cwd = "t/dir/deep"}),
               "[\n  {\"type\":\"directory\",\"name\":\".\",\"contents\":[\n    {\"type\":\"file\",\"name\":\"f\"}\n  ]}\n]\n",
               "", 0);
}

// Quotes, backslashes and control bytes are escaped (none reaches the output raw, DEL
// included); valid UTF-8 passes as it is; each byte that begins no valid sequence becomes
// U+FFFD, and the original bytes follow in base64. A link target is treated the same way.
TEST(json, names_escaped_and_invalid_utf8_kept_in_base64) {
    fixture_t fx;
    make_dir(fx.path("n"));
    for (const char *name : {"back\\slash", "bad\xff", "caf\xc3\xa9", "cut\xe2\x82", "del\x7f", "emoji\xf0\x9f\x98\x80",
                             "esc\x1b[31m", "nl\nline", "over\xc0\xaf", "q\"uote", "sur\xed\xa0\x80", "tab\there"})
        make_file(fx.path(std::string("n/") + name));
    make_symlink("to\xfe/x", fx.path("n/zlink\x01"));
    const std::string fffd = "\xef\xbf\xbd";
    expect_run(run_in(fx, {"dirvex", "--json", "n"}),
               "[\n"
               "  {\"type\":\"directory\",\"name\":\"n\",\"contents\":[\n"
               "    {\"type\":\"file\",\"name\":\"back\\\\slash\"},\n"
               "    {\"type\":\"file\",\"name\":\"bad" + fffd + "\",\"name_bytes\":\"YmFk/w==\"},\n"
               "    {\"type\":\"file\",\"name\":\"caf\xc3\xa9\"},\n"
               "    {\"type\":\"file\",\"name\":\"cut" + fffd + fffd + "\",\"name_bytes\":\"Y3V04oI=\"},\n"
               "    {\"type\":\"file\",\"name\":\"del\\u007f\"},\n"
               "    {\"type\":\"file\",\"name\":\"emoji\xf0\x9f\x98\x80\"},\n"
               "    {\"type\":\"file\",\"name\":\"esc\\u001b[31m\"},\n"
               "    {\"type\":\"file\",\"name\":\"nl\\nline\"},\n"
               "    {\"type\":\"file\",\"name\":\"over" + fffd + fffd + "\",\"name_bytes\":\"b3ZlcsCv\"},\n"
               "    {\"type\":\"file\",\"name\":\"q\\\"uote\"},\n"
               "    {\"type\":\"file\",\"name\":\"sur" + fffd + fffd + fffd + "\",\"name_bytes\":\"c3Vy7aCA\"},\n"
               "    {\"type\":\"file\",\"name\":\"tab\\there\"},\n"
               "    {\"type\":\"link\",\"name\":\"zlink\\u0001\",\"target\":\"to" + fffd + "/x\",\"target_bytes\":\"dG/+L3g=\"}\n"
               "  ]}\n"
               "]\n",
               "", 0);
    // A missing operand's name and message take the same care; stderr keeps the raw bytes.
    expect_run(run_in(fx, {"dirvex", "--json", "n/\xff\n"}),
               "[\n  {\"name\":\"n/" + fffd + "\\n\",\"name_bytes\":\"bi//Cg==\",\"error\":\"cannot found n/" + fffd +
                   "\\n\"}\n]\n",
               "cannot found n/\xff\n\n", 0);
}

// -l, -t and -z add size and mtime (seconds, an integer) to every object and order as the text
// tree does; -r reverses. Times before 1970 stay negative numbers.
TEST(json, long_listing_adds_size_and_mtime) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/big"), 5000);
    make_file(fx.path("t/old"), 10);
    make_file(fx.path("t/new"), 300);
    make_symlink("old", fx.path("t/ln"));
    set_mtime(fx.path("t/big"), 1000000000);
    set_mtime(fx.path("t/old"), -86400);
    set_mtime(fx.path("t/new"), 1700000000);
    set_mtime(fx.path("t/ln"), 1600000000);
    set_mtime(fx.path("t"), 1234567890);
    const std::string root = "  {\"type\":\"directory\",\"name\":\"t\",\"size\":" + std::to_string(size_of(fx.path("t"))) +
                             ",\"mtime\":1234567890,\"contents\":[\n";
    const std::string big = "    {\"type\":\"file\",\"name\":\"big\",\"size\":5000,\"mtime\":1000000000}";
    const std::string ln = "    {\"type\":\"link\",\"name\":\"ln\",\"target\":\"old\",\"size\":3,\"mtime\":1600000000}";
    const std::string nw = "    {\"type\":\"file\",\"name\":\"new\",\"size\":300,\"mtime\":1700000000}";
    const std::string old = "    {\"type\":\"file\",\"name\":\"old\",\"size\":10,\"mtime\":-86400}";
    auto doc = [&](std::vector<std::string> entries) {
        std::string s = "[\n" + root;
        for (size_t i = 0; i < entries.size(); i++) s += entries[i] + (i + 1 < entries.size() ? ",\n" : "\n");
        return s + "  ]}\n]\n";
    };
    struct long_case_t {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{"-l"}, doc({big, ln, nw, old})},
        {{"-t"}, doc({nw, ln, big, old})},
        {{"-z"}, doc({big, nw, old, ln})},
        {{"-t", "-r"}, doc({old, big, ln, nw})},
        {{"-r"}, "[\n  {\"type\":\"directory\",\"name\":\"t\",\"contents\":[\n    {\"type\":\"file\",\"name\":\"old\"},\n"
                 "    {\"type\":\"file\",\"name\":\"new\"},\n    {\"type\":\"link\",\"name\":\"ln\",\"target\":\"old\"},\n"
                 "    {\"type\":\"file\",\"name\":\"big\"}\n  ]}\n]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
        std::vector<std::string> args = {"dirvex", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("t");
        expect_run(run_in(fx, args), c.out, "", 0);
    }
}

// The filters of the text tree: -d shows directories only, patterns filter the non-directories,
// -D leaves a directory below the limit unread (no contents member, unlike an empty one), and
// an operand that the text tree does not show is not in the array either.
TEST(json, filters_as_in_the_text_tree) {
    fixture_t fx;
    make_json_tree(fx);
    const std::string head = "[\n  {\"type\":\"directory\",\"name\":\"t\",\"contents\":[\n";
    struct filter_case_t {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-d", "t"}, head +
                          "    {\"type\":\"directory\",\"name\":\"dir\",\"contents\":[\n"
                          "      {\"type\":\"directory\",\"name\":\"deep\",\"contents\":[]}\n"
                          "    ]},\n"
                          "    {\"type\":\"directory\",\"name\":\"empty\",\"contents\":[]},\n"
                          "    {\"type\":\"directory\",\"name\":\"zlast\",\"contents\":[\n"
                          "      {\"type\":\"directory\",\"name\":\"inner\",\"contents\":[]}\n"
                          "    ]}\n"
                          "  ]}\n]\n"},
        {{"-f", "[fg]", "-f", "link-*", "t/dir", "t"},
         "[\n  {\"type\":\"directory\",\"name\":\"t/dir\",\"contents\":[\n"
         "    {\"type\":\"directory\",\"name\":\"deep\",\"contents\":[\n"
         "      {\"type\":\"file\",\"name\":\"f\"}\n"
         "    ]},\n"
         "    {\"type\":\"file\",\"name\":\"g\"}\n"
         "  ]},\n"
         "  {\"type\":\"directory\",\"name\":\"t\",\"contents\":[\n"
         "    {\"type\":\"directory\",\"name\":\"dir\",\"contents\":[\n"
         "      {\"type\":\"directory\",\"name\":\"deep\",\"contents\":[\n"
         "        {\"type\":\"file\",\"name\":\"f\"}\n"
         "      ]},\n"
         "      {\"type\":\"file\",\"name\":\"g\"}\n"
         "    ]},\n"
         "    {\"type\":\"directory\",\"name\":\"empty\",\"contents\":[]},\n"
         "    {\"type\":\"link\",\"name\":\"link-dangling\",\"target\":\"nowhere\"},\n"
         "    {\"type\":\"link\",\"name\":\"link-dir\",\"target\":\"dir\"},\n"
         "    {\"type\":\"directory\",\"name\":\"zlast\",\"contents\":[\n"
         "      {\"type\":\"directory\",\"name\":\"inner\",\"contents\":[]}\n"
         "    ]}\n"
         "  ]}\n]\n"},
        {{"-D", "1", "t/dir"}, "[\n  {\"type\":\"directory\",\"name\":\"t/dir\",\"contents\":[\n"
                               "    {\"type\":\"directory\",\"name\":\"deep\"},\n"
                               "    {\"type\":\"file\",\"name\":\"g\"}\n  ]}\n]\n"},
        {{"-d", "-D", "1", "t/dir", "t/fifo"}, "[\n  {\"type\":\"directory\",\"name\":\"t/dir\",\"contents\":[\n"
                                               "    {\"type\":\"directory\",\"name\":\"deep\"}\n  ]}\n]\n"},
        {{"-d", "t/a b"}, "[]\n"},
        {{"-f", "x", "t/a b", "t/dir/deep"},
         "[\n  {\"type\":\"directory\",\"name\":\"t/dir/deep\",\"contents\":[]}\n]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = {"dirvex", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        expect_run(run_in(fx, args), c.out, "", 0);
    }
}

// The listing options of the text tree keep their meaning: --exclude leaves entries out,
// --prune the directories with nothing shown below them (an object is opened only once
// something below it is shown), --dirs-first orders, --human-readable leaves the exact byte
// count, and --summary ends the document with one report of the whole run in place of a line
// after each tree.
TEST(json, with_exclude_prune_dirs_first_human_readable_and_summary) {
    fixture_t fx;
    make_json_tree(fx);
    make_dir(fx.path("t/dir/deep/deeper"));
    make_file(fx.path("t/dir/deep/deeper/x.c"), 2048);
    set_mtime(fx.path("t/dir/deep/deeper/x.c"), 1000000000);
    make_file(fx.path("t/zlast/inner/y.c"));
    const std::string pruned =
        "  {\"type\":\"directory\",\"name\":\"t\",\"contents\":[\n"
        "    {\"type\":\"directory\",\"name\":\"dir\",\"contents\":[\n"
        "      {\"type\":\"directory\",\"name\":\"deep\",\"contents\":[\n"
        "        {\"type\":\"directory\",\"name\":\"deeper\",\"contents\":[\n"
        "          {\"type\":\"file\",\"name\":\"x.c\"}\n"
        "        ]}\n"
        "      ]}\n"
        "    ]},\n"
        "    {\"type\":\"directory\",\"name\":\"zlast\",\"contents\":[\n"
        "      {\"type\":\"directory\",\"name\":\"inner\",\"contents\":[\n"
        "        {\"type\":\"file\",\"name\":\"y.c\"}\n"
        "      ]}\n"
        "    ]}\n"
        "  ]}";
    expect_run(run_in(fx, {"dirvex", "--json", "--prune", "-f", "*.c", "t"}), "[\n" + pruned + "\n]\n", "", 0);
    // Excluded entries are not there at all, and the closing brackets follow.
    expect_run(run_in(fx, {"dirvex", "--json", "--exclude=zlast", "--exclude=d*", "--exclude=*-*", "-D", "1", "t"}),
               "[\n"
               "  {\"type\":\"directory\",\"name\":\"t\",\"contents\":[\n"
               "    {\"type\":\"file\",\"name\":\"a b\"},\n"
               "    {\"type\":\"directory\",\"name\":\"empty\"},\n"
               "    {\"type\":\"fifo\",\"name\":\"fifo\"},\n"
               "    {\"type\":\"socket\",\"name\":\"sock\"}\n"
               "  ]}\n"
               "]\n",
               "", 0);
    // An operand is always shown, even with nothing below it; a file operand as the tree has it.
    expect_run(run_in(fx, {"dirvex", "--json", "--prune", "-f", "*.c", "--summary", "t", "missing", "t/empty", "t/a b"}),
               "[\n" + pruned + ",\n"
               "  {\"name\":\"missing\",\"error\":\"cannot found missing\"},\n"
               "  {\"type\":\"directory\",\"name\":\"t/empty\",\"contents\":[]},\n"
               "  {\"type\":\"report\",\"directories\":5,\"files\":2}\n"
               "]\n",
               "cannot found missing\n", 0);
    expect_run(run_in(fx, {"dirvex", "--json", "--summary", "-d", "t/dir", "t/zlast"}),
               "[\n"
               "  {\"type\":\"directory\",\"name\":\"t/dir\",\"contents\":[\n"
               "    {\"type\":\"directory\",\"name\":\"deep\",\"contents\":[\n"
               "      {\"type\":\"directory\",\"name\":\"deeper\",\"contents\":[]}\n"
               "    ]}\n"
               "  ]},\n"
               "  {\"type\":\"directory\",\"name\":\"t/zlast\",\"contents\":[\n"
               "    {\"type\":\"directory\",\"name\":\"inner\",\"contents\":[]}\n"
               "  ]},\n"
               "  {\"type\":\"report\",\"directories\":3,\"files\":0}\n"
               "]\n",
               "", 0);
    expect_run(run_in(fx, {"dirvex", "--json", "--summary", "-d", "t/a b"}),
               "[\n  {\"type\":\"report\",\"directories\":0,\"files\":0}\n]\n", "", 0);
    expect_run(run_in(fx, {"dirvex", "--json", "--dirs-first", "-r", "-l", "--human-readable", "t/dir/deep"}),
               "[\n"
               "  {\"type\":\"directory\",\"name\":\"t/dir/deep\",\"size\":" +
                   std::to_string(size_of(fx.path("t/dir/deep"))) + ",\"mtime\":" +
                   std::to_string(mtime_of(fx.path("t/dir/deep"))) + ",\"contents\":[\n"
               "    {\"type\":\"directory\",\"name\":\"deeper\",\"size\":" +
                   std::to_string(size_of(fx.path("t/dir/deep/deeper"))) + ",\"mtime\":" +
                   std::to_string(mtime_of(fx.path("t/dir/deep/deeper"))) + ",\"contents\":[\n"
               "      {\"type\":\"file\",\"name\":\"x.c\",\"size\":2048,\"mtime\":1000000000}\n"
               "    ]},\n"
               "    {\"type\":\"file\",\"name\":\"f\",\"size\":0,\"mtime\":" +
                   std::to_string(mtime_of(fx.path("t/dir/deep/f"))) + "}\n"
               "  ]}\n"
               "]\n",
               "", 0);
}

// --json is the whole of standard output: with HTML (-h, -H) or the debug text of -V it is a
// command-line error, in either order; -V 0 writes nothing and goes with it. -w changes nothing.
TEST(json, options_it_does_not_go_with) {
    fixture_t fx;
    make_dir(fx.path("t"));
    const std::string usage_head = "usage : dirvex [options] directory ...\n";
    const std::string conflict = "dirvex: option '--json' cannot be used with -h, -H or -V\n";
    const std::vector<std::vector<std::string>> errors = {
        {"--json", "-h", "t"}, {"-H", "--json", "t"}, {"--json", "-V", "1", "t"}, {"-V", "9", "--json", "t"},
        {"-hl", "--json"},
    };
    for (const auto &args : errors) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        std::vector<std::string> full = {"dirvex"};
        full.insert(full.end(), args.begin(), args.end());
        run_result_t r = run_in(fx, full);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.compare(0, conflict.size() + usage_head.size(), conflict + usage_head), 0) << r.err;
        EXPECT_EQ(r.status, 2);
    }
    const std::string empty_tree = "[\n  {\"type\":\"directory\",\"name\":\"t\",\"contents\":[]}\n]\n";
    expect_run(run_in(fx, {"dirvex", "-V", "0", "--json", "-w", "5", "t"}), empty_tree, "", 0);
    // A long option comes before the operands: after one it is an operand.
    expect_run(run_in(fx, {"dirvex", "t", "--json"}), "t/\n", "cannot found --json\n", 0);
}

// A terminal gets the same bytes as a pipe: every control byte is escaped already, so the
// masking of names on a terminal has nothing to do.
TEST(json, same_bytes_on_a_terminal) {
    const char *script = "/usr/bin/script";
    if (access(script, X_OK) != 0) GTEST_SKIP() << "script(1) is needed to run dirvex on a terminal";
    fixture_t fx;
    make_dir(fx.path("t"));
    make_file(fx.path("t/esc\x1b]0;x\x07"));
    make_file(fx.path("t/bad\xff"));
    const run_result_t piped = run_in(fx, {"dirvex", "--json", "t"});
    ASSERT_EQ(piped.status, 0);
    run_options_t o;
    o.cwd = fx.root;
    o.exe = script;
    const std::string cmd = "stty -onlcr; exec '" + dirvex_bin() + "' --json t";
    expect_run(run_dirvex({"script", "-qec", cmd, "/dev/null"}, o), piped.out, "", 0);
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
}

// A write error or a reader that goes away in the middle of a document: the rules of the text
// tree (one message and status 2; a closed pipe ends the run quietly with status 2).
TEST(json, failing_output_as_for_the_text_tree) {
    fixture_t fx;
    make_dir(fx.path("big"));
    for (int i = 0; i < 4000; i++) make_file(fx.path("big/" + std::string(40, 'j') + std::to_string(i)));
    run_options_t full;
    full.stdout_path = "/dev/full";
    expect_run(run_in(fx, {"dirvex", "--json", "big"}, full), "", "dirvex: write error: No space left on device\n",
               2);
    expect_run(run_in(fx, {"dirvex", "--json", "missing"}, full), "", "cannot found missing\n"
               "dirvex: write error: No space left on device\n", 2);
    run_options_t sh;
    sh.exe = "/bin/bash";
    if (access(sh.exe.c_str(), X_OK) != 0) GTEST_SKIP() << "bash is needed to read the pipeline's status";
    const std::string pipeline = "trap '' PIPE; '" + dirvex_bin() + "' --json big | head -n 2; echo \"${PIPESTATUS[0]}\"";
    expect_run(run_in(fx, {"bash", "-c", pipeline}, sh),
               "[\n  {\"type\":\"directory\",\"name\":\"big\",\"contents\":[\n2\n", "", 0);
}

// A directory of 100,000 entries streams: one line per entry, in order, the document closed.
TEST(json, directory_of_100000_entries) {
    fixture_t fx;
    make_dir(fx.path("d"));
    make_numbered_files(fx.path("d"), 100000);
    run_result_t r = run_in(fx, {"dirvex", "--json", "d"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::string head = "[\n  {\"type\":\"directory\",\"name\":\"d\",\"contents\":[\n";
    const std::string line = "    {\"type\":\"file\",\"name\":\"f000000\"},\n";
    const std::string tail = "    {\"type\":\"file\",\"name\":\"" + numbered_name(99999) + "\"}\n  ]}\n]\n";
    ASSERT_EQ(r.out.size(), head.size() + 99999 * line.size() + tail.size());
    EXPECT_EQ(r.out.compare(0, head.size() + line.size(), head + line), 0);
    const std::string middle = "    {\"type\":\"file\",\"name\":\"" + numbered_name(50000) + "\"},\n";
    EXPECT_EQ(r.out.compare(head.size() + 50000 * line.size(), middle.size(), middle), 0);
    EXPECT_EQ(r.out.compare(r.out.size() - tail.size(), tail.size(), tail), 0);
}

}  // namespace
