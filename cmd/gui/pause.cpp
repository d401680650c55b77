// pause: waits for the user, through the pause button of the GUI dialog
// the command runs in (GUI_DIALOG), or with "Press RETURN To Continue" on
// the terminal, at most the given seconds there.
//
//   pause [-t seconds]
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "error.h"
#include "gui.h"
#include "screen.h"

namespace {

constexpr velkor::command_block COMMAND{"pause", "+t:", "Usage: %s [-t <seconds>]"};
constexpr int DEFAULT_SECONDS = 60;
// The button's line is read into a 32-byte buffer.
constexpr std::size_t PRESSED_SIZE = 32;

int decimal(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || errno || v < 0 || v > 1000000) velkor::error(velkor::ERR_USAGE, nullptr);
    return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init(COMMAND, argv[0]);
    int seconds = DEFAULT_SECONDS;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 't': seconds = decimal(optarg); break;
        default: velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }
    if (optind < argc) velkor::error(velkor::ERR_USAGE, nullptr);

    const char* dialog = std::getenv("GUI_DIALOG");
    if (velkor::GUI_enabled() && dialog && *dialog) {
        if (!velkor::GUI_open()) velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());
        auto reply = velkor::GUI_rpc(
            "if {[itcl::find objects %s -isa Dialog] == {}} {expr -1} else {%s Pause $client}", dialog,
            dialog);
        if (!reply || *reply == "-1") {
            kill(0, SIGTERM);
        } else if (*reply == "1") {
            // The next line says the button was pressed.
            std::string pressed;
            velkor::GUI_read(pressed, PRESSED_SIZE);
        }
        velkor::GUI_close();
        return 0;
    }
    velkor::fpause(seconds);
    return 0;
}
