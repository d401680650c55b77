// The pager's profiles, its input (a table or a text stream), the lazy
// page store and the display-line layout with its scroll stops.  Nothing
// here touches the terminal.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "format.h"
#include "scroll.h"

namespace velkor {

// The one state that all functions below share. pager_configure sets its profile first, then
// pager_open attaches a table or text stream, and pager_start_input takes the header and leaves
// the first row or line pending in the table's row buffer or in pager.line. pager_read_to_page
// stores that pending item and reads one ahead, page by page as asked. For tables,
// pager_set_columns must have run before a row is formatted, since it fills the column arrays and
// nsplit.
pager_state pager;

namespace {

// The order matters: pager_profile_of returns entry 3, the tqpage profile, for a program it does
// not find, so a new entry belongs after that one.
const pager_profile profiles[] = {
    {pager_program::actodeck, false, true, true, "Actodeck"},
    {pager_program::tqpicker, false, true, true, "Choose"},
    {pager_program::tqarrange, false, true, true, "Order"},
    {pager_program::tqpage, false, false, false, "Scroll"},
    {pager_program::choose, true, true, false, "Choose"},
    {pager_program::scroll, true, false, false, "Scroll"},
};

// The width a display column takes when its table gives it no format.
constexpr const char* DEFAULT_FORMAT = "10s";

std::unique_ptr<char[]> copy_text(std::string_view s) {
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

bool text_build() { return pager.profile->text_source; }

// One character of the text input; EOF only at its end (a read that a
// signal interrupted is tried again).
int next_char(FILE* in) {
    // getc_unlocked takes no stream lock, so the input may be read from one thread only.
    for (;;) {
        int c = getc_unlocked(in);
        if (c != EOF) return c;
        if (std::ferror(in) && errno == EINTR) {
            // The stream's error flag is sticky; left set, it would make a later true end look
            // like an error.
            std::clearerr(in);
            continue;
        }
        return EOF;
    }
}

// The next table row into the row buffer; false at the end.
bool next_row(db_table* t) {
    for (;;) {
        if (db_get(t, 0)) return true;
        // db_get returns 0 for an error as well as for the end, and read_errno tells them apart.
        // It is zeroed before the retry so that an old EINTR cannot turn the real end into an
        // endless loop.
        if (t->read_errno == EINTR && t->reader) {
            t->read_errno = 0;
            std::clearerr(t->reader);
            continue;
        }
        return false;
    }
}

// Grows the page array for page index i and gives the page its items.
pager_page& new_page(int i) {
    if (i >= static_cast<int>(pager.pages.size())) {
        // Doubles from the present size until index i fits: with 8 pages and i = 20 it goes 8, 16,
        // 32. The resize may move the pages, so a pager_page reference taken earlier must not be
        // used after this call.
        std::size_t cap = std::max<std::size_t>(pager.pages.size(), PAGER_INITIAL_PAGES);
        while (static_cast<int>(cap) <= i) cap *= 2;
        pager.pages.resize(cap);
    }
    pager_page& pg = pager.pages[i];
    // One slot more than items_per_page is allocated; the fill loops in pager_read_to_page do not
    // write to it.
    pg.items.reset(new pager_line[pager.items_per_page + 1]);
    pg.nselected = 0;
    return pg;
}

// With -s: skips empty lines, counting each toward the page when form
// feeds page; false when the input ended.
bool skip_empty(int& counted) {
    while (pager.line.empty()) {
        // A form feed ends the skipping even on an empty line, so true does not promise text in
        // pager.line; callers look at page_break as well.
        if (pager.page_break) return true;
        if (pager.ff_paging) ++counted;
        if (!text_read_line()) return false;
    }
    return true;
}

// Past the last column this gives the place where one more column would start. Widths 10 and 5
// start at 0 and 11 with data_width 16, so start_of(2) is 17.
int start_of(int col) {
    const int n = static_cast<int>(pager.col_start.size());
    return col < n ? pager.col_start[col] : pager.data_width + 1;
}

}  // namespace

const pager_profile& pager_profile_of(pager_program program) {
    for (const auto& p : profiles)
        if (p.program == program) return p;
    return profiles[3];
}

void pager_configure(pager_program program) {
    // Rebuilding the state in place puts every member back to its default, so options must be
    // stored after this call, not before it.
    pager.~pager_state();
    new (&pager) pager_state();
    pager.profile = &pager_profile_of(program);
    const bool text = pager.profile->text_source;
    pager.keep_len = text ? 0 : -1;
    pager.data_width = text ? 150 : -1;
    // For text, -1 means that no header size was chosen; pager_start_input replaces it with 0 or 1
    // unless an option has set it by then.
    pager.head_len = text ? -1 : 1;
    pager.always_show = !(program == pager_program::tqpicker || program == pager_program::choose);
    pager.selection = program == pager_program::actodeck;
    pager.renderer = text ? pager_renderer::overstrike : pager_renderer::table;
}

// ---- Opening and closing --------------------------------------------------

void pager_open(const char* name) {
    if (!text_build()) {
        // A null name means a reload: the same handle is made ready for another pass. The title is
        // not expanded a second time, because this path returns before that step.
        if (name == nullptr) {
            if (pager.table) db_reopen(pager.table.get());
            return;
        }
        if (std::strcmp(name, "-") == 0) {
            if (pager.profile->program == pager_program::actodeck)
                velkor::error(ERR_MSG | ERR_EXIT, "Table \"-\" not allowed");
            if (pager.refresh_interval > 0)
                velkor::error(ERR_MSG | ERR_EXIT, "-R option not allowed when reading from STDIN");
        }
        const char* mode = "rt";
        switch (pager.profile->program) {
        case pager_program::actodeck: mode = "rs"; break;
        default: break;
        }
        if (pager.open_mode) mode = pager.open_mode;
        pager.table = db_open(name, mode, 0);
        // db_open has already reported the reason, so no message is added here.
        if (!pager.table) die(2);
        if (std::strcmp(name, "-") != 0) pager.name = name;
        db_table* t = pager.table.get();
        // The data file itself is watched only when no other path or command was given. A "!"
        // command has no file whose change could be seen.
        if (pager.refresh_interval > 0 && pager.watch_path.empty() && pager.watch_command.empty() &&
            !t->path.empty() && t->path[0] != '!') {
            pager.watch_path = t->path;
            pager.watch_is_data = true;
        }
        if (const char* title = std::getenv("DBTITLE")) {
            // A stream's header is outside input: its title is expanded
            // without running commands.
            std::string v = t->name.empty() ? glob_nocmd(title) : glob(title);
            velkor::setenv("DBTITLE", v.c_str());
        }
        return;
    }

    // Without a name the path stored by the first open is used again, so a text reload starts from
    // the top of the same file or command.
    std::string path = name ? std::string(name) : pager.text_path;
    if (name) {
        if (pager.refresh_interval > 0 && pager.watch_path.empty() && pager.watch_command.empty() &&
            path[0] != '!')
            pager.watch_path = path;
        pager.text_path = path;
        // Keeps what follows the last slash: "docs/a.txt" gives "a.txt". Without a slash rfind
        // returns npos, and adding 1 wraps to 0, which keeps the whole name.
        if (path != "-" && path[0] != '!') pager.name = path.substr(path.rfind('/') + 1);
    }
    pager.text_is_command = false;
    if (path[0] == '!') {
        pager.text = velkor::popen(path.c_str() + 1, "r");
        if (!pager.text) velkor::error(ERR_SYS | ERR_EXIT, "Can't exec \"%s\"", path.c_str() + 1);
        pager.text_is_command = true;
    } else if (path == "-") {
        if (pager.refresh_interval > 0) velkor::error(ERR_MSG | ERR_EXIT, "-R option not allowed here");
        // Reads through a duplicate of descriptor 0, so that the fclose in pager_close leaves
        // standard input itself open. The duplicate is close-on-exec and does not leak into
        // commands started later.
        int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 0);
        pager.text = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
        if (!pager.text) {
            // fdopen takes over the descriptor only on success; after a failure it is still ours
            // to close.
            if (fd >= 0) ::close(fd);
            velkor::error(ERR_SYS | ERR_EXIT, "Can't open \"%s\"", path.c_str());
        }
    } else {
        pager.text = std::fopen(path.c_str(), "re");
        if (!pager.text) velkor::error(ERR_SYS | ERR_EXIT, "Can't open \"%s\"", path.c_str());
    }
}

void pager_close() {
    if (!text_build()) {
        // The handle stays for a reload and for the program's output; the
        // program closes it once at the end.
        if (pager.table) db_closefiles(pager.table.get());
        return;
    }
    // A repeated close does nothing, because the pointer is cleared below. A popen stream must end
    // with pclose, which also waits for the command, hence the flag kept by pager_open.
    if (!pager.text) return;
    if (pager.text_is_command) velkor::pclose(pager.text);
    else std::fclose(pager.text);
    pager.text = nullptr;
}

// ---- Reading -------------------------------------------------------------

void pager_set_no_data() {
    pager.no_data = true;
    if (text_build()) {
        pager.line.clear();
        return;
    }
    db_table* t = pager.table.get();
    if (t) {
        // The placeholder row needs two bytes, a newline and the final NUL, and the row buffer may
        // not have been allocated that large. pager_read_to_page then splits it like any row and
        // shows one blank item.
        if (t->rowcap < 2) {
            t->row = static_cast<char*>(std::realloc(t->row, 2));
            t->rowcap = 2;
        }
        t->row[0] = '\n';
        t->row[1] = '\0';
        t->rowlen = 1;
    }
}

// Returns the mark of the first remembered row with equal keys and removes that entry, so rows
// with duplicate keys use up their marks one by one in the remembered order. Without key columns
// every entry matches, and the marks go to the first rows read.
int reselect_match(std::span<const std::string_view> fields) {
    const std::size_t nkeys = pager.key_columns.size();
    for (auto it = pager.remembered.begin(); it != pager.remembered.end(); ++it) {
        bool same = it->keys.size() == nkeys;
        for (std::size_t k = 0; same && k < nkeys; ++k) {
            const int c = pager.key_columns[k];
            // A field the row lacks counts as empty, the same rule reselect_remember uses when it
            // stores keys, so short rows still match themselves.
            const std::string_view v = c < static_cast<int>(fields.size()) ? fields[c] : std::string_view();
            same = it->keys[k] == v;
        }
        if (same) {
            const int mark = it->mark;
            pager.remembered.erase(it);
            return mark;
        }
    }
    return 0;
}

void reselect_remember(std::string_view row, int mark) {
    // The newline would otherwise stay on the last field, and a key there would not match the
    // stripped row of the next pass.
    if (!row.empty() && row.back() == '\n') row.remove_suffix(1);
    std::vector<std::string_view> fields;
    split_views(row, pager.table ? pager.table->sep : '\t', fields);
    pager_remembered r;
    r.mark = mark;
    for (int c : pager.key_columns)
        r.keys.emplace_back(c < static_cast<int>(fields.size()) ? fields[c] : std::string_view());
    pager.remembered.push_back(std::move(r));
}

void pager_set_key_columns(const char* text) {
    const db_table* t = pager.table.get();
    pager.key_columns.clear();
    if (!t || !text) return;
    std::string name;
    auto flush = [&] {
        // Runs of delimiters produce empty names, which are skipped: "id, name" flushes id at the
        // comma, nothing at the blank and name after the loop.
        if (name.empty()) return;
        const int col = db_getcol(t, name.c_str());
        if (col < 0) db_badcol(t, name.c_str(), true);
        pager.key_columns.push_back(col);
        // Raises the number of fields each row is padded to, so that the key columns are covered.
        // A later pager_set_columns computes nsplit anew and takes key_columns into account again.
        pager.nsplit = std::max(pager.nsplit, col + 1);
        name.clear();
    };
    for (const char* p = text; *p; ++p) {
        if (*p == t->sep || *p == ' ' || *p == '\t' || *p == ',') flush();
        else name.push_back(*p);
    }
    flush();
}

// Peeks one byte and pushes it back, so the pending row or line is not disturbed. On a pipe this
// waits until a byte or the end arrives.
int input_has_more(FILE* stream) {
    if (!stream) return 0;
    int c = next_char(stream);
    if (c == EOF) return 0;
    std::ungetc(c, stream);
    return 1;
}

bool text_read_line() {
    // A form feed ends the line before it, but the page break is raised only by the next read. For
    // "a\fb" the first call gives "a" and the second gives "b" with page_break set, so "b" opens
    // the new page.
    if (pager.ff_mark) {
        if (pager.ff_paging) pager.page_break = true;
        pager.ff_mark = false;
    }
    std::string& buf = pager.line;
    buf.clear();
    FILE* in = pager.text;
    if (!in) {
        pager.eof = true;
        return false;
    }
    bool any = false;
    for (;;) {
        int c = next_char(in);
        if (c == EOF) {
            // Only an end with nothing read before it is the end of input. A last line without a
            // newline is still returned as a line, and the following call reports the end.
            if (!any) {
                pager.eof = true;
                while (!buf.empty() && buf.back() == '\r') buf.pop_back();
                return false;
            }
            break;
        }
        any = true;
        if (c == '\n') break;
        if (c == '\f') {
            pager.ff_mark = true;
            break;
        }
        // The newline and form feed are tested first, so a line of exactly PAGER_LINE_MAX bytes is
        // kept whole. For a longer one the loop reads up to its newline, so the next call starts
        // on the next line, and a form feed in the dropped part still ends the page.
        if (buf.size() >= PAGER_LINE_MAX) {
            // The rest of an over-long line is dropped.
            while (c != EOF && c != '\n') {
                if (c == '\f') {
                    pager.ff_mark = true;
                    break;
                }
                c = next_char(in);
            }
            return true;
        }
        buf.push_back(static_cast<char>(c));
    }
    while (!buf.empty() && buf.back() == '\r') buf.pop_back();
    return true;
}

int text_skip_blank() {
    while (pager.line.empty()) {
        if (!text_read_line()) {
            pager_set_no_data();
            return 0;
        }
    }
    return 1;
}

// On success the first body line is left pending in pager.line. 0 means there is nothing to show;
// with a refresh interval the answer is 1 even then, since a later pass may find data.
int text_read_header() {
    const bool refresh = pager.refresh_interval > 0;
    if (!text_read_line()) {
        pager_set_no_data();
        return refresh ? 1 : 0;
    }
    // With page_head set no header lines are taken out here; the first line stays pending and goes
    // into the pages like the rest.
    if (pager.page_head > 0) return 1;
    if (pager.squeeze && !text_skip_blank()) return refresh ? 1 : 0;
    if (pager.head_len == 0) return 1;
    if (pager.header.empty()) pager.header.resize(pager.head_len);
    // Each turn stores the pending line and reads the next. With head_len 2 and lines A, B, C the
    // header is A and B, and C stays pending. An input of only A and B counts as no data.
    for (int i = 0; i < pager.head_len; ++i) {
        pager.header[i] = pager.line;
        const bool was_empty = pager.line.empty();
        if (!text_read_line()) {
            pager_set_no_data();
            return refresh ? 1 : 0;
        }
        if (pager.squeeze && was_empty && !text_skip_blank()) return refresh ? 1 : 0;
    }
    if (pager.squeeze && !text_skip_blank()) return refresh ? 1 : 0;
    return 1;
}

int pager_read_header() {
    if (text_build()) return text_read_header();
    db_table* t = pager.table.get();
    if (pager.header.empty()) pager.header.resize(1);
    std::vector<std::string_view> labels;
    // Labels are collected in display order, which is how pager_format_row_into indexes them when
    // its labels flag is set; row fields are indexed by table column instead.
    for (int c : pager.col_index) labels.push_back(t->labels[c]);
    pager.header[0] = pager_format_row(labels, true);
    if (!next_row(t)) {
        pager_set_no_data();
        return pager.refresh_interval > 0 ? 1 : 0;
    }
    return 1;
}

int pager_start_input() {
    const pager_program prog = pager.profile->program;
    const bool text = pager.profile->text_source;
    // Header sizes of the text builds.
    if (prog == pager_program::scroll) {
        if (pager.head_len < 0) pager.head_len = pager.page_len > 0 ? 0 : 1;
        pager.page_head = pager.page_len > 0 ? pager.head_len : 0;
    } else if (prog == pager_program::choose) {
        if (pager.head_len < 0) pager.head_len = 1;
    }
    // The header and the first row or line.
    if (pager.refresh_interval > 0 || prog == pager_program::actodeck) {
        refresh_start();
        // The result is ignored: these runs go on to a screen even when the input is empty,
        // showing the placeholder from pager_set_no_data.
        pager_read_header();
    } else if (!pager_read_header()) {
        return 0;
    }
    // A header read that met the end leaves eof set, and pager_read_to_page would return at once.
    // Clearing it lets the pending placeholder be handled there.
    pager.eof = false;
    // Choosers show no screen for a single row or line.
    if (!pager.always_show && !pager.no_data) {
        const db_table* t = pager.table.get();
        if (!text && t && t->subrows_open) {
            // The first row is already taken, so subrow_next at the end means the sub-table held
            // just that one. The 0 returned here and below leaves that single row or line pending
            // for the caller.
            if (t->subrow_next >= t->subrows.size()) return 0;
        } else if (!input_has_more(text ? pager.text : (t ? t->reader : nullptr))) {
            return 0;
        }
    }
    if (pager.has_title) velkor::setenv("TITLE", pager.title.c_str());
    pager.pages.clear();
    pager.pages.resize(PAGER_INITIAL_PAGES);
    pager.npages = 0;
    return 1;
}

void pager_free_pages() {
    pager.pages.clear();
    pager.npages = 0;
    // pager_read_header and text_read_header size the header only when it is empty, so it must be
    // cleared here for a changed head_len to take effect.
    pager.header.clear();
    pager.total_selected = 0;
}

// Fills pages up to index p, starting after those already stored. On entry one row or line is
// pending; each turn stores it and then reads the next, so eof is set together with the last item.
// Ten rows at ten a page give one page, not a second empty one.
void pager_read_to_page(int p) {
    if (pager.eof) return;
    if (!text_build()) {
        db_table* t = pager.table.get();
        std::vector<std::string_view> fields;
        std::string text;
        for (int i = pager.npages; i <= p; ++i) {
            pager_page& pg = new_page(i);
            ++pager.npages;
            for (int slot = 0; slot < pager.items_per_page; ++slot) {
                pager_line& item = pg.items[slot];
                std::string_view row(t->row, t->rowlen);
                // The raw copy is taken before the newline is stripped and keeps it. All copies
                // must be made before next_row, which reuses the buffer that row and fields point
                // into.
                if (pager.profile->keeps_raw) item.raw = copy_text(row);
                if (!row.empty() && row.back() == '\n') row.remove_suffix(1);
                split_views(row, t->sep, fields);
                // Short rows are padded to nsplit, which pager_set_columns makes large enough for
                // the highlight and selection columns. That is why both are indexed below without
                // a bounds check.
                if (static_cast<int>(fields.size()) < pager.nsplit) fields.resize(pager.nsplit);
                item.hilite = pager.hilite.column >= 0 ? hilite_code(fields[pager.hilite.column]) : nullptr;
                pager_format_row_into(text, fields, false);
                item.text = copy_text(text);
                if (!pager.remembered.empty()) {
                    const int mark = reselect_match(fields);
                    // Bit 1 marks the row to return to, bit 2 a selected row; a mark of 3 does
                    // both.
                    if (mark & 1) {
                        pager.found_page = i;
                        pager.found_index = slot;
                    }
                    if (mark & 2) item.selected = 1;
                }
                if (pager.sel_column >= 0 && pager.selection && !fields[pager.sel_column].empty() &&
                    fields[pager.sel_column][0] == '1')
                    item.selected = 1;
                if (item.selected) {
                    ++pg.nselected;
                    ++pager.total_selected;
                }
                if (!next_row(t)) {
                    pager.eof = true;
                    pager_close();
                    // Remembered rows that did not turn up in this pass are gone from the table,
                    // so their marks are dropped.
                    pager.remembered.clear();
                    return;
                }
            }
        }
        return;
    }

    for (int i = pager.npages; i <= p; ++i) {
        pager.page_break = false;
        // Counts lines used on the page, not slots filled. Blank lines skipped under form-feed
        // paging add to it, so it can run ahead of slot, and slot stays below items_per_page.
        int counted = 0;
        if (pager.squeeze && !skip_empty(counted)) {
            pager_close();
            return;
        }
        if (pager.line.empty() && pager.eof) {
            pager_close();
            return;
        }
        pager_page& pg = new_page(i);
        ++pager.npages;
        int slot = 0;
        while (counted < pager.items_per_page) {
            pg.items[slot++].text = copy_text(pager.line);
            ++counted;
            const bool was_empty = pager.line.empty();
            if (!text_read_line()) {
                pager.eof = true;
                pager_close();
                return;
            }
            // The line just read already belongs to the next page; it stays pending and the next
            // turn of the outer loop stores it.
            if (pager.page_break) break;
            if (pager.squeeze && was_empty && !skip_empty(counted)) {
                pager_close();
                return;
            }
            if (pager.page_break) break;
        }
    }
}

// ---- Layout ----------------------------------------------------------------

void pager_set_columns(const db_table* t, std::span<const int> columns) {
    pager.col_index.assign(columns.begin(), columns.end());
    pager.col_start.clear();
    pager.col_width.clear();
    pager.col_format.clear();
    pager.col_unusable.clear();
    pager.col_plain.clear();
    int start = 0;
    // Turns column indexes into a field count, hence the + 1; an unset column of -1 asks for no
    // fields.
    int need = std::max(pager.hilite.column, pager.sel_column) + 1;
    for (int k : pager.key_columns) need = std::max(need, k + 1);
    for (int c : columns) {
        const char* f = t->format(c);
        std::string fmt = f && *f ? f : DEFAULT_FORMAT;
        const int width = std::atoi(fmt.c_str());
        // A format the table store cannot lay out is reported here, once.
        const bool saved = fmt_labels;
        // fmt_labels is a global that fmtextern's callers share, so it is saved, set for the trial
        // and put back. A column whose trial fails stays blank in every formatted row.
        fmt_labels = false;
        const bool unusable = !fmtextern("0", fmt.c_str(), false).has_value();
        fmt_labels = saved;
        std::size_t d = 0;
        while (d < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[d]))) ++d;
        // The first character after the width digits is the type: "10s" has width 10 and type s,
        // which is laid out as plain text. Types outside this list go through fmtextern for each
        // value.
        const char type = d < fmt.size() ? fmt[d] : '\0';
        pager.col_plain.push_back(type == '\0' || type == ';' || type == 'l' || type == 's' || type == 't');
        pager.col_start.push_back(start);
        pager.col_width.push_back(width);
        pager.col_format.push_back(std::move(fmt));
        pager.col_unusable.push_back(unusable);
        // The extra 1 is the blank between columns; data_width takes it off again after the last
        // one.
        start += width + 1;
        need = std::max(need, c + 1);
    }
    pager.data_width = start - 1;
    if (pager.data_width < 0) pager.data_width = 0;
    pager.nsplit = need;
}

