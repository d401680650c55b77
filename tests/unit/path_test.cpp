#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tmpdir.h"
#include "velkor.h"

using namespace velkor;

namespace {

class PathTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* name : {"APPL_PATH", "APPL_HOME", "HOME"}) {
            const char* v = std::getenv(name);
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            velkor::unsetenv(name);
        }
    }
    void TearDown() override {
        const char* names[] = {"APPL_PATH", "APPL_HOME", "HOME"};
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                velkor::setenv(names[i], saved_[i]->c_str());
            else
                velkor::unsetenv(names[i]);
        }
        TempDirTest::TearDown();
    }

    // Creates a file (and the directories above it) holding text.
    static void file(const std::string& path, const char* text = "") {
        auto parent = std::filesystem::path(path).parent_path();
        if (!parent.empty()) std::filesystem::create_directories(parent);
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        std::fputs(text, f);
        std::fclose(f);
    }
    static void dir(const std::string& path) { std::filesystem::create_directories(path); }
    static std::string found(const char* name, const char* search_path, const char* ext) {
        std::string path = "(not found)";
        if (!findpath(name, search_path, ext, path)) return "(not found)";
        return path;
    }
    static std::string content(FILE* f) {
        std::string s;
        for (int c; (c = std::getc(f)) != EOF;) s += static_cast<char>(c);
        return s;
    }

    std::vector<std::optional<std::string>> saved_;
};

TEST_F(PathTest, ApplicationPathOrderAndFallbacks) {
    file("a1/dict/both.dc");
    file("a2/dict/both.dc");
    file("a2/dict/second.dc");
    file("a1/distrib.db/data");
    file("a2/db/data");
    file("home/dict/h.dc");
    file("apphome/dict/h.dc");
    file("dict/h.dc");
    file("a1/top.dc");

    ASSERT_EQ(velkor::setenv("APPL_PATH", "a1:a2"), 0);
    ASSERT_EQ(velkor::setenv("APPL_HOME", "apphome"), 0);
    ASSERT_EQ(velkor::setenv("HOME", "home"), 0);
    EXPECT_EQ(found("both", "+:dict", "dc"), "a1/dict/both.dc");
    EXPECT_EQ(found("second", "+:dict", "dc"), "a2/dict/second.dc");
    // Every sub-directory under the first base before the next base.
    EXPECT_EQ(found("data", "+:db:distrib.db", nullptr), "a1/distrib.db/data");
    EXPECT_EQ(findappdir("data", "+:db:distrib.db", nullptr), "a1");
    EXPECT_EQ(findappdir("second", "+:dict", "dc"), "a2");
    // Nothing after "+:" (or an empty element) is the base itself.
    EXPECT_EQ(found("top", "+:", "dc"), "a1/top.dc");
    EXPECT_EQ(found("top", "+:dict:", "dc"), "a1/top.dc");
    EXPECT_EQ(found("h", "+:dict", "dc"), "(not found)");

    ASSERT_EQ(velkor::setenv("APPL_PATH", ""), 0);
    EXPECT_EQ(found("h", "+:dict", "dc"), "apphome/dict/h.dc");
    EXPECT_EQ(findappdir("h", "+:dict", "dc"), "apphome");
    velkor::unsetenv("APPL_HOME");
    EXPECT_EQ(found("h", "+:dict", "dc"), "home/dict/h.dc");
    ASSERT_EQ(velkor::setenv("HOME", ""), 0);
    EXPECT_EQ(found("h", "+:dict", "dc"), "./dict/h.dc");
    velkor::unsetenv("HOME");
    EXPECT_EQ(found("h", "+:dict", "dc"), "./dict/h.dc");
    EXPECT_EQ(findappdir("h", "+:dict", "dc"), ".");
}

