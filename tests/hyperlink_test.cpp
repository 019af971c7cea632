// Unit tests of the hyperlinks' absolute paths: the working directory in front of
// a relative operand, "." and empty segments dropped, ".." taken off only where
// no link can be in the way (a segment of the working directory, or the root).
#include "hyperlink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(hyperlink, absolute_paths_do_not_resolve_links) {
    const struct {
        const char *path, *cwd, *absolute;
    } cases[] = {
        {".", "/home/u", "/home/u"},
        {"./", "/home/u", "/home/u"},
        {"a//b/./c/", "/home/u", "/home/u/a/b/c"},
        {"..", "/home/u", "/home"},
        {"../../..", "/home/u", ""},
        {"../x/../y", "/home/u", "/home/x/../y"},   // x may be a link: its ".." stays
        {"a/..", "/w", "/w/a/.."},
        {"/", "/w", ""},
        {"//", "/w", ""},
        {"/..", "/w", ""},
        {"/usr/./lib/", "/w", "/usr/lib"},
        {"/usr/../lib", "/w", "/usr/../lib"},
        {"x", "/", "/x"},
        {"..", "/", ""},
    };
    for (const auto &c : cases) {
        char *got = hyperlink_absolute(c.path, c.cwd);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), c.absolute) << c.path << " in " << c.cwd;
        free(got);
    }
}

}  // namespace
