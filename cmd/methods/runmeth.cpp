// Method runs: a method goes to the method runner actrun with the table,
// its name and title, a prompt mode and a rows word; its properties travel
// in me_* variables and the chosen rows as a table stream on its standard
// input.  What the runner reports (its status, its error lines and, for a
// set_env method, the assignments it prints) decides whether the choice
// is cleared, the view changed and the table read again.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "actodeck.h"
#include "pager_screen.h"
#ifdef VELKOR_GUI
#include <sys/types.h>

#include <thread>
#include <vector>

#include "gui.h"
#include "pager_gui.h"
#endif

namespace velkor {

namespace {

// The most of a set_env method's output that is evaluated.
constexpr std::size_t OUTPUT_MAX = 32767;

void set_or_remove(const char* name, const std::string& value) {
    if (value.empty()) velkor::unsetenv(name);
    else velkor::setenv(name, value.c_str());
}

void set_flag(const char* name, bool on) { set_or_remove(name, on ? "TRUE" : ""); }

// The variables every run shares; the flag words that differ between a
// run from the menu and the start-up run are the caller's.
void set_common_vars(const meth_rec& m) {
    velkor::setenv("me_command", m.command.c_str());
    set_flag("me_lock", m.flags & METH_LOCK);
    set_flag("me_update", m.flags & METH_UPDATE);
    set_or_remove("me_form", m.form);
    set_or_remove("me_precmd", m.precmd);
    set_or_remove("me_audit", m.audit);
    set_or_remove("me_startcmd", m.startcmd);
    set_or_remove("me_endcmd", m.endcmd);
    set_or_remove("me_user", m.user);
    if (!m.user.empty()) set_flag("me_useronly", m.flags & METH_USER_ONLY);
}

// The runner's program: "$QVhome/bin/actrun", named by its path.
std::string runner_path() {
    const std::string runner = velkor::glob("$QVhome/bin/actrun");
    return runner.find('/') == std::string::npos ? "./" + runner : runner;
}

struct sigaction default_action() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    return sa;
}

// The line the child would have written when the runner cannot be run.
std::string exec_failure(int err, const char* what = "ACTRUN") {
    std::string line;
    if (const char* name = progname()) line = std::string(name) + ": ";
    return line + "Couldn't exec " + what + " - " + std::strerror(err);
}

// An owned pipe end.
struct fd_owner {
    int fd = -1;
    ~fd_owner() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool make_pipe(fd_owner& read_end, fd_owner& write_end) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) < 0) return false;
    read_end.fd = p[0];
    write_end.fd = p[1];
    return true;
}

#ifndef VELKOR_GUI
// The header and the chosen rows, in the order of the pages and lines.
std::string chosen_rows() {
    std::string text;
    char* buf = nullptr;
    std::size_t len = 0;
    if (FILE* mem = ::open_memstream(&buf, &len)) {
        db_puthdr(pager.table.get(), mem);
        std::fclose(mem);
        text.assign(buf, len);
    }
    std::free(buf);
    for (int p = 0; p < pager.npages; ++p) {
        const pager_page& pg = pager.pages[p];
        if (pg.nselected == 0) continue;
        for (int i = pager.page_head; i < pager.items_per_page && pg.items[i].text; ++i) {
            if (!pg.items[i].selected || !pg.items[i].raw) continue;
            const char* raw = pg.items[i].raw.get();
            text += raw;
            if (text.empty() || text.back() != '\n') text += '\n';
        }
    }
    return text;
}
#endif

