// The pager's GUI builds: the window on the GUI server, the widget's
// requests and their answers (lines, selections, accepting, moving,
// printing, scroll's pages and search) and the reload.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "expand.h"
#include "gui.h"
#include "pager_gui.h"
#include "path.h"
#include "regexp.h"

namespace velkor {

gui_hooks gui_hook;
// Set from the answer of GUI_window and then put first in the requests to the window, so it must
// be known before win() is used.
std::string gui_window_name;

namespace {

// Requests are read into a buffer of this size.
constexpr std::size_t REQUEST_SIZE = 32768;
// The virtual screen the widget stands for.
constexpr int VIRTUAL_ROWS = 16;
constexpr int VIRTUAL_COLS = 80;
// The longest line the page mode's renderer sends.
constexpr std::size_t OVERSTRIKE_MAX = 32768;

bool page_mode = false;   // scroll -p on a server above version 4
long last_sent = -1;      // the highest data index sent in a SendData reply
int last_page_sent = -1;  // scroll's page mode: the last page sent

const char* win() { return gui_window_name.c_str(); }

pager_program program() { return pager.profile->program; }

[[noreturn]] void gui_fatal(const std::string& text) {
    // The text goes through "%s" so that percent signs in it are not read as formats. The die call
    // makes sure that control does not come back.
    velkor::error(ERR_MSG | ERR_EXIT, "%s", text.c_str());
    die(error_status());
}

// _exit may be called in a signal handler; exit may not, as it runs handlers and flushes streams
// that the signal may have interrupted.
extern "C" void gui_on_term(int) { ::_exit(10); }

bool ignored_at_start(int sig) {
    struct sigaction old;
    // A null new action only queries, so the disposition the program was started with stays in
    // force.
    return ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void catch_signal(int sig) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = gui_on_term;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

// The items of a page (nullptr when the page does not exist).
pager_line* items_of(int page) {
    if (page < 0 || page >= pager.npages) return nullptr;
    return pager.pages[page].items.get();
}

// The number of lines a page holds.
int page_count(int page) {
    const pager_line* items = items_of(page);
    if (!items) return 0;
    int n = 0;
    while (n < pager.items_per_page && items[n].text) ++n;
    return n;
}

// Data lines are numbered from 0 across the pages, without the header: with 15 items per page,
// item 3 of page 2 is 33. The product relies on all pages but the last being full. line_at is the
// inverse.
long data_index(int page, int item) { return static_cast<long>(page) * pager.items_per_page + item; }

// Whether the line of a data index exists, reading on to its page.
bool line_at(long index, int& page, int& item) {
    if (index < 0 || pager.no_data || pager.items_per_page < 1) return false;
    const long p = index / pager.items_per_page;
    // Keeps the page in the range of int, with room for the page + 1 that next_line computes.
    if (p > INT_MAX - 2) return false;
    page = static_cast<int>(p);
    item = static_cast<int>(index % pager.items_per_page);
    if (page >= pager.npages && !pager.eof) pager_read_to_page(page);
    // page and item are set by now even if the result is false, so callers must go by the result.
    return item < page_count(page);
}

// The line after (page, item) across pages, reading on; false at the end.
bool next_line(int& page, int& item) {
    if (item + 1 < page_count(page)) {
        ++item;
        return true;
    }
    if (page + 1 >= pager.npages && !pager.eof) pager_read_to_page(page + 1);
    // Leaves page and item as they were, so a caller still holds the last line. An empty next page
    // counts as the end.
    if (page + 1 >= pager.npages || page_count(page + 1) == 0) return false;
    ++page;
    item = 0;
    return true;
}

// The numbers of a request's arguments, in order; words that are not
// numbers are passed over.
std::vector<long> numbers_of(const std::string& args) {
    std::vector<long> out;
    std::istringstream in(args);
    for (std::string w; in >> w;) {
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old value would drop good
        // numbers. "3 x 7" gives 3 and 7.
        errno = 0;
        const long v = std::strtol(w.c_str(), &end, 10);
        if (end != w.c_str() && *end == '\0' && errno == 0) out.push_back(v);
    }
    return out;
}

// ---- Renderers -------------------------------------------------------------

// scroll -v: control characters shown visibly, tabs as blanks, at most
// PAGER_LINE_MAX characters.
void send_visible_line(const char* text) {
    std::vector<pager_cell> cells;
    render_visible_line(text, 0, static_cast<int>(PAGER_LINE_MAX), cells);
    std::string line;
    line.reserve(cells.size());
    for (const pager_cell& c : cells) line.push_back(c.ch);
    GUI_send(line);
}

// scroll's page mode: the overstrikes stay for the widget to render.
void send_overstrike_line(const char* text) {
    std::string line;
    int col = 0;
    // Stops at data_width columns. The limit on bytes is needed as well, because backspaces lower
    // the column and could otherwise let a line grow without end.
    for (const char* p = text; *p && line.size() < OVERSTRIKE_MAX && col < pager.data_width; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Only a newline at the very end is dropped; one inside the line is sent as '#', like
        // other characters that cannot be printed.
        if (c == '\n' && p[1] == '\0') break;
        if (c == '\b') {
            line.push_back('\b');
            --col;
        } else if (c == '\t') {
            line.push_back('\t');
            // Goes to the next multiple of 8: column 5 becomes 8, and 8 becomes 16.
            col = (col / 8 + 1) * 8;
        } else {
            line.push_back(std::isprint(c) ? static_cast<char>(c) : '#');
            ++col;
        }
    }
    GUI_send(line);
}

void send_line(const pager_line& item) {
    const char* text = item.text.get();
    if (pager.renderer == pager_renderer::visible) send_visible_line(text);
    else if (page_mode) send_overstrike_line(text);
    else GUI_send_data(text);
}

// The width of a line as scroll's page mode measures it: a backspace
// counts -1, a tab goes to the next multiple of 8, a final newline does
// not count; the count stops at data_width.
int page_line_width(const char* text) {
    // Counts columns by the same steps as send_overstrike_line, so the width announced with a page
    // fits the lines that follow. "_\bA" is 1 wide.
    int col = 0;
    for (const char* p = text; *p && col < pager.data_width; ++p) {
        if (*p == '\n' && p[1] == '\0') break;
        if (*p == '\b') --col;
        else if (*p == '\t') col = (col / 8 + 1) * 8;
        else ++col;
    }
    return col;
}

// ---- Start -----------------------------------------------------------------

// The help file of a table along "+:doc": the name as it is, else with
// html, htm or txt.
std::string help_file_of(const std::string& name) {
    std::string path;
    for (const char* ext : {static_cast<const char*>(nullptr), "html", "htm", "txt"})
        if (findpath(name.c_str(), "+:doc", ext, path)) return path;
    return {};
}

// Builds the options that depend on the program, the server's version and the input. It reads
// data_width, eof and npages, so gui_pager_init calls it after the first page is read and the
// width is settled.
std::string own_options(int rows) {
    const pager_program prog = program();
    const int version = gui_conn.version;
    char buf[128];
    std::string opts;
    if (!pager.name.empty()) opts += " -name \"" + slosh_str(pager.name) + "\"";
    if (!gui_hook.icon_view) {
        if (version > 4 && pager.data_width <= VIRTUAL_COLS) {
            std::snprintf(buf, sizeof buf, " -cols %d -DataWidth %d", pager.data_width, pager.data_width);
            opts += buf;
        }
        // Up to 15 rows fit the virtual screen, so the window gets just that height and no
        // vertical bar.
        if (!page_mode && rows <= VIRTUAL_ROWS - 1) {
            std::snprintf(buf, sizeof buf, " -rows %d -VertBar 0", rows);
            opts += buf;
        }
    }
    if (prog == pager_program::tqpicker || prog == pager_program::choose) {
        // offer_current is tested first because it asks for the stronger form, value 2. Without
        // either flag the option is left out.
        if (pager.offer_current) opts += " -multiple 2";
        else if (pager.selection) opts += " -multiple 1";
    }
    const bool prints = (prog == pager_program::actodeck && !gui_hook.icon_view) ||
                        prog == pager_program::tqpage || prog == pager_program::scroll;
    if (prints && version > 6) {
        const char* printer = std::getenv("LPDEST");
        // LPDEST goes before PRINTER, and an empty variable counts as unset. With neither, an
        // empty name is sent.
        if (!printer || !*printer) printer = std::getenv("PRINTER");
        opts += " -Printer \"" + slosh_str(printer ? printer : "") + "\"";
    }
    if ((prog == pager_program::tqpage || prog == pager_program::scroll) && !pager.print)
        opts += " -print_enabled 0";
    if (prog == pager_program::actodeck) {
        if (gui_hook.guimenu_list) {
            const std::string menu = gui_hook.guimenu_list();
            if (!menu.empty()) opts += " -menu " + menu;
        }
        if (version > 6 && pager.table && !pager.table->name.empty()) {
            const std::string help = help_file_of(pager.table->name);
            if (!help.empty()) opts += " -HelpFile \"" + slosh_str(help) + "\"";
        }
    }
    // Told only when the input has ended within the first page, so the widget knows from the start
    // that no more pages follow.
    if (page_mode && pager.eof && pager.npages <= 1) opts += " -lastpg 1";
    return opts;
}

}  // namespace

void gui_send_header() {
    for (const std::string& h : pager.header) GUI_send_data(h);
}

int gui_header_width() {
    int w = 0;
    for (const std::string& h : pager.header) w = std::max(w, static_cast<int>(h.size()));
    return w;
}

// Starts the input before contacting the server, so a failed start returns 0 without opening a
// window. A server error after that ends the program. On success the window exists, its header is
// sent and the signals are set; the lines go out when gui_loop gets requests.
int gui_pager_init() {
    const pager_program prog = program();
    const bool text = pager.profile->text_source;
    gui_conn.winversion = 2;
    if (!pager_start_input()) return 0;
    if (!GUI_open(nullptr, nullptr)) gui_fatal(GUI_errmsg());
    const int version = gui_conn.version;
    if (prog == pager_program::actodeck && version <= 6) gui_hook.icon_view = false;

    // The virtual page.
    int lines = VIRTUAL_ROWS - pager.head_len;
    // Keeps only whole records on a page: a header of 1 leaves 15 lines, and records of 4 lines
    // cut that to 12.
    if (lines > 0) lines -= lines % pager.rec_len;
    if (lines < 1) gui_fatal("Screen too small or RecLen or HeadLen too big.");
    pager.lines_per_screen = lines;
    pager.items_per_page = lines;
    page_mode = false;
    if (prog == pager_program::scroll) {
        // Three cases for scroll: no page length takes the virtual page, a server above version 4
        // gets real pages of page_len lines, and an older one gets plain scrolling by virtual
        // pages.
        if (pager.page_len == 0) {
            pager.page_len = lines;
        } else if (version > 4) {
            page_mode = true;
            pager.ff_paging = true;
            pager.items_per_page = pager.page_len;
        } else {
            // No page mode: the first page's header lines were kept as
            // lines; they become the header.
            pager.page_len = lines;
            if (pager.page_head > 0 && !pager.no_data) {
                pager.page_head = 0;
                pager.header.assign(pager.head_len, std::string());
                for (int i = 0; i < pager.head_len; ++i) {
                    // pager.line holds the line read but not yet stored, so it is taken first and
                    // the next one read after it. If the input ends here, no data lines are left.
                    pager.header[i] = pager.line;
                    if (!text_read_line()) {
                        pager_set_no_data();
                        break;
                    }
                }
            }
            // Has to be 0 before pages are read, as the header lines no longer count among a
            // page's items.
            pager.page_head = 0;
        }
    }
    if (version <= 4) pager.hilite.column = -1;
    if (!text) {
        pager.cols = VIRTUAL_COLS;
        pager_make_scroll_stops(VIRTUAL_COLS - 2);
    }
    if (!pager.no_data) {
        // The icon view needs the complete table, so it asks for a page number that no input
        // reaches, which reads to the end.
        if (gui_hook.icon_view) pager_read_to_page(INT_MAX - 1);
        else pager_read_to_page(0);
    }

    // The rows to show.
    int rows = page_mode ? pager.page_len : lines + pager.page_head;
    // If the whole input fits the first page and no refresh can add lines, the window can shrink
    // to the real number of rows and, for some programs, to the real width.
    if (!page_mode && prog != pager_program::actodeck && pager.eof && pager.refresh_interval <= 0) {
        rows = page_count(0);
        if (prog == pager_program::tqpicker || prog == pager_program::tqarrange ||
            prog == pager_program::tqpage) {
            int widest = gui_header_width();
            const pager_line* items = items_of(0);
            for (int i = 0; i < rows; ++i)
                widest = std::max(widest, static_cast<int>(std::strlen(items[i].text.get())));
            pager.data_width = widest;
        }
    }
    // Adds the header lines that are not already counted as items of the page. With a header of 1
    // and no page head, 15 lines make 16 rows.
    rows += pager.head_len - pager.page_head;

    // The title.
    if (pager.has_title) {
        const char* master = std::getenv("GUI_MASTER");
        // Under a GUI_MASTER the title is set only if it came from the option, not from TITLE or
        // the fallback.
        if (!(master && *master) || pager.title_given) GUI_title(pager.title);
    }

    const std::string opts = own_options(rows);
    std::optional<std::string> name;
    const int head = pager.head_len, keep = std::max(pager.keep_len, 0);
    if (prog == pager_program::actodeck && gui_hook.icon_view) {
        name = GUI_window("Glyphdeck", " %s -ButtonBar %d -MenuBar %d", opts.c_str(), gui_hook.button_bar,
                          gui_hook.menu_bar);
    } else if (page_mode) {
        name = GUI_window("RptScroll", " -HeadLen %d -KeepLen %d -PageLen %d %s", head, keep, rows, opts.c_str());
    } else {
        const char* cls = "Scroll";
        switch (prog) {
        case pager_program::tqpicker:
        case pager_program::choose: cls = "Choose"; break;
        case pager_program::tqarrange: cls = "Order"; break;
        case pager_program::actodeck: cls = "Actodeck"; break;
        default: break;
        }
        name = GUI_window(cls, " -HeadLen %d -KeepLen %d %s", head, keep, opts.c_str());
    }
    if (!name) gui_fatal(GUI_errmsg());
    gui_window_name = *name;
    // Takes the variable out of the environment, so programs started later do not inherit it.
    if (prog == pager_program::actodeck) velkor::unsetenv("GUI_MASTER");
    // The icon view has no header lines.
    if (!gui_hook.icon_view) gui_send_header();
    last_sent = -1;
    last_page_sent = -1;

    // A program with a reload of its own keeps it.
    if (refresh_sys.reload == pager_reload) refresh_sys.reload = gui_reload;
    // Both dispositions are read before a handler is installed. A signal that was ignored at the
    // start stays ignored, as for a job in the background.
    const bool term_ignored = ignored_at_start(SIGTERM);
    const bool int_ignored = ignored_at_start(SIGINT);
    if (!term_ignored) catch_signal(SIGTERM);
    // tqpage and scroll end on an interrupt; the other programs ignore it.
    if ((prog == pager_program::tqpage || prog == pager_program::scroll) && !int_ignored)
        catch_signal(SIGINT);
    else
        std::signal(SIGINT, SIG_IGN);
    if (prog == pager_program::actodeck) std::signal(SIGPIPE, SIG_IGN);
    return 1;
}

// ---- Lines -----------------------------------------------------------------

bool gui_locate_line(long index, int& page, int& item) {
    // True if the line exists. Otherwise page and item get the last existing line, or -1 if there
    // is none. gui_send_data uses both results: its first line must exist, its last may be cut
    // back.
    if (line_at(index, page, item)) return true;
    // The last existing line.
    if (pager.no_data || pager.npages == 0) {
        page = item = -1;
        return false;
    }
    page = pager.npages - 1;
    while (page > 0 && page_count(page) == 0) --page;
    item = page_count(page) - 1;
    if (item < 0) page = -1;
    return false;
}

std::string gui_selection_list(int fp, int fi, int lp, int li) {
    std::string sel = "{";
    std::vector<const std::string*> codes;
    std::vector<std::string> groups;
    char buf[32];
    for (int p = fp; p <= lp; ++p) {
        const pager_line* items = items_of(p);
        // li limits only the last page of the range; the pages before it are taken to their end.
        const int end = p == lp ? li : page_count(p) - 1;
        for (int i = p == fp ? fi : 0; i <= end; ++i) {
            const long n = data_index(p, i) + 1;
            if (items[i].selected) {
                std::snprintf(buf, sizeof buf, "%ld ", n);
                sel += buf;
            }
            if (const std::string* code = items[i].hilite) {
                // Compares the addresses of the codes, not their text, so lines fall into one
                // group only if they share the same string object.
                std::size_t g = std::find(codes.begin(), codes.end(), code) - codes.begin();
                if (g == codes.size()) {
                    codes.push_back(code);
                    groups.push_back("{{" + *code + "}");
                }
                std::snprintf(buf, sizeof buf, " %ld", n);
                groups[g] += buf;
            }
        }
    }
    sel += '}';
    if (!groups.empty()) {
        sel += " {";
        for (const std::string& g : groups) sel += g + "} ";
        sel += '}';
    }
    return sel;
}

void gui_send_data(long first, long count) {
    int fp, fi;
    if (count < 1 || !gui_locate_line(first, fp, fi)) {
        GUI_rpc("%s EndData 0", win());
        return;
    }
    int lp, li;
    // Avoids an overflow for a huge count. The result may lie far past the end, because
    // gui_locate_line cuts it back to the last line.
    const long want = count > LONG_MAX - first ? LONG_MAX : first + count - 1;
    gui_locate_line(want, lp, li);
    // Only ever grows, since the widget may ask for earlier lines again. accept_lines starts after
    // it to find preselected rows that were never sent.
    last_sent = std::max(last_sent, data_index(lp, li));
    // The number announced must match the lines sent below. A request for 20 lines from 30 with
    // the last line at 41 announces 12.
    const long n = data_index(lp, li) - first + 1;
    const pager_program prog = program();
    if (prog == pager_program::choose || prog == pager_program::scroll)
        GUI_rpc("%s SendData %ld %ld", win(), first, n);
    else
        GUI_rpc("%s SendData %ld %ld %s", win(), first, n, gui_selection_list(fp, fi, lp, li).c_str());
    int p = fp, i = fi;
    for (;;) {
        send_line(items_of(p)[i]);
        if (p == lp && i == li) break;
        if (!next_line(p, i)) break;
    }
}

// ---- Printing ----------------------------------------------------------------

namespace {

// Starts the print command; its output goes to standard error, so that a
// chooser's result on standard output stays clean.
FILE* start_print(const char* command) {
    // Output still buffered belongs to the real standard output, so it is flushed before
    // descriptor 1 is turned elsewhere.
    std::fflush(stdout);
    // The command inherits descriptor 1 while it points to standard error; afterwards the saved
    // copy is put back. Close-on-exec keeps that copy out of the command. If no copy can be made,
    // descriptor 1 is left alone.
    const int saved_out = ::fcntl(1, F_DUPFD_CLOEXEC, 0);
    if (saved_out >= 0) ::dup2(2, 1);
    FILE* f = velkor::popen(command, "w");
    if (saved_out >= 0) {
        ::dup2(saved_out, 1);
        ::close(saved_out);
    }
    return f;
}

// The print command: DBPRINT (table builds), else PRINTCMD, else "lp -s".
std::string print_command() {
    const char* v = nullptr;
    if (!pager.profile->text_source) v = std::getenv("DBPRINT");
    if (!v || !*v) v = std::getenv("PRINTCMD");
    return v && *v ? v : "lp -s";
}

void put_text(FILE* out, const char* text) {
    std::fputs(text, out);
    std::putc('\n', out);
}

}  // namespace

// With pages false, first is a data index from 0 and the next argument a number of lines; with
// pages true both are page numbers from 1, the last included. Either way target gets a PrintEnd
// with 0 for success or 1 for failure.
void gui_print(const std::string& target, long first, long count_or_last, bool pages) {
    int status;
    {
        // A command that ends early gives a failed print, not the end of
        // the program; the command itself gets SIGPIPE as the program had it.
        velkor::pipe_ignored quiet_pipe;
        FILE* out = start_print(print_command().c_str());
        if (!out) {
            GUI_rpc("%s PrintEnd 1 \"Can't execute PRINTCMD! Consult your administrator.\"", target.c_str());
            return;
        }
        if (!pages) {
            for (const std::string& h : pager.header) put_text(out, h.c_str());
            int p, i;
            if (count_or_last > 0 && line_at(first, p, i)) {
                // Stops at the first write error, so a command that quits early does not cause the
                // rest of the input to be read.
                for (long k = 0; k < count_or_last && !std::ferror(out); ++k) {
                    put_text(out, items_of(p)[i].text.get());
                    if (!next_line(p, i)) break;
                }
            }
        } else {
            long last = count_or_last - 1;
            // Reads on just as far as the last page wanted, and the next line cuts the range to
            // the pages that exist. Pages 2 to 4 are stored as 1 to 3.
            if (last >= pager.npages && !pager.eof) pager_read_to_page(static_cast<int>(std::min<long>(last, INT_MAX - 2)));
            last = std::min<long>(last, pager.npages - 1);
            for (long p = std::max(first - 1, 0L); p <= last && !std::ferror(out); ++p) {
                const int n = page_count(static_cast<int>(p));
                const pager_line* items = items_of(static_cast<int>(p));
                for (int i = 0; i < n; ++i) put_text(out, items[i].text.get());
                // A page shorter than the page length needs a form feed to end it; a full page
                // does without, and so does the last one printed.
                if (n < pager.items_per_page && p < last) std::putc('\f', out);
            }
        }
        // pclose waits for the command, so its exit status is known when the answer is sent.
        status = velkor::pclose(out);
    }
    if (status == 0)
        GUI_rpc("%s PrintEnd 0 \"Print complete.\"", target.c_str());
    else
        GUI_rpc("%s PrintEnd 1 \"Print failed. Please exit & check for error messages.\"", target.c_str());
}

// ---- scroll's page mode ---------------------------------------------------

void gui_send_rs_page(long number) {
    long idx = number - 1;
    if (idx < 0 || idx > INT_MAX - 2) {
        GUI_rpc("%s EndRSData", win());
        return;
    }
    // Reads one page at a time until the wanted one exists; a read that adds no page marks the
    // end. Past the end the last page is sent instead, unless it was the one just sent. With 3
    // pages a request for page 10 gets page 3, and asking again gets EndRSData.
    while (idx >= pager.npages) {
        if (!pager.eof) {
            const int before = pager.npages;
            pager_read_to_page(before);
            if (pager.npages == before) pager.eof = true;
        } else if (pager.npages > 0 && last_page_sent != pager.npages - 1) {
            idx = pager.npages - 1;
        } else {
            GUI_rpc("%s EndRSData", win());
            return;
        }
    }
    const int page = static_cast<int>(idx);
    const int n = page_count(page);
    const pager_line* items = items_of(page);
    int width = 0;
    for (int i = 0; i < n; ++i) width = std::max(width, page_line_width(items[i].text.get()));
    // Carries the number of the page really sent, which may be lower than the one asked for.
    GUI_rpc("%s SendRSPage %d %d %d", win(), page + 1, n, width);
    for (int i = 0; i < n; ++i) send_line(items[i]);
    last_page_sent = page;
}

// The arguments are four numbers, a '>' and the pattern. Numbers that are missing keep their
// defaults, and everything after the first '>' belongs to the pattern, blanks and further '>'
// included. The answer gives page and line from 1 and the columns of the match.
void gui_rs_search(const std::string& args) {
    int use_re = 0, icase = 0, page = 1, line = 1;
    std::sscanf(args.c_str(), "%d %d %d %d", &use_re, &icase, &page, &line);
    const std::size_t gt = args.find('>');
    std::string pattern = gt == std::string::npos ? std::string() : args.substr(gt + 1);
    std::unique_ptr<regprog> prog;
    bool bad = false;
    if (use_re) {
        // reg_icase is a global that has to be set before the pattern is compiled.
        reg_icase = icase;
        prog = velkor::regcomp(pattern.c_str());
        bad = !prog;
    } else {
        // A search for plain text is independent of case: the pattern is put into lower case here
        // and each line before it is compared.
        for (char& c : pattern) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    int p = std::max(page, 1) - 1, i = std::max(line, 1) - 1;
    bool found = false;
    long start = 0, end = 0;
    if (bad) {
        // Read to the end, as a search that finds nothing would.
        if (!pager.eof) pager_read_to_page(INT_MAX - 1);
    } else if (!pager.no_data) {
        if (p >= pager.npages && !pager.eof) pager_read_to_page(p);
        bool valid = i < page_count(p);
        // A starting line past the end of its page moves on to the first line of the next page.
        if (!valid && p < pager.npages) valid = next_line(p, i);
        std::string lower;
        while (valid) {
            const char* text = items_of(p)[i].text.get();
            if (prog) {
                if (velkor::regexec(prog, text)) {
                    // The match is given as pointers into the line, so subtracting its start
                    // yields offsets.
                    start = prog->startp[0] - text;
                    end = prog->endp[0] - text;
                    found = true;
                }
            } else {
                lower = text;
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const std::size_t at = lower.find(pattern);
                if (at != std::string::npos) {
                    start = static_cast<long>(at);
                    end = static_cast<long>(at + pattern.size());
                    found = true;
                }
            }
            if (found) break;
            valid = next_line(p, i);
        }
        // Reads the rest so that npages is final: the answer for "not found" gives the page after
        // the last one.
        if (!found && !pager.eof) pager_read_to_page(INT_MAX - 1);
    }
    if (!found) {
        GUI_rpc("%s RSEndSearch %d %d %d %d", win(), pager.npages + 1, -1, 0, 0);
        return;
    }
    const char* text = items_of(p)[i].text.get();
    // Turns byte offsets into columns. Each backspace before the match hides itself and the
    // character it overstrikes, so two bytes go. In "_\bA_\bBc" the c is at byte 6 after two
    // backspaces, which makes column 2.
    const long bs = std::count(text, text + start, '\b');
    start -= 2 * bs;
    end -= 2 * bs;
    GUI_rpc("%s RSEndSearch %d %d %ld %ld", win(), p + 1, i + 1, start, end);
}

// ---- Accepting and moving ---------------------------------------------------

namespace {

void accept_lines(const std::string& args) {
    // With a selection column, rows far down may be preselected, so the whole input must be in the
    // store first.
    if (pager.sel_column >= 0 && !pager.eof) pager_read_to_page(INT_MAX - 1);
    // Every line is found (reading on) before any is written: writing a
    // row uses the table's row buffer, which holds the next row unread.
    std::vector<std::pair<int, int>> chosen;
    for (long n : numbers_of(args)) {
        int p, i;
        // Protects the subtraction below from underflow. The widget's numbers count the header
        // lines as well, so head_len is taken off to get the data index.
        if (n < LONG_MIN + pager.head_len) continue;
        if (line_at(n - pager.head_len, p, i)) chosen.emplace_back(p, i);
    }
    if (pager.sel_column >= 0) {
        // Rows preselected that the widget never received.
        int p, i;
        // Starts at the first line the widget has not received; if none was sent, last_sent is -1
        // and the scan begins at 0.
        if (line_at(last_sent + 1, p, i)) {
            do {
                if (items_of(p)[i].selected) chosen.emplace_back(p, i);
            } while (next_line(p, i));
        }
    }
    if (gui_hook.accept_header) gui_hook.accept_header();
    if (gui_hook.accept_line)
        for (auto [p, i] : chosen) gui_hook.accept_line(items_of(p)[i]);
}

void move_line(const std::string& args) {
    const std::vector<long> n = numbers_of(args);
    if (n.size() < 2) return;
    int fp, fi, tp, ti;
    if (!line_at(n[0] - pager.head_len, fp, fi) || !line_at(n[1] - pager.head_len, tp, ti)) return;
    // The line is taken out first, because pick_move_item works on the slots between the two
    // places; then it goes into the target slot, which has to be free by that time.
    pager_line saved = std::move(items_of(fp)[fi]);
    pick_move_item(fp, fi, tp, ti);
    items_of(tp)[ti] = std::move(saved);
}

}  // namespace

// ---- The request loop -------------------------------------------------------

int gui_loop() {
    // Answers requests until one ends the program: 0 for exit, 1 for accept. Refresh checks run
    // only between requests, so the page store does not change under an answer.
    const pager_program prog = program();
    const bool chooser = prog == pager_program::tqpicker || prog == pager_program::choose;
    std::string request;
    if (pager.refresh_interval > 0) refresh_check(false);
    for (;;) {
        if (!GUI_read(request, REQUEST_SIZE)) {
            if (errno == EINTR) {
                // The alarm: an idle window is refreshed too.
                if (pager.refresh_interval > 0) refresh_check(false);
                continue;
            }
            gui_fatal(GUI_errmsg());
        }
        // Saved before the flag is cleared. An unknown word is fatal below only if no alarm came
        // in during the read.
        const bool alarmed = pager.alarm_flag != 0;
        if (pager.refresh_interval > 0) {
            refresh_sys.alarm(0);
            pager.alarm_flag = 0;
        }
        // Without a methods_outstanding hook the finished methods are collected on every request.
        if (gui_hook.method_reap_async && (!gui_hook.methods_outstanding || gui_hook.methods_outstanding()))
            gui_hook.method_reap_async();
        const std::size_t sp = request.find(' ');
        // Without a blank sp is npos, so the whole request becomes the word and args stays empty.
        const std::string word = request.substr(0, sp);
        const std::string args = sp == std::string::npos ? std::string() : request.substr(sp + 1);
        if (word == "SendData") {
            const std::vector<long> n = numbers_of(args);
            // Missing numbers become -1 and 0, which gui_send_data answers with EndData.
            const long first = n.size() > 0 ? n[0] : -1, count = n.size() > 1 ? n[1] : 0;
            if (gui_hook.icon_view && gui_hook.icon_send_data) {
                gui_hook.icon_send_data(static_cast<int>(first), static_cast<int>(count));
            } else {
                gui_send_data(first, count);
                // After the answer one more stretch of the same size is read ahead: 15 lines from
                // 0 with 15 per page read up to page 1. The limits keep first + 2 * count from
                // overflowing.
                if (!pager.eof && first >= 0 && count > 0 && first <= LONG_MAX / 4 && count <= LONG_MAX / 4) {
                    const long ahead = (first + 2 * count - 1) / pager.items_per_page;
                    pager_read_to_page(static_cast<int>(std::min<long>(ahead, INT_MAX - 2)));
                }
            }
        } else if (word == "exit") {
            return 0;
        } else if (word == "accept" && chooser) {
            accept_lines(args);
            return 1;
        } else if (word == "accept" && prog == pager_program::tqarrange) {
            return 1;
        } else if (word == "move" && prog == pager_program::tqarrange) {
            move_line(args);
        } else if (word == "print") {
            std::istringstream in(args);
            std::string target;
            long first = -1, count = 0;
            in >> target >> first >> count;
            gui_print(target, first, count, false);
        } else if (word == "RSprint" && prog == pager_program::scroll) {
            std::istringstream in(args);
            std::string target;
            long first = 1, last = 0;
            in >> target >> first >> last;
            gui_print(target, first, last, true);
        } else if (word == "SendRSPage" && prog == pager_program::scroll) {
            const std::vector<long> n = numbers_of(args);
            gui_send_rs_page(n.empty() ? 0 : n[0]);
        } else if (word == "RSsearch" && prog == pager_program::scroll) {
            gui_rs_search(args);
        } else if (word == "Properties" && prog == pager_program::actodeck) {
            if (gui_hook.icon_properties) gui_hook.icon_properties(args.c_str());
        } else if (word == "Help" && prog == pager_program::actodeck) {
            help_browse(win(), args.c_str());
        } else if (word == "method" && prog == pager_program::actodeck) {
            if (gui_hook.guimenu_method_msg) gui_hook.guimenu_method_msg(args.c_str());
        } else if (!word.empty() && !alarmed) {
            velkor::error(ERR_MSG | ERR_EXIT, "Unexpected message from GUI server %s", word.c_str());
            die(error_status());
        }
        // Waiting requests go first; the refresh check comes when the queue is empty.
        if (pager.refresh_interval > 0 && !GUI_pending()) refresh_check(false);
    }
}

// ---- Reload and cleanup -------------------------------------------------------

void gui_reload() {
    const pager_program prog = program();
    if (!pager.eof) pager_close();
    pager.remembered.clear();
    if (prog == pager_program::actodeck || prog == pager_program::tqpicker) {
        // The widget holds the current selection, so it is asked before the pages are freed. The
        // raw rows are remembered for selecting them again after the reload, and numbers outside
        // the stored pages are skipped without reading on.
        std::optional<std::string> reply = GUI_rpc("%s ListCurselection", win());
        if (reply) {
            for (long n : numbers_of(*reply)) {
                const long idx = n - pager.head_len;
                if (idx < 0 || pager.items_per_page < 1) continue;
                const long p = idx / pager.items_per_page;
                const int i = static_cast<int>(idx % pager.items_per_page);
                if (p >= pager.npages || i >= page_count(static_cast<int>(p))) continue;
                const pager_line& item = items_of(static_cast<int>(p))[i];
                if (item.raw) reselect_remember(item.raw.get(), 2);
            }
        }
    }
    // From here on pointers into the old pages are invalid. The flags and sent marks go back to
    // their starting values, so that reading and sending begin anew.
    pager_free_pages();
    pager.npages = 0;
    pager.eof = false;
    pager.no_data = false;
    pager.ff_mark = false;
    pager.page_break = false;
    last_sent = -1;
    last_page_sent = -1;
    if (pager.profile->text_source) {
        pager_open(nullptr);
    } else if (!pager.table || !db_reopen(pager.table.get())) {
        die(1);
    }
    // Announces the new list before its header lines are sent.
    GUI_rpc("%s ListRefresh", win());
    pager_read_header();
    // With a page head the header lines are items of each page, so they are not sent apart.
    if (!pager.header.empty() && pager.page_head == 0 && !gui_hook.icon_view) gui_send_header();
    if (!pager.no_data) {
        if (gui_hook.icon_view) {
            pager_read_to_page(INT_MAX - 1);
            if (gui_hook.icon_send_data) gui_hook.icon_send_data(0, INT_MAX);
        } else {
            // Only the first page is read here; further lines are read as requests for them
            // arrive.
            pager_read_to_page(0);
        }
    }
}

void gui_cleanup() {
    // Comes first so that an interrupt cannot stop the closing halfway.
    std::signal(SIGINT, SIG_IGN);
    GUI_close();
    if (!pager.eof) pager_close();
}

}  // namespace velkor
