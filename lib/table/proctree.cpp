// Process trees over the table "ps".
#include "proctree.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "db.h"

namespace velkor {

namespace {

// The decimal number at the start of a field (blanks before it allowed),
// or -1 when there is none or it does not fit a process id.
pid_t field_pid(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    pid_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && v >= 0 ? v : -1;
}

}  // namespace

std::optional<proc_list> proc_list::read() {
    const db_handle t(db_open("ps", "r", 0));
    if (!t) return std::nullopt;
    const int pcol = db_getcol(t.get(), "Process");
    const int ppcol = db_getcol(t.get(), "Parent");
    if (pcol < 0 || ppcol < 0) return std::nullopt;
    const int n = std::max(pcol, ppcol) + 1;
    proc_list list;
    while (db_get(t.get(), n)) {
        const pid_t pid = field_pid(t->fields[pcol]);
        if (pid < 0) continue;  // no process id: names no process
        if (pid < 2) {
            list.low_.push_back(pid);
            continue;
        }
        list.pairs_.emplace_back(pid, std::max(field_pid(t->fields[ppcol]), 0));
    }
    return list;
}

bool proc_list::lists(pid_t pid) const {
    if (pid < 2) return std::find(low_.begin(), low_.end(), pid) != low_.end();
    return std::any_of(pairs_.begin(), pairs_.end(), [pid](const auto& p) { return p.first == pid; });
}

std::optional<std::vector<pid_t>> proc_list::tree(pid_t pid) const {
    if (!lists(pid)) return std::nullopt;
    // The children of each parent, in row order: adding every child of
    // each id of the result in turn gives the breadth-first order.
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    for (const auto& [proc, parent] : pairs_) children[parent].push_back(proc);
    std::vector<pid_t> result{pid};
    std::unordered_set<pid_t> seen{pid};
    for (std::size_t i = 0; i < result.size(); ++i) {
        const auto it = children.find(result[i]);
        if (it == children.end()) continue;
        for (pid_t child : it->second)
            if (seen.insert(child).second) result.push_back(child);
    }
    return result;
}

std::vector<pid_t> proc_list::ancestors(pid_t pid) const {
    std::unordered_map<pid_t, pid_t> parent_of;
    for (const auto& [proc, parent] : pairs_) parent_of.emplace(proc, parent);
    std::vector<pid_t> result;
    std::unordered_set<pid_t> seen{pid};
    for (auto it = parent_of.find(pid); it != parent_of.end(); it = parent_of.find(it->second)) {
        if (it->second < 1 || !seen.insert(it->second).second) break;
        result.push_back(it->second);
    }
    return result;
}

namespace {

// The parent of a process from /proc/PID/stat, or -1.  The command name
// (in parentheses) may hold blanks and parentheses: the fields after it
// begin after its last ')'.
pid_t system_parent(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    // ") S PPID ...": the state, then the parent.
    std::string_view rest = std::string_view(stat).substr(close + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto blank = rest.find(' ');
    if (blank == std::string_view::npos) return -1;
    return field_pid(rest.substr(blank + 1));
}

}  // namespace

std::vector<pid_t> system_ancestors(pid_t pid) {
    std::vector<pid_t> result;
    std::unordered_set<pid_t> seen{pid};
    for (pid_t p = system_parent(pid); p > 1 && seen.insert(p).second; p = system_parent(p)) result.push_back(p);
    return result;
}

std::optional<std::vector<pid_t>> proc_tree(pid_t pid) {
    const auto list = proc_list::read();
    if (!list) return std::nullopt;
    return list->tree(pid);
}

}  // namespace velkor
