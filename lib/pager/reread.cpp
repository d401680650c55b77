// Automatic refresh: the pager reloads its input while it is shown, every
// so many seconds, when a watched file changes or when a watched command
// holds, and puts the pointer back on the same row afterwards.  The key
// wait lets the alarm interrupt it.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "bool.h"
#include "pager_screen.h"

namespace velkor {

namespace {

std::time_t system_now() { return std::time(nullptr); }

bool system_mtime(const char* path, std::time_t& out) {
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    out = st.st_mtime;
    return true;
}

unsigned system_alarm(unsigned seconds) { return ::alarm(seconds); }

extern "C" void refresh_on_alarm(int) { pager.alarm_flag = 1; }

// SIGALRM only sets the flag; without SA_RESTART it interrupts a wait.
void catch_alarm() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = refresh_on_alarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGALRM, &sa, nullptr);
}

void arm(int seconds) {
    pager.alarm_flag = 0;
    if (refresh_sys.alarm == system_alarm) catch_alarm();
    // alarm(0) would cancel: a computed alarm is at least a second.
    refresh_sys.alarm(static_cast<unsigned>(std::max(seconds, 1)));
}

}  // namespace

refresh_system refresh_sys = {system_now, system_mtime, system_alarm, pager_reload, test_command};

namespace {

std::time_t stamp_of(const std::string& path, std::time_t none) {
    std::time_t m = none;
    if (path.empty() || !refresh_sys.mtime(path.c_str(), m)) return none;
    return m;
}

}  // namespace

void refresh_start() {
    const std::time_t now = refresh_sys.now();
    if (pager.profile && pager.profile->program == pager_program::actodeck) {
        pager.menu_stamp = stamp_of(pager.menu_path, 0);
        pager.settings_stamp = stamp_of(pager.settings_path, 0);
    }
    if (!pager.watch_path.empty()) {
        std::time_t m = 0;
        if (refresh_sys.mtime(pager.watch_path.c_str(), m)) {
            pager.change_stamp = m == now ? now + 1 : now;
        } else if (errno == ENOENT) {
            pager.change_stamp = 0;
        } else {
            velkor::error(ERR_SYS | ERR_EXIT, "Couldn't stat %s", pager.watch_path.c_str());
        }
    } else {
        // A watched command counts as changed only once it holds.
        pager.change_stamp = now;
    }
    pager.last_check = now;
    pager.always_show = true;
}

int refresh_time_left() {
    const std::time_t now = refresh_sys.now();
    const long left = static_cast<long>(pager.refresh_interval) - static_cast<long>(now - pager.last_check);
    return static_cast<int>(std::clamp(left, 1L, 1000000L));
}

void refresh_check(bool forced) {
    const std::time_t now = refresh_sys.now();
    if (!pager.alarm_flag && now - pager.last_check < pager.refresh_interval) {
        if (pager.refresh_interval > 0) arm(refresh_time_left());
        return;
    }
    if (pager.profile && pager.profile->program == pager_program::actodeck) {
        if (!pager.menu_path.empty()) {
            const std::time_t m = stamp_of(pager.menu_path, now);
            if (m > pager.menu_stamp) {
                if (pager_hook.methmenu_reload) pager_hook.methmenu_reload();
                pager.menu_stamp = m;
            }
        }
        if (!pager.settings_path.empty()) {
            const std::time_t m = stamp_of(pager.settings_path, now);
            if (m > pager.settings_stamp) {
                if (pager_hook.settings_apply) pager_hook.settings_apply();
                pager.settings_stamp = m;
            }
        }
    }
    if (pager.watch_command.empty()) {
        if (!pager.watch_path.empty()) {
            std::time_t m = now;
            if (pager.watch_is_data && pager.table && db_refind_path(pager.table.get())) {
                pager.watch_path = pager.table->path;
            } else if (!refresh_sys.mtime(pager.watch_path.c_str(), m)) {
                // A vanished file counts as modified now.
                m = now;
            }
            if (m >= pager.change_stamp) {
                if (m == now && !forced && pager.change_stamp != 0) {
                    // Modified in this very second: decide a second later,
                    // once further writes in this second are seen too.
                    pager.change_stamp = 0;
                    arm(1);
                    return;
                }
                refresh_sys.reload();
                pager.change_stamp = forced && m == now ? now + 1 : now;
            }
        } else {
            refresh_sys.reload();
        }
    } else if (pager.change_stamp == 0 || refresh_sys.test(pager.watch_command.c_str())) {
        refresh_sys.reload();
        pager.change_stamp = now;
    }
    pager.last_check = now;
    if (pager.refresh_interval > 0) arm(refresh_time_left());
}

