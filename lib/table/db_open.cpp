// Opening tables: dictionary names and table streams, the data file's
// search, the write paths, closing and reopening.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db.h"
#include "db_internal.h"

namespace velkor {

namespace dbi {

// Keeps the trailing slash so that callers can append a file name directly: "/srv/db/parts" gives
// "/srv/db/", and a bare "parts" gives an empty string, which leaves the result relative.
std::string dir_with_slash(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Unlike dir_with_slash, the result can be handed to stat, open or chdir as it is, so a bare name
// gives "." and "/parts" gives "/" instead of an empty string.
std::string dir_of(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string base_of(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An empty path, or one whose directory cannot be read, comes back unchanged. With the current
// directory "/srv", "./db/parts" becomes "/srv/db/parts"; under "/" no second slash is added.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return path;
    std::string out = buf;
    if (out != "/") out += '/';
    std::string_view rel = path;
    while (rel.size() > 2 && rel.substr(0, 2) == "./") rel.remove_prefix(2);
    out += rel;
    return out;
}

bool open_data(db_table* t, const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT;  // a missing file is an empty table
    // Tested only after stat has found something at the path, so a missing file counts as empty
    // and is not refused here.
    if (!can_read_file(path.c_str(), 0)) return false;
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return false;
    t->reader = f;
    t->read_errno = 0;
    return true;
}

// Reports a data file that cannot be opened: a FIFO or a device as not a
// regular file (the permission test says EACCES for them), else with the
// system's text.
void data_error(const char* name, const std::string& path) {
    // The stat below may overwrite errno, and the caller's value is the one to report.
    const int e = errno;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        db_access_error(name, ERR_MSG, "Not a regular file");
        return;
    }
    errno = e;
    db_access_error(name, ERR_SYS, nullptr);
}

bool read_header(int fd, std::string& line) {
    const std::size_t magic_len = std::strlen(DB_MAGIC);
    line.clear();
    for (;;) {
        char c;
        ssize_t n = read(fd, &c, 1);
        // A read interrupted by a signal has taken no byte, so trying again loses nothing.
        if (n < 0 && errno == EINTR) continue;
        // End of input closes the line just as a newline does, so a header without a newline is
        // still accepted when it is complete.
        if (n <= 0 || c == '\n') break;
        line += c;
        // Stop at the first byte that cannot belong to a header, and at the
        // limit: a longer line is refused rather than taken in part.
        if (line.size() <= magic_len && line.back() != DB_MAGIC[line.size() - 1]) return false;
        if (line.size() > DB_HEADER_MAX) return false;
    }
    // Input that ends inside the magic passes every per-byte test above; this comparison is what
    // refuses it.
    return line.compare(0, magic_len, DB_MAGIC) == 0;
}

// Capacity doubles from its present value, or from DB_ROWSIZE for a new buffer, until size fits.
// The buffer may move, so pointers into the row taken earlier must not be used after a call that
// grows it.
void row_reserve(db_table* t, std::size_t size) {
    if (t->rowcap >= size) return;
    std::size_t cap = t->rowcap ? t->rowcap : DB_ROWSIZE;
    while (cap < size) cap *= 2;
    char* p = static_cast<char*>(std::realloc(t->row, cap));
    if (!p) {
        error(ERR_MSG | ERR_EXIT, "Out of memory");
    }
    // A first allocation holds arbitrary bytes; the terminator makes it an empty string. Later
    // ones keep the old text, which realloc has copied.
    if (!t->row) p[0] = '\0';
    t->row = p;
    t->rowcap = cap;
}

// The text must not lie in the row buffer itself, because growing may move that buffer before the
// copy. The two extra bytes leave room for the terminator and one more.
void row_assign(db_table* t, std::string_view text) {
    row_reserve(t, text.size() + 2);
    std::memcpy(t->row, text.data(), text.size());
    t->row[text.size()] = '\0';
    t->rowlen = text.size();
}

}  // namespace dbi

using namespace dbi;

namespace {

const char* env(const char* name) { return std::getenv(name); }

// A variable set to nothing counts as unset, so the built-in defaults apply to both.
bool env_nonempty(const char* name) {
    const char* v = env(name);
    return v && *v;
}

}  // namespace

// The table variables a table stream exists to carry: those its header is
// written with (the columns, their labels and formats, the separator, the
// failure status) and those read from it after the open (the key columns
// and the title).  A stream's header is outside input; any other name it
// assigns would steer what the program does next (where dictionaries are
// found, which lock identity is used, what a shell or the C library reads),
// so it is ignored.
bool db_stream_var(std::string_view name) {
    // Names are compared whole and with case, so "DBCOLS2" or "dbcols" is not carried. A variable
    // that a stream has to bring along must be added here.
    static constexpr std::string_view carried[] = {"DBSEP", "DBCOLS", "DBHDR",  "DBFMT",
                                                   "DBEXIT", "DBKEY", "DBTITLE"};
    for (std::string_view c : carried)
        if (name == c) return true;
    return false;
}

namespace {

// The failure status a stream's DBEXIT carries, read as a decimal number
// the way atoi reads it (leading blanks, a sign, the digits up to the first
// other character): its digits without leading zeros, of any length, or
// empty when the number is not 1 or more.
std::string failure_status(const char* text) {
    // For example " +007x" gives "7", while "-3", "000" and "abc" give an empty string. The digits
    // are returned as text, so a number too large for an int cannot overflow here.
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '-') return {};
    if (*p == '+') ++p;
    while (*p == '0') ++p;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    return std::string(digits, p);
}

// Opens "@file", "!command" or, for any other name, standard input. The columns come from the
// stream's own header line, not from a dictionary. Returns nullptr after reporting the error.
db_table* open_stream(const char* name, const char* mode) {
    if (mode[0] != 'r') {
        db_access_error(name, ERR_MSG, "Trying to open STDIN for output");
        return nullptr;
    }
    FILE* f = nullptr;
    if (name[0] == '@') {
        f = std::fopen(name + 1, "re");
    } else if (name[0] == '!') {
        f = velkor::popen(name + 1, "r");
    } else {
        // The handle gets its own descriptor, so closing the table leaves descriptor 0 open. dup
        // clears the close-on-exec flag, which is why it is set again below.
        int fd = dup(0);
        if (fd >= 0) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            f = fdopen(fd, "r");
            if (!f) {
                int e = errno;
                close(fd);
                errno = e;
            }
        }
    }
    if (!f) {
        db_access_error(name, ERR_SYS, nullptr);
        return nullptr;
    }
    auto* t = new db_table;
    t->reader = f;
    // Set before anything can fail: db_closefiles looks at a leading "!" to choose pclose over
    // fclose. The name stays empty, and that is how db_reopen recognises a stream.
    t->path = name;

