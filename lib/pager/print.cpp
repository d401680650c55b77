// Printing: a range of the pager's pages, as shown, written to the print
// command through a pipe.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "pager_screen.h"

namespace velkor {

namespace {

// Both hold zero-based page numbers, one less than what the user types: "3" is stored as 2.
// pager_print_ask_range sets them, and pager_print_pages may use them only after it has answered
// 1.
int print_first = 0;
int print_last = 0;

void bold_at(int col, const char* text) {
    WINDOW* m = pager_win.msg;
    wmove(m, 0, col);
    wattron(m, A_BOLD);
    waddstr(m, text);
    wattroff(m, A_BOLD);
    wclrtoeol(m);
}

// Starts the command with its standard output and standard error on the
// file that is shown once the screen has ended.
FILE* start_print(const char* command) {
    // The command inherits descriptors 1 and 2 as they are when it starts, so they point at the
    // held file just for the popen call and are put back afterwards. Flushing first keeps text the
    // program had already buffered out of that file.
    const int held = pager_held_fd();
    int saved_out = -1, saved_err = -1;
    if (held >= 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out = ::fcntl(1, F_DUPFD_CLOEXEC, 0);
        saved_err = ::fcntl(2, F_DUPFD_CLOEXEC, 0);
        // A descriptor is redirected only when its copy exists, since otherwise it could not be
        // restored.
        if (saved_out >= 0) ::dup2(held, 1);
        if (saved_err >= 0) ::dup2(held, 2);
    }
    FILE* f = velkor::popen(command, "w");
    if (saved_out >= 0) {
        ::dup2(saved_out, 1);
        ::close(saved_out);
    }
    if (saved_err >= 0) {
        ::dup2(saved_err, 2);
        ::close(saved_err);
    }
    return f;
}

}  // namespace

const std::string& pager_print_command() {
    static std::string command;
    static bool chosen = false;
    // The choice is made on the first call and kept, so later changes to the environment have no
    // effect. An empty variable counts as unset.
    if (!chosen) {
        chosen = true;
        const char* v = nullptr;
        if (!pager.profile->text_source) v = std::getenv("DBPRINT");
        if (!v || !*v) v = std::getenv("PRINTCMD");
        command = v && *v ? v : "lp -s";
    }
    return command;
}

int pager_print_ask_range() {
    const int dflt = pager.cur_page + 1;
    bold_at(0, "Print pages - From:");
    int n = pager_read_number(20, 5, dflt, 5);
    print_first = n - 1;
    // Until the input's end is reached, npages counts just the pages read so far, so reading on
    // must come before the range check.
    if (print_first >= pager.npages && !pager.eof) pager_read_to_page(print_first);
    if (print_first >= pager.npages) {
        char text[64];
        if (pager.npages == 1) std::snprintf(text, sizeof text, "There is only 1 page!");
        else std::snprintf(text, sizeof text, "There are only %d pages!", pager.npages);
        pager_complain(text);
        return 0;
    }
    if (print_first < 0) {
        pager_message("");
        return 0;
    }
    wmove(pager_win.msg, 0, 26);
    wattron(pager_win.msg, A_BOLD);
    waddstr(pager_win.msg, "To:");
    wattroff(pager_win.msg, A_BOLD);
    n = pager_read_number(30, 5, dflt, 5);
    print_last = n - 1;
    // Tested before the order check, so that an answer of 0 clears the row quietly instead of
    // drawing the complaint below.
    if (print_last < 0) {
        pager_message("");
        return 0;
    }
    if (print_last < print_first) {
        pager_complain("\"From\" page must not be greater than \"To\" page");
        return 0;
    }
    return 1;
}

int pager_print_write(FILE* out, int first, int last) {
    for (const std::string& h : pager.header) {
        std::fputs(h.c_str(), out);
        std::putc('\n', out);
    }
    // The pages must already be in the store. A page ends at its first item without text; with 20
    // items per page, one holding 12 lines is followed by a form feed unless it is the last
    // printed.
    for (int p = first; p <= last; ++p) {
        const pager_line* items = pager.pages[p].items.get();
        int n = 0;
        for (; n < pager.items_per_page && items[n].text; ++n) {
            std::fputs(items[n].text.get(), out);
            std::putc('\n', out);
        }
        // A page the input broke early keeps its break in the printout.
        if (n < pager.items_per_page && p < last) std::putc('\f', out);
    }
    return last - first + 1;
}

void pager_print_pages() {
    if (pager.no_data) {
        beep();
        return;
    }
    if (!pager_print_ask_range()) return;
    if (print_last >= pager.npages && !pager.eof) pager_read_to_page(print_last);
    // A "To" page past the end is cut back, while such a "From" page was refused. With 5 pages, 3
    // to 9 becomes indexes 2 to 4, and 3 pages are printed.
    if (print_last >= pager.npages) print_last = pager.npages - 1;

    // A command that stops reading must not end the program with the
    // terminal left in curses mode; the print command itself gets SIGPIPE
    // as the program had it.
    int status = 0;
    int printed = 0;
    {
        // The block keeps this object alive through pclose, which can still write buffered lines
        // into the pipe.
        velkor::pipe_ignored quiet_pipe;
        FILE* out = start_print(pager_print_command().c_str());
        if (!out) {
            pager_complain("Can't execute PRINTCMD! Consult your administrator.");
            return;
        }
        pager_message("Please wait...");
        wnoutrefresh(pager_win.msg);
        doupdate();
        printed = pager_print_write(out, print_first, print_last);
        status = velkor::pclose(out);
    }
    if (status != 0) {
        pager_complain("Print failed. Please exit & check for error messages.");
        return;
    }
    char text[64];
    if (printed == 1) std::snprintf(text, sizeof text, "1 page sent to the printer.");
    else std::snprintf(text, sizeof text, "%d pages sent to the printer.", printed);
    pager_message(text);
}

}  // namespace velkor
