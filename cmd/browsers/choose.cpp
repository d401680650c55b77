// choose: lets the user choose one line, or several, of a text file, of
// standard input or of a command's output, and writes the chosen lines to
// its standard output.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pager_screen.h"
#ifdef VELKOR_GUI
#include "pager_gui.h"
#endif

namespace {

// Reads options into the shared pager object, opens the input and lets the user pick from it on
// the screen. The curses build runs pager_command_loop and then writes the chosen lines here; the
// GUI build has them written through the accept_line hook during gui_loop. If pager_init or
// gui_pager_init reports that no screen is needed, the input was either empty or a single line,
// which is chosen without asking. The exit status is 0 for a choice, 1 for no data and 3 when
// nothing was accepted.
constexpr velkor::command_block COMMAND{
    "choose", "+fhsH:k:mMw:t:n:R:F:",
    "Usage: %s [-FfHkmMnRstw] [file | !pgm]"};

void put_line(FILE* out, const char* text) {
    std::fputs(text, out);
    std::fputc('\n', out);
}

#ifdef VELKOR_GUI
void accept_line(const velkor::pager_line& item) { put_line(stdout, item.text.get()); }
#endif

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    // Keyboard interrupts are ignored from the start, so Ctrl-C does not end the program by the
    // default action.
    std::signal(SIGINT, SIG_IGN);
    error_init(COMMAND, argv[0]);
    pager_configure(pager_program::choose);
    const char* no_data_text = nullptr;
    const char* title_opt = nullptr;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'f': pager.always_show = true; break;
        case 'h': pager.title_row = false; break;
        case 's': pager.squeeze = true; break;
        case 'H': pager.head_len = pager_count_option(optarg, 0); break;
        case 'k': pager.keep_len = pager_count_option(optarg, 0); break;
        case 'm': pager.selection = true; break;
        case 'M':
            pager.selection = true;
            pager.offer_current = true;
            break;
        case 'w': pager.data_width = pager_count_option(optarg, 1); break;
        case 't': title_opt = optarg; break;
        case 'n': no_data_text = optarg; break;
        default:
            if (!pager_refresh_option(c, optarg)) velkor::error(ERR_USAGE, nullptr);
        }
    }

    const std::string input = pager_input_operand(argc, argv);

    // This has to follow the option loop, since the default wording depends on whether -m or -M
    // has set pager.selection.
    pager_fixed_title(title_opt, pager.selection ? "Please select the line(s)" : "Please select a line");

    pager_open(input.c_str());
#ifdef VELKOR_GUI
    FILE* out = stdout;
    gui_hook.accept_line = accept_line;
    const int on_screen = gui_pager_init();
#else
    FILE* out = pager_terminal_setup(true);
    // Without a stream from the terminal setup, the lines go to plain standard output.
    if (!out) out = stdout;
    const int on_screen = pager_init();
#endif
    if (!on_screen) {
        if (pager.no_data) {
            if (no_data_text) std::fprintf(stderr, "%s\n", no_data_text);
            pager_close();
            return 1;
        }
        // A single line: no screen.
        put_line(out, pager.line.c_str());
        std::fflush(out);
        pager_close();
        return 0;
    }
#ifdef VELKOR_GUI
    // The accept request writes the lines itself.
    const int accepted = gui_loop();
    gui_cleanup();
    std::fflush(out);
    return accepted ? 0 : 3;
#else
    if (!pager_command_loop()) {
        pager_cleanup();
        return 3;
    }
    pager_cleanup();
    if (pager.selection) {
        // Lines come out in input order, whatever order they were selected in.
        for (int p = 0; p < pager.npages; ++p) {
            const pager_page& pg = pager.pages[p];
            if (pg.nselected == 0) continue;
            // Items before page_head are passed over, and an item without text marks the end of a
            // partly filled page.
            for (int i = pager.page_head; i < pager.items_per_page && pg.items[i].text; ++i)
                if (pg.items[i].selected) put_line(out, pg.items[i].text.get());
        }
    } else if (const pager_line* item = pager_item(pager.cur_page, pager_current_index())) {
        put_line(out, item->text.get());
    }
    std::fflush(out);
    return 0;
#endif
}
