// The option, operand and title handling the browser programs share.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pager_screen.h"

namespace velkor {

// Takes the whole string as a decimal number from -1000000 to 1000000, a range in which the cast
// to int loses nothing. An empty string fails because strtol stops at its start, "12x" because
// text is left over. On failure out keeps its old value.
bool pager_count_value(const char* s, int& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || errno == ERANGE || v > 1000000 || v < -1000000) return false;
    out = static_cast<int>(v);
    return true;
}

int pager_count_option(const char* s, int min) {
    int v = 0;
    if (!pager_count_value(s, v) || v < min) error(ERR_USAGE, nullptr);
    return v;
}

// A null s skips the parsing and gives -1, which pager_set_keep takes as the sign to derive the
// length from the key. An explicit 0 stays 0.
int pager_keep_option(const char* s) {
    int keep = -1;
    if (s && (!pager_count_value(s, keep) || keep < 0)) error(ERR_USAGE, nullptr);
    return keep;
}

void pager_set_keep(int keep) {
    if (keep >= 0) {
        pager.keep_len = keep;
    } else {
        pager.keep_len = pager_keylen_from_dbkey();
        if (pager.keep_len == 0) pager.keep_len = 1;
    }
}

bool pager_refresh_option(int c, const char* arg) {
    switch (c) {
    case 'R':
        if (!std::isdigit(static_cast<unsigned char>(arg[0])))
            error(ERR_MSG | ERR_EXIT, "-R requires a numeric parameter greater than 0");
        pager.refresh_interval = std::atoi(arg);
        return true;
    case 'F':
        if (arg[0] == '!') pager.watch_command = arg + 1;
        else pager.watch_path = arg;
        // Sets 60 only while no interval is set: -R 10 before -F stays 10, and an -R after -F
        // overwrites the 60.
        if (pager.refresh_interval == 0) pager.refresh_interval = 60;
        return true;
    default:
        return false;
    }
}

std::string pager_input_operand(int argc, char** argv) {
    std::string input = "-";
    if (optind < argc) {
        // A leading '!' takes in all remaining words: "!cmd", "a" and "b" become "!cmd a b", with
        // the '!' kept.
        if (argv[optind][0] == '!') {
            vec words(argv + optind, argv + argc);
            input = glue(words, ' ');
        } else {
            if (argc - optind > 1) {
                error(ERR_MSG, "Too many file names");
                error(ERR_USAGE, nullptr);
            }
            input = argv[optind];
        }
    }
    return input;
}

pager_operands pager_table_operands(int argc, char** argv) {
    pager_operands ops;
    // Advances optind past the table so that the loop sees just the names. "t a -d b" gives table
    // t, a in out_names and b in shown_names; after the -d even a word starting with '-' is a
    // name.
    ops.table = optind < argc ? argv[optind++] : "-";
    for (int i = optind; i < argc; ++i) {
        const char* a = argv[i];
        if (ops.display_list) {
            ops.shown_names.push_back(a);
        } else if (a[0] == '-') {
            if (a[1] != 'd') error(ERR_USAGE, nullptr);
            ops.display_list = true;
        } else {
            ops.out_names.push_back(a);
        }
    }
    return ops;
}

void pager_fixed_title(const char* title_opt, const char* fallback) {
    const char* env_title = std::getenv("TITLE");
    pager.has_title = true;
    pager.title_given = title_opt != nullptr;
    if (title_opt) pager.title = title_opt;
    else if (env_title && *env_title) pager.title = env_title;
    else pager.title = fallback;
}

int pager_column(db_table* t, const char* name) {
    const int col = db_getcol(t, name);
    if (col < 0) db_badcol(t, name, true);
    return col;
}

void pager_set_hilite(db_table* t, const char* hilite_opt) {
    if (hilite_opt) {
        std::string name = hilite_parse_option(hilite_opt);
        pager.hilite.column = pager_column(t, name.c_str());
    } else {
        pager.hilite.column = db_getcol(t, "_HiGhLiGhT_");
    }
}

void pager_load_row(db_table* t, const char* raw) {
    std::size_t n = std::strlen(raw);
    const bool nl = n > 0 && raw[n - 1] == '\n';
    // The stored row must end in one newline. "abc" has n 3 and len 4, "abc\n" has n 4 and len 4;
    // both need 5 bytes with the final zero.
    const std::size_t len = n + (nl ? 0 : 1);
    if (t->rowcap < len + 1) {
        t->row = static_cast<char*>(std::realloc(t->row, len + 1));
        t->rowcap = len + 1;
    }
    std::memcpy(t->row, raw, n);
    if (!nl) t->row[n] = '\n';
    t->row[len] = '\0';
    t->rowlen = len;
    t->nsplit = 0;
    t->rest = nullptr;
}

}  // namespace velkor
