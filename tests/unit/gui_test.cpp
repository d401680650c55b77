// The GUI client against the stand-in server guistub.
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "child.h"
#include "gui.h"
#include "guistub.h"
#include "velkor.h"

using namespace velkor;

namespace {

// Cleared before each test, because GUI_open exports some of them itself: a GUI_PORT or
// GUI_VERSION left by one test would steer the connection of the next. DISPLAY is absent since
// SetUp gives it a value.
const char* const GUI_VARIABLES[] = {"LOGNAME",   "GUI_HOST",   "GUI_PORT",   "GUI_VERSION",
                                     "GUI_GEOM",  "GUI_DIALOG", "GUI_MASTER", "GUI_TOPLEV",
                                     "TITLE",     "GUI_ENABLED", "QVhome"};

// Gives an unset variable a text of its own, since several tests depend on the difference between
// unset and empty.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "(unset)";
}

// A port that nothing listens on.
int closed_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the kernel picks a free one, which getsockname then
    // reads back. The socket never listens, so a later connection to that port is refused.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

class GuiTest : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : GUI_VARIABLES) velkor::unsetenv(v);
        // A display number reserved for the tests keeps their port files apart from those of a
        // real server on the same machine.
        velkor::setenv("DISPLAY", (":" + std::to_string(gui_test_display())).c_str());
        // A stream of an earlier test may still use the buffer.
        (void)gui_conn.outbuf.release();
        // Starts each test unconnected, with no version, preferred version or error text left
        // over. The buffer was released just before, so this assignment does not free it.
        gui_conn = gui_state{};
        display_ = gui_test_display_name();
    }
    void TearDown() override {
        // Some of these files are already gone, removed by the test or by the code under test; the
        // failed unlink does no harm.
        for (const std::string& p : made_) unlink(p.c_str());
    }

    // A port file of the test's display (version 1: the legacy name).
    std::string port_file(int version, const std::string& text, const std::string& display = "") {
        // Version 6 gives "/tmp/.QVgui6_" and the display, version 1 gives "/tmp/.QVgui_" and the
        // display.
        std::string p = "/tmp/.QVgui" + (version == 1 ? std::string() : std::to_string(version)) +
                        "_" + (display.empty() ? display_ : display);
        // The temporary stream is destroyed at the end of this statement, so the text is on file
        // before anything reads it.
        std::ofstream(p) << text;
        // Sets the mode whatever the umask is; a file that group or others can write would be
        // passed over by the search.
        chmod(p.c_str(), 0644);
        made_.push_back(p);
        return p;
    }
    static bool exists(const std::string& p) {
        struct stat st;
        // lstat looks at the link itself, so a symbolic link counts as present even when its
        // target is gone.
        return lstat(p.c_str(), &st) == 0;
    }

    std::string display_;
    // Files to remove after the test, including ones it may not have created.
    std::vector<std::string> made_;
};

TEST_F(GuiTest, EnabledNeedsDisplayAndGuiEnabled) {
    // Both variables must be set and not empty. Each row sets both again because GUI_enabled
    // overwrites GUI_ENABLED with its answer.
    struct Case {
        const char* display;
        const char* enabled;
        bool on;
    } cases[] = {{":0", "yes", true}, {":0", "", false}, {"", "yes", false}, {nullptr, "yes", false},
                 {":0", nullptr, false}};
    for (const Case& c : cases) {
        // A null pointer removes the variable, while "" leaves it set but empty; both must count
        // as missing.
        c.display ? velkor::setenv("DISPLAY", c.display) : velkor::unsetenv("DISPLAY");
        c.enabled ? velkor::setenv("GUI_ENABLED", c.enabled) : velkor::unsetenv("GUI_ENABLED");
        EXPECT_EQ(GUI_enabled(), c.on) << (c.display ? c.display : "unset");
        // When the toolset is off the variable is left set and empty, not removed: env would
        // answer "(unset)" for the latter.
        EXPECT_EQ(env("GUI_ENABLED"), c.on ? "true" : "");
        EXPECT_EQ(GUI_errmsg(), c.on ? "GUI toolset is enabled" : "GUI toolset is disabled");
    }
}

TEST_F(GuiTest, DisplayIsNormalisedAndExported) {
    // A missing host and the name "unix" both become the host passed in, another host name is
    // kept, and a missing screen becomes 0: "unix:2.1" gives "testhost:2.1" and ":1." gives
    // "testhost:1.0".
    struct Case {
        const char* display;
        const char* result;  // nullptr: none
    } cases[] = {{":0", "testhost:0.0"},         {"testhost:1", "testhost:1.0"},
                 {":1.", "testhost:1.0"},        {"unix:2.1", "testhost:2.1"},
                 {"other:3.2", "other:3.2"},     {"", nullptr},
                 {"nocolon", nullptr}};
    for (const Case& c : cases) {
        velkor::setenv("DISPLAY", c.display);
        auto d = GUI_display("testhost");
        if (!c.result) {
            EXPECT_FALSE(d) << c.display;
            // A display that cannot be parsed is left in the environment as it was.
            EXPECT_EQ(env("DISPLAY"), c.display);
        } else {
            ASSERT_TRUE(d) << c.display;
            EXPECT_EQ(*d, c.result);
            // The full form is exported as well as returned, so that child processes get the name
            // with its host.
            EXPECT_EQ(env("DISPLAY"), c.result);
        }
    }
}

