#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "child.h"
#include "velkor.h"

using namespace velkor;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "velkor-inpath-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
        path = templ;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
    // A file (with parent directories) of the given mode.
    std::string file(const std::string& rel, mode_t mode) const {
        const std::string p = *this / rel;
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        chmod(p.c_str(), mode);
        return p;
    }
    std::string dir(const std::string& rel, mode_t mode = 0755) const {
        const std::string p = *this / rel;
        fs::create_directories(p);
        chmod(p.c_str(), mode);
        return p;
    }
};

TEST(InpathDeathTest, SearchesPathReadOnce) {
    in_child([] {
        TempDir t;
        t.file("bin1/tool", 0644);  // not executable
        const std::string tool = t.file("bin2/tool", 0755);
        t.dir("bin1/dirtool");  // a directory is not a program
        const std::string dirtool = t.file("bin2/dirtool", 0755);
        const std::string sub = t.file("sub/bin/x", 0755);
        velkor::setenv("PATH", (t / "bin1" + ":" + t / "bin2" + ":" + t / "sub").c_str());

        EXPECT_EQ(inpath("tool"), tool);
        EXPECT_EQ(inpath("dirtool"), dirtool);
        // A slash that is not at the start: searched like any other name.
        EXPECT_EQ(inpath("bin/x"), sub);
        EXPECT_EQ(inpath("absent"), std::nullopt);
        // Absolute names are tested themselves.
        EXPECT_EQ(inpath(tool.c_str()), tool);
        EXPECT_EQ(inpath((t / "bin1/tool").c_str()), std::nullopt);
        EXPECT_EQ(inpath((t / "bin1/dirtool").c_str()), std::nullopt);
        EXPECT_EQ(inpath("/x"), std::nullopt);

        // PATH was read on the first call.
        velkor::setenv("PATH", (t / "bin1").c_str());
        EXPECT_EQ(inpath("tool"), tool);
    });
}

TEST(InpathDeathTest, LeadingColonSearchesTheCurrentDirectory) {
    in_child([] {
        TempDir t;
        t.file("here", 0755);
        ASSERT_EQ(chdir(t.path.c_str()), 0);
        velkor::setenv("PATH", ":/nonexistent");
        EXPECT_EQ(inpath("here"), "here");
    });
}

TEST(InpathDeathTest, UnsetPathFindsNoRelativeName) {
    in_child([] {
        TempDir t;
        const std::string here = t.file("here", 0755);
        ASSERT_EQ(chdir(t.path.c_str()), 0);
        velkor::unsetenv("PATH");
        EXPECT_EQ(inpath("here"), std::nullopt);
        EXPECT_EQ(inpath(here.c_str()), here);
    });
}

TEST(Inpathlist, ListsAndLetters) {
    TempDir t;
    // Modes whose owner bits are all the bits, so the results are the same
    // for the owner and for root.
    t.file("d1/f", 0444);
    t.file("d2/f", 0755);
    t.file("d1/w", 0222);
    t.file("cwd", 0444);
    const fs::path start = fs::current_path();
    fs::current_path(t.path);
    struct Case {
        const char* name;
        const char* list;
        char letter;
        std::optional<std::string> found;  // relative to the temp dir
    };
    const Case cases[] = {
        {"f", "d1:d2", 'r', "d1/f"},
        {"f", "d1:d2", 'x', "d2/f"},
        {"f", "d1:d2", 'w', "d2/f"},
        {"w", "d1:d2", 'r', std::nullopt},
        {"w", "d2:d1", 'w', "d1/w"},
        {"f", "d1:d2", '?', "d1/f"},  // any other letter: the file is enough
        {"f", "nowhere:d2", 'r', "d2/f"},
        {"cwd", "d1::d2", 'r', "cwd"},
        {"cwd", "d1:", 'r', "cwd"},
        {"cwd", "d1", 'r', std::nullopt},
        {"f", "", 'r', std::nullopt},
        {"f", nullptr, 'r', std::nullopt},
        {"d1", ":.", 'r', std::nullopt},  // directories never pass
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " in " << (c.list ? c.list : "NULL") << " "
                                        << c.letter);
        std::optional<std::string> want;
        if (c.found) want = *c.found == "cwd" ? "cwd" : t / *c.found;
        std::string list;
        if (c.list) {
            // Turn the relative elements into absolute ones; empty elements
            // stay empty.
            vec parts = split(c.list, ':');
            for (auto& p : parts)
                if (!p.empty()) p = t / p;
            list = glue(parts, ':');
        }
        EXPECT_EQ(inpathlist(c.name, c.list ? list.c_str() : nullptr, c.letter), want);
    }
    fs::current_path(start);
}

