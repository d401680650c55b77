// confirm: asks the user a yes/no question in a Confirm window of the GUI
// server and exits with the status the server answers.  Every failure of
// the program itself exits 3, the status callers take as a quiet cancel.
//
//   confirm [-t title] [-p prompt] [-m] question
//
// -m reads up to 20 message lines from standard input (when it is not a
// terminal); L1..L8 and F1..F8 give the buttons' labels and messages.
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "expand.h"
#include "gui.h"

namespace {

constexpr velkor::command_block COMMAND{
    "confirm", "+t:p:m",
    "Usage: %s [-t title] [-p prompt] [-m] question"};
constexpr std::size_t MAX_MESSAGES = 20;
constexpr std::size_t MESSAGE_WIDTH = 99;

const char* env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The first 99 characters of each line, trailing white space removed, at
// most 20 lines.
std::vector<std::string> read_messages() {
    std::vector<std::string> lines;
    int c = 0;
    while (lines.size() < MAX_MESSAGES && (c = std::getchar()) != EOF) {
        std::string line;
        for (; c != EOF && c != '\n'; c = std::getchar())
            if (line.size() < MESSAGE_WIDTH) line += static_cast<char>(c);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The indentation of a line in columns (blank 1, tab to the next multiple
// of 8); nullopt for a line that is empty or all white space.
std::optional<std::size_t> indentation(const std::string& line) {
    std::size_t col = 0;
    for (char c : line) {
        if (c == ' ')
            ++col;
        else if (c == '\t')
            col = (col / 8 + 1) * 8;
        else
            return col;
    }
    return std::nullopt;
}

// Removes the smallest indentation of the counted lines from every line;
// a tab reaching past the cut gives its extra columns back as blanks.
void remove_indentation(std::vector<std::string>& lines) {
    std::optional<std::size_t> least;
    for (const std::string& line : lines) {
        auto ind = indentation(line);
        if (ind && (!least || *ind < *least)) least = ind;
    }
    if (!least || *least == 0) return;
    const std::size_t cut = *least;
    for (std::string& line : lines) {
        std::size_t col = 0, i = 0;
        while (i < line.size() && col < cut && (line[i] == ' ' || line[i] == '\t')) {
            col = line[i] == ' ' ? col + 1 : (col / 8 + 1) * 8;
            ++i;
        }
        line = std::string(col > cut ? col - cut : 0, ' ') + line.substr(i);
    }
}

void quoted(std::string& opts, const std::string& option, const std::string& value) {
    opts += " -" + option + " \"" + velkor::slosh_str(value) + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init(COMMAND, argv[0]);
    velkor::error_status(3);
    signal(SIGINT, SIG_IGN);

    const char* title = env_nonempty("TITLE");
    const char* prompt = env_nonempty("PROMPT");
    bool messages = false;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 't': title = optarg; break;
        case 'p': prompt = optarg; break;
        case 'm': messages = true; break;
        default: velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }
    // The title is taken but, as the window has no option for it, not sent.
    (void)title;

    std::optional<std::string> question;
    if (optind < argc) {
        question = argv[optind];
        for (int i = optind + 1; i < argc; ++i) *question += std::string(" ") + argv[i];
    } else if (const char* q = env_nonempty("QUESTION")) {
        question = q;
    }

    std::vector<std::string> lines;
    if (messages && !isatty(0)) {
        lines = read_messages();
        remove_indentation(lines);
    }

    if (!velkor::GUI_open()) velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());

    std::string opts;
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        if (const char* label = env_nonempty(("L" + n).c_str())) quoted(opts, "lab_" + n, label);
        if (const char* msg = env_nonempty(("F" + n).c_str())) quoted(opts, "msg_" + n, msg);
    }
    if (!lines.empty()) {
        opts += " -message \"";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i) opts += "\\n";
            opts += velkor::slosh_str(lines[i]);
        }
        opts += '"';
    }
    if (question) quoted(opts, "question", *question);
    if (prompt) quoted(opts, "prompt", prompt);

    if (!velkor::GUI_window("Confirm", "%s", opts.c_str()))
        velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());

    std::string line;
    if (!velkor::GUI_read(line, 256)) velkor::error(velkor::ERR_EXIT, "%s", velkor::GUI_errmsg().c_str());
    if (line.compare(0, 5, "exit ") != 0 || line.size() < 6 ||
        !std::isdigit(static_cast<unsigned char>(line[5])))
        velkor::error(velkor::ERR_EXIT, "Unexpected message from GUI server %s", line.c_str());
    const int status = std::atoi(line.c_str() + 5);
    velkor::GUI_close();
    velkor::die(status);
}
