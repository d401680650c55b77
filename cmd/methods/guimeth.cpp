// The GUI build's method menu: the window shows it itself.  The tool sends
// the method list as one NewMenu list (at window creation and whenever the
// method list file changes), runs the method a "method" message names and
// reports view-condition changes with EnableDisable.
#ifdef VELKOR_GUI
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "actodeck.h"
#include "gui.h"
#include "pager_gui.h"

namespace velkor {

namespace {

const char* win() { return gui_window_name.c_str(); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One method's NewMenu entry.  group_changed: its group differs from the
// previous method's of its class.
std::string menu_entry(const meth_rec& m, bool group_changed) {
    const std::string label = method_label(m);
    const bool hot = m.hotkey >= 0 && static_cast<std::size_t>(m.hotkey) < m.name.size();
    const char letter =
        hot ? static_cast<char>(std::toupper(static_cast<unsigned char>(m.name[static_cast<std::size_t>(m.hotkey)])))
            : 'x';
    const bool choose = (m.flags & METH_CHOOSE) != 0;
    const bool single = (m.flags & METH_SINGLE_CHOOSE) == METH_SINGLE_CHOOSE;
    std::string e = " {{" + label + "} ";
    if (gui_conn.version >= 6) {
        e += hot ? "{" + std::to_string(m.hotkey) + " " + letter + "}" : std::string("{}");
        e += " -";
        if (choose) {
            e += single ? 'c' : 'C';
            if (m.flags & METH_DEFAULT) e += 'd';
            if ((m.flags & METH_OPTIONAL) == METH_OPTIONAL) e += 'o';
        }
        if (group_changed) e += 's';
        if (m.disabled) e += 'D';
        if (m.flags & METH_TOP_ONLY) e += 'T';
        e += " \"" + slosh_str(m.title) + "\"";
        if (!m.extra.empty()) e += " " + m.extra;
    } else {
        e += std::to_string(hot ? m.hotkey : -1) + " " + letter;
        e += !choose ? " none" : single ? " single" : " multi";
        if (group_changed) e += " x s";
    }
    return e + "}";
}

// The method at an index of the NewMenu list (counted through the classes
// in their order), or nullptr.
const meth_rec* menu_method(long index) {
    if (index < 0) return nullptr;
    for (const meth_class& c : deck.list.classes) {
        if (index < c.count) return &deck.list.methods[c.first + static_cast<std::size_t>(index)];
        index -= c.count;
    }
    return nullptr;
}

// A decimal number of at most 9 digits at p (moved past it).
bool small_number(const char*& p, long& out) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long v = 0;
    int digits = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (++digits > 9) return false;
        v = v * 10 + (*p++ - '0');
    }
    out = v;
    return true;
}

// Whether every word of the text is a data index of an existing line.
bool rows_exist(const char* p) {
    for (;;) {
        while (is_blank(*p)) ++p;
        if (!*p) return true;
        long n;
        if (!small_number(p, n) || (*p && !is_blank(*p))) return false;
        int page, item;
        if (!gui_locate_line(n, page, item)) return false;
    }
}

}  // namespace

std::string method_label(const meth_rec& m) {
    std::string label = m.name;
    if (!label.empty()) label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    for (char& ch : label)
        if (ch == '_') ch = ' ';
    if (m.flags & METH_ELLIPSIS) label += "...";
    return label;
}

std::string guimenu_list() {
    if (deck.list.classes.empty()) return {};
    std::string list = "{";
    for (const meth_class& c : deck.list.classes) {
        list += "{" + c.name;
        for (int i = 0; i < c.count; ++i) {
            const meth_rec& m = deck.list.methods[c.first + static_cast<std::size_t>(i)];
            const bool changed =
                i > 0 && m.group != deck.list.methods[c.first + static_cast<std::size_t>(i) - 1].group;
            list += menu_entry(m, changed);
        }
        list += "} ";
    }
    return list + "}";
}

void guimenu_reload() {
    methlist_reload(deck.list, deck.table, deck.filter ? &*deck.filter : nullptr);
    pager.menu_path = deck.list.path;
    const std::string list = guimenu_list();
    GUI_rpc("%s NewMenu %s", win(), list.empty() ? "{}" : list.c_str());
}

void guimenu_method_msg(const char* text) {
    // The whole message is checked before anything is set or run: the
    // server is a peer, and a method never runs on part of the rows the
    // user chose.
    const char* p = text;
    while (is_blank(*p)) ++p;
    long index;
    const meth_rec* m = small_number(p, index) && is_blank(*p) ? menu_method(index) : nullptr;
    while (is_blank(*p)) ++p;
    const char* geom = p;
    while (*p && !is_blank(*p)) ++p;
    const std::string geometry(geom, p);
    while (is_blank(*p)) ++p;
    const char* prompt = p;
    while (*p && !is_blank(*p)) ++p;
    const std::string multiple(prompt, p);
    while (is_blank(*p)) ++p;
    const char confirm = *p;
    if (*p) ++p;
    const char* rows = p;
    if (!m || geometry.empty() || multiple.empty() || !confirm || (*rows && !is_blank(*rows)) ||
        ((m->flags & METH_CHOOSE) && !rows_exist(rows))) {
        GUI_rpc("%s EndMethod 1", win());
        return;
    }
    velkor::setenv("GUI_GEOM", geometry.c_str());
    deck.prompt = multiple == "0" ? "SINGLE" : "MULTI";
    if (confirm == '0') velkor::setenv("NOCONFIRM", "TRUE");
    else velkor::unsetenv("NOCONFIRM");
    gui_method_run(*m, rows);
}

void view_recheck_gui() {
    std::string enable, disable;
    for (std::size_t i : methlist_recheck(deck.list)) {
        if (gui_conn.version < 6) continue;
        const meth_rec& m = deck.list.methods[i];
        (m.disabled ? disable : enable) += " {" + m.class_name + " {" + method_label(m) + "}}";
    }
    if (!enable.empty() || !disable.empty())
        GUI_rpc("%s EnableDisable {%s} {%s}", win(), enable.c_str(), disable.c_str());
}

}  // namespace velkor
#endif
