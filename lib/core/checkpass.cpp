// The password check against the password and shadow databases, through
// the system's crypt library.

#include "checkpass.h"

#include <crypt.h>
#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace velkor {

namespace {

// Clears a plain password that this module holds before it is let go.
class wiped_text {
  public:
    explicit wiped_text(char* text) : text_(text) {}
    ~wiped_text() {
        if (text_) explicit_bzero(text_, std::strlen(text_));
    }
    wiped_text(const wiped_text&) = delete;
    wiped_text& operator=(const wiped_text&) = delete;

  private:
    char* text_;
};

// The shadow entry's expiry: the number of the first day (since 1970)
// on which the account can no longer be used; 0 or less means none.
bool expired(const spwd& sp) {
    if (sp.sp_expire <= 0) return false;
    return std::time(nullptr) / 86400 >= sp.sp_expire;
}

// crypt of the password with the stored hash as its setting, compared with
// the stored hash.  A hash the library cannot use (a locked "!..." or a
// "*" entry) gives no result or a failure text beginning with "*", and
// never matches.
bool hash_matches(const char* password, const std::string& stored) {
    auto data = std::make_unique<crypt_data>();  // zeroed, as the library wants it first
    const char* hash = crypt_r(password, stored.c_str(), data.get());
    const bool ok = hash && hash[0] != '*' && stored == hash;
    explicit_bzero(data.get(), sizeof *data);
    return ok;
}

}  // namespace

int checkpass(const char* password, const char* user, int flags) {
    char* typed = nullptr;  // getpass's own buffer
    if (flags & CHECKPASS_ASK) {
        typed = getpass(password ? password : "Password: ");
        if (!typed) return 1;
        password = typed;
    }
    const wiped_text wipe(typed);
    if (!password || !user) return 1;

    const passwd* pw = getpwnam(user);
    if (!pw) return 1;
    if (!(flags & CHECKPASS_ROOT) && pw->pw_uid == 0) return 2;
    std::string stored = pw->pw_passwd ? pw->pw_passwd : "";

    if (const spwd* sp = getspnam(user)) {
        if (expired(*sp)) return 1;
        stored = sp->sp_pwdp ? sp->sp_pwdp : "";
    }
    if (stored.empty()) return password[0] == '\0' ? 0 : 1;
    return hash_matches(password, stored) ? 0 : 1;
}

}  // namespace velkor
