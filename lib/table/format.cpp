#include "format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <langinfo.h>

namespace velkor {

bool fmt_labels = false;

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A format taken apart.
struct parsed_format {
    long width = 0;
    char type = '\0';    // '\0': none (text)
    long precision = 0;  // "n" and "N"
    char dclass = '\0';  // "d": '\0', '0', ';' or 't' are known
};

// Reads decimal digits at p, stopping the value at limit.
long digits(const char*& p, long limit) {
    long n = 0;
    for (; is_digit(*p); ++p) n = std::min(n * 10 + (*p - '0'), limit);
    return n;
}

parsed_format parse(const char* text) {
    parsed_format f;
    const char* p = text;
    f.width = digits(p, FMT_WIDTH_MAX);
    f.type = *p;
    if (*p != '\0') ++p;
    if (f.type == 'n' || f.type == 'N') f.precision = digits(p, FMT_WIDTH_MAX);
    if (f.type == 'd') f.dclass = *p;
    return f;
}

bool known_date_class(char c) { return c == '\0' || c == '0' || c == ';' || c == 't'; }

// Pads out[start...] with blanks on the right to width characters.
void pad_right_from(std::string& out, std::size_t start, long width) {
    const std::size_t n = out.size() - start;
    if (static_cast<long>(n) < width) out.append(static_cast<std::size_t>(width) - n, ' ');
}

// Pads out[start...] with blanks on the left to width characters.
void pad_left_from(std::string& out, std::size_t start, long width) {
    const std::size_t n = out.size() - start;
    if (static_cast<long>(n) < width) out.insert(start, static_cast<std::size_t>(width) - n, ' ');
}

// A signed reading for values whose first character after leading white
// space is "-"; every other value is read unsigned.
bool negative(std::string_view v) {
    std::size_t i = 0;
    while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
    return i < v.size() && v[i] == '-';
}

// Appends d as printf's "%.*f" writes it.  In a locale whose decimal point
// is "." std::to_chars writes the same bytes (both give the exactly rounded
// decimal expansion, and the same "inf", "nan" and signs) much faster;
// elsewhere, or when the text is too long for the stack buffer, printf
// writes it.
void append_fixed(std::string& out, double d, int precision) {
    char buf[512];
    if (std::strcmp(nl_langinfo(RADIXCHAR), ".") == 0) {
        const std::to_chars_result r =
            std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, precision);
        if (r.ec == std::errc()) {
            out.append(buf, r.ptr);
            return;
        }
    }
    const int n = std::snprintf(buf, sizeof buf, "%.*f", precision, d);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<std::size_t>(n));
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(n) + 1);
    std::snprintf(out.data() + start, static_cast<std::size_t>(n) + 1, "%.*f", precision, d);
    out.resize(start + static_cast<std::size_t>(n));
}

