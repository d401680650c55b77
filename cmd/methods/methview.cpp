// The view variables a set_env method prints (AD_COLS, AD_KEEP, AD_TITLE,
// AD_REFRESH) and the view conditions of the methods.
#include <cstdlib>
#include <string>
#include <vector>

#include "actodeck.h"
#include "pager_screen.h"
#ifdef VELKOR_GUI
#include "gui.h"
#include "pager_gui.h"
#endif

namespace velkor {

namespace {

// AD_KEEP when set (removed; negative gives 1), else the DBKEY default.
void apply_keep() {
    if (const char* k = std::getenv("AD_KEEP")) {
        // Converted before the variable is removed, as k points into the environment.
        const int n = std::atoi(k);
        velkor::unsetenv("AD_KEEP");
        pager_set_keep(n < 0 ? 1 : n);
    } else {
        pager_set_keep(deck.keep_opt);
    }
}

}  // namespace

// Applies the columns first, then the kept columns, the title and the refresh interval. At startup
// it only stores the settings; later calls also rebuild the layout and update the screen or
// window.
void view_apply_env(bool startup) {
    db_table* t = pager.table.get();
#ifdef VELKOR_GUI
    const std::string old_title = pager.title;
    const int old_keep = pager.keep_len;
#endif
    const char* cols = std::getenv("AD_COLS");
    // Noted now because apply_keep removes AD_KEEP, and the layout test further down still needs
    // to know.
    const bool keep_set = std::getenv("AD_KEEP") != nullptr;
    if (cols) {
        std::vector<int> shown;
        const std::string text = cols;
        // An empty AD_COLS or "*" shows every column. In a list, names the table lacks are skipped
        // without a message.
        if (text.empty() || text == "*") {
            for (int i = 0; i < t->ncols; ++i) shown.push_back(i);
        } else {
            for (const std::string& name : splits(text)) {
                const int c = db_getcol(t, name.c_str());
                if (c >= 0) shown.push_back(c);
            }
        }
        velkor::unsetenv("AD_COLS");
        pager_set_columns(t, shown);
        // New columns set the kept columns again even without AD_KEEP, which then come from
        // deck.keep_opt.
        apply_keep();
    } else if (keep_set) {
        apply_keep();
    }
    if ((cols || keep_set) && !startup) {
        // The layout changes: new stops (and pads); the rows are read
        // again in the new columns by the caller.
#ifdef VELKOR_GUI
        pager_make_scroll_stops(78);
#else
        pager_make_scroll_stops();
        pager.offset = pager.keep_len;
        pager_build_pads();
#endif
        deck.layout_changed = true;
    }
    // AD_TITLE is not removed, so the comparison keeps an unchanged title from being drawn at each
    // call.
    if (const char* title = std::getenv("AD_TITLE"); title && *title && pager.title != title) {
        pager.title = title;
#ifndef VELKOR_GUI
        if (!startup && pager.title_row && pager_win.title) {
            const std::string line = newtitle(pager.cols, pager.title.c_str(), "Actodeck", 0);
            wattrset(pager_win.title, A_REVERSE);
            mvwaddnstr(pager_win.title, 0, 0, line.c_str(), pager.cols);
            wattrset(pager_win.title, A_BOLD);
            wnoutrefresh(pager_win.title);
            pager.update_pending = true;
        }
#endif
    }
    if (const char* r = std::getenv("AD_REFRESH")) {
        // An empty AD_REFRESH leaves the interval alone but is still removed.
        if (*r) {
            const int n = std::atoi(r);
            if (startup) pager.refresh_interval = n;
            else refresh_set_interval(n);
        }
        velkor::unsetenv("AD_REFRESH");
    }
#ifdef VELKOR_GUI
    if (gui_hook.icon_view) {
        if (const char* label = std::getenv("AD_LABEL")) {
            velkor::setenv("DBLABEL", label);
            icon_columns_reset();
        }
    }
    if (!startup && gui_conn.version >= 6) {
        std::string title;
        // An empty title and a count of -1 stand for "unchanged" in ChangeView. A leading "%" is
        // not sent.
        if (pager.title != old_title) title = slosh_str(pager.title[0] == '%' ? pager.title.substr(1) : pager.title);
        GUI_rpc("%s ChangeView \"%s\" %d", gui_window_name.c_str(), title.c_str(),
                pager.keep_len != old_keep ? pager.keep_len : -1);
    }
#endif
}

// The list of changed methods is dropped here; view_recheck_gui is the one that reports it to the
// window.
void view_recheck() { methlist_recheck(deck.list); }

}  // namespace velkor
