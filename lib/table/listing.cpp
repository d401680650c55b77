/*
 * Turns table rows into printed lines, either aligned text or comma-separated cells. The
 * constructor pairs each chosen column with a kind taken from the end of its format, and the
 * header and row functions then walk those columns in the same order, so their cells line up. Text
 * form sends values through the display formats; the comma forms send dates to the date writer and
 * other values to the quoting writer. Output is appended to the caller's string, and nothing
 * carries over between lines.
 */
#include "listing.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "format.h"

namespace velkor {

namespace {

// The cast matters because isdigit is undefined for negative values, which a plain char may hold.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The display form of a value; a format the formats do not know (already
// reported) leaves the value as it is stored.
std::string display(std::string_view value, const char* format, bool raw) {
    if (auto text = fmtextern(value, format, raw)) return std::move(*text);
    return std::string(value);
}

bool ends_with(const char* s, const char* tail) {
    const std::size_t n = std::strlen(s), m = std::strlen(tail);
    return n >= m && std::strcmp(s + n - m, tail) == 0;
}

// Sets the label switch of the formats for the lifetime of the object.
struct label_switch {
    // Initialized before the constructor body runs, so it holds the setting from before the
    // switch; the destructor puts that back even when formatting throws.
    bool saved = fmt_labels;
    label_switch() { fmt_labels = true; }
    ~label_switch() { fmt_labels = saved; }
};

}  // namespace

listing_kind listing_kind_of(const char* format) {
    if (!format) return listing_kind::plain;
    if (ends_with(format, "dt")) return listing_kind::datetime;
    if (ends_with(format, "d")) return listing_kind::date;
    return listing_kind::plain;
}

void listing_date(std::string_view v, bool two_cells, std::string& out) {
    std::size_t digits = 0;
    while (digits < v.size() && is_digit(v[digits])) ++digits;
    // Any digit run other than exactly eight gives month 0, which the range check below rejects.
    // For "20240315.0930" the run stops at the dot and the month is 0 * 10 + 3, so "Mar". The day
    // is copied unchecked.
    const int month = digits == 8 ? (v[4] - '0') * 10 + (v[5] - '0') : 0;
    if (month < 1 || month > 12) {
        out += two_cells ? "????,????" : "????";
        return;
    }
    out.append(v.substr(6, 2));
    out += '-';
    out += month_names[month - 1];
    out += '-';
    out.append(v.substr(0, 4));
    // Eight date digits, one separator and HHMM make 13 characters, so hours start at 9, minutes
    // at 11 and seconds at 13.
    if (v.size() > 12) {
        out += two_cells ? ',' : ' ';
        out.append(v.substr(9, 2));
        out += ':';
        out.append(v.substr(11, 2));
        if (v.size() > 14) {
            out += ':';
            out.append(v.substr(13, 2));
        }
    } else if (two_cells) {
        // The empty cell keeps later columns in place when a value has no time.
        out += ',';
    }
}

void csv_cell(std::string_view text, std::string& out) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    text.remove_prefix(start);
    if (text.find_first_of(",\"") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out += '"';
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

listing::listing(listing_form form, std::span<const listing_column> columns) : form_(form) {
    cols_.reserve(columns.size());
    for (const auto& c : columns) cols_.push_back({c, listing_kind_of(c.format)});
}

void listing::header(std::string& out) const {
    label_switch labels;
    bool first = true;
    for (const auto& [c, kind] : cols_) {
        if (!first) out += form_ == listing_form::text ? ' ' : ',';
        first = false;
        if (form_ == listing_form::text) {
            out += display(c.label, c.format, false);
        } else if (form_ == listing_form::sheet && kind == listing_kind::datetime) {
            // A date-time column fills two cells in each sheet row, so its header must too: either
            // this fixed pair or the label and an empty cell.
            if (c.label == "Time" || c.label == "When") {
                out += "Date,Time";
            } else {
                csv_cell(c.label, out);
                out += ',';
            }
        } else {
            csv_cell(c.label, out);
        }
    }
    out += '\n';
}

void listing::dashes(std::string& out) const {
    if (form_ != listing_form::text) return;
    bool first = true;
    for (const auto& col : cols_) {
        if (!first) out += ' ';
        first = false;
        long width = 0;
        // Capping at every digit keeps a long width from overflowing. "10s" gives 1, then 10, and
        // stops at the "s"; no format or no leading digits gives no dashes.
        for (const char* p = col.c.format; p && is_digit(*p); ++p) width = std::min(width * 10 + (*p - '0'), FMT_WIDTH_MAX);
        out.append(static_cast<std::size_t>(width), '-');
    }
    out += '\n';
}

void listing::row(const std::string_view* fields, std::string& out) const {
    bool first = true;
    for (const auto& [c, kind] : cols_) {
        const std::string_view v = fields[c.index];
        if (form_ == listing_form::text) {
            if (!first) out += ' ';
            first = false;
            out += display(v, c.format, false);
            continue;
        }
        if (!first) out += ',';
        first = false;
        switch (kind) {
        case listing_kind::date:
            listing_date(v, false, out);
            break;
        case listing_kind::datetime:
            listing_date(v, form_ == listing_form::sheet, out);
            break;
        case listing_kind::plain:
            csv_cell(display(v, c.format, true), out);
            break;
        }
    }
    out += '\n';
}

}  // namespace velkor
