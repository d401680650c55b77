// Table streams and rows: the header line, the row reader and writers, the
// lazy field splitter, DBTYPE 1 text, and handles built without a file.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "db.h"
#include "db_internal.h"

namespace velkor {

using namespace dbi;

namespace {

// A header value in single quotes.  A quote inside is written as '\'' and
// a newline as '\n' (outside the quotes, where the reader's expansion
// turns it back into a newline), so the header stays one line and every
// value comes back whole.
void add_assignment(std::string& h, const char* var, std::string_view value) {
    h += ' ';
    h += var;
    h += "='";
    for (char c : value) {
        if (c == '\'') h += "'\\''";
        else if (c == '\n') h += "'\\n'";
        else h += c;
    }
    h += "';";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads the next line into the row buffer; a last line without a newline
// gets one, so that rows written after it stay rows of their own.
bool read_line(db_table* t) {
    ssize_t n = getdelim(&t->row, &t->rowcap, '\n', t->reader);
    if (n <= 0) {
        if (std::ferror(t->reader)) t->read_errno = errno ? errno : EIO;
        if (t->row) t->row[0] = '\0';
        t->rowlen = 0;
        return false;
    }
    auto len = static_cast<std::size_t>(n);
    if (t->row[len - 1] != '\n') {
        row_reserve(t, len + 2);
        t->row[len++] = '\n';
        t->row[len] = '\0';
    }
    t->rowlen = len;
    return true;
}

bool put_bytes(FILE* s, std::string_view text) {
    return text.empty() || fwrite_unlocked(text.data(), 1, text.size(), s) == text.size();
}

void ensure_fields(db_table* t, int n) {
    if (static_cast<int>(t->fields.size()) < n + 1) t->fields.resize(static_cast<std::size_t>(n) + 1);
}

}  // namespace

void db_putexit(FILE* stream, int status) {
    std::fprintf(stream, "%s DBEXIT=%d;\n", DB_MAGIC, status);
    std::fflush(stream);
}

void db_puthdr(db_table* t, FILE* stream, std::span<const int> cols) {
    std::string h = DB_MAGIC;
    const char sep[2] = {t->sep, '\0'};
    add_assignment(h, "DBSEP", sep);
    if (!cols.empty()) {
        add_assignment(h, "DBCOLS", db_prjcols(t->names, cols, t->sep));
        if (t->has_labels) add_assignment(h, "DBHDR", db_prjcols(t->labels, cols, t->sep));
        if (t->nfmts > 0) add_assignment(h, "DBFMT", db_prjcols(t->formats, cols, t->sep));
    } else {
        for (const char* var : {"DBCOLS", "DBHDR", "DBFMT"})
            if (const char* v = std::getenv(var)) add_assignment(h, var, v);
    }
    h += '\n';
    std::fwrite(h.data(), 1, h.size(), stream);
    std::fflush(stream);
}

char* db_split(char* row, std::size_t len, std::string_view* fields, int n, char sep) {
    char* const end = row + len;
    char* const stop = len > 0 && end[-1] == '\n' ? end - 1 : end;
    char* p = row;
    for (int i = 0; i < n; ++i) {
        auto* q = static_cast<char*>(std::memchr(p, sep, static_cast<std::size_t>(stop - p)));
        if (!q) {
            fields[i] = std::string_view(p, static_cast<std::size_t>(stop - p));
            *stop = '\0';
            for (int j = i + 1; j <= n; ++j) fields[j] = std::string_view(stop, 0);
            return stop;
        }
        *q = '\0';
        fields[i] = std::string_view(p, static_cast<std::size_t>(q - p));
        p = q + 1;
    }
    fields[n] = std::string_view(p, static_cast<std::size_t>(end - p));
    return nullptr;
}

char* db_cnvrt_rest(char* dest, const char* text) {
    char* d = dest;
    bool after_blank = false;
    for (const char* s = text; *s && *s != '\n'; ++s) {
        const char c = *s == '\t' ? ' ' : *s;
        if (c == '#' && after_blank) {
            --d;  // the comment is cut with the blank before it
            break;
        }
        *d++ = c;
        after_blank = c == ' ';
    }
    while (d > dest && (d[-1] == ' ' || d[-1] == '\r')) --d;
    *d = '\0';
    return d;
}

int db_cnvrt(db_table* t, char* row, bool keep) {
    if (t->type != DBT_TEXT) return 1;
    const char* in = row;
    while (is_space(*in)) ++in;
    if (!*in || *in == '#') return 0;
    if (keep) {
        t->dbt1line.assign(in);
        if (t->dbt1line.back() != '\n') t->dbt1line += '\n';
        t->has_dbt1line = true;
    }
    // The text only shrinks (runs of blanks become one separator), so the
    // line is converted in place.
    char* out = row;
    int k = 0;
    for (;;) {
        while (is_space(*in)) ++in;
        if (!*in || *in == '#') break;
        if (k > 0) *out++ = t->sep;
        if (t->sep == '\t' && k == t->ncols - 1) {
            out = db_cnvrt_rest(out, in);
            ++k;
            break;
        }
        while (*in && !is_space(*in)) *out++ = *in++;
        ++k;
    }
    *out++ = '\n';
    *out = '\0';
    return 1;
}

int db_get(db_table* t, int n) {
    switch (t->type) {
    case DBT_ROWS:
        if (!t->reader || !read_line(t)) return 0;
        break;
    case DBT_TEXT:
        for (;;) {
            if (!t->reader || !read_line(t)) return 0;
            if (db_cnvrt(t, t->row, t->tmp != nullptr)) break;
            if (t->tmp && !put_bytes(t->tmp, std::string_view(t->row, t->rowlen))) t->write_errno = errno;
        }
        t->rowlen = std::strlen(t->row);
        break;
    case DBT_SUB: {
        if (!t->subrows_open) return 0;
        if (t->subrow_next >= t->subrows.size()) {
            db_subtable_free(t);
            return 0;
        }
        const std::string& r = t->subrows[t->subrow_next++];
        row_reserve(t, r.size() + 2);
        std::memcpy(t->row, r.data(), r.size());
        t->row[r.size()] = '\n';
        t->row[r.size() + 1] = '\0';
        t->rowlen = r.size() + 1;
        if (t->subrow_next >= t->subrows.size()) db_subtable_free(t);
        break;
    }
    case DBT_ENVROW: {
        if (!t->envrow) return 0;
        t->envrow = false;
        std::string r;
        for (int i = 0; i < t->ncols; ++i) {
            if (i) r += t->sep;
            if (const char* v = std::getenv(t->names[i].c_str())) r += v;
        }
        r += '\n';
        row_assign(t, r);
        break;
    }
    default:
        return 0;
    }
    if (n > 0) {
        ensure_fields(t, n);
        t->rest = db_split(t->row, t->rowlen, t->fields.data(), n, t->sep);
        t->nsplit = n;
    } else {
        t->nsplit = 0;
        t->rest = nullptr;
    }
    return 1;
}

namespace {

// Bit i of sep_bits is set when byte i of the 64 at p is sep, bit i of
// nl_bits when it is a newline.
inline void byte_masks(const char* p, char sep, std::uint64_t& sep_bits, std::uint64_t& nl_bits) {
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi8(sep), n = _mm_set1_epi8('\n');
    sep_bits = nl_bits = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        sep_bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, s))))
                    << (16 * k);
        nl_bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, n))))
                   << (16 * k);
    }
