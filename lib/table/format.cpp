#include "format.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

std::string pad_right(std::string s, long width) {
    if (static_cast<long>(s.size()) < width) s.append(width - s.size(), ' ');
    return s;
}

std::string pad_left(std::string s, long width) {
    if (static_cast<long>(s.size()) < width) s.insert(0, width - s.size(), ' ');
    return s;
}

// A signed reading for values whose first character after leading white
// space is "-"; every other value is read unsigned.
bool negative(const std::string& v) {
    std::size_t i = 0;
    while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
    return i < v.size() && v[i] == '-';
}

// Reads the value as a number of the column: with a precision a floating-
// point number, else a signed or unsigned long.  ok tells whether the whole
// value was a number within range.
std::string number_text(const std::string& v, long precision, bool* ok = nullptr) {
    const char* s = v.c_str();
    char* end = nullptr;
    errno = 0;
    std::string out;
    bool range_ok = true;
    if (precision > 0) {
        const double d = std::strtod(s, &end);
        range_ok = !(errno == ERANGE && std::isinf(d));
        const int n = std::snprintf(nullptr, 0, "%.*f", static_cast<int>(precision), d);
        out.resize(n + 1);
        std::snprintf(out.data(), out.size(), "%.*f", static_cast<int>(precision), d);
        out.resize(n);
    } else if (negative(v)) {
        const long l = std::strtol(s, &end, 10);
        range_ok = errno != ERANGE;
        out = std::to_string(l);
    } else {
        const unsigned long u = std::strtoul(s, &end, 10);
        range_ok = errno != ERANGE;
        out = std::to_string(u);
    }
    if (ok) *ok = end != s && *end == '\0' && range_ok;
    return out;
}

// The display form of a stored date: DD/MM/YY (or MM/DD/YY), with
// "-HH:MM:SS" for a date-time; "????" when the value does not start with
// exactly eight digits.
std::string date_text(const std::string& v, bool with_time) {
    std::size_t n = 0;
    while (n < v.size() && is_digit(v[n])) ++n;
    if (n != 8) return "????";
    const std::string yy = v.substr(2, 2), mm = v.substr(4, 2), dd = v.substr(6, 2);
    std::string out = db_datefmt_us() ? mm + "/" + dd + "/" + yy : dd + "/" + mm + "/" + yy;
    if (with_time) {
        const char* p = v.c_str() + 8;
        if (*p == '.') ++p;
        char t[6];
        for (char& c : t) c = is_digit(*p) ? *p++ : '0';
        out += '-';
        out.append(t, 2);
        out += ':';
        out.append(t + 2, 2);
        out += ':';
        out.append(t + 4, 2);
    }
    return out;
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

std::optional<std::string> fmtextern(std::string_view value, const char* format, bool raw) {
    if (format == nullptr) return std::string(value);
    const parsed_format f = parse(format);
    const long width = f.width;
    if (width == 0) return std::string();
    if (value.empty() || value == "_HiDe_") return raw ? std::string() : std::string(width, ' ');

    const std::string v(value);
    std::string out;
    switch (f.type) {
    case '\0':
    case ';':
    case 'l':
    case 's':
    case 't':
        out = raw ? v : pad_right(v, width);
        break;
    case 'r':
        out = pad_left(v, width);
        break;
    case 'N':
        out = fmt_labels ? v : number_text(v, f.precision);
        if (!raw) out = pad_right(out, width);
        break;
    case 'n':
        out = pad_left(fmt_labels ? v : number_text(v, f.precision), width);
        break;
    case 'd':
        if (fmt_labels) {
            out = raw ? v : pad_right(v, width);
            break;
        }
        if (!known_date_class(f.dclass)) {
            velkor::error(ERR_MSG, UNKNOWN_CLASS, format);
            return std::nullopt;
        }
        out = date_text(v, f.dclass == 't');
        if (!raw) out = pad_right(out, width);
        if (static_cast<long>(out.size()) > width) out.resize(width);
        return out;
    case 'p':
        out = v;
        for (char& c : out)
            if (c == '\001') c = '\\';
        if (!raw) out = pad_right(out, width);
        break;
    default:
        velkor::error(ERR_MSG, UNKNOWN_TYPE, format);
        return std::nullopt;
    }
    if (static_cast<long>(out.size()) > width) {
        out.resize(width);
        if (!fmt_labels) out.back() = '>';
    }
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
