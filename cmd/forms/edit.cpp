// EDIT: a command that hands back a new value on its output and its
// messages on its error output.
#include "prompt.h"

namespace velkor::forms {

int run_edit(int i) {
    prompt_field& f = fld(i);
    vec out, err;
    const int status = velkor::veccmd(f.command->c_str(), &out, &err);
    if (status == -1) {
        front().field_error(i, "Couldn't execute EDIT command");
        return 1;
    }
    if (status == 0 || status == 3) {
        if (status == 0) {
            change_field(i, out.empty() ? std::string() : out[0], ST_CHANGED);
            form.form_changed = true;
        }
        if (!err.empty()) front().message(err[0]);
        return status;
    }
    front().field_error(i, !err.empty() ? err[0] : std::string("Edit command failed."));
    return status;
}

}  // namespace velkor::forms
