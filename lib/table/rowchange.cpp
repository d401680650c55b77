/*
 * Carries a table's rows once from its reader into its temporary file and ends either by
 * committing that file or by closing without it. The constructor opens the table and registers the
 * frame as current, so that a fatal report raised elsewhere reaches on_die and closes it. Rows go
 * through next_row and put, while input and next_input read the command's own rows through a
 * second record. When sort writes the temporary file, reopen_tmp must follow before commit.
 * Failures found here go through fail, which closes before it exits.
 */
#include "rowchange.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "db_internal.h"

namespace velkor {

namespace {

// The frame whose table a fatal report closes before the program ends.
rowchange* current_frame = nullptr;

// The variable's value; nullopt when it is unset.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

}  // namespace

int rowchange_getopt(int argc, char** argv, const command_block& cmd, rowchange_options& opts) {
    int c;
    while ((c = next_option(argc, argv, cmd)) != -1) {
        switch (c) {
        case 'w':
            opts.wait = std::atoi(optarg);
            break;
        case 'e':
            opts.env = true;
            break;
        case 's':
            opts.sort = true;
            break;
        case 'a':
            opts.append = true;
            break;
        case 'n':
            break;
        default:
            velkor::error(ERR_USAGE, nullptr);
        }
    }
    return optind;
}

int rowchange_args(int argc, char** argv, const command_block& cmd, rowchange_options& opts, int least,
                   int most) {
    // Comes before the options are read, since a bad option is reported with the usage line this
    // sets.
    error_init(cmd, argv[0]);
    const int first = rowchange_getopt(argc, argv, cmd, opts);
    const int operands = argc - first;
    if (operands < least || (most >= 0 && operands > most)) velkor::error(ERR_USAGE, nullptr);
    return first;
}

void db_splitall(db_table* t) { db_split_to(t, t->ncols); }

// A column "price" changed from 5 to 7 reaches the command as price=7 and _price=5. When old holds
// fewer values than there are columns, the remaining "_" variables are set empty.
int db_trigger(db_table* rec, const char* command, const vec* old) {
    db_splitall(rec);
    std::string value;
    for (int i = 0; i < rec->ncols; ++i) {
        value.assign(rec->fields[i]);
        velkor::setenv(rec->names[i].c_str(), value.c_str());
    }
    if (old) {
        std::string name;
        for (int i = 0; i < rec->ncols; ++i) {
            name = "_" + rec->names[i];
            velkor::setenv(name.c_str(), i < static_cast<int>(old->size()) ? (*old)[i].c_str() : "");
        }
    }
    // What the command wrote so far comes before what the trigger writes.
    std::fflush(stdout);
    std::fflush(stderr);
    return shell_system(command);
}

// With the separator "|", a stored "a|b" would be read back as two fields, and a value with a
// newline as two rows.
bool breaks_row(std::string_view value, char sep) {
    return value.find(sep) != std::string_view::npos || value.find('\n') != std::string_view::npos;
}

void check_row_value(const db_table* t, int col, std::string_view value) {
    if (breaks_row(value, t->sep))
        velkor::error(ERR_MSG | ERR_EXIT, "Value for column \"%s\" holds the separator or a newline",
                      t->names[static_cast<std::size_t>(col)].c_str());
}

void check_env_values(const db_table* t) {
    for (int i = 0; i < t->ncols; ++i)
        if (const char* v = std::getenv(t->names[static_cast<std::size_t>(i)].c_str())) check_row_value(t, i, v);
}

std::optional<key_columns> find_key_columns(const db_table* t, const vec& names, std::string* bad) {
    key_columns k;
    for (const std::string& name : names) {
        const int col = db_getcol(t, name.c_str());
        if (col < 0) {
            if (bad) *bad = name;
            return std::nullopt;
        }
        k.cols.push_back(col);
        // Keys at indexes 4 and 1 give split_to 5: fields 0 to 4 must be split before field 4 can
        // be compared.
        k.split_to = std::max(k.split_to, col + 1);
    }
    return k;
}

// Both rows must already be split to at least keys.split_to fields. An empty key list makes every
// row equal.
bool keys_equal(const db_table* row, const key_columns& keys, const db_table* other) {
    for (int c : keys.cols)
        if (row->fields[static_cast<std::size_t>(c)] != other->fields[static_cast<std::size_t>(c)]) return false;
    return true;
}

// values[i] belongs to keys.cols[i], not to column i: with cols {4, 1}, values[0] is compared with
// field 4. The caller gives at least as many values as there are key columns.
bool keys_equal(const db_table* row, const key_columns& keys, const vec& values) {
    for (std::size_t i = 0; i < keys.cols.size(); ++i)
        if (row->fields[static_cast<std::size_t>(keys.cols[i])] != values[i]) return false;
    return true;
}

// Both rows must be split whole first, as with db_splitall, and other needs at least row->ncols
// fields.
bool row_equals(const db_table* row, const db_table* other) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(row->ncols); ++i)
        if (row->fields[i] != other->fields[i]) return false;
    return true;
}

