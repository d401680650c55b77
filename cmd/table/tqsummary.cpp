// tqsummary: prints a report from a table with a report file (extension
// "rp", found along REPDIR): its header lines once, then its template for
// every row, with the template's fields filled from the row.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "db.h"
#include "format.h"
#include "report.h"

using namespace velkor;

namespace {

constexpr velkor::command_block COMMAND{"tqsummary", "+ef:glH:", "Usage: %s [-g] [-H nn] -f report"};

}  // namespace

// Everything that can be settled once is done before the row loop: the template is read and its
// field names become column numbers, so each row costs only lookups by index.
int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    const char* report_name = nullptr;
    bool expand_header = false;
    long nheader = 1;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'f': report_name = optarg; break;
        case 'g': expand_header = true; break;
        case 'H': nheader = std::strtol(optarg, nullptr, 10); break;
        // Accepted but without effect here.
        case 'e':
        case 'l': break;
        default: velkor::error(ERR_USAGE, nullptr);
        }
    }
    if (!report_name) {
        velkor::error(ERR_MSG, "report file not specified.");
        velkor::error(ERR_USAGE, nullptr);
    }
    const char* table = optind < argc ? argv[optind] : "-";

    const char* repdir = std::getenv("REPDIR");
    // An empty REPDIR counts as unset.
    if (!repdir || !*repdir) repdir = "+:report";
    FILE* in = openpath(report_name, repdir, "rp");
    if (!in) velkor::error(ERR_MSG | ERR_EXIT, "could not open \"%s\"", report_name);

    // Opened before the report is read, so a table that can't be opened leaves no header lines on
    // the output.
    const db_handle handle = db_open(table, "rt", 0);
    db_table* const t = handle.get();
    if (!t) return 1;

    // Header lines go to the callback and are printed during the read, with -g after passing
    // through glob; the result holds the template lines. No newline is added here, unlike in the
    // row loop.
    auto lines = report_read(in, nheader, [&](const std::string& line) {
        if (expand_header)
            std::fputs(velkor::glob(line).c_str(), stdout);
        else
            std::fputs(line.c_str(), stdout);
    });
    // Closed before the result is tested, so a bad report file is closed too.
    closepath(report_name, in);
    if (!lines) velkor::error(ERR_MSG | ERR_EXIT, "Bad report file");

    report_template report(std::move(*lines));
    for (report_field& f : report.fields()) {
        f.col = db_getcol(t, f.name.c_str());
        if (f.col < 0) db_badcol(t, f.name.c_str(), true);
    }

    // Gives a field's text in its column's format, or the raw field when fmtextern returns
    // nothing.
    auto value = [t](int col) {
        const std::string_view v = t->fields[col];
        if (auto text = fmtextern(v, t->format(col), true)) return std::move(*text);
        return std::string(v);
    };
    // The output is tested before the next row is fetched, so a failed write, such as to a closed
    // pipe, ends the reading of a long table early.
    while (!std::ferror(stdout) && db_get(t, t->ncols)) {
        for (std::size_t i = 0; i < report.size(); ++i) {
            const std::string line = report.expand(i, value);
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
        }
    }
    finish_output();
    return 0;
}