#else
    sep_bits = nl_bits = 0;
    for (int i = 0; i < 64; ++i) {
        sep_bits |= static_cast<std::uint64_t>(p[i] == sep) << i;
        nl_bits |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    }
#endif
}

// Passes rows on to a stream, each made to hold exactly ncols fields when
// asked (see db_copyrows), writing runs of rows that need nothing in one
// piece.
class row_copier {
public:
    row_copier(FILE* out, int ncols, char sep, bool exact)
        : out_(out), want_(static_cast<std::size_t>(ncols) - 1), sep_(sep), exact_(exact) {}

    // One block as read.  Rows may begin in an earlier block and end in a
    // later one.
    void block(const char* p, const char* end) {
        if (!exact_) {
            put(p, static_cast<std::size_t>(end - p));
            open_ = end[-1] != '\n';
            return;
        }
        if (!carry_.empty() || carrying_) {
            // The row begun in an earlier block ends here, or goes on.
            auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!nl) {
                carry_.append(p, end);
                carrying_ = true;
                return;
            }
            carry_.append(p, nl);
            row(carry_.data(), carry_.data() + carry_.size());
            put("\n", 1);
            carry_.clear();
            carrying_ = false;
            p = nl + 1;
        }
        if (p == end) return;
        // The rows that end in this block; what follows the last newline
        // waits for the next block.
        const char* last = static_cast<const char*>(memrchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!last) {
            carry_.assign(p, end);
            carrying_ = true;
            return;
        }
        rows(p, last + 1);
        if (last + 1 < end) {
            carry_.assign(last + 1, end);
            carrying_ = true;
        }
    }

    // The end of the input: a last line without a newline is a row all the
    // same.
    void finish() {
        if (exact_ && carrying_) {
            row(carry_.data(), carry_.data() + carry_.size());
            put("\n", 1);
        } else if (!exact_ && open_) {
            put("\n", 1);
        }
    }

    bool ok() const { return ok_; }

