// Menu's GUI front end: the top menu shown as a button bar or a menu
// window of the GUI server, submenus sent as cascades, and the server's
// requests served: options run as children with a dialog of their own,
// menus torn away as Menu processes of their own, shells in terminal
// windows, help, and the runs audited when their children end.
//
// Signals only leave a note: the child-exit handler records that a child
// ended and the hangup handler which signal came.  The request loop acts
// on the notes, after a read the signal interrupted (no SA_RESTART) and
// after each request, so that the audit command, which forks and waits,
// never runs inside a handler.
#ifdef VELKOR_GUI

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>

#include "gui.h"
#include "guitext.h"
#include "menu.h"
#include "process.h"
#include "shell.h"

namespace velkor::menus {

std::string gui_last_widget;

namespace {

// Longest request line served.
constexpr std::size_t REQUEST_SIZE = 32768;
// Entries of the menu registry.
constexpr std::size_t REGISTRY_SIZE = 200;

menu_rec* top = nullptr;
// Every menu read for sending; they stay until Menu ends.
std::vector<std::unique_ptr<menu_rec>> menus_kept;
// Widget name -> menu.
std::unordered_map<std::string, menu_rec*> registry;
// The expanded title of the top menu when a menu was last sent.
std::string appl_title;
std::string host;

// Audited option runs still going: (process id, expanded label).
std::vector<std::pair<pid_t, std::string>> children;
// Every child started and not yet collected.
std::set<pid_t> running;

volatile sig_atomic_t child_ended = 0;
volatile sig_atomic_t hangup_signal = 0;
bool loop_started = false;
bool finished = false;

void on_child(int) { child_ended = 1; }
void on_hangup(int sig) { hangup_signal = sig; }

// A message of the front end on standard error (the dialog).
void note(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

[[noreturn]] void fatal(const std::string& text) {
    note(text);
    velkor::die(1);
}

std::string quoted(const std::string& text) { return velkor::slosh_str(text); }

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool registry_add(const std::string& widget, menu_rec* menu) {
    if (!registry.count(widget) && registry.size() >= REGISTRY_SIZE) return false;
    registry[widget] = menu;
    return true;
}

// The menu a widget names; the name is remembered as the widget of the
// menu last addressed.
menu_rec* lookup(std::string_view name) {
    const std::size_t start = name.find_first_not_of(" \t");
    name = start == std::string_view::npos ? std::string_view() : name.substr(start);
    gui_last_widget = std::string(name);
    const auto it = registry.find(gui_last_widget);
    return it == registry.end() ? nullptr : it->second;
}

// Reads a menu file for sending; none when it cannot be shown.  A menu
// with a dynamic title or labels is sent again after options with
// directives ran; when such a menu's options also change the environment
// it runs as a Menu process of its own (type 1).
std::unique_ptr<menu_rec> AllocMenu(const std::string& spec) {
    auto menu = std::make_unique<menu_rec>();
    menu->file = velkor::glob(spec);
    menu->name = menu_base_name(menu->file);
    seen_dynamic = false;
    seen_option_directives = false;
    if (readmenu(*menu) < 0) return nullptr;
    if (seen_dynamic) {
        menu->resend = true;
        if (menu->type == MENU_NORMAL && seen_option_directives) menu->type = MENU_APPLICATION;
    }
    return menu;
}

menu_rec* keep(std::unique_ptr<menu_rec> menu) {
    menus_kept.push_back(std::move(menu));
    return menus_kept.back().get();
}

// Whether an option is offered: its capability expression grants it and
// its when list holds.  Both are tested once and then dropped.
bool option_offered(option_rec& o) {
    if (o.capabilities) {
        const velkor::cap_rights rights;
        if (rights.has_cap(o.capabilities->c_str()) != 1) return false;
    }
    if (!o.when.empty() && !do_directives(o.when)) return false;
    o.capabilities.reset();
    o.when.clear();
    return true;
}

using option_sender = bool (*)(const std::string& widget, option_rec& o, int index);

// A menu-window option: an action, or a submenu that opens as a cascade
// (normal and pulldown menus) or runs as a Menu process of its own
// (application and button-bar menus).
bool send_window_option(const std::string& widget, option_rec& o, int) {
    const std::string label = quoted(*o.expanded_label);
    if (!o.submenu) {
        velkor::GUI_rpc("%s Action \"%s\"", widget.c_str(), label.c_str());
        return true;
    }
    const std::unique_ptr<menu_rec> sub = AllocMenu(*o.submenu);
    if (!sub) return false;
    const unsigned type = (o.flags & OPT_APPLICATION) ? MENU_APPLICATION : sub->type;
    if (type == MENU_NORMAL || type == MENU_PULLDOWN) {
        velkor::GUI_rpc("%s Submenu %s \"%s\"", widget.c_str(), sub->name.c_str(), label.c_str());
        return true;
    }
    velkor::GUI_rpc("%s Action \"%s ...\"", widget.c_str(), label.c_str());
    o.action = exec_menu_action(type == MENU_BUTTONBAR, shell_allowed, *o.submenu);
    o.flags |= OPT_NOSETSID;
    o.submenu.reset();
    return true;
}

// A button-bar option: a submenu runs as a Menu process of its own; only
// options with a button label are sent.
bool send_button(const std::string& widget, option_rec& o, int index) {
    if (o.submenu) {
        if (!o.button) o.button = submenu_button(*o.submenu);
        o.action = exec_menu_action(false, shell_allowed, *o.submenu);
        o.flags |= OPT_NOSETSID;
        o.submenu.reset();
    }
    if (!o.button) return true;
    if (velkor::gui_conn.version < 6) {
        velkor::GUI_rpc("%s Button %d \"%s\"", widget.c_str(), index, quoted(*o.button).c_str());
    } else {
        velkor::GUI_rpc("%s Button %d \"%s\" \"%s\" %s", widget.c_str(), index, quoted(*o.button).c_str(),
                        quoted(o.tip ? *o.tip : o.label).c_str(), o.icon ? o.icon->c_str() : "");
    }
    return true;
}

// Drops the open batch unsent.
void batch_drop() {
    velkor::gui_conn.batch_open = false;
    velkor::gui_conn.batch_has = false;
    velkor::gui_conn.batch.clear();
}

// Sends a menu under the widget: its title and options in one collecting
// batch; the reply names the cascades of the submenus, which are read now
// and sent when the server asks for them.  Without a menu, the cascade
// the widget names (the SendMenu request).  1 when sent, 0 when not.
int SendMenu(const std::string& widget, menu_rec* menu, option_sender send) {
    if (!menu) {
        menu = lookup(widget);
        if (!menu) fatal("SendMenu: cannot find menu object \"" + widget + "\"");
        velkor::setenv("MENU_TITLE", velkor::glob(top->title.value_or("")).c_str());
        if (!menu->directives.empty() && !do_directives(menu->directives)) return 0;
        if (menu->resend && std::find(top->dynamic_menus.begin(), top->dynamic_menus.end(), menu) ==
                                top->dynamic_menus.end())
            top->dynamic_menus.push_back(menu);
    }
    menu->widget = widget;
    appl_title = velkor::glob(top->title.value_or(""));
    const std::string title = velkor::glob(menu->title.value_or(""));
    if (menu->audit) run_audit(-1, title);

    velkor::GUI_begin(1);
    velkor::GUI_rpc("%s Title \"%s\"", widget.c_str(), quoted(title).c_str());
    auto& opts = menu->options;
    for (std::size_t j = 0; j < opts.size();) {
        option_rec& o = *opts[j];
        if (!option_offered(o)) {
            opts.erase(opts.begin() + static_cast<std::ptrdiff_t>(j));
            continue;
        }
        o.expanded_label = velkor::glob(o.label);
        velkor::setenv("TITLE", o.expanded_label->c_str());
        velkor::setenv("MENU_OPTION", o.expanded_label->c_str());
        if (!send(widget, o, static_cast<int>(j))) {
            batch_drop();
            return 0;
        }
        ++j;
    }
    menu->count = static_cast<std::uint16_t>(opts.size());
    velkor::GUI_rpc("%s EndMenu succeed", widget.c_str());
    const std::optional<std::string> reply = velkor::GUI_commit();

    const std::vector<std::string> words = gui_words(reply.value_or(""));
    for (std::size_t j = 0; j < opts.size() && j + 1 < words.size(); ++j) {
        option_rec& o = *opts[j];
        if (!o.submenu) continue;
        std::unique_ptr<menu_rec> sub = AllocMenu(*o.submenu);
        if (!sub) {
            note("SendMenu: cannot read " + *o.submenu);
            continue;
        }
        // The option's checks come first whenever the cascade is used.
        directive_list joined = std::move(o.directives);
        joined.insert(joined.end(), sub->directives.begin(), sub->directives.end());
        sub->directives = std::move(joined);
        o.directives.clear();
        if (!registry_add(words[j + 1], keep(std::move(sub)))) fatal("SendMenu: cannot add menu to hash table");
    }
    velkor::unsetenv("TITLE");
    velkor::unsetenv("MENU_OPTION");
    return 1;
}

// The title and the dynamic labels of a menu sent again.
void ReSend(menu_rec& menu) {
    const std::string& widget = menu.widget;
    if (menu.dynamic_title)
        velkor::GUI_rpc("%s Newtitle \"%s\"", widget.c_str(), quoted(velkor::glob(menu.title.value_or(""))).c_str());
    for (std::size_t j = 0; j < menu.options.size(); ++j) {
        option_rec& o = *menu.options[j];
        if (!(o.flags & OPT_DYNAMIC)) continue;
        o.expanded_label = velkor::glob(o.label);
        velkor::GUI_rpc("%s Update %d \"%s\"", widget.c_str(), static_cast<int>(j), quoted(*o.expanded_label).c_str());
    }
}

// The checks of a run: the menu-level directives of each menu of the
// cascade path that has any, then the option's own list.
bool run_checks(option_rec& o, const std::vector<std::string>& path) {
    for (const std::string& w : path) {
        menu_rec* m = lookup(w);
        if (!m) {
            note("Menu: cannot find menu object \"" + w + "\"");
            continue;
        }
        if (m->has_directives && !do_directives(m->directives)) return false;
    }
    current_option = &o;
    const bool passed = do_directives(o.directives) != 0;
    current_option = nullptr;
    return passed;
}

// The child of a run, after the fork: a connection of its own for the
// checks of a cascade's option, then the action through a terminal window
// or the environment's shell.  Returns only when it cannot run it.
int option_child(bool checks_here, option_rec& o, const std::vector<std::string>& path) {
    // The parent's connection is dropped by its descriptors: closing its
    // streams would send what they still hold a second time.
    for (FILE* f : {velkor::gui_conn.in, velkor::gui_conn.out})
        if (f) ::close(::fileno(f));
    velkor::gui_conn.in = velkor::gui_conn.out = nullptr;
    batch_drop();
    if (!velkor::GUI_open()) {
        note(velkor::GUI_errmsg());
        return 1;
    }
    if (checks_here && !run_checks(o, path)) return 1;
    velkor::setenv("DBLOCKID", std::to_string(::getpid()).c_str());
    const std::string& action = *o.action;
    velkor::spawn_spec spec;
    const char* name;
    if (o.flags & OPT_NEEDTTY) {
        // Descriptor 3 is the terminal window inside it, 4 the dialog;
        // the programs in the window use the terminal, not the GUI.
        name = "xterm";
        spec = velkor::spawn_spec::command(
            "xterm", {"xterm", "-ut", "-T", env_or_empty("TITLE"), "-geom", env_or_empty("GUI_GEOM"), "-e",
                      velkor::command_shell(), "-c", needtty_command(action, o.flags, std::getenv("LOGNAME"))});
        spec.fds = {{0, 0}, {1, 1}, {2, 2}, {4, 2}};
        spec.env.push_back("GUI_ENABLED");
    } else {
        if (!(o.flags & OPT_NOSETSID)) ::setsid();
        name = velkor::command_shell();
        velkor::setenv("TERM", "dumb");
        spec = velkor::spawn_spec::shell(action.c_str());
        spec.fds = {{0, 0}, {1, 1}, {2, 2}, {3, 1}};
    }
    spec.close_others = true;
    errno = velkor::spawn_exec(spec);
    velkor::error(velkor::ERR_SYS, "exec of %s failed", name);
    return 255;
}

// Runs an option: a dialog of its own as standard input, output and
// error, the checks (here for the top menu, in the child otherwise, so
// that their variables stay out of Menu), then the action in a child
// that Menu does not wait for.  The child's process id; 1 when the checks
// passed and there is no action; 0 when the checks failed; -1 when it
// could not be started.
int run_option(menu_rec& menu, option_rec& o, const std::vector<std::string>& path) {
    if (!o.expanded_label) o.expanded_label = velkor::glob(o.label);
    const std::string label = *o.expanded_label;
    const std::optional<std::string> saved_dialog =
        std::getenv("GUI_DIALOG") ? std::optional<std::string>(std::getenv("GUI_DIALOG")) : std::nullopt;
    int dialog_fd = -1;
    const std::optional<std::string> dialog = velkor::GUI_dialog(label.c_str(), dialog_fd, true);
    if (!dialog) {
        note(velkor::GUI_errmsg());
        return -1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    int saved[3];
    for (int fd = 0; fd < 3; ++fd) {
        saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        ::dup2(dialog_fd, fd);
    }
    if (dialog_fd > 2) ::close(dialog_fd);
    velkor::setenv("GUI_DIALOG", dialog->c_str());
    velkor::setenv("MENU_OPTION", label.c_str());
    velkor::setenv("TITLE", label.c_str());

    const auto restore = [&]() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int fd = 0; fd < 3; ++fd) {
            if (saved[fd] >= 0) {
                ::dup2(saved[fd], fd);
                ::close(saved[fd]);
            } else {
                ::close(fd);
            }
        }
        if (saved_dialog)
            velkor::setenv("GUI_DIALOG", saved_dialog->c_str());
        else
            velkor::unsetenv("GUI_DIALOG");
    };

    const bool is_top = &menu == top;
    if (is_top && !run_checks(o, path)) {
        restore();
        return 0;
    }
    if (!o.action) {
        restore();
        return 1;
    }
    velkor::GUI_flush();
    velkor::spawned child = velkor::spawn_function(velkor::spawn_spec{}, [&]() -> int {
        for (int fd : saved)
            if (fd >= 0) ::close(fd);
        return option_child(!is_top, o, path);
    });
    restore();
    if (!child) return -1;
    running.insert(child.pid);
    if (o.flags & OPT_AUDIT) children.emplace_back(child.pid, label);
    return child.pid;
}

// Collects every child that ended, without waiting, and audits the runs
// that asked for it: the exit status, 10 for a signal.
void reap_children() {
    set_action(SIGCHLD, on_child);
    child_ended = 0;
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) break;
        running.erase(pid);
        const auto it = std::find_if(children.begin(), children.end(), [pid](const auto& c) { return c.first == pid; });
        if (it == children.end()) continue;
        const int code = WIFSIGNALED(status) ? 10 : WEXITSTATUS(status);
        const std::string label = std::move(it->second);
        children.erase(it);
        run_audit(code, label);
    }
}