    std::string line;
    // The header is read straight from the descriptor before stdio has buffered anything, so the
    // first read through the FILE starts at the first row.
    if (!read_header(fileno(f), line)) {
        db_access_error(name, ERR_MSG, "Missing or bad Data Dictionary information");
        db_close(t);
        return nullptr;
    }
    // A value left in the environment would otherwise be taken for a failure reported by this
    // stream.
    velkor::unsetenv("DBEXIT");
    evalvars_nocmd(std::string_view(line).substr(std::strlen(DB_MAGIC)), false, db_stream_var);
    if (const char* ex = env("DBEXIT")) {
        if (const std::string value = failure_status(ex); !value.empty()) {
            // Passes the failure on down a pipeline: with DBEXIT=3 the next reader finds a header
            // that again says DBEXIT=3, and this program ends with status 3. A second mode letter
            // "t" leaves the line out.
            if (mode[1] != 't') std::fprintf(stdout, "%s DBEXIT=%s;\n", DB_MAGIC, value.c_str());
            std::fflush(stdout);
            // An exit status holds eight bits: a larger value would be
            // cut to its low byte (256 to 0, success).
            die(value.size() > 3 || std::stoi(value) > 255 ? 255 : std::stoi(value));
        }
    }
    // A stream is always a table of rows, whatever its header says.
    velkor::setenv("DBTYPE", "0");
    // Reads DBTYPE from the environment, so it has to follow the assignment above and the
    // evaluation of the header.
    db_type_defaults(t);
    if (!db_setcols(t)) {
        db_close(t);
        return nullptr;
    }
    return t;
}

}  // namespace