TEST_F(PathTest, PlainListsAndNamesUsedAsTheyAre) {
    file("d1/x");
    file("d2/x");
    file("d2/y");
    file("x");
    file("a1/dict/x");
    ASSERT_EQ(velkor::setenv("APPL_PATH", "a1"), 0);
    EXPECT_EQ(found("x", "d1:d2", nullptr), "d1/x");
    EXPECT_EQ(found("y", "d1:d2", nullptr), "d2/y");
    EXPECT_EQ(found("x", "d3::d2", nullptr), "x");  // empty element: the name alone
    EXPECT_EQ(found("x", "", nullptr), "x");
    EXPECT_EQ(found("x", nullptr, nullptr), "x");
    EXPECT_EQ(found("y", nullptr, nullptr), "(not found)");
    EXPECT_EQ(findappdir("x", "d1:d2", nullptr), std::nullopt);  // not the "+:" form
    // Names starting with "/", "./" or "../" ignore the search path.
    EXPECT_EQ(found("./x", "+:dict", nullptr), "./x");
    EXPECT_EQ(findappdir("./x", "+:dict", nullptr), std::nullopt);
    std::string up = "../" + dir_.substr(dir_.rfind('/') + 1) + "/x";
    EXPECT_EQ(found(up.c_str(), "+:dict", nullptr), up);
    EXPECT_EQ(found((dir_ + "/d2/y").c_str(), "d1", nullptr), dir_ + "/d2/y");
    EXPECT_EQ(found("./y", "d2", nullptr), "(not found)");
    // Other names with a slash are searched for.
    EXPECT_EQ(found("dict/x", "+:", nullptr), "a1/dict/x");
}

TEST_F(PathTest, ExtensionRule) {
    file("d/x.dc");
    file("d/.dc.dc");
    file("d/x.d.dc");
    file("d/xdc.dc");
    file("d/plain");
    struct {
        const char* name;
        const char* ext;
        const char* path;
    } cases[] = {
        {"x", "dc", "d/x.dc"},
        {"x.dc", "dc", "d/x.dc"},     // already there: not doubled
        {".dc", "dc", "d/.dc.dc"},    // nothing before the dot: added
        {"x.d", "dc", "d/x.d.dc"},
        {"xdc", "dc", "d/xdc.dc"},    // the dot belongs to the rule
        {"plain", nullptr, "d/plain"},
        {"x.dc", nullptr, "d/x.dc"},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.name, "d", c.ext), c.path) << c.name;
}

