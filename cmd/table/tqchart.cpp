// tqchart: draws number columns of a table as a line or bar chart in a
// Graph window of the GUI server.  The rows are sent once; with -k they
// are streamed to the window as they arrive; with -R the chart is sent
// again whenever the table's data file changes.  The program ends when the
// server sends a line that is not empty.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "db.h"
#include "format.h"
#include "gui.h"
#include "popen.h"
#include "unixdate.h"

namespace {

constexpr velkor::command_block COMMAND{"tqchart", "+1B:bFK:k:lm:n:p:R:r:s:t:Tw:x:y:",
                                       "Usage: %s [-1BbFklmpRrstTwxy] [table] <x-col> [<y-col> ...]"};
// The leading "+" makes getopt stop at the first word that is not an option, which here is the
// next y column's name. Without it getopt could reorder the words and take the options of later
// columns for this one.
constexpr const char* COLUMN_OPTIONS = "+c:l:p:s:";
// This also sizes the values array in row_line, so every way of adding a y column in main has to
// stop at it.
constexpr int MAX_Y = 10;
// Longest server line the main loop keeps.
constexpr std::size_t LINE_SIZE = 128;

using namespace velkor;

enum class XType { text, number, date, datetime };
enum class Chart { unset, line, bar };

// One drawn column: its index in the table and how it is shown. An empty colour or symbol means
// none was chosen; its place in the list sent to the server stays, but empty.
struct YColumn {
    int col = 0;
    std::string label, colour, symbol;
    double scale = 1;
};

// The whole text is a number.
std::optional<double> number(const char* s) {
    if (!s || !*s) return std::nullopt;
    char* end;
    errno = 0;
    const double v = std::strtod(s, &end);
    // Nothing converted, or text left after the number, is no number: "12" gives 12, while "12kg"
    // and "12 " give nothing. Leading blanks are accepted, since strtod skips them.
    if (end == s || *end) return std::nullopt;
    return v;
}

// The type letter after a format's leading digits.
char format_letter(const char* fmt) {
    // A column without a format gets 0, which matches no type letter, so it counts as text and
    // cannot be a y column.
    if (!fmt) return 0;
    while (std::isdigit(static_cast<unsigned char>(*fmt))) ++fmt;
    return *fmt;
}
bool is_number_format(const char* fmt) {
    const char c = format_letter(fmt);
    return c == 'n' || c == 'N';
}
// Tells dates from times by the letter after the "d": "8d" is a date, "15dt" a date with time. A
// format that is neither number nor date is text.
XType format_type(const char* fmt) {
    const char c = format_letter(fmt);
    if (c == 'n' || c == 'N') return XType::number;
    if (c == 'd') {
        while (std::isdigit(static_cast<unsigned char>(*fmt))) ++fmt;
        return fmt[1] == 't' ? XType::datetime : XType::date;
    }
    return XType::text;
}

// The first word of the list that begins with the text (a non-empty one).
const char* pick_word(const char* text, std::initializer_list<const char*> words) {
    const std::size_t n = std::strlen(text);
    // An empty text would match the first word, as comparing zero characters finds them equal.
    if (n == 0) return nullptr;
    // The order of the list settles short forms that fit several words: with the symbol names, "s"
    // picks "square" before "splus" and "scross". The answer is the full word from the list, not
    // the text given.
    for (const char* w : words)
        if (std::strncmp(w, text, n) == 0) return w;
    return nullptr;
}

std::string quoted(const std::string& s) { return "\"" + slosh_str(s) + "\""; }

// Ends the program with status 1 after a failed exchange with the GUI server; callers rely on its
// not returning and go on as if the call had worked.
[[noreturn]] void client_failure() {
    error(ERR_MSG, "%s", GUI_errmsg().c_str());
    die(1);
}

// Set by the signal handler and read by Refresh::tick, so it has the type that a handler may write
// while the program runs.
volatile sig_atomic_t alarm_flag = 0;
void on_alarm(int) { alarm_flag = 1; }

// The alarm handler: it interrupts a blocked read instead of restarting
// it, and the disposition returns to the default once it has run.
void arm_alarm(int seconds) {
    struct sigaction sa = {};
    sa.sa_handler = on_alarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    // SA_RESETHAND makes this call necessary before every alarm: with the default disposition back
    // in force, a second SIGALRM would end the program.
    sigaction(SIGALRM, &sa, nullptr);
    // alarm(0) would cancel the alarm instead of setting one, so a wait that is already over, such
    // as -2 seconds, becomes 1 second.
    alarm(static_cast<unsigned>(seconds > 0 ? seconds : 1));
}

// Turns table rows into the lines the server draws. main fills in the columns and the window
// first; then send_chart sends the table as a whole or stream passes on rows as they come, both
// through row_line.
struct Chartist {
    db_table* t = nullptr;
    std::string window;
    bool by_time = false, shown = false;
    XType xtype = XType::text;
    int xcol = 0;
    std::vector<YColumn> ys;
    // How many leading fields db_get has to split for the x column and all y columns to be
    // reachable.
    int need = 0;
    double total = 0;
    // The buffer shared by x_value, which appends to it, and row_line, which answers a reference
    // to it; the text holds only until the next row_line.
    std::string line;