std::string db_dict_path() { return env_nonempty("DBDIR") ? env("DBDIR") : "+:dict"; }
// The "+:" prefix asks for a search relative to an application directory. db_default_path splits
// the rest at the colons, so the default tries "db" first and then "distrib.db".
std::string db_data_path() { return env_nonempty("DBTABDIR") ? env("DBTABDIR") : "+:db:distrib.db"; }

// Only the first letter counts, so "true", "T" and "test" all turn demo mode on, while "1" and
// "yes" do not.
bool db_demo() {
    const char* d = env("DBDEMO");
    return d && (d[0] == 'T' || d[0] == 't');
}

// The directory matters more than the file, because the new rows go to a temporary file in it that
// is renamed over the table.
bool db_dir_writable(const std::string& path) { return can_write(dir_of(path).c_str(), 1) != 0; }

// With ERR_SYS the text comes from errno and message is not used, so errno must still hold the
// cause. Names over 30 characters are cut to 27 plus three dots, 30 in all.
void db_access_error(const char* name, int code, const char* message) {
    std::string shown = name ? name : "";
    if (shown.size() > 30) shown = shown.substr(0, 27) + "...";
    if (code == ERR_SYS)
        velkor::error(ERR_SYS, "Can't access table \"%s\"", shown.c_str());
    else
        velkor::error(ERR_MSG, "Can't access table \"%s\" - %s", shown.c_str(), message ? message : "");
}

// The order matters. The temporary file goes while the lock is still held, the handle leaves the
// list before its lock file is removed, and the descriptor is closed after db_remove_lock has
// written the released record through it. hold_end comes last, since it may let waiting signals
// through and checks whether other tables are still listed.
db_table::~db_table() {
    db_closefiles(this);
    {
        signal_block block;
        if (listed) locklist_remove(this);
        // Set only when this handle took the lock itself. A lock that already belonged to this
        // identity is left in place, and only the descriptor is closed.
        if (locked) {
            db_remove_lock(this);
            locked = false;
        }
        if (lockfd >= 0) {
            close(lockfd);
            lockfd = -1;
        }
    }
    hold_end(this);
    std::free(row);
}

void db_closer::operator()(db_table* t) const { db_close(t); }

// Defaults are written back to the environment as well, so that it agrees with the handle. Only
// the first character of DBSEP is used.
void db_type_defaults(db_table* t) {
    if (env_nonempty("DBTYPE")) {
        t->type = std::atoi(env("DBTYPE"));
    } else {
        t->type = 0;
        velkor::setenv("DBTYPE", "0");
    }
    if (env_nonempty("DBSEP")) {
        t->sep = env("DBSEP")[0];
    } else {
        t->sep = '\t';
        velkor::setenv("DBSEP", "\t");
    }
}

// Needs type and sep to be set already, as it splits every list with sep. Returns 0 after
// reporting the error, else 1.
int db_setcols(db_table* t) {
    const char* who = t->name.empty() ? t->path.c_str() : t->name.c_str();
    if (t->type == DBT_TEXT && t->sep != ' ' && t->sep != '\t') {
        db_access_error(who, ERR_MSG, "DBSEP must be either SPACE or TAB");
        return 0;
    }
    if (t->type != DBT_ROWS && t->type != DBT_TEXT && t->type != DBT_SUB) {
        db_access_error(who, ERR_MSG, "Unknown DBTYPE");
        return 0;
    }
    const char* cols = env("DBCOLS");
    if (!cols) {
        db_access_error(who, ERR_MSG, "DBCOLS is not defined");
        return 0;
    }
    t->names = split(cols, t->sep);
    t->ncols = static_cast<int>(t->names.size());
    const auto n = t->names.size();
    if (const char* hdr = env("DBHDR")) {
        t->labels = split(hdr, t->sep);
        // Makes one label per column: with three columns and two labels the third is empty, and
        // surplus labels are dropped.
        t->labels.resize(n);
        t->has_labels = true;
    } else {
        t->labels = t->names;
        t->has_labels = false;
    }
    t->formats.assign(n, std::string());
    t->nfmts = 0;
    if (const char* fmt = env("DBFMT")) {
        vec f = split(fmt, t->sep);
        // Surplus formats are ignored. nfmts counts those given, while formats has an entry for
        // each column, so any column index is valid in it.
        t->nfmts = static_cast<int>(std::min(f.size(), n));
        for (int i = 0; i < t->nfmts; ++i) t->formats[i] = std::move(f[i]);
    }
    t->fields.assign(n + 1, std::string_view());
    row_reserve(t, DB_ROWSIZE);
    db_exprow(t);
    return 1;
}

