// The GUI client: finding, starting and connecting to the GUI server,
// command lines, replies and requests, windows, dialogs and help.
//
// A process holds one connection (gui_conn).  Commands go out one a line
// through a buffered stream that is flushed before each read; lines from
// the server that begin with "%" are its requests, every other line is the
// reply to the oldest command waiting for one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace velkor {

// The connection state of the process.
struct gui_state {
    std::string errtext;   // the last failure's text (GUI_errmsg)
    int fd = -1;           // the connection socket
    FILE* in = nullptr;    // read stream on fd; nullptr: not connected
    FILE* out = nullptr;   // write stream on a duplicate of fd
    int version = 0;       // the server's protocol version, 0 until learned
    int winversion = 0;    // the program's window-protocol version
    int prefversion = 0;   // the server version the program prefers (0: none)
    bool batch_open = false;
    bool batch_has = false;  // the open batch holds commands
    int collect = 0;         // the open batch collects results
    std::string batch;  // the batch text
    bool autoflush = false;            // flush after every line sent
    std::optional<std::string> title;  // pending window title, quoted
    std::string localhost;             // this host's name, from the first connect
    std::unique_ptr<char[]> outbuf;    // the write stream's buffer (GUI_buffering)
};
extern gui_state gui_conn;

// Longest reply GUI_rpc and GUI_commit keep (their 32768-byte buffer).
inline constexpr std::size_t GUI_RPC_SIZE = 32768;
// Most characters GUI_send_data produces for one data line.
inline constexpr std::size_t GUI_DATA_MAX = 32768;

// --- Discovery and connection ---

// Whether the GUI is on: DISPLAY and GUI_ENABLED both set and not empty.
// Exports GUI_ENABLED as "true" or empty.
bool GUI_enabled();

// DISPLAY normalised for the host ("unix:0" and ":0" become host:0.0);
// DISPLAY is re-exported when the text changes.  nullopt when DISPLAY is
// unset, empty or has no ":".
std::optional<std::string> GUI_display(const std::string& host);

// Port-file search for the display: the version of the file found (0 when
// none) and its path in path.
int sock_name(std::string& path, const std::string& display);

// Whether the port file at path may be trusted: a regular file (not a
// link) owned by the effective user (for root also LOGNAME's user), not
// writable by group or others.
bool port_file_trusted(const char* path);

// The port of a trusted port file: its first line, a decimal number
// 1-65535 with at most a final newline after it.  0 when the file gives
// none; -1 when it cannot be opened as a trusted file.
int read_port(const char* path);

// A connected socket to the server chosen by host and port (either may be
// null), or -1 with errtext set.
int GUI_connect(const char* host, const char* port);

// Connects, makes the two streams and learns the server's version.
bool GUI_open(const char* host = nullptr, const char* port = nullptr);
bool GUI_close();
bool GUI_linger(int seconds);
int GUI_fd();
const std::string& GUI_errmsg();

// A TCP connection to host (name or dotted address) at service (name or
// number), or -1 with errno set.
int tcp_raw(const char* host, const char* service);
// seconds -1 turns lingering off; the result of setsockopt.
int set_linger(int fd, int seconds);

// --- Command lines, replies and requests ---

bool GUI_send(const std::string& line);
bool GUI_send_data(const std::string& text);
bool GUI_flush();
bool GUI_flushed();
bool GUI_autoflush(bool on);
// mode is _IOFBF, _IOLBF or _IONBF.
bool GUI_buffering(int mode);

// Reads the next server line (at most size-1 characters of it kept; the
// rest of a longer line is consumed).  wait in seconds, -1 without limit,
// -2 reads at once without waiting first.  false on time-out (errtext
// unchanged), on an interrupting signal (errno EINTR) and on a failure.
bool GUI_read_timed(std::string& line, std::size_t size, int wait);
// As GUI_read_timed, then one leading "%" removed.
bool GUI_read_msg(std::string& line, std::size_t size, int wait);
bool GUI_read(std::string& line, std::size_t size);
bool GUI_pending();
bool GUI_wait(int seconds);

// One command and its reply; "ok" inside a batch; nullopt on failure.
std::optional<std::string> GUI_rpc(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void GUI_begin(int collect);
std::optional<std::string> GUI_commit();

// --- Windows, dialogs and help ---

void GUI_title(const std::string& title);
// Creates a window object of the class; fmt and its arguments make the
// class's own options.  The new object's name, "ok" inside a batch.
std::optional<std::string> GUI_window(const char* cls, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Opens a Dialog object on a connection of its own; the socket goes to fd.
std::optional<std::string> GUI_dialog(const char* title, int& fd, bool posted);
// Starts browser on the help request's text ("FILE X Y"), not waited for.
void help_browse(const char* owner, const char* request);

}  // namespace velkor