template <typename T>
void append_integer(std::string& out, T value) {
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Appends the value read as a number of the column: with a precision a
// floating-point number, else a signed or unsigned long.  Returns whether
// the whole value was a number within range.  The value is read up to its
// first NUL, as the C library reads it.
bool append_number(std::string& out, std::string_view v, long precision) {
    // Plain digits too few to overflow are read here as strtoul reads them.
    if (precision <= 0 && !v.empty() && v.size() <= std::numeric_limits<unsigned long>::digits10 &&
        std::all_of(v.begin(), v.end(), is_digit)) {
        unsigned long u = 0;
        for (char c : v) u = u * 10 + static_cast<unsigned long>(c - '0');
        append_integer(out, u);
        return true;
    }
    char small[256];
    std::string large;
    const char* s;
    if (v.size() < sizeof small) {
        std::memcpy(small, v.data(), v.size());
        small[v.size()] = '\0';
        s = small;
    } else {
        large.assign(v);
        s = large.c_str();
    }
    char* end = nullptr;
    errno = 0;
    bool range_ok = true;
    if (precision > 0) {
        const double d = std::strtod(s, &end);
        range_ok = !(errno == ERANGE && std::isinf(d));
        append_fixed(out, d, static_cast<int>(precision));
    } else if (negative(v)) {
        const long l = std::strtol(s, &end, 10);
        range_ok = errno != ERANGE;
        append_integer(out, l);
    } else {
        const unsigned long u = std::strtoul(s, &end, 10);
        range_ok = errno != ERANGE;
        append_integer(out, u);
    }
    return end != s && *end == '\0' && range_ok;
}

std::string number_text(std::string_view v, long precision, bool* ok = nullptr) {
    std::string out;
    const bool whole = append_number(out, v, precision);
    if (ok) *ok = whole;
    return out;
}

// Appends the display form of a stored date: DD/MM/YY (or MM/DD/YY), with
// "-HH:MM:SS" for a date-time; "????" when the value does not start with
// exactly eight digits.
void append_date(std::string& out, std::string_view v, bool with_time) {
    std::size_t n = 0;
    while (n < v.size() && is_digit(v[n])) ++n;
    if (n != 8) {
        out += "????";
        return;
    }
    const char* yy = v.data() + 2;
    const char* mm = v.data() + 4;
    const char* dd = v.data() + 6;
    const bool us = db_datefmt_us();
    out.append(us ? mm : dd, 2);
    out += '/';
    out.append(us ? dd : mm, 2);
    out += '/';
    out.append(yy, 2);
    if (with_time) {
        std::size_t i = 8;
        if (i < v.size() && v[i] == '.') ++i;
        char t[6];
        for (char& c : t) c = i < v.size() && is_digit(v[i]) ? v[i++] : '0';
        out += '-';
        out.append(t, 2);
        out += ':';
        out.append(t + 2, 2);
        out += ':';
        out.append(t + 4, 2);
    }
}

// Fields of an entered date (and time).
struct date_time {
    long year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

constexpr long FIELD_MAX = 999999999;

void skip_non_digits(const char*& p) {
    while (*p != '\0' && !is_digit(*p)) ++p;
}

long window_year(long y) { return y < 100 ? (y >= 70 ? 1900 + y : 2000 + y) : y; }

// Reads day, month (month, day when month-first), year and, with_time,
// hour, minute and second.  The first number is read as strtol reads it
// when first_as_number, else after skipping non-digits like the others.
// Returns where reading stopped.
const char* read_date(const char* p, bool with_time, bool first_as_number, date_time& dt) {
    long first;
    if (first_as_number) {
        char* end = nullptr;
        errno = 0;
        first = std::strtol(p, &end, 10);
        first = std::clamp(first, -FIELD_MAX, FIELD_MAX);
        p = end;
    } else {
        skip_non_digits(p);
        first = digits(p, FIELD_MAX);
    }
    skip_non_digits(p);
    const long second = digits(p, FIELD_MAX);
    skip_non_digits(p);
    dt.year = window_year(digits(p, FIELD_MAX));
    if (db_datefmt_us()) {
        dt.month = first;
        dt.day = second;
    } else {
        dt.day = first;
        dt.month = second;
    }
    if (with_time) {
        skip_non_digits(p);
        dt.hour = digits(p, FIELD_MAX);
        skip_non_digits(p);
        dt.minute = digits(p, FIELD_MAX);
        skip_non_digits(p);
        dt.second = digits(p, FIELD_MAX);
    }
    return p;
}

// A calendar date and time of the years the dates cover: 1970 to 2069,
// where every year divisible by four is a leap year.
bool valid_date(const date_time& dt) {
    static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (dt.year < 1970 || dt.year > 2069) return false;
    if (dt.month < 1 || dt.month > 12) return false;
    if (dt.day < 1 || dt.day > days[dt.month - 1]) return false;
    if (dt.month == 2 && dt.day == 29 && dt.year % 4 != 0) return false;
    return dt.hour >= 0 && dt.hour <= 23 && dt.minute >= 0 && dt.minute <= 59 && dt.second >= 0 &&
           dt.second <= 59;
}

std::string format_message(const char* fmt, const char* format) {
    const int n = std::snprintf(nullptr, 0, fmt, format);
    std::string out(n + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, format);
    out.resize(n);
    return out;
}

constexpr const char* UNKNOWN_TYPE = "Format %s - Unknown field type.";
constexpr const char* UNKNOWN_CLASS = "Format %s - Unknown Date class.";

}  // namespace

bool db_datefmt_us() {
    static int month_first = -1;
    if (month_first < 0) {
        const char* e = std::getenv("DB_DATEFMT");
        month_first = e != nullptr && (e[0] == 'U' || e[0] == 'u');
    }
    return month_first == 1;
}

bool fmtextern_into(std::string& out, std::string_view value, const char* format, bool raw) {
    if (format == nullptr) {
        out.append(value);
        return true;
    }
    const parsed_format f = parse(format);
    const long width = f.width;
    if (width == 0) return true;
    if (value.empty() || value == "_HiDe_") {
        if (!raw) out.append(static_cast<std::size_t>(width), ' ');
        return true;
    }

    const std::size_t start = out.size();
    switch (f.type) {
    case '\0':
    case ';':
    case 'l':
    case 's':
    case 't':
        out.append(value);
        if (!raw) pad_right_from(out, start, width);
        break;
    case 'r':
        out.append(value);
        pad_left_from(out, start, width);
        break;
    case 'N':
        if (fmt_labels) out.append(value);
        else append_number(out, value, f.precision);
        if (!raw) pad_right_from(out, start, width);
        break;
    case 'n':
        if (fmt_labels) out.append(value);
        else append_number(out, value, f.precision);
        pad_left_from(out, start, width);
        break;
    case 'd':
        if (fmt_labels) {
            out.append(value);
            if (!raw) pad_right_from(out, start, width);
            break;
        }
        if (!known_date_class(f.dclass)) {
            velkor::error(ERR_MSG, UNKNOWN_CLASS, format);
            return false;
        }
        append_date(out, value, f.dclass == 't');
        if (!raw) pad_right_from(out, start, width);
        if (static_cast<long>(out.size() - start) > width) out.resize(start + static_cast<std::size_t>(width));
        return true;
    case 'p':
        out.append(value);
        std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), '\001', '\\');
        if (!raw) pad_right_from(out, start, width);
        break;
    default:
        velkor::error(ERR_MSG, UNKNOWN_TYPE, format);
        return false;
    }
    if (static_cast<long>(out.size() - start) > width) {
        out.resize(start + static_cast<std::size_t>(width));
        if (!fmt_labels) out.back() = '>';
    }
    return true;
}

