// tqwiden: expands a list column into one row per list value.  With a
// master column the table is a tree: a row's list names other rows by
// their master value, and the expansion follows the names down to the
// leaves, with cycle detection.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <functional>
#include <vector>

#include "arena.h"
#include "db.h"

namespace {

constexpr velkor::command_block COMMAND{
    "tqwiden", "+DM:ag:him:s:",
    "Usage: %s [-m MasterCol [-a]] [-s sep] [-g GroupCol [-M c]] [-hi] table ListCol [MasterValue ...] [-o col...]"};

using velkor::db_table;

struct settings {
    bool is_sep[256] = {};
    const char* master = nullptr;  // master column name
    bool group = false;
    char mark = '@';
    bool all_levels = false;      // -a
    bool non_masters = true;      // -i turns it off
    bool report_cycles = false;   // -D
    bool header = true;
};

// Calls fn for each value of a list: the text cut at runs of separator
// characters.
template <typename F>
void each_value(const settings& s, std::string_view list, F fn) {
    std::size_t i = 0;
    const std::size_t n = list.size();
    for (;;) {
        while (i < n && s.is_sep[static_cast<unsigned char>(list[i])]) ++i;
        if (i == n) return;
        const std::size_t start = i;
        while (i < n && !s.is_sep[static_cast<unsigned char>(list[i])]) ++i;
        fn(list.substr(start, i - start));
    }
}

void put(std::string_view text) {
    if (!text.empty()) fwrite_unlocked(text.data(), 1, text.size(), stdout);
}

// Without a master column: each row once per value of its list field.
void widen_rows(const settings& s, db_table* t, int listcol, const std::vector<int>& cols) {
    int need = listcol + 1;
    for (int c : cols) need = std::max(need, c + 1);
    while (velkor::db_get(t, need)) {
        const std::string_view list = t->fields[listcol];
        if (list.empty()) {
            velkor::db_putproj(t, stdout, cols, need);
            continue;
        }
        each_value(s, list, [&](std::string_view value) {
            velkor::db_setfield(t, listcol, value);
            velkor::db_putproj(t, stdout, cols, need);
        });
    }
}

// One node per distinct master value: the first row with it, and the
// items of all its rows (a range of the tree's item array).
struct tree_node {
    std::string_view row;  // the row's text, fields joined by sep
    std::uint32_t first = 0, count = 0;
    bool visiting = false;
    // Once its expansion met no cycle, what it wrote is the same under
    // every root: the rows [done_first, done_end) of the written list.
    bool done = false;
    std::size_t done_first = 0, done_end = 0;
};

// tree_node lookup by master value: open addressing over a power-of-two table
// of node numbers plus one (0: free), made for the number of rows.
class node_index {
public:
    void reserve(std::size_t rows) {
        std::size_t size = 16;
        while (size < rows * 2) size *= 2;
        slots_.assign(size, 0);
        mask_ = size - 1;
    }
    // The slot for key: holds its node number plus one, or 0 when absent.
    std::uint32_t& slot(std::string_view key, const std::vector<std::string_view>& keys) {
        std::size_t i = std::hash<std::string_view>()(key) & mask_;
        for (;;) {
            std::uint32_t& s = slots_[i];
            if (s == 0 || keys[s - 1] == key) return s;
            i = (i + 1) & mask_;
        }
    }

private:
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

class row_tree {
public:
    row_tree(const settings& s, db_table* t, int listcol, int mastercol, const std::vector<int>& cols)
        : s_(s), sep_(t->sep), listcol_(listcol), mastercol_(mastercol), cols_(cols) {}

    // Loads every row; false when there is none.
    bool load(db_table* t) {
        std::vector<std::string_view> f, texts, lists;
        while (velkor::db_get(t, 0)) {
            std::string_view text(t->row, t->rowlen);
            if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
            text = arena_.keep(text);
            velkor::split_views(text, sep_, f);
            texts.push_back(text);
            row_masters_.push_back(field(f, mastercol_));
            lists.push_back(field(f, listcol_));
        }
        if (texts.empty()) return false;

        // The nodes in table order.  A master value that stands in more
        // rows collects their items after the first row's; that row's
        // fields stand for the value.
        index_.reserve(texts.size());
        std::vector<std::uint32_t> row_node(texts.size());
        for (std::size_t r = 0; r < texts.size(); ++r) {
            std::uint32_t& slot = index_.slot(row_masters_[r], node_keys_);
            if (slot == 0) {
                nodes_.emplace_back();
                nodes_.back().row = texts[r];
                node_keys_.push_back(row_masters_[r]);
                slot = static_cast<std::uint32_t>(nodes_.size());
            }
            row_node[r] = slot - 1;
            each_value(s_, lists[r], [&](std::string_view) { ++nodes_[slot - 1].count; });
        }
        std::uint32_t at = 0;
        for (tree_node& n : nodes_) {
            n.first = at;
            at += n.count;
            n.count = 0;
        }
        items_.resize(at);
        for (std::size_t r = 0; r < texts.size(); ++r) {
            tree_node& n = nodes_[row_node[r]];
            each_value(s_, lists[r], [&](std::string_view v) { items_[n.first + n.count++] = v; });
        }
        return true;
    }