bool row_equals(const db_table* row, const vec& values) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(row->ncols); ++i)
        if (row->fields[i] != values[i]) return false;
    return true;
}

rowchange::rowchange(const char* name, int wait) : name_(name) {
    table_ = db_open(name, "w", wait);
    if (!table_) velkor::die(1);
    db_table* const t = table_.get();
    // The pass reads and writes the whole table: in large blocks, not in
    // the default few kilobytes a system call.
    io_buffers_ = std::make_unique<char[]>(2 * ROWCHANGE_IO_BUFFER);
    // The reader takes the first 131072 bytes of the block and the temporary file the rest; the
    // halves stay apart because both streams are in use during the pass.
    if (t->reader) std::setvbuf(t->reader, io_buffers_.get(), _IOFBF, ROWCHANGE_IO_BUFFER);
    if (t->tmp) std::setvbuf(t->tmp, io_buffers_.get() + ROWCHANGE_IO_BUFFER, _IOFBF, ROWCHANGE_IO_BUFFER);
    trigger_ = env_text("DBTRIG").value_or("");
    sort_options_ = env_text("DBSORT").value_or("");
    key_list_ = env_text("DBKEY");
    sort_columns_ = env_text("DBSORTCOLS");
    // Set only once the table is open and the settings are read, since on_die closes whatever
    // frame this points to. The earlier hook is kept so that on_die can pass the status on.
    current_frame = this;
    old_hook_ = set_die_hook(on_die);
}

rowchange::~rowchange() {
    close();
    if (current_frame == this) {
        current_frame = nullptr;
        set_die_hook(old_hook_);
    }
}

// May run several times, as from fail() and again from on_die: each pointer is empty after its
// reset, so a later call finds nothing to do.
void rowchange::close() {
    // sort ends before the temporary file it may write is removed.
    writer_sort_.reset();
    sort_.reset();
    // The input's reader is standard input or sort's output: not the
    // record's to close.
    if (input_) input_->reader = nullptr;
    input_.reset();
    table_.reset();
}

void rowchange::on_die(int status) {
    if (!current_frame) return;
    current_frame->close();
    if (current_frame->old_hook_) current_frame->old_hook_(status);
}

void rowchange::set_op(const char* op) {
    if (!trigger_active()) return;
    // putenv keeps the string by reference: one static text per operation.
    static char change[] = "DB_OP=Change", add[] = "DB_OP=Add", del[] = "DB_OP=Delete";
    // Any word other than "Add" or "Delete" gives DB_OP=Change.
    char* s = std::strcmp(op, "Add") == 0 ? add : std::strcmp(op, "Delete") == 0 ? del : change;
    velkor::putenv(s);
}

// A trigger killed by signal 15 yields 143 and one that could not start yields -1; both end the
// command like a plain failure. Rows already written are discarded too, even where their own
// triggers succeeded.
void rowchange::run_trigger(db_table* rec, const vec* old) {
    if (!trigger_active()) return;
    if (db_trigger(rec, trigger_.c_str(), old) != 0) fail(1);
}

bool rowchange::next_row(int n) {
    if (db_get(table_.get(), n)) return true;
    // db_get returns false both at the end and on a failed read; read_errno tells them apart.
    // Without this check copy_rest would take a read error for the end, and a shortened table
    // would be committed.
    if (table_->read_errno) {
        errno = table_->read_errno;
        db_access_error(name_.c_str(), ERR_SYS, nullptr);
        fail(1);
    }
    return false;
}

void rowchange::write_error(int err) {
    // EIO stands in when no error number was recorded, so that the message still names an error.
    errno = err ? err : EIO;
    velkor::error(ERR_SYS, "Write error");
    fail(1);
}

void rowchange::put(db_table* rec) {
    if (!db_put(rec ? rec : table_.get(), table_->tmp)) write_error(table_->write_errno ? table_->write_errno : errno);
}

void rowchange::put_text(std::string_view text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), table_->tmp) != text.size()) {
        table_->write_errno = errno;
        write_error(errno);
    }
}

void rowchange::copy_rest() {
    while (next_row(0)) put();
}

