// actodeck: the table-and-methods browser.  It pages the rows of one
// table, lets the user choose rows and runs the table's methods on them
// through the method runner, then reloads the table and finds the current
// and the chosen rows again by their key columns.
//
// This file holds the program's start-up: options, descriptors, the
// environment it clears and sets, the table, its columns and keys, the
// method list and the start-up method.  The other modules are methview
// (AD_* variables), settings (-E), runmeth (method runs), methmenu and
// methopts (the pop-ups).
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "actodeck.h"
#include "pager_screen.h"
#ifdef VELKOR_GUI
#include "pager_gui.h"
#endif

namespace velkor {

methbrowse_state deck;

namespace {

constexpr command_block COMMAND{
    "actodeck", "+bC:E:F:hIi:K:k:l:mpR:S:Tt:v:x:y:",
    "Usage: %s [-CIFTivxyEkKlRt] <table> [col...]"};

// The variables a caller may have left that would speak for another
// table or view.
constexpr const char* SCRUBBED[] = {"DBKEY",  "DBMETH",    "DBTABLE", "DBTITLE", "DBICON",  "DBLABEL",
                                    "DBTEXT", "DBICONVAR", "DBSHOW",  "NOCONFIRM", "AD_COLS", "AD_REFRESH",
                                    "AD_TABLE", "AD_LABEL", "AD_KEEP"};

#ifndef VELKOR_GUI
[[noreturn]] void no_tty() {
    velkor::error(ERR_SYS | ERR_EXIT, "Can't open \"%s\"", "/dev/tty");
    die(1);
}

// The terminal for the screen and for the methods: descriptor 3 when it
// is a terminal (copied onto standard output); otherwise standard output,
// reopened on /dev/tty when it is no terminal, becomes descriptor 3 too.
void terminal_descriptors() {
    if (::isatty(3)) {
        ::dup2(3, 1);
        return;
    }
    if (!::isatty(1)) {
        const int fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC);
        if (fd < 0) no_tty();
        ::dup2(fd, 1);
        ::close(fd);
    }
    ::dup2(1, 3);
}

// Keys come from the terminal.
void keys_from_tty() {
    const int fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
    if (fd < 0) no_tty();
    ::dup2(fd, 0);
    ::close(fd);
    std::clearerr(stdin);
}
#endif

// A class filter: words separated by blanks, commas, colons or slashes.
vec filter_words(const char* text) {
    vec words;
    std::string w;
    for (const char* p = text;; ++p) {
        if (*p == '\0' || std::strchr(" \t,:/", *p)) {
            if (!w.empty()) words.push_back(w);
            w.clear();
            if (*p == '\0') break;
        } else {
            w.push_back(*p);
        }
    }
    return words;
}

bool reloaded = false;

// The refresh check's reload, noted so that a method run knows whether
// the table was read again.
void deck_reload() {
    reloaded = true;
#ifdef VELKOR_GUI
    gui_reload();
#else
    pager_reload();
#endif
}

}  // namespace

bool deck_take_reloaded() {
    const bool r = reloaded;
    reloaded = false;
    return r;
}

int methbrowse_main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    pager_configure(pager_program::actodeck);
    const char* title_opt = nullptr;
    const char* key_opt = nullptr;
    const char* hilite_opt = nullptr;
    const char* keep_opt = nullptr;
    const char* startup_name = nullptr;
    int refresh = -1;
    bool watch = false;
#ifdef VELKOR_GUI
    bool icon_asked = false, table_view = false;
    const char* fixed_icon = nullptr;
    const char* label_opt = nullptr;
    gui_hook.button_bar = 1;
    gui_hook.menu_bar = 1;
#endif
    int c;
    while ((c = next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'C': deck.filter = filter_words(optarg); break;
        // Applied at once: the start-up clean-up below then removes what
        // its dictionary said about keys, titles and method lists.
        case 'E': settings_open(optarg); break;
        case 'F':
            if (optarg[0] == '!') pager.watch_command = optarg + 1;
            else pager.watch_path = optarg;
            watch = true;
            break;
        case 'R':
            if (!std::isdigit(static_cast<unsigned char>(optarg[0])))
                velkor::error(ERR_MSG | ERR_EXIT, "-R requires a numeric parameter greater than 0");
            refresh = std::atoi(optarg);
            break;
        case 'K': key_opt = optarg; break;
        case 'S': startup_name = optarg; break;
        case 'k': keep_opt = optarg; break;
        case 'l': hilite_opt = optarg; break;
        case 't': title_opt = optarg; break;
        case 'h': deck.no_title_line = true; break;
#ifdef VELKOR_GUI
        case 'b': gui_hook.button_bar = 0; break;
        case 'm': gui_hook.menu_bar = 0; break;
        case 'p': deck.props_shown = true; break;
        case 'I': icon_asked = true; break;
        case 'T': table_view = true; break;
        case 'i':
            if (optarg[0] == '#') fixed_icon = optarg;
            else deck.icon_opt = optarg;
            icon_asked = true;
            break;
        case 'x':
            deck.text_opt = optarg;
            icon_asked = true;
            break;
        case 'y':
            label_opt = optarg;
            icon_asked = true;
            break;
        case 'v':
            deck.iconvar_opt = optarg;
            icon_asked = true;
            break;
#else
        // The icon view and the window's bars belong to the GUI build.
        case 'b':
        case 'm':
        case 'p':
        case 'I':
        case 'T':
        case 'i':
        case 'x':
        case 'y':
        case 'v': break;
#endif
        default: velkor::error(ERR_USAGE, nullptr);
        }
    }
    deck.keep_opt = pager_keep_option(keep_opt);
    if (optind >= argc) velkor::error(ERR_USAGE, nullptr);
