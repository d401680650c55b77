// Sub-tables (DBTYPE 10): rows held as a brace-list value in the variable
// that DBTABFILE names, or in the caller's temporary file while the table
// commands edit them.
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

}  // namespace

const char* db_subtable_create(db_table* t) {
    const char* var = std::getenv("DBTABFILE");
    if (!var || !*var) return "DBTABFILE not set";
    const std::string tmpname = subtable_tmpname(t);
    if (tmpname.empty()) return "DB_TMPFILE variable not set";
    if (!can_read_file(tmpname.c_str(), 0)) {
        FILE* f = std::fopen(tmpname.c_str(), "we");
        if (!f) return "Cannot create temporary file";
        const char* value = std::getenv(var);
        if (value && *value) {
            for (const std::string& row : lsplit(value)) {
                const std::string line = glue(lsplit(row), '\t');
                std::fwrite(line.data(), 1, line.size(), f);
                std::fputc('\n', f);
            }
        }
        if (std::fclose(f) != 0) return "Cannot create temporary file";
    }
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
            t->reader = f;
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

}  // namespace velkor
