// prompt: asks for the values of a form's fields and prints them as
// shell assignments for the caller to evaluate.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formscreen.h"
#include "guiform.h"
#include "prompt.h"

namespace {

constexpr velkor::command_block COMMAND{
    "prompt", "+1adDhlnNuvt:s:S:PR",
    "Usage: %s [-1aDdlnNuv] [-t Title] [-s'C'] [Desc-file]"};

using namespace velkor::forms;

bool is_command(const char* name) { return name[0] == '!' || name[0] == '|'; }

// The form's name: the operand's last path component up to its first ".".
std::string base_name(const char* operand) {
    const char* slash = std::strrchr(operand, '/');
    std::string name = slash ? slash + 1 : operand;
    return name.substr(0, name.find('.'));
}

void read_description(const char* operand) {
    if (!operand || std::strcmp(operand, "-") == 0) {
        parse_desc(stdin);
        return;
    }
    FILE* in;
    if (is_command(operand)) {
        in = velkor::openpath(operand, nullptr, nullptr);
    } else {
        const char* dir = std::getenv("PROMPTDIR");
        in = velkor::openpath(operand, dir && *dir ? dir : "+:prompt", "pr");
        form.form_name = base_name(operand);
    }
    if (!in) velkor::error(velkor::ERR_EXIT, "could not open \"%s\"", operand);
    parse_desc(in);
    velkor::closepath(operand, in);
}

// The values given after the description under -d and -D.
void apply_values(int count, char** args) {
    for (int i = 0; i < form.nfields; ++i) {
        const prompt_field& f = form.field_table[static_cast<std::size_t>(i)];
        if (!f.name.empty()) velkor::unsetenv(f.name.c_str());
    }
    if (args[0][0] == '{') {
        // Data: set as given, never expanded.
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i) text += ' ';
            text += args[i];
        }
        for (const std::string& element : velkor::lsplit(text)) {
            velkor::vec pair = velkor::lsplit(element);
            if (pair.size() == 2) velkor::setenv(pair[0].c_str(), pair[1].c_str());
        }
    } else {
        // The caller's own assignments, expanded as the shell would.
        std::string text;
        for (int i = 0; i < count; ++i) text.append(args[i]).append(";");
        velkor::evalvars(text, false);
    }
}

// Puts the terminal where the screen needs it: the keys come from
// /dev/tty on descriptor 0, the screen goes to descriptor 3 (the caller's
// terminal, left open for the programs the form runs) and descriptor 1 is
// a copy of it, while the results go to a stream on the standard output
// the program was started with.
#ifndef VELKOR_GUI
void open_terminal() {
    std::fflush(stdout);
    int in = open("/dev/tty", O_RDONLY | O_CLOEXEC);
    if (in < 0) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "could not open \"%s\"", "/dev/tty");
    if (in != 0) {
        dup2(in, 0);
        close(in);
    }
    clearerr(stdin);
    if (!isatty(3)) {
        if (!isatty(2)) {
            int err = open("/dev/tty", O_WRONLY | O_CLOEXEC);
            if (err >= 0) {
                dup2(err, 2);
                close(err);
            }
        }
        dup2(2, 3);
    }
    int out = fcntl(1, F_DUPFD_CLOEXEC, 4);
    FILE* results = out >= 0 ? fdopen(out, "w") : nullptr;
    if (!results) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Write error");
    form.result_stream = results;
    dup2(3, 1);
}
#endif

void write_results() {
    FILE* out = form.result_stream ? form.result_stream : stdout;
    print_results(out);
    if (std::fflush(out) != 0 || std::ferror(out)) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Write error");
}

}  // namespace

int main(int argc, char** argv) {
    reset_form();
#ifdef VELKOR_GUI
    // The GUI build's rules of the description: frames, no prompts from
    // the names, no display attributes.
    form.gui = true;
#endif
    velkor::error_init(COMMAND, argv[0]);
    install_die_hook();

    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case '1': form.result_flags |= RES_ONELINE; break;
        case 'a': form.auto_accept = true; break;
        case 'd': form.env_defaults = true; break;
        case 'D': form.env_defaults = form.defaults_changed = true; break;
        case 'h': form.title_line = false; break;
        case 'l': form.result_flags |= RES_LIST | RES_ONELINE; break;
        case 'n': form.result_flags |= RES_NOEXPORT; break;
        case 'N': form.result_flags |= RES_NOEMPTY; break;
        case 'u': form.check = true; break;
        case 'v': form.check = form.verify_only = true; break;
        case 't': form.form_title = optarg; break;
        case 's':
        case 'S':
            if (*optarg) form.sep_char = *optarg;
            break;
        case 'P': form.subprompt = true; form.result_flags |= RES_NOEXPORT; break;
        case 'R': form.read_only = true; break;
        default: velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }
    const char* operand = optind < argc ? argv[optind++] : nullptr;

    read_description(operand);
    if (form.env_defaults && optind < argc) apply_values(argc - optind, argv + optind);
    set_defaults();

    int failed = NONE;
    if (form.check) {
        failed = verify_all();
        if (failed == NONE) {
            form.result_stream = stdout;
            write_results();
            return 0;
        }
        const prompt_field& f = form.field_table[static_cast<std::size_t>(failed)];
        if (form.verify_only) {
            std::fprintf(stderr, "Error in field %s:\n\t%s\n", f.name.c_str(), form.check_message.c_str());
            form_exit(1);
        }
        load_presets(failed);
    }

    if (!form.form_title) {
        const char* t = std::getenv("TITLE");
        form.form_title = t && *t ? t : "Please fill in the form";
    }
    std::signal(SIGINT, SIG_IGN);

#ifdef VELKOR_GUI
    form.result_stream = stdout;
    if (!form.help_document && form.form_name != "Prompt") form.help_document = find_document(form.form_name + "-p");
    bool accepted = gui_run_form(form.form_name, form.title_line, form.auto_accept, failed);
    gui_end();
#else
    open_terminal();
    bool accepted = run_form(form.form_name, form.title_line, form.auto_accept, failed);
    end_screen();
#endif
    if (!accepted) form_exit(3);
    if (form.read_only) form_exit(0);
    write_results();
    return 0;
}
