// The scrambled password form: a reversible, fixed-width text in which
// passwords cross the GUI server connection (hidden form fields) and reach
// the session server.  It only hides a password from a glance: anyone who
// knows the form's constants reads it back, so a password in this form is
// as good as plain text and must never be logged or stored.
#pragma once

#include <string>
#include <string_view>

namespace velkor {

// Width of the form, and the longest password it carries whole.
inline constexpr std::size_t PWD_FORM_LEN = 51;
inline constexpr std::size_t PWD_MAX_LEN = 25;

// The password's bytes, two value symbols each (high four bits first),
// along the form's visiting order, then random filler symbols up to 51
// characters.  Of a longer password the 26th byte's high half takes the
// last position and the rest is dropped.
std::string pwd_crypt(std::string_view password);

// The bytes of a form up to its first symbol outside the value alphabet
// (the end of a shorter text counts as one); a byte whose low half is
// missing is dropped.  At most 25 bytes; never fails.
std::string pwd_decrypt(std::string_view form);

// 1 when the text is exactly 51 characters of the form: a run of value
// symbols in visiting order and filler symbols at every later position;
// else 0.
int pwd_is_crypt(std::string_view text);

// The symbol's index in the value alphabet, or -1.
int pwd_symbol(char c);

}  // namespace velkor
