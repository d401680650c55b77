// Command fields: the F4 (perform) of SUBPROMPT, ACTION, EDIT and
// MAINTAIN fields, and the ACTION command itself.
#include "prompt.h"

namespace velkor::forms {

int run_action(int i) {
    prompt_field& f = fld(i);
    // Checking values never runs an action.
    if (form.verify_only) return 1;
    command_output out = run_output(*f.command);
    if (!out.started) {
        front().field_error(i, "Couldn't execute ACTION.");
        return 1;
    }
    if (out.status != 0 && out.status != 3)
        front().field_error(i, out.last && !out.last->empty() ? *out.last : std::string("Action failed."));
    else if (out.last)
        front().message(*out.last);
    return out.status;
}

int perform_field(int i) {
    prompt_field& f = fld(i);
    int status;
    switch (f.type) {
    case FT_SUBPROMPT: status = run_subprompt(i); break;
    case FT_ACTION: status = run_action(i); break;
    case FT_EDIT: status = run_edit(i); break;
    case FT_MAINTAIN: status = run_maintain(i); break;
    default: return 1;
    }
    if (f.type == FT_SUBPROMPT || f.type == FT_ACTION) {
        // Done: the value "1"; changed either way, so that leaving the
        // field checks it again.
        if (status == 0) {
            f.value.assign(1, '1');  // not = "1": GCC 12 warns falsely (-Wrestrict)
            set_field_env(f, "1");
            form.form_changed = true;
        }
        f.state = ST_CHANGED;
    }
    front().redraw();
    return status;
}

}  // namespace velkor::forms
