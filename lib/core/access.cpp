// Permission and file-type tests for the effective user and groups.
//
// The decision follows the permission bits the way the kernel reads them
// for one class of user: the owner's bits for the owner, the group's bits
// for a member of the file's group, else the bits for others.  The
// effective user and the group list are read once and kept for the life
// of the process.

#include "access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace velkor {

namespace {

std::optional<uid_t> cached_uid;
std::vector<gid_t> cached_groups;
int group_count = -1;  // -1: the list is not loaded yet

uid_t effective_uid() {
    if (!cached_uid) cached_uid = geteuid();
    return *cached_uid;
}

// All supplementary groups, plus the effective group when it is not among
// them.  A failing getgroups counts as an empty list.
const std::vector<gid_t>& group_list() {
    if (group_count < 0) {
        int saved = errno;
        int n = getgroups(0, nullptr);
        if (n > 0) {
            cached_groups.resize(static_cast<std::size_t>(n));
            n = getgroups(n, cached_groups.data());
            cached_groups.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        gid_t egid = getegid();
        if (std::find(cached_groups.begin(), cached_groups.end(), egid) == cached_groups.end())
            cached_groups.push_back(egid);
        group_count = static_cast<int>(cached_groups.size());
        errno = saved;
    }
    return cached_groups;
}

bool in_groups(gid_t gid) {
    const auto& groups = group_list();
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

enum class access_kind { file_or_dir, file };
enum class access_want { read, write };

// Stats the path and checks its type; errno is EACCES afterwards (EISDIR
// for a directory when only a regular file will do), or stat's own errno.
bool type_ok(const char* path, access_kind kind, struct stat& st) {
    if (stat(path, &st) != 0) return false;
    if (kind == access_kind::file && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    errno = EACCES;
    if (S_ISREG(st.st_mode)) return true;
    return kind == access_kind::file_or_dir && S_ISDIR(st.st_mode);
}

// The permission decision for the effective user.  Strict makes root obey
// the bits as well: at least one of the three read (write) bits must be set.
bool permitted(const struct stat& st, access_want want, int strict) {
    const bool rd = want == access_want::read;
    if (effective_uid() == 0) {
        if (!strict) return true;
        return (st.st_mode & (rd ? (S_IRUSR | S_IRGRP | S_IROTH) : (S_IWUSR | S_IWGRP | S_IWOTH))) != 0;
    }
    if (st.st_uid == effective_uid()) return (st.st_mode & (rd ? S_IRUSR : S_IWUSR)) != 0;
    if (in_groups(st.st_gid)) return (st.st_mode & (rd ? S_IRGRP : S_IWGRP)) != 0;
    return (st.st_mode & (rd ? S_IROTH : S_IWOTH)) != 0;
}

int check(const char* path, access_kind kind, access_want want, int strict) {
    struct stat st;
    if (!type_ok(path, kind, st)) return 0;
    return permitted(st, want, strict) ? 1 : 0;
}

}  // namespace

int is_file_or_dir(const char* path) {
    struct stat st;
    return type_ok(path, access_kind::file_or_dir, st) ? 1 : 0;
}

int can_read(const char* path, int strict) { return check(path, access_kind::file_or_dir, access_want::read, strict); }

int can_write(const char* path, int strict) { return check(path, access_kind::file_or_dir, access_want::write, strict); }

int is_file(const char* path) {
    struct stat st;
    return type_ok(path, access_kind::file, st) ? 1 : 0;
}

int can_read_file(const char* path, int strict) { return check(path, access_kind::file, access_want::read, strict); }

int can_write_file(const char* path, int strict) { return check(path, access_kind::file, access_want::write, strict); }

int is_root() { return effective_uid() == 0 ? 1 : 0; }

}  // namespace velkor
