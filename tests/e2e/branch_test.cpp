// End-to-end: --charset=utf-8 draws the very tree of the ASCII drawing with the
// box-drawing glyphs, column for column, on random trees under random options.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace {

const std::string TEE = "\xe2\x94\x9c\xe2\x94\x80\xe2\x94\x80 ";    // U+251C U+2500 U+2500 blank
const std::string LAST = "\xe2\x94\x94\xe2\x94\x80\xe2\x94\x80 ";   // U+2514 U+2500 U+2500 blank
const std::string BAR = "\xe2\x94\x82";                              // U+2502

// The ASCII drawing with the glyphs mapped: each '|' of the indentation a bar, and
// each "+-- " a tee when the line below goes on in its column, else the last branch.
std::string mapped(const std::string &ascii) {
    std::vector<std::string> lines = lines_of(ascii);
    std::string out;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        size_t c = l.find_first_not_of(" |");
        if (c == std::string::npos || c == 0) c = 0;
        for (size_t k = 0; k < c; k++) out += l[k] == '|' ? BAR : std::string(1, l[k]);
        if (c > 0 && l.compare(c, 4, "+-- ") == 0) {
            bool goes_on = i + 1 < lines.size() && lines[i + 1].size() > c &&
                           (lines[i + 1][c] == '|' || lines[i + 1][c] == '+');
            out += goes_on ? TEE : LAST;
            c += 4;
        }
        out += l.substr(c) + "\n";
    }
    return out;
}

// Characters of UTF-8 text (each one column here: no wide ones are used).
size_t characters(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// A random tree below root: names of letters, digits and "é", some directories empty.
void random_tree(std::mt19937 &rng, const std::string &root, int depth) {
    make_dir(root);
    int entries = static_cast<int>(rng() % 6);
    for (int i = 0; i < entries; i++) {
        std::string name = std::string(1, static_cast<char>('a' + rng() % 4)) + std::to_string(i);
        if (rng() % 5 == 0) name += "\xc3\xa9";
        if (depth < 3 && rng() % 3 == 0) random_tree(rng, root + "/" + name, depth + 1);
        else make_file(root + "/" + name, static_cast<long>(rng() % 3000));
    }
}

TEST(branch, utf8_drawing_is_the_ascii_one_with_its_glyphs) {
    const std::vector<std::vector<std::string>> option_sets = {
        {}, {"-l"}, {"-d"}, {"-r", "-t"}, {"--prune", "-f", "*1*"}, {"-f", "*2*"}, {"--dirs-first", "-z"},
        {"-D", "2"}, {"--filelimit=2"}, {"--filelimit=1", "-l", "-d"}, {"-h"}, {"-H", "-l"}, {"--sort=none", "-l"},
        {"--prune", "-d", "-l"}, {"--summary", "--sort=version"},
    };
    std::mt19937 rng(20261230);
    for (int round = 0; round < 12; round++) {
        fixture_t fx;
        random_tree(rng, fx.path("t"), 0);
        random_tree(rng, fx.path("t/deep"), 1);
        for (const auto &options : option_sets) {
            std::vector<std::string> args = {"dirvex", "-w", "60"};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back("t");
            std::vector<std::string> utf8_args = args;
            utf8_args.insert(utf8_args.begin() + 1, "--charset=utf-8");
            std::string label = "round " + std::to_string(round);
            for (const auto &o : options) label += " " + o;
            SCOPED_TRACE(label);
            run_options_t o;
            o.env = {"LC_ALL=C.UTF-8"};
            run_result_t ascii = run_in(fx, args, o);
            ASSERT_EQ(ascii.status, 0) << ascii.err;
            run_result_t utf8 = run_in(fx, utf8_args, o);
            expect_run(utf8, mapped(ascii.out), ascii.err, 0);
            bool html = options.size() > 0 && (options[0] == "-h" || options[0] == "-H");
            if (html || std::find(options.begin(), options.end(), "-l") == options.end()) continue;
            for (const std::string &line : lines_of(utf8.out)) {   // the line of --filelimit has no long block
                if (line.find(" more entr") == std::string::npos) {
                    EXPECT_EQ(characters(line), 60u) << line;
                }
            }
        }
    }
}

// --charset=ascii is the default drawing; the words are read in any case.
TEST(branch, ascii_is_the_default_and_words_ignore_case) {
    fixture_t fx;
    make_dir(fx.path("t"));
    make_dir(fx.path("t/a"));
    make_file(fx.path("t/a/x"));
    make_file(fx.path("t/b"));
    const std::string ascii = "t/\n  +-- a/\n  |   +-- x\n  +-- b\n";
    const std::string utf8 = "t/\n  " + TEE + "a/\n  " + BAR + "   " + LAST + "x\n  " + LAST + "b\n";
    expect_run(run_in(fx, {"dirvex", "t"}), ascii, "", 0);
    expect_run(run_in(fx, {"dirvex", "--charset=ASCII", "t"}), ascii, "", 0);
    expect_run(run_in(fx, {"dirvex", "--charset=utf-8", "--charset=ascii", "t"}), ascii, "", 0);
    for (const char *word : {"utf-8", "UTF-8", "utf8"})
        expect_run(run_in(fx, {"dirvex", std::string("--charset=") + word, "t"}), utf8, "", 0);
}

}  // namespace
