// tqmirror: brings a target table in line with a source table, row by row,
// by key.  Target rows whose key the source has are updated from it, rows
// whose key it lacks are marked with a leading "?" (or dropped), and source
// rows that no target row matched are appended.  With one table operand
// the table is refreshed from its distribution copy.
//
// The source is held in memory, its rows found by key through a hash
// table; the target is rewritten through its temporary file under its lock
// on the row-changing frame and committed at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "db.h"
#include "rowchange.h"
#include "sortin.h"
#include "sortkey.h"

using namespace velkor;

namespace {

constexpr velkor::command_block COMMAND{
    "tqmirror", "+DdinrUuw:",
    "Usage: %s [-DdinrUu] [-w <waittime>] <table1> [<table2>]"};

struct settings {
    bool drop_unmatched = false;  // -D
    bool mark_unmatched = true;
    bool env_defaults = false;    // -d
    bool no_insert = false;       // -i
    bool one_table = false;
    bool copy_empty = true;       // off with -n
    bool fill_empty = false;      // -u
    bool update = true;
    bool empty_keys = false;      // rows with an empty key take part
    int wait = 5;                 // -w
};

struct source_row {
    std::string_view text;  // the row without its newline
    std::string_view key;
};

// The source rows by key: open addressing over row numbers, built once
// for all loaded rows with room for twice their number.  Each slot keeps
// part of its key's hash, so that a probe seldom has to look at a row.
class key_table {
public:
    // Enters every row in order; a row whose key an earlier row has is
    // not entered but handed to duplicate.
    template <class F>
    key_table(const std::vector<source_row>& rows, F duplicate) : rows_(rows) {
        std::size_t size = 64;
        while (size < rows.size() * 2 + 2) size *= 2;
        slots_.assign(size, slot{EMPTY, 0});
        std::vector<std::size_t> hashes(rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) hashes[r] = hash(rows[r].key);
        // The slots are reached at random: ask for them a few rows ahead.
        constexpr std::size_t ahead = 16;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (r + ahead < rows.size()) __builtin_prefetch(&slots_[hashes[r + ahead] & mask()]);
            if (!add(static_cast<std::uint32_t>(r), hashes[r])) duplicate(r);
        }
    }

    // The row with the key, or -1.
    std::int64_t find(std::string_view key) const {
        const std::size_t h = hash(key);
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        for (std::size_t i = h & mask(); slots_[i].row != EMPTY; i = (i + 1) & mask())
            if (slots_[i].tag == tag && rows_[slots_[i].row].key == key) return slots_[i].row;
        return -1;
    }

private:
    static constexpr std::uint32_t EMPTY = UINT32_MAX;
    struct slot {
        std::uint32_t row;
        std::uint32_t tag;
    };
    static std::size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
    std::size_t mask() const { return slots_.size() - 1; }

    // Enters the row unless a row with its key is there already.
    bool add(std::uint32_t row, std::size_t h) {
        const std::string_view key = rows_[row].key;
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        std::size_t i = h & mask();
        for (; slots_[i].row != EMPTY; i = (i + 1) & mask())
            if (slots_[i].tag == tag && rows_[slots_[i].row].key == key) return false;
        slots_[i] = slot{row, tag};
        return true;
    }

    const std::vector<source_row>& rows_;
    std::vector<slot> slots_;
};

// The key text of a row: the key column's value, or the key columns'
// values joined by the separator (into buf).
std::string_view key_text(const std::vector<std::string_view>& fields, const std::vector<int>& cols, char sep,
                          std::string& buf) {
    if (cols.size() == 1) return fields[static_cast<std::size_t>(cols[0])];
    buf.clear();
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (i) buf += sep;
        buf += fields[static_cast<std::size_t>(cols[i])];
    }
    return buf;
}

