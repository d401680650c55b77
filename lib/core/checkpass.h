// Checking a user's password against the system's account databases.
#pragma once

namespace velkor {

// checkpass flags.
enum : int {
    CHECKPASS_ROOT = 1,  // the user may be root (user id 0)
    CHECKPASS_ASK = 2,   // read the password on the terminal
};

// Checks a plain password for a user.  With CHECKPASS_ASK the password is
// read with getpass and the first argument is the prompt (null:
// "Password: "); otherwise it is the password.
//
// Returns 0 when the password is correct; 1 for a wrong password, an
// unknown user, no password read, or an account whose shadow entry has
// expired; 2 for root without CHECKPASS_ROOT (decided before any password
// is compared).  The stored hash is the shadow entry's when there is one,
// else the password entry's; an empty stored password accepts only the
// empty password.  Nothing is reported: the callers give their own
// messages.
int checkpass(const char* password, const char* user, int flags);

}  // namespace velkor