TEST_F(GuiTest, PortFileSearchChoosesTheVersion) {
    // The version asked for, by GUI_VERSION or by prefversion, is a lower limit: with a file for 6
    // and 3 wanted the answer is 6, with 3 and 6 on file and 7 wanted it is 0. Among the files
    // that qualify the highest wins, and the legacy name, which counts as version 1, comes last.
    struct Case {
        const char* name;
        std::vector<int> files;  // 1: the legacy name
        const char* gui_version;
        int prefversion;
        int found;
    } cases[] = {
        {"highest", {3, 6}, nullptr, 0, 6},
        {"wanted present", {3}, "3", 0, 3},
        {"wanted is a minimum", {6}, "3", 0, 6},
        {"nothing high enough", {3, 6}, "7", 0, 0},
        {"preferred version", {6}, nullptr, 7, 0},
        {"legacy only", {1}, nullptr, 0, 1},
        {"legacy passed over", {1, 4}, nullptr, 0, 4},
        {"version 1 wants nothing", {3, 6}, "1", 0, 6},
        {"none", {}, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        for (int v : c.files) port_file(v, "1234\n");
        c.gui_version ? velkor::setenv("GUI_VERSION", c.gui_version) : velkor::unsetenv("GUI_VERSION");
        gui_conn.prefversion = c.prefversion;
        std::string path;
        // The result is the version found, or 0, and the file's name comes back in path. The name
        // is checked below only when something was found.
        EXPECT_EQ(sock_name(path, display_), c.found) << c.name;
        if (c.found > 1) {
            EXPECT_EQ(path, "/tmp/.QVgui" + std::to_string(c.found) + "_" + display_) << c.name;
        } else if (c.found == 1) {
            EXPECT_EQ(path, "/tmp/.QVgui_" + display_) << c.name;
        }
        // The next row must see its own files only; a version 6 file left here would win over its
        // 3.
        for (const std::string& p : made_) unlink(p.c_str());
        made_.clear();
    }
}

TEST_F(GuiTest, PortFileMustEndWithUnderscoreAndTheDisplay) {
    // "host:N.0" is the end of "testhost:N.0", but without the "_" before it.
    const std::string shorter = "host:" + std::to_string(gui_test_display()) + ".0";
    port_file(8, "1234\n");
    std::string path;
    // Comparing only the end of the file name would take testhost's file for one of the display
    // "host:N.0".
    EXPECT_EQ(sock_name(path, shorter), 0);
    EXPECT_EQ(sock_name(path, display_), 8);
}

TEST_F(GuiTest, UntrustedPortFilesArePassedOverAndKept) {
    // Only root may change a file's owner, which the first case and the last check depend on.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    struct Case {
        const char* name;
        // Turns a good port file into one that the search has to pass over. The lambdas capture
        // nothing, so they fit a plain function pointer.
        void (*spoil)(const std::string& path, uid_t other);
    } cases[] = {
        {"another user's file", [](const std::string& p, uid_t o) { ASSERT_EQ(chown(p.c_str(), o, 0), 0); }},
        {"group-writable", [](const std::string& p, uid_t) { chmod(p.c_str(), 0664); }},
        {"other-writable", [](const std::string& p, uid_t) { chmod(p.c_str(), 0646); }},
        {"a link", [](const std::string& p, uid_t) {
             // The target keeps the right owner and mode, so being a link is the only reason left
             // to refuse it.
             std::string target = p + ".target";
             std::rename(p.c_str(), target.c_str());
             ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        const std::string p = port_file(6, "1234\n");
        // Only the link case creates this name; it is noted for every row so that one loop can
        // clean up.
        made_.push_back(p + ".target");
        c.spoil(p, nobody->pw_uid);
        std::string path;
        EXPECT_EQ(sock_name(path, display_), 0) << c.name;
        velkor::setenv("GUI_VERSION", "6");
        // Naming the version in GUI_VERSION does not make the search less strict about owner, mode
        // or type.
        EXPECT_EQ(sock_name(path, display_), 0) << c.name << ", wanted";
        velkor::unsetenv("GUI_VERSION");
        // A refused file stays in place, unlike a stale one, which GUI_open removes.
        EXPECT_TRUE(exists(p)) << c.name;
        for (const std::string& m : made_) unlink(m.c_str());
        made_.clear();
    }
    // Root accepts the file of the user LOGNAME names: the server root
    // starts runs as that user.
    const std::string p = port_file(6, "1234\n");
    // The same change of owner that was refused in the first row above; only LOGNAME makes the
    // difference now.
    ASSERT_EQ(chown(p.c_str(), nobody->pw_uid, 0), 0);
    velkor::setenv("LOGNAME", "nobody");
    std::string path;
    EXPECT_EQ(sock_name(path, display_), 6);
}

TEST_F(GuiTest, PortLineMustBeAPortNumber) {
    gui_stub stub({}, "", false);
    ASSERT_TRUE(stub.start());
    const std::string port = stub.port_text();
    struct Case {
        std::string text;
        // Decides which of the two ports works, so that taking the wrong source shows up below.
        bool file_port;  // the file's port is used (else the one given)
    } cases[] = {{port + "\n", true}, {port, true}, {"\n", false}, {"x\n", false},
                 {"99999\n", false},  {"", false},  {port + "x\n", false}};
    for (const Case& c : cases) {
        velkor::unsetenv("GUI_PORT");
        const std::string p = port_file(8, c.text);
        // The given port is the stub's when the file's must not be used,
        // and a closed one when it must.
        const std::string given = c.file_port ? std::to_string(closed_port()) : port;
        // The second argument is the port to fall back on when the file gives none.
        int fd = GUI_connect(nullptr, given.c_str());
        EXPECT_GE(fd, 0) << c.text;
        // GUI_PORT is exported only when the file's port was used. The connection alone would not
        // show this in the last row: reading "1234x" as 1234 would reach the same stub as the
        // given port does.
        EXPECT_EQ(env("GUI_PORT"), c.file_port ? port : "(unset)") << c.text;
        // A file with an unusable line is ignored but not deleted.
        EXPECT_TRUE(exists(p)) << c.text;
        // GUI_connect hands the descriptor to its caller.
        if (fd >= 0) close(fd);
        unlink(p.c_str());
    }
}

TEST_F(GuiTest, StaleFileIsRemovedAndTheSearchGoesOn) {
    gui_stub stub({"-v", "5"});
    ASSERT_TRUE(stub.start());
    // Version 8 comes before the stub's 5 in the search, so the refused connection happens first
    // and the stub is found only if the search is repeated after the removal.
    const std::string stale = port_file(8, std::to_string(closed_port()) + "\n");
    ASSERT_TRUE(GUI_open());
    EXPECT_FALSE(exists(stale));
    EXPECT_EQ(gui_conn.version, 5);
    EXPECT_EQ(env("GUI_VERSION"), "5");
    EXPECT_EQ(env("GUI_PORT"), stub.port_text());
    EXPECT_EQ(env("GUI_HOST"), "testhost");
    // A transcript line starts with the number of the connection, then ">" for a command received,
    // "<" for a reply, ":" for a data line or "*" for an event. Lines starting with "=" concern
    // the stub process itself.
    EXPECT_TRUE(stub.wait_for("1 * open"));
    // The version came from the port file: the server was not asked.
    EXPECT_FALSE(stub.has_line("1 > catch GUI_version"));
}

TEST_F(GuiTest, StaleFileThatCannotBeRemovedEndsTheProgram) {
    // Mounting needs root, and a /tmp of the test's own keeps the mount away from the rest of the
    // system.
    if (!std::getenv("VELKOR_PRIVATE_TMP") || geteuid() != 0)
        GTEST_SKIP() << "needs a private /tmp to mount on";
    const std::string stale = port_file(8, std::to_string(closed_port()) + "\n");
    const std::string source = stale + ".src";
    std::rename(stale.c_str(), source.c_str());
    // A bind mount needs an existing file to cover, so an empty one takes the name from which the
    // port file was just moved.
    std::ofstream(stale) << "";
    made_.push_back(source);
    // A mount point cannot be removed.
    ASSERT_EQ(mount(source.c_str(), stale.c_str(), nullptr, MS_BIND, nullptr), 0);
    // GUI_open ends the process here, so it runs in a death-test child; the busy mount point makes
    // the removal fail with EBUSY.
    EXPECT_EXIT(GUI_open(), testing::ExitedWithCode(1),
                "Couldn't remove stale socket " + stale + " - Device or resource busy");
    // TearDown can unlink the file only once it is no longer a mount point.
    umount(stale.c_str());
}

TEST_F(GuiTest, RemoteServerNeedsAPortAndAnswer) {
    // For another host GUI_PORT must name the port, and an empty GUI_PORT counts as none.
    velkor::setenv("GUI_HOST", "otherhost");
    EXPECT_FALSE(GUI_open());
    EXPECT_EQ(GUI_errmsg(), "GUI server inet port not specified");
    velkor::setenv("GUI_PORT", "");
    EXPECT_FALSE(GUI_open());
    EXPECT_EQ(GUI_errmsg(), "GUI server inet port not specified");

    // The loopback address given as GUI_HOST still takes the remote path, as the error message
    // shows, so no second machine is needed.
    velkor::setenv("GUI_HOST", "127.0.0.1");
    velkor::setenv("GUI_PORT", std::to_string(closed_port()).c_str());
    EXPECT_FALSE(GUI_open());
    EXPECT_EQ(GUI_errmsg(), "could not connect to remote GUI server");

    // A remote server's version is asked for, and kept in GUI_VERSION.
    gui_stub stub({"-v", "6"}, "", false);
    ASSERT_TRUE(stub.start());
    velkor::setenv("GUI_PORT", stub.port_text().c_str());
    ASSERT_TRUE(GUI_open());
    EXPECT_EQ(gui_conn.version, 6);
    EXPECT_EQ(env("GUI_VERSION"), "6");
    // There is no port file name to take the version from, so it costs a question to the server,
    // unlike in StaleFileIsRemovedAndTheSearchGoesOn.
    EXPECT_TRUE(stub.wait_for("1 > catch GUI_version"));
}

TEST_F(GuiTest, SecondOpenKeepsTheFirstConnectionAndCloseEndsTheNewOne) {
    gui_stub stub;
    ASSERT_TRUE(stub.start());
    ASSERT_TRUE(GUI_open());
    const int first = GUI_fd();
    ASSERT_TRUE(GUI_open());
    EXPECT_NE(GUI_fd(), first);
    // F_GETFD fails on a closed descriptor, so this proves that the second GUI_open left the first
    // connection open.
    EXPECT_NE(fcntl(first, F_GETFD), -1);
    ASSERT_TRUE(GUI_close());
    EXPECT_TRUE(stub.wait_for("2 * eof"));
    EXPECT_FALSE(stub.has_line("1 * eof"));
    EXPECT_EQ(gui_conn.version, 8);  // the version outlives the connection
    // Closing the second connection does not bring the first one back: the client now counts as
    // unconnected.
    EXPECT_FALSE(GUI_close());
    EXPECT_EQ(GUI_errmsg(), "not connected to GUI server");
}

TEST_F(GuiTest, NotConnectedMessages) {
    std::string line;
    EXPECT_FALSE(GUI_send("x"));
    EXPECT_EQ(GUI_errmsg(), "not connected to GUI server");
    EXPECT_FALSE(GUI_rpc("x"));
    EXPECT_FALSE(GUI_read(line, 100));
    EXPECT_FALSE(GUI_window("Confirm", "%s", ""));
    EXPECT_EQ(GUI_errmsg(), "not connected to GUI server");
    EXPECT_FALSE(GUI_close());
    EXPECT_EQ(GUI_errmsg(), "not connected to GUI server");
    // GUI_send_data reports a failed write here, not the missing connection that the calls above
    // report.
    EXPECT_FALSE(GUI_send_data("x"));
    EXPECT_EQ(GUI_errmsg(), "write to GUI server failed");
    // GUI_open needs the display before it can look for a port file, so this error comes ahead of
    // any attempt to connect.
    velkor::unsetenv("DISPLAY");
    EXPECT_FALSE(GUI_open());
    EXPECT_EQ(GUI_errmsg(), "DISPLAY variable not set or malformed");
}

// A test QVhome whose server is guistub under the name Deskvane.
std::string qvhome_with_deskvane(const std::string& dir) {
    const std::string home = dir + "/qvhome";
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_EQ(std::system(("mkdir -p '" + home + "/GUI/server'").c_str()), 0);
    // Through the link the stub runs under the server's name, which then shows up in the argv line
    // of its transcript.
    EXPECT_EQ(symlink(gui_stub::guistub_path().c_str(), (home + "/GUI/server/Deskvane").c_str()), 0);
    return home;
}

TEST_F(GuiTest, StartsTheServerWhenNoneRuns) {
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/velkor-gui.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    velkor::setenv("QVhome", qvhome_with_deskvane(dir).c_str());
    const std::string transcript = dir + "/transcript";
    // GUI_open starts the stub itself, so the test can pass it settings only through the
    // environment that it inherits.
    velkor::setenv("GUISTUB_TRANSCRIPT", transcript.c_str());
    velkor::setenv("GUISTUB_LINGER", "1");
    velkor::setenv("GUISTUB_IDLE", "20");
    // Something above 2 for the server not to get.
    const int extra = open("/dev/null", O_RDONLY);
    ASSERT_GT(extra, 2);
    ASSERT_TRUE(GUI_open()) << GUI_errmsg();
    close(extra);
    EXPECT_EQ(gui_conn.version, 8);
    EXPECT_EQ(env("GUI_VERSION"), "8");
    std::string text = read_file(transcript);
    EXPECT_NE(text.find("= argv Deskvane\n"), std::string::npos) << text;
    std::map<int, std::string> fds;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        int n;
        char ident[64];
        // At most 63 characters are read, which leaves room for the terminating null in ident.
        if (std::sscanf(l.c_str(), "= fd %d %63s", &n, ident) == 2) fds[n] = ident;
    }
    // 0 and 1 are copies of 2; 3 to 63 are closed (what the test itself
    // inherited above 63 passes through).
    ASSERT_EQ(fds.count(2), 1u) << text;
    for (auto [n, ident] : fds) EXPECT_TRUE(n <= 2 || n >= 64) << n;
    // Indexing the map adds an empty entry for a missing number, so a closed descriptor 0 or 1
    // fails these comparisons as well.
    EXPECT_EQ(fds[0], fds[2]);
    EXPECT_EQ(fds[1], fds[2]);
    // SetUp does not clear these three, so they are removed here before another test starts a
    // stub.
    for (const char* v : {"GUISTUB_TRANSCRIPT", "GUISTUB_LINGER", "GUISTUB_IDLE"}) velkor::unsetenv(v);
    GUI_close();
    // The server outlives the connection for a while; its directory may go only after it has
    // written its last line.
    EXPECT_TRUE(wait_until([&] { return read_file(transcript).find("= exit linger") != std::string::npos; }));
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(GuiTest, RootStartsTheServerThroughIdswap) {
    if (geteuid() != 0) GTEST_SKIP() << "the server goes through idswap only for root";
    char tmpl[] = "/tmp/velkor-gui.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string home = qvhome_with_deskvane(dir);
    // PATH, LOGNAME and the other variables change only inside this block, so nothing has to be
    // restored afterwards.
    in_child([&] {
        const char* src = std::getenv("VELKOR_SOURCE");
        ASSERT_NE(src, nullptr);
        velkor::setenv("PATH", (std::string(src) + "/tests/stand-ins:" + env("PATH")).c_str());
        velkor::setenv("QVhome", home.c_str());
        velkor::setenv("LOGNAME", "nobody");
        velkor::setenv("IDSWAP_LOG", (dir + "/idswap.log").c_str());
        velkor::setenv("GUISTUB_TRANSCRIPT", (dir + "/transcript").c_str());
        velkor::setenv("GUISTUB_LINGER", "1");
        ASSERT_TRUE(GUI_open()) << GUI_errmsg();
        // The first argument is the user from LOGNAME, the second the full path of the server.
        EXPECT_EQ(read_file(dir + "/idswap.log"), "nobody " + home + "/GUI/server/Deskvane\n");
        // The server sees its full path as argv[0] on this route, while a direct start passes the
        // bare name Deskvane.
        EXPECT_NE(read_file(dir + "/transcript").find("= argv " + home + "/GUI/server/Deskvane\n"),
                  std::string::npos);
        GUI_close();
    });
    EXPECT_TRUE(wait_until([&] { return read_file(dir + "/transcript").find("= exit") != std::string::npos; }));
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(GuiTest, DataLinesAreCleaned) {
    // For each DATA command the stub sends an empty reply and then takes the next line as data
    // rather than as a command.
    gui_stub stub({}, "reply /^DATA [0-9]+$/\ndata /^DATA [0-9]+$/ 1\n");
    ASSERT_TRUE(stub.start());
    ASSERT_TRUE(GUI_open());
    // Tabs fill up to the next multiple of eight, so seven characters and a tab give one blank. A
    // backspace removes the character before it, if there is one. Other control characters and
    // inner newlines become "#", and a final newline is dropped. The result ends at 32768
    // characters: after 32767 letters the tab yields a single blank and the "z" is lost.
    struct Case {
        std::string text, sent;
    } cases[] = {
        {"a\tb", "a       b"},
        {"1234567\tx\t", "1234567 x"},
        {"abc\b\bd", "ad"},
        {"\b\bq", "q"},
        {"text\n", "text"},
        {"a\nb\n", "a#b"},
        {"a\001b\177c", "a#b#c"},
        {"trailing   ", "trailing"},
        {std::string(40000, 'x'), std::string(32768, 'x')},
        {std::string(32767, 'y') + "\tz", std::string(32767, 'y') + " "},
    };
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        ASSERT_TRUE(GUI_send("DATA " + std::to_string(n)));
        ASSERT_TRUE(GUI_send_data(c.text));
    }
    // Output is buffered, so the last lines may not have reached the stub before this.
    ASSERT_TRUE(GUI_flush());
    // Each data line came as one line of its own.
    ASSERT_TRUE(stub.wait_for("1 : " + cases[n - 1].sent.substr(0, cases[n - 1].sent.find_last_not_of(' ') + 1)));
    auto lines = stub.lines();
    std::vector<std::string> got;
    // Each case leaves three lines: the command, its empty reply and the data. The data is
    // therefore two lines after the command, and substr(4) drops the "1 : " in front of it.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("1 > DATA ", 0) == 0 && i + 2 < lines.size()) got.push_back(lines[i + 2].substr(4));
    // The loop below indexes cases with the same counter, so the numbers must agree first.
    ASSERT_EQ(got.size(), std::size(cases));
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The received lines carry no blanks at their end, so the expected text loses its own: the
        // last case is compared as 32767 letters.
        std::string want = cases[i].sent;
        while (!want.empty() && want.back() == ' ') want.pop_back();
        EXPECT_EQ(got[i], want) << "case " << i + 1;
    }
}

TEST_F(GuiTest, RequestsWhileWaitingAreDroppedAndReadOtherwise) {
    // "before" and "after" place an extra line on either side of the reply. A leading "%" marks a
    // line as a request from the server rather than a reply.
    gui_stub stub({}, "before /^ping$/ %Help dropped 1 2\n"
                      "reply /^ping$/ pong\n"
                      "reply /^poke$/ ok\n"
                      "after /^poke$/ %Help kept 3 4\n"
                      "reply /^empty$/\n"
                      "reply /^double$/ %%twice\n");
    ASSERT_TRUE(stub.start());
    ASSERT_TRUE(GUI_open());
    // The request arrives ahead of the reply, and GUI_rpc discards it while it waits.
    EXPECT_EQ(GUI_rpc("ping"), "pong");
    EXPECT_EQ(GUI_rpc("poke"), "ok");
    std::string line;
    // This request came behind the reply, so GUI_rpc left it unread; GUI_read delivers it without
    // its "%".
    ASSERT_TRUE(GUI_read(line, 1024));
    EXPECT_EQ(line, "Help kept 3 4");
    // A reply that is an empty line is a reply.
    EXPECT_EQ(GUI_rpc("empty"), "");
    // Only one "%" goes.
    ASSERT_TRUE(GUI_send("double"));
    ASSERT_TRUE(GUI_read_msg(line, 1024, 5));
    EXPECT_EQ(line, "%twice");
    // Nothing more: a timed read answers false and leaves errtext.
    gui_conn.errtext = "before";
    // The marker put into errtext shows that running out of time is not treated as an error.
    EXPECT_FALSE(GUI_read_msg(line, 1024, 1));
    EXPECT_EQ(GUI_errmsg(), "before");
    EXPECT_FALSE(GUI_pending());
}

TEST_F(GuiTest, InterruptedReadAnswersAtOnceAndTheReplyStillComes) {
    // The reply takes two seconds and the alarm comes after one, so the signal always finds the
    // client waiting.
    gui_stub stub({}, "delay /^slow$/ 2\nreply /^slow$/ late\n");
    ASSERT_TRUE(stub.start());
    // The signal handler and the alarm stay in the child and cannot disturb later tests.
    in_child([] {
        struct sigaction sa = {};
        // The handler does nothing but has to exist: an ignored signal would not interrupt the
        // read, and the default action of SIGALRM ends the process.
        sa.sa_handler = [](int) {};
        sigaction(SIGALRM, &sa, nullptr);  // no SA_RESTART: reads end with EINTR
        ASSERT_TRUE(GUI_open());
        std::string line;
        // Both negative waits must behave alike when a signal interrupts them.
        for (int wait : {-1, -2}) {
            ASSERT_TRUE(GUI_send("slow"));
            gui_conn.errtext = "kept";
            alarm(1);
            EXPECT_FALSE(GUI_read_timed(line, 100, wait)) << wait;
            EXPECT_EQ(errno, EINTR) << wait;
            EXPECT_EQ(GUI_errmsg(), "kept");
            // Nothing was lost through the interruption. Reading the reply here also keeps it from
            // being taken for the answer to the next round's command.
            ASSERT_TRUE(GUI_read_timed(line, 100, -1)) << wait;
            EXPECT_EQ(line, "late");
        }
    });
}

TEST_F(GuiTest, OverlongLinesAreCutAndConsumedWhole) {
    const std::string big(40000, 'L');
    gui_stub stub({}, "reply /^long$/ " + big + "\nafter /^two$/ 123456789abc\nreply /^two$/ first\n");
    ASSERT_TRUE(stub.start());
    ASSERT_TRUE(GUI_open());
    // The rest of the 40000 characters is thrown away rather than left in the stream.
    EXPECT_EQ(GUI_rpc("long"), std::string(32767, 'L'));
    // Leftover characters of the long line would be read as this reply, so a correct answer proves
    // that they were consumed.
    EXPECT_EQ(GUI_rpc("catch GUI_version"), "8");
    std::string line;
    EXPECT_EQ(GUI_rpc("two"), "first");
    // The size includes room for a terminator, as with fgets: 5 gives four characters.
    ASSERT_TRUE(GUI_read(line, 5));
    EXPECT_EQ(line, "1234");
    EXPECT_EQ(GUI_rpc("catch GUI_version"), "8");
}

TEST_F(GuiTest, Batches) {
    gui_stub stub;
    ASSERT_TRUE(stub.start());
    ASSERT_TRUE(GUI_open());
    const std::string port = stub.port_text();

    // With 1 the results of all the commands are collected. Until the commit each GUI_rpc only
    // answers "ok"; then one line goes out with every command in brackets, and the reply is a list
    // in the same order, with {} for an empty result.
    GUI_begin(1);
    EXPECT_EQ(GUI_rpc("catch GUI_version"), "ok");
    EXPECT_EQ(GUI_rpc("Get_port"), "ok");
    EXPECT_EQ(GUI_rpc("catch {d StartForeign}"), "ok");
    EXPECT_EQ(GUI_rpc("catch {d EndForeign}"), "ok");
    EXPECT_EQ(GUI_commit(), "8 " + port + " 0 {}");
    EXPECT_TRUE(stub.has_line(
        "1 > lappend GUI_result [catch GUI_version] [Get_port] [catch {d StartForeign}] [catch {d EndForeign}] "));

    // With 0 the commands are joined by "; " and only the result of the last one comes back, so
    // the port is not in the answer.
    GUI_begin(0);
    GUI_rpc("Get_port");
    GUI_rpc("catch GUI_version");
    EXPECT_EQ(GUI_commit(), "8");
    EXPECT_TRUE(stub.has_line("1 > Get_port; catch GUI_version; "));

    // An empty batch sends nothing; a new begin drops what was collected.
    GUI_begin(1);
    EXPECT_EQ(GUI_commit(), "");
    GUI_begin(0);
    GUI_rpc("dropped");
    // Starts again with nothing collected, so the command above is not in the line that is sent.
    GUI_begin(0);
    GUI_rpc("Get_port");
    EXPECT_EQ(GUI_commit(), port);
    auto lines = stub.lines();
    // The last exchange in the transcript is the command and its reply, and it holds Get_port
    // alone.
    EXPECT_EQ(lines.back(), "1 < " + port);
    EXPECT_EQ(lines[lines.size() - 2], "1 > Get_port; ");
}

// The server ends the connection while a reply is awaited: the whole
// process group gets SIGTERM and the program ends with status 10.
std::string sibling_mark, handler_mark;

// Runs inside signal handlers, hence the bare open and close instead of a stream. The handlers
// cannot capture anything, which is why the paths are globals.
void touch_mark(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) close(fd);
}