// Returns the index of the first match, so of two columns with the same name only the earlier can
// be reached; -1 when there is none.
int db_getcol(const db_table* t, const char* column) {
    for (int i = 0; i < t->ncols; ++i)
        if (t->names[i] == column) return i;
    return -1;
}

void db_badcol(const db_table* t, const char* column, bool exit_flag) {
    velkor::error(ERR_MSG, "Unknown column \"%s\" in table \"%s\"", column, t->name.empty() ? "-" : t->name.c_str());
    if (exit_flag) die(1);
}

// Chooses where a table's data file is to be created or copied to. The result need not exist or be
// writable; it is empty when no application directory is found and APPL_DB is not set.
std::optional<std::string> db_default_path(const char* name, const char* dict_path, const char* dataname,
                                           bool demo) {
    const std::string tabdir = db_data_path();
    if (tabdir.compare(0, 2, "+:") == 0) {
        // The application is looked for by its data file first, then by the table's dictionary,
        // which also finds one whose data file does not exist yet.
        std::optional<std::string> appdir = findappdir(dataname, tabdir.c_str(), nullptr);
        if (!appdir && dict_path && std::strncmp(dict_path, "+:", 2) == 0)
            appdir = findappdir(name, dict_path, "dc");
        if (appdir) {
            vec subs = split(std::string_view(tabdir).substr(2), ':');
            for (const std::string& sub : subs) {
                std::string dir = *appdir + "/" + sub;
                // The first writable subdirectory wins. Demo mode stops after the first one, so
                // its answer is that subdirectory whether writable or not.
                if (can_write(dir.c_str(), 1)) return dir + "/" + dataname;
                if (demo) break;
            }
            return *appdir + "/" + subs[0] + "/" + dataname;
        }
    }
    if (env_nonempty("APPL_DB")) return std::string(env("APPL_DB")) + "/" + dataname;
    return std::nullopt;
}

