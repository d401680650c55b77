// tqship: hands a table, or chosen columns of it, to an Export window of
// the GUI server, which lets the user save or pass the data on.  The
// column names, headings and formats go with the window's creation, then
// the rows; the command waits until the server is done with the window.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db.h"
#include "gui.h"

namespace {

constexpr velkor::command_block COMMAND{"tqship", "+t:", "Usage: %s [-t <title>] [table] [col]..."};

using namespace velkor;

[[noreturn]] void client_failure() {
    error(ERR_MSG, "%s", GUI_errmsg().c_str());
    die(1);
}

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    const char* title = nullptr;
    int opt;
    while ((opt = next_option(argc, argv, COMMAND)) != -1) {
        switch (opt) {
            case 't': title = optarg; break;
            default: error(ERR_USAGE, nullptr);
        }
    }
    int arg = optind;
    const char* table = arg < argc ? argv[arg++] : nullptr;

    // The title comes from the table's dictionary, never from the caller.
    velkor::unsetenv("DBTITLE");
    db_handle handle(db_open(table ? table : "-", "r", 0));
    if (!handle) die(2);
    db_table* t = handle.get();

    std::string heading;
    if (title) {
        heading = title;
    } else if (const char* d = std::getenv("DBTITLE"); d && *d) {
        heading = d;
    } else if (table && table[0] != '-') {
        heading = table;
    }
    if (!heading.empty()) GUI_title(heading);

    std::vector<int> cols;
    for (; arg < argc; ++arg) {
        const int col = db_getcol(t, argv[arg]);
        if (col < 0) db_badcol(t, argv[arg], true);
        cols.push_back(col);
    }
    if (cols.empty())
        for (int i = 0; i < t->ncols; ++i) cols.push_back(i);
    int need = 0;
    for (int col : cols)
        if (col + 1 > need) need = col + 1;

    if (!GUI_open()) client_failure();
    if (gui_conn.version <= 7)
        error(ERR_EXIT, "Deskvane version 8 or later is required - version %d is running", gui_conn.version);
    // The window stands alone, not inside a dialog or under a master.
    velkor::unsetenv("GUI_DIALOG");
    velkor::unsetenv("GUI_MASTER");

    vec names, labels, formats;
    for (int col : cols) {
        names.push_back(t->names[col]);
        labels.push_back(t->labels[col]);
        std::string f = t->format(col) ? t->format(col) : "";
        f = f.substr(0, f.find(';'));
        formats.push_back(f);
    }
    const std::string sep = slosh_str(std::string(1, t->sep));
    auto w = GUI_window("Export", " -sepchar \"%s\" -colnames {%s} -colhdrs {%s} -colfmts {%s}", sep.c_str(),
                        lglue(names).c_str(), lglue(labels).c_str(), lglue(formats).c_str());
    if (!w) client_failure();

    auto answer = GUI_rpc("%s SendData", w->c_str());
    if (!answer) client_failure();
    if (*answer == "ERROR") die(1);
    if (*answer != "OK") error(ERR_EXIT, "%s", answer->c_str());

    std::string row;
    while (db_get(t, need)) {
        row.clear();
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (i) row += t->sep;
            row += t->fields[cols[i]];
        }
        // An empty line would end the data.
        if (row.empty()) row = " ";
        if (!GUI_send(row)) client_failure();
    }
    if (!GUI_send("") || !GUI_flush()) client_failure();
    handle.reset();

    GUI_wait(-1);
    GUI_close();
    return 0;
}
