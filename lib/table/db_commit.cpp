// Temporary copies and commit: a table is never rewritten in place.  The
// new rows go into a temporary file beside the target, created exclusively
// with the data file's mode; the commit makes it durable and renames it
// over the target while the table's lock is held.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "db.h"
#include "db_internal.h"

namespace velkor {

using namespace dbi;

namespace {

// Where a new file's permission bits and owner come from: the data file
// when the handle reads where it writes, else (for root only) the
// directory that holds the new file.
bool mode_source(const db_table* t, const char* path, struct stat* st) {
    if (!t->target.empty() && db_same_file(t->path, t->target) && stat(t->target.c_str(), st) == 0) return true;
    if (is_root()) return stat(dir_of(path).c_str(), st) == 0;
    return false;
}

bool sync_dir(const std::string& path) {
    int fd = open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // A file system that cannot sync directories says EINVAL.
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    const int e = errno;
    close(fd);
    errno = e;
    return ok;
}

[[noreturn]] void commit_failed(db_table* t, int e) {
    errno = e ? e : EIO;
    velkor::error(ERR_SYS, "Write error");
    db_close(t);
    die(1);
}

}  // namespace

namespace dbi {

void drop_tmp(db_table* t) {
    signal_block block;
    if (t->tmp) {
        std::fclose(t->tmp);
        t->tmp = nullptr;
    }
    if (t->tmp_created) {
        unlink(t->tmppath.c_str());
        t->tmp_created = false;
    }
}

}  // namespace dbi

void db_modeset(db_table* t, const char* path, int fd) {
    struct stat st;
    if (fd < 0 || !mode_source(t, path, &st)) return;
    if (fchmod(fd, st.st_mode & 0666) != 0) {
        // ignored: the file keeps the mode it was created with
    }
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
        // ignored: only root and the owner's groups may give it away
    }
}

bool db_same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool db_opentmp(db_table* t) {
    signal_block block;
    if (t->tmppath.empty()) t->tmppath = dir_with_slash(t->target) + "%" + base_of(t->target);
    struct stat st;
    const bool have_mode = mode_source(t, t->tmppath.c_str(), &st);
    const mode_t mode = have_mode ? (st.st_mode & 0666) : 0666;
    // Created exclusively and never through a symbolic link.  A leftover
    // of a crashed writer (we hold the table's lock) is removed first.
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(t->tmppath.c_str(), flags, mode);
    if (fd < 0 && (errno == EEXIST || errno == EACCES)) {
        unlink(t->tmppath.c_str());
        fd = open(t->tmppath.c_str(), flags, mode);
    }
    if (fd < 0) return false;
    if (have_mode) db_modeset(t, t->tmppath.c_str(), fd);
    FILE* f = fdopen(fd, "w+");
    if (!f) {
        const int e = errno;
        close(fd);
        unlink(t->tmppath.c_str());
        errno = e;
        return false;
    }
    t->tmp = f;
    t->tmp_created = true;
    t->write_errno = 0;
    // Listed, so that a signal or the program's end removes the file even
    // when the lock was already this identity's and is not removed.
    if (!t->listed) locklist_add(t);
    return true;
}

void db_savetmp(db_table* t) {
    FILE* tmp = t->tmp;
    if (!tmp) commit_failed(t, t->write_errno ? t->write_errno : EBADF);
    const int fd = fileno(tmp);
    errno = 0;
    if (std::fflush(tmp) != 0 || std::ferror(tmp)) commit_failed(t, t->write_errno ? t->write_errno : errno);
    if (fsync(fd) != 0) commit_failed(t, errno);
    db_modeset(t, t->tmppath.c_str(), fd);
    {
        signal_block block;
        t->tmp = nullptr;
    }
    if (std::fclose(tmp) != 0) commit_failed(t, errno);
    // The new table was made from all of the old one, or not at all.
    if (t->reader && std::ferror(t->reader)) commit_failed(t, t->read_errno ? t->read_errno : EIO);
    if (t->reader) {
        std::fclose(t->reader);
        t->reader = nullptr;
    }

    hold_begin(t);
    if (std::rename(t->tmppath.c_str(), t->target.c_str()) != 0) commit_failed(t, errno);
    t->tmp_created = false;  // the file is the table now
    if (!sync_dir(t->target)) commit_failed(t, errno);

    if (t->path != t->target) t->path = t->target;
    t->reader = std::fopen(t->path.c_str(), "re");
    t->read_errno = 0;
    db_opentmp(t);
}

}  // namespace velkor
