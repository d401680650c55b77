// Search paths.
//
// A search path is a colon-separated list of directories, or "+:" followed
// by colon-separated sub-directories that are tried under each directory
// of the application path (APPL_PATH, else APPL_HOME, else HOME, else ".").
// An empty element stands for the base directory itself (in a plain list,
// for the name alone).  Names that start with "/", "./" or "../" are used
// as they are; names that start with "!" or "|" are commands whose output
// openpath reads.

#include "path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "access.h"
#include "popen.h"
#include "vec.h"

namespace velkor {

namespace {

// Limits a user can reach: entries used from one list, the length of a
// name with its extension, the length of a full path.
constexpr std::size_t PATH_ENTRIES_MAX = 99;
constexpr std::size_t PATH_NAME_MAX = 1023;
constexpr std::size_t PATH_FULL_MAX = 4095;

vec entries(std::string_view list) {
    vec v = split(list, ':');
    if (v.size() > PATH_ENTRIES_MAX) v.resize(PATH_ENTRIES_MAX);
    return v;
}

const char* nonempty_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The base directories of "+:" search paths.
vec application_path() {
    if (const char* p = nonempty_env("APPL_PATH")) return entries(p);
    if (const char* p = nonempty_env("APPL_HOME")) return vec{p};
    if (const char* p = nonempty_env("HOME")) return vec{p};
    return vec{"."};
}

bool is_command(const char* name) { return name && (name[0] == '!' || name[0] == '|'); }

struct path_search {
    bool open = false;       // open the file found instead of testing it
    bool regular_only = false;  // open nothing but regular files
    bool stopped = false;    // the search ended at something else
    int fd = -1;             // the file opened
    struct stat st {};       // and its status
    std::string path;        // the full path found
    std::optional<std::string> base;  // the application directory it lies under
};

// Tries base/sub/name: opened for reading, or tested for a readable file or
// directory.
bool pathtry(const std::string& base, const std::string& sub, const std::string& name, path_search& s) {
    std::string path = base;
    if (!base.empty()) path += '/';
    path += sub;
    if (!sub.empty()) path += '/';
    path += name;
    if (path.size() > PATH_FULL_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (s.open) {
        if (s.regular_only) {
            // What opening would find is looked at first: a FIFO or a
            // device is not opened (opening one can block, or change what
            // its other end sees), and the search ends there, as it would
            // have ended by opening it.
            struct stat pre;
            if (stat(path.c_str(), &pre) == 0 && !S_ISREG(pre.st_mode) && !S_ISDIR(pre.st_mode)) {
                s.stopped = true;
                errno = EINVAL;
                return false;
            }
        }
        // Close-on-exec: the commands a program starts later do not get it.
        int fd;
        do
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return false;
        // A directory of the name is no file to read; the search goes on.
        if (fstat(fd, &s.st) != 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (S_ISDIR(s.st.st_mode)) {
            ::close(fd);
            errno = EISDIR;
            return false;
        }
        if (s.regular_only && !S_ISREG(s.st.st_mode)) {
            ::close(fd);
            s.stopped = true;
            errno = EINVAL;
            return false;
        }
        s.fd = fd;
    } else if (!can_read(path.c_str(), 0)) {
        return false;
    }
    s.path = std::move(path);
    return true;
}

bool pathtry_dirs(const std::string& base, const vec& subs, const std::string& name, path_search& s) {
    for (const auto& sub : subs) {
        if (pathtry(base, sub, name, s)) return true;
        if (s.stopped) return false;
    }
    return false;
}

bool pathsearch(const char* name, const char* search_path, const char* ext, path_search& s) {
    if (!name) {
        errno = EINVAL;
        return false;
    }
    std::string full = name;
    if (ext && *ext) {
        std::string suffix = std::string(".") + ext;
        if (!(full.size() > suffix.size() && full.ends_with(suffix))) full += suffix;
    }
    if (full.size() > PATH_NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::string_view n = full;
    if (!search_path || n.starts_with("/") || n.starts_with("./") || n.starts_with("../"))
        return pathtry("", "", full, s);
    std::string_view sp = search_path;
    if (sp.starts_with("+:")) {
        vec subs = entries(sp.substr(2));
        for (const auto& base : application_path()) {
            if (pathtry_dirs(base, subs, full, s)) {
                s.base = base;
                return true;
            }
            if (s.stopped) return false;
        }
        return false;
    }
    return pathtry_dirs("", entries(sp), full, s);
}

}  // namespace

bool findpath(const char* name, const char* search_path, const char* ext, std::string& path) {
    path_search s;
    if (!pathsearch(name, search_path, ext, s)) return false;
    path = std::move(s.path);
    return true;
}

std::optional<std::string> findappdir(const char* name, const char* search_path, const char* ext) {
    if (!search_path || std::strncmp(search_path, "+:", 2) != 0) return std::nullopt;
    path_search s;
    if (!pathsearch(name, search_path, ext, s)) return std::nullopt;
    return s.base;
}

FILE* openpath(const char* name, const char* search_path, const char* ext) {
    if (is_command(name)) return velkor::popen(name + 1, "r");
    path_search s;
    s.open = true;
    if (!pathsearch(name, search_path, ext, s)) return nullptr;
    FILE* f = fdopen(s.fd, "r");
    if (!f) {
        const int e = errno;
        ::close(s.fd);
        errno = e;
    }
    return f;
}

int openpath_fd(const char* name, const char* search_path, const char* ext, struct stat* st, bool regular_only) {
    if (is_command(name)) {
        errno = EINVAL;
        return -1;
    }
    path_search s;
    s.open = true;
    s.regular_only = regular_only;
    if (!pathsearch(name, search_path, ext, s)) return -1;
    if (st) *st = s.st;
    return s.fd;
}

int closepath(const char* name, FILE* stream) {
    if (!stream) {
        errno = EINVAL;
        return EOF;
    }
    return is_command(name) ? velkor::pclose(stream) : std::fclose(stream);
}

}  // namespace velkor
