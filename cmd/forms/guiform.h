// The GUI front end of the form program: one form window on the GUI
// server, described field by field, then the server's requests served and
// answered with commands.
#pragma once

#include <string>
#include <string_view>

namespace velkor::forms {

// Opens the window and serves the server's requests until the form is
// accepted (true) or abandoned (false); failed is a field that failed a
// check (its message is shown as the field's error) or NONE.
bool gui_run_form(const std::string& name, bool title_line, bool auto_accept, int failed);

// Closes the connection (nothing when it is closed already).
void gui_end();

// A select list's text as the form widget's list: each line an item in
// double quotes, its part before the separator, a TAB and the rest.
std::string gui_select_list(std::string_view text);

// The request buffer's size: a request is kept to its first 32767
// characters.
inline constexpr std::size_t GUI_REQUEST_SIZE = 32768;

}  // namespace velkor::forms
