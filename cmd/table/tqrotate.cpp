// tqrotate: turns the distinct values of a key column into columns.  Rows
// that agree in the pivot columns become one output row holding, for each
// key value, the value columns of the row that had that key value.
//
// Every row is held until the end, since the key values (and so the
// header's columns) are known only then.  The texts lie in one arena; a
// group (one output row) is a run of consecutive input rows, so its cells
// are one contiguous range of the cell list.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db.h"

namespace {

constexpr velkor::command_block COMMAND{
    "tqrotate", "+k:n:p:",
    "Usage: %s [-n] -k <key-col> -p <pivot-cols> <table> [col...]"};

constexpr std::size_t MAX_PIVOTS = 20;
constexpr std::size_t MAX_VALUES = 512;
// A key is accepted while the output's columns stay within this count
// (counting the pivot columns) ...
constexpr std::size_t MAX_OUT_COLUMNS = 511;
// ... and the header's estimated length stays below this.
constexpr std::size_t MAX_HEADER_ESTIMATE = 16384;

struct text_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One output row: its pivot text in the arena and its range of cells.
struct group {
    std::size_t pivot_off;
    std::size_t pivot_len;
    std::size_t first_cell;
};

// One input row's value columns, stored at a key index.
struct cell {
    std::uint32_t key;
    std::uint32_t len;
    std::size_t off;
};

// A value column's format with its width widened for the key label: 1 to
// 19 gains 10, 20 to 29 becomes 30, wider ones stay.  A format that does
// not begin with a width is kept as it is.
std::string widen(const std::string& format) {
    std::size_t digits = 0;
    while (digits < format.size() && format[digits] >= '0' && format[digits] <= '9') ++digits;
    if (digits == 0) return format;
    long width = std::strtol(format.substr(0, digits).c_str(), nullptr, 10);
    if (width >= 1 && width <= 19)
        width += 10;
    else if (width >= 20 && width <= 29)
        width = 30;
    return std::to_string(width) + format.substr(digits);
}

// A header value between single quotes; a quote in it is written as '\'',
// which the reader takes back (a key value is data and may hold one).
void quoted(std::string& h, std::string_view value) {
    if (value.find('\'') == std::string_view::npos) {
        h += value;
        return;
    }
    // slosh_squote cuts its result at about a thousand characters.
    constexpr std::size_t piece = 250;
    for (std::size_t at = 0; at < value.size(); at += piece) h += velkor::slosh_squote(value.substr(at, piece));
}

bool put(std::string_view text) {
    return text.empty() || fwrite_unlocked(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    error_init(COMMAND, argv[0]);
    const char* key_name = nullptr;
    const char* pivot_list = nullptr;
    std::string null_value;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'k': key_name = optarg; break;
        case 'n': null_value = optarg; break;
        case 'p': pivot_list = optarg; break;
        default: error(ERR_USAGE, nullptr);
        }
    }
    if (!key_name || !pivot_list) error(ERR_USAGE, nullptr);
    const vec pivot_names = splits(pivot_list);
    if (pivot_names.empty()) error(ERR_USAGE, nullptr);
    if (pivot_names.size() > MAX_PIVOTS)
        error(ERR_MSG | ERR_EXIT, "Too many pivot columns (-p) - maximum %d", static_cast<int>(MAX_PIVOTS));
    const char* name = optind < argc ? argv[optind++] : "-";
    if (static_cast<std::size_t>(argc - optind) > MAX_VALUES) error(ERR_USAGE, nullptr);

    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

    db_handle table(db_open(name, "r", 0));
    if (!table) return 2;
    db_table* t = table.get();
    const char sep = t->sep;

    const int key_col = db_getcol(t, key_name);
    if (key_col < 0) error(ERR_MSG | ERR_EXIT, "Unknown key column - %s", key_name);
    std::vector<int> pivots;
    for (const std::string& p : pivot_names) {
        const int col = db_getcol(t, p.c_str());
        if (col < 0) error(ERR_MSG | ERR_EXIT, "Unknown pivot column - %s", p.c_str());
        pivots.push_back(col);
    }
    std::vector<int> values;
    if (optind < argc) {
        for (int i = optind; i < argc; ++i) {
            const int col = db_getcol(t, argv[i]);
            if (col < 0) error(ERR_MSG | ERR_EXIT, "Unknown column - %s", argv[i]);
            values.push_back(col);
        }
    } else {
        for (int i = 0; i < t->ncols && values.size() < MAX_VALUES; ++i)
            if (i != key_col && std::find(pivots.begin(), pivots.end(), i) == pivots.end()) values.push_back(i);
    }
    const bool has_formats = t->nfmts > 0;
    std::vector<std::string> value_formats;
    for (int v : values) value_formats.push_back(widen(t->format(v) ? t->format(v) : ""));

    // The estimates of the header's length.
    std::size_t pivot_label_est = 0, value_label_est = 0, key_len_sum = 0;
    for (int p : pivots) pivot_label_est += t->labels[p].size() + 1;
    for (int v : values) value_label_est += t->labels[v].size() + 3;
    const std::size_t nvalues = values.size(), npivots = pivots.size();