#ifndef VELKOR_GUI
    terminal_descriptors();
#endif
    const char* table = argv[optind++];
    deck.table = table;
    pager.title_row = !deck.no_title_line;

    for (const char* v : SCRUBBED) velkor::unsetenv(v);
    env_drop_private();
    velkor::setenv("METHID", std::to_string(::getpid()).c_str());
    velkor::setenv("INTERACTIVE", "TRUE");

    pager_open(table);
    db_table* t = pager.table.get();
#ifdef VELKOR_GUI
    // The icon options speak over the table's dictionary.
    if (fixed_icon) velkor::setenv("DBICON", fixed_icon);
    if (label_opt) velkor::setenv("DBLABEL", label_opt);
#endif
    // The table's data file is watched, so that a method that updates the
    // table reloads it only when its file changed.
    if (!pager.watch_is_data && pager.watch_path.empty() && pager.watch_command.empty() && !t->path.empty() &&
        t->path[0] != '!') {
        pager.watch_path = t->path;
        pager.watch_is_data = true;
    }
    pager.refresh_interval = refresh >= 0 ? refresh : (watch ? 5 : 0);

    const char* dbtitle = std::getenv("DBTITLE");
    const char* env_title = std::getenv("TITLE");
    pager.has_title = true;
    pager.title_given = title_opt != nullptr;
    if (title_opt) pager.title = title_opt;
    else if (dbtitle) pager.title = dbtitle;
    else if (env_title && *env_title) pager.title = env_title;
    else pager.title = "Untitled";
    velkor::setenv("AD_TITLE", pager.title.c_str());
    velkor::setenv("table", table);
    db_exprow(t);

    // Key columns first: they widen the fields each row is split into.
    const char* keys = key_opt ? key_opt : std::getenv("DBKEY");
    pager_set_key_columns(keys);
    std::vector<int> shown;
    for (int i = optind; i < argc; ++i) shown.push_back(pager_column(t, argv[i]));
    if (shown.empty())
        for (int i = 0; i < t->ncols; ++i) shown.push_back(i);
    pager_set_hilite(t, hilite_opt);
    pager_set_columns(t, shown);
    pager_set_keep(deck.keep_opt);
#ifdef VELKOR_GUI
    if (!table_view) {
        auto set = [](const char* v) { return std::getenv(v) != nullptr; };
        gui_hook.icon_view = icon_asked || db_getcol(t, "_IcOn_") >= 0 || db_getcol(t, "_IcOnVaR_") >= 0 ||
                             set("DBICON") || set("DBLABEL") || set("DBTEXT");
    }
#endif

    methlist_group(deck.list, deck.table, deck.filter ? &*deck.filter : nullptr);
    pager.menu_path = deck.list.path;
    startup_method(startup_name);

    // The start-up method may have changed the rows.
    pager_open(nullptr);
#ifdef VELKOR_GUI
    gui_hook.guimenu_list = guimenu_list;
    gui_hook.icon_send_data = icon_send_data;
    gui_hook.icon_properties = icon_properties;
    gui_hook.guimenu_method_msg = guimenu_method_msg;
    gui_hook.methods_outstanding = methods_outstanding;
    gui_hook.method_reap_async = method_reap_async;
    pager_hook.methmenu_reload = guimenu_reload;
    pager_hook.settings_apply = settings_apply;
    if (!gui_pager_init()) {
        gui_cleanup();
        return 0;
    }
    refresh_sys.reload = deck_reload;
    gui_loop();
    gui_cleanup();
    pager.table.reset();
    return 0;
#else
    keys_from_tty();

    pager_hook.methmenu_run = methmenu_run;
    pager_hook.methmenu_hotkey = methmenu_hotkey;
    pager_hook.options_menu = options_menu;
    pager_hook.methmenu_reload = methmenu_reload;
    pager_hook.settings_apply = settings_apply;
    refresh_sys.reload = deck_reload;
    if (!pager_init()) {
        pager_cleanup();
        return 0;
    }
    gchars_init();
    pager_command_loop();
    pager_cleanup();
    pager.table.reset();
    return 0;
#endif
}

}  // namespace velkor

int main(int argc, char** argv) { return velkor::methbrowse_main(argc, argv); }
