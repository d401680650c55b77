// Drives the message box, the Return pause and the line drawing on a real
// terminal, for the screen tests.
//
//   drawtool [-l log] box [-w] line...
//       Fills the screen with dots, shows the lines with bxmsgv (-w: wait
//       for a key), then writes "returned" on row 20 and how its own
//       SIGALRM handler fared, and ends at the next key.  The log gets
//       "pid N" at the start, then "caught=N restored=0|1" and "next key K".
//   drawtool [-l log] pause seconds
//       Writes "before", pauses with fpause, writes "after" and logs
//       whether SIGALRM is left ignored.
//   drawtool [-l log] lines
//       Draws the line-drawing cases, logs the masks of their junctions
//       and the results of the calls, and ends at a key.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "screen.h"
#include "velkor.h"

namespace {

FILE* logfile = nullptr;
volatile sig_atomic_t caught = 0;

void logline(const std::string& s) {
    if (!logfile) return;
    std::fprintf(logfile, "%s\n", s.c_str());
    std::fflush(logfile);
}

void count_alarm(int) { caught = caught + 1; }

void start_keys() {
    raw();
    noecho();
    keypad(stdscr, TRUE);
}

int run_box(int argc, char** argv) {
    bool wait = false;
    optind = 1;
    int c;
    while ((c = getopt(argc, argv, "+w")) != -1) {
        if (c == 'w')
            wait = true;
        else
            velkor::error(velkor::ERR_USAGE, nullptr);
    }
    velkor::vec lines(argv + optind, argv + argc);

    velkor::curses_screen screen;
    start_keys();
    for (int r = 0; r < LINES; ++r) mvaddstr(r, 0, std::string(COLS, '.').c_str());
    refresh();

    struct sigaction sa {};
    sa.sa_handler = count_alarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    logline("pid " + std::to_string(getpid()));

    velkor::bxmsgv(wait, lines);

    int during = caught;
    raise(SIGALRM);
    bool restored = caught == during + 1;
    mvaddstr(20, 0, restored ? "returned handler=restored" : "returned handler=lost");
    refresh();
    logline("caught=" + std::to_string(during) + " restored=" + (restored ? "1" : "0"));
    int key = getch();
    logline(std::string("next key ") + (key == ERR ? "ERR" : keyname(key)));
    return 0;
}

int run_pause(int argc, char** argv) {
    if (argc < 2) velkor::error(velkor::ERR_USAGE, nullptr);
    std::printf("before\n");
    std::fflush(stdout);
    velkor::fpause(std::atoi(argv[1]));
    struct sigaction now {};
    sigaction(SIGALRM, nullptr, &now);
    bool ignored = now.sa_handler == SIG_IGN;
    std::printf("after\n");
    std::fflush(stdout);
    logline(std::string("returned SIGALRM=") + (ignored ? "ignored" : "other"));
    return 0;
}

std::string mask_at(WINDOW* win, int row, int col) {
    return std::to_string(row) + "," + std::to_string(col) + "=" +
           std::to_string(velkor::gchar_mask(mvwinch(win, row, col)));
}

int run_lines() {
    velkor::curses_screen screen;
    start_keys();
    velkor::gchars_init();
    std::string results;
    auto result = [&](const char* name, int r) { results += std::string(name) + "=" + std::to_string(r) + " "; };

    // A horizontal line through the middle of a vertical one, and one that
    // ends on a vertical line coming from the left.
    result("cross_v", velkor::gline(stdscr, 1, 5, 7, 5));
    result("cross_h", velkor::gline(stdscr, 4, 8, 4, 2));
    result("tee_v", velkor::gline(stdscr, 7, 15, 1, 15));
    result("tee_h", velkor::gline(stdscr, 4, 10, 4, 15));
    // A box, a line leaving its right side and a line crossing it.
    result("box", velkor::gbox(stdscr, 1, 25, 7, 40));
    result("leave", velkor::gline(stdscr, 3, 40, 3, 46));
    result("through", velkor::gline(stdscr, 5, 20, 5, 45));
    // A window boxed around its edges.
    WINDOW* win = newwin(5, 12, 10, 2);
    result("box_win", velkor::gbox_win(win));
    // A box cleared again, and a line partly cleared.
    result("box2", velkor::gbox(stdscr, 10, 25, 14, 35));
    result("clear_box", velkor::gclear_box(stdscr, 10, 25, 14, 35));
    result("line", velkor::gline(stdscr, 17, 2, 17, 12));
    result("clear_line", velkor::gclear_line(stdscr, 17, 8, 17, 12));
    // Refused lines and boxes: nothing is drawn.
    result("same", velkor::gline(stdscr, 20, 5, 20, 5));
    result("diagonal", velkor::gline(stdscr, 20, 5, 21, 6));
    result("outside", velkor::gline(stdscr, 20, 70, 20, COLS));
    result("clear_same", velkor::gclear_line(stdscr, 20, 5, 20, 5));
    // A box whose bottom is below the screen: only its top side is drawn.
    result("bad_box", velkor::gbox(stdscr, 19, 60, LINES + 1, 70));
    result("bad_clear_box", velkor::gclear_box(stdscr, 0, 70, 2, COLS + 1));
    logline(results);

    std::string masks;
    for (auto [r, c] : {std::pair{4, 5}, {4, 2}, {4, 8}, {1, 5}, {7, 5}, {4, 15}, {1, 25}, {1, 40}, {7, 25},
                        {7, 40}, {3, 40}, {5, 25}, {5, 40}, {5, 20}, {17, 2}, {17, 7}, {17, 8}, {10, 25}, {19, 60}, {20, 60}})
        masks += mask_at(stdscr, r, c) + " ";
    for (auto [r, c] : {std::pair{0, 0}, {0, 11}, {4, 0}, {4, 11}, {2, 0}}) masks += "w" + mask_at(win, r, c) + " ";
    logline(masks);

    refresh();
    wrefresh(win);
    mvaddstr(22, 0, "drawn");
    refresh();
    getch();
    delwin(win);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init("Usage: %s [-l log] box [-w] line... | pause seconds | lines", argv[0]);
    int c;
    while ((c = getopt(argc, argv, "+l:")) != -1) {
        if (c == 'l')
            logfile = std::fopen(optarg, "w");
        else
            velkor::error(velkor::ERR_USAGE, nullptr);
    }
    if (optind >= argc) velkor::error(velkor::ERR_USAGE, nullptr);
    std::string mode = argv[optind];
    int sub_argc = argc - optind;
    char** sub_argv = argv + optind;
    int status = 0;
    if (mode == "box")
        status = run_box(sub_argc, sub_argv);
    else if (mode == "pause")
        status = run_pause(sub_argc, sub_argv);
    else if (mode == "lines")
        status = run_lines();
    else
        velkor::error(velkor::ERR_USAGE, nullptr);
    if (logfile) std::fclose(logfile);
    return status;
}
