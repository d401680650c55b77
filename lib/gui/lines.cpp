// Command lines to the GUI server, its replies and requests, and batches.
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "error.h"
#include "gui.h"
#include "gui_internal.h"
#include "popen.h"

namespace velkor {

namespace {

constexpr int READ_TRIES = 5;

// The server closed the connection: the whole process group is told to
// end, and the program ends with status 10.  With SIGTERM at its default
// action the program itself would die of the signal (status 143), so it
// ignores it first; a handler the program installed runs as usual.
[[noreturn]] void server_lost() {
    struct sigaction sa = {};
    if (sigaction(SIGTERM, nullptr, &sa) == 0 && !(sa.sa_flags & SA_SIGINFO) &&
        sa.sa_handler == SIG_DFL) {
        signal(SIGTERM, SIG_IGN);
    }
    kill(0, SIGTERM);
    die(10);
}

std::string vformat(const char* fmt, va_list ap) {
    char buf[GUI_RPC_SIZE];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

// The reply to the command just sent: the first line that is not a
// request (requests that come meanwhile are dropped).
bool read_reply(std::string& reply) {
    do {
        if (!GUI_read_timed(reply, GUI_RPC_SIZE, -2)) return false;
    } while (!reply.empty() && reply[0] == '%');
    return true;
}

}  // namespace

std::string gui_one_line(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

gui_line gui_getline(FILE* in, std::string& line, std::size_t size, bool skip_empty) {
    const std::size_t keep = size > 0 ? size - 1 : 0;
    int tries = 0;
    line.clear();
    std::size_t got = 0;  // characters consumed for this line
    for (;;) {
        errno = 0;
        int c;
        bool newline = false;
        while ((c = getc_unlocked(in)) != EOF) {
            ++got;
            if (c == '\n') {
                newline = true;
                break;
            }
            if (line.size() < keep) line.push_back(static_cast<char>(c));
        }
        const int err = errno;
        if (newline) {
            if (skip_empty && got == 1) {
                got = 0;
                continue;
            }
            return gui_line::ok;
        }
        const bool at_eof = std::feof(in) != 0;
        std::clearerr(in);
        if (got > 0) {
            // Part of a line: a signal in the middle waits for the rest; the
            // end of the stream ends a last line without its newline.
            if (err == EINTR) continue;
            return gui_line::ok;
        }
        if (err == EINTR) {
            errno = EINTR;
            return gui_line::interrupted;
        }
        ++tries;
        if ((err != 0 && err != ESPIPE) || tries >= READ_TRIES) {
            errno = err;
            return at_eof ? gui_line::eof : gui_line::failed;
        }
    }
}

bool GUI_send(const std::string& line) {
    if (!gui_conn.in) {
        gui_conn.errtext = "not connected to GUI server";
        return false;
    }
    const std::string one = gui_one_line(line);
    bool ok = std::fwrite(one.data(), 1, one.size(), gui_conn.out) == one.size() &&
              std::putc('\n', gui_conn.out) != EOF;
    if (ok && gui_conn.autoflush) ok = std::fflush(gui_conn.out) == 0;
    if (!ok) gui_conn.errtext = "write to GUI server failed";
    return ok;
}

bool GUI_send_data(const std::string& text) {
    // Programs send data lines by the million: one fixed buffer, room for a
    // last tab's blanks and the newline.
    static char line[GUI_DATA_MAX + 16];
    std::size_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = p + text.size();
    for (; p < end && n < GUI_DATA_MAX; ++p) {
        const unsigned char c = *p;
        if (c == '\t') {
            do line[n++] = ' ';
            while (n % 8 != 0);
        } else if (c == '\b') {
            if (n > 0) --n;
        } else if (c == '\n' && p + 1 == end) {
            break;
        } else {
            line[n++] = std::isprint(c) ? static_cast<char>(c) : '#';
        }
    }
    while (n > 0 && line[n - 1] == ' ') --n;
    line[n++] = '\n';
    // No connection is a failed write, not a crash.
    bool ok = gui_conn.out && fwrite_unlocked(line, 1, n, gui_conn.out) == n;
    if (ok && gui_conn.autoflush) ok = std::fflush(gui_conn.out) == 0;
    if (!ok) gui_conn.errtext = "write to GUI server failed";
    return ok;
}

bool GUI_flush() {
    if (!gui_conn.in) {
        gui_conn.errtext = "not connected to GUI server";
        return false;
    }
    if (std::fflush(gui_conn.out) != 0) {
        gui_conn.errtext = "write to GUI server failed";
        return false;
    }
    return true;
}

bool GUI_flushed() { return GUI_flush(); }

bool GUI_autoflush(bool on) {
    gui_conn.autoflush = on;
    if (on && gui_conn.in) return GUI_flush();
    return true;
}

bool GUI_buffering(int mode) {
    if (!gui_conn.in) {
        gui_conn.errtext = "not connected to GUI server";
        return false;
    }
    std::fflush(gui_conn.out);
    constexpr std::size_t SIZE = 8192;
    if (mode == _IONBF) return setvbuf(gui_conn.out, nullptr, _IONBF, 0) == 0;
    // The old buffer may still be the stream's until setvbuf returns.
    std::unique_ptr<char[]> buf(new char[SIZE]);
    if (setvbuf(gui_conn.out, buf.get(), mode, SIZE) != 0) return false;
    std::swap(gui_conn.outbuf, buf);
    return true;
}

bool GUI_read_timed(std::string& line, std::size_t size, int wait) {
    line.clear();
    if (!gui_conn.in) {
        gui_conn.errtext = "not connected to GUI server";
        return false;
    }
    if (!gui_conn.autoflush && !GUI_flush()) return false;
    if (wait != -2) {
        errno = 0;  // a time-out leaves 0, an interrupting signal EINTR
        if (!hasdata(gui_conn.in, wait)) return false;
    }
    switch (gui_getline(gui_conn.in, line, size, false)) {
        case gui_line::ok:
            return true;
        case gui_line::eof:
            server_lost();
        case gui_line::interrupted:
            errno = EINTR;
            return false;
        case gui_line::failed:
            break;
    }
    gui_conn.errtext = std::strerror(errno);
    return false;
}

bool GUI_read_msg(std::string& line, std::size_t size, int wait) {
    if (!GUI_read_timed(line, size, wait)) return false;
    if (!line.empty() && line[0] == '%') line.erase(0, 1);
    return true;
}

bool GUI_read(std::string& line, std::size_t size) { return GUI_read_msg(line, size, -1); }

bool GUI_pending() { return gui_conn.in && hasdata_now(gui_conn.in); }

bool GUI_wait(int seconds) { return gui_conn.in && hasdata(gui_conn.in, seconds); }

std::optional<std::string> GUI_rpc(const char* fmt, ...) {
    if (!gui_conn.in) {
        gui_conn.errtext = "not connected to GUI server";
        return std::nullopt;
    }
    va_list ap;
    va_start(ap, fmt);
    std::string command = vformat(fmt, ap);
    va_end(ap);
    if (gui_conn.batch_open) {
        std::string& b = gui_conn.batch;
        if (gui_conn.collect) {
            b += '[';
            b += command;
            b += "] ";
        } else {
            b += command;
            b += "; ";
        }
        gui_conn.batch_has = true;
        return "ok";
    }
    if (!GUI_send(command)) {
        gui_conn.errtext = "GUI_rpc: write to server failed";
        return std::nullopt;
    }
    std::string reply;
    if (!read_reply(reply)) {
        gui_conn.errtext = "GUI_rpc: read from server failed";
        return std::nullopt;
    }
    return reply;
}

void GUI_begin(int collect) {
    gui_conn.batch_open = true;
    gui_conn.batch_has = false;
    gui_conn.collect = collect;
    gui_conn.batch.assign(collect ? "lappend GUI_result " : "");
}

std::optional<std::string> GUI_commit() {
    gui_conn.batch_open = false;
    std::string text;
    std::swap(text, gui_conn.batch);
    if (!gui_conn.batch_has) return std::string();
    gui_conn.batch_has = false;
    if (!GUI_send(text)) {
        gui_conn.errtext = "GUI_commit: write to server failed";
        return std::nullopt;
    }
    std::string reply;
    if (!read_reply(reply)) {
        gui_conn.errtext = "GUI_commit: read from server failed";
        return std::nullopt;
    }
    return reply;
}

}  // namespace velkor
