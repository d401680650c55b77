// Values set while the form is shown (typing aside), and the checks and
// statements that run when the user leaves a field.  What is shown goes
// through the form's front end.
#include <algorithm>

#include "format.h"
#include "prompt.h"

namespace velkor::forms {

namespace {

// Callers pass both bits for a value that needs no further checks: CHANGED makes leave_field run
// the field's statements, VALIDATED makes it skip MATCH, VERIFY, WARNING and ABORT.
constexpr std::uint8_t CV = ST_CHANGED | ST_VALIDATED;

// Sets the value buffer (display form) and the variable (the text itself).
void become_value(prompt_field& f, std::string_view text) {
    f.value = display_form(f, text);
    set_field_env(f, text);
}

bool enterable(int i) {
    const prompt_field& f = fld(i);
    return f.type != FT_DISPLAY && !skip_applies(f);
}

}  // namespace

bool is_command_field(const prompt_field& f) {
    return f.type == FT_SUBPROMPT || f.type == FT_ACTION || f.type == FT_EDIT || f.type == FT_MAINTAIN;
}

// Only the first line of text is used. With a lookup, text is split at form.sep_char: if that were
// a semicolon, "NY;New York" would store "NY" and show "New York" beside it.
void change_field(int i, std::string_view text, std::uint8_t state) {
    prompt_field& f = fld(i);
    text = text.substr(0, text.find('\n'));
    const int old_length = static_cast<int>(f.value.size());
    // The state is replaced, not merged, and this must come before the lookup work, because
    // show_lookup adds ST_LOOKUP_SHOWN to it.
    f.state = state;
    if (f.lookup) {
        std::size_t sep = text.find(form.sep_char);
        if (sep != std::string_view::npos) {
            become_value(f, text.substr(0, sep));
            show_lookup(i, text.substr(sep + 1));
        } else {
            become_value(f, text);
            // The result is dropped here; a lookup that found nothing is reported by leave_field,
            // which asks again and sees shown at 0.
            check_lookup(i);
        }
    } else {
        become_value(f, text);
    }
    // Emptying a field counts as a change even when the caller did not say so, otherwise
    // leave_field would return early and skip the NOTNULL check.
    if (text.empty() && !f.nullval) f.state |= ST_CHANGED;
    // The longer of the old and new lengths is passed, so that the tail of a longer old value is
    // covered too: going from 9 characters to 4 passes 9.
    if (!is_command_field(f)) front().show_value(i, std::max(old_length, static_cast<int>(f.value.size())));
}

void run_entry(int i) {
    prompt_field& f = fld(i);
    if (f.entry) change_field(i, velkor::glob(*f.entry), CV);
}

void reformat_field(int i) {
    prompt_field& f = fld(i);
    const int old_length = static_cast<int>(f.value.size());
    f.value = display_form(f, field_env(f));
    if (!is_command_field(f)) front().show_value(i, std::max(old_length, static_cast<int>(f.value.size())));
}

// The list at s.vars runs up to an EV_END entry. A statement that names nothing but this field is
// skipped once the field is validated; one that also names another field or a variable still runs.
void do_set_clear(int i, const field_exit& s) {
    prompt_field& f = fld(i);
    bool only_self = true;
    for (std::size_t k = static_cast<std::size_t>(s.vars);
         k < form.var_table.size() && form.var_table[k].kind != EV_END; ++k)
        if (form.var_table[k].kind != EV_FIELD || form.var_table[k].field != i) only_self = false;
    if ((f.state & ST_VALIDATED) && only_self) return;
    const std::uint8_t bits = f.state & CV;
    if (s.kind == SK_SET)
        do_set(s, bits, true, false);
    else
        do_clear(s, bits, true);
}

// Returns true when the user may move on. The checks go from cheap to costly and the first failure
// ends them, leaving CHANGED set so that the next attempt checks again.
bool leave_field(int i) {
    prompt_field& f = fld(i);
    auto fail = [&](const std::string& message) {
        front().field_error(i, message);
        return false;
    };
    if (!(f.state & ST_CHANGED)) {
        f.state |= ST_VALIDATED;
        f.touched = false;
        return true;
    }
    if (f.value.empty() && notnull_applies(f)) {
        if (f.type == FT_SUBPROMPT) return fail("You must complete this sub-prompt.");
        if (f.type == FT_ACTION) return fail("You must perform this action.");
        return fail("You must enter a value in this field.");
    }
    if (f.format) {
        if (std::optional<std::string> m = velkor::fmtcheck(f.value, f.format->c_str())) return fail(*m);
        if (f.echo) reformat_field(i);
    }
    // The stored default was expanded once at the start; it is compared as
    // it stands.
    if (f.default_value && !(f.state & ST_VALIDATED) && !f.touched && f.value == *f.default_value)
        f.state |= ST_VALIDATED;
    if (f.type == FT_SELECT && !f.choose && !(f.state & ST_VALIDATED) && !check_select_value(i, true))
        return fail(form.check_message);
    if (f.lookup && !check_lookup(i))
        return fail(f.lookup->message ? velkor::glob(*f.lookup->message) : std::string());

    // Taken once before the loop, while validated is read on each pass so that a state change made
    // by an earlier statement counts for the later ones.
    const bool value = has_value(f);
    int warning = NONE;
    for (int k = 0; k < f.stmt_count; ++k) {
        const field_exit& s = form.stmt_table[static_cast<std::size_t>(f.first_stmt + k)];
        const bool validated = (f.state & ST_VALIDATED) != 0;
        switch (s.kind) {
        case SK_MATCH:
        case SK_NOMATCH:
        case SK_VERIFY:
            if (validated || !value) break;
            if (std::optional<std::string> m = check_statement(f, s)) return fail(*m);
            break;
        // Only the first failing warning is remembered, and the loop goes on, so later statements
        // still take effect before the message is shown.
        case SK_WARNING:
            if (validated || !value || warning != NONE) break;
            if (!velkor::test_command(s.cond->c_str())) warning = f.first_stmt + k;
            break;
        case SK_ABORT:
            if (validated) break;
            if (condition_holds(s.cond)) form_exit(s.status);
            break;
        // SET and UNTOUCH need a value in the field; CLEAR and TOUCH also run when it is empty.
        case SK_SET:
            if (value && condition_holds(s.cond)) do_set_clear(i, s);
            break;
        case SK_CLEAR:
            if (condition_holds(s.cond)) do_set_clear(i, s);
            break;
        case SK_TOUCH:
            if (condition_holds(s.cond)) do_touch(i, s);
            break;
        case SK_UNTOUCH:
            if (value && condition_holds(s.cond)) do_untouch(i, s);
            break;
        default:
            break;
        }
    }
    // Done before the warning is reported: the field is held back once, and a second attempt
    // without a change passes through the early return at the top.
    f.state = static_cast<std::uint8_t>((f.state & ~ST_CHANGED) | ST_VALIDATED);
    f.touched = false;
    if (warning != NONE) {
        front().warning(i, velkor::glob(form.stmt_table[static_cast<std::size_t>(warning)].message));
        return false;
    }
    return true;
}

// Returns i itself when there is nowhere to go. Forward wraps to the first field only if i has a
// SKIP condition that now applies and is not the first field; backward does not wrap.
int next_field(int i, int direction, bool quiet) {
    if (direction == FORWARD) {
        for (int j = i + 1; j <= form.last_field; ++j)
            if (enterable(j)) return j;
        const prompt_field& f = fld(i);
        if (i == form.first_field || !f.skip || !skip_applies(f)) {
            if (!quiet) front().message("At last field");
            return i;
        }
        // The field itself is now to be passed over: start again.
        for (int j = form.first_field; j <= form.last_field; ++j)
            if (enterable(j)) return j;
        return i;
    }
    for (int j = i - 1; j >= form.first_field && j >= 0; --j)
        if (enterable(j)) return j;
    if (!quiet) front().message("At first field");
    return i;
}

}  // namespace velkor::forms