// The runs that ended are audited with their statuses, those still going
// with -1; the connection closes.
void gui_finish() {
    if (finished) return;
    finished = true;
    set_action(SIGCHLD, SIG_DFL);
    reap_children();
    set_action(SIGCHLD, SIG_DFL);
    for (const auto& [pid, label] : children) run_audit(-1, label);
    children.clear();
    if (velkor::gui_conn.in) velkor::GUI_close();
}

void on_die(int) {
    if (loop_started) gui_finish();
}

[[noreturn]] void gui_hangup() {
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) set_action(sig, SIG_IGN);
    gui_finish();
    velkor::die(10);
}

void gui_exit() {
    if (!top->after) return;
    velkor::GUI_rpc("%s Title \"Exiting %s\"", env_or_empty("GUI_DIALOG").c_str(), quoted(appl_title).c_str());
    velkor::run_command_quiet(top->after->c_str());
}

// The option index of a request: a decimal number below the option count.
std::optional<std::size_t> option_index(const std::string& word, const menu_rec& menu) {
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::size_t n = std::stoul(word);
    if (n >= menu.options.size()) return std::nullopt;
    return n;
}

void RunOpt(const std::vector<std::string>& w) {
    if (w.size() > 3) velkor::setenv("GUI_GEOM", w[3].c_str());
    const std::string widget = w.size() > 1 ? w[1] : std::string();
    menu_rec* menu = lookup(widget);
    if (!menu) {
        note("Menu: cannot find menu object \"" + widget + "\"");
        return;
    }
    const auto index = option_index(w.size() > 2 ? w[2] : std::string(), *menu);
    if (!index) return;
    option_rec& o = *menu->options[*index];
    const std::vector<std::string> path(w.begin() + std::min<std::size_t>(w.size(), 4), w.end());
    if (run_option(*menu, o, path) == -1) note("Menu: cannot execute - " + o.action.value_or(""));
    velkor::GUI_begin(0);
    if (menu == top && (o.flags & OPT_HAS_DIRECTIVES)) {
        ReSend(*top);
        for (menu_rec* m : top->dynamic_menus) ReSend(*m);
    }
    velkor::GUI_rpc("%s Release", widget.c_str());
    velkor::GUI_commit();
}

