// The LOOKUP and INFO area beside a field's value: brought up to date,
// shown and cleared.  What is drawn or sent goes through the front end.
#include <algorithm>
#include <cctype>

#include "prompt.h"

namespace velkor::forms {

bool show_lookup(int i, std::string_view text) {
    prompt_field& f = fld(i);
    if (!f.lookup) return true;
    // Printable characters stay, a TAB becomes " - " while there is room
    // for it, anything else is dropped.
    const std::size_t width = static_cast<std::size_t>(std::max(f.lookup->width, 0));
    std::string shown;
    for (char c : text) {
        if (shown.size() >= width) break;
        if (c == '\t') {
            if (width - shown.size() >= 3) shown += " - ";
        } else if (std::isprint(static_cast<unsigned char>(c))) {
            shown += c;
        }
    }
    front().show_lookup(i, shown);
    f.lookup->shown = static_cast<int>(shown.size());
    f.state |= ST_LOOKUP_SHOWN;
    return !shown.empty() || !f.lookup->message;
}

void clear_lookup(int i) {
    prompt_field& f = fld(i);
    if (!f.lookup) return;
    front().clear_lookup(i);
    f.lookup->shown = 0;
    f.state |= ST_LOOKUP_SHOWN;
}

bool check_lookup(int i) {
    prompt_field& f = fld(i);
    if (!f.lookup) return true;
    if (!is_command_field(f) && f.value.empty() && !f.nullval) {
        clear_lookup(i);
        return true;
    }
    if (!f.lookup->text) {
        if (f.type == FT_SELECT && !(f.state & ST_LOOKUP_SHOWN)) check_select_value(i, true);
        if (!(f.state & ST_LOOKUP_SHOWN) && f.lookup->shown > 0) clear_lookup(i);
        return true;
    }
    // A backquoted command in the text runs as written; the field values
    // reach it through the environment.
    if (!(f.state & ST_LOOKUP_SHOWN)) return show_lookup(i, velkor::glob(*f.lookup->text));
    return !f.lookup->message || f.lookup->shown > 0;
}

}  // namespace velkor::forms
