// Unit tests of the directory reader: every entry but "." and ".." once, with the
// type the directory records, across many buffers; and a reader that gives up part
// way leaves the descriptor where another goes on with exactly the rest.
#include "dirread.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

struct temp_dir_t {
    std::string path = (std::filesystem::temp_directory_path() / "dirvex-dirread-XXXXXX").string();
    temp_dir_t() { EXPECT_NE(mkdtemp(path.data()), nullptr); }
    ~temp_dir_t() { std::filesystem::remove_all(path); }
};

// Many entries, so that the names take several buffers: files, one directory, one link.
void fill(const temp_dir_t &d, int files) {
    for (int i = 0; i < files; i++) {
        int fd = open((d.path + "/file" + std::to_string(i) + std::string(100, 'x')).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    ASSERT_EQ(mkdir((d.path + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("sub", (d.path + "/link").c_str()), 0);
}

// Reads up to limit entries (all for -1) into names, name -> type.
void read_into(dirread_t *r, std::map<std::string, unsigned char> &names, int limit) {
    dirread_entry_t e;
    for (int n = 0; (limit < 0 || n < limit) && dirread_next(r, &e); n++) {
        EXPECT_EQ(std::string(e.name).size(), e.namelen);
        EXPECT_TRUE(names.emplace(e.name, e.type).second) << "twice: " << e.name;
    }
}

TEST(dirread, every_entry_once_with_its_type) {
    temp_dir_t d;
    fill(d, 1000);   // about 130 KB of records: several buffers
    auto r = std::make_unique<dirread_t>();
    int fd = open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    dirread_start(r.get(), fd);
    std::map<std::string, unsigned char> names;
    read_into(r.get(), names, -1);
    EXPECT_EQ(errno, 0);   // the end, not an error
    EXPECT_EQ(names.size(), 1002u);
    EXPECT_EQ(names.count("."), 0u);
    EXPECT_EQ(names.count(".."), 0u);
    for (const auto &[name, type] : names) {
        struct stat sb;
        ASSERT_EQ(fstatat(fd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW), 0);
        if (type != DT_UNKNOWN) {
            EXPECT_EQ(DTTOIF(type), sb.st_mode & S_IFMT) << name;
        }
    }
    close(fd);
}

TEST(dirread, another_reader_goes_on_after_the_last_entry_given_out) {
    temp_dir_t d;
    fill(d, 600);
    for (int first : {0, 1, 150, 601}) {
        SCOPED_TRACE(first);
        auto a = std::make_unique<dirread_t>(), b = std::make_unique<dirread_t>();
        int fd = open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        dirread_start(a.get(), fd);
        std::map<std::string, unsigned char> names;
        read_into(a.get(), names, first);   // the buffer holds more than it gave out
        dirread_unread(a.get());
        dirread_start(b.get(), fd);
        read_into(b.get(), names, -1);
        EXPECT_EQ(names.size(), 602u);
        close(fd);
    }
}

}  // namespace