// Shared by the two tests below; own_handler says whether the program has its own SIGTERM handler,
// which must then run before the exit.
void lost_server(bool own_handler) {
    gui_stub stub({}, "close /^bye$/\n");
    ASSERT_TRUE(stub.start());
    char tmpl[] = "/tmp/velkor-gui.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    sibling_mark = std::string(tmpl) + "/sibling";
    handler_mark = std::string(tmpl) + "/handler";
    // setsid gives the child a process group of its own, so the SIGTERM sent to the group reaches
    // the child and its sibling but not the test runner. The statuses 2, 3 and 4 mark a failure to
    // connect, a GUI_rpc that returned and a missing pipe, so none can pass for the expected 10.
    EXPECT_EXIT(
        {
            setsid();
            int ready[2];
            if (pipe(ready) != 0) _exit(4);
            if (fork() == 0) {
                // A sibling in the program's process group.
                signal(SIGTERM, [](int) {
                    touch_mark(sibling_mark);
                    _exit(0);
                });
                // Closing the sibling's ends of the pipe tells the program that the handler is
                // installed: its read ends only when no writer is left. Without this the signal
                // could arrive too early.
                close(ready[0]);
                close(ready[1]);
                // The sibling waits ten seconds at most, so it does not linger if the signal never
                // comes.
                for (int i = 0; i < 100; ++i) usleep(100000);
                _exit(1);
            }
            close(ready[1]);
            char c;
            (void)read(ready[0], &c, 1);  // the end of file once the handler is in place
            if (own_handler) signal(SIGTERM, [](int) { touch_mark(handler_mark); });
            if (!GUI_open()) _exit(2);
            GUI_rpc("bye");
            _exit(3);
        },
        testing::ExitedWithCode(10), "");
    // The sibling handles its signal independently of the program's exit, so its mark may appear a
    // little later.
    EXPECT_TRUE(wait_until([&] { return access(sibling_mark.c_str(), F_OK) == 0; }));
    // No waiting here: this mark is made by the program itself, which has already ended.
    EXPECT_EQ(access(handler_mark.c_str(), F_OK) == 0, own_handler);
    EXPECT_TRUE(stub.has_line("1 * close"));
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

TEST_F(GuiTest, LostServerSignalsTheGroupAndExits10) { lost_server(false); }
TEST_F(GuiTest, LostServerRunsTheProgramsHandler) { lost_server(true); }

TEST_F(GuiTest, WindowOptionsFollowTheServerVersion) {
    gui_stub stub;
    ASSERT_TRUE(stub.start());
    ASSERT_TRUE(GUI_open());
    // The child of no fork is involved here, so the process group sent with -process is the test's
    // own.
    const std::string pg = std::to_string(getpgrp());
    // Options appear with the server's version: version 1 gets neither -toplev nor -version, and
    // -protocol is sent from the rows with 4 and 7. GUI_MASTER is an option for version 7 but a
    // prefix of the widget's name for version 2. A title starting with "%" loses that sign and
    // suppresses -hostname. Empty variables count as unset, and quotes and "$" in a title are
    // escaped.
    struct Case {
        int version, winversion;
        const char* title;
        std::vector<std::pair<const char*, const char*>> vars;
        const char* reply;
        std::string command;
    } cases[] = {
        {1, 2, nullptr, {{"GUI_TOPLEV", "tb"}}, "choose0",
         "Choose #auto -HeadLen 0 -hostname testhost -client $client"},
        {4, 0, nullptr, {}, "choose1", "Choose #auto -HeadLen 0 -hostname testhost -protocol 1 -client $client"},
        {7, 2, "A \"b\" $c", {{"GUI_TOPLEV", "tb"}, {"GUI_GEOM", "+1+2"}, {"GUI_DIALOG", "dialog3"},
                                {"GUI_MASTER", ".top"}},
         "choose2",
         "Choose #auto -HeadLen 0 -title \"A \\\"b\\\" \\$c\" -hostname testhost -geom \"+1+2\" "
         "-dialog \"dialog3\" -master \".top\" -toplev tb -process " + pg + " -version 2 -protocol 1 -client $client"},
        {2, 1, "%Menu", {{"GUI_MASTER", "w1"}}, "w1.choose3",
         "Choose w1.#auto -HeadLen 0 -title \"Menu\" -version 1 -client $client"},
        {7, 0, nullptr, {{"GUI_GEOM", ""}, {"GUI_MASTER", ""}}, "choose4",
         "Choose #auto -HeadLen 0 -hostname testhost -protocol 1 -client $client"},
    };
    for (const Case& c : cases) {
        // Set by hand so that one stub can serve every row; the client takes its options from
        // these fields.
        gui_conn.version = c.version;
        gui_conn.winversion = c.winversion;
        for (const char* v : {"GUI_TOPLEV", "GUI_GEOM", "GUI_DIALOG", "GUI_MASTER"}) velkor::unsetenv(v);
        for (auto [name, value] : c.vars) velkor::setenv(name, value);
        if (c.title) GUI_title(c.title);
        // The stub numbers its windows over the whole connection, so the expected names count up
        // from row to row.
        EXPECT_EQ(GUI_window("Choose", " -HeadLen %d", 0), c.reply);
        EXPECT_TRUE(stub.has_line("1 > " + c.command)) << c.command << "\n" << stub.transcript();
    }
    // A title serves one window only.
    for (const char* v : {"GUI_TOPLEV", "GUI_GEOM", "GUI_DIALOG", "GUI_MASTER"}) velkor::unsetenv(v);
    gui_conn.version = 1;
    GUI_title("Once");
    GUI_window("Confirm", "%s", "");
    GUI_window("Confirm", "%s", "");
    auto lines = stub.lines();
    // Each window adds a command and a reply to the transcript, so the two commands are the fourth
    // and the second line from the end.
    EXPECT_EQ(lines[lines.size() - 4], "1 > Confirm #auto -title \"Once\" -hostname testhost -client $client");
    EXPECT_EQ(lines[lines.size() - 2], "1 > Confirm #auto -hostname testhost -client $client");
    // A newline in a value cannot start a second command.
    GUI_title("two\nlines");
    GUI_window("Confirm", "%s", "");
    EXPECT_TRUE(stub.wait_for("1 > Confirm #auto -title \"two lines\" -hostname testhost -client $client"));
    // Inside a batch the answer is "ok".
    GUI_begin(0);
    EXPECT_EQ(GUI_window("Confirm", "%s", ""), "ok");
    // Ends the batch, which would otherwise stay open behind this test.
    GUI_commit();
}

TEST_F(GuiTest, Dialogs) {
    // The dialog connection finds the server through the port file, whose
    // version the options follow.
    struct Case {
        int version;
        // Without a title the dialog takes TITLE from the environment, and "Untitled" if that is
        // empty.
        const char* title;
        // When false, "-posted 0" is added for version 7 but not for version 6.
        bool posted;
        // Unlike in GUI_window, an empty GUI_GEOM is still sent, as -geom "". GUI_TOPLEV is left
        // out for version 1.
        std::vector<std::pair<const char*, const char*>> vars;
        std::string line;
    } cases[] = {
        {7, "Run \"x\"", false, {}, "Dialog #auto -hostname testhost -title \"Run \\\"x\\\"\" -client $client -posted 0"},
        {6, "T", false, {{"GUI_GEOM", ""}, {"GUI_TOPLEV", "tb"}},
         "Dialog #auto -hostname testhost -title \"T\" -client $client -geom \"\" -toplev tb"},
        {1, nullptr, true, {{"TITLE", "From env"}, {"GUI_TOPLEV", "tb"}, {"GUI_GEOM", "+3+4"}},
         "Dialog #auto -hostname testhost -title \"From env\" -client $client -geom \"+3+4\""},
        {8, nullptr, true, {{"TITLE", ""}}, "Dialog #auto -hostname testhost -title \"Untitled\" -client $client"},
        {8, "Blank", true, {}, "Dialog #auto -hostname testhost -title \"Blank\" -client $client"},
    };
    for (const Case& c : cases) {
        // Called again for each row, because GUI_open exported the address of the previous row's
        // stub, which is gone by now.
        SetUp();
        for (auto [name, value] : c.vars) velkor::setenv(name, value);
        // Two empty lines before the name of the "Blank" dialog.
        gui_stub stub({"-v", std::to_string(c.version)},
                      "before /^Dialog.*-title \"Blank/ \nbefore /^Dialog.*-title \"Blank/ \n");
        ASSERT_TRUE(stub.start());
        ASSERT_TRUE(GUI_open());
        int fd = -1;
        auto name = GUI_dialog(c.title, fd, c.posted);
        ASSERT_TRUE(name) << GUI_errmsg();
        EXPECT_EQ(*name, "dialog0");
        // The dialog has a connection of its own, the second one the stub sees after that of
        // GUI_open.
        EXPECT_TRUE(stub.wait_for("2 > " + c.line)) << stub.transcript();
        // The socket is the caller's, for a child's standard streams.
        EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        // The main connection, in contrast, must not leak into programs that the caller starts.
        EXPECT_NE(fcntl(GUI_fd(), F_GETFD) & FD_CLOEXEC, 0);
        // What is written to the socket after the command reaches the dialog as plain output,
        // without going through GUI_send_data.
        ASSERT_EQ(write(fd, "output\n", 7), 7);
        EXPECT_TRUE(stub.wait_for("2 : output"));
        close(fd);
    }
    gui_stub stub({}, "close /^Dialog/\n");
    ASSERT_TRUE(stub.start());
    int fd = -1;
    // Losing the server here gives an error to the caller, whereas in GUI_rpc it ends the program.
    // No GUI_open comes first, so the dialog's connection is number 1 for this stub.
    EXPECT_FALSE(GUI_dialog("Gone", fd, true));
    EXPECT_EQ(GUI_errmsg(), "got EOF from Dialog widget");
    EXPECT_TRUE(stub.wait_for("1 * close"));
}


// The children of this process named browser, ended or not.
int browser_children() {
    int n = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(e.path() / "stat");
        // The stat file starts with the process number, the name in parentheses, the state and the
        // parent's number. An ended child keeps its entry until it is waited for, so zombies are
        // counted. Entries of /proc without such a file fail to read and are skipped.
        std::string pid, comm, state, ppid;
        if (in >> pid >> comm >> state >> ppid && comm == "(browser)" && ppid == self) ++n;
    }
    return n;
}