std::optional<std::string> fmtextern(std::string_view value, const char* format, bool raw) {
    std::string out;
    if (!fmtextern_into(out, value, format, raw)) return std::nullopt;
    return out;
}

std::optional<std::string> fmtcheck(std::string_view value, const char* format) {
    if (format == nullptr || value.empty()) return std::nullopt;
    const parsed_format f = parse(format);
    const std::string v(value);
    switch (f.type) {
    case '\0':
    case ';':
    case 'l':
    case 'r':
    case 's':
        if (v.find_first_of("\"\\") != std::string::npos) return "Illegal character (\" or \\).";
        return std::nullopt;
    case 't':
        for (std::size_t i = 0; i + 1 < v.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(v[i + 1]);
            if (v[i] == '\\' && (c == '0' || std::islower(c)))
                return "Backslash followed by \"0\" or lowercase letter not permitted";
        }
        return std::nullopt;
    case 'n':
    case 'N': {
        bool ok = false;
        number_text(v, f.precision, &ok);
        if (!ok) return "Illegal Number.";
        return std::nullopt;
    }
    case 'd': {
        if (!known_date_class(f.dclass)) return format_message(UNKNOWN_CLASS, format);
        date_time dt;
        const char* rest = read_date(v.c_str(), f.dclass == 't', true, dt);
        if (*rest != '\0' || !valid_date(dt)) return "Illegal Date or Time.";
        return std::nullopt;
    }
    case 'p':
        return std::nullopt;
    default:
        return format_message(UNKNOWN_TYPE, format);
    }
}

std::optional<std::string> fmtintern(std::string_view value, const char* format) {
    if (format == nullptr || value.empty()) return std::string(value);
    const parsed_format f = parse(format);
    const std::string v(value);
    switch (f.type) {
    case '\0':
    case ';':
    case 'l':
    case 's':
    case 't':
        return v;
    case 'r':
    case 'R':
        return v.substr(std::min(v.find_first_not_of(' '), v.size()));
    case 'n':
    case 'N':
        return number_text(v, f.precision);
    case 'd': {
        if (!known_date_class(f.dclass)) return std::nullopt;
        date_time dt;
        read_date(v.c_str(), f.dclass == 't', false, dt);
        char buf[64];
        const long date = dt.year * 10000 + dt.month * 100 + dt.day;
        if (f.dclass == 't')
            std::snprintf(buf, sizeof buf, "%8.8ld.%6.6ld", date,
                          dt.hour * 10000 + dt.minute * 100 + dt.second);
        else
            std::snprintf(buf, sizeof buf, "%8.8ld", date);
        return std::string(buf);
    }
    case 'p': {
        std::string out = v;
        for (char& c : out)
            if (c == '\\') c = '\001';
        return out;
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::string> fmt_colinfo(const char* format, std::string_view name) {
    if (format == nullptr) return std::nullopt;
    const char* p = std::strchr(format, ';');
    if (p == nullptr) return std::nullopt;
    ++p;
    auto separator = [](char c) { return c == ' ' || c == ',' || c == ';'; };
    for (;;) {
        while (separator(*p)) ++p;
        if (*p == '\0') return std::nullopt;
        const char* start = p;
        while (*p != '\0' && *p != '=' && !separator(*p)) ++p;
        if (*p != '=') return std::nullopt;
        const std::string_view attr(start, static_cast<std::size_t>(p - start));
        if (attr.size() < 2) return std::nullopt;
        ++p;
        std::string val;
        if (*p == '\'' || *p == '"') {
            const char quote = *p++;
            while (*p != '\0' && *p != quote) {
                if (*p == '\\' && p[1] != '\0') ++p;
                val += *p++;
            }
            if (*p != quote) return std::nullopt;
            ++p;
        } else {
            while (*p != '\0' && !separator(*p)) val += *p++;
        }
        if (strmatch(attr, name, 2)) return val;
    }
}

}  // namespace velkor