// Sets the three paths a writer needs: path is read from, target is replaced by the commit, and
// lockpath is the lock file. path and target differ when the table is to be copied elsewhere on
// its first write. Returns 0 after reporting the error.
int db_write_paths(db_table* t, std::string dataname, bool demo) {
    const char* name = t->name.c_str();
    if (t->type == DBT_SUB) {
        if (const char* why = db_subtable_create(t)) {
            db_access_error(name, ERR_MSG, why);
            return 0;
        }
        t->target = t->path;
        dataname = t->tabfile;
    } else if (t->type != DBT_ROWS && t->type != DBT_TEXT) {
        db_access_error(name, ERR_MSG, "Unknown DBTYPE");
        return 0;
    } else {
        const bool absolute_name = !dataname.empty() && dataname[0] == '/';
        // A copy is made in demo mode, or when a table with a relative name lies in a directory
        // that cannot be written. An absolute name otherwise stays where it is.
        if (demo || (!absolute_name && !db_dir_writable(t->path))) {
            if (absolute_name) dataname = base_of(dataname);
            const std::string dict = db_dict_path();
            auto copy = db_default_path(name, dict.c_str(), dataname.c_str(), demo);
            if (!copy) {
                db_access_error(name, ERR_MSG, "Can't copy table data");
                return 0;
            }
            // When the copy would be the same file, target stays empty and the steps below treat
            // the table as written in place.
            if (*copy != t->path) t->target = *copy;
        }
        if (t->target.empty()) {
            // Follow a chain of symbolic links to the data file itself,
            // changing into each link's directory, so that the commit
            // replaces the file and keeps the links.
            std::string p = t->path;
            for (int hops = 0;; ++hops) {
                struct stat st;
                if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
                // Forty links are followed; if the path reached is still a link, the chain is
                // taken for a loop.
                if (hops == 40) {
                    errno = ELOOP;
                    db_access_error(name, ERR_SYS, nullptr);
                    return 0;
                }
                const std::string base = base_of(p);
                // A relative link counts from its own directory. If "/a/t" points to "../b/t", the
                // process moves to "/a" and p becomes "../b/t". The directory stays changed
                // afterwards, and the absolute() calls below depend on it to give "/a/../b/t".
                if (chdir(dir_of(p).c_str()) != 0) {
                    db_access_error(name, ERR_SYS, nullptr);
                    return 0;
                }
                char buf[PATH_MAX];
                ssize_t n = readlink(base.c_str(), buf, sizeof buf);
                if (n < 0) {
                    db_access_error(name, ERR_SYS, nullptr);
                    return 0;
                }
                // readlink does not terminate the text, so the length has to come from its result.
                p.assign(buf, static_cast<std::size_t>(n));
            }
            struct stat st;
            // An existing data file must itself be writable, although the commit replaces it by a
            // rename. A missing one is no error: the first commit creates it.
            if (stat(p.c_str(), &st) == 0) {
                if (!can_write_file(p.c_str(), 0)) {
                    data_error(name, p);
                    return 0;
                }
            } else if (errno != ENOENT) {
                db_access_error(name, ERR_SYS, nullptr);
                return 0;
            }
            t->path = p;
            t->target = p;
        }
    }

    const char* dblock = env("DBLOCK");
    if (dblock && *dblock && !demo) {
        std::string lock = velkor::glob(dblock);
        if (!lock.empty() && lock[0] == '/') {
            t->lockpath = lock;
        } else {
            std::string tail = !dataname.empty() && dataname[0] == '/' ? base_of(dataname) : dataname;
            const std::string& tg = t->target;
            // Finds whether target ends in the whole data name at a slash. With target
            // "/app/db/sales/orders", data name "sales/orders" and DBLOCK "all", the lock is
            // "/app/db/all", so tables in several subdirectories can share it. The slash test
            // keeps "orders" from matching "myorders".
            bool ends = !tail.empty() && tg.size() >= tail.size() &&
                        tg.compare(tg.size() - tail.size(), tail.size(), tail) == 0 &&
                        (tg.size() == tail.size() || tg[tg.size() - tail.size() - 1] == '/');
            t->lockpath = (ends ? tg.substr(0, tg.size() - tail.size()) : dir_with_slash(tg)) + lock;
        }
    } else {
        // Without DBLOCK each table has its own lock beside the target: "/srv/db/parts" is locked
        // by "/srv/db/@parts".
        t->lockpath = dir_with_slash(t->target) + "@" + base_of(dataname);
    }
    // Made absolute so that a later change of directory cannot lead the commit, the cleanup or the
    // signal handler to other files.
    t->path = absolute(t->path);
    t->target = absolute(t->target);
    t->lockpath = absolute(t->lockpath);
    return 1;
}

