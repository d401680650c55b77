// Sub-tables (DBTYPE 10): rows held as a brace-list value in the variable
// that DBTABFILE names, or in the caller's temporary file while the table
// commands edit them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db.h"

namespace velkor {

namespace {

// DB_TMPFILE_ followed by the table name when set and not empty, else
// DB_TMPFILE.
std::string subtable_tmpname(const db_table* t) {
    const std::string own = "DB_TMPFILE_" + t->name;
    const char* v = std::getenv(own.c_str());
    if (v && *v) return v;
    v = std::getenv("DB_TMPFILE");
    return v ? v : "";
}

// Creates the temporary file (never through a symbolic link, never over
// an existing file) and writes the list value's rows into it, one line a
// row, the fields joined by tabs.  A file that cannot be written whole is
// removed again, so that a later open does not take it for the table.
bool write_tmpfile(const std::string& path, const char* value) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        unlink(path.c_str());
        return false;
    }
    bool ok = true;
    if (value && *value) {
        for (const std::string& row : lsplit(value)) {
            std::string line = glue(lsplit(row), '\t');
            line += '\n';
            if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) ok = false;
        }
    }
    if (std::fflush(f) != 0 || std::ferror(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) unlink(path.c_str());
    return ok;
}

}  // namespace

const char* db_subtable_create(db_table* t) {
    const char* var = std::getenv("DBTABFILE");
    if (!var || !*var) return "DBTABFILE not set";
    const std::string tmpname = subtable_tmpname(t);
    if (tmpname.empty()) return "DB_TMPFILE variable not set";
    // An existing temporary file holds the rows already (an earlier command
    // of the same edit wrote them): it is used unchanged.
    if (!can_read_file(tmpname.c_str(), 0) && !write_tmpfile(tmpname, std::getenv(var)))
        return "Cannot create temporary file";
    t->tabfile = tmpname;
    t->path = tmpname;
    t->sep = '\t';
    t->type = DBT_ROWS;
    return nullptr;
}

void db_subtable_open(db_table* t) {
    const std::string tmpname = subtable_tmpname(t);
    if (!tmpname.empty()) {
        if (FILE* f = std::fopen(tmpname.c_str(), "re")) {
            db_subtable_free(t);
            t->reader = f;
            t->read_errno = 0;
            t->tabfile = tmpname;
            t->path = tmpname;
            t->sep = '\t';
            t->type = DBT_ROWS;
            return;
        }
    }
    db_subtable_free(t);
    t->sep = '\t';
    const char* var = std::getenv("DBTABFILE");
    const char* value = var && *var ? std::getenv(var) : nullptr;
    if (value && *value)
        for (const std::string& row : lsplit(value)) t->subrows.push_back(glue(lsplit(row), '\t'));
    t->subrows_open = !t->subrows.empty();
}

void db_subtable_free(db_table* t) {
    vec().swap(t->subrows);
    t->subrow_next = 0;
    t->subrows_open = false;
}

std::optional<std::string> st_readtmp(const char* path) {
    FILE* f = std::fopen(path, "re");
    if (!f) return std::nullopt;
    vec rows;
    char* line = nullptr;
    std::size_t cap = 0;
    ssize_t n;
    // A line of any length is one row.
    while ((n = getdelim(&line, &cap, '\n', f)) > 0)
        rows.push_back(lglue(split(std::string_view(line, static_cast<std::size_t>(n)), '\t')));
    std::free(line);
    // A read error would lose the rows after it: no list rather than part.
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) return std::nullopt;
    return lglue(rows);
}

}  // namespace velkor