void TearAway(const std::vector<std::string>& w) {
    if (w.size() > 2) velkor::setenv("GUI_GEOM", w[2].c_str());
    const std::string widget = w.size() > 1 ? w[1] : std::string();
    menu_rec* menu = lookup(widget);
    if (!menu) {
        note("Menu: cannot find menu object \"" + widget + "\"");
        return;
    }
    option_rec o;
    o.label = menu->title.value_or("");
    o.action = exec_menu_action(false, shell_allowed, menu->file);
    o.flags = OPT_NOSETSID;
    if (run_option(*menu, o, {}) == -1) note("Menu: cannot tear away " + widget);
    velkor::GUI_rpc("%s Release", widget.c_str());
}

// The shell command of the shell escape, with the swap to the logged-in
// user decided: the text run and whether it goes through idswap.
std::pair<std::string, bool> shell_text() {
    const std::string& sc = shell_escape_command();
    const bool plus = !sc.empty() && sc.front() == '+';
    const std::string rest = plus ? sc.substr(1) : sc;
    if (geteuid() != 0) return {rest, false};
    // A shell as root without the swap: only the application's own command
    // line may ask for it.
    if (plus && shell_from_options)
        return {"PS1='# '; LOGNAME=" + env_or_empty("LOGNAME") + " ; export PS1 LOGNAME; " + rest, false};
    return {rest, true};
}

