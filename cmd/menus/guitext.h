// The texts the GUI front end of Menu builds from a menu and its
// options: the actions that start a menu as a Menu process of its own,
// button labels, the command a terminal window runs, the shell window's
// title, and the process ids an ExitClient request may hang up.  They
// know neither curses nor the GUI connection, so that the units test them
// alone.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace velkor::menus {

// The button label of a button-bar option that opens a submenu: the
// submenu's base name with the first letter of each word upper-cased (a
// word starts the name or follows a character that is no letter or
// digit).
std::string submenu_button(std::string_view spec);

// The action that runs the submenu as a Menu process of its own: "exec
// Menu ", "-b " for a button bar, "-s " when the shell escape is not
// allowed, then the submenu's menu text.
std::string exec_menu_action(bool button_bar, bool shell_allowed, const std::string& spec);

// The command an option that needs a terminal runs in its window: the
// login exported, then the action with descriptor 3 as the window and,
// by the option's flags (OPT_PAUSE, OPT_WINDOW), its output and errors
// sent to the option's dialog on descriptor 4, or a pause after it.  The
// redirections apply to the whole action, also to one of several
// commands.
std::string needtty_command(const std::string& action, unsigned flags, const char* logname);

// The title of the terminal window of a shell: "TITLE Shell (host H)",
// or "Shell (host H)" when the application has no title.
std::string shell_window_title(const char* appl_title, const std::string& host);

// The process ids of an ExitClient request that Menu hangs up: each word
// that is a decimal number above 1 (digits only, no sign, within the
// range of a process id).  Any other word is passed over: -1 would reach
// every process the user may signal, 0 Menu's own group and a negative
// number one other process.
std::vector<pid_t> exit_client_ids(std::string_view words);

// The words of a request or reply line, split at blanks and tabs.
std::vector<std::string> gui_words(std::string_view line);

}  // namespace velkor::menus
