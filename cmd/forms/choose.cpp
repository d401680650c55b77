// CHOOSE: a value for a field from a command or a backquoted text.
#include "prompt.h"

namespace velkor::forms {

namespace {
// A chooser's first line is read up to this many characters.
constexpr std::size_t CHOOSE_LINE_MAX = 1023;
}  // namespace

bool run_choose(int i) {
    prompt_field& f = fld(i);
    if (!f.choose) return false;
    std::string result;
    int status;
    if (!f.choose->empty() && (*f.choose)[0] == '`') {
        result = velkor::glob(*f.choose);
        status = !result.empty() || f.nullval ? 0 : 3;
    } else {
        command_output out = run_output(*f.choose, CHOOSE_LINE_MAX);
        if (!out.started) {
            front().field_error(i, "Couldn't execute CHOOSE command");
            return false;
        }
        result = out.first.value_or("");
        status = out.status;
    }
    // The chooser may have drawn on the terminal or left it in its own
    // mode; whether it did cannot be told reliably, so the screen is
    // always drawn again.
    front().redraw();
    if (status == 0) {
        change_field(i, result, ST_CHANGED | ST_VALIDATED);
        form.form_changed = true;
        return true;
    }
    if (status == 3) return true;
    front().field_error(i, result.empty() ? "No data to choose." : result);
    return false;
}

}  // namespace velkor::forms
