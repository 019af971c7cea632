// End-to-end: faults that a real tree cannot produce on demand, injected by the preloaded
// library of tests/faultinject: a vanishing entry, a directory that cannot be opened, a link
// that cannot be read, and memory running out in the middle of a walk or of a directory.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// d/ holds a/x, b/ (empty), c, victim, z: a fault on b or victim has siblings on both sides.
void make_small_tree(const fixture_t &fx) {
    make_dir(fx.path("d"));
    make_dir(fx.path("d/a"));
    make_file(fx.path("d/a/x"));
    make_dir(fx.path("d/b"));
    make_file(fx.path("d/c"));
    make_file(fx.path("d/victim"));
    make_file(fx.path("d/z"));
}

// An entry whose status cannot be taken after readdir named it: one message with its bare
// name, the entry left out, everything around it listed, status 0.
TEST(fault, entry_vanishing_before_its_status_is_taken) {
    fixture_t fx;
    make_small_tree(fx);
    expect_run(run_faulty(fx, {"dirvex", "d"}, {"FAULT_LSTAT_NAME=victim"}),
               "d/\n  +-- a/\n  |   +-- x\n  +-- b/\n  +-- c\n  +-- z\n", "node error victim\n", 0);
    // Deeper down the message still holds the name alone, never the path.
    expect_run(run_faulty(fx, {"dirvex", "d"}, {"FAULT_LSTAT_NAME=x"}),
               "d/\n  +-- a/\n  +-- b/\n  +-- c\n  +-- victim\n  +-- z\n", "node error x\n", 0);
    // A vanishing entry is not counted either.
    run_result_t r = run_faulty(fx, {"dirvex", "-V", "1", "d"}, {"FAULT_LSTAT_NAME=victim"});
    EXPECT_NE(r.out.find("regular file  :     3\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "node error victim\n");
}

// A root operand whose status cannot be taken is the driver's "cannot found"; the next one is listed.
TEST(fault, root_operand_vanishing) {
    fixture_t fx;
    make_small_tree(fx);
    expect_run(run_faulty(fx, {"dirvex", "d/victim", "d/c"}, {"FAULT_LSTAT_NAME=victim"}), "d/c\n",
               "cannot found d/victim\n", 0);
}

// A directory that cannot be opened keeps its own line, is reported with its path, and the
// walk goes on with its later siblings and their subtrees.
TEST(fault, directory_that_cannot_be_opened) {
    fixture_t fx;
    make_small_tree(fx);
    make_dir(fx.path("d/e"));
    make_file(fx.path("d/e/y"));
    expect_run(run_faulty(fx, {"dirvex", "d"}, {"FAULT_OPENDIR=d/b"}),
               "d/\n  +-- a/\n  |   +-- x\n  +-- b/\n  +-- c\n  +-- e/\n  |   +-- y\n  +-- victim\n  +-- z\n",
               "error opendir d/b\n", 0);
    // The root itself: its line alone, the path as written on the command line.
    expect_run(run_faulty(fx, {"dirvex", "d/", "d/e"}, {"FAULT_OPENDIR=d/"}), "d//\nd/e/\n  +-- y\n",
               "error opendir d/\n", 0);
    // In JSON the directory's object carries the message in place of contents.
    expect_run(run_faulty(fx, {"dirvex", "--json", "d/e", "d/"}, {"FAULT_OPENDIR=//b"}),
               "[\n"
               "  {\"type\":\"directory\",\"name\":\"d/e\",\"contents\":[\n"
               "    {\"type\":\"file\",\"name\":\"y\"}\n"
               "  ]},\n"
               "  {\"type\":\"directory\",\"name\":\"d/\",\"contents\":[\n"
               "    {\"type\":\"directory\",\"name\":\"a\",\"contents\":[\n"
               "      {\"type\":\"file\",\"name\":\"x\"}\n"
               "    ]},\n"
               "    {\"type\":\"directory\",\"name\":\"b\",\"error\":\"error opendir d//b\"},\n"
               "    {\"type\":\"file\",\"name\":\"c\"},\n"
               "    {\"type\":\"directory\",\"name\":\"e\",\"contents\":[\n"
               "      {\"type\":\"file\",\"name\":\"y\"}\n"
               "    ]},\n"
               "    {\"type\":\"file\",\"name\":\"victim\"},\n"
               "    {\"type\":\"file\",\"name\":\"z\"}\n"
               "  ]}\n"
               "]\n",
               "error opendir d//b\n", 0);
}

// A link that cannot be read (it changed after its status was taken) shows an empty target,
// as an entry (read relative to its directory) and as a root operand (read by its path).
TEST(fault, link_that_cannot_be_read_shows_an_empty_target) {
    fixture_t fx;
    make_dir(fx.path("d"));
    make_symlink("target", fx.path("d/l"));
    make_symlink("other", fx.path("d/m"));
    expect_run(run_faulty(fx, {"dirvex", "d", "d/l"}, {"FAULT_READLINK=l"}),
               "d/\n  +-- l@ -> \n  +-- m@ -> other\nd/l@ -> \n", "", 0);
    run_result_t r = run_faulty(fx, {"dirvex", "-h", "d"}, {"FAULT_READLINK=l"});
    EXPECT_NE(r.out.find("  l@ -> </A>\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}

// d/ holds a/x, then big/ with 600 files (more pool blocks than one slab and a list array too
// large for the pools), then z: plenty of allocations while the walk is under way.
std::string make_big_tree(const fixture_t &fx) {
    make_dir(fx.path("d"));
    make_dir(fx.path("d/a"));
    make_file(fx.path("d/a/x"));
    make_dir(fx.path("d/big"));
    for (int i = 0; i < 600; i++) make_file(fx.path("d/big/f" + std::to_string(1000 + i)));
    make_file(fx.path("d/z"));
    std::string full = "d/\n  +-- a/\n  |   +-- x\n  +-- big/\n";
    for (int i = 0; i < 600; i++) full += "  |   +-- f" + std::to_string(1000 + i) + "\n";
    return full + "  +-- z\n";
}

// Memory refused once the walk is in d/big: the one message and status 2, nothing after it on
// either stream; what was listed before stays a true beginning of the tree.
TEST(fault, memory_exhausted_in_the_middle_of_a_walk) {
    fixture_t fx;
    const std::string full = make_big_tree(fx);
    // On the main thread alone: workers that read ahead open directories sooner, so the count
    // of directories opened would not say where the walk stands (threads_test covers workers).
    run_result_t r = run_faulty(fx, {"dirvex", "d"}, {"FAULT_MALLOC_AFTER_OPENDIR=2", "DIRVEX_THREADS=1"});
    EXPECT_EQ(r.err, "Abort Memory exhaust.\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(full.compare(0, r.out.size(), r.out), 0) << "not a beginning of the tree:\n" << r.out;
    EXPECT_NE(r.out.find("  |   +-- x\n"), std::string::npos) << r.out;
    EXPECT_LT(r.out.size(), full.size());
}

// The same in the middle of a JSON document: a true beginning of the whole document.
TEST(fault, memory_exhausted_in_the_middle_of_a_json_document) {
    fixture_t fx;
    make_big_tree(fx);
    run_options_t o;
    o.cwd = fx.root;
    const run_result_t whole = run_dirvex({"dirvex", "--json", "d"}, o);
    ASSERT_EQ(whole.status, 0);
    // On the main thread alone, as in the text case above: the count of directories opened.
    run_result_t r = run_faulty(fx, {"dirvex", "--json", "d"}, {"FAULT_MALLOC_AFTER_OPENDIR=2", "DIRVEX_THREADS=1"});
    EXPECT_EQ(r.err, "Abort Memory exhaust.\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(whole.out.compare(0, r.out.size(), r.out), 0) << "not a beginning of the document:\n" << r.out;
    EXPECT_NE(r.out.find("{\"type\":\"file\",\"name\":\"x\"}"), std::string::npos) << r.out;
    EXPECT_LT(r.out.size(), whole.out.size());
}

// Every allocation of a run refused in turn: each run either ends with the one message and
// status 2 after a true beginning of the tree, or (past the last allocation) succeeds in full.
TEST(fault, every_allocation_failure_ends_the_run_truthfully) {
    fixture_t fx;
    const std::string full = make_big_tree(fx);
    bool completed = false;
    int aborted = 0;
    for (int n = 0; n < 400 && !completed; n++) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(n));
        run_result_t r = run_faulty(fx, {"dirvex", "-V", "1", "d"}, {"FAULT_MALLOC_AFTER=" + std::to_string(n)});
        completed = r.status == 0;
        if (completed) {
            EXPECT_EQ(r.err, "");
            EXPECT_NE(r.out.find(full), std::string::npos);
            break;
        }
        ASSERT_EQ(r.status, 2);
        ASSERT_EQ(r.err, "Abort Memory exhaust.\n");
        ASSERT_EQ(r.out.find("directory     :"), std::string::npos) << "reports after an abort";
        aborted++;
    }
    EXPECT_TRUE(completed) << "no run completed within 400 allocations";
    EXPECT_GE(aborted, 3) << "the walk made too few allocations of its own to test";
}

// The first lines of a listing, each with its newline.
std::string first_lines(const std::string &text, int lines) {
    size_t end = 0;
    for (int i = 0; i < lines && end != std::string::npos; i++) end = text.find('\n', end) + 1;
    return text.substr(0, end);
}

// A directory that cannot be opened or read for want of memory is memory exhaustion, not an
// unreadable directory or its end: the one message, status 2, on the main thread and with
// workers (a worker leaves it to the main thread, which then runs out as well).
TEST(fault, memory_refused_to_open_or_read_a_directory) {
    fixture_t fx;
    const std::string full = make_big_tree(fx);
    struct refusal_t {
        const char *what;
        std::vector<std::string> faults;
        int lines;   // of the whole listing, written before the refusal
    } refusals[] = {
        {"open of the root", {"FAULT_OPENDIR=d", "FAULT_OPENDIR_ERRNO=ENOMEM"}, 1},
        {"open of d/a", {"FAULT_OPENDIR=d/a", "FAULT_OPENDIR_ERRNO=ENOMEM"}, 2},
        {"read of d/a", {"FAULT_READDIR=x", "FAULT_READDIR_ERRNO=ENOMEM"}, 2},
        {"read in the middle of d/big", {"FAULT_READDIR=f1300", "FAULT_READDIR_ERRNO=ENOMEM"}, 4},
    };
    for (const char *threads : {"--threads=1", "--threads=4"}) {
        for (const char *mode : {"", "-l"}) {
            std::vector<std::string> args = {"dirvex", threads};
            if (*mode) args.push_back(mode);
            args.push_back("d");
            const run_result_t whole = run_in(fx, args);
            ASSERT_EQ(whole.status, 0);
            for (const auto &c : refusals) {
                SCOPED_TRACE(std::string(c.what) + " " + threads + " " + mode);
                expect_run(run_faulty(fx, args, c.faults), first_lines(whole.out, c.lines), "Abort Memory exhaust.\n",
                           2);
            }
        }
    }
    // Any other failure of a read still ends the directory there, quietly, as it always has.
    expect_run(run_faulty(fx, {"dirvex", "d"}, {"FAULT_READDIR=x", "FAULT_READDIR_ERRNO=EIO"}),
               "d/\n  +-- a/\n  +-- big/\n" + full.substr(first_lines(full, 4).size()), "", 0);
    // The quiet look-ahead of a pruned listing too: refused in p/b, it must not settle p/a as
    // the last branch and draw x under a blank column.
    make_dir(fx.path("p"));
    make_dir(fx.path("p/a"));
    make_file(fx.path("p/a/x"));
    make_dir(fx.path("p/b"));
    make_file(fx.path("p/b/y"));
    for (const char *threads : {"--threads=1", "--threads=4"}) {
        SCOPED_TRACE(threads);
        expect_run(run_faulty(fx, {"dirvex", threads, "--prune", "-f", "[xy]", "p"},
                              {"FAULT_READDIR=y", "FAULT_READDIR_ERRNO=ENOMEM"}),
                   "p/\n", "Abort Memory exhaust.\n", 2);
    }
}

// The copy of a pattern-file line refused: the same one message and status 2, nothing listed.
TEST(fault, pattern_line_copy_refused) {
    fixture_t fx;
    make_small_tree(fx);
    write_file(fx.path("pats"), "a\nb\nc\n");
    expect_run(run_faulty(fx, {"dirvex", "-F", "pats", "d"}, {"FAULT_STRDUP_AFTER=1"}), "",
               "Abort Memory exhaust.\n", 2);
    expect_run(run_faulty(fx, {"dirvex", "-F", "pats", "d"}, {"FAULT_STRDUP_AFTER=3"}),
               "d/\n  +-- a/\n  +-- b/\n  +-- c\n", "", 0);
}

}  // namespace
