#include "ptypair.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <climits>

namespace velkor {

namespace {

bool name_of(int fd, std::string* name) {
    if (!name) return true;
    char buf[PATH_MAX];
    if (ttyname_r(fd, buf, sizeof buf) != 0) return false;
    *name = buf;
    return true;
}

}  // namespace

void open_pty(int* slave, int* master, std::string* slave_name, std::string* master_name) {
    int m = -1, s = -1;
    bool ok = openpty(&m, &s, nullptr, nullptr, nullptr) == 0;
    // Close-on-exec, as every descriptor the library opens: a caller that
    // gives the slave to a child makes it the child's 0, 1 or 2 with dup2,
    // which clears the flag on the copy.
    if (ok) ok = fcntl(m, F_SETFD, FD_CLOEXEC) == 0 && fcntl(s, F_SETFD, FD_CLOEXEC) == 0;
    if (ok) ok = name_of(s, slave_name) && name_of(m, master_name);
    if (!ok) {
        if (m >= 0) ::close(m);
        if (s >= 0) ::close(s);
        m = s = -1;
        if (slave_name) slave_name->clear();
        if (master_name) master_name->clear();
    }
    if (slave) {
        *slave = s;
    } else if (s >= 0) {
        ::close(s);
    }
    if (master) {
        *master = m;
    } else if (m >= 0) {
        ::close(m);
    }
}

}  // namespace velkor