    // The x value of the current row.
    void x_value() {
        // Must be tested first: with -T xcol is -1 and may not be used as an index. The x value is
        // then the clock time at which the row is handled.
        if (by_time) {
            line += std::to_string(static_cast<unsigned long>(std::time(nullptr)));
            return;
        }
        // A row too short to reach the x column gets an empty value instead of a read past its
        // fields.
        const std::string_view f = xcol < t->nsplit ? t->fields[xcol] : std::string_view("");
        if (shown) {
            if (auto s = fmtextern(f, t->format(xcol), true)) {
                // Leading blanks of the displayed form are dropped; a value that is all blanks
                // stays empty.
                const std::size_t b = s->find_first_not_of(' ');
                if (b != std::string::npos) line.append(*s, b);
            }
            return;
        }
        switch (xtype) {
            case XType::text: line += f; return;
            case XType::number:
                // Split fields end in a NUL: read in place.
                if (number(f.data())) line += f;
                return;
            case XType::date:
            case XType::datetime: {
                const std::string s(f);
                // sscanf leaves the parts it cannot read as they are, so these are the defaults:
                // "202403" becomes 1 March 2024 at 12:00:00, and a date without time is always
                // placed at noon. "20240305.0930" gives 09:30:00.
                int y = 0, mo = 1, d = 1, h = 12, mi = 0, se = 0;
                if (xtype == XType::date)
                    std::sscanf(s.c_str(), "%4d%2d%2d", &y, &mo, &d);
                else
                    std::sscanf(s.c_str(), "%4d%2d%2d.%2d%2d%2d", &y, &mo, &d, &h, &mi, &se);
                // Earlier years are moved to 1970 with month and day kept: 19651224 goes to
                // unixdate as 24 December 1970.
                if (y < 1970) y = 1970;
                const std::time_t when = unixdate(y, mo, d, h, mi, se);
                // A date that is no date sends an empty value.
                if (when != static_cast<std::time_t>(-1))
                    line += std::to_string(static_cast<unsigned long>(when));
                return;
            }
        }
    }

    // The row line of the current row.
    const std::string& row_line() {
        line.clear();
        x_value();
        double values[MAX_Y];
        double sum = 0;
        for (std::size_t i = 0; i < ys.size(); ++i) {
            const int c = ys[i].col;
            // A missing or non-numeric value is sent as 0, so that the later values stay under
            // their own column names.
            values[i] = 0;
            if (auto v = number(c < t->nsplit ? t->fields[c].data() : nullptr)) {
                values[i] = *v * ys[i].scale;
                sum += values[i];
            }
        }
        // With -s the values are stretched so that they add up to the total: for a total of 100,
        // 20 and 30 have the sum 50 and the factor 2, and go out as 40 and 60. A sum of 0 keeps
        // the factor 1, which avoids dividing by zero. The factor needs the whole sum, hence the
        // two passes.
        const double factor = total != 0 && sum != 0 ? total / sum : 1;
        char buf[64];
        for (std::size_t i = 0; i < ys.size(); ++i) {
            // "%g" keeps six significant digits: 1234567 goes out as 1.23457e+06.
            std::snprintf(buf, sizeof buf, "\t%g", values[i] * factor);
            line += buf;
        }
        return line;
    }

