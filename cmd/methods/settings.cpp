// The settings table of -E: a table of variables and values that sets
// the environment when actodeck starts and again whenever its file
// changes (the pager's refresh check calls settings_apply).
#include <algorithm>
#include <string>

#include "actodeck.h"
#include "pager_screen.h"

namespace velkor {

namespace {

db_handle settings;
int var_col = -1;
int val_col = -1;

}  // namespace

void settings_open(const char* arg) {
    const std::string text = arg;
    const std::size_t c1 = text.find(',');
    deck.settings_name = text.substr(0, c1);
    if (c1 != std::string::npos) {
        const std::size_t c2 = text.find(',', c1 + 1);
        const std::string var = text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
        if (!var.empty()) deck.settings_var = var;
        if (c2 != std::string::npos && c2 + 1 < text.size()) deck.settings_val = text.substr(c2 + 1);
    }
    settings = db_open(deck.settings_name.c_str(), "rs", 0);
    if (!settings) die(2);
    db_table* t = settings.get();
    if (t->name.empty() || t->path.empty() || t->path[0] == '!')
        velkor::error(ERR_MSG | ERR_EXIT, "Settings (-s) cannot be a virtual table");
    var_col = db_getcol(t, deck.settings_var.c_str());
    if (var_col < 0)
        velkor::error(ERR_MSG | ERR_EXIT, "Unknown column %s in table %s", deck.settings_var.c_str(),
                      deck.settings_name.c_str());
    val_col = db_getcol(t, deck.settings_val.c_str());
    if (val_col < 0)
        velkor::error(ERR_MSG | ERR_EXIT, "Unknown column %s in table %s", deck.settings_val.c_str(),
                      deck.settings_name.c_str());
    db_closefiles(t);
    pager.settings_path = t->path;
    settings_apply();
}

void settings_apply() {
    db_table* t = settings.get();
    if (!t) return;
    // The table may have been replaced by a new file: a failed reopen
    // leaves the variables as they are.
    pager_hold_stderr();
    const bool open = db_reopen(t) != nullptr;
    pager_release_stderr();
    if (!open) return;
    const int need = std::max(var_col, val_col) + 1;
    while (db_get(t, need)) {
        const std::string name(t->fields[var_col]);
        if (name.empty()) continue;
        const std::string value(t->fields[val_col]);
        velkor::setenv(name.c_str(), value.c_str());
    }
    db_closefiles(t);
}

}  // namespace velkor
