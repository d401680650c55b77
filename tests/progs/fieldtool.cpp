// Drives the field editors and the soft-key label store on a real
// terminal, for the screen tests.
//
//   fieldtool [-hobEN] [-k i,d,c] [-r rows] [-c col] [-l log] field len [text]
//       Edits a field of len cells at row 5, column 10 or col (marked by [ and ]),
//       or with -r a block of rows rows (marked by | on each row), over and
//       over with the same value; after each edit row 15 shows
//       "#n key changed=c [value]" and row 16 the insert mode and whether
//       the window kept the bold attribute; the log gets the same line.
//       F10, ^] or a failed edit ends it.  -h hidden input, -o overtype, -b bold
//       attribute, -E erase character ^H, -N start through newterm on
//       /dev/tty, -k edit keys (soft labels on, label i shows the mode).
//   fieldtool [-l log] slk
//       Labels the soft keys One..Eight, saves them at the first key,
//       relabels them A..H, reloads the saved ones at the second key and
//       ends at the third; the log gets the saved labels.
//   fieldtool [-N] [-l log] narrow
//       Starts curses and logs compat_narrow.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "screen.h"
#include "velkor.h"

namespace {

FILE* logfile = nullptr;

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

void logf(const char* fmt, const std::string& a) {
    if (!logfile) return;
    std::fprintf(logfile, fmt, a.c_str());
    std::fflush(logfile);
}

std::string key_name(int key) {
    if (key == -1) return "ERR";
    const char* name = keyname(key);
    return name ? name : std::to_string(key);
}

void setup_keys() {
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(50);
}

int run_field(int argc, char** argv, int rows, int col, chtype flags) {
    int len = std::atoi(argv[0]);
    std::string value = argc > 1 ? argv[1] : "";
    const int row = 5;
    int width = rows ? len / rows : len;

    if (rows) {
        for (int r = 0; r < rows; ++r) {
            mvaddch(row + r, col - 1, '|');
            mvaddch(row + r, col + width, '|');
        }
        for (int i = 0; i < static_cast<int>(value.size()) && i < len; ++i)
            mvaddch(row + i / width, col + i % width, flags & velkor::EDIT_HIDDEN ? ' ' : value[i]);
    } else {
        mvaddch(row, col - 1, '[');
        mvaddch(row, col + len, ']');
        mvaddstr(row, col, flags & velkor::EDIT_HIDDEN ? std::string(value.size(), ' ').c_str() : value.c_str());
    }
    mvaddstr(0, 0, "ready");
    refresh();

    for (int n = 1;; ++n) {
        bool changed = false;
        int key = rows ? velkor::getblock(stdscr, row, col, len, rows, flags, value, changed)
                       : velkor::getfield(stdscr, row, col, len, flags, value, changed);
        bool bold = (static_cast<chtype>(getattrs(stdscr)) & A_BOLD) != 0;
        std::string line = "#" + std::to_string(n) + " " + key_name(key) + " changed=" + (changed ? "1" : "0") +
                           " [" + value + "]";
        logf("%s\n", line);
        attrset(A_NORMAL);
        move(15, 0);
        clrtoeol();
        addstr(line.c_str());
        move(16, 0);
        clrtoeol();
        printw("mode=%s bold=%d", velkor::insert_mode ? "insert" : "overtype", bold ? 1 : 0);
        refresh();
        if (key == KEY_F(10) || key == 0x1d || key == -1) break;
    }
    return 0;
}

int run_slk() {
    static const char* const names[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"};
    for (int n = 1; n <= 8; ++n) slk_set(n, names[n - 1], 0);
    slk_refresh();
    mvaddstr(0, 0, "labels");
    refresh();
    getch();
    velkor::slk_labels saved = velkor::slk_save();
    for (int n = 1; n <= 8; ++n) slk_set(n, std::string(1, static_cast<char>('A' + n - 1)).c_str(), 0);
    slk_refresh();
    mvaddstr(0, 0, "popup   ");
    refresh();
    getch();
    velkor::slk_reload(saved);
    mvaddstr(0, 0, "restored");
    refresh();
    for (int n = 0; n < 8; ++n) logf("[%s]\n", saved.label[n].data());
    getch();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init("Usage: %s [-hobEN] [-k i,d,c] [-r rows] [-c col] [-l log] field|slk|narrow [len [text]]", argv[0]);
    int rows = 0, col = 10;
    chtype flags = 0;
    bool use_newterm = false, erase_ctrl_h = false, labels = false;
    int c;
    while ((c = getopt(argc, argv, "+hobENk:r:c:l:")) != -1) {
        switch (c) {
        case 'h': flags |= velkor::EDIT_HIDDEN; break;
        case 'o': velkor::insert_mode = 0; break;
        case 'b': flags |= A_BOLD; break;
        case 'E': erase_ctrl_h = true; break;
        case 'N': use_newterm = true; break;
        case 'k':
            if (std::sscanf(optarg, "%d,%d,%d", &velkor::edit_keys[0], &velkor::edit_keys[1],
                            &velkor::edit_keys[2]) != 3)
                velkor::error(velkor::ERR_USAGE, nullptr);
            labels = true;
            break;
        case 'r': rows = std::atoi(optarg); break;
        case 'c': col = std::atoi(optarg); break;
        case 'l': logfile = std::fopen(optarg, "w"); break;
        default: velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }
    if (optind >= argc) velkor::error(velkor::ERR_USAGE, nullptr);
    std::string mode = argv[optind++];
    if (mode == "slk") labels = true;
    if (mode == "field" && optind >= argc) velkor::error(velkor::ERR_USAGE, nullptr);

    if (erase_ctrl_h) {
        struct termios t;
        if (tcgetattr(0, &t) == 0) {
            t.c_cc[VERASE] = 8;
            tcsetattr(0, TCSANOW, &t);
        }
    }
    if (labels) slk_init(1);

    file_ptr tty_out, tty_in;
    std::unique_ptr<velkor::curses_screen> screen;
    if (use_newterm) {
        tty_out.reset(std::fopen("/dev/tty", "w"));
        tty_in.reset(std::fopen("/dev/tty", "r"));
        if (!tty_out || !tty_in) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Can't open /dev/tty");
        screen = std::make_unique<velkor::curses_screen>(std::getenv("TERM"), tty_out.get(), tty_in.get());
        if (!screen->ok()) velkor::error(velkor::ERR_EXIT, "Can't start the screen");
    } else {
        screen = std::make_unique<velkor::curses_screen>();
    }
    setup_keys();
    if (labels) {
        for (int n = 1; n <= 8; ++n) slk_set(n, ("F" + std::to_string(n)).c_str(), 1);
        if (velkor::edit_keys[0])
            slk_set(velkor::edit_keys[0], velkor::insert_mode ? "Insert" : "Overtype", 1);
        slk_refresh();
    }

    int status = 0;
    if (mode == "field") {
        status = run_field(argc - optind, argv + optind, rows, col, flags);
    } else if (mode == "slk") {
        status = run_slk();
    } else if (mode == "narrow") {
        logf("compat_narrow=%s\n", std::to_string(velkor::compat_narrow));
    } else {
        velkor::error(velkor::ERR_USAGE, nullptr);
    }
    screen.reset();
    if (logfile) std::fclose(logfile);
    return status;
}
