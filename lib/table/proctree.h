// Process trees from the table "ps": a table that describes the running
// processes (normally a virtual table over the system's ps) with the
// columns Process and Parent, process and parent process id in decimal.
// Other columns are ignored.
#pragma once

#include <sys/types.h>

#include <optional>
#include <utility>
#include <vector>

namespace velkor {

// One reading of the table "ps".
class proc_list {
public:
    // Reads the table; nullopt when it cannot be opened or lacks one of
    // the two columns (the table store has reported an open failure).
    static std::optional<proc_list> read();

    // Whether a row names the process.
    bool lists(pid_t pid) const;
    // The process, then its children, then theirs and so on, breadth
    // first and in the order the rows list them; nullopt when no row
    // names the process.  A process appears once, even in a table whose
    // parent links run in a circle.
    std::optional<std::vector<pid_t>> tree(pid_t pid) const;
    // The parent of the process, its parent and so on, as far as the rows
    // reach (processes 0 and 1 end the chain).
    std::vector<pid_t> ancestors(pid_t pid) const;

private:
    std::vector<std::pair<pid_t, pid_t>> pairs_;  // (process, parent) for processes 2 and up
    std::vector<pid_t> low_;                      // processes below 2 that rows name
};

// The real chain of parents of pid as the running system has it (/proc):
// its parent, that one's parent and so on up to process 1 (not included).
// Empty where the system does not say.
std::vector<pid_t> system_ancestors(pid_t pid);

// The process tree of pid as proc_list::tree, from a fresh reading of
// "ps"; nullopt when the table cannot be read or does not list pid.
std::optional<std::vector<pid_t>> proc_tree(pid_t pid);

}  // namespace velkor