void RunShell(const std::vector<std::string>& w) {
    if (!shell_allowed) return;
    const std::string geometry = w.size() > 1 ? w[1] : std::string();
    const auto [command, swap] = shell_text();
    velkor::vec args;
    if (swap) args = {"idswap", env_or_empty("LOGNAME")};
    for (const char* a : {"xterm", "-title"}) args.emplace_back(a);
    args.push_back(shell_window_title(std::getenv("APPL_TITLE"), host));
    for (const char* a : {"-n", "Shell", "-geometry"}) args.emplace_back(a);
    args.push_back(geometry);
    args.emplace_back("-e");
    args.emplace_back(velkor::command_shell());
    args.emplace_back("-c");
    args.push_back(command);
    const std::string program = args.front();

    // The child's end must not be missed while it starts: the signal waits
    // until the loop collects it.
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &old);
    velkor::GUI_flush();
    const velkor::spawned child = velkor::spawn_function(velkor::spawn_spec{}, [&]() -> int {
        velkor::unsetenv("GUI_GEOM");
        velkor::unsetenv("GUI_DIALOG");
        velkor::unsetenv("TITLE");
        velkor::unsetenv("MENU_TITLE");
        velkor::unsetenv("MENU_OPTION");
        velkor::spawn_spec spec = velkor::spawn_spec::command(program, args);
        spec.close_others = true;
        spec.clear_mask = true;
        errno = velkor::spawn_exec(spec);
        velkor::error(velkor::ERR_SYS, "exec of %s failed", program.c_str());
        return 255;
    });
    const int err = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!child) {
        errno = child.error ? child.error : err;
        velkor::error(velkor::ERR_SYS, "fork failed");
        return;
    }
    running.insert(child.pid);
}