TEST_F(GuiTest, HelpBrowserGetsItsPlaceAndNothingOpen) {
    char tmpl[] = "/tmp/velkor-gui.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string browser = dir + "/browser";
    std::ofstream(browser) << "#!/bin/sh\n"
                              "out=" << dir << "/run.$GUI_GEOM\n"
                              // The shell keeps its script above 9.
                              "ls /proc/$$/fd > $out.fds\n"
                              "fds=$(for n in 0 1 2; do echo \"fd $n $(readlink /proc/$$/fd/$n)\"; done\n"
                              "  for n in $(cat $out.fds); do [ $n -gt 2 ] && [ $n -lt 10 ] && echo \"open $n\"; done)\n"
                              "{ echo \"args $*\"\n"
                              "  echo \"geom ${GUI_GEOM-unset} master ${GUI_MASTER-unset} dialog ${GUI_DIALOG-unset}\"\n"
                              "  echo \"$fds\"\n"
                              "} > $out.tmp; mv $out.tmp $out\n";
    chmod(browser.c_str(), 0755);
    const std::string path = env("PATH");
    velkor::setenv("PATH", (dir + ":" + path).c_str());
    // These two belong to the caller and must not reach the browser unchanged.
    velkor::setenv("GUI_DIALOG", "dialog0");
    velkor::setenv("GUI_MASTER", "w9");
    // Would show up as an "open" line in the report if the browser inherited it.
    const int extra = open("/dev/null", O_RDONLY);
    // The first argument becomes the browser's GUI_MASTER. The second holds the page and then the
    // two numbers of its position, which turn into the geometry "+100+200".
    help_browse("actodeck0", "help/main.html 100 200");
    help_browse(nullptr, "other.txt 5 6");
    // Nobody waits for a browser, so none may stay behind as a child of the
    // caller (a zombie once it ends).  The caller here is a child of the
    // test, which may be process 1 of its namespace and so the reaper of
    // whatever is left over.
    const pid_t caller = fork();
    if (caller == 0) {
        // The report is awaited first: before the browser has run, a count of no children would
        // prove nothing.
        help_browse(nullptr, "third.txt 7 8");
        _exit(wait_until([&] { return exists(dir + "/run.+7+8"); }) &&
                      wait_until([] { return browser_children() == 0; })
                  ? 0
                  : 1);
    }
    int status = -1;
    waitpid(caller, &status, 0);
    EXPECT_EQ(status, 0);
    close(extra);
    velkor::setenv("PATH", path.c_str());
    // help_browse changes the variables for the browser only, not for its caller.
    EXPECT_EQ(env("GUI_DIALOG"), "dialog0");
    EXPECT_EQ(env("GUI_MASTER"), "w9");
    ASSERT_TRUE(wait_until([&] { return exists(dir + "/run.+100+200") && exists(dir + "/run.+5+6"); }));
    EXPECT_EQ(read_file(dir + "/run.+100+200"),
              "args help/main.html\ngeom +100+200 master actodeck0 dialog unset\n"
              "fd 0 /dev/null\nfd 1 /dev/null\nfd 2 /dev/null\n");
    // Without a master window GUI_MASTER is removed, so the caller's "w9" is not passed on. The
    // standard streams are on /dev/null and nothing from 3 to 9 is open.
    EXPECT_EQ(read_file(dir + "/run.+5+6"),
              "args other.txt\ngeom +5+6 master unset dialog unset\n"
              "fd 0 /dev/null\nfd 1 /dev/null\nfd 2 /dev/null\n");
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