std::string pager_format_row(std::span<const std::string_view> fields, bool labels) {
    std::string line;
    pager_format_row_into(line, fields, labels);
    return line;
}

void pager_format_row_into(std::string& line, std::span<const std::string_view> fields, bool labels) {
    const std::size_t n = pager.col_index.size();
    line.clear();
    const bool saved = fmt_labels;
    fmt_labels = labels;
    for (std::size_t i = 0; i < n; ++i) {
        const bool last = i + 1 == n;
        const std::size_t width = static_cast<std::size_t>(pager.col_width[i]);
        // Pads to the column's start, so a column begins at the same place whatever the earlier
        // ones held.
        line.resize(pager.col_start[i], ' ');
        if (!pager.col_unusable[i]) {
            std::string_view v;
            if (labels) v = i < fields.size() ? fields[i] : std::string_view();
            else if (pager.col_index[i] < static_cast<int>(fields.size())) v = fields[pager.col_index[i]];
            if (pager.col_plain[i]) {
                // A text format lays the value out as it is, cut to the
                // width with ">" as the last character (not in labels).
                if (width == 0 || v == "_HiDe_") v = std::string_view();
                if (v.size() > width) {
                    line.append(v.substr(0, width - 1));
                    line += labels ? v[width - 1] : '>';
                } else {
                    line.append(v);
                }
            } else {
                std::optional<std::string> s = fmtextern(v, pager.col_format[i].c_str(), last);
                if (s) line.append(*s, 0, std::min(s->size(), width));
            }
        }
        // The last column is not padded, so a line can be shorter than data_width.
        if (!last) line.resize(pager.col_start[i] + width, ' ');
    }
    fmt_labels = saved;
}

