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

namespace {

constexpr velkor::command_block COMMAND{"scroll", "+hsH:k:w:p:r:vt:n:DR:F:", "Usage: %s [-DFHknpRrstvw] [file | !pgm]"};

bool count_value(const char* s, int& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || errno == ERANGE || v > 1000000 || v < -1000000) return false;
    out = static_cast<int>(v);
    return true;
}

// The value of a count option that must be at least min, else the usage
// error.
int count_option(const char* s, int min) {
    int v = 0;
    if (!count_value(s, v) || v < min) velkor::error(velkor::ERR_USAGE, nullptr);
    return v;
}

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
        case 'H': pager.head_len = count_option(optarg, 0); break;
        case 'k': pager.keep_len = count_option(optarg, 0); break;
        case 'w': pager.data_width = count_option(optarg, 1); break;
        case 'p': pager.page_len = count_option(optarg, 1); break;
        case 'r': pager.rec_len = count_option(optarg, 1); break;
        case 'v': pager.renderer = pager_renderer::visible; break;
        case 't': title_opt = optarg; break;
        case 'n': no_data_text = optarg; break;
        case 'D': pager.print = false; break;
        case 'R':
            if (!std::isdigit(static_cast<unsigned char>(optarg[0])))
                velkor::error(ERR_MSG | ERR_EXIT, "-R requires a numeric parameter greater than 0");
            pager.refresh_interval = std::atoi(optarg);
            break;
        case 'F':
            if (optarg[0] == '!') pager.watch_command = optarg + 1;
            else pager.watch_path = optarg;
            if (pager.refresh_interval == 0) pager.refresh_interval = 60;
            break;
        default: velkor::error(ERR_USAGE, nullptr);
        }
    }

    std::string input = "-";
    if (optind < argc) {
        if (argv[optind][0] == '!') {
            vec words(argv + optind, argv + argc);
            input = glue(words, ' ');
        } else {
            if (argc - optind > 1) {
                velkor::error(ERR_MSG, "Too many file names");
                velkor::error(ERR_USAGE, nullptr);
            }
            input = argv[optind];
        }
    }

    if (title_opt) {
        pager.title = title_opt;
        pager.has_title = true;
    } else if (const char* v = std::getenv("TITLE")) {
        pager.title = v;
        pager.has_title = true;
    } else if (input[0] != '-' && input[0] != '!') {
        pager.title = input;
        pager.has_title = true;
    }

    pager_open(input.c_str());
    pager_hook.print_pages = pager_print_pages;
    pager_terminal_setup(false);
    if (!pager_init()) {
        if (no_data_text) std::fprintf(stderr, "%s\n", no_data_text);
        else velkor::error(ERR_MSG, "No data to display");
        pager_close();
        return 1;
    }
    pager_command_loop();
    pager_cleanup();
    return 0;
}
