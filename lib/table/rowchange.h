// The frame of the row-changing commands (tqamend, tqsetfield, tqsubst,
// tqadd, tqremove): open the table for writing under its lock, pass its
// rows once from top to bottom into the temporary file while the command
// applies its change, run the table's trigger (DBTRIG) for every row
// changed, added or deleted, and commit only when everything succeeded.
//
// A command builds one `rowchange` right after checking its operands.
// From then on every way out that is not the commit (a report through
// error() with ERR_EXIT or ERR_USAGE, fail(), a failed trigger, a write
// error) closes the table first: its temporary file is removed, its lock
// released, and the data file stays as it was.
//
//     rowchange rc(table_name, opts.wait);
//     rc.set_op("Change");                        // DB_OP, when a trigger is active
//     while (rc.next_row(nkeys)) {                // the merge pass
//         if (!matches(rc.table())) { rc.put(); continue; }
//         ... change the row, rc.run_trigger(rc.table(), &old) ...
//         rc.put();
//         break;
//     }
//     rc.copy_rest();
//     rc.commit();                                // does not return
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"
#include "sortin.h"
#include "vec.h"

namespace velkor {

// The stdio buffer size of the table's reader and temporary file.
inline constexpr std::size_t ROWCHANGE_IO_BUFFER = 128 * 1024;

// Key lists (DBKEY, DBSORTCOLS) hold at most this many columns.
inline constexpr std::size_t ROWCHANGE_KEYS_MAX = 16;

// The options the row-changing commands share.  Each command's getopt
// string names the ones it accepts ("w:" "e" "s" "n" "a").
struct rowchange_options {
    int wait = 5;         // -w: seconds to wait for the table's lock
    bool env = false;     // -e: the row or rows come from the environment
    bool sort = false;    // -s: input rows pass through sort with DBSORT
    bool append = false;  // -a: append (tqadd)
};

// Parses the options of the command's block (its getopt string begins
// with "+", so scanning stops at the first operand).  An option that the string does not hold
// is a usage error: the usage line of error_init and status 1.  -n is
// accepted and has no effect.  Returns the index of the first operand.
int rowchange_getopt(int argc, char** argv, const command_block& cmd, rowchange_options& opts);
// The start of a row-changing command's main: error_init with the block,
// the options parsed, and the usage error (status 1) unless the operands
// number at least least and, when most is not -1, at most most.  Returns
// the index of the first operand.
int rowchange_args(int argc, char** argv, const command_block& cmd, rowchange_options& opts, int least, int most);

// Completes the split of the current row: every column gets its field
// (missing fields empty), and the record counts all its columns as split.
void db_splitall(db_table* t);

// Sets one variable per column from the record's current row (split
// whole first) and, when old values are given, one more per column named
// "_" and the column name; then runs the command line through /bin/sh.
// The result: 0 for success; the shell's status, or 128 plus the signal
// that killed it, or -1 when it could not be started.
int db_trigger(db_table* rec, const char* command, const vec* old);

// A value that would break the row it is stored in: it holds the table's
// separator or a newline.
bool breaks_row(std::string_view value, char sep);
// Ends the command (status 1) with "Value for column "%s" holds the
// separator or a newline" when the value would break the row.
void check_row_value(const db_table* t, int col, std::string_view value);
// The same for the variable of each column (-e); unset ones pass.
void check_env_values(const db_table* t);

// The key columns a list names: their indexes in list order, and how many
// fields a row must be split into to compare them.
struct key_columns {
    std::vector<int> cols;
    int split_to = 0;
};
// nullopt when a name is no column of the table; that name goes into bad.
std::optional<key_columns> find_key_columns(const db_table* t, const vec& names, std::string* bad);
// Whether the current row's key columns hold the values of another
// record's row in the same columns, or the values given in key order.
bool keys_equal(const db_table* row, const key_columns& keys, const db_table* other);
bool keys_equal(const db_table* row, const key_columns& keys, const vec& values);
// Whether the current row's columns (text past the last is not compared)
// equal those of another record's row, or the values in column order.
bool row_equals(const db_table* row, const db_table* other);
bool row_equals(const db_table* row, const vec& values);

class rowchange {
public:
    // Opens the table for writing with the lock wait (db_open mode "w").
    // When it cannot be opened the table store has said why, and the
    // command exits 1.  Reads DBTRIG, DBSORT, DBKEY and DBSORTCOLS as the
    // dictionary set them.
    rowchange(const char* name, int wait);
    // Without a commit: the table is closed and nothing is committed.
    ~rowchange();
    rowchange(const rowchange&) = delete;
    rowchange& operator=(const rowchange&) = delete;

