// The GUI build's icon view (the Glyphdeck window): the icons' data in
// answer to SendData, and the Properties answer (RowProperties) of both
// views.
#ifdef VELKOR_GUI
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actodeck.h"
#include "format.h"
#include "gui.h"
#include "pager_gui.h"

namespace velkor {

namespace {

// Answers the window's requests for row data. icon_send_data describes the label columns in one
// SendData message, then sends one tab-separated line per stored row and a closing empty line;
// icon_properties answers for a single row with column names, values and an icon. Both cut the raw
// row with fields_of and pick fields by column number. The column choices come from options and
// environment variables and are kept in cols and props after the first look-up; icon_columns_reset
// makes only cols be looked up again.
const char* win() { return gui_window_name.c_str(); }

// The icon view's columns, found at the first use and kept.
struct icon_columns {
    bool found = false;
    int icon = -1;          // the icon column
    std::string fixed;      // a fixed icon for every row ("#" dropped)
    std::vector<int> labels;
    int text = -1;
    int iconvar = -1;
} cols;

// The Properties columns, found once.
bool props_found = false;
// Filled by the first icon_properties call and kept for the rest of the run; icon_columns_reset
// leaves it alone.
std::vector<int> props;

db_table* table() { return pager.table.get(); }

// A named column; an unknown name ends the program with the table
// store's message.
int named_column(const std::string& name) {
    const int c = db_getcol(table(), name.c_str());
    if (c < 0) db_badcol(table(), name.c_str(), true);
    return c;
}

// The column an option or variable names, else the first fallback column
// the table has, else -1.
int column_of(const std::string& opt, const char* var, std::initializer_list<const char*> fallbacks) {
    if (!opt.empty()) return named_column(opt);
    if (const char* v = std::getenv(var); v && *v) return named_column(v);
    // A missing fallback is no error, unlike a missing column the user named: the next one is
    // tried.
    for (const char* f : fallbacks)
        if (const int c = db_getcol(table(), f); c >= 0) return c;
    return -1;
}

void find_columns() {
    if (cols.found) return;
    const char* dbicon = std::getenv("DBICON");
    // The option beats DBICON, and DBICON beats the table's own _IcOn_ column, which may be
    // missing and then gives -1.
    if (!deck.icon_opt.empty()) {
        cols.icon = named_column(deck.icon_opt);
    } else if (dbicon && dbicon[0] == '#') {
        cols.fixed = dbicon + 1;
    } else if (dbicon && *dbicon) {
        cols.icon = named_column(dbicon);
    } else {
        cols.icon = db_getcol(table(), "_IcOn_");
    }
    // AD_LABEL wins over DBLABEL, and an empty value counts as unset. DBKEY is the last resort;
    // without it there are no label columns.
    const char* label = std::getenv("AD_LABEL");
    if (!label || !*label) label = std::getenv("DBLABEL");
    cols.labels.clear();
    if (label && *label) {
        for (const std::string& n : list_split(label)) cols.labels.push_back(named_column(n));
    } else if (const char* key = std::getenv("DBKEY"); key && *key) {
        const std::string seps = std::string(1, table()->sep) + " \t,";
        std::string word;
        for (const char* k = key;; ++k) {
            // The terminating null is handled like a separator, so that the last word is stored
            // too: "id,name" gives id at the comma and name at the end.
            if (!*k || seps.find(*k) != std::string::npos) {
                if (!word.empty()) cols.labels.push_back(named_column(word));
                word.clear();
                if (!*k) break;
            } else {
                word += *k;
            }
        }
    }
    cols.text = column_of(deck.text_opt, "DBTEXT", {"Description", "Comment"});
    cols.iconvar = column_of(deck.iconvar_opt, "DBICONVAR", {"_IcOnVaR_"});
    cols.found = true;
}

// A column's display width: the leading digits of its format (a column
// without one is shown 10 wide).
int width_of(int col) {
    // atoi gives 0 for a format with no leading number, and icon_properties leaves out a column of
    // width 0.
    const char* f = table()->format(col);
    return f ? std::atoi(f) : 10;
}

std::string display_form(std::string_view value, int col) {
    const char* f = table()->format(col);
    if (!f) return std::string(value);
    std::optional<std::string> s = fmtextern(value, f, false);
    return s ? *s : std::string(value);
}

// The row's fields, split at the table's separator.
std::vector<std::string_view> fields_of(const char* raw) {
    std::string_view row = raw ? raw : "";
    if (!row.empty() && row.back() == '\n') row.remove_suffix(1);
    std::vector<std::string_view> f;
    split_views(row, table()->sep, f);
    return f;
}

// Column -1 and a row with too few fields both give an empty view, so callers need no check. The
// view points into the raw row and must not outlive it.
std::string_view field(const std::vector<std::string_view>& f, int col) {
    return col >= 0 && static_cast<std::size_t>(col) < f.size() ? f[static_cast<std::size_t>(col)]
                                                                : std::string_view();
}

// The icon of a row in the icon view.
std::string icon_of(const std::vector<std::string_view>& f) {
    const std::string_view v = field(f, cols.icon);
    if (!v.empty()) return std::string(v);
    return cols.fixed.empty() ? "default" : cols.fixed;
}

}  // namespace

// Splits at commas, blanks and tabs and drops empty words, so "a, b" gives a and b.
vec list_split(std::string_view text) {
    vec words;
    std::string w;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

void icon_columns_reset() { cols.found = false; }

void icon_send_data(int, int) {
    find_columns();
    std::string labels, widths;
    for (int c : cols.labels) {
        if (!labels.empty()) {
            labels += ' ';
            widths += '\t';
        }
        labels += "{" + table()->labels[c] + "}";
        widths += std::to_string(width_of(c));
    }
    GUI_rpc("%s SendData \"%s\" \"%s\"", win(), slosh_str(labels).c_str(), widths.c_str());
    if (!pager.no_data) {
        for (int p = 0; p < pager.npages; ++p) {
            const pager_line* items = pager.pages[p].items.get();
            for (int i = 0; i < pager.items_per_page && items[i].text; ++i) {
                const std::vector<std::string_view> f = fields_of(items[i].raw.get());
                std::string line = icon_of(f);
                line += '\t';
                line += field(f, pager.hilite.column);
                line += '\t';
                line += field(f, cols.text);
                line += '\t';
                line += field(f, cols.iconvar);
                line += '\t';
                if (items[i].selected) line += '1';
                for (int c : cols.labels) line += "\t" + display_form(field(f, c), c);
                GUI_send(line);
            }
        }
    }
    // A row line holds at least four tabs, so an empty line cannot be mistaken for one.
    GUI_send("");
    GUI_flush();
}

void icon_properties(const char* text) {
    if (!props_found) {
        props.clear();
        const char* show = std::getenv("DBSHOW");
        if (deck.props_shown) {
            props = pager.col_index;
        } else if (show && *show) {
            for (const std::string& n : list_split(show)) props.push_back(named_column(n));
        } else {
            for (int c = 0; c < table()->ncols; ++c) props.push_back(c);
        }
        props_found = true;
    }
    // The line: a data index of the page store.
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    long n = -1;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Nine digits fit a 32-bit long; a tenth stops the scan and makes the index invalid. For
        // "42", n goes from -1 to 4 and then to 42.
        if (++digits > 9) break;
        n = (n < 0 ? 0 : n * 10) + (*p - '0');
    }
    while (*p == ' ' || *p == '\t') ++p;
    int page = -1, item = -1;
    // gui_locate_line runs only on a well-formed number. A bad index still gets an answer, with
    // three empty strings.
    const bool exists = digits > 0 && digits <= 9 && !*p && gui_locate_line(n, page, item);
    std::string names, values, icon;
    if (exists) {
        const std::vector<std::string_view> f = fields_of(pager.pages[page].items[item].raw.get());
        for (int c : props) {
            const std::string_view v = field(f, c);
            // A hidden field is left out of names and values alike, so the two lists stay in step.
            if (width_of(c) == 0 || v == "_HiDe_") continue;
            if (!names.empty()) names += ' ';
            names += "{" + table()->labels[c] + "}";
            values += display_form(v, c) + "\t";
        }
        if (gui_hook.icon_view) {
            find_columns();
            icon = icon_of(f);
        }
    }
    GUI_rpc("%s RowProperties \"%s\" \"%s\" \"%s\"", win(), names.c_str(), slosh_str(values).c_str(),
            slosh_str(icon).c_str());
}

}  // namespace velkor
#endif
