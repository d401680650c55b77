// The texts of the GUI front end that depend on nothing but their
// arguments (guitext.h).
#include "guitext.h"

#include <cctype>
#include <climits>

#include "menu.h"

namespace velkor::menus {

// Builds strings and parses request words from the arguments alone. No function keeps state, so
// they may be called in any order. exit_client_ids gets its words from gui_words and then drops
// those that are no usable process id.
std::string submenu_button(std::string_view spec) {
    std::string label = menu_base_name(spec);
    bool start = true;
    for (char& c : label) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (start && std::islower(u)) c = static_cast<char>(std::toupper(u));
        // Taken from the character before upper-casing; "my-menu2go" becomes "My-Menu2go", since a
        // digit does not end a word.
        start = !std::isalnum(u);
    }
    return label;
}

std::string exec_menu_action(bool button_bar, bool shell_allowed, const std::string& spec) {
    std::string action = "exec Menu ";
    if (button_bar) action += "-b ";
    if (!shell_allowed) action += "-s ";
    return action + spec;
}

std::string needtty_command(const std::string& action, unsigned flags, const char* logname) {
    std::string command = "LOGNAME=";
    command += logname ? logname : "";
    command += " ; export LOGNAME; ";
    const bool pause = (flags & OPT_PAUSE) != 0;
    const bool window = (flags & OPT_WINDOW) != 0;
    // The parentheses make a subshell, so an exit or exec in the action ends only that and the
    // pause still runs.
    if (pause && !window) return command + "(" + action + ") 3>&1; pause";
    command += "{ " + action + "; } 3>&1";
    // The shell applies redirections left to right: descriptor 3 has already copied the window
    // when output moves to the dialog, and 4 is closed last, once copied.
    if (window) command += pause ? " >&4 2>&4 4>&-" : " 2>&4 4>&-";
    return command;
}

std::string shell_window_title(const char* appl_title, const std::string& host) {
    std::string title = appl_title && *appl_title ? std::string(appl_title) + " Shell (host " : "Shell (host ";
    return title + host + ")";
}

std::vector<pid_t> exit_client_ids(std::string_view words) {
    std::vector<pid_t> ids;
    for (const std::string& w : gui_words(words)) {
        long long n = 0;
        bool ok = !w.empty() && w.size() <= 10;
        for (char c : w) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            n = n * 10 + (c - '0');
        }
        // The length test lets 4294967295 through with its ten digits; the INT_MAX bound refuses
        // it.
        if (ok && n > 1 && n <= INT_MAX) ids.push_back(static_cast<pid_t>(n));
    }
    return ids;
}

std::vector<std::string> gui_words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Blanks at the end of the line would otherwise add an empty word.
        if (i >= line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

}  // namespace velkor::menus
