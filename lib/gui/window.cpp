// Window objects, dialogs on connections of their own, and the help
// browser.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "expand.h"
#include "gui.h"
#include "gui_internal.h"

namespace velkor {

namespace {

// Builds the text commands that create window and dialog objects on the GUI server, from the
// caller's options and GUI_ environment variables. GUI_window sends its command through GUI_rpc on
// the shared connection, so it joins an open batch, and it uses up the title left by GUI_title.
// GUI_dialog makes a separate connection, writes one line, reads back the object's name and hands
// the socket to the caller. Help requests are split into a file and a position and passed to the
// browser starter.
const char* env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

void quoted_option(std::string& opts, const char* option, const char* value) {
    opts += ' ';
    opts += option;
    opts += " \"";
    opts += value;
    opts += '"';
}

}  // namespace

// The title waits here, already passed through slosh_str, until the next GUI_window; a second call
// before that replaces it.
void GUI_title(const std::string& title) { gui_conn.title = slosh_str(title); }

std::optional<std::string> GUI_window(const char* cls, const char* fmt, ...) {
    if (!gui_conn.in) {
        gui_conn.errtext = "not connected to GUI server";
        return std::nullopt;
    }
    std::string opts;
    if (gui_conn.title) {
        const std::string& t = *gui_conn.title;
        // A leading "%" asks for the bare title: "%Log" sends -title "Log" and leaves out
        // -hostname.
        if (!t.empty() && t[0] == '%') {
            quoted_option(opts, "-title", t.c_str() + 1);
        } else {
            quoted_option(opts, "-title", t.c_str());
            opts += " -hostname " + gui_conn.localhost;
        }
        // Cleared so that the title serves one window only.
        gui_conn.title.reset();
    } else {
        opts += " -hostname " + gui_conn.localhost;
    }
    if (const char* geom = env_nonempty("GUI_GEOM")) quoted_option(opts, "-geom", geom);
    if (const char* dialog = env_nonempty("GUI_DIALOG")) quoted_option(opts, "-dialog", dialog);
    const char* parent = nullptr;
    if (const char* master = env_nonempty("GUI_MASTER")) {
        // A name starting with "." goes out as the -master option. Any other is the parent object,
        // so "box" makes the command create "box.#auto".
        if (master[0] == '.')
            quoted_option(opts, "-master", master);
        else
            parent = master;
    }
    // Options are added by server version: -toplev, -process and -version from 2 on, -protocol
    // from 4 on.
    if (gui_conn.version >= 2) {
        char buf[64];
        if (const char* toplev = env_nonempty("GUI_TOPLEV")) {
            opts += " -toplev ";
            opts += toplev;
            std::snprintf(buf, sizeof buf, " -process %d", static_cast<int>(getpgrp()));
            opts += buf;
        }
        if (gui_conn.winversion > 0) {
            std::snprintf(buf, sizeof buf, " -version %d", gui_conn.winversion);
            opts += buf;
        }
        if (gui_conn.version >= 4) {
            std::snprintf(buf, sizeof buf, " -protocol %d", 1);
            opts += buf;
        }
    }

    char own[GUI_RPC_SIZE];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(own, sizeof own, fmt, ap);
    va_end(ap);

    std::string command = cls;
    if (parent) {
        command += ' ';
        command += parent;
        command += ".#auto";
    } else {
        command += " #auto";
    }
    // No blank is added here, so options made from fmt must begin with one.
    command += own;
    command += opts;
    command += " -client $client";
    // Passed through "%s" because a percent sign in a title would otherwise be read as a format.
    auto reply = GUI_rpc("%s", command.c_str());
    if (!reply) gui_conn.errtext = "GUI_window: write to server failed";
    return reply;
}

std::optional<std::string> GUI_dialog(const char* title, int& fd, bool posted) {
    const int sock = GUI_connect(nullptr, nullptr);
    if (sock < 0) return std::nullopt;
    // The stream gets a duplicate so that closing it after the reply leaves sock open for the
    // caller.
    const int rfd = ::dup(sock);
    FILE* in = rfd >= 0 ? ::fdopen(rfd, "r") : nullptr;
    if (!in) {
        gui_conn.errtext = std::strerror(errno);
        if (rfd >= 0) ::close(rfd);
        ::close(sock);
        return std::nullopt;
    }

    std::string t;
    // Only a null title falls back to TITLE; an empty one is used as given.
    if (title)
        t = title;
    else if (const char* env = env_nonempty("TITLE"))
        t = env;
    else
        t = "Untitled";

    std::string line = "Dialog #auto -hostname " + gui_conn.localhost + " -title \"" +
                       slosh_str(t) + "\" -client $client";
    if (const char* geom = std::getenv("GUI_GEOM")) {
        line += " -geom \"";
        line += geom;
        line += '"';
    }
    if (gui_conn.version >= 2) {
        if (const char* toplev = env_nonempty("GUI_TOPLEV")) {
            line += " -toplev ";
            line += toplev;
        }
    }
    if (gui_conn.version >= 7 && !posted) line += " -posted 0";
    // Newlines inside the text become blanks first, so the one added next is the only one and ends
    // the command.
    line = gui_one_line(std::move(line));
    line += '\n';

    ssize_t n;
    do n = ::write(sock, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        gui_conn.errtext = "write to GUI server failed";
        std::fclose(in);
        ::close(sock);
        return std::nullopt;
    }

    std::string name;
    const gui_line got = gui_getline(in, name, GUI_RPC_SIZE, true);
    // Saved because fclose may change errno before the error text is made.
    const int err = errno;
    std::fclose(in);
    if (got != gui_line::ok) {
        gui_conn.errtext = got == gui_line::eof ? "got EOF from Dialog widget" : std::strerror(err);
        ::close(sock);
        return std::nullopt;
    }
    // fd is written on success only, and the caller then owns the socket.
    fd = sock;
    return name;
}

void help_browse(const char* owner, const char* request) {
    char file[1024] = "";
    int x = 0, y = 0;
    // Fields that are absent keep their defaults: "intro 10" gives file intro, x 10 and y 0. The
    // width 1023 leaves room for the terminating null.
    if (request) std::sscanf(request, "%1023s %d %d", file, &x, &y);
    gui_start_browser(owner, file, x, y);
}

}  // namespace velkor
