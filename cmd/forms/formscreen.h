// The terminal front end of the form program: the curses screen, the
// layout, the field editing and the keys.
#pragma once

#include <string>

namespace velkor::forms {

// Shows the form and lets the user fill it in, starting on failed (a field
// that failed a check, whose message is shown) or on the home field.
// Returns true when the form was accepted, false when it was abandoned.
bool run_form(const std::string& name, bool title_line, bool auto_accept, int failed);

// Ends the screen (nothing under -P: the calling form keeps it).
void end_screen();

}  // namespace velkor::forms