int pager_keylen_from_dbkey() {
    const db_table* t = pager.table.get();
    if (!t || t->name.empty()) return 0;
    const char* key = std::getenv("DBKEY");
    if (!key || !*key) return 0;
    vec names = split(key, t->sep);
    int n = 0;
    // Counts only the unbroken run of key columns at the left. With the key columns id and year,
    // the display id, year, name gives 2 and name, id gives 0.
    for (int c : pager.col_index) {
        if (std::find(names.begin(), names.end(), t->names[c]) == names.end()) break;
        ++n;
    }
    return n;
}

void pager_make_scroll_stops() {
    // Profiles with a pointer leave two screen columns out of the data's width.
    pager_make_scroll_stops(pager.profile->pointer ? pager.cols - 2 : pager.cols);
}

// Computes the left edges of the scrolling part's views, each aligned to a column where possible.
// On entry keep_len is a number of columns to hold at the left; on return it is their width in
// characters, so it must be set anew before another call.
void pager_make_scroll_stops(int limit) {
    const int ncols = static_cast<int>(pager.col_start.size());
    int keep = std::clamp(pager.keep_len, 0, ncols);
    while (keep > 0 && start_of(keep) >= limit) --keep;
    const int keep_chars = keep > 0 ? start_of(keep) : 0;
    pager.keep_len = keep_chars;
    pager.visible_width = limit - keep_chars;
    const int vw = pager.visible_width;

    pager.stops.assign(1, keep_chars);
    pager.stop_index = 0;
    int r = keep + 1;
    bool in_wide = false;
    while (static_cast<int>(pager.stops.size()) < PAGER_MAX_STOPS) {
        const int prev = pager.stops.back();
        const int edge = prev + vw;
        // Ends once the rest fits. It also bounds the column search below: edge is less than
        // data_width here, and start_of gives data_width + 1 past the last column.
        if (edge >= pager.data_width) break;
        int next;
        if (start_of(r) > edge) {
            // The column reaches beyond the view, so the next view overlaps this one by an eighth.
            // One column of width 200 in a view of 80 gives stops 0, 70 and 140.
            next = edge - vw / 8;
            in_wide = true;
        } else {
            while (start_of(r) < edge) ++r;
            next = start_of(r - 1);
            // A column that ends before the edge was shown whole: the
            // next view starts with the column after it.
            if (next <= prev) next = start_of(r);
            in_wide = false;
        }
        pager.stops.push_back(next);
    }
    if (pager.stops.size() > 1) {
        int& last = pager.stops.back();
        if (in_wide) {
            // Inside a wide column the last view is drawn back to end with the data: in that
            // example 140 becomes 120.
            last = pager.data_width - vw;
        } else {
            // Moves the last stop left to the earliest column from which the rest still fits. Four
            // columns of width 10 in a view of 30 give stops 0 and 22, and data_width grows from
            // 43 to 52, so that the last view ends exactly at it.
            int c = r;
            while (c - 1 > keep && start_of(c - 1) + vw >= pager.data_width) --c;
            if (c >= ncols) c = ncols - 1;
            last = start_of(c);
            pager.data_width = last + vw;
        }
    }
}

}  // namespace velkor