void refresh_force(bool forget) {
    pager.last_check = 0;
    if (forget) pager.change_stamp = 0;
    refresh_check(true);
}

int refresh_suspend() {
    const int old = pager.refresh_interval;
    if (old > 0) refresh_sys.alarm(0);
    pager.alarm_flag = 0;
    pager.refresh_interval = 0;
    ++pager.suspended;
    return old;
}

void refresh_resume(int interval) {
    if (pager.suspended > 0) --pager.suspended;
    if (pager.suspended == 0 && pager.deferred_interval >= 0) {
        interval = pager.deferred_interval;
        pager.deferred_interval = -1;
    }
    pager.refresh_interval = interval;
    if (interval > 0) refresh_check(false);
}

void refresh_set_interval(int seconds) {
    if (pager.suspended == 0) pager.refresh_interval = seconds;
    else pager.deferred_interval = seconds;
}

// ---- The key wait ----------------------------------------------------------

namespace {

// A key curses already holds (read without waiting), or ERR.
int held_key(WINDOW* win) {
    nodelay(win, TRUE);
    const int key = pager_key_source(win);
    nodelay(win, FALSE);
    return key;
}

// Waits for input on standard input until the next check is due or the
// alarm fires.  SIGALRM is blocked but inside the wait itself, so an alarm
// that fires after the check is never left pending until a key comes.
bool wait_for_input() {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    ::sigprocmask(SIG_BLOCK, &block, &old);
    bool ready = false;
    if (!pager.alarm_flag) {
        struct pollfd pfd = {0, POLLIN, 0};
        struct timespec ts = {refresh_time_left(), 0};
        sigset_t inside = old;
        sigdelset(&inside, SIGALRM);
        ready = ::ppoll(&pfd, 1, &ts, &inside) > 0;
    }
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return ready;
}

}  // namespace

int pager_getkey(WINDOW* win) {
    if (pager.refresh_interval <= 0) {
        if (pager.update_pending) {
            wnoutrefresh(win);
            doupdate();
            pager.update_pending = false;
        }
        return pager_key_source(win);
    }
    int key = ERR;
    for (;;) {
        refresh_check(false);
        if (pager.update_pending) {
            wnoutrefresh(win);
            doupdate();
            pager.update_pending = false;
        }
        key = held_key(win);
        if (key != ERR) break;
        if (wait_for_input()) {
            key = pager_key_source(win);
            break;
        }
    }
    // No refresh while a key is handled.
    refresh_sys.alarm(0);
    pager.alarm_flag = 0;
    return key;
}

// ---- Reloads ---------------------------------------------------------------

