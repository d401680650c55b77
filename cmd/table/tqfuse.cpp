// tqfuse: the rows of two tables, one after the other, as one table over
// the union of their columns, framed by a name column (each row's key), a
// type column (the key column the row came through) and a hidden key
// column that marks table 1's keys.
#include <unistd.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"
#include "join.h"
#include "velkor.h"

using namespace velkor;

namespace {

constexpr velkor::command_block COMMAND{
    "tqfuse", "+hM:n:k:t:",
    "Usage: %s [-M char] [-n name] [-k key] [-t type] tab1 key1 tab2 key2"};

// Table 1's keys are cut to this many characters behind the mark.
constexpr std::size_t MARKED_KEY_MAX = 255;

db_handle open_with_key(const char* name, const char* key, int& keycol) {
    db_handle t = db_open(name, "r", 0);
    if (!t) die(1);
    if ((keycol = db_getcol(t.get(), key)) < 0) db_badcol(t.get(), key, true);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    bool header = true;
    char mark = '@';
    std::string name_col = "Name", type_col = "Type", key_col = "Key";
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'h':
            header = false;
            break;
        case 'M':
            mark = optarg[0];
            break;
        case 'n':
            name_col = optarg;
            break;
        case 't':
            type_col = optarg;
            break;
        case 'k':
            key_col = optarg;
            break;
        default:
            error(ERR_USAGE, nullptr);
        }
    }
    if (argc - optind != 4) error(ERR_USAGE, nullptr);

    int key1 = -1, key2 = -1;
    db_handle t1(open_with_key(argv[optind], argv[optind + 1], key1));
    db_handle t2(open_with_key(argv[optind + 2], argv[optind + 3], key2));

    const fuse_layout layout =
        fuse_columns(cols_of(t1.get()), key1, cols_of(t2.get()), key2, name_col, type_col, key_col);
    db_handle out(db_newhdr(&layout.names, nullptr, &layout.formats, t1->sep));
    if (!out) return 1;

    static char outbuf[1 << 16];
    std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
    if (header) db_puthdr(out.get(), stdout);

    const int nout = static_cast<int>(layout.names.size());
    std::vector<int> all(static_cast<std::size_t>(nout));
    std::iota(all.begin(), all.end(), 0);
    std::string marked;

    auto copy = [&](db_table* t, int keycol, const std::vector<int>& map, bool first_table) {
        const std::string_view keyname = t->names[static_cast<std::size_t>(keycol)];
        const int n = t->ncols;
        db_table* o = out.get();
        while (db_get(t, n)) {
            const std::string_view key = t->fields[keycol];
            const std::span<std::string_view> f = db_newrow(o, nout);
            f[layout.name_col] = key;
            f[layout.type_col] = keyname;
            for (int i = 0; i < n; ++i) f[map[i]] = t->fields[i];
            if (first_table) {
                // A mark of NUL (an empty -M) ends the text before the key.
                marked.clear();
                if (mark) {
                    marked += mark;
                    marked += key.substr(0, MARKED_KEY_MAX);
                }
                f[layout.key_col] = marked;
            } else {
                f[layout.key_col] = key;
            }
            db_putproj(out.get(), stdout, all, nout);
        }
    };
    copy(t1.get(), key1, layout.map1, true);
    copy(t2.get(), key2, layout.map2, false);

    if (std::fflush(stdout) != 0 || std::ferror(stdout)) error(ERR_SYS | ERR_EXIT, "Write error");
    return 0;
}
