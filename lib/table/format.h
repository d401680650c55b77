// Column formats: how a table's values are shown, checked and stored.
//
// A format (one entry of DBFMT) is a decimal width, a type letter (none
// for text), for numbers a precision and for dates a class, then
// optionally ";" and attributes name=value.  Dates are stored as YYYYMMDD,
// date-times as YYYYMMDD.HHMMSS, and shown as DD/MM/YY (MM/DD/YY when
// DB_DATEFMT begins with "U" or "u").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velkor.h"

namespace velkor {

// While set, fmtextern lays numbers and dates out as plain text and cuts
// an over-long text without the ">" mark (for label lines).
extern bool fmt_labels;

// The longest text a format lays out: the width and the precision are
// taken as at most this much.
inline constexpr long FMT_WIDTH_MAX = 32767;

// The display form of a stored value: the value itself for a null
// format; padded to the width unless raw.  nullopt after reporting an
// unknown type letter or date class through error (not fatal).
std::optional<std::string> fmtextern(std::string_view value, const char* format, bool raw);

// fmtextern appending the display form to out (for callers that lay out
// many values into one buffer); false, with out as it was, where fmtextern
// gives nullopt.
bool fmtextern_into(std::string& out, std::string_view value, const char* format, bool raw);

// Checks an entered value: nullopt when it is valid (an empty value and a
// null format always are), else the message.
std::optional<std::string> fmtcheck(std::string_view value, const char* format);

// The stored form of an entered value: the value itself for an empty value
// or a null format; nullopt for an unknown type letter or date class.
std::optional<std::string> fmtintern(std::string_view value, const char* format);

// Whether dates are month-first (DB_DATEFMT, read at the first call).
bool db_datefmt_us();

// The value of the format's first attribute whose name (two characters or
// more, any case) begins the wanted name; nullopt when there is no ";",
// no such attribute, or the scan meets an entry without "=", a name
// shorter than two characters or an unterminated quote.  db_colinfo is
// this on a column's format.
std::optional<std::string> fmt_colinfo(const char* format, std::string_view name);

}  // namespace velkor
