// tqgather: collapses consecutive rows that agree in their key columns
// into one row whose list column joins the rows' values.
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"

namespace {

constexpr velkor::command_block COMMAND{
    "tqgather", "+ahls:w:",
    "Usage: %s [-ah] [-s sep] [-w wid] table keycol [keycol..] listcol"};

// The longest collected list.  A list that would grow beyond it is an
// error: the rows are never cut short silently.
constexpr std::size_t LIST_MAX = 16383;
// The width a list column without a leading format width starts from,
// the width db_newhdr gives columns without a format.
constexpr long DEFAULT_WIDTH = 10;

using velkor::db_table;

// The number at the start of a format, or 0.
long leading_width(const char* format) {
    if (!format) return 0;
    long w = 0;
    for (const char* p = format; std::isdigit(static_cast<unsigned char>(*p)) && w < INT_MAX / 10; ++p)
        w = w * 10 + (*p - '0');
    return w;
}

// The held row: a copy of the fields that the output needs, kept while
// the next rows are read into the row buffer.
class held_row {
public:
    void take(const db_table* t, int need) {
        text_.clear();
        at_.clear();
        for (int c = 0; c < need; ++c) {
            const std::string_view f = t->fields[c];
            at_.emplace_back(text_.size(), f.size());
            text_ += f;
        }
    }
    std::string_view field(int c) const {
        return std::string_view(text_).substr(at_[c].first, at_[c].second);
    }

private:
    std::string text_;
    std::vector<std::pair<std::size_t, std::size_t>> at_;
};

void put(std::string_view text) {
    if (!text.empty()) fwrite_unlocked(text.data(), 1, text.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velkor;
    error_init(COMMAND, argv[0]);
    bool all = false, header = true;
    std::string sep = ",";
    long width = -1;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'a': all = true; break;
        case 'h': header = false; break;
        case 'l': break;  // accepted, no effect
        case 's': sep = optarg; break;
        case 'w': {
            char* end = nullptr;
            width = std::strtol(optarg, &end, 10);
            if (end == optarg || *end || width <= 0 || width > INT_MAX) error(ERR_USAGE, nullptr);
            break;
        }
        default: error(ERR_USAGE, nullptr);
        }
    }
    if (argc - optind < 3) error(ERR_USAGE, nullptr);

    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

    db_handle table(db_open(argv[optind], "r", 0));
    if (!table) return 1;
    db_table* t = table.get();
    std::vector<int> keys;
    for (int k = optind + 1; k < argc - 1; ++k) {
        const int col = db_getcol(t, argv[k]);
        if (col < 0) db_badcol(t, argv[k], true);
        keys.push_back(col);
    }
    const char* listname = argv[argc - 1];
    const int listcol = db_getcol(t, listname);
    if (listcol < 0) db_badcol(t, listname, true);

    std::vector<int> cols;
    if (all) {
        for (int k = 0; k < t->ncols; ++k) cols.push_back(k);
    } else {
        cols = keys;
        cols.push_back(listcol);
    }
    int need = 0;
    for (int k : cols) need = std::max(need, k + 1);

    // The output's formats: the table's, with the list column made wide
    // enough for the collected values.  No labels are passed on.
    if (width < 0) {
        const long w = leading_width(t->format(listcol));
        width = 20 * (w > 0 ? w : DEFAULT_WIDTH);
    }
    vec formats;
    for (int k = 0; k < t->ncols; ++k) formats.emplace_back(t->format(k) ? t->format(k) : "");
    formats[listcol] = std::to_string(width) + "s";
    const char tsep = t->sep;
    db_handle out(db_newhdr(&t->names, nullptr, &formats, tsep));
    if (!out) return 1;
    if (header) db_puthdr(out.get(), stdout, cols);

    held_row held;
    std::string list;
    auto write_held = [&] {
        bool first = true;
        for (int k : cols) {
            if (!first) putc_unlocked(tsep, stdout);
            first = false;
            put(k == listcol ? std::string_view(list) : held.field(k));
        }
        putc_unlocked('\n', stdout);
    };

    if (db_get(t, need)) {
        held.take(t, need);
        list.assign(t->fields[listcol]);
        while (db_get(t, need)) {
            bool same = true;
            for (int k : keys) {
                if (t->fields[k] != held.field(k)) {
                    same = false;
                    break;
                }
            }
            const std::string_view value = t->fields[listcol];
            if (same) {
                if (list.size() + sep.size() + value.size() > LIST_MAX)
                    error(ERR_MSG | ERR_EXIT, "List of column \"%s\" longer than %zu characters", listname, LIST_MAX);
                list += sep;
                list += value;
                continue;
            }
            write_held();
            held.take(t, need);
            list.assign(value);
        }
        write_held();
    }
    finish_output();
    return 0;
}