TEST_F(PathTest, ReadableFilesAndDirectories) {
    file("a1/dict/only.dc", "one\n");
    dir("a1/dict/x.dc");  // a directory is found ...
    file("a2/dict/x.dc", "second\n");
    ASSERT_EQ(mkfifo("a1/dict/fifo.dc", 0644), 0);
    file("a2/dict/fifo.dc", "file\n");
    file("a2/dict/locked.dc");
    ASSERT_EQ(chmod("a2/dict/locked.dc", 0), 0);
    ASSERT_EQ(velkor::setenv("APPL_PATH", "a1:a2"), 0);
    EXPECT_EQ(found("x", "+:dict", "dc"), "a1/dict/x.dc");
    EXPECT_EQ(found("fifo", "+:dict", "dc"), "a2/dict/fifo.dc");
    // ... but openpath reads files only.
    FILE* f = openpath("x", "+:dict", "dc");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(content(f), "second\n");
    EXPECT_EQ(closepath("x", f), 0);
    f = openpath("only", "+:dict", "dc");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(content(f), "one\n");
    EXPECT_EQ(closepath(nullptr, f), 0);
    errno = 0;
    EXPECT_EQ(openpath("missing", "+:dict", "dc"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // The readability test is the non-strict one: root finds a 0000 file.
    if (geteuid() == 0)
        EXPECT_EQ(found("locked", "+:dict", "dc"), "a2/dict/locked.dc");
    else
        EXPECT_EQ(found("locked", "+:dict", "dc"), "(not found)");
}

// The descriptor form finds what openpath finds, with the status of the
// file it opened, and runs no command; asked for regular files only, it
// ends the search at a FIFO without opening it (a writer waiting for a
// reader stays waiting).
TEST_F(PathTest, DescriptorForm) {
    dir("a1/dict/x.dc");
    file("a2/dict/x.dc", "second\n");
    ASSERT_EQ(mkfifo("a1/dict/fifo.dc", 0644), 0);
    file("a2/dict/fifo.dc", "behind the fifo\n");
    ASSERT_EQ(velkor::setenv("APPL_PATH", "a1:a2"), 0);
    struct stat st {}, want {};
    int fd = velkor::openpath_fd("x", "+:dict", "dc", &st, true);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(stat("a2/dict/x.dc", &want), 0);
    EXPECT_EQ(st.st_ino, want.st_ino);
    EXPECT_EQ(st.st_size, 7);
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    char buf[16];
    EXPECT_EQ(read(fd, buf, sizeof buf), 7);
    close(fd);

    errno = 0;
    EXPECT_EQ(velkor::openpath_fd("fifo", "+:dict", "dc", &st, true), -1);
    EXPECT_EQ(errno, EINVAL);
    // A writer that opens the FIFO without blocking finds no reader: the
    // look did not open it.
    EXPECT_EQ(open("a1/dict/fifo.dc", O_WRONLY | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENXIO);

    errno = 0;
    EXPECT_EQ(velkor::openpath_fd("missing", "+:dict", "dc", &st), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(velkor::openpath_fd("!touch ran", "+:dict", "dc", &st), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(exists("ran"));
}

TEST_F(PathTest, CommandNames) {
    ASSERT_EQ(velkor::setenv("APPL_PATH", "a1"), 0);
    FILE* f = openpath("!echo hello", "+:dict", "dc");  // no extension, no search
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(content(f), "hello\n");
    int status = closepath("!echo hello", f);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    f = openpath("|printf a; exit 3", nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(content(f), "a");
    status = closepath("|printf a; exit 3", f);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;

    // closepath waits for the command: its work is done when it returns.
    f = openpath("!sleep 0.1; touch done", nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    closepath("!", f);
    EXPECT_TRUE(exists("done"));
}

// What a command started by the program sees of the descriptors
// fds: "open" or "closed" for each.
std::string seen_by_child(std::initializer_list<int> fds) {
    std::string cmd;
    for (int fd : fds)
        cmd += "if test -e /proc/$$/fd/" + std::to_string(fd) + "; then echo open; else echo closed; fi; ";
    FILE* p = velkor::popen(cmd.c_str(), "r");
    if (!p) return "(no command)";
    std::string out;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    velkor::pclose(p);
    return out;
}

TEST_F(PathTest, OpenedStreamsAreNotInherited) {
    file("a1/dict/t.dc", "DBCOLS=a\n");
    ASSERT_EQ(velkor::setenv("APPL_PATH", "a1"), 0);
    FILE* f = openpath("t", "+:dict", "dc");
    ASSERT_NE(f, nullptr);
    FILE* c = openpath("!echo x", nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(seen_by_child({0, fileno(f), fileno(c)}), "open\nclosed\nclosed\n");
    closepath("t", f);
    closepath("!", c);
}

TEST_F(PathTest, Limits) {
    // At most 99 entries of a list are used.
    std::string list, appl;
    for (int i = 1; i <= 100; ++i) {
        std::string d = "e" + std::to_string(i);
        dir(d);
        list += (i > 1 ? ":" : "") + d;
        appl += (i > 1 ? ":" : "") + d;
    }
    file("e99/in99");
    file("e100/in100");
    file("e99/sub/in99");
    file("e100/sub/in100");
    EXPECT_EQ(found("in99", list.c_str(), nullptr), "e99/in99");
    EXPECT_EQ(found("in100", list.c_str(), nullptr), "(not found)");
    ASSERT_EQ(velkor::setenv("APPL_PATH", appl.c_str()), 0);
    EXPECT_EQ(found("in99", "+:sub", nullptr), "e99/sub/in99");
    EXPECT_EQ(found("in100", "+:sub", nullptr), "(not found)");
    std::string subs = "+:" + list;
    ASSERT_EQ(velkor::setenv("APPL_PATH", "."), 0);
    EXPECT_EQ(found("in99", subs.c_str(), nullptr), "./e99/in99");
    EXPECT_EQ(found("in100", subs.c_str(), nullptr), "(not found)");

    // A name with its extension holds at most 1023 characters, a full path
    // at most 4095.  Leading "./" pairs lengthen a name without changing
    // the file it names.
    std::string deep;
    for (int i = 0; i < 49; ++i) deep += "abcdefghi/";
    deep += "ab/";
    file(deep + "f.dc");
    file(deep + "f2.dc");
    std::string dots;
    for (int i = 0; i < 263; ++i) dots += "./";
    std::string name1023 = dots + deep + "f";   // with ".dc": 1023 characters
    std::string name1024 = dots + deep + "f2";  // with ".dc": 1024 characters
    ASSERT_EQ(name1023.size() + 3, 1023u);
    EXPECT_EQ(found(name1023.c_str(), "+:x", "dc"), name1023 + ".dc");
    errno = 0;
    EXPECT_EQ(found(name1024.c_str(), "+:x", "dc"), "(not found)");
    EXPECT_EQ(errno, ENAMETOOLONG);

    std::string base = ".";
    for (int i = 0; i < 1798; ++i) base += "/.";
    std::string path4095 = base + "/" + deep + "f.dc";
    ASSERT_EQ(path4095.size(), 4095u);
    EXPECT_EQ(found((deep + "f").c_str(), base.c_str(), "dc"), path4095);
    EXPECT_EQ(found((deep + "f2").c_str(), base.c_str(), "dc"), "(not found)");
}

}  // namespace
