// Unit tests of the format chooser: reading the options leaves fmt on the table
// of the format they ask for, whatever the run before chose.
#include <gtest/gtest.h>

#include <getopt.h>
#include <string>
#include <vector>

#include "dirvex.h"
#include "format.h"
#include "html_page.h"
#include "json.h"
#include "markdown.h"
#include "paths.h"
#include "settings.h"

namespace {

// Reads words as a command line, from settings as they are at startup.
const format_t *chosen_for(std::vector<std::string> words) {
    opt_html = 0;
    opt_json = false;
    opt_html_page = 0;
    opt_markdown = MARKDOWN_OFF;
    opt_paths = PATHS_OFF;
    opt_longprint = 0;
    opt_dironly = 0;
    sort_function = sort_by_name;
    words.insert(words.begin(), "dirvex");
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    optind = 0;   // glibc: start a new scan from scratch
    read_options(static_cast<int>(words.size()), argv.data());
    return fmt;
}

}  // namespace

TEST(format_choose, each_format_for_its_options) {
    const struct { std::vector<std::string> words; const format_t *format; const char *name; } cases[] = {
        {{"--json"}, &format_json, "json"},
        {{}, &format_text, "text"},   // after another format: the choice is made again
        {{"-l", "-d", "dir"}, &format_text, "text"},
        {{"-h"}, &format_fragment, "fragment"},
        {{"-H", "-l"}, &format_fragment, "fragment"},
        {{"-l", "--json"}, &format_json, "json"},
        {{"--html-page"}, &format_page, "page"},
        {{"--html-page", "-t"}, &format_page, "page"},
        {{"--markdown", "-l"}, &format_markdown, "markdown"},
        {{"--markdown=links"}, &format_markdown, "markdown"},
        {{"--paths", "-d"}, &format_paths, "paths"},
        {{"--paths0"}, &format_paths, "paths"},
    };
    for (const auto &c : cases) {
        std::string line;
        for (const auto &w : c.words) line += w + " ";
        EXPECT_EQ(chosen_for(c.words), c.format) << "options \"" << line << "\": want " << c.name;
    }
    chosen_for({});   // the startup settings again, for the tests that follow
}