void SendHelp(const std::vector<std::string>& w) {
    const std::string widget = w.size() > 1 ? w[1] : std::string();
    menu_rec* menu = lookup(widget);
    if (!menu) fatal("SendHelp: cannot find menu object \"" + widget + "\"");
    const std::string index_word = w.size() > 2 ? w[2] : std::string();
    const std::string third = w.size() > 3 ? w[3] : std::string();
    const auto index = option_index(index_word, *menu);
    const maybe_text* help = nullptr;
    if (index && menu->options[*index]->help)
        help = &menu->options[*index]->help;
    else if (menu->help)
        help = &menu->help;
    if (!help) return;
    velkor::GUI_rpc("%s ShowHelp %s %d \"%s\"", widget.c_str(), third.c_str(), std::atoi(index_word.c_str()),
                    quoted(velkor::glob(**help)).c_str());
}

// Serves one request; false when Menu is to leave the loop.
bool serve(const std::string& line) {
    const std::vector<std::string> w = gui_words(line);
    if (w.empty() || w[0] == "{}") return true;
    const std::string& cmd = w[0];
    if (cmd == "SendMenu") {
        SendMenu(w.size() > 1 ? w[1] : std::string(), nullptr, send_window_option);
    } else if (cmd == "RunOpt") {
        RunOpt(w);
    } else if (cmd == "TearAway") {
        TearAway(w);
    } else if (cmd == "RunShell") {
        RunShell(w);
    } else if (cmd == "Help") {
        SendHelp(w);
    } else if (cmd == "exit") {
        gui_exit();
        return false;
    } else if (cmd == "ExitClient") {
        gui_exit();
        set_action(SIGHUP, SIG_IGN);
        const std::size_t at = line.find("ExitClient") + 10;
        for (const pid_t id : exit_client_ids(std::string_view(line).substr(at)))
            if (::kill(-id, SIGHUP) != 0) ::kill(id, SIGHUP);
        return false;
    } else {
        const std::size_t start = line.find_first_not_of(" \t");
        std::fprintf(stderr, "unknown GUI command - %s\n", line.c_str() + start);
        std::fflush(stderr);
    }
    return true;
}

