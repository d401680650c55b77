// Closing a list of names under a table of implications: each row names
// one name and the names it implies (a session's roles under the table
// role, an application's capabilities under appl_cap).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vec.h"

namespace velkor {

// One row: a name and the names it implies (none when the list was empty).
struct implied_row {
    std::string name;
    vec implied;
};

// Reads every row of the table (opened for reading through its
// dictionary): name_col gives the name, list_col the blank-separated
// implied names (split with vecsplit).  With skip_empty, rows whose list is
// empty make no row.  A missing column is reported and ends the program
// with status 1; nullopt after the store's message when the table cannot
// be opened.
std::optional<std::vector<implied_row>> read_implied(const char* table, const char* name_col, const char* list_col,
                                                     bool skip_empty);

// Walks names from its first element to its current end while it grows:
// for each name that has a row (of a name listed twice, the later row), calls
// visit (when given) with it and then appends each implied name not yet in
// names.  The result is the breadth-first closure, each implied name once,
// in order of discovery; names already there stay as they were.
void close_implied(vec& names, const std::vector<implied_row>& rows,
                   const std::function<void(const std::string&)>& visit = {});

}  // namespace velkor