// The first mode letter selects reading (r), the write paths alone (l) or writing under the lock
// (w). In "rs" only the columns are set up and no data is opened. The variables are cleared first,
// so that nothing from a table opened earlier is mistaken for this one's.
static db_table* open_table(const char* name, const char* mode, int wait) {
    velkor::unsetenv("DBTYPE");
    velkor::unsetenv("DBSEP");
    velkor::unsetenv("DBTABFILE");
    velkor::unsetenv("DBCOLS");
    velkor::unsetenv("DBHDR");
    velkor::unsetenv("DBFMT");
    velkor::unsetenv("DBICON");
    velkor::unsetenv("DBICONVAR");
    velkor::unsetenv("DBLABEL");
    velkor::unsetenv("DBTEXT");
    if (!mode) mode = "";

    if (std::strcmp(name, "-") == 0 || name[0] == '@' || name[0] == '!') return open_stream(name, mode);

    const std::string dict = db_dict_path();
    FILE* d = openpath(name, dict.c_str(), "dc");
    if (!d) {
        db_access_error(name, ERR_SYS, nullptr);
        return nullptr;
    }
    // For writing, the lock file in particular must come from this table's dictionary and not from
    // the environment, or two writers could end up using different locks.
    if (mode[0] != 'r') {
        velkor::unsetenv("DBTRIG");
        velkor::unsetenv("DBLOCK");
        velkor::unsetenv("DBSORT");
        velkor::unsetenv("DBSORTCOLS");
    }
    // The dictionary is the application's own configuration: read whole
    // and evaluated with full expansion.
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, d)) > 0) text.append(buf, n);
    closepath(name, d);
    evalvars(text, false);

    auto* t = new db_table;
    db_type_defaults(t);
    t->name = name;
    // For use once the error has been reported; the destructor releases whatever the handle holds
    // by then.
    auto fail = [t]() -> db_table* {
        delete t;
        return nullptr;
    };

    std::string dataname;
    const char* tabfile = env("DBTABFILE");
    if (!tabfile || !*tabfile) {
        dataname = name;
    } else if (tabfile[0] == '!') {
        if (mode[0] != 'r') {
            db_access_error(name, ERR_MSG, "Trying to write to Virtual Table");
            return fail();
        }
        if (!db_setcols(t)) return fail();
        // The "!" is kept in path: db_closefiles needs it to choose pclose, and db_reopen to run
        // the command again.
        t->path = tabfile;
        if (mode[1] != 's') {
            t->reader = velkor::popen(tabfile + 1, "r");
            if (!t->reader) {
                db_access_error(name, ERR_SYS, nullptr);
                return fail();
            }
        }
        return t;
    } else {
        // Kept unexpanded, because db_refind_path expands it anew.
        t->tabfile = tabfile;
        dataname = velkor::glob(tabfile);
    }

    const bool demo = db_demo();
    if (t->type == DBT_ROWS || t->type == DBT_TEXT) {
        const std::string tabdir = db_data_path();
        if (!dataname.empty() && dataname[0] == '/') {
            bool found = false;
            // In demo mode an absolute data file gives way to one of the same last component on
            // the data path. tabfile is changed too, so that a later search looks for that name.
            if (demo) {
                const std::string raw = t->tabfile.empty() ? std::string(name) : t->tabfile;
                const std::string last = base_of(raw);
                std::string p;
                if (findpath(velkor::glob(last).c_str(), tabdir.c_str(), nullptr, p)) {
                    t->path = p;
                    t->tabfile = last;
                    found = true;
                }
            }
            if (!found) t->path = dataname;
        } else {
            std::string p;
            if (findpath(dataname.c_str(), tabdir.c_str(), nullptr, p)) {
                t->path = p;
            } else {
                // No data file exists yet, so path names the place where it would be created.
                // open_data then treats the missing file as an empty table.
                auto created = db_default_path(name, dict.c_str(), dataname.c_str(), demo);
                if (!created) {
                    db_access_error(name, ERR_MSG, "APPL_DB is not defined");
                    return fail();
                }
                t->path = *created;
            }
        }
    }

    switch (mode[0]) {
    case 'r':
        if (!db_setcols(t)) return fail();
        if (mode[1] == 's') return t;
        if (t->type == DBT_SUB) {
            db_subtable_open(t);
            return t;
        }
        if (!open_data(t, t->path)) {
            data_error(name, t->path);
            return fail();
        }
        return t;
    // No lock is taken and no columns are set; the caller gets a handle with just its paths.
    case 'l':
        if (!db_write_paths(t, dataname, demo)) return fail();
        return t;
    case 'w':
        if (!db_write_paths(t, dataname, demo)) return fail();
        if (!db_setcols(t)) return fail();
        // The lock comes before the data is opened. Otherwise another writer could commit in
        // between, and this one would replace those rows with a table made from the older file.
        switch (db_wait_lock(t, wait)) {
        case lock_wait::locked:
            break;
        case lock_wait::held:
            db_access_error(name, ERR_MSG, "Table is locked");
            db_close(t);
            return nullptr;
        default:
            if (const char* why = db_lock_problem())
                db_access_error(name, ERR_MSG, why);
            else
                db_access_error(name, ERR_SYS, nullptr);
            db_close(t);
            return nullptr;
        }
        // The copy may exist already, from an earlier write or from one that finished during the
        // wait. It is then the current table and must be read in place of the original.
        if (t->target != t->path && is_file_or_dir(t->target.c_str())) t->path = t->target;
        if (!open_data(t, t->path)) {
            data_error(name, t->path);
            db_close(t);
            return nullptr;
        }
        // Must follow the lock, because db_opentmp removes an existing temporary file as a
        // leftover.
        if (!db_opentmp(t)) {
            db_access_error(name, ERR_MSG, "Couldn't create temporary file");
            db_close(t);
            return nullptr;
        }
        return t;
    default:
        db_access_error(name, ERR_MSG, "Illegal mode");
        return fail();
    }
}