// The menu-level directives of the top menu before it is shown, and the
// shell escape, which needs a terminal window.
void prepare_top() {
    velkor::setenv("MENU_TITLE", velkor::glob(top->title.value_or("")).c_str());
    if (!top->directives.empty() && !do_directives(top->directives)) velkor::die(1);
    if (shell_allowed && !velkor::inpath("xterm")) shell_allowed = false;
}

void ButtonBar() {
    // A session of its own; a Menu that leads its group already keeps it
    // (EPERM).
    (void)::setsid();
    prepare_top();
    std::string icon;
    if (velkor::gui_conn.version > 5 && top->icon) icon = " -icon \"" + quoted(*top->icon) + "\"";
    velkor::GUI_title(velkor::glob(top->title.value_or("")));
    const auto widget = velkor::GUI_window("ButtonBar", " -name %s -shell %d%s", top->name.c_str(),
                                           shell_allowed ? 1 : 0, icon.c_str());
    if (!widget) velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());
    velkor::setenv("GUI_TOPLEV", widget->c_str());
    if (!registry_add(*widget, top)) fatal("ButtonBar: cannot add menu to hash table");
    if (!SendMenu(*widget, top, send_button)) velkor::die(1);
    const char* title = std::getenv("APPL_TITLE");
    velkor::GUI_rpc("%s Welcome \"%s\" \"%s\" \"%s\" \"%s\" \"%s\"", widget->c_str(),
                    quoted(title && *title ? title : appl_title).c_str(), quoted(env_or_empty("APPL_VERSION")).c_str(),
                    quoted(env_or_empty("APPL_LOGO")).c_str(), quoted(env_or_empty("APPL_COPYRIGHT")).c_str(),
                    quoted(env_or_empty("QV_CUSTOMER")).c_str());
}