    // The roots given, or every row's master value in table order.
    void expand_all(const std::vector<std::string_view>& roots) {
        const auto& list = roots.empty() ? row_masters_ : roots;
        for (std::string_view root : list) expand_root(root);
    }

    const std::vector<std::string_view>& recursions() const { return recursions_; }

private:
    static std::string_view field(const std::vector<std::string_view>& f, int c) {
        return c >= 0 && static_cast<std::size_t>(c) < f.size() ? f[c] : std::string_view();
    }
    bool marked(std::string_view item) const { return !item.empty() && item[0] == s_.mark; }

    // Writes a row as write() does and, while a node is being expanded,
    // keeps it in the written list, so that a later root that reaches the
    // node writes the same rows again without walking its tree.
    void emit(const tree_node* n, std::string_view item) {
        if (remember_ && !stack_.empty())
            written_.push_back({n ? static_cast<std::uint32_t>(n - nodes_.data()) + 1 : 0, item});
        write(n, item);
    }

    // Writes a node's row (or the empty row for nullptr) with the master
    // column set to the current root and the list column to the item.
    void write(const tree_node* n, std::string_view item) {
        if (s_.report_cycles) return;
        if (n && n != split_node_) {
            velkor::split_views(n->row, sep_, split_);
            split_node_ = n;
        }
        bool first = true;
        for (int c : cols_) {
            if (!first) putc_unlocked(sep_, stdout);
            first = false;
            if (c == listcol_)
                put(item);
            else if (c == mastercol_)
                put(root_);
            else if (n)
                put(field(split_, c));
        }
        putc_unlocked('\n', stdout);
    }

    // The first steps of expanding an item: its row written when it is a
    // leaf (or with -a), a cycle noted, else the node taken onto the stack
    // for its items.
    void enter(std::string_view item) {
        if (s_.group && marked(item)) item.remove_prefix(1);
        const std::uint32_t slot = index_.slot(item, node_keys_);
        if (slot == 0) {
            if (s_.non_masters) emit(nullptr, item);
            return;
        }
        tree_node& n = nodes_[slot - 1];
        if (n.count == 0) {
            emit(&n, item);
            return;
        }
        if (s_.all_levels) emit(&n, item);
        if (n.done) {
            for (std::size_t k = n.done_first; k < n.done_end; ++k) {
                const written_row w = written_[k];
                emit(w.node ? &nodes_[w.node - 1] : nullptr, w.item);
            }
            return;
        }
        if (n.visiting) {
            // A cycle: what the nodes on the stack write depends on the
            // way they were reached.
            if (!stack_.empty()) stack_.back().clean = false;
            if (s_.report_cycles) note_recursion(item);
            return;
        }
        n.visiting = true;
        stack_.push_back({slot - 1, 0, written_.size(), true});
    }

    // Depth first with an explicit stack, so that a deep tree (a chain of
    // a million rows) cannot overflow the program's stack.
    void expand_root(std::string_view root) {
        root_ = root;
        if (s_.group && marked(root_)) root_.remove_prefix(1);
        enter(root);
        while (!stack_.empty()) {
            walk_frame& f = stack_.back();
            tree_node& n = nodes_[f.node];
            if (f.next == n.count) {
                n.visiting = false;
                const walk_frame done = f;
                stack_.pop_back();
                if (done.clean && reuse_) {
                    n.done = true;
                    n.done_first = done.written;
                    n.done_end = written_.size();
                } else if (!stack_.empty()) {
                    stack_.back().clean = false;
                }
                continue;
            }
            const std::string_view item = items_[n.first + f.next++];
            // In group mode only marked items name other rows; the others
            // are values of this row.
            if (s_.group && !marked(item))
                emit(&n, item);
            else
                enter(item);
        }
    }