private:
    void put(const char* p, std::size_t n) {
        if (ok_ && n > 0 && fwrite_unlocked(p, 1, n, out_) != n) ok_ = false;
    }

    // One row without its newline, cut after its last column or filled up
    // with empty fields.
    void row(const char* p, const char* end) {
        std::size_t seps = 0;
        for (const char* q = p; q < end; ++q) {
            if (*q != sep_) continue;
            if (++seps > want_) {
                end = q;
                break;
            }
        }
        put(p, static_cast<std::size_t>(end - p));
        for (; seps < want_; ++seps) put(&sep_, 1);
    }

    // Complete rows, each ending with its newline: those that hold exactly
    // the columns are written as they are, in one piece with their
    // neighbours.
    void rows(const char* p, const char* end) {
        const char* from = p;   // what is still to be written
        const char* start = p;  // the current row
        std::size_t seps = 0;
        auto ends = [&](const char* nl) {
            if (seps != want_) {
                put(from, static_cast<std::size_t>(start - from));
                row(start, nl);
                from = nl;  // the newline goes with what follows
            }
            start = nl + 1;
            seps = 0;
        };
        for (; end - p >= 64; p += 64) {
            std::uint64_t sep_bits, nl_bits;
            byte_masks(p, sep_, sep_bits, nl_bits);
            while (nl_bits) {
                const int i = __builtin_ctzll(nl_bits);
                const std::uint64_t before = (std::uint64_t{1} << i) - 1;
                seps += static_cast<std::size_t>(__builtin_popcountll(sep_bits & before));
                sep_bits &= ~before;
                ends(p + i);
                nl_bits &= nl_bits - 1;
            }
            seps += static_cast<std::size_t>(__builtin_popcountll(sep_bits));
        }
        for (; p < end; ++p) {
            if (*p == sep_)
                ++seps;
            else if (*p == '\n')
                ends(p);
        }
        put(from, static_cast<std::size_t>(end - from));
    }

    FILE* out_;
    std::size_t want_;  // separators of a row that holds exactly the columns
    char sep_;
    bool exact_;
    bool ok_ = true;
    bool open_ = false;      // the input so far does not end with a newline
    bool carrying_ = false;  // a row begun in an earlier block is waiting
    std::string carry_;
};

}  // namespace

bool db_can_copyrows(const db_table* t) {
    return t->type == DBT_ROWS && t->reader && t->ncols > 0 && t->sep != '\n';
}

int db_copyrows(db_table* t, FILE* stream, bool exact) {
    // Blocks of 128 KiB, at the start of a page: the kernel's copy from the
    // page cache is several times slower into a buffer that is not aligned
    // as the file's pages are.
    constexpr std::size_t block = 1 << 17, page = 4096;
    std::unique_ptr<char, void (*)(void*)> mem(static_cast<char*>(std::aligned_alloc(page, block)), std::free);
    if (!mem) error(ERR_MSG | ERR_EXIT, "Out of memory");
    t->nsplit = 0;
    t->rest = nullptr;
    row_copier copier(stream, t->ncols, t->sep, exact);
    for (;;) {
        const std::size_t got = fread_unlocked(mem.get(), 1, block, t->reader);
        if (got == 0) break;
        copier.block(mem.get(), mem.get() + got);
        if (!copier.ok()) return 0;
    }
    if (std::ferror(t->reader)) t->read_errno = errno ? errno : EIO;
    copier.finish();
    return copier.ok() ? 1 : 0;
}

int db_put(db_table* t, FILE* stream) {
    if (!stream) return 0;
    bool ok = true;
    if (t->type == DBT_TEXT && t->has_dbt1line && stream == t->tmp) {
        ok = put_bytes(stream, t->dbt1line);
        t->has_dbt1line = false;
    } else if (t->nsplit > 0) {
        const int ns = std::min(t->nsplit, static_cast<int>(t->fields.size()) - 1);
        for (int i = 0; i < ns; ++i) {
            if (i && putc_unlocked(t->sep, stream) == EOF) ok = false;
            if (!put_bytes(stream, t->fields[i])) ok = false;
        }
        if (!t->rest && ns < t->ncols) {
            // The unsplit rest carries the row's newline.
            if (putc_unlocked(t->sep, stream) == EOF || !put_bytes(stream, t->fields[ns])) ok = false;
        } else if (putc_unlocked('\n', stream) == EOF) {
            ok = false;
        }
    } else {
        ok = put_bytes(stream, std::string_view(t->row ? t->row : "", t->rowlen));
    }
    if (!ok && stream == t->tmp) t->write_errno = errno;
    return ok ? 1 : 0;
}

