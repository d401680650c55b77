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

namespace {

constexpr velkor::command_block COMMAND{
    "choose", "+fhsH:k:mMw:t:n:R:F:",
    "Usage: %s [-FfHkmMnRstw] [file | !pgm]"};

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

void put_line(FILE* out, const char* text) {
    std::fputs(text, out);
    std::fputc('\n', out);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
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
        case 'H': pager.head_len = count_option(optarg, 0); break;
        case 'k': pager.keep_len = count_option(optarg, 0); break;
        case 'm': pager.selection = true; break;
        case 'M':
            pager.selection = true;
            pager.offer_current = true;
            break;
        case 'w': pager.data_width = count_option(optarg, 1); break;
        case 't': title_opt = optarg; break;
        case 'n': no_data_text = optarg; break;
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

    pager.has_title = true;
    const char* env_title = std::getenv("TITLE");
    if (title_opt) pager.title = title_opt;
    else if (env_title && *env_title) pager.title = env_title;
    else pager.title = pager.selection ? "Please select the line(s)" : "Please select a line";

    pager_open(input.c_str());
    FILE* out = pager_terminal_setup(true);
    if (!out) out = stdout;
    if (!pager_init()) {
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
    if (!pager_command_loop()) {
        pager_cleanup();
        return 3;
    }
    pager_cleanup();
    if (pager.selection) {
        for (int p = 0; p < pager.npages; ++p) {
            const pager_page& pg = pager.pages[p];
            if (pg.nselected == 0) continue;
            for (int i = pager.page_head; i < pager.items_per_page && pg.items[i].text; ++i)
                if (pg.items[i].selected) put_line(out, pg.items[i].text.get());
        }
    } else if (const pager_line* item = pager_item(pager.cur_page, pager_current_index())) {
        put_line(out, item->text.get());
    }
    std::fflush(out);
    return 0;
}