// Feeds the rows and reads both outputs in one loop, so that neither side
// waits on a full pipe.  A runner that stops reading its rows ends the
// writing quietly; output beyond the limit is read and dropped.
void exchange(fd_owner& in, const std::string& rows, fd_owner& err, std::string& errtext, fd_owner& out,
              std::string& outtext, bool& cut) {
    std::size_t written = 0;
    if (in.fd >= 0) {
        ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) | O_NONBLOCK);
        if (rows.empty()) in.reset();
    }
    char buf[8192];
    while (in.fd >= 0 || err.fd >= 0 || out.fd >= 0) {
        struct pollfd pfd[3];
        int n = 0;
        int at_in = -1, at_err = -1, at_out = -1;
        if (in.fd >= 0) {
            pfd[n] = {in.fd, POLLOUT, 0};
            at_in = n++;
        }
        if (err.fd >= 0) {
            pfd[n] = {err.fd, POLLIN, 0};
            at_err = n++;
        }
        if (out.fd >= 0) {
            pfd[n] = {out.fd, POLLIN, 0};
            at_out = n++;
        }
        if (::poll(pfd, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (at_in >= 0 && pfd[at_in].revents) {
            const ssize_t w = ::write(in.fd, rows.data() + written, rows.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == rows.size()) in.reset();
        }
        auto drain = [&](fd_owner& fd, int at, std::string& text, std::size_t most, bool* over) {
            if (at < 0 || !pfd[at].revents) return;
            const ssize_t r = ::read(fd.fd, buf, sizeof buf);
            if (r > 0) {
                const std::size_t room = most > text.size() ? most - text.size() : 0;
                const std::size_t take = std::min(room, static_cast<std::size_t>(r));
                text.append(buf, take);
                if (over && take < static_cast<std::size_t>(r)) *over = true;
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                fd.reset();
            }
        };
        drain(err, at_err, errtext, 1 << 20, nullptr);
        drain(out, at_out, outtext, OUTPUT_MAX, &cut);
    }
    in.reset();
}

// The output text evaluated: cut back to its last whole line when it was
// longer than the limit.
void trim_output(std::string& text, bool cut) {
    if (!cut) return;
    const std::size_t nl = text.find_last_of('\n');
    text.erase(nl == std::string::npos ? 0 : nl + 1);
}

#ifndef VELKOR_GUI
void redraw_page() {
    const int index = pager_current_index();
    pager_show(pager.cur_page, pager.first_line, pager.offset, index >= 0 ? index : -1);
}
#endif

// What tells a changed data file: its identity, size and modification
// time to the nanosecond.
struct file_state {
    bool ok = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
    bool operator==(const file_state& o) const {
        return ok == o.ok && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

file_state data_file_state() {
    file_state fs;
    const db_table* t = pager.table.get();
    if (!t || t->path.empty() || t->path[0] == '!') return fs;
    struct stat st;
    if (::stat(t->path.c_str(), &st) != 0) return fs;
    fs.ok = true;
    fs.dev = st.st_dev;
    fs.ino = st.st_ino;
    fs.size = st.st_size;
    fs.mtime = st.st_mtim;
    return fs;
}

// The re-read of an update method: the refresh check, which reloads when
// the data file changed since it was last read.  A change the run made is
// known from the file's state before and after it, so that one made in
// the second of the last reload (which the check's whole-second stamps
// cannot tell from it) is not missed.
void reread_update(const file_state& before) {
    const file_state after = data_file_state();
    refresh_force(before.ok && !(before == after));
}

}  // namespace

int wait_for(int pid) {
    const std::optional<int> st = wait_child(pid);
    if (!st || !WIFEXITED(*st)) return -1;
    return WEXITSTATUS(*st);
}

#ifndef VELKOR_GUI
void method_run(const meth_rec& method) {
    const meth_rec m = method;
    const char* name = m.name.c_str();
    char msg[512];
    // 1, 2. Whether it may run, and with which rows.
    if (m.disabled) {
        std::snprintf(msg, sizeof msg, "Method \"%s\" cannot be run in this view", name);
        pager_complain(msg);
        return;
    }
    bool send = false, nodata = false;
    if (m.flags & METH_CHOOSE) {
        const int n = pager.total_selected;
        if (n == 0 && (m.flags & METH_OPTIONAL) == METH_OPTIONAL) {
            nodata = true;
        } else if ((m.flags & METH_SINGLE_CHOOSE) == METH_SINGLE_CHOOSE && n != 1) {
            std::snprintf(msg, sizeof msg, "Method \"%s\" requires exactly one item to be chosen", name);
            pager_complain(msg);
            return;
        } else if (n == 0) {
            std::snprintf(msg, sizeof msg, "Method \"%s\" requires one or more items to be chosen", name);
            pager_complain(msg);
            return;
        } else {
            send = true;
        }
    }
    // 3.
    set_common_vars(m);
    set_flag("me_confirm", m.flags & METH_CONFIRM);
    set_flag("me_dirty", m.flags & METH_DIRTY);
    set_flag("me_read", send && (m.flags & METH_READ));
    set_or_remove("me_msg", m.message);
    std::string prompt;
    if ((m.flags & METH_SINGLE_PROMPT) == METH_SINGLE_PROMPT) prompt = "SINGLE";
    else if ((m.flags & METH_PROMPT) == METH_PROMPT) prompt = deck.prompt;
    else if (m.flags & METH_SET) prompt = "CHECK";
    const bool set_env = (m.flags & METH_SET_ENV) != 0;
    const std::string rows = send ? chosen_rows() : std::string();

    const int saved_interval = refresh_suspend();
    // 4. The terminal goes back to its normal mode while the runner runs.
    std::snprintf(msg, sizeof msg, "%s - please wait...", m.title.c_str());
    pager_message(msg);
    doupdate();
    attrset(A_NORMAL);
    std::fflush(stdout);
    def_prog_mode();
    reset_shell_mode();

    // 5, 6.
    fd_owner err_r, err_w, out_r, out_w, in_r, in_w;
    bool piped = make_pipe(err_r, err_w);
    if (piped && set_env) piped = make_pipe(out_r, out_w);
    if (piped && send) piped = make_pipe(in_r, in_w);
    const int pipe_errno = piped ? 0 : errno;
    spawn_spec spec =
        spawn_spec::command(runner_path(), {"actrun", deck.table, m.name, m.title, prompt, send ? "READ" : ""});
    spec.fds.push_back({2, err_w.fd});
    if (set_env) spec.fds.push_back({1, out_w.fd});
    if (send) spec.fds.push_back({0, in_r.fd});
    if (nodata) spec.env.push_back("NODATA=TRUE");
    spec.signals.push_back({SIGINT, default_action()});
    spec.signals.push_back({SIGPIPE, default_action()});
    const file_state before = data_file_state();
    spawned child;
    if (piped) {
        std::fflush(nullptr);
        child = spawn(spec);
    }
    err_w.reset();
    out_w.reset();
    in_r.reset();

    // 7.
    int status = 1;
    vec errors;
    std::string output;
    bool no_process = !piped || child.no_process;
    const int fork_errno = !piped ? pipe_errno : child.error;
    if (child) {
        std::string errtext;
        bool cut = false;
        exchange(in_w, rows, err_r, errtext, out_r, output, cut);
        status = wait_for(child.pid);
        trim_output(output, cut);
        std::size_t at = 0;
        while (at < errtext.size()) {
            std::size_t nl = errtext.find('\n', at);
            if (nl == std::string::npos) nl = errtext.size();
            errors.push_back(errtext.substr(at, nl - at));
            at = nl + 1;
        }
    } else if (!no_process) {
        errors.push_back(exec_failure(child.error));
    }

    // 8. set_env output: assignments, evaluated without running commands.
    if (!no_process && status == 0 && set_env && !output.empty()) {
        evalvars_nocmd(output, false);
        view_apply_env(false);
        view_recheck();
    }

    // 9. The screen mode back and the whole screen drawn again.
    flushinp();
    reset_prog_mode();
    clearok(curscr, TRUE);
    methmenu_touch();
    pager.update_pending = true;

    // 10.
    deck_take_reloaded();
    if (no_process) {
        std::snprintf(msg, sizeof msg, "Couldn't fork - %s", std::strerror(fork_errno));
        pager_complain(msg);
        refresh_resume(saved_interval);
        return;
    }
    if (status == 0) {
        if (send && !(m.flags & METH_KEEP_CHOSEN)) pager_clear_selections();
        if (m.flags & METH_REFRESH) {
            if (!(set_env && output.empty())) refresh_force(true);
        } else if (m.flags & METH_UPDATE) {
            reread_update(before);
        }
    } else if (status != 3) {
        beep();
        if (m.flags & METH_UPDATE) reread_update(before);
    }
    // New columns need the rows laid out again.
    if (deck.layout_changed && !deck_take_reloaded()) pager_reload();
    deck.layout_changed = false;
    redraw_page();

    // 11.
    if (errors.empty()) pager_message("");
    else if (errors.size() == 1) pager_message(errors[0].c_str());
    else show_method_errors(errors);
    refresh_resume(saved_interval);
}

void show_method_errors(const vec& lines) {
    const int saved_interval = refresh_suspend();
    const int most = std::max(LINES - 6, 3);
    const int height = std::min(static_cast<int>(lines.size()) + 2, most);
    const int width = COLS - compat_narrow;
    const int per = height - 2;
    WINDOW* box = newwin(height, width, LINES - height, 0);
    keypad(box, TRUE);
    for (std::size_t first = 0; first < lines.size(); first += static_cast<std::size_t>(per)) {
        werase(box);
        wattron(box, A_BOLD);
        gbox_win(box);
        mvwaddstr(box, height - 1, std::max(COLS - 27, 1), "Press any key to continue");
        wattroff(box, A_BOLD);
        for (int r = 0; r < per && first + static_cast<std::size_t>(r) < lines.size(); ++r)
            mvwaddnstr(box, r + 1, 2, lines[first + static_cast<std::size_t>(r)].c_str(), std::max(COLS - 4, 0));
        wrefresh(box);
        int key;
        while ((key = wgetch(box)) == ERR && errno == EINTR) {
        }
    }
    delwin(box);
    methmenu_touch();
    redraw_page();
    pager_message("");
    refresh_resume(saved_interval);
}

#endif

void method_run_startup(meth_rec m) {
    // 2. Methods that need rows or the terminal are not start-up methods.
    if (m.flags & (METH_CHOOSE | METH_READ | METH_NEEDTTY)) return;
    // 3.
    set_common_vars(m);
    for (const char* v : {"me_confirm", "me_dirty", "me_read", "me_msg"}) velkor::unsetenv(v);
    // 4.
    const bool set_env = (m.flags & METH_SET_ENV) != 0;
    const std::string prompt = (m.flags & METH_PROMPT) == METH_PROMPT ? "SINGLE" : "";
    fd_owner out_r, out_w;
    if (set_env && !make_pipe(out_r, out_w)) velkor::error(ERR_SYS | ERR_EXIT, "Couldn't fork");
    spawn_spec spec = spawn_spec::command(runner_path(), {"actrun", deck.table, m.name, m.title, prompt, ""});
    if (set_env) spec.fds.push_back({1, out_w.fd});
    spec.signals.push_back({SIGINT, default_action()});
    spec.signals.push_back({SIGPIPE, default_action()});
    std::fflush(nullptr);
    const spawned child = spawn(spec);
    out_w.reset();
    if (!child) {
        errno = child.error;
        if (child.no_process) velkor::error(ERR_SYS | ERR_EXIT, "Couldn't fork");
        velkor::error(ERR_SYS, "Couldn't exec ACTRUN");
        die(1);
    }
    std::string output;
    bool cut = false;
    fd_owner no_rows, no_errors;
    std::string unused;
    exchange(no_rows, std::string(), no_errors, unused, out_r, output, cut);
    // 5.
    if (wait_for(child.pid) != 0) die(1);
    trim_output(output, cut);
    // 6.
    if (set_env && !output.empty()) {
        evalvars_nocmd(output, false);
        view_apply_env(true);
        view_recheck();
    }
}

void startup_method(const char* name) {
    if (name) {
        for (const meth_rec& m : deck.list.methods)
            if (m.name == name) return method_run_startup(m);
        velkor::error(ERR_MSG | ERR_EXIT, "Method \"%s\" does not exist", name);
    }
    if (deck.list.startup) method_run_startup(*deck.list.startup);
}

#ifdef VELKOR_GUI
namespace {

// The gui_async runs started and not yet reaped, by process id.
std::vector<pid_t> async_runs;

const char* win() { return gui_window_name.c_str(); }

// The stream header and the rows of the data indexes in the text, in the
// order given.  The numbers were checked when the message came.
std::string numbered_rows(const char* text) {
    std::string rows;
    char* buf = nullptr;
    std::size_t len = 0;
    if (FILE* mem = ::open_memstream(&buf, &len)) {
        db_puthdr(pager.table.get(), mem);
        std::fclose(mem);
        rows.assign(buf, len);
    }
    std::free(buf);
    for (const std::string& w : splits(text)) {
        int page, item;
        if (!gui_locate_line(std::strtol(w.c_str(), nullptr, 10), page, item)) continue;
        const char* raw = pager.pages[page].items[item].raw.get();
        if (!raw) continue;
        rows += raw;
        if (rows.back() != '\n') rows += '\n';
    }
    return rows;
}

// PATH without the GUI bin directory, or nullopt when it would keep
// nothing (or holds no such element).
std::optional<std::string> path_without(const std::string& dir) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string out;
    bool removed = false, any = false;
    std::string_view rest = path;
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        if (part == dir) {
            removed = true;
        } else {
            if (any) out += ':';
            out += part;
            any = true;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (!removed || !any) return std::nullopt;
    return out;
}

// The command text panelrun's shell runs: the runner, expanded by that
// shell, and its five arguments, each a single-quoted word.
std::string needtty_command(const vec& args) {
    std::string text = "$QVhome/bin/actrun";
    for (std::size_t i = 1; i < args.size(); ++i) text += " '" + slosh_squote(args[i]) + "'";
    return text;
}

}  // namespace

bool methods_outstanding() { return !async_runs.empty(); }

void method_reap_async() {
    for (auto it = async_runs.begin(); it != async_runs.end();) {
        int st;
        const pid_t r = ::waitpid(*it, &st, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD)) it = async_runs.erase(it);
        else ++it;
    }
}

void gui_method_run(const meth_rec& method, const char* rows_text) {
    const meth_rec m = method;
    // 1. Rows.
    bool send = false, nodata = false;
    if (m.flags & METH_CHOOSE) {
        const char* p = rows_text;
        while (*p == ' ' || *p == '\t') ++p;
        if ((m.flags & METH_OPTIONAL) == METH_OPTIONAL && !std::isdigit(static_cast<unsigned char>(*p)))
            nodata = true;
        else
            send = true;
    }
    // 2.
    set_common_vars(m);
    set_flag("me_confirm", m.flags & METH_CONFIRM);
    set_flag("me_dirty", m.flags & METH_DIRTY);
    set_flag("me_read", send && (m.flags & METH_READ));
    set_or_remove("me_msg", m.message);
    std::string prompt;
    if ((m.flags & METH_SINGLE_PROMPT) == METH_SINGLE_PROMPT) prompt = "SINGLE";
    else if ((m.flags & METH_PROMPT) == METH_PROMPT) prompt = deck.prompt;
    else if (m.flags & METH_SET) prompt = "CHECK";
    const bool set_env = (m.flags & METH_SET_ENV) != 0;
    const bool async = (m.flags & METH_GUI_ASYNC) != 0;
    const bool needtty = (m.flags & METH_NEEDTTY) != 0;
    const bool keep = (m.flags & METH_KEEP_CHOSEN) != 0;
    const std::string rows = send ? numbered_rows(rows_text) : std::string();

    // 3. The run's own dialog.
    int dialog_fd = -1;
    const std::optional<std::string> dialog =
        GUI_dialog(m.title.c_str(), dialog_fd, !((m.flags & METH_REFRESH) && set_env));
    if (!dialog) {
        velkor::error(ERR_MSG | ERR_EXIT, "%s", GUI_errmsg().c_str());
        die(error_status());
    }
    fd_owner dialog_sock;
    dialog_sock.fd = dialog_fd;
    if (gui_conn.version >= 6 && !async) GUI_rpc("%s configure -me_dialog %s", win(), dialog->c_str());

    // 4, 5, 6.
    fd_owner out_r, out_w, in_r, in_w;
    const bool read_output = set_env && !async;
    bool piped = true;
    if (read_output) piped = make_pipe(out_r, out_w);
    if (piped && send) piped = make_pipe(in_r, in_w);
    const vec runner_args{"actrun", deck.table, m.name, m.title, prompt, send ? "READ" : ""};
    spawn_spec spec;
    spec.new_session = true;
    spec.fds.push_back({0, send ? in_r.fd : dialog_fd});
    spec.fds.push_back({1, read_output ? out_w.fd : dialog_fd});
    spec.fds.push_back({2, dialog_fd});
    spec.fds.push_back({3, dialog_fd});
    spec.signals.push_back({SIGINT, default_action()});
    spec.signals.push_back({SIGPIPE, default_action()});
    // Everything the child needs is made here: it only sets variables and
    // replaces itself.
    spawn_spec run;
    std::optional<std::string> tty_path;
    if (needtty) {
        const std::string panelrun = velkor::glob("$QVhome/GUI/bin/panelrun");
        run = spawn_spec::command(panelrun.find('/') == std::string::npos ? "./" + panelrun : panelrun,
                                  {"actrun", send ? "-t02" : "-t2", "-n", deck.table, "-T", m.title,
                                   needtty_command(runner_args)});
        tty_path = path_without(velkor::glob("$QVhome/GUI/bin"));
    } else {
        run = spawn_spec::command(runner_path(), runner_args);
    }
    run.signals = spec.signals;
    const std::string disabled_text = "Method \"" + m.name + "\" cannot be run in this view\n";
    const std::string dialog_name = *dialog;
    const file_state before = data_file_state();
    spawned child;
    if (piped) {
        child = spawn_function(spec, [&]() -> int {
            velkor::setenv("GUI_DIALOG", dialog_name.c_str());
            // The main connection's descriptors only (its socket options
            // and buffers are the tool's); one below 4 was replaced already.
            for (FILE* f : {gui_conn.in, gui_conn.out})
                if (f && ::fileno(f) > 3) ::close(::fileno(f));
            if (m.disabled) {
                std::fputs(disabled_text.c_str(), stderr);
                return 1;
            }
            if (nodata) velkor::setenv("NODATA", "TRUE");
            if (async) velkor::setenv("DBLOCKID", std::to_string(::getpid()).c_str());
            if (tty_path) velkor::setenv("PATH", tty_path->c_str());
            const int err = spawn_exec(run);
            std::fprintf(stderr, "%s\n", exec_failure(err, needtty ? "panelrun" : "ACTRUN").c_str());
            return 1;
        });
    }
    out_w.reset();
    in_r.reset();

    // 7. The rows, then (not for gui_async) the output and the status.
    int status = 1;
    std::string output;
    if (child) {
        fd_owner no_err;
        std::string unused;
        bool cut = false;
        exchange(in_w, rows, no_err, unused, out_r, output, cut);
        if (async) {
            // 8. It runs on in its own session; the window goes on.
            dialog_sock.reset();
            std::this_thread::sleep_for(std::chrono::seconds(2));
            GUI_rpc("%s EndMethod %d", win(), keep ? -1 : 0);
            async_runs.push_back(child.pid);
            return;
        }
        status = wait_for(child.pid);
        trim_output(output, cut);
    } else {
        // No process: the window hears of the failure in the dialog.
        const std::string line = piped ? exec_failure(child.error) + "\n"
                                       : std::string("Couldn't fork - ") + std::strerror(errno) + "\n";
        if (::write(dialog_fd, line.data(), line.size()) < 0) {
        }
    }

    // 9.
    deck_take_reloaded();
    if (child && status == 0 && set_env && !output.empty()) {
        evalvars_nocmd(output, false);
        view_apply_env(false);
        view_recheck_gui();
    }
    // 10.
    GUI_rpc("%s EndMethod %d", win(), status == 0 && keep ? -1 : status);
    dialog_sock.reset();
    // 11.
    if (status == 0) {
        if (m.flags & METH_REFRESH) {
            if (!(set_env && output.empty())) refresh_force(true);
        } else if (m.flags & METH_UPDATE) {
            reread_update(before);
        }
    } else if (status != 3 && (m.flags & METH_UPDATE)) {
        reread_update(before);
    }
    // New columns need the rows formatted again.
    if (deck.layout_changed && !deck_take_reloaded()) refresh_sys.reload();
    deck.layout_changed = false;
}
#endif

}  // namespace velkor
