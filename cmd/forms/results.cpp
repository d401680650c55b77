// The form's results: shell assignments (or brace pairs) for the caller
// to evaluate, and the "(exit" line that tells it of a fatal error.
#include <cstdio>
#include <cstdlib>

#include "prompt.h"

namespace velkor::forms {

void print_assign(FILE* out, std::string_view name, std::string_view value) {
    const unsigned flags = form.result_flags;
    if ((flags & RES_NOEMPTY) && value.empty()) return;
    std::string text;
    if (flags & RES_LIST) {
        text = "{" + velkor::lglue({std::string(name), std::string(value)}) + "}";
    } else {
        // Single quotes keep every byte of the value from the shell.
        text.append(name).append("='");
        for (char c : value) {
            if (c == '\'')
                text += "'\\''";
            else
                text += c;
        }
        text += "'";
        if (flags & RES_NOEXPORT)
            text += ";";
        else
            text.append("; export ").append(name).append(";");
    }
    text += (flags & (RES_ONELINE | RES_LIST)) ? ' ' : '\n';
    std::fwrite(text.data(), 1, text.size(), out);
}

void print_results(FILE* out) {
    auto value = [](const std::string& name) {
        const char* v = std::getenv(name.c_str());
        return std::string_view(v ? v : "");
    };
    for (int i = 0; i < form.nfields; ++i) {
        const prompt_field& f = form.field_table[static_cast<std::size_t>(i)];
        if (f.local || f.type == FT_DUMMY || f.name.empty()) continue;
        print_assign(out, f.name, value(f.name));
    }
    for (const std::string& n : form.subprompt_names) print_assign(out, n, value(n));
    for (const std::string& n : form.export_list) print_assign(out, n, value(n));
    if (form.result_flags & (RES_ONELINE | RES_LIST)) std::fputc('\n', out);
}

namespace {

void write_exit_line(int status) {
    // The screen goes first, so that the message is seen on a terminal
    // in its normal mode.
    if (form.front) form.front->end();
    // The GUI client ends with 10 when the server closed the connection:
    // the form was neither accepted nor abandoned, and nothing is printed.
    if (status == 0 || (status == 10 && form.gui)) return;
    FILE* out = form.result_stream ? form.result_stream : stdout;
    std::fprintf(out, "(exit %d)\n", status);
    std::fflush(out);
}

}  // namespace

void install_die_hook() { velkor::set_die_hook(write_exit_line); }

}  // namespace velkor::forms
