// SUBPROMPT: a nested form, run through the expansion of a backquoted
// "exec prompt -P" command; its results are evaluated into this form's
// environment.
#include "prompt.h"

namespace velkor::forms {

std::string sep_option(char letter, char c) {
    std::string s = "-";
    s += letter;
    s += '"';
    // The text passes two readers: the expansion's backquote rule, which
    // drops a backslash before a backquote, a backslash or "$", and then
    // the shell's double quotes, where a backslash escapes the same three
    // and the double quote.
    switch (c) {
    case '"': s += "\\\""; break;
    case '\\': s += "\\\\\\\\"; break;
    case '`': s += "\\\\\\`"; break;
    case '$': s += "\\\\\\$"; break;
    default: s += c; break;
    }
    s += "\" ";
    return s;
}

int run_subprompt(int i) {
    prompt_field& f = fld(i);
    std::string cmd = "`exec prompt -P ";
    if (form.env_defaults || !f.value.empty()) cmd += "-d ";
    if (form.sep_char != '\t') cmd += sep_option('s', form.sep_char);
    if (form.verify_only)
        cmd += "-v ";
    else if (form.check)
        cmd += "-u ";
    if (form.read_only) cmd += "-R ";
    cmd += "\"" + *f.command + "\"`";
    // The nested form prints its values as single-quoted assignments,
    // which evaluate back byte for byte.  All of the output is evaluated:
    // a cut would set the last value wrongly.
    vec names = velkor::evalvars(velkor::glob_whole(cmd), true);
    if (names.empty()) return 3;
    // Completed before: its names are in the list already.
    if (f.value != "1") velkor::vecappend(form.subprompt_names, std::move(names));
    return 0;
}

}  // namespace velkor::forms
