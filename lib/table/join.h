// Joining tables: the column plans, headers and row order of the join
// command tqmerge and the two-table combine command tqfuse.
//
// Everything here works on column lists and row keys only; the programs
// open the tables, read the rows and write the results.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db.h"
#include "velkor.h"

namespace velkor {

// The column lists of one open table.
struct table_cols {
    const vec* names = nullptr;
    const vec* labels = nullptr;   // the names themselves when the table has no labels
    const vec* formats = nullptr;  // entries at nfmts and beyond are unset
    int nfmts = 0;                 // 0: the table has no formats
    bool has_labels = false;       // labels distinct from the names (DBHDR)

    // The column's format, or nullptr when it has none.
    const char* format(int col) const;
};

// The column lists of an open table.
table_cols cols_of(const db_table* t);

// ---- tqmerge ----------------------------------------------------------------

// The longest output column list.
inline constexpr std::size_t MERGE_MAXCOLS = 1024;

// One output column: the table it comes from (1 or 2) and its index there.
struct merge_col {
    int table = 1;
    int index = 0;
    bool operator==(const merge_col&) const = default;
};

// The join columns and the output columns, worked out from the operands
// after the two table names.
struct merge_plan {
    enum class fault {
        none,
        usage,           // operands of the wrong shape
        no_join_column,  // no column of table 2 is also one of table 1
        unknown_join1,   // column names the join column that table 1 lacks
        unknown_join2,   // column names the join column that table 2 lacks
        unknown_output,  // column names an output column of neither table
    };
    fault error = fault::none;
    std::string column;  // the name the fault is about

    int join1 = -1;  // join column in table 1
    int join2 = -1;  // join column in table 2
    std::vector<merge_col> out;
    int need1 = 0;  // fields of each row needed: the highest index used, plus one
    int need2 = 0;
};

// Join columns: none given (no operand, or the first begins with "-"): the
// first column of table 2 whose name is also a column of table 1; one name
// (followed by nothing or by an operand beginning with "-"): that column in
// both tables; two names: one for each table.  What remains must be
// nothing or "-o" followed by output column names, each looked up in table
// 1 first, then in table 2.  Without "-o" the output is table 1's columns
// but its join column, table 1's join column, then table 2's columns but
// its join column.
merge_plan merge_plan_for(const vec& names1, const vec& names2, std::span<const std::string_view> operands);

// The output header's lists, joined by the separator.
struct merge_header_text {
    std::string cols;       // DBCOLS: names from table 2 carry the prefix
    std::string hdr;        // DBHDR: labels, without prefix
    std::string fmt;        // DBFMT: formats (empty for a column without one)
    bool with_hdr = false;  // either table has labels
    bool with_fmt = false;  // either table has formats
};
merge_header_text merge_header(const table_cols& t1, const table_cols& t2, std::span<const merge_col> out,
                               std::string_view prefix, char sep);

// The rows of table 2 chained by join value.  Each chain starts with the
// last row of that value and goes on with the others in table order: for
// rows a, b and c of one value the chain is c, a, b.
class merge_index {
public:
    // Indexes the rows' keys, one a row in table order.  The texts the keys
    // view must outlive the index.
    void build(std::span<const std::string_view> keys);
    // The first row of the key's chain, -1 when no row has that key.
    int first(std::string_view key) const {
        auto it = heads_.find(key);
        return it == heads_.end() ? -1 : it->second;
    }
    // The row after this one in its chain, -1 after the last.
    int next(int row) const { return next_[static_cast<std::size_t>(row)]; }

private:
    std::unordered_map<std::string_view, int> heads_;
    std::vector<int> next_;
};

// ---- tqfuse -----------------------------------------------------------------

// The output columns of tqfuse: the name column, the type column, the
// union of both tables' columns (table 1's first), the key column.
struct fuse_layout {
    vec names;
    vec formats;
    std::vector<int> map1;  // table 1's column i goes to output column map1[i]
    std::vector<int> map2;
    int name_col = 0;
    int type_col = 1;
    int key_col = 0;  // the last
};

// The format a column gets when no table gives it one.
inline constexpr const char* FUSE_DEFAULT_FORMAT = "10s";

// Builds the layout.  The name column takes the format of table 1's key
// column, the type column "%ds" with the length of the longer key column
// name plus one, the key column "0s".  A table column whose name is already
// in the list goes to that column, whose format takes the larger width; a
// column no table gives a format gets FUSE_DEFAULT_FORMAT.
fuse_layout fuse_columns(const table_cols& t1, int key1, const table_cols& t2, int key2,
                         const std::string& name_col, const std::string& type_col, const std::string& key_col);

// The leading decimal width of a format, as digits without leading zeros
// ("0" when it has none).
std::string_view fmt_width_digits(std::string_view format);

// Merges a column's format into the output column's: when the column's
// width is greater, the result is that width followed by the rest of the
// output format (its type letter and what follows); else the output format
// unchanged.
std::string fuse_widen(std::string_view out_format, std::string_view column_format);

}  // namespace velkor
