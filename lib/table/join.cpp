/*
 * Works out the columns for merging and for fusing two tables from names, labels and formats; no
 * rows are read here. For a merge, merge_plan_for picks the join and output columns, merge_header
 * builds the header texts from such a column list, and merge_index chains rows with equal keys.
 * For a fuse, fuse_columns builds one column list covering both tables and maps each input column
 * to its place there. Both see a table through table_cols, which borrows from the db_table.
 */
#include "join.h"

#include <algorithm>
#include <optional>

namespace velkor {

// The result points into t, so t must outlive it.
table_cols cols_of(const db_table* t) {
    return {&t->names, &t->labels, &t->formats, t->nfmts, t->has_labels};
}

const char* table_cols::format(int col) const {
    if (!formats || col < 0 || col >= nfmts || static_cast<std::size_t>(col) >= formats->size()) return nullptr;
    return (*formats)[static_cast<std::size_t>(col)].c_str();
}

namespace {

int find_name(const vec& names, std::string_view name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// A negative i turns into a huge unsigned index and so ends at the empty string, which is static
// because a reference is returned.
const std::string& text_at(const vec* v, const vec* fallback, int i) {
    static const std::string empty;
    const auto at = static_cast<std::size_t>(i);
    if (v && at < v->size()) return (*v)[at];
    if (fallback && at < fallback->size()) return (*fallback)[at];
    return empty;
}

}  // namespace

// ---- tqmerge ----------------------------------------------------------------

merge_plan merge_plan_for(const vec& names1, const vec& names2, std::span<const std::string_view> operands) {
    merge_plan p;
    auto fail = [&p](merge_plan::fault f, std::string_view column = {}) {
        p.error = f;
        p.column = column;
        return p;
    };

    std::size_t at = 0;
    if (operands.empty() || operands[0].starts_with('-')) {
        // Table 2's column order decides: with names1 a, b and names2 b, a the join is on b,
        // giving join1 = 1 and join2 = 0.
        for (std::size_t i = 0; i < names2.size() && p.join1 < 0; ++i) {
            if (int j = find_name(names1, names2[i]); j >= 0) {
                p.join1 = j;
                p.join2 = static_cast<int>(i);
            }
        }
        if (p.join1 < 0) return fail(merge_plan::fault::no_join_column);
    } else {
        const std::string_view jcol1 = operands[0];
        std::string_view jcol2 = jcol1;
        at = 1;
        if (operands.size() > 1 && !operands[1].starts_with('-')) jcol2 = operands[at++];
        if ((p.join1 = find_name(names1, jcol1)) < 0) return fail(merge_plan::fault::unknown_join1, jcol1);
        if ((p.join2 = find_name(names2, jcol2)) < 0) return fail(merge_plan::fault::unknown_join2, jcol2);
    }

    const std::span<const std::string_view> rest = operands.subspan(at);
    if (rest.empty()) {
        // The default output puts the join column between the two tables' other columns: a, k, b
        // joined on k with k, c gives a, b, k, c.
        const int n1 = static_cast<int>(names1.size());
        const int n2 = static_cast<int>(names2.size());
        for (int i = 0; i < n1; ++i)
            if (i != p.join1) p.out.push_back({1, i});
        p.out.push_back({1, p.join1});
        for (int i = 0; i < n2; ++i)
            if (i != p.join2) p.out.push_back({2, i});
        p.need1 = n1;
        p.need2 = n2;
        return p;
    }
    // One operand, or a list that does not start with "-o"; also more
    // output columns than the list holds.
    if (rest.size() == 1 || rest[0] != "-o" || rest.size() - 1 > MERGE_MAXCOLS) return fail(merge_plan::fault::usage);

    // need1 and need2 count leading fields, so they start just past the join column and grow to
    // cover the furthest output column: a join at 0 and an output at 3 need 4. A name found in
    // both tables is taken from table 1.
    p.need1 = p.join1 + 1;
    p.need2 = p.join2 + 1;
    for (std::string_view name : rest.subspan(1)) {
        merge_col c;
        if ((c.index = find_name(names1, name)) >= 0) {
            c.table = 1;
            p.need1 = std::max(p.need1, c.index + 1);
        } else if ((c.index = find_name(names2, name)) >= 0) {
            c.table = 2;
            p.need2 = std::max(p.need2, c.index + 1);
        } else {
            p.out.clear();
            return fail(merge_plan::fault::unknown_output, name);
        }
        p.out.push_back(c);
    }
    return p;
}

merge_header_text merge_header(const table_cols& t1, const table_cols& t2, std::span<const merge_col> out,
                               std::string_view prefix, char sep) {
    merge_header_text h;
    h.with_hdr = t1.has_labels || t2.has_labels;
    h.with_fmt = t1.nfmts > 0 || t2.nfmts > 0;
    bool first = true;
    for (const merge_col& c : out) {
        const table_cols& t = c.table == 1 ? t1 : t2;
        if (!first) {
            // Separators go in even where a label or format is empty, which keeps the texts
            // aligned column by column.
            h.cols += sep;
            if (h.with_hdr) h.hdr += sep;
            if (h.with_fmt) h.fmt += sep;
        }
        first = false;
        if (c.table == 2) h.cols += prefix;
        h.cols += text_at(t.names, nullptr, c.index);
        if (h.with_hdr) h.hdr += text_at(t.labels, t.names, c.index);
        if (h.with_fmt)
            if (const char* f = t.format(c.index)) h.fmt += f;
    }
    return h;
}

void merge_index::build(std::span<const std::string_view> keys) {
    heads_.clear();
    heads_.reserve(2 * keys.size() + 2);
    next_.assign(keys.size(), -1);
    // Walk from the last row to the first: a new value starts its chain
    // with the row; an earlier row of a known value goes directly behind
    // the chain's head, so the rows after the head stay in table order.
    for (std::size_t i = keys.size(); i-- > 0;) {
        const int row = static_cast<int>(i);
        auto [it, fresh] = heads_.try_emplace(keys[i], row);
        if (!fresh) {
            // With rows 0, 1 and 2 equal, row 2 becomes the head, row 1 makes the chain 2, 1 and
            // row 0 makes it 2, 0, 1.
            const auto head = static_cast<std::size_t>(it->second);
            next_[i] = next_[head];
            next_[head] = row;
        }
    }
}

// ---- tqfuse -----------------------------------------------------------------

std::string_view fmt_width_digits(std::string_view format) {
    // Leading zeros are dropped and a missing width counts as 0: "007s" gives "7" and "s" gives
    // "0". The width stays text, so a long one cannot overflow.
    std::size_t end = 0;
    while (end < format.size() && format[end] >= '0' && format[end] <= '9') ++end;
    std::size_t start = 0;
    while (start < end && format[start] == '0') ++start;
    return start == end ? std::string_view("0") : format.substr(start, end - start);
}

namespace {

// Compares two digit strings without leading zeros as numbers.
bool wider(std::string_view a, std::string_view b) {
    // At equal length, character order is numeric order; length is tested first because "9" sorts
    // after "10" as text.
    return a.size() != b.size() ? a.size() > b.size() : a > b;
}

std::size_t leading_digits(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    return n;
}

}  // namespace

// Changes only the width of out_format, never narrowing it, and keeps its type and the rest: "8n2"
// with "12s" gives "12n2".
std::string fuse_widen(std::string_view out_format, std::string_view column_format) {
    const std::string_view w = fmt_width_digits(column_format);
    if (!wider(w, fmt_width_digits(out_format))) return std::string(out_format);
    std::string f(w);
    f += out_format.substr(leading_digits(out_format));
    return f;
}

fuse_layout fuse_columns(const table_cols& t1, int key1, const table_cols& t2, int key2,
                         const std::string& name_col, const std::string& type_col, const std::string& key_col) {
    fuse_layout l;
    // Formats as the tables give them; a column that none gives one gets
    // the default at the end.
    std::vector<std::optional<std::string>> fmts;
    auto format_of = [](const table_cols& t, int col) -> std::optional<std::string> {
        if (const char* f = t.format(col)) return std::string(f);
        return std::nullopt;
    };

    l.names = {name_col, type_col};
    fmts.push_back(format_of(t1, key1));
    // The type column gets room for the longer key column name plus one: names of 2 and 6
    // characters give "7s".
    const std::size_t keylen = std::max(text_at(t1.names, nullptr, key1).size(), text_at(t2.names, nullptr, key2).size());
    fmts.push_back(std::to_string(keylen + 1) + "s");

    auto merge = [&](const table_cols& t, std::vector<int>& map) {
        const int n = t.names ? static_cast<int>(t.names->size()) : 0;
        map.assign(static_cast<std::size_t>(n), 0);
        for (int i = 0; i < n; ++i) {
            const std::string& name = (*t.names)[static_cast<std::size_t>(i)];
            std::optional<std::string> f = format_of(t, i);
            // The search also covers the name and type columns put in first, so an input column of
            // the same name shares their slot instead of adding another.
            int j = find_name(l.names, name);
            if (j < 0) {
                j = static_cast<int>(l.names.size());
                vecadd(l.names, name);
                fmts.push_back(std::move(f));
            } else if (f) {
                auto& have = fmts[static_cast<std::size_t>(j)];
                have = have ? fuse_widen(*have, *f) : std::move(*f);
            }
            map[static_cast<std::size_t>(i)] = j;
        }
    };
    merge(t1, l.map1);
    merge(t2, l.map2);

    l.key_col = static_cast<int>(l.names.size());
    vecadd(l.names, key_col);
    // Width 0 makes fmtextern_into append nothing for this column.
    fmts.emplace_back("0s");
    // names and fmts have grown in step, so each format lands at its column's index.
    for (auto& f : fmts) vecadd(l.formats, f ? std::move(*f) : std::string(FUSE_DEFAULT_FORMAT));
    return l;
}

}  // namespace velkor