    db_table* table() const { return table_.get(); }
    const char* name() const { return name_.c_str(); }

    // The trigger: DBTRIG set and not empty.
    bool trigger_active() const { return !trigger_.empty(); }
    const std::string& trigger() const { return trigger_; }
    // DBSORT (empty when unset), DBKEY and DBSORTCOLS (nullopt when unset).
    const std::string& sort_options() const { return sort_options_; }
    const std::optional<std::string>& key_list() const { return key_list_; }
    const std::optional<std::string>& sort_columns() const { return sort_columns_; }

    // Puts "DB_OP=" and op into the environment when the trigger is
    // active; op is "Change", "Add" or "Delete".
    void set_op(const char* op);

    // Runs the trigger for the record's current row with the old values or
    // none, when the trigger is active.  A result other than 0 ends the
    // command with status 1 and no message of its own.
    void run_trigger(db_table* rec, const vec* old);

    // Reads the next table row, splitting n fields; false at the end of the
    // table.  A read error of the data file ends the command (status 1).
    bool next_row(int n);
    // Writes the current row of rec (default: the table) to the temporary
    // file.  A failed write: "Write error" with the system's text, status 1.
    void put(db_table* rec = nullptr);
    // Writes a text (whole rows with their newlines) to the temporary file,
    // with the same failure as put.
    void put_text(std::string_view text);
    // Copies each remaining table row unchanged.
    void copy_rest();

    // The input record: a second handle that describes the rows the
    // command is given, with the table's columns and separator.  With env
    // (-e) the one row from the variables named like the columns; else,
    // with sorted (-s) and DBSORT set and not empty, sort's output
    // ("Couldn't sort input" with the system's text, status 1, when sort
    // cannot be started); else standard input.  Held by the frame.
    db_table* input(bool env, bool sorted);
    db_table* input_table() const { return input_.get(); }
    // Reads the next input row, splitting n fields; false at the end of
    // the input.  There a sort that failed or was killed ends the command
    // with "Sort failed." and status 1.
    bool next_input(int n);

    // Sorting into the temporary file (a re-sort of the rows written so
    // far, or the table's rows and the input merged or sorted into it):
    // the rows written so far are flushed to the file ("Write error" on
    // failure), then sort starts with the arguments ("Sort failed.",
    // status 1, when it cannot be started).  The frame holds it, so that a
    // failure ends sort before the temporary file is removed.  in: sort
    // reads the command's standard input, or a pipe the command writes
    // through the child's feed().
    sort_child& start_sort(const vec& args, sort_child::input in);
    // Waits for the sort of start_sort.  One that failed or was killed:
    // "Sort failed.", status 1.  Then the temporary file is opened again
    // as sort left it, so that the commit syncs and renames what it wrote.
    void finish_sort();

    // Sorts the rows written so far into the temporary file, in place,
    // with the words of DBSORT (nothing when DBSORT is unset or empty);
    // then, as finish_sort, the file is opened again as sort left it.  A
    // write error: "Write error", status 1; a sort that cannot start,
    // fails or is killed: "Sort failed.", status 1.
    void resort();

    // "Couldn't find matching row.", status 5.
    [[noreturn]] void not_found();
    // Closes the table without a commit and exits with the status.
    [[noreturn]] void fail(int status);
    // Commits the temporary file over the data file, closes the table and
    // exits 0 (a failure of the commit: "Write error", status 1).
    [[noreturn]] void commit();

private:
    void close();
    void reopen_tmp();
    static void on_die(int status);
    [[noreturn]] void write_error(int err);

    db_handle table_;
    std::string name_;
    std::string trigger_;
    std::string sort_options_;
    std::optional<std::string> key_list_;
    std::optional<std::string> sort_columns_;
    std::unique_ptr<db_table> input_;
    std::unique_ptr<sort_child> sort_;
    std::unique_ptr<sort_child> writer_sort_;  // start_sort's
    std::unique_ptr<char[]> io_buffers_;  // outlives the streams: close() runs first
    die_hook old_hook_ = nullptr;
};

}  // namespace velkor