db_table* rowchange::input(bool env, bool sorted) {
    auto in = std::make_unique<db_table>();
    in->ncols = table_->ncols;
    in->names = table_->names;
    in->sep = table_->sep;
    in->fields.resize(static_cast<std::size_t>(in->ncols) + 1);
    if (env) {
        in->type = DBT_ENVROW;
        in->envrow = true;
    } else {
        in->type = DBT_ROWS;
        if (sorted && !sort_options_.empty()) {
            // sort inherits the command's standard input, and the record reads sort's output
            // instead. An unclosed quote in DBSORT also fails here, with errno EINVAL from sortin.
            sort_ = sortin(sort_options_);
            if (!sort_) {
                velkor::error(ERR_SYS, "Couldn't sort input");
                fail(1);
            }
            in->reader = sort_->output();
        } else {
            in->reader = stdin;
        }
    }
    input_ = std::move(in);
    return input_.get();
}

bool rowchange::next_input(int n) {
    db_table* in = input_.get();
    if (db_get(in, n)) return true;
    if (in->read_errno) {
        errno = in->read_errno;
        velkor::error(ERR_SYS, "Read error");
        fail(1);
    }
    // A sort that dies midway looks like a normal end of input until its exit status is read. Rows
    // already taken from it may be in the temporary file by then; fail drops them.
    if (sort_) {
        in->reader = nullptr;  // finish() closes sort's output
        const bool ok = sort_->finish();
        sort_.reset();
        if (!ok) {
            velkor::error(ERR_MSG, "Sort failed.");
            fail(1);
        }
    }
    return false;
}

sort_child& rowchange::start_sort(const vec& args, sort_child::input in) {
    db_table* t = table_.get();
    // Rows still in the stdio buffer would be missing from what sort reads from the file. ferror
    // also catches a write that failed earlier.
    if (!t->tmp || std::fflush(t->tmp) != 0 || std::ferror(t->tmp))
        write_error(t->write_errno ? t->write_errno : errno);
    writer_sort_ = sort_child::start(args, in, false);
    if (!writer_sort_) {
        velkor::error(ERR_MSG, "Sort failed.");
        fail(1);
    }
    return *writer_sort_;
}

void rowchange::finish_sort() {
    // finish() closes the feed first, which gives sort its end of input, and then waits. Without a
    // running sort the result counts as a failure.
    const bool ok = writer_sort_ && writer_sort_->finish();
    writer_sort_.reset();
    if (!ok) {
        velkor::error(ERR_MSG, "Sort failed.");
        fail(1);
    }
    reopen_tmp();
}

void rowchange::reopen_tmp() {
    // sort wrote the file through a descriptor of its own, and may have
    // put a new file in its place: the commit works on what lies there now.
    db_table* t = table_.get();
    // Neither this open nor "r+" truncates, so sort's output is kept. The new stream starts at
    // offset 0: a put() after this would overwrite the first rows, so sorting comes after the last
    // row is written.
    const int fd = ::open(t->tmppath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    FILE* f = fd >= 0 ? ::fdopen(fd, "r+") : nullptr;
    if (!f) {
        // Saved first because close may change errno.
        const int e = errno;
        if (fd >= 0) ::close(fd);
        write_error(e);
    }
    FILE* old = nullptr;
    {
        dbi::signal_block block;
        old = t->tmp;
        t->tmp = f;
    }
    // Closed only after t->tmp points to the new stream. The flush before the sort left it no
    // buffered rows to write out here, provided nothing was put since.
    if (old) std::fclose(old);
}

void rowchange::resort() {
    if (sort_options_.empty()) return;
    db_table* t = table_.get();
    if (!t->tmp || std::fflush(t->tmp) != 0 || std::ferror(t->tmp))
        write_error(t->write_errno ? t->write_errno : errno);
    std::optional<vec> words = option_words(sort_options_);
    if (!words) {
        velkor::error(ERR_MSG, "Sort failed.");
        fail(1);
    }
    vec args;
    // With DBSORT "-k2,2 -r" and the path P the arguments are -oP, -k2,2, -r, P. Input and output
    // may be the same file because sort reads all its input before it opens the output.
    args.push_back("-o" + t->tmppath);
    for (std::string& w : *words) args.push_back(std::move(w));
    args.push_back(t->tmppath);
    if (!run_sort(args)) {
        velkor::error(ERR_MSG, "Sort failed.");
        fail(1);
    }
    reopen_tmp();
}

void rowchange::not_found() {
    velkor::error(ERR_MSG, "Couldn't find matching row.");
    fail(5);
}

void rowchange::fail(int status) {
    close();
    die(status);
}

void rowchange::commit() {
    // A commit that fails closes the table itself before the program
    // ends: the frame lets go of it first, so that the die hook does not
    // close it a second time.
    db_table* t = table_.release();
    db_savetmp(t);
    // table_ is already empty, so this ends only a remaining sort and the input record; db_close
    // takes the table itself.
    close();
    db_close(t);
    die(0);
}

}  // namespace velkor
