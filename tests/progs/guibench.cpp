// guibench: sends standard input to the GUI server as data lines, for the
// benchmark of the client's data path.
//
//   guibench [COMMAND]
//
// Connects as every GUI program does, sends COMMAND (default "DATA") as a
// command line, then each input line through GUI_send_data, and flushes
// once at the end.  Exits 1 with the client's message when the server
// cannot be reached or a write fails.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui.h"
#include "velkor.h"

int main(int argc, char** argv) {
    velkor::error_init("usage: %s [COMMAND]", argv[0]);
    if (argc > 2) velkor::error(velkor::ERR_USAGE, nullptr);
    if (!velkor::GUI_open()) velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());
    if (!velkor::GUI_send(argc > 1 ? argv[1] : "DATA"))
        velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());
    char* buf = nullptr;
    std::size_t cap = 0;
    ssize_t n;
    std::string line;
    while ((n = getdelim(&buf, &cap, '\n', stdin)) > 0) {
        line.assign(buf, static_cast<std::size_t>(n));
        if (!velkor::GUI_send_data(line)) velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());
    }
    std::free(buf);
    if (!velkor::GUI_flush()) velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());
    return 0;
}
