/*
 * Turns a name into a usable path by walking a colon-separated list and testing each candidate's
 * mode bits. inpath and find_program choose the list and leave the search to inpathlist, which
 * asks path_perm about each candidate. Nothing is held open, so a result can be stale when used.
 */
#include "inpath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace velkor {

bool path_perm(const char* path, uid_t euid, gid_t egid, char letter) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return false;
    if (!(st.st_mode & S_IFREG)) return false;

    mode_t owner, group, other;
    switch (letter) {
    case 'r': owner = S_IRUSR, group = S_IRGRP, other = S_IROTH; break;
    case 'w': owner = S_IWUSR, group = S_IWGRP, other = S_IWOTH; break;
    case 'x': owner = S_IXUSR, group = S_IXGRP, other = S_IXOTH; break;
    default: return true;
    }
    // The first matching class decides alone: with mode 0077 the owner is refused although others
    // would pass.
    if (euid == 0) return (st.st_mode & (owner | group | other)) != 0;
    if (st.st_uid == euid) return (st.st_mode & owner) != 0;
    if (st.st_gid == egid) return (st.st_mode & group) != 0;
    return (st.st_mode & other) != 0;
}

std::optional<std::string> inpathlist(const char* name, const char* list, char letter) {
    if (!name) return std::nullopt;
    const uid_t euid = geteuid();
    const gid_t egid = getegid();
    if (name[0] == '/') {
        if (path_perm(name, euid, egid, letter)) return std::string(name);
        return std::nullopt;
    }

    std::string_view rest = list ? list : "";
    // Without this return the loop would try the bare name in the current directory.
    if (rest.empty()) return std::nullopt;
    std::string candidate;
    // "/bin:" with "ls" tries "/bin/ls", then "ls", since the trailing colon leaves one empty
    // element.
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        candidate.clear();
        if (!dir.empty()) {
            candidate.append(dir);
            candidate += '/';
        }
        candidate += name;
        if (candidate.size() < INPATH_BUFSIZE && path_perm(candidate.c_str(), euid, egid, letter))
            return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

std::optional<std::string> inpath(const char* name) {
    // Copied, since a later setenv may invalidate getenv's pointer.
    static const std::string path = [] {
        const char* p = std::getenv("PATH");
        return std::string(p ? p : "");
    }();
    return inpathlist(name, path.c_str(), 'x');
}

std::optional<std::string> find_program(const char* name) {
    if (!name || !*name) return std::nullopt;
    // Returned untested, so a missing file only shows when it is run.
    if (std::strchr(name, '/')) return std::string(name);
    const char* path = std::getenv("PATH");
    return inpathlist(name, path ? path : "/bin:/usr/bin", 'x');
}

}  // namespace velkor
