/*
 * Reads a table of implications into memory, then extends a caller's list of names with what those
 * names imply, directly or through further names. The rows from read_implied feed close_implied,
 * which uses the growing list itself as its work queue.
 */
#include "implied.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "db.h"

namespace velkor {

std::optional<std::vector<implied_row>> read_implied(const char* table, const char* name_col, const char* list_col,
                                                     bool skip_empty) {
    db_handle t = db_open(table, "r", 0);
    if (!t) return std::nullopt;
    const int name_at = db_getcol(t.get(), name_col);
    if (name_at < 0) db_badcol(t.get(), name_col, true);
    const int list_at = db_getcol(t.get(), list_col);
    if (list_at < 0) db_badcol(t.get(), list_col, true);
    const int need = (name_at > list_at ? name_at : list_at) + 1;
    std::vector<implied_row> rows;
    while (db_get(t.get(), need)) {
        const std::string_view list = t->fields[static_cast<std::size_t>(list_at)];
        if (skip_empty && list.empty()) continue;
        rows.push_back({std::string(t->fields[static_cast<std::size_t>(name_at)]), vecsplit(list, ' ')});
    }
    return rows;
}

void close_implied(vec& names, const std::vector<implied_row>& rows,
                   const std::function<void(const std::string&)>& visit) {
    if (rows.empty() || names.empty()) return;
    // The row each name takes: the last one that names it.
    std::unordered_map<std::string_view, const implied_row*> entry;
    // The keys are views of the names inside rows, so rows must stay unchanged while the map is in
    // use.
    for (const implied_row& r : rows) entry[r.name] = &r;
    std::unordered_set<std::string> seen(names.begin(), names.end());
    // Counts by index because push_back may move the elements. The set seen stops cycles: with a
    // implying b and b implying a, a list of just a ends as a, b.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto found = entry.find(names[i]);
        if (found == entry.end()) continue;
        if (visit) visit(names[i]);
        for (const std::string& name : found->second->implied)
            if (seen.insert(name).second) names.push_back(name);
    }
}

}  // namespace velkor