    // Sends every row of the table; whether there was one.
    bool send_chart() {
        // The first call reads through the reader that db_open left; later calls, made by
        // Refresh::tick, find it closed by the previous call and open the table again.
        if (!t->has_reader() && !db_reopen(t)) die(1);
        if (!GUI_rpc("%s SendData", window.c_str())) client_failure();
        bool any = false;
        while (db_get(t, need)) {
            if (!GUI_send(row_line())) client_failure();
            any = true;
        }
        // The empty line ends the data. No row can be mistaken for it, because each row line has a
        // tab before every y value and main requires at least one y column.
        if (!GUI_send("") || !GUI_flush()) client_failure();
        // Closing here makes the next send read the file from its start, with the rows it then
        // has.
        db_closefiles(t);
        return any;
    }

    // Streams the rows that arrive until the server has a line waiting or
    // the input ends.
    void stream() {
        std::string reply;
        while (!GUI_pending()) {
            // Going round again tests GUI_pending once more, so a line from the server can end the
            // stream while no rows arrive.
            if (!hasdata(t->reader, 1)) continue;
            if (!db_get(t, need)) break;
            // A row line of any length: sent whole, its reply read as
            // GUI_rpc would (requests meanwhile are dropped).
            if (!GUI_send(window + " KeepData " + quoted(row_line()))) client_failure();
            do {
                // Lines that begin with "%" are passed over; the first other line, even an empty
                // one, is taken as the reply.
                if (!GUI_read_timed(reply, GUI_RPC_SIZE, -2)) client_failure();
            } while (!reply.empty() && reply[0] == '%');
        }
    }
};

// The watched data file of -R.
struct Refresh {
    int period = 0;
    bool watching = false;
    bool own = false;  // the watched file is the table's data file
    std::string path;
    std::time_t mtime = 0, last_check = 0;

    void start(db_table* t) {
        // A table with no path, or with one that begins with "!", is not watched; tick then sends
        // the chart again every period without looking for a change.
        if (!t->path.empty() && t->path[0] != '!') {
            path = t->path;
            struct stat st;
            if (::stat(path.c_str(), &st) == 0) {
                if (S_ISREG(st.st_mode)) {
                    watching = own = true;
                    mtime = st.st_mtime;
                }
            } else if (errno == ENOENT) {
                watching = own = true;
                // Any real modification time is later than 0, so the file counts as changed once
                // it appears.
                mtime = 0;
            } else {
                error(ERR_EXIT, "Couldn't stat %s", path.c_str());
            }
        }
        last_check = std::time(nullptr);
        alarm_flag = 0;
        arm_alarm(period);
    }

    void tick(Chartist& c) {
        const std::time_t now = std::time(nullptr);
        // The elapsed time is tested beside the flag, because empty lines from the server also
        // lead here and main has already cancelled the alarm by then.
        if (alarm_flag || now - last_check >= period) {
            if (watching) {
                std::time_t when;
                struct stat st;
                if (own && db_refind_path(c.t)) {
                    path = c.t->path;
                    // The table is now found at another path, whose modification time may be older
                    // than the recorded one; using the current time makes it count as changed.
                    when = now;
                } else {
                    // A file that cannot be examined counts as changed now, so send_chart tries to
                    // open it and reports the failure.
                    when = ::stat(path.c_str(), &st) == 0 ? st.st_mtime : now;
                }
                if (when > mtime) {
                    c.send_chart();
                    // The time was read before the rows were sent, so a later time stamp set
                    // during the sending is still noticed at the next check.
                    mtime = when;
                }
            } else {
                c.send_chart();
            }
            last_check = now;
        }
        alarm_flag = 0;
        // Only the rest of the period is waited for: with a period of 10 and an empty server line
        // after 4 seconds, the alarm is set for 6. Time spent sending the chart counts too.
        arm_alarm(period - static_cast<int>(std::time(nullptr) - last_check));
    }
};

}  // namespace