namespace {

// Reopens the input.  The store's reason for a failure is kept until the
// screen has ended; then the program ends with status 1.
void reopen_input() {
    if (pager.profile->text_source) {
        pager_hold_stderr();
        pager_open(nullptr);
        pager_release_stderr();
        return;
    }
    pager_hold_stderr();
    db_table* t = pager.table ? db_reopen(pager.table.get()) : nullptr;
    pager_release_stderr();
    if (!t) {
        pager_cleanup();
        die(1);
    }
}

// Closes the input, frees the pages and reopens it with its header read.
void reread_input() {
    if (!pager.eof) pager_close();
    pager_free_pages();
    pager.total_selected = 0;
    pager.npages = 0;
    pager.eof = false;
    pager.no_data = false;
    pager.ff_mark = false;
    pager.page_break = false;
    reopen_input();
    pager_read_header();
    if (pager.head_len > 0 && pager.page_head == 0) {
        if (pager.profile->text_source) draw_text_header();
        else pager_draw_header();
    }
}

int last_item(int page) {
    int last = pager.page_head;
    while (pager_item(page, last + 1)) ++last;
    return last;
}

// Shows a page with a line current after a reload (the page number is
// written again).
void show_current(int page, int index) {
    const int offset = pager.offset;
    pager.cur_page = -1;
    pager.first_line = -1;
    pager_show(page, 0, offset, index);
}

void reload_pointer() {
    const int old_page = pager.cur_page;
    const int old_index = pager_current_index();
    pager.remembered.clear();
    if (!pager.no_data && old_index >= 0) {
        if (pager_line* item = pager_item(old_page, old_index)) {
            const bool sel = item->selected != 0;
            if (sel) pager_toggle_mark(old_page, old_index);
            if (item->raw) reselect_remember(item->raw.get(), sel ? 3 : 1);
        }
    }
    pager.found_page = pager.found_index = -1;
    for (int p = 0; p < pager.npages; ++p) {
        const pager_page& pg = pager.pages[p];
        if (pg.nselected == 0) continue;
        for (int i = 0; i < pager.items_per_page && pg.items[i].text; ++i)
            if (pg.items[i].selected && pg.items[i].raw) reselect_remember(pg.items[i].raw.get(), 2);
    }
    reread_input();
    const int want = std::max(old_page, 0);
    pager_read_to_page(want);
    if (pager.found_page < 0 && !pager.eof) pager_read_to_page(want + 1);
    pager.remembered.clear();
    int page, index;
    if (pager.found_page >= 0) {
        page = pager.found_page;
        index = pager.found_index;
    } else if (want < pager.npages) {
        page = want;
        index = std::max(old_index, pager.page_head);
    } else {
        page = std::max(pager.npages - 1, 0);
        index = pager.items_per_page - 1;
    }
    if (pager.npages > 0) index = std::min(index, last_item(page));
    show_current(page, std::max(index, 0));
}

void reload_pager_family() {
    const int old_page = std::max(pager.cur_page, 0);
    const int old_first = pager.first_line;
    reread_input();
    pager_read_to_page(old_page);
    const int page = old_page < pager.npages ? old_page : std::max(pager.npages - 1, 0);
    int first = std::max(old_first, pager.page_head);
    while (first > pager.page_head && !pager_item(page, first))
        first = std::max(pager.page_head, first - pager.lines_per_screen);
    const int offset = pager.offset;
    pager.cur_page = -1;
    pager.first_line = -1;
    pager_show(page, first, offset, -1);
}

void reload_choose() {
    std::string old;
    bool had = false;
    const int old_page = std::max(pager.cur_page, 0);
    const int old_index = pager_current_index();
    if (!pager.no_data && old_index >= 0) {
        if (const pager_line* item = pager_item(old_page, old_index)) {
            old = item->text.get();
            had = true;
        }
    }
    reread_input();
    pager_read_to_page(old_page);
    int page, index;
    if (old_page < pager.npages) {
        page = old_page;
        index = std::max(old_index, pager.page_head);
    } else {
        page = std::max(pager.npages - 1, 0);
        index = pager.items_per_page - 1;
    }
    if (pager.npages > 0) index = std::min(index, last_item(page));
    index = std::max(index, 0);
    if (had && pager.npages > 0) {
        const pager_line* at = pager_item(page, index);
        if (!at || old != at->text.get()) refind_line(old, page, index);
    }
    show_current(page, index);
}

}  // namespace

bool refind_line(const std::string& old, int& page, int& index) {
    auto same = [&](int p, int i) {
        const pager_line* l = pager_item(p, i);
        return l && old == l->text.get();
    };
    // Back, crossing to earlier pages but not into page headers.
    int p = page, i = index;
    for (int n = 0; n < 10; ++n) {
        if (i > pager.page_head) {
            --i;
        } else if (p > 0) {
            --p;
            i = last_item(p);
        } else {
            break;
        }
        if (same(p, i)) {
            page = p;
            index = i;
            return true;
        }
    }
    // Forward, reading on, not beyond the end of the input.
    p = page;
    i = index;
    for (int n = 0; n < 10; ++n) {
        if (pager_item(p, i + 1)) {
            ++i;
        } else {
            if (p + 1 >= pager.npages) pager_read_to_page(p + 1);
            if (p + 1 >= pager.npages) break;
            ++p;
            i = pager.page_head;
            if (!pager_item(p, i)) break;
        }
        if (same(p, i)) {
            page = p;
            index = i;
            return true;
        }
    }
    return false;
}

void pager_reload() {
    switch (pager.profile->program) {
    case pager_program::actodeck:
    case pager_program::tqpicker:
    case pager_program::tqarrange: reload_pointer(); break;
    case pager_program::choose: reload_choose(); break;
    default: reload_pager_family(); break;
    }
}

}  // namespace velkor
