// Field values outside the user's typing: start values, the statements
// run without asking, and the checking mode of given values.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "format.h"
#include "prompt.h"

// Gives fields their values without the user typing them, and checks values handed in from
// outside. A field's value is kept twice, in display form in f.value and in stored form in its
// environment variable, so code that changes one must set the other. In the state bits, ST_CHANGED
// sends a field through verify_field's checks and ST_VALIDATED excuses it from many of them.
// set_defaults builds the start state; verify_all collects presets from the environment and checks
// the fields in index order, leaving the reason for a failure in form.check_message. load_presets
// uses the presets that verify_all stored.
extern char** environ;

namespace velkor::forms {

// The field index goes unused, as there is no screen to place the text on. Messages go to stderr
// because stdout may carry the result lines that the caller evaluates.
void check_front_end::field_error(int, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}
void check_front_end::warning(int, const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
}
void check_front_end::message(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

prompt_field& fld(int i) { return form.field_table[static_cast<std::size_t>(i)]; }

// The static object stands in while form.front is null, so that callers such as verify_field can
// report a warning without asking whether a screen exists.
front_end& front() {
    static check_front_end checking;
    return form.front ? *form.front : checking;
}

// A missing condition counts as true, so an unconditional statement runs. In skip_applies and
// notnull_applies a missing condition means the opposite.
bool condition_holds(const std::optional<std::string>& cond) {
    return !cond || velkor::test_command(cond->c_str());
}

namespace {

// The entries of a statement's name list.
template <typename F>
void each_var(const field_exit& s, F f) {
    // A list starts at index s.vars and runs to the next EV_END entry or the end of the table. The
    // entries are visited in table order, which do_set needs to hand out its pieces.
    for (std::size_t i = static_cast<std::size_t>(s.vars);
         i < form.var_table.size() && form.var_table[i].kind != EV_END; ++i)
        f(form.var_table[i]);
}

// A negative length means no limit. With length 4, "abcdef" becomes "abcd".
std::string cut(std::string s, int length) {
    if (length >= 0 && s.size() > static_cast<std::size_t>(length)) s.resize(static_cast<std::size_t>(length));
    return s;
}

// Sets a field without asking: the value buffer in display form, the
// variable as given, and the state.
void set_quietly(int i, std::string_view piece, std::uint8_t bits) {
    prompt_field& f = fld(i);
    f.value = display_form(f, piece);
    set_field_env(f, piece);
    f.state = bits;
    // An empty piece keeps ST_CHANGED whatever bits were passed, so that verify_field does not
    // return early and still reaches its NULL test. With nullval set, empty is a proper value and
    // the bits stand.
    if (piece.empty() && !f.nullval) f.state |= ST_CHANGED;
}

// The cast matters: isprint is undefined for a negative char, which bytes above 127 can be. An
// empty string passes.
bool printable(std::string_view s) {
    for (char c : s)
        if (!std::isprint(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// With nullval set, an empty field counts as filled, so its MATCH, VERIFY and SET statements run
// in verify_field.
bool has_value(const prompt_field& f) { return !f.value.empty() || f.nullval; }

// Three cases: no notnull means NULL is allowed, an empty one forbids NULL unconditionally, and
// other text is a command whose success forbids it.
bool notnull_applies(const prompt_field& f) {
    return f.notnull && (f.notnull->empty() || velkor::test_command(f.notnull->c_str()));
}

bool skip_applies(const prompt_field& f) { return f.skip && velkor::test_command(f.skip->c_str()); }

void set_field_env(const prompt_field& f, std::string_view value) {
    if (f.name.empty()) return;
    // The view need not end in a null byte, so a string is made from it first.
    velkor::setenv(f.name.c_str(), std::string(value).c_str());
}

// An unnamed field and an unset variable both give an empty string, so the caller cannot tell them
// from an empty value.
std::string field_env(const prompt_field& f) {
    const char* v = f.name.empty() ? nullptr : std::getenv(f.name.c_str());
    return v ? v : "";
}

// When fmtextern gives no result, the value is shown as it stands. The cut comes after formatting,
// because f.length limits the displayed text.
std::string display_form(const prompt_field& f, std::string_view value) {
    std::optional<std::string> shown = velkor::fmtextern(value, f.format ? f.format->c_str() : nullptr, true);
    return cut(shown ? *shown : std::string(value), f.length);
}

std::string stored_form(const prompt_field& f, std::string_view value) {
    std::optional<std::string> stored = velkor::fmtintern(value, f.format ? f.format->c_str() : nullptr);
    return stored ? *stored : std::string(value);
}

// Expands the statement's text once, before any assignment, and deals its pieces to the listed
// names in order. With ":" as separator, "a:b" dealt to three names gives "a", "b" and "", while
// surplus pieces are dropped. With spare_validated, a field already validated keeps its value.
void do_set(const field_exit& s, std::uint8_t bits, bool interactive, bool spare_validated) {
    std::string value = velkor::glob(s.value);
    std::size_t pos = 0;
    bool pieces_left = true;
    each_var(s, [&](const exit_var& v) {
        std::string piece;
        // The piece is taken before the target is looked at, so a spared field still uses up its
        // share and later names get the right pieces.
        if (pieces_left) {
            std::size_t end = value.find(form.sep_char, pos);
            piece = value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
            if (end == std::string::npos)
                pieces_left = false;
            else
                pos = end + 1;
        }
        if (v.kind == EV_NAME) {
            velkor::setenv(v.name.c_str(), piece.c_str());
        } else if (!(spare_validated && (fld(v.field).state & ST_VALIDATED))) {
            if (interactive)
                change_field(v.field, piece, bits);
            else
                set_quietly(v.field, piece, bits);
        }
    });
}

void do_clear(const field_exit& s, std::uint8_t bits, bool interactive) {
    each_var(s, [&](const exit_var& v) {
        if (v.kind == EV_NAME)
            velkor::setenv(v.name.c_str(), "");
        else if (interactive)
            change_field(v.field, "", bits);
        else
            set_quietly(v.field, "", bits);
    });
}

void do_touch(int field, const field_exit& s) {
    each_var(s, [&](const exit_var& v) {
        if (v.kind != EV_FIELD) return;
        prompt_field& f = fld(v.field);
        if (v.field == field) {
            // Only the validated bit goes, since this field is being checked at the moment:
            // verify_field reads the bit anew for each statement, so the MATCH and VERIFY
            // statements after this one now run.
            f.state &= static_cast<std::uint8_t>(~ST_VALIDATED);
        } else {
            f.state = ST_CHANGED;
            f.touched = true;
        }
    });
}

void do_untouch(int, const field_exit& s) {
    each_var(s, [&](const exit_var& v) {
        if (v.kind != EV_FIELD) return;
        // Plain assignment also drops ST_CHANGED, so a later verify_field on that field returns at
        // once.
        fld(v.field).state = ST_VALIDATED;
        fld(v.field).touched = false;
    });
}

void set_defaults() {
    const std::uint8_t CV = ST_CHANGED | ST_VALIDATED;
    for (int i = 0; i < form.nfields; ++i) {
        prompt_field& f = fld(i);
        if (!form.env_defaults) break;
        if (f.type == FT_SUBPROMPT || f.type == FT_ACTION) {
            if (form.defaults_changed) {
                f.state = ST_CHANGED;
            } else {
                // "0" differs from the "1" by which run_subprompt knows a nested form completed
                // before.
                f.value = "0";
                set_field_env(f, "0");
                f.state = ST_VALIDATED;
            }
            continue;
        }
        if (f.nodefault) continue;
        const char* env = std::getenv(f.name.c_str());
        // An empty variable is no usable start value where NULL is forbidden; the state stays 0
        // and the next loop tries the field's own default.
        if (!env || (!*env && notnull_applies(f))) continue;
        f.value = display_form(f, env);
        if (form.defaults_changed) {
            // Without the default, verify_field cannot excuse the value for being equal to it, so
            // the inherited value gets the full checks.
            f.default_value.reset();
            f.state = ST_CHANGED;
        } else {
            f.default_value = env;
            f.state = CV;
        }
    }
    for (int i = 0; i < form.nfields; ++i) {
        prompt_field& f = fld(i);
        // State 0 marks the fields that the environment gave nothing.
        if (f.state != 0) continue;
        if (f.default_value) {
            // Expanded once; from now on the default is compared as it stands.
            f.default_value = velkor::glob(*f.default_value);
            f.value = display_form(f, *f.default_value);
            set_field_env(f, *f.default_value);
            f.state = CV;
        } else {
            set_field_env(f, "");
        }
    }
    if (!form.env_defaults)
        for (const std::string& name : form.export_list) velkor::unsetenv(name.c_str());

    // The form's own statements run after the defaults are in place, so their conditions and texts
    // can use the fields' variables.
    for (int i = 0; i < form.form_stmt_count; ++i) {
        const field_exit& s = form.stmt_table[static_cast<std::size_t>(i)];
        switch (s.kind) {
        case SK_SET:
            if (condition_holds(s.cond)) do_set(s, CV, false, false);
            break;
        case SK_CLEAR:
            if (condition_holds(s.cond)) do_clear(s, CV, false);
            break;
        case SK_TOUCH:
            // NONE matches no field index, so do_touch treats each listed field as another field
            // and marks it changed.
            if (condition_holds(s.cond)) do_touch(NONE, s);
            break;
        case SK_UNTOUCH:
            if (condition_holds(s.cond)) do_untouch(NONE, s);
            break;
        case SK_ABORT:
            if (condition_holds(s.cond)) form_exit(s.status);
            break;
        default:
            break;
        }
    }

    for (int i = 0; i < form.nfields; ++i) {
        prompt_field& f = fld(i);
        if (f.state == CV) {
            if (has_value(f)) {
                for (int k = 0; k < f.stmt_count; ++k) {
                    const field_exit& s = form.stmt_table[static_cast<std::size_t>(f.first_stmt + k)];
                    if (s.kind != SK_SET) continue;
                    // The statement is worth running only if it would alter something: a plain
                    // variable, or a field not yet validated. This is settled before the
                    // condition, which may run a command.
                    bool worth = false;
                    each_var(s, [&](const exit_var& v) {
                        if (v.kind == EV_NAME || !(fld(v.field).state & ST_VALIDATED)) worth = true;
                    });
                    if (!worth || !condition_holds(s.cond)) continue;
                    do_set(s, ST_VALIDATED, false, true);
                }
            }
            // An empty field that may not be NULL keeps both bits, so verify_field goes on to its
            // NULL test and does not pass the field as unchanged.
            if (!f.value.empty() || !notnull_applies(f)) f.state = ST_VALIDATED;
        } else if (f.state != ST_VALIDATED) {
            f.state = ST_CHANGED;
        }
    }
}

// Compares the value with the part of each list line before the separator. With a tab as
// separator, "US" accepts the line "US", tab, "United States", but "U" does not, since "S" follows
// it. An empty value passes here, as NULL is tested elsewhere, and lines beyond SELECT_ITEMS_MAX
// are not looked at.
bool check_select_value(int i, bool show) {
    prompt_field& f = fld(i);
    if (f.value.empty()) return true;
    std::string list = velkor::glob(f.select ? *f.select : std::string());
    int items = 0;
    std::size_t pos = 0;
    while (items < SELECT_ITEMS_MAX && pos <= list.size()) {
        std::size_t end = list.find('\n', pos);
        std::string_view item(list.data() + pos, (end == std::string::npos ? list.size() : end) - pos);
        ++items;
        if (item.substr(0, f.value.size()) == f.value &&
            (item.size() == f.value.size() || item[f.value.size()] == form.sep_char)) {
            if (show && f.lookup && item.size() > f.value.size())
                show_lookup(i, item.substr(f.value.size() + 1));
            return true;
        }
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    // A hidden value is never echoed in a message.
    if (f.value.size() > 44 || (f.attributes & ATTR_HIDDEN))
        form.check_message = "Not a valid value";
    else
        form.check_message = "\"" + f.value + "\" is not a valid value";
    return false;
}

// Returns the expanded message on failure and nullopt on success, so even an empty message counts
// as a failure. MATCH fails when the expression does not match, NOMATCH when it does.
std::optional<std::string> check_statement(const prompt_field& f, const field_exit& s) {
    if (s.kind == SK_VERIFY) {
        if (!velkor::test_command(s.cond->c_str())) return velkor::glob(s.message);
    } else if ((velkor::regexec(s.regex.get(), f.value.c_str()) == 1) != (s.kind == SK_MATCH)) {
        return velkor::glob(s.message);
    }
    return std::nullopt;
}

bool verify_field(int i) {
    prompt_field& f = fld(i);
    auto fail = [](std::string m) {
        form.check_message = std::move(m);
        return false;
    };
    // An unchanged field passes without running its statements.
    if (!(f.state & ST_CHANGED)) {
        f.state |= ST_VALIDATED;
        f.touched = false;
        return true;
    }
    if (f.value.empty() && notnull_applies(f)) return fail("Field cannot be NULL");
    if (f.format)
        if (std::optional<std::string> m = velkor::fmtcheck(f.value, f.format->c_str())) return fail(*m);
    // A value equal to the default skips the match, verify and select checks below, but has
    // already passed the NULL and format tests.
    if (f.default_value && !(f.state & ST_VALIDATED) && f.value == *f.default_value) f.state |= ST_VALIDATED;

    // Settled before the loop, so a statement that sets or clears this same field does not change
    // which later statements apply.
    const bool value = has_value(f);
    std::vector<int> warnings;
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
        case SK_WARNING:
            if (validated || !value) break;
            // Warnings are held back until the remaining checks pass, so a rejected value shows
            // its error alone.
            if (!velkor::test_command(s.cond->c_str())) warnings.push_back(f.first_stmt + k);
            break;
        case SK_SET:
        case SK_CLEAR: {
            if (s.kind == SK_SET && !value) break;
            if (!condition_holds(s.cond)) break;
            bool only_self = true;
            each_var(s, [&](const exit_var& v) {
                if (v.kind != EV_FIELD || v.field != i) only_self = false;
            });
            // A validated value is not overwritten by a statement whose only target is the field
            // itself.
            if (validated && only_self) break;
            // The targets inherit this field's bits: set from an unvalidated field, they are
            // marked changed and get checked when their own turn comes.
            std::uint8_t bits = f.state & (ST_CHANGED | ST_VALIDATED);
            if (s.kind == SK_SET)
                do_set(s, bits, false, false);
            else
                do_clear(s, bits, false);
            break;
        }
        case SK_TOUCH:
            if (condition_holds(s.cond)) do_touch(i, s);
            break;
        case SK_UNTOUCH:
            if (condition_holds(s.cond)) do_untouch(i, s);
            break;
        default:  // ABORT is not run without the user
            break;
        }
    }
    if (f.type == FT_SELECT && !f.choose && !(f.state & ST_VALIDATED) && !check_select_value(i, false))
        return false;
    if (f.lookup && f.lookup->message && f.lookup->text && value && velkor::glob(*f.lookup->text).empty())
        return fail(velkor::glob(*f.lookup->message));
    if (!warnings.empty() && !(f.state & ST_VALIDATED) && value)
        for (int w : warnings) front().warning(i, velkor::glob(form.stmt_table[static_cast<std::size_t>(w)].message));
    f.state = static_cast<std::uint8_t>((f.state & ~ST_CHANGED) | ST_VALIDATED);
    f.touched = false;
    return true;
}

namespace {

// Flushing stdout first keeps its earlier text ahead of the error when both streams go to one
// place.
[[noreturn]] void check_failed(const std::string& name, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error in field %s:\n\t%s\n", name.c_str(), message.c_str());
    form_exit(1);
}

}  // namespace

int verify_all() {
    std::string error_field, error_message;
    bool has_subprompt = form.subprompt;
    for (int i = 0; i < form.nfields; ++i)
        if (fld(i).type == FT_SUBPROMPT) has_subprompt = true;
    // Copied first: finding a field never changes the environment, but
    // the walk must not depend on that.
    vec presets;
    // The variable "__CITY=Rome" becomes the entry "CITY=Rome", a preset for the field CITY.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "__", 2) == 0) presets.emplace_back(*e + 2);
    for (const std::string& entry : presets) {
        std::size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        std::string name = entry.substr(0, eq);
        int i = find_field(name);
        if (i == NONE) {
            // With nested forms about, an unknown name may belong to one of them, so it is no
            // error.
            if (!has_subprompt) error_field = name, error_message = "Field does not exist";
            continue;
        }
        prompt_field& f = fld(i);
        if (f.type == FT_DISPLAY) {
            error_field = name, error_message = "Field cannot be changed";
        } else if (f.type == FT_SUBPROMPT) {
            error_field = name, error_message = "Field cannot have a value";
        } else {
            std::string v = entry.substr(eq + 1);
            while (!v.empty() && v.back() == ' ') v.pop_back();
            f.preset = v;
        }
    }
    // In verify-only mode a bad name ends the run here. Otherwise the last one recorded waits
    // until the fields are checked, and an invalid field, returned by index, comes before it.
    if (form.verify_only && !error_field.empty()) check_failed(error_field, error_message);

    for (int i = 0; i < form.nfields; ++i) {
        prompt_field& f = fld(i);
        if (f.type == FT_SUBPROMPT) {
            if (run_subprompt(i) != 0) form_exit(1);
            continue;
        }
        if (f.preset) {
            const std::string& p = *f.preset;
            // A skipped field may have a preset only if it agrees with the current value; the
            // comparison uses the stored form, which is what the environment holds.
            if (skip_applies(f) && field_env(f) != stored_form(f, p)) {
                form.check_message = "Field cannot be changed";
                if (form.verify_only) return i;
                error_field = f.name, error_message = form.check_message;
                continue;
            }
            // A negative length converts to a huge number, so it sets no limit, as in cut.
            if (p.size() > static_cast<std::size_t>(f.length)) {
                form.check_message = "Data exceeds field length";
                return i;
            }
            if (!printable(p)) {
                form.check_message = "Data contains illegal characters";
                return i;
            }
            f.value = p;
            set_field_env(f, stored_form(f, p));
            f.state = ST_CHANGED;
        } else {
            if (skip_applies(f)) continue;
            // The entry text is expanded only now, when earlier fields have their final values and
            // it can refer to them. The validated bit excuses the result from MATCH and VERIFY,
            // but not from the NULL and format tests.
            if (f.value.empty() && f.entry) {
                std::string e = velkor::glob(*f.entry);
                f.value = display_form(f, e);
                set_field_env(f, e);
                f.state = ST_CHANGED | ST_VALIDATED;
            }
        }
        if (!verify_field(i)) return i;
    }
    if (!error_field.empty()) check_failed(error_field, error_message);
    return NONE;
}

// Milder than verify_all: a preset that is too long is cut and unprintable characters show as "?",
// instead of being refused. ST_CHANGED leaves the value to be checked by verify_field.
void load_presets(int from) {
    for (int i = from; i < form.nfields; ++i) {
        prompt_field& f = fld(i);
        if (!f.preset || skip_applies(f)) continue;
        std::string v = cut(*f.preset, f.length);
        for (char& c : v)
            if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
        f.value = v;
        set_field_env(f, stored_form(f, *f.preset));
        f.state = ST_CHANGED;
    }
}

}  // namespace velkor::forms