// Arguments and columns are checked and the widget's options collected before the server is
// contacted, so a wrong argument ends the program before any window is made. The table is opened
// in between, since column names, labels and formats come from it.
int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    bool first_x = false, shown = false, by_time = false, stop_after = false;
    bool streaming = false;
    Chart chart = Chart::unset;
    const char* bartype = "aligned";
    std::string widget, markers;
    const char* nodata = nullptr;
    const char* title = nullptr;
    std::optional<std::string> xlabel;
    // Zero stands for "not given" in width and total, which works because -w and -s refuse 0.
    double period = 1, width = 0, total = 0;
    int refresh = -1;

    int opt;
    while ((opt = next_option(argc, argv, COMMAND)) != -1) {
        switch (opt) {
            case '1': first_x = true; break;
            case 'B':
                bartype = pick_word(optarg, {"aligned", "overlap", "stacked"});
                if (!bartype) error(ERR_EXIT, "Illegal barchart type: %s", optarg);
                // The last of -b, -B and -l decides the kind of chart; the bar type is used only
                // if that is a bar chart.
                chart = Chart::bar;
                break;
            case 'b': chart = Chart::bar; break;
            case 'F': shown = true; break;
            case 'K':
            case 'k': {
                if (!std::isdigit(static_cast<unsigned char>(optarg[0])))
                    error(ERR_EXIT, "-k requires a numeric parameter greater than 0");
                streaming = true;
                // -K differs from -k only after the stream: it closes the connection and ends
                // instead of waiting for a line from the server.
                stop_after = opt == 'K';
                widget += " -keep " + std::to_string(std::atoi(optarg));
                break;
            }
            case 'l': chart = Chart::line; break;
            case 'm': {
                char* end;
                // The number comes first, then the colour from the first letter or "#" on; what
                // lies between is skipped. "75:red" adds the marker " {75 {red}}".
                const double v = std::strtod(optarg, &end);
                const char* colour = end;
                while (*colour && !std::isalpha(static_cast<unsigned char>(*colour)) && *colour != '#') ++colour;
                if (end == optarg || !*colour) error(ERR_EXIT, "-m requires a numeric parameter and color");
                char buf[64];
                std::snprintf(buf, sizeof buf, " {%g {", v);
                markers += buf;
                markers += colour;
                markers += "}}";
                break;
            }
            case 'n': nodata = optarg; break;
            case 'p': {
                auto v = number(optarg);
                if (!v || *v <= 0) error(ERR_EXIT, "Illegal X period (-p): %s", optarg);
                period = *v;
                break;
            }
            case 'R':
                if (!std::isdigit(static_cast<unsigned char>(optarg[0])))
                    error(ERR_EXIT, "-R requires a numeric parameter greater than 0");
                refresh = std::atoi(optarg);
                break;
            case 'r': {
                // max, or min:max (either side may be left out)
                const char* p = optarg;
                char* end;
                // "100" sets only the maximum, "10:100" both, "10:" only the minimum and ":100"
                // only the maximum. A side counts as given when strtod moved past at least one
                // character.
                double v = std::strtod(p, &end);
                std::optional<double> lo, hi;
                if (*end == ':') {
                    if (end != p) lo = v;
                    p = end + 1;
                    v = std::strtod(p, &end);
                }
                if (end != p) hi = v;
                if (*end) {
                    error(ERR_MSG, "Illegal Y range (-r): %s", optarg);
                    error(ERR_USAGE, nullptr);
                }
                char buf[96];
                if (lo) {
                    std::snprintf(buf, sizeof buf, " -y_min %g", *lo);
                    widget += buf;
                }
                if (hi) {
                    std::snprintf(buf, sizeof buf, " -y_max %g", *hi);
                    widget += buf;
                }
                break;
            }
            case 's': {
                auto v = number(optarg);
                if (!v || *v == 0) error(ERR_EXIT, "Illegal Y scale (-y) value: %s", optarg);
                total = *v;
                break;
            }
            case 't': title = optarg; break;
            case 'T': by_time = true; break;
            case 'w': {
                auto v = number(optarg);
                if (!v || *v <= 0 || *v > 1) error(ERR_EXIT, "Illegal bar width (-b): %s", optarg);
                width = *v;
                break;
            }
            case 'x': xlabel = optarg; break;
            case 'y': widget += " -y_label " + quoted(optarg); break;
            default: error(ERR_USAGE, nullptr);
        }
    }

    int arg = optind;
    const char* table = arg < argc ? argv[arg++] : "-";
    // A refresh has to read the table from its start again, which standard input does not offer.
    if (refresh >= 0) {
        if (std::strcmp(table, "-") == 0) error(ERR_EXIT, "-R option not allowed when reading from STDIN");
        if (streaming) error(ERR_EXIT, "-R option is incompatible with -k");
    }

    db_handle handle(db_open(table, streaming ? "r" : "rs", 0));
    if (!handle) die(2);
    db_table* t = handle.get();

    Chartist c;
    c.t = t;
    c.by_time = by_time;
    c.total = total;
    Chart dflt;
    if (by_time) {
        c.xtype = XType::datetime;
        // No table column supplies x, so every name on the command line is a y column and the
        // count of needed fields starts at 0.
        c.xcol = -1;
        widget += " -x_type datetime";
        dflt = Chart::line;
        if (!xlabel) xlabel = "";
        if (db_datefmt_us()) widget += " -datefmt US";
    } else {
        // With -1, or with no column named, x stays the first column, and under -1 the first name
        // is already a y column.
        if (!first_x && arg < argc) {
            c.xcol = db_getcol(t, argv[arg]);
            if (c.xcol < 0) error(ERR_EXIT, "No such column - %s", argv[arg]);
            ++arg;
        }
        if (shown) {
            // The displayed form is sent as text: xtype stays text, so no x type is passed to the
            // window.
            c.shown = true;
            dflt = Chart::bar;
        } else {
            c.xtype = format_type(t->format(c.xcol));
            dflt = c.xtype == XType::text ? Chart::bar : Chart::line;
            if (c.xtype == XType::number) widget += " -x_type number";
            if (c.xtype == XType::date) widget += " -x_type date";
            if (c.xtype == XType::datetime) widget += " -x_type datetime";
            if ((c.xtype == XType::date || c.xtype == XType::datetime) && db_datefmt_us())
                widget += " -datefmt US";
        }
        if (!xlabel) xlabel = c.xcol < t->ncols ? t->labels[c.xcol] : "";
    }
    if (chart == Chart::unset) chart = dflt;

    // Adds a y column with what its format says about colour, symbol and scale; the column's own
    // options then override these through the answered reference. That reference is good only
    // until the next call, as the vector may move its elements.
    auto add_y = [&](int col) -> YColumn& {
        YColumn y;
        y.col = col;
        y.label = t->labels[col];
        const char* fmt = t->format(col);
        if (auto v = fmt_colinfo(fmt, "colour")) y.colour = *v;
        if (auto v = fmt_colinfo(fmt, "symbol")) y.symbol = *v;
        if (auto v = fmt_colinfo(fmt, "scale")) {
            const double s = std::atof(v->c_str());
            // A format's scale that is not above 0, or not a number, counts as 1; the column's -s
            // option may be negative.
            y.scale = s > 0 ? s : 1;
        }
        c.ys.push_back(y);
        return c.ys.back();
    };
    if (arg < argc) {
        while (arg < argc) {
            const char* name = argv[arg];
            if (c.ys.size() >= static_cast<std::size_t>(MAX_Y))
                error(ERR_EXIT, "Too many \"y\" columns - maximum %d", MAX_Y);
            const int col = db_getcol(t, name);
            if (col < 0) error(ERR_EXIT, "No such column - %s", name);
            if (!is_number_format(t->format(col))) error(ERR_EXIT, "Column %s is non-numeric", name);
            YColumn& y = add_y(col);
            // The column's own options, up to the next column name.
            char** words = argv + arg;
            const int nwords = argc - arg;
            // getopt keeps its position between calls; 0 makes the GNU version start afresh on the
            // new word list. The column name stands where the program name would, so scanning
            // begins after it.
            optind = 0;
            // getopt's own message is silenced, as the default case below reports a wrong option.
            opterr = 0;
            while ((opt = getopt(nwords, words, COLUMN_OPTIONS)) != -1) {
                switch (opt) {
                    case 'c': y.colour = optarg; break;
                    case 'l': y.label = optarg; break;
                    case 'p': {
                        const char* s = pick_word(optarg, {"none", "circle", "square", "diamond", "plus",
                                                           "cross", "splus", "scross", "triangle", "arrow"});
                        if (!s) error(ERR_EXIT, "Illegal symbol (-s): %s", optarg);
                        y.symbol = s;
                        break;
                    }
                    case 's': {
                        auto v = number(optarg);
                        if (!v || *v == 0) error(ERR_EXIT, "Column %s: Illegal scale (-y) value: %s", name, optarg);
                        y.scale = *v;
                        break;
                    }
                    default: error(ERR_EXIT, "Illegal option: -%c", optopt);
                }
            }
            // optind counts from the column name to the first word that is not an option: for
            // "sales -c red cost" it ends at 3, which leads to "cost". At least one word is
            // passed, so the loop moves on.
            arg += optind > 0 ? optind : 1;
        }
    } else {
        // Without names the numeric columns are taken in table order, up to MAX_Y, leaving out the
        // x column, or the first column with -T.
        const int skip = by_time ? 0 : c.xcol;
        for (int col = 0; col < t->ncols && c.ys.size() < static_cast<std::size_t>(MAX_Y); ++col)
            if (col != skip && is_number_format(t->format(col))) add_y(col);
        if (c.ys.empty()) error(ERR_EXIT, "There are no numeric fields to graph");
    }

    std::string names, colours, symbols;
    bool any_colour = false, any_symbol = false;
    // An index is one less than the count needed to reach it: x in column 0 and y in columns 2 and
    // 4 need 5 fields.
    c.need = c.xcol + 1;
    for (std::size_t i = 0; i < c.ys.size(); ++i) {
        const YColumn& y = c.ys[i];
        if (i) {
            names += '\t';
            colours += '\t';
            symbols += '\t';
        }
        names += y.label;
        colours += y.colour;
        symbols += y.symbol;
        // A list goes to the window only if some column has an entry; columns without one keep an
        // empty place, so that the lists match the names by position.
        any_colour |= !y.colour.empty();
        any_symbol |= !y.symbol.empty();
        if (y.col + 1 > c.need) c.need = y.col + 1;
    }

    if (!xlabel->empty()) widget += " -x_label " + quoted(*xlabel);
    if (any_colour) widget += " -y_colours " + quoted(colours);
    if (any_symbol && chart == Chart::line) widget += " -y_symbols " + quoted(symbols);
    if (!markers.empty()) widget += " -y_markers " + quoted(markers);
    if (chart == Chart::bar) {
        if (c.xtype != XType::text && !c.shown && !streaming && width == 0) {
            width = 0.8 * period;
            // Date values are sent in seconds while the period counts days: the default period of
            // 1 gives bars of 0.8 * 86400 = 69120 seconds, which leaves a gap between neighbouring
            // days.
            if (c.xtype == XType::date) width *= 86400;
        }
        if (width > 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " -barwidth %g", width);
            widget += buf;
        }
    }

    if (!GUI_open()) client_failure();
    if (gui_conn.version <= 6)
        error(ERR_EXIT, "Deskvane version 7 or later is required - version %d is running", gui_conn.version);
    if (title) GUI_title(title);
    const std::string type = chart == Chart::line ? "line" : bartype;
    auto w = GUI_window("Graph", " -type %s%s -y_names %s", type.c_str(), widget.c_str(), quoted(names).c_str());
    if (!w) client_failure();
    c.window = *w;

    Refresh r;
    r.period = refresh;
    if (streaming) {
        c.stream();
        if (stop_after) {
            GUI_close();
            return 0;
        }
    } else {
        if (!c.send_chart()) {
            if (nodata)
                std::fprintf(stderr, "%s\n", nodata);
            else
                error(ERR_MSG, "No data to graph");
            // An empty table ends the program with status 1 even with -R; only a later refresh may
            // find no rows and go on.
            die(1);
        }
        if (refresh >= 0) r.start(t);
    }

    std::string reply;
    for (;;) {
        // Cleared so that an EINTR left by an earlier call is not taken for the alarm when this
        // read fails for another reason.
        errno = 0;
        const bool got = GUI_read(reply, LINE_SIZE);
        // With -R a read interrupted by a signal is the expected wake-up; any other failure ends
        // the program.
        if (!got && !(refresh >= 0 && errno == EINTR)) client_failure();
        // Stopped before anything else is exchanged with the server, so that the alarm cannot
        // interrupt the sending of a chart; tick sets it again.
        if (refresh >= 0) alarm(0);
        if (got && !reply.empty()) break;
        // A line that is already waiting is read first, since it may be the one that ends the
        // program.
        if (refresh >= 0 && !GUI_pending()) r.tick(c);
    }
    GUI_close();
    return 0;
}