// The current row's text without its newline.
std::string_view row_text(const db_table* t) {
    std::string_view line(t->row, t->rowlen);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

// Opens the source: in one-table mode the table's distribution copy, found
// with DBTABDIR set to "+:distrib.db" for the open alone.
db_handle open_source(const char* name, bool one_table) {
    if (!one_table) return db_open(name, "rt", 0);
    const char* was = std::getenv("DBTABDIR");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    velkor::setenv("DBTABDIR", "+:distrib.db");
    db_handle t = db_open(name, "rt", 0);
    if (saved)
        velkor::setenv("DBTABDIR", saved->c_str());
    else
        velkor::unsetenv("DBTABDIR");
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    settings s;
    bool update_one_table = false;  // -U
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'D': s.drop_unmatched = true; break;
        case 'd': s.env_defaults = true; break;
        case 'i': s.no_insert = true; break;
        case 'n': s.copy_empty = false; break;
        case 'r': break;  // accepted, no effect
        case 'U': update_one_table = true; break;
        case 'u': s.fill_empty = true; break;
        case 'w': s.wait = std::atoi(optarg); break;
        default: velkor::error(ERR_USAGE, nullptr);
        }
    }
    if (optind >= argc) velkor::error(ERR_USAGE, nullptr);
    const char* source_name = argv[optind];
    const char* target_name = optind + 1 < argc ? argv[optind + 1] : source_name;
    s.one_table = optind + 1 >= argc;
    if (!s.one_table && std::strcmp(target_name, "-") == 0)
        velkor::error(ERR_MSG | ERR_EXIT, "Only the first table can be \"-\".");
    if (s.one_table) {
        s.mark_unmatched = false;
        s.copy_empty = false;
        s.empty_keys = true;
        s.update = update_one_table;
    }
    if (s.no_insert) s.mark_unmatched = false;

    // The key list is the source's: its dictionary's DBKEY (or its stream
    // header's), read before the target's dictionary can set DBKEY too.
    velkor::unsetenv("DBKEY");
    db_handle source(open_source(source_name, s.one_table));
    if (!source) return 1;
    db_table* src = source.get();
    if (s.one_table && src->path.compare(0, 1, "/") != 0)
        velkor::error(ERR_MSG | ERR_EXIT, "Table cannot be virtual");

    vec keys;
    if (optind + 2 < argc) {
        keys.assign(argv + optind + 2, argv + argc);
    } else if (const char* dbkey = std::getenv("DBKEY")) {
        for (std::string& k : split(dbkey, src->sep))
            if (!k.empty()) keys.push_back(std::move(k));
    }
    if (keys.empty()) velkor::error(ERR_MSG | ERR_EXIT, "No key specified.");
    std::string bad;
    const std::optional<key_columns> src_key = find_key_columns(src, keys, &bad);
    if (!src_key) db_badcol(src, bad.c_str(), true);
    const std::vector<int>& src_keys = src_key->cols;

    rowchange rc(target_name, s.wait);
    db_table* t = rc.table();
    if (s.one_table) {
        if (t->path.compare(0, 1, "/") != 0) velkor::error(ERR_MSG | ERR_EXIT, "Table cannot be virtual");
        // The application has no copy of its own: nothing to bring in line.
        if (db_same_file(src->path, t->path)) rc.fail(0);
    }
    const std::optional<key_columns> tgt_key = find_key_columns(t, keys, &bad);
    if (!tgt_key) db_badcol(t, bad.c_str(), true);
    const std::vector<int>& tgt_keys = tgt_key->cols;
    const char ssep = src->sep, tsep = t->sep;
    const std::size_t src_ncols = static_cast<std::size_t>(src->ncols);
    const char* shown = std::strcmp(source_name, "-") == 0 ? "<stdin>" : source_name;

    // 1. Load the source.
    // The source rows and their keys are viewed in place for the whole run.
    text_arena texts;
    std::vector<source_row> rows;
    std::string keybuf;
    std::vector<std::string_view> sf;
    const auto key_need = static_cast<std::size_t>(src_key->split_to);
    if (src->reader) std::setvbuf(src->reader, nullptr, _IOFBF, 1 << 16);
    while (db_get(src, 0)) {
        const std::string_view line = row_text(src);
        split_views(line, ssep, key_need, sf);
        const std::string_view key = key_text(sf, src_keys, ssep, keybuf);
        if (key.empty() && !s.empty_keys) continue;
        source_row r;
        r.text = texts.keep(line);
        r.key = src_keys.size() == 1 ? r.text.substr(static_cast<std::size_t>(key.data() - line.data()), key.size())
                                     : texts.keep(key);
        rows.push_back(r);
    }
    if (src->read_errno) {
        errno = src->read_errno;
        db_access_error(shown, ERR_SYS, nullptr);
        rc.fail(1);
    }

    // 2. The column map; the source is done with.
    std::vector<int> map(static_cast<std::size_t>(t->ncols));
    for (int i = 0; i < t->ncols; ++i) map[i] = db_getcol(src, t->names[i].c_str());
    source.reset();
    src = nullptr;
    const std::size_t key_col = static_cast<std::size_t>(tgt_keys[0]);

    // The first row with a key is entered; a later one is ignored: it
    // neither updates nor is appended (it counts as used).
    if (rows.size() >= UINT32_MAX) velkor::error(ERR_MSG | ERR_EXIT, "Out of memory");
    std::vector<char> used(rows.size(), 0), entered(rows.size(), 1);
    const key_table by_key(rows, [&](std::size_t r) {
        used[r] = 1;
        entered[r] = 0;
        const std::string k(rows[r].key);
        velkor::error(ERR_MSG, "WARNING: Duplicate entry in table %s - %s=\"%s\" - 2nd ignored", shown,
                      keys[0].c_str(), k.c_str());
    });
    // A value that holds the target's separator or a newline would break
    // the row it is written into.  A source value can hold neither unless
    // the source has another separator; an environment value can.
    auto check_value = [&](int col, std::string_view value, bool from_env = false) {
        if (from_env || ssep != tsep) check_row_value(t, col, value);
    };
    std::string marked;  // the first key column with its "?"
    // Tables often stand in the same order: the row after the one matched
    // last is tried before the hash table (only an entered row counts, so
    // the answer is the same).
    std::size_t next_source = 0;
    auto find_source = [&](std::string_view key) -> std::int64_t {
        if (next_source < rows.size() && entered[next_source] && rows[next_source].key == key)
            return static_cast<std::int64_t>(next_source);
        return by_key.find(key);
    };

    // 3. The target's rows.  A row that stays as it is (with all its
    // columns and no more) is written as it was read.
    const std::size_t ncols = static_cast<std::size_t>(t->ncols);
    std::vector<std::string_view> tf;
    std::string out;
    while (rc.next_row(0)) {
        const std::size_t nfields = split_views(row_text(t), tsep, ncols, tf);
        // A text table's rows keep their own form unless changed.
        bool changed = nfields != ncols && t->type != DBT_TEXT;
        const std::string_view key = key_text(tf, tgt_keys, ssep, keybuf);
        if (key.empty() && !s.empty_keys) {
            if (s.drop_unmatched) continue;
            if (s.mark_unmatched) {
                tf[key_col] = "?";
                changed = true;
            }
        } else if (!s.one_table && key[0] == '?') {
            // Marked before: written unchanged.
        } else if (const std::int64_t at = find_source(key); at >= 0) {
            used[static_cast<std::size_t>(at)] = 1;
            next_source = static_cast<std::size_t>(at) + 1;
            if (s.update || s.fill_empty) {
                split_views(rows[static_cast<std::size_t>(at)].text, ssep, src_ncols, sf);
                for (std::size_t i = 0; i < ncols; ++i) {
                    if (map[i] < 0) continue;
                    const std::string_view value = sf[static_cast<std::size_t>(map[i])];
                    const bool take = s.update ? s.copy_empty || !value.empty() : tf[i].empty();
                    if (!take || tf[i] == value) continue;
                    check_value(static_cast<int>(i), value);
                    tf[i] = value;
                    changed = true;
                }
            }
        } else {
            if (s.drop_unmatched) continue;
            if (s.mark_unmatched) {
                marked = "?";
                marked += tf[key_col];
                tf[key_col] = marked;
                changed = true;
            }
        }
        if (!changed) {
            rc.put();
            continue;
        }
        out.clear();
        for (std::size_t i = 0; i < ncols; ++i) {
            if (i) out += tsep;
            out += tf[i];
        }
        out += '\n';
        rc.put_text(out);
    }

    if (!s.no_insert) {
        // 4. The source rows that no target row matched, last first.
        std::string row;
        for (std::size_t r = rows.size(); r-- > 0;) {
            if (used[r]) continue;
            split_views(rows[r].text, ssep, src_ncols, sf);
            row.clear();
            for (int i = 0; i < t->ncols; ++i) {
                if (i) row += tsep;
                if (map[i] >= 0) {
                    const std::string_view value = sf[static_cast<std::size_t>(map[i])];
                    check_value(i, value);
                    row += value;
                } else if (s.env_defaults) {
                    if (const char* v = std::getenv(t->names[i].c_str())) {
                        check_value(i, v, true);
                        row += v;
                    }
                }
            }
            row += '\n';
            rc.put_text(row);
        }

        // 5. The re-sort of the temporary file, in place, with DBSORT.
        rc.resort();
    }

    // 6. Commit.
    rc.commit();
}