// A directory under base whose path is exactly len characters, made of
// components short enough for any file system.
std::string dir_of_length(const std::string& base, std::size_t len) {
    std::string p = base;
    while (p.size() < len) {
        std::size_t part = std::min<std::size_t>(100, len - p.size() - 1);
        if (part == 0) {  // one character left: no room for "/" and a name
            p.back() = 'z';
            break;
        }
        p += "/" + std::string(part, 'd');
    }
    fs::create_directories(p);
    return p;
}

TEST(Inpathlist, CandidatesMustFitTheBuffer) {
    TempDir t;
    // dir + "/" + "p": 255 characters fit with the NUL, 256 do not.
    const std::string fits = dir_of_length(t.path + "/a", INPATH_BUFSIZE - 3);
    const std::string too_long = dir_of_length(t.path + "/b", INPATH_BUFSIZE - 2);
    ASSERT_EQ(fits.size() + 2, 255u);
    ASSERT_EQ(too_long.size() + 2, 256u);
    for (const auto& d : {fits, too_long}) {
        std::ofstream(d + "/p") << "x\n";
        chmod((d + "/p").c_str(), 0755);
    }
    EXPECT_EQ(inpathlist("p", fits.c_str(), 'x'), fits + "/p");
    EXPECT_EQ(inpathlist("p", too_long.c_str(), 'x'), std::nullopt);
    EXPECT_EQ(inpathlist("p", (too_long + ":" + fits).c_str(), 'x'), fits + "/p");
    // An absolute name is returned itself, whatever its length.
    EXPECT_EQ(inpathlist((too_long + "/p").c_str(), nullptr, 'x'), too_long + "/p");
}

TEST(PathPerm, Rules) {
    TempDir t;
    const std::string f = t.file("f", 0644);
    // The file's owner and group must differ from root for the cases below.
    if (getuid() == 0) {
        ASSERT_EQ(chown(f.c_str(), 1234, 5678), 0);
    }
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    const uid_t owner = st.st_uid, stranger = st.st_uid + 1;
    const gid_t group = st.st_gid, other_group = st.st_gid + 1;
    ASSERT_NE(stranger, 0u);

    struct Case {
        mode_t mode;
        uid_t uid;
        gid_t gid;
        char letter;
        bool ok;
    };
    const Case cases[] = {
        // The owner needs the owner's bit, whatever the others have.
        {0400, owner, group, 'r', true},
        {0400, owner, group, 'w', false},
        {0077, owner, group, 'r', false},
        {0100, owner, group, 'x', true},
        // The file's group needs the group's bit.
        {0040, stranger, group, 'r', true},
        {0404, stranger, group, 'r', false},
        {0020, stranger, group, 'w', true},
        // Anyone else the bit for others.
        {0004, stranger, other_group, 'r', true},
        {0770, stranger, other_group, 'x', false},
        {0001, stranger, other_group, 'x', true},
        // Root needs the letter's bit for any of the three.
        {0001, 0, 0, 'x', true},
        {0010, 0, 0, 'x', true},
        {0666, 0, 0, 'x', false},
        {0000, 0, 0, 'r', false},
        {0020, 0, 0, 'w', true},
        {0004, 0, 0, 'r', true},
        // Other letters: a regular file is enough.
        {0000, stranger, other_group, 'e', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << std::dec << " uid " << c.uid
                                        << " gid " << c.gid << " " << c.letter);
        ASSERT_EQ(chmod(f.c_str(), c.mode), 0);
        EXPECT_EQ(path_perm(f.c_str(), c.uid, c.gid, c.letter), c.ok);
    }

    const std::string d = t.dir("d", 0777);
    EXPECT_FALSE(path_perm(d.c_str(), 0, 0, 'x'));
    EXPECT_FALSE(path_perm(d.c_str(), 0, 0, 'e'));
    EXPECT_FALSE(path_perm((t / "missing").c_str(), 0, 0, 'e'));

    // A socket's mode shares the regular-file bit, so it counts as a file.
    const std::string sock = t / "sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    ASSERT_EQ(chmod(sock.c_str(), 0755), 0);
    EXPECT_TRUE(path_perm(sock.c_str(), 0, 0, 'x'));
}

}  // namespace