void MenuWindow() {
    prepare_top();
    velkor::GUI_title(velkor::glob(top->title.value_or("")));
    const auto widget =
        velkor::GUI_window("MenuWindow", " -name %s -shell %d", top->name.c_str(), shell_allowed ? 1 : 0);
    if (!widget) velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());
    if (!registry_add(*widget, top)) fatal("MenuWindow: cannot add menu to hash table");
    if (!SendMenu(*widget, top, send_window_option)) velkor::die(1);
}

}  // namespace

void gui_main(bool bar) {
    if (!velkor::GUI_open()) velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());
    velkor::gui_conn.winversion = 1;
    gui_version = velkor::gui_conn.version;
    host = velkor::QVuname();

    const char* dialog_env = std::getenv("GUI_DIALOG");
    if (!dialog_env || !*dialog_env) {
        if (bar && !std::getenv("GUI_GEOM")) velkor::setenv("GUI_GEOM", "+0+0");
        const char* appl = std::getenv("APPL_TITLE");
        const std::string title =
            std::string("Starting ") + (appl ? std::string(appl) : menu_base_name(velkor::glob(top_menu)));
        int fd = -1;
        const auto dialog = velkor::GUI_dialog(title.c_str(), fd, true);
        if (!dialog) velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());
        velkor::setenv("GUI_DIALOG", dialog->c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        for (int target = 0; target < 3; ++target) ::dup2(fd, target);
        if (fd > 2) ::close(fd);
    }

    std::unique_ptr<menu_rec> read = AllocMenu(top_menu);
    if (!read) velkor::die(1);
    top = keep(std::move(read));
    if (bar || top->type == MENU_BUTTONBAR)
        ButtonBar();
    else
        MenuWindow();

    set_action(SIGHUP, on_hangup);
    set_action(SIGINT, on_hangup);
    set_action(SIGTERM, on_hangup);
    set_action(SIGCHLD, on_child);
    velkor::set_die_hook(on_die);
    loop_started = true;

    std::string line;
    for (;;) {
        if (hangup_signal) gui_hangup();
        // While children run, the wait is short: one that ends just before
        // the read starts is collected a second later at the latest.
        const int wait = running.empty() ? -1 : 1;
        if (!velkor::GUI_read_msg(line, REQUEST_SIZE, wait)) {
            if (errno == EINTR || (wait > 0 && errno == 0)) {
                if (child_ended || wait > 0) reap_children();
                continue;
            }
            break;
        }
        set_action(SIGCHLD, SIG_DFL);
        const bool go_on = serve(line);
        reap_children();
        if (!go_on) break;
    }
    gui_finish();
}

}  // namespace velkor::menus

#endif
