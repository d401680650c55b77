// Table streams and text tables: the input is written to a temporary file
// and opened as "@file", so that its first line is read as a stream header
// (evaluated without running commands) and the rest as rows.  Every row is
// read with a different number of fields split, written back whole and as
// a projection, its fields shown through the columns' formats, and the row
// also converted as a DBTYPE 1 text line.  Then the same file is read as
// the data file of a DBTYPE 1 table (blank-separated text with comments)
// whose dictionary the target wrote, with a tab or a blank as separator.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"
#include "format.h"
#include "fuzz.h"

extern "C" char** environ;

namespace {

std::string dir;            // the temporary directory: dictionaries and input
std::string path;           // the file the input goes to
std::FILE* sink = nullptr;  // /dev/null, where rows and headers are written
// The environment before the first input.  Opening a stream sets its
// header's variables and the table's (DBCOLS, DBROW ...); after each input
// the environment is put back to this.
std::map<std::string, std::string> initial;

void remove_files() {
    for (const char* f : {"/input", "/tab.dc", "/blank.dc"}) unlink((dir + f).c_str());
    rmdir(dir.c_str());
}

void write_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

void write_file(const std::string& name, const std::string& text) {
    write_file(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string_view::npos) env[std::string(entry.substr(0, eq))] = entry.substr(eq + 1);
    }
    return env;
}

void restore() {
    for (const auto& [name, value] : environment()) {
        const auto it = initial.find(name);
        if (it == initial.end())
            velkor::unsetenv(name.c_str());
        else if (it->second != value)
            velkor::setenv(name.c_str(), it->second.c_str());
    }
    for (const auto& [name, value] : initial)
        if (!std::getenv(name.c_str())) velkor::setenv(name.c_str(), value.c_str());
}

// A header that sets DBEXIT to 1 or more makes db_open end the program
// with that status, as it should; such inputs are left out rather than
// ending the fuzzer.  The header is evaluated here as db_open does it.
bool ends_program(std::string_view data) {
    const std::size_t magic = std::strlen(velkor::DB_MAGIC);
    const std::string_view line = data.substr(0, data.find('\n'));
    if (line.size() > velkor::DB_HEADER_MAX || line.substr(0, magic) != velkor::DB_MAGIC) return false;
    velkor::unsetenv("DBEXIT");
    velkor::evalvars_nocmd(line.substr(magic), false, velkor::db_stream_var);
    const char* status = std::getenv("DBEXIT");
    // 1 or more, read as atoi would, but of any length.
    bool ends = false;
    if (status) {
        const char* p = status;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p == '+') ++p;
        while (*p == '0') ++p;
        ends = std::isdigit(static_cast<unsigned char>(*p)) != 0;
    }
    restore();
    return ends;
}

void check_fields(const velkor::db_table* t) {
    const char* begin = t->row;
    const char* end = t->row + t->rowlen;
    // The split fields, and the unsplit rest when there is one.
    const int n = t->nsplit > 0 && !t->rest ? t->nsplit + 1 : t->nsplit;
    for (int i = 0; i < n; ++i) {
        fuzz::check(i < static_cast<int>(t->fields.size()), "fewer field slots than fields split");
        const std::string_view f = t->fields[i];
        // A split field is followed by a NUL (matchers run over it where
        // it lies).
        if (i < t->nsplit)
            fuzz::check(f.data() != nullptr && f.data()[f.size()] == '\0', "a split field without its NUL");
        if (f.empty()) continue;
        fuzz::check(f.data() >= begin && f.data() + f.size() <= end, "a field outside the row");
    }
}

void one_row(velkor::db_table* t, int k) {
    check_fields(t);
    velkor::db_put(t, sink);
    const int last = t->ncols > 0 ? t->ncols - 1 : 0;
    const int cols[] = {last, 0, t->ncols + 1};
    velkor::db_putproj(t, sink, cols, k % 2 ? t->ncols : 1);
    for (int i = 0; i < t->nsplit && i < t->ncols; ++i) velkor::fmtextern(t->fields[i], t->format(i), k % 3 == 0);

    // The same line as a DBTYPE 1 text line, in a buffer with the two
    // bytes of room the conversion may need.
    std::string line(t->row ? t->row : "", t->rowlen);
    line.append(2, '\0');
    const int type = t->type;
    t->type = velkor::DBT_TEXT;
    if (velkor::db_cnvrt(t, line.data(), true)) {
        std::vector<std::string_view> fields(static_cast<std::size_t>(t->ncols) + 1);
        velkor::db_split(line.data(), std::strlen(line.c_str()), fields.data(), t->ncols, t->sep);
    }
    t->type = type;
    t->has_dbt1line = false;
}

// What body writes, through a memory stream.
template <typename F>
std::string written(F body) {
    char* buf = nullptr;
    std::size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    if (!out) std::abort();
    body(out);
    std::fclose(out);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

// Rows copied in blocks are the rows written one by one: as read, or
// every column in order.
void check_copy(const std::string& name) {
    for (bool exact : {false, true}) {
        velkor::db_handle table = velkor::db_open(name.c_str(), "r", 0);
        if (!table || !velkor::db_can_copyrows(table.get())) return;
        velkor::db_table* t = table.get();
        std::vector<int> all(static_cast<std::size_t>(t->ncols));
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        const std::string one = written([&](FILE* out) {
            while (velkor::db_get(t, exact ? t->ncols : 0)) {
                if (exact)
                    velkor::db_putproj(t, out, all, t->ncols);
                else
                    velkor::db_put(t, out);
            }
        });
        table.reset();
        table = velkor::db_open(name.c_str(), "r", 0);
        if (!table) std::abort();
        const std::string copied = written([&](FILE* out) { velkor::db_copyrows(table.get(), out, exact); });
        fuzz::check(copied == one, "rows copied in blocks differ from the rows written one by one");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_db.XXXXXX";
    if (!mkdtemp(name.data())) std::abort();
    dir = name;
    path = dir + "/input";
    std::atexit(remove_files);
    // The text tables' dictionaries: fixed text, the data file is the input.
    for (const auto& [table, sep] : {std::pair{"tab", "\t"}, std::pair{"blank", " "}})
        write_file(dir + "/" + table + ".dc", std::string("DBTYPE=1\nDBSEP='") + sep + "'\nDBCOLS='Day" + sep +
                                                  "Room" + sep + "Note'\nDBTABFILE='" + path + "'\n");
    velkor::setenv("DBDIR", dir.c_str());
    sink = std::fopen("/dev/null", "w");
    if (!sink) std::abort();
    initial = environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (ends_program(in)) return 0;

    write_file(path, data, size);

    const std::string stream = "@" + path;
    for (const char* name : {stream.c_str(), size % 2 ? "blank" : "tab"}) {
        if (const velkor::db_handle table = velkor::db_open(name, "r", 0)) {
            velkor::db_table* t = table.get();
            velkor::db_puthdr(t, sink);
            const int splits[] = {0, 1, t->ncols, t->ncols + 3};
            for (int k = 0; velkor::db_get(t, splits[k % 4]) == 1; ++k) one_row(t, k);
        }
        restore();
    }
    check_copy(stream);
    restore();
    return 0;
}
