// Lines of the defaults file split into an option and its argument.
#include "config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(config, line_words) {
    struct line_case_t {
        const char *line;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {" \t\r\n", {}},
        {"# -l", {}},
        {"  # indented comment", {}},
        {"-l", {"-l"}},
        {"  -lr \r\n", {"-lr"}},
        {"-w100", {"-w100"}},
        {"-w   100", {"-w", "100"}},
        {"-w\t100", {"-w", "100"}},
        {"--sort=time", {"--sort=time"}},
        {"--sort time", {"--sort", "time"}},
        {"-f my file *.c  ", {"-f", "my file *.c"}},   // the rest of the line, inner blanks kept
        {"--exclude=My Documents ", {"--exclude=My Documents"}},   // a value after '=' is whole
        {"--exclude My Documents", {"--exclude", "My Documents"}},
        {"-fmy file", {"-fmy", "file"}},                // a glued letter's argument ends at a blank
        {"-f #*", {"-f", "#*"}},                       // '#' only starts a comment at the start
        {"x", {"x"}},                                  // refused later, not here
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::string line = c.line;
        char *words[2] = {nullptr, nullptr};
        int n = config_line_words(line.data(), words);
        ASSERT_EQ(n, static_cast<int>(c.words.size()));
        for (int i = 0; i < n; i++) EXPECT_EQ(words[i], c.words[i]);
    }
}
