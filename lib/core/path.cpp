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

#include <sys/stat.h>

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
    FILE* stream = nullptr;  // the file opened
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
        // Close-on-exec: the commands a program starts later do not get it.
        FILE* f = std::fopen(path.c_str(), "re");
        if (!f) return false;
        // A directory of the name is no file to read; the search goes on.
        struct stat st;
        if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fclose(f);
            errno = EISDIR;
            return false;
        }
        s.stream = f;
    } else if (!can_read(path.c_str(), 0)) {
        return false;
    }
    s.path = std::move(path);
    return true;
}

bool pathtry_dirs(const std::string& base, const vec& subs, const std::string& name, path_search& s) {
    for (const auto& sub : subs)
        if (pathtry(base, sub, name, s)) return true;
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
    return pathsearch(name, search_path, ext, s) ? s.stream : nullptr;
}

int closepath(const char* name, FILE* stream) {
    if (!stream) {
        errno = EINVAL;
        return EOF;
    }
    return is_command(name) ? velkor::pclose(stream) : std::fclose(stream);
}

}  // namespace velkor