void db_split_to(db_table* t, int n) {
    if (t->nsplit >= n || !t->row) return;
    ensure_fields(t, n);
    if (t->nsplit == 0) {
        t->rest = db_split(t->row, t->rowlen, t->fields.data(), n, t->sep);
    } else if (t->rest) {
        // The row ended before: the missing fields are empty.
        for (int i = t->nsplit; i <= n; ++i) t->fields[i] = std::string_view(t->rest, 0);
    } else {
        const std::string_view r = t->fields[t->nsplit];
        char* at = t->row + (r.data() - t->row);
        t->rest = db_split(at, r.size(), t->fields.data() + t->nsplit, n - t->nsplit, t->sep);
    }
    t->nsplit = n;
}

void db_putproj(db_table* t, FILE* stream, std::span<const int> cols, int need) {
    db_split_to(t, need);
    bool first = true;
    for (int c : cols) {
        if (!first) putc_unlocked(t->sep, stream);
        first = false;
        if (c >= 0 && c < t->nsplit) put_bytes(stream, t->fields[c]);
    }
    putc_unlocked('\n', stream);
    if (std::ferror(stream) && stream == t->tmp) t->write_errno = errno;
}

std::string db_prjcols(const vec& texts, std::span<const int> cols, char sep) {
    std::string out;
    bool first = true;
    for (int c : cols) {
        if (!first) out += sep;
        first = false;
        if (c >= 0 && static_cast<std::size_t>(c) < texts.size()) out += texts[c];
    }
    return out;
}

void db_exprow(db_table* t) {
    std::string r;
    for (int i = 0; i < t->ncols; ++i) {
        if (i) r += t->sep;
        r += '$';
        r += t->names[i];
    }
    velkor::setenv("DBROW", r.c_str());
}

db_handle db_newhdr(const vec* names, const vec* labels, const vec* formats, char sep) {
    if (!names || names->empty()) {
        velkor::error(ERR_MSG, "db_newhdr: cols must be specified");
        return nullptr;
    }
    db_handle t(new db_table);
    row_reserve(t.get(), DB_ROWSIZE);
    velkor::unsetenv("DBTYPE");
    velkor::unsetenv("DBTABFILE");
    t->sep = sep ? sep : '\t';
    const char sepstr[2] = {t->sep, '\0'};
    velkor::setenv("DBSEP", sepstr);

    const std::string cols = glue(*names, t->sep);
    velkor::setenv("DBCOLS", cols.c_str());
    t->names = split(cols, t->sep);
    t->ncols = static_cast<int>(t->names.size());
    t->nsplit = t->ncols;
    const auto n = t->names.size();

    if (labels && !labels->empty() && labels != names) {
        const std::string hdr = glue(*labels, t->sep);
        velkor::setenv("DBHDR", hdr.c_str());
        t->labels = split(hdr, t->sep);
        t->labels.resize(n);
        t->has_labels = true;
    } else {
        t->labels = t->names;
        velkor::unsetenv("DBHDR");
    }

    std::string fmt;
    if (formats && !formats->empty()) {
        fmt = glue(*formats, t->sep);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            if (i) fmt += t->sep;
            fmt += "10s";
        }
    }
    velkor::setenv("DBFMT", fmt.c_str());
    vec f = split(fmt, t->sep);
    t->formats.assign(n, std::string());
    t->nfmts = static_cast<int>(std::min(f.size(), n));
    for (int i = 0; i < t->nfmts; ++i) t->formats[i] = std::move(f[i]);
    t->fields.assign(n + 1, std::string_view());
    return t;
}


db_table* db_addcol(db_table* t, const char* name, const char* format) {
    const std::size_t old = static_cast<std::size_t>(t->ncols);
    auto with = [&](const vec& list, const char* added) {
        std::string s;
        for (std::size_t i = 0; i < old; ++i) {
            if (i) s += t->sep;
            if (i < list.size()) s += list[i];
        }
        if (old) s += t->sep;
        s += added;
        return s;
    };
    velkor::setenv("DBCOLS", with(t->names, name).c_str());
    if (t->has_labels) velkor::setenv("DBHDR", with(t->labels, name).c_str());
    t->formats.resize(old);
    velkor::setenv("DBFMT", with(t->formats, format ? format : "").c_str());

    t->names.emplace_back(name);
    t->labels.resize(old);
    t->labels.emplace_back(name);
    t->formats.emplace_back(format ? format : "");
    t->ncols = static_cast<int>(old) + 1;
    t->nfmts = t->ncols;
    ensure_fields(t, t->ncols);
    return t;
}

}  // namespace velkor
