// scroll: shows a text file, standard input or a command's output screen
// by screen, with the overstrikes of formatted text as bold and
// underline, or with control characters shown (-v).  It writes nothing to
// standard output.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pager_screen.h"
#ifdef VELKOR_GUI
#include "pager_gui.h"
#endif

namespace {

// Sets up the shared pager object from the options, opens the input and hands control to the
// pager's loop, in the curses or the GUI build. Since nothing is chosen here, the loop's result is
// ignored and the exit status is 0 however the user leaves; it is 1 when there was nothing to
// show.
constexpr velkor::command_block COMMAND{"scroll", "+hsH:k:w:p:r:vt:n:DR:F:", "Usage: %s [-DFHknpRrstvw] [file | !pgm]"};

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    error_init(COMMAND, argv[0]);
    pager_configure(pager_program::scroll);
    const char* no_data_text = nullptr;
    const char* title_opt = nullptr;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'h': pager.title_row = false; break;
        case 's': pager.squeeze = true; break;
        case 'H': pager.head_len = pager_count_option(optarg, 0); break;
        case 'k': pager.keep_len = pager_count_option(optarg, 0); break;
        case 'w': pager.data_width = pager_count_option(optarg, 1); break;
        case 'p': pager.page_len = pager_count_option(optarg, 1); break;
        case 'r': pager.rec_len = pager_count_option(optarg, 1); break;
        case 'v': pager.renderer = pager_renderer::visible; break;
        case 't': title_opt = optarg; break;
        case 'n': no_data_text = optarg; break;
        case 'D': pager.print = false; break;
        default:
            if (!pager_refresh_option(c, optarg)) velkor::error(ERR_USAGE, nullptr);
        }
    }

    const std::string input = pager_input_operand(argc, argv);

    // The title comes from -t, then the TITLE variable, then the operand, and the first one
    // present wins. Standard input ("-") and commands ("!pgm") give no title of their own. Only -t
    // sets title_given.
    if (title_opt) {
        pager.title = title_opt;
        pager.has_title = true;
        pager.title_given = true;
    } else if (const char* v = std::getenv("TITLE")) {
        pager.title = v;
        pager.has_title = true;
    } else if (input[0] != '-' && input[0] != '!') {
        pager.title = input;
        pager.has_title = true;
    }

    pager_open(input.c_str());
    pager_hook.print_pages = pager_print_pages;
#ifdef VELKOR_GUI
    const int on_screen = gui_pager_init();
#else
    // The returned stream is not needed, as no lines are written afterwards.
    pager_terminal_setup(false);
    const int on_screen = pager_init();
#endif
    // The -n text replaces the standard error message, but the exit status stays 1.
    if (!on_screen) {
        if (no_data_text) std::fprintf(stderr, "%s\n", no_data_text);
        else velkor::error(ERR_MSG, "No data to display");
        pager_close();
        return 1;
    }
#ifdef VELKOR_GUI
    gui_loop();
    gui_cleanup();
#else
    pager_command_loop();
    pager_cleanup();
#endif
    return 0;
}
