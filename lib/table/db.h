// The table store: opening tables through their data dictionaries or as
// table streams, reading and writing rows, table locks and the commit of a
// rewritten table.
//
// A table is named by a dictionary name found along DBDIR, or it is a table
// stream: "-" (standard input), "@file" or "!command".  db_open turns any of
// them into one db_table handle.  The table's metadata travels in the
// environment (DBTYPE, DBSEP, DBCOLS, DBHDR, DBFMT, DBROW ...), so commands
// and triggers started later see it.
//
// Rows are read into one reusable buffer and split lazily, in place, into
// views: db_get(t, n) splits only the first n fields, and db_put copies the
// unsplit rest as one piece.  Reading and writing a row allocates nothing in
// the steady state.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velkor.h"

namespace velkor {

// The header line of a table stream begins with this text.
inline constexpr const char* DB_MAGIC = ": !DB;";
// A stream header (and the text of a lock record) holds at most this many
// bytes; a longer header line is refused.
inline constexpr std::size_t DB_HEADER_MAX = 32767;
// The row buffer's initial size.  It grows for longer rows: a row of any
// length is read as one row.
inline constexpr std::size_t DB_ROWSIZE = 16384;

// Table kinds (DBTYPE).
enum : int {
    DBT_ROWS = 0,     // rows of fields joined by the separator
    DBT_TEXT = 1,     // blank-separated text with comments
    DBT_SUB = 10,     // sub-table held as a list value in a variable
    DBT_ENVROW = 99,  // one row taken from the variables named like the columns
};

// The open-table handle.  Created by db_open or db_newhdr, which hand it
// back in a db_handle; ended when its owner lets it go (or by db_close).
struct db_table {
    // Where rows come from.  reader for DBTYPE 0 and 1 and for streams;
    // subrows (with subrows_open) for DBTYPE 10; envrow for DBTYPE 99, which
    // the row-changing commands set on an open handle (type = DBT_ENVROW,
    // envrow = true) to read one row from the environment.
    FILE* reader = nullptr;
    vec subrows;
    std::size_t subrow_next = 0;
    bool subrows_open = false;
    bool envrow = false;

    int ncols = 0;
    vec names;                // column names
    vec labels;               // column labels (copies of the names without DBHDR)
    bool has_labels = false;  // labels came from DBHDR (written as DBHDR)
    vec formats;              // column formats; entries at nfmts and beyond are unset
    int nfmts = 0;            // how many formats DBFMT gave (0: no DBFMT)

    std::string path;      // the file or command rows are read from
    std::string lockpath;  // the lock file (modes "w" and "l")
    std::string target;    // the data file a commit writes
    std::string tmppath;   // the temporary file beside the target
    FILE* tmp = nullptr;   // the open temporary file, read and write
    bool tmp_created = false;  // this handle created tmppath and owns it
    int lockfd = -1;           // the open lock file, -1 when none
    std::string name;          // the dictionary name; empty for streams

    // The current row: row[0..rowlen) including its newline, NUL-terminated.
    // fields[0..nsplit) are views into it (each followed by a NUL once
    // split); fields[nsplit] is the unsplit rest when rest is null.  A caller
    // may point a field at its own text before db_put.
    char* row = nullptr;
    std::size_t rowcap = 0;
    std::size_t rowlen = 0;
    int nsplit = 0;
    std::vector<std::string_view> fields;
    const char* rest = nullptr;  // null: more fields follow in fields[nsplit]

    // DBTYPE 1 rewrites: the current line's text as read (written back
    // unchanged by db_put to the temporary file).  A caller that changes
    // fields clears has_dbt1line first.
    std::string dbt1line;
    bool has_dbt1line = false;

    std::string tabfile;  // the raw DBTABFILE text, before expansion
    int type = 0;         // DBTYPE
    char sep = '\t';      // DBSEP
    bool locked = false;  // the lock is held and removed by db_close

    // Internal state of the lock and commit paths.
    bool listed = false;     // on the locked-table list
    bool committed = false;  // a commit renamed the temporary file
    int read_errno = 0;      // errno of a read error on reader
    int write_errno = 0;     // errno of a write error on tmp
    std::string released;    // the released lock record, for the signal handler

    db_table() = default;
    db_table(const db_table&) = delete;
    db_table& operator=(const db_table&) = delete;
    // Closes what the handle still holds, as db_close does: the reader, the
    // temporary file (removed), the lock (removed when held).
    ~db_table();