    void note_recursion(std::string_view item) {
        for (std::string_view r : recursions_)
            if (r.substr(0, item.size()) == item) return;
        recursions_.push_back(item);
    }

    struct walk_frame {
        std::uint32_t node;
        std::uint32_t next;
        std::size_t written;  // the size of the written list at the start
        bool clean;             // no cycle met below the node
    };
    struct written_row {
        std::uint32_t node;  // node number plus one; 0 for the empty row
        std::string_view item;
    };

    const settings& s_;
    const char sep_;
    const int listcol_, mastercol_;
    const std::vector<int>& cols_;
    velkor::text_arena arena_;  // the row texts, held while the whole table is
    std::vector<tree_node> nodes_;
    std::vector<std::string_view> node_keys_;  // each node's master value
    std::vector<std::string_view> items_;
    node_index index_;
    std::vector<std::string_view> row_masters_;
    std::vector<walk_frame> stack_;
    // With -a every root writes each row on its way down, so the rows a
    // root writes already pay for its walk; keeping them would only cost
    // memory.  With -D nothing is written: a node without a cycle below
    // it has nothing more to say.
    const bool remember_ = !s_.all_levels && !s_.report_cycles;
    const bool reuse_ = remember_ || s_.report_cycles;
    std::vector<written_row> written_;
    std::vector<std::string_view> recursions_;
    std::string_view root_;
    const tree_node* split_node_ = nullptr;
    std::vector<std::string_view> split_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    error_init(COMMAND, argv[0]);
    settings s;
    const char* seps = ", ";
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'D': s.report_cycles = true; break;
        case 'M': s.mark = optarg[0]; break;
        case 'a': s.all_levels = true; break;
        case 'g':
            s.master = optarg;
            s.group = true;
            break;
        case 'h': s.header = false; break;
        case 'i': s.non_masters = false; break;
        case 'm': s.master = optarg; break;
        case 's': seps = optarg; break;
        default: error(ERR_USAGE, nullptr);
        }
    }
    for (const char* p = seps; *p; ++p) s.is_sep[static_cast<unsigned char>(*p)] = true;

    // Operands: the table, the list column, master values up to the first
    // operand that begins with "-", then "-o" and the output columns.
    if (argc - optind < 2) error(ERR_USAGE, nullptr);
    const char* name = argv[optind];
    const char* listname = argv[optind + 1];
    int i = optind + 2;
    std::vector<std::string_view> roots;
    for (; i < argc && argv[i][0] != '-'; ++i) each_value(s, argv[i], [&](std::string_view v) { roots.push_back(v); });
    const int first_out = i < argc ? i + 1 : argc;
    if (i < argc && std::strcmp(argv[i], "-o") != 0) error(ERR_USAGE, nullptr);

    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

    db_handle table(db_open(name, "r", 0));
    if (!table) return 1;
    db_table* t = table.get();
    const int listcol = db_getcol(t, listname);
    if (listcol < 0) db_badcol(t, listname, true);
    const int mastercol = s.master ? db_getcol(t, s.master) : -1;
    if (s.master && mastercol < 0) db_badcol(t, s.master, true);
    std::vector<int> cols;
    for (int k = first_out; k < argc; ++k) {
        const int col = db_getcol(t, argv[k]);
        if (col < 0) error(ERR_MSG | ERR_EXIT, "Unknown column - \"%s\"", argv[k]);
        cols.push_back(col);
    }
    if (cols.empty())
        for (int k = 0; k < t->ncols; ++k) cols.push_back(k);

    if (s.header && !s.report_cycles) db_puthdr(t, stdout, cols);
    if (!s.master) {
        widen_rows(s, t, listcol, cols);
        finish_output();
        return 0;
    }

    row_tree tree(s, t, listcol, mastercol, cols);
    if (tree.load(t)) tree.expand_all(roots);
    finish_output();
    const auto& rec = tree.recursions();
    if (rec.empty()) return 0;
    std::fprintf(stderr, "recursion detected in %.*s", static_cast<int>(rec[0].size()), rec[0].data());
    for (std::size_t k = 1; k < rec.size(); ++k)
        std::fprintf(stderr, k + 1 < rec.size() ? ", %.*s" : " and %.*s", static_cast<int>(rec[k].size()),
                     rec[k].data());
    std::fputc('\n', stderr);
    return 1;
}