// The caller owns the result, and its deleter closes the table. An empty handle means the error
// has already been reported.
db_handle db_open(const char* name, const char* mode, int wait) { return db_handle(open_table(name, mode, wait)); }

// Closes the reader and discards uncommitted rows, but keeps the handle, its lock and tmppath, so
// db_reopen can start again. Returns the reader's close status, which for a "!" table is that of
// the command, or 0 when nothing was open.
int db_closefiles(db_table* t) {
    int status = 0;
    if (t->reader) {
        status = t->path.compare(0, 1, "!") == 0 ? velkor::pclose(t->reader) : std::fclose(t->reader);
        t->reader = nullptr;
    }
    if (t->subrows_open || !t->subrows.empty()) db_subtable_free(t);
    t->envrow = false;
    drop_tmp(t);
    return status;
}

void db_close(db_table* t) { delete t; }

// Searches the data path again, as the file may have appeared in another directory since the open.
// Returns 1 when path changed; when nothing is found the old path stays.
int db_refind_path(db_table* t) {
    const std::string dataname = t->tabfile.empty() ? t->name : velkor::glob(t->tabfile);
    const std::string tabdir = db_data_path();
    std::string p;
    if (findpath(dataname.c_str(), tabdir.c_str(), nullptr, p) && p != t->path) {
        t->path = p;
        return 1;
    }
    return 0;
}

// Starts reading again from the first row. The old reader must be closed beforehand, since its
// pointer is simply replaced. Returns the same handle, or nullptr on failure, in which case the
// caller still has to close it.
db_table* db_reopen(db_table* t) {
    t->nsplit = 0;
    t->rest = nullptr;
    if (t->name.empty()) {
        // Standard input cannot be read a second time.
        if (t->path == "-") return nullptr;
        FILE* f = t->path[0] == '@' ? std::fopen(t->path.c_str() + 1, "re") : velkor::popen(t->path.c_str() + 1, "r");
        if (!f) {
            db_access_error(t->path.c_str(), ERR_SYS, nullptr);
            return nullptr;
        }
        t->reader = f;
        t->read_errno = 0;
        std::string line;
        // Read only to step past it: the columns from the first open stay in force and the header
        // is not evaluated again.
        if (!read_header(fileno(f), line)) {
            db_access_error(t->path.c_str(), ERR_MSG, "Missing or bad Data Dictionary information");
            db_closefiles(t);
            return nullptr;
        }
        return t;
    }
    if (t->type == DBT_SUB) {
        db_subtable_open(t);
        return t;
    }
    if (t->path.compare(0, 1, "!") == 0) {
        t->reader = velkor::popen(t->path.c_str() + 1, "r");
        if (!t->reader) {
            db_access_error(t->name.c_str(), ERR_SYS, nullptr);
            return nullptr;
        }
        return t;
    }
    db_refind_path(t);
    if (!open_data(t, t->path)) {
        data_error(t->name.c_str(), t->path);
        return nullptr;
    }
    // A tmppath shows that this handle was writing, so it gets a new, empty temporary file. The
    // lock is not taken again, because db_closefiles leaves it held.
    if (!t->tmppath.empty()) {
        if (!db_opentmp(t)) {
            db_access_error(t->name.c_str(), ERR_MSG, "Couldn't create temporary file");
            db_closefiles(t);
            return nullptr;
        }
    }
    return t;
}

}  // namespace velkor