    // The format of a column, or nullptr when it has none.
    const char* format(int col) const {
        return col >= 0 && col < nfmts && col < static_cast<int>(formats.size()) ? formats[col].c_str()
                                                                                  : nullptr;
    }
    bool has_reader() const { return reader || subrows_open || envrow; }
};

// ---- Opening and closing -------------------------------------------------

// Owner for a handle: closes it with db_close unless it was released.
struct db_closer {
    void operator()(db_table* t) const;
};
using db_handle = std::unique_ptr<db_table, db_closer>;

// Opens a table.  mode: "r" read, "w" write (lock, temporary file), "l"
// lock paths only; a second character "s" asks for the columns only, "t"
// makes a stream that carries DBEXIT exit without writing the DBEXIT line.
// wait: seconds to wait for the lock.  Empty after reporting the reason.
db_handle db_open(const char* name, const char* mode, int wait);

// Sets type and sep from DBTYPE and DBSEP, putting the defaults (0, a tab)
// into the environment when they are unset or empty.
void db_type_defaults(db_table* t);
// Builds the column vectors from DBCOLS, DBHDR and DBFMT and sets DBROW;
// 0 after reporting, else 1.
int db_setcols(db_table* t);

// Index of the first column with exactly that name, -1 when none.
int db_getcol(const db_table* t, const char* column);
// "Unknown column "%s" in table "%s"", and exit status 1 with the flag.
void db_badcol(const db_table* t, const char* column, bool exit_flag);

// Closes the reader (pclose for "!" paths) and the temporary file, which
// is removed.  The reader's close status.
int db_closefiles(db_table* t);
// db_closefiles, removes the lock when held, closes the lock file, frees.
void db_close(db_table* t);
// Makes a closed handle ready for another pass; nullptr after reporting.
db_table* db_reopen(db_table* t);
// Looks the data file up again along DBTABDIR; 1 when path changed.
int db_refind_path(db_table* t);

// "Can't access table "%s" - %s" (code 0) or the system-error form (code
// ERR_SYS); names longer than 30 characters are cut to 27 and "...".
void db_access_error(const char* name, int code, const char* message);

// ---- Data file and write paths ------------------------------------------

// The search paths and their defaults.
std::string db_dict_path();   // DBDIR, default "+:dict"
std::string db_data_path();   // DBTABDIR, default "+:db:distrib.db"
// Demo mode: DBDEMO begins with "T" or "t".
bool db_demo();
// The directory of path ("." without one) passes the strict can_write.
bool db_dir_writable(const std::string& path);
// Where a new table's data file is created; nullopt when there is no place.
std::optional<std::string> db_default_path(const char* name, const char* dict_path, const char* dataname,
                                           bool demo);
// The write paths of modes "w" and "l": target (a copy location when the
// data cannot be written where it lies), symbolic links followed with the
// change of directory, the lock path.  Paths are made absolute, so that a
// later change of directory cannot point them elsewhere.  0 after
// reporting, else 1.
int db_write_paths(db_table* t, std::string dataname, bool demo);

// ---- Table streams and rows ---------------------------------------------

// Whether a stream's header may assign the variable: the table variables
// a stream carries (DBSEP, DBCOLS, DBHDR, DBFMT, DBEXIT, DBKEY, DBTITLE).
// Every other assignment in a header is ignored.
bool db_stream_var(std::string_view name);
// Writes the header line; with cols, the listed columns in list order,
// else DBCOLS, DBHDR and DBFMT from the environment.  Flushes the stream.
void db_puthdr(db_table* t, FILE* stream, std::span<const int> cols = {});
// The failure line ": !DB; DBEXIT=n;" and a newline.
void db_putexit(FILE* stream, int status);
// Reads the next row, splitting its first n fields; 1, or 0 at the end.
int db_get(db_table* t, int n);
// Whether db_copyrows can pass the table's rows on: a table of rows (not
// blank-separated text, a sub-table or a row from the environment) with a
// row stream.
bool db_can_copyrows(const db_table* t);
// Writes every remaining row of such a table to stream, copied in large
// blocks from the reader as it reads: each row as db_get and db_put pass it
// (a last line without a newline gets one).  With exact, each row holds
// exactly the table's columns, as writing all of them in order does: a row
// with more fields is cut after its last column, one with fewer is filled
// up with empty fields.  A read error ends the copy with read_errno set.
// 1, or 0 on a write error.
int db_copyrows(db_table* t, FILE* stream, bool exact);
// Writes the current row; 1, or 0 on a write error.
int db_put(db_table* t, FILE* stream);
// Splits the current row further, so that its first n fields are split
// (fields past the row's end empty).
void db_split_to(db_table* t, int n);
// Writes the listed fields of the current row, splitting further when
// fewer than need fields are split.
void db_putproj(db_table* t, FILE* stream, std::span<const int> cols, int need);
// Splits row[0..len) in place into fields[0..n) at sep or the row's end;
// fields[n] gets the unsplit rest.  nullptr when the row has more than n
// fields, else a pointer to the row's end (every remaining field empty).
char* db_split(char* row, std::size_t len, std::string_view* fields, int n, char sep);
// DBTYPE 1: turns the line in place into a row; 0 for a comment or empty
// line.  With keep, the line's text is saved as dbt1line.  The buffer must
// have room for two more bytes than its text.  Other types: 1.
int db_cnvrt(db_table* t, char* row, bool keep);
// Copies the rest of a DBTYPE 1 line as the last field (tabs become
// blanks, " #" starts a comment, trailing blanks go); the new end.
char* db_cnvrt_rest(char* dest, const char* text);
// The listed entries joined by sep; a missing entry counts as empty.
std::string db_prjcols(const vec& texts, std::span<const int> cols, char sep);
// Sets DBROW to the column names, each preceded by "$", joined by sep.
void db_exprow(db_table* t);
// A handle without files for the given columns (labels and formats may be
// null); sep '\0' means a tab.  Empty after reporting.
db_handle db_newhdr(const vec* names, const vec* labels, const vec* formats, char sep);
// Stores a value as the column's field of the current row, to be written
// by db_put or db_putproj.  The row counts as split up to that column (a
// column past those split must lie past the row's end, or the row be split
// that far); a DBTYPE 1 table's kept text of the line is dropped, so that
// the fields are written.  Inline: commands that build rows call it for
// every field.
inline void db_setfield(db_table* t, int col, std::string_view value) {
    const auto need = static_cast<std::size_t>(col) + 2;
    if (t->fields.size() < need) t->fields.resize(need);
    t->fields[static_cast<std::size_t>(col)] = value;
    if (t->nsplit <= col) t->nsplit = col + 1;
    t->has_dbt1line = false;
}
// Starts a new current row of n empty fields, all split, and hands them
// out to be filled (a handle of db_newhdr that builds output rows).
inline std::span<std::string_view> db_newrow(db_table* t, int n) {
    const auto size = static_cast<std::size_t>(n);
    if (t->fields.size() != size + 1) t->fields.resize(size + 1);
    for (std::size_t i = 0; i < size; ++i) t->fields[i] = std::string_view();
    t->nsplit = n;
    t->rest = nullptr;
    t->has_dbt1line = false;
    return {t->fields.data(), size};
}
// Appends a column.
db_table* db_addcol(db_table* t, const char* name, const char* format);

// ---- Table locks ---------------------------------------------------------

// What one lock attempt found.
enum class lock_attempt {
    taken,      // free or stale: the file lock is ours, the record not yet
    ours,       // the record already names this identity
    held,       // held by another live identity (db_holder names it)
    releasing,  // the file went away while we waited: try again
    failed,     // an error (errno)
};
// What a wait for the lock ended with.
enum class lock_wait {
    locked,  // the lock is ours, the record written
    held,    // still held by another identity when the wait ran out
    failed,  // an error (errno)
};
// What the unlock program's release did.
enum class lock_release {
    released,  // removed (or free already, or being released)
    held,      // held by another live identity
    failed,    // an error (errno)
};

// One attempt.
lock_attempt db_try_lock(db_table* t, int seconds);
// Attempts until locked or the seconds are used up.
lock_wait db_wait_lock(db_table* t, int seconds);
// Removes the lock file and writes the released record; unlink's result.
int db_remove_lock(db_table* t);
// For the unlock program.
lock_release db_release_lock(db_table* t);
// The lock identity: DBLOCKID when it is a positive number, else the
// process group.
const std::string& db_my_lock_id();
int db_my_lock_num();
// The host name that lock records carry.
const std::string& db_lock_host();
// -1 empty record, -2 another host's (or malformed), else the identity.
int db_read_lock_record(int fd);
// Leaves the handle's lock in place when the handle is closed: the table
// off the locked-table list, the record naming this identity kept (the
// lock program's hold for later commands).
void db_leave_locked(db_table* t);
// The identity read by the last lock attempt, or 0.
int db_holder();
// Why the last lock attempt failed when the lock path holds no regular
// file ("Lock file is a symbolic link", "Lock file is not a regular
// file"); nullptr when errno says it.
const char* db_lock_problem();

// The locked-table list.  While it is not empty, hangup, interrupt, quit
// and terminate close every listed table (its lock removed, its temporary
// file removed) and end the program with status 1; so does the program's
// exit.
void locklist_add(db_table* t);
void locklist_remove(db_table* t);
void locklist_closeall();
void locklist_signal(int sig);

// ---- Temporary copies and commit ----------------------------------------

// Opens a new temporary file beside the target (created exclusively with
// the data file's mode) as tmp; false (errno) when it cannot be created.
bool db_opentmp(db_table* t);
// Commits the temporary file over the target and opens a new one.  Any
// failure reports "Write error" with the system's text, leaves the data
// file as it was, closes the table and ends the program with status 1.
// From the rename until db_close the signals of the locked-table list are
// held back, so a committed change is never reported as failed.
void db_savetmp(db_table* t);
// Whether the two paths name one file: the same text, or the same device
// and inode.
bool db_same_file(const std::string& a, const std::string& b);
// Gives the file open on fd (path names it) the data file's permission
// bits (masked with 0666), owner and group; failures are ignored.
void db_modeset(db_table* t, const char* path, int fd);

// ---- Sub-tables (DBTYPE 10) ----------------------------------------------

// For writing and lock opens: the sub-table's temporary file; nullptr, or
// the reason it cannot be had.
const char* db_subtable_create(db_table* t);
// For reading: the rows from the temporary file or the variable.
void db_subtable_open(db_table* t);
// Frees the row vector and clears the reader.
void db_subtable_free(db_table* t);
// Reads a sub-table's temporary file (one row a line, fields joined by
// tabs) back into one list value; nullopt when the file cannot be opened
// or read.
std::optional<std::string> st_readtmp(const char* path);

}  // namespace velkor