    std::vector<std::string> keys;
    std::unordered_map<std::string, std::uint32_t, text_hash, std::equal_to<>> key_index;
    bool refusing = false;

    std::string arena;
    std::vector<group> groups;
    std::vector<cell> cells;
    std::string pivot_text;

    while (db_get(t, t->ncols)) {
        const std::string_view key = t->fields[key_col];
        std::uint32_t index;
        if (auto found = key_index.find(key); found != key_index.end()) {
            index = found->second;
        } else {
            if (refusing) continue;
            const std::size_t n = keys.size() + 1;
            if (n * nvalues + npivots > MAX_OUT_COLUMNS ||
                n * value_label_est + pivot_label_est + nvalues * (key_len_sum + key.size()) >= MAX_HEADER_ESTIMATE) {
                error(ERR_MSG, "WARNING: Too many columns - some key values have been lost");
                refusing = true;
                continue;
            }
            index = static_cast<std::uint32_t>(keys.size());
            keys.emplace_back(key);
            key_index.emplace(keys.back(), index);
            key_len_sum += key.size();
        }

        pivot_text.clear();
        for (std::size_t i = 0; i < npivots; ++i) {
            if (i) pivot_text += sep;
            pivot_text += t->fields[pivots[i]];
        }
        if (groups.empty() ||
            std::string_view(arena).substr(groups.back().pivot_off, groups.back().pivot_len) != pivot_text) {
            groups.push_back({arena.size(), pivot_text.size(), cells.size()});
            arena += pivot_text;
        }
        const std::size_t off = arena.size();
        for (std::size_t i = 0; i < nvalues; ++i) {
            if (i) arena += sep;
            arena += t->fields[values[i]];
        }
        const std::size_t len = arena.size() - off;
        if (len > UINT32_MAX) error(ERR_MSG | ERR_EXIT, "Out of memory");
        cells.push_back({index, static_cast<std::uint32_t>(len), off});
    }

    // Key indexes in the order of their values, case ignored; keys equal
    // but for case stay in the order they appeared.
    std::vector<std::uint32_t> order(keys.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return strcasecmp(keys[a].c_str(), keys[b].c_str()) < 0;
    });
    // Without an accepted key the header still shows one set of value
    // columns, for an empty key value.
    const std::vector<std::string> header_keys = keys.empty() ? std::vector<std::string>{""} : [&] {
        std::vector<std::string> k;
        for (std::uint32_t i : order) k.push_back(keys[i]);
        return k;
    }();

    std::string h = DB_MAGIC;
    const char sepstr[2] = {sep, '\0'};
    h += " DBSEP='";
    quoted(h, sepstr);
    auto header_list = [&](const char* var, auto pivot_item, auto value_item) {
        std::string list;
        for (std::size_t i = 0; i < npivots; ++i) {
            if (i) list += sep;
            list += pivot_item(pivots[i]);
        }
        for (std::size_t k = 0; k < header_keys.size(); ++k)
            for (std::size_t v = 0; v < nvalues; ++v) {
                list += sep;
                list += value_item(k, v);
            }
        h += "'; ";
        h += var;
        h += "='";
        quoted(h, list);
    };
    header_list("DBCOLS", [&](int p) { return t->names[p]; },
                [&](std::size_t k, std::size_t v) { return t->names[values[v]] + "_" + std::to_string(k + 1); });
    header_list("DBHDR", [&](int p) { return t->labels[p]; },
                [&](std::size_t k, std::size_t v) { return t->labels[values[v]] + "(" + header_keys[k] + ")"; });
    if (has_formats)
        header_list("DBFMT", [&](int p) { return std::string(t->format(p) ? t->format(p) : ""); },
                    [&](std::size_t, std::size_t v) { return value_formats[v]; });
    h += "';\n";
    bool ok = put(h);
    table.reset();

    std::string null_text;
    for (std::size_t v = 0; v < nvalues; ++v) {
        if (v) null_text += sep;
        null_text += null_value;
    }
    const std::string_view all(arena);
    std::vector<std::int64_t> slot(keys.size(), -1);
    for (std::size_t g = 0; g < groups.size() && ok; ++g) {
        const std::size_t end = g + 1 < groups.size() ? groups[g + 1].first_cell : cells.size();
        // A later row with the same key replaces the earlier cell.
        for (std::size_t i = groups[g].first_cell; i < end; ++i) slot[cells[i].key] = static_cast<std::int64_t>(i);
        ok = put(all.substr(groups[g].pivot_off, groups[g].pivot_len));
        for (std::uint32_t k : order) {
            ok = putc_unlocked(sep, stdout) != EOF && ok;
            if (slot[k] >= 0) {
                const cell& x = cells[static_cast<std::size_t>(slot[k])];
                ok = put(all.substr(x.off, x.len)) && ok;
            } else {
                ok = put(null_text) && ok;
            }
        }
        ok = putc_unlocked('\n', stdout) != EOF && ok;
        for (std::size_t i = groups[g].first_cell; i < end; ++i) slot[cells[i].key] = -1;
    }
    finish_output();
    return 0;
}
