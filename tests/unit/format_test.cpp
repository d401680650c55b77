/*
 * Runs the column-format functions over tables of inputs: display with fmtextern and
 * fmtextern_into, entry checks with fmtcheck, the stored form with fmtintern, and the attributes
 * behind the semicolon with fmt_colinfo. A loop takes each table row under a SCOPED_TRACE, so a
 * failure names the value and format that caused it. Numbers are also compared with what the C
 * library prints for the same text. Two pieces of process-wide state matter: fmt_labels, which the
 * fixture clears around each test, and DB_DATEFMT, which has to be settled before the first date
 * is handled. Cases that need another DB_DATEFMT therefore run in death-test children.
 */
#include "format.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace velkor;

namespace {

// Day-first dates unless a test asks otherwise: the order is read once per
// process, so month-first cases run in a process of their own.
class DayFirst : public testing::Environment {
public:
    // Runs after main has started but before the first test, so no test can make the library read
    // a DB_DATEFMT inherited from the caller's shell.
    void SetUp() override { velkor::unsetenv("DB_DATEFMT"); }
};
// Registration has to happen before RUN_ALL_TESTS, hence in a static initialiser. Googletest owns
// and deletes the object; the pointer only gives the call something to initialise.
const testing::Environment* const day_first = testing::AddGlobalTestEnvironment(new DayFirst);

// fmtcheck returns a message or nothing, so for it the empty optional means that the value is
// accepted.
const std::optional<std::string> VALID = std::nullopt;
// For the functions that return text the same empty optional means no result at all, which the
// tables keep apart from an empty string.
const std::optional<std::string> NONE = std::nullopt;

// fmt_labels is a global that changes how values are shown. It is cleared on both sides of a test,
// so a test that stops early at an ASSERT cannot pass its setting on to the next.
class Format : public testing::Test {
protected:
    void SetUp() override { fmt_labels = false; }
    void TearDown() override { fmt_labels = false; }
};

struct ExternCase {
    const char* value;
    const char* format;
    // In the rows below, raw drops the padding behind a value but keeps the padding before it:
    // "abc" in "5" gives "abc", while "5r" still gives "  abc".
    bool raw;
    // Copied to fmt_labels before the call. Numbers and dates are then laid out as plain text:
    // "3.14159" in "8n2" gives " 3.14159" instead of "    3.14".
    bool labels;
    // NONE when the format is rejected; the row then also expects something on stderr.
    std::optional<std::string> shown;
};

TEST_F(Format, ExternEveryType) {
    const std::vector<ExternCase> cases = {
        // Texts: padded, cut with ">" (without it for labels).
        {"abc", "5", false, false, "abc  "},
        {"abc", "5", true, false, "abc"},
        {"abc", "5s", false, false, "abc  "},
        {"abc", "5l", false, false, "abc  "},
        {"abc", "5t", false, false, "abc  "},
        {"abc", "5;col=red", false, false, "abc  "},
        {"abcdefghij", "5", false, false, "abcd>"},
        {"abcdefghij", "5", true, false, "abcd>"},
        {"abcdefghij", "5", false, true, "abcde"},
        {"abc", "5r", false, false, "  abc"},
        {"abc", "5r", true, false, "  abc"},
        {"abcdefg", "5r", false, false, "abcd>"},
        {"a\001b", "5p", false, false, "a\\b  "},
        {"a\001b", "5p", true, false, "a\\b"},
        // Hidden, empty and _HiDe_ values.
        {"abc", "0", false, false, ""},
        {"abc", "0q", false, false, ""},
        {"abc", "s", false, false, ""},
        {"", "5", false, false, "     "},
        {"", "5", true, false, ""},
        {"_HiDe_", "5n2", false, false, "     "},
        {"_HiDe_", "5d", true, false, ""},
        // Numbers.
        {"3.14159", "8n2", false, false, "    3.14"},
        {"3.14159", "8n2", true, false, "    3.14"},
        {"3.14159", "8N2", false, false, "3.14    "},
        {"3.14159", "8N2", true, false, "3.14"},
        {"2.5", "6n0", false, false, "     2"},
        {"42", "5n", false, false, "   42"},
        {"-42", "5n", false, false, "  -42"},
        {"-42", "5N", false, false, "-42  "},
        {" -5", "5n", false, false, "   -5"},
        {"abc", "5n", false, false, "    0"},
        {"12345", "3n", false, false, "12>"},
        {"12345", "3n", false, true, "123"},
        {"3.14159", "8n2", false, true, " 3.14159"},
        {"3.14159", "8N2", false, true, "3.14159 "},
        // Dates and date-times.
        {"20021231", "8d", false, false, "31/12/02"},
        {"20021231", "8d0", false, false, "31/12/02"},
        {"20021231", "10d;col=red", false, false, "31/12/02  "},
        {"20021231", "10d", true, false, "31/12/02"},
        {"20021231", "6d", false, false, "31/12/"},
        {"20021231.093005", "17dt", false, false, "31/12/02-09:30:05"},
        {"20021231.0930", "17dt", false, false, "31/12/02-09:30:00"},
        {"20021231", "17dt", false, false, "31/12/02-00:00:00"},
        {"20021231093005", "17dt", false, false, "????             "},
        {"2002123", "8d", false, false, "????    "},
        {"2002123", "8d", true, false, "????"},
        {"x20021231", "8d", false, false, "????    "},
        {"20021231", "9d", false, true, "20021231 "},
        // Unknown type letters and date classes.
        {"abc", "5R", false, false, NONE},
        {"abc", "5q", false, false, NONE},
        {"20021231", "8dx", false, false, NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " in " + c.format);
        fmt_labels = c.labels;
        // Captured anew for each row, so that a message can be tied to the format that caused it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(fmtextern(c.value, c.format, c.raw), c.shown);
        const std::string err = testing::internal::GetCapturedStderr();
        // A rejected format must be reported as well as refused, and an accepted one must stay
        // silent.
        if (c.shown)
            EXPECT_EQ(err, "");
        else
            EXPECT_NE(err, "");
    }
    // Without a format the value comes back unpadded. This case stands outside the table because
    // the trace text above cannot be built from a null format.
    EXPECT_EQ(fmtextern("any", nullptr, false), "any");
}

// The message quotes the whole format with its attributes, "5q;a=b", not just the part that was
// rejected. Both calls share one capture, so the order of the lines is checked too.
TEST_F(Format, ExternReportsUnknownFormats) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(fmtextern("x", "5q;a=b", false), NONE);
    EXPECT_EQ(fmtextern("20021231", "8d7", false), NONE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Format 5q;a=b - Unknown field type.\nFormat 8d7 - Unknown Date class.\n");
}

TEST_F(Format, WidthIsBounded) {
    // The 21 digits do not fit in 64 bits. The width has to stop at FMT_WIDTH_MAX instead of
    // wrapping round, and the single letter is padded up to it.
    const auto shown = fmtextern("x", "999999999999999999999", false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), static_cast<std::size_t>(FMT_WIDTH_MAX));
}

// What the C library makes of a value as a number of precision p: "%.*f"
// of strtod for a precision, else "%ld" of strtol for a value whose first
// non-blank is "-" and "%lu" of strtoul for any other; valid when the
// whole value was read and was in range.
std::pair<std::string, bool> printf_number(const std::string& v, int p) {
    const char* s = v.c_str();
    char* end = nullptr;
    // The strto functions set errno on a range error but do not clear it on success, so an old
    // ERANGE would make a good value look out of range.
    errno = 0;
    std::vector<char> buf;
    bool in_range = true;
    if (p > 0) {
        const double d = std::strtod(s, &end);
        // ERANGE can also mean underflow, which is accepted here: "1e-400" counts as valid,
        // "1e309" does not. The text "inf" gives infinity without ERANGE and so stays valid.
        in_range = !(errno == ERANGE && std::isinf(d));
        // The first call only measures; the extra byte is for the terminating null. A fixed buffer
        // would not do: "1e308" at precision 1100 takes 309 digits, the point and 1100 more.
        buf.resize(std::snprintf(nullptr, 0, "%.*f", p, d) + 1);
        std::snprintf(buf.data(), buf.size(), "%.*f", p, d);
    } else if (v.find_first_not_of(" \t\n\v\f\r") != std::string::npos &&
               v[v.find_first_not_of(" \t\n\v\f\r")] == '-') {
        // Negative values need their own branch because strtoul accepts a minus sign and wraps:
        // with a 64-bit long, "-42" would print as 18446744073709551574.
        const long l = std::strtol(s, &end, 10);
        in_range = errno != ERANGE;
        // A 64-bit value takes at most 20 characters with its sign, so 32 leaves room for the
        // terminating null.
        buf.resize(32);
        std::snprintf(buf.data(), buf.size(), "%ld", l);
    } else {
        // Text without a number also ends up here: "abc" converts to 0 with end still at the
        // start, which the return statement counts as invalid.
        const unsigned long u = std::strtoul(s, &end, 10);
        in_range = errno != ERANGE;
        buf.resize(32);
        std::snprintf(buf.data(), buf.size(), "%lu", u);
    }
    // The text is returned even for an invalid value: "12abc" gives "12" and false. Leading blanks
    // are skipped by the conversion but trailing ones are not, so " 42" is valid and "42 " is not.
    return {buf.data(), end != s && *end == '\0' && in_range};
}

TEST_F(Format, NumbersAreLaidOutAsPrintfLaysThemOut) {
    const std::vector<std::string> values = {
        "0", "-0", "-0.0", "0.0000001", "-0.004", "000123", "42", "-42", "+7",
        // Halfway cases in decimal that are not halfway in binary, and
        // ones that are exactly halfway (round to even).
        "0.125", "0.375", "2.5", "-2.5", "3.5", "1.005", "0.045", "123.455", "2.675", "-1.115",
        "0.5", "1.5", "1e-7", "9.9999999999", "999999.995",
        "1e3", "-1e-3", "1E+2", "0x1p4", "3.14159265358979323846", "-123456789.987654321",
        "1e22", "1e23", "1e300", "-1e308", "1e309", "-1e309", "1e-320", "4.9e-324", "1e-400",
        "nan", "-nan", "NaN(123)", "inf", "-Infinity",
        "9223372036854775807", "-9223372036854775808", "-9223372036854775809",
        "9999999999999999999", "18446744073709551615", "18446744073709551616", "99999999999999999999",
        " 42", "42 ", "\t-7.5", " -", "-", ".", "abc", "12abc", "1.2.3", "1,5", "--1",
    };
    // Precision 0 takes the integer branch of printf_number. The large ones go past the last exact
    // digit of a double: the smallest, 4.9e-324, has 1074 decimals.
    const std::vector<int> precisions = {0, 1, 2, 3, 6, 17, 60, 400, 1100};
    for (const std::string& v : values) {
        for (int p : precisions) {
            SCOPED_TRACE("\"" + v + "\" at precision " + std::to_string(p));
            const auto [want, valid] = printf_number(v, p);
            // Precision 0 is written without a digit, so the formats run "N", "N1", "N2" and so
            // on.
            const std::string n = "N" + (p > 0 ? std::to_string(p) : std::string());
            // The same number goes through three functions. fmtintern ignores the width of 0;
            // fmtextern gets a width that none of these values fills, so nothing is cut, and raw
            // so that no padding follows; fmtcheck must complain exactly when the C library did
            // not read the whole value or found it out of range.
            EXPECT_EQ(fmtintern(v, ("0" + n).c_str()), want);
            EXPECT_EQ(fmtextern(v, ("32767" + n).c_str(), true), want);
            EXPECT_EQ(fmtcheck(v, ("10" + n).c_str()).has_value(), !valid);
        }
    }
    // The largest precision a format takes.
    for (const char* v : {"1e308", "-0.1", "x"}) {
        SCOPED_TRACE(v);
        // A precision of 99999 is held to FMT_WIDTH_MAX, so the expected text is printed with that
        // precision.
        EXPECT_EQ(fmtintern(v, "0N99999"), printf_number(v, static_cast<int>(FMT_WIDTH_MAX)).first);
    }
}

// Each call adds its part behind what is there: "    3.14", "02/01/26  ", "tool>" and, being raw,
// "7" without padding.
TEST_F(Format, ExternIntoAppendsAndLeavesTheBufferAloneOnAnUnknownFormat) {
    std::string out = "head|";
    ASSERT_TRUE(fmtextern_into(out, "3.14159", "8n2", false));
    ASSERT_TRUE(fmtextern_into(out, "20260102", "10d", false));
    ASSERT_TRUE(fmtextern_into(out, "toolongtext", "5s", false));
    ASSERT_TRUE(fmtextern_into(out, "7", "4N", true));
    EXPECT_EQ(out, "head|    3.1402/01/26  tool>7");
    // Only keeps the two expected messages out of the test output; their wording is checked in
    // ExternReportsUnknownFormats.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fmtextern_into(out, "x", "5q", false));
    EXPECT_FALSE(fmtextern_into(out, "20021231", "8d7", false));
    testing::internal::GetCapturedStderr();
    // "8d7" is refused only at its date class, after the type letter was recognised, and even then
    // no part of the date may be left in the buffer.
    EXPECT_EQ(out, "head|    3.1402/01/26  tool>7");
}

struct CheckCase {
    const char* value;
    const char* format;
    // The exact message, or VALID when the value is accepted.
    std::optional<std::string> message;
};

TEST_F(Format, CheckMessages) {
    // Applies to plain, "s", "l" and "r" columns. A "t" column takes quotes and limits only what
    // follows a backslash, and a "p" column takes both characters.
    const std::string bad_char = "Illegal character (\" or \\).";
    const std::string bad_backslash =
        "Backslash followed by \"0\" or lowercase letter not permitted";
    const std::string bad_number = "Illegal Number.";
    const std::string bad_date = "Illegal Date or Time.";
    // Two-digit years run from 1970 to 2069: "1/1/69" passes because it means 2069, while
    // "1/1/1969" is out of range. The time may be missing in a "dt" column but is refused in a "d"
    // column. An empty value passes even in an unknown format.
    const std::vector<CheckCase> cases = {
        {"a\"b", "10", bad_char},
        {"a\\b", "10s", bad_char},
        {"a\"", "10l", bad_char},
        {"a\"", "10r", bad_char},
        {"a\"", "10;x=y", bad_char},
        {"plain text", "10", VALID},
        {"a\"b", "10t", VALID},
        {"a\\0", "10t", bad_backslash},
        {"a\\n", "10t", bad_backslash},
        {"a\\N", "10t", VALID},
        {"a\\", "10t", VALID},
        {"\"\\", "10p", VALID},
        // Numbers.
        {"12", "5n", VALID},
        {"-12", "5N", VALID},
        {"+12", "5n", VALID},
        {" 12", "5n", VALID},
        {"12 ", "5n", bad_number},
        {"12x", "5n", bad_number},
        {"x", "5n", bad_number},
        {"-", "5n", bad_number},
        {"1.5", "5n", bad_number},
        {"1.5", "5n2", VALID},
        {"-1e3", "5N2", VALID},
        {"1.5.", "5n2", bad_number},
        {"99999999999999999999999", "5n", bad_number},
        {"-99999999999999999999", "5N", bad_number},
        {"1e999", "5n2", bad_number},
        // Dates.
        {"31/12/02", "8d", VALID},
        {"31.12.2002", "8d", VALID},
        {"1-2-3", "8d0", VALID},
        {"31/12/02", "8d;col=red", VALID},
        {"31/02/02", "8d", bad_date},
        {"31/04/02", "8d", bad_date},
        {"29/02/04", "8d", VALID},
        {"29/02/03", "8d", bad_date},
        {"29/02/2000", "8d", VALID},
        {"1/1/69", "8d", VALID},
        {"1/1/1969", "8d", bad_date},
        {"1/1/70", "8d", VALID},
        {"31/12/2069", "8d", VALID},
        {"1/1/2070", "8d", bad_date},
        {"1/13/02", "8d", bad_date},
        {"0/12/02", "8d", bad_date},
        {"-1/12/02", "8d", bad_date},
        {"31/12/02x", "8d", bad_date},
        {"31/12/02 10:00", "8d", bad_date},
        {"31/12/02 23:59:59", "17dt", VALID},
        {"31/12/02", "17dt", VALID},
        {"31/12/02 24:00:00", "17dt", bad_date},
        {"31/12/02 10:60:00", "17dt", bad_date},
        {"31/12/02 10:00:60", "17dt", bad_date},
        {"31/12/02 10:00:00 x", "17dt", bad_date},
        // Unknown formats.
        {"31/12/02", "8dq", "Format 8dq - Unknown Date class."},
        {"x", "5q", "Format 5q - Unknown field type."},
        {"x", "5R", "Format 5R - Unknown field type."},
        // Empty values and no format.
        {"", "8d", VALID},
        {"", "5q", VALID},
        {"a\"b", nullptr, VALID},
    };
    for (const auto& c : cases) {
        // A null format is one of the cases, and adding a null pointer to a string is undefined,
        // hence the substitute text.
        SCOPED_TRACE(std::string(c.value) + " in " + (c.format ? c.format : "(null)"));
        EXPECT_EQ(fmtcheck(c.value, c.format), c.message);
    }
}

struct InternCase {
    const char* value;
    const char* format;
    std::optional<std::string> stored;
};

TEST_F(Format, InternEveryType) {
    // The type "R" is accepted here, although fmtextern and fmtcheck refuse it. The width does not
    // cut: "31.12.2002" is read whole in "8d". In a "p" column each backslash is stored as the
    // byte \001, which fmtextern turns back into a backslash.
    const std::vector<InternCase> cases = {
        {"  abc", "5", "  abc"},
        {"  abc", "5t", "  abc"},
        {"  abc", "5r", "abc"},
        {"  abc", "5R", "abc"},
        {"   ", "5r", ""},
        {"3.14159", "8n2", "3.14"},
        {"42", "5n", "42"},
        {"+42", "5N", "42"},
        {"-42", "5n", "-42"},
        {" -5", "5n", "-5"},
        {"1/2/03", "8d", "20030201"},
        {"31.12.2002", "8d", "20021231"},
        {" 1/2/70", "8d0", "19700201"},
        {"31/12/02 9:30:05", "17dt", "20021231.093005"},
        {"31/12/02", "17dt", "20021231.000000"},
        {"1/2/03", "8dx", NONE},
        {"a\\b\\", "5p", "a\001b\001"},
        {"x", "5q", NONE},
        {"", "5q", ""},
        {"1/2/03", nullptr, "1/2/03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " in " + (c.format ? c.format : "(null)"));
        EXPECT_EQ(fmtintern(c.value, c.format), c.stored);
    }
}

TEST_F(Format, EnteredValuesShowAsEntered) {
    // One value taken through check, storage and display in turn. "2.346" in "6n2" is stored as
    // "2.35" and shown as "  2.35"; "1.2.2003" is stored as "20030201" and shown as "01/02/03".
    struct Trip {
        const char* entered;
        const char* format;
        const char* shown;
    };
    const Trip trips[] = {
        {"31/12/02", "8d", "31/12/02"},
        {"1.2.2003", "8d", "01/02/03"},
        {"31/12/02 9:30:05", "17dt", "31/12/02-09:30:05"},
        {"a\\b", "3p", "a\\b"},
        {"2.346", "6n2", "  2.35"},
        {"  x", "3r", "  x"},
    };
    for (const auto& t : trips) {
        SCOPED_TRACE(t.entered);
        EXPECT_EQ(fmtcheck(t.entered, t.format), VALID);
        const auto stored = fmtintern(t.entered, t.format);
        // Stops here when nothing was stored, since the next line dereferences the result.
        ASSERT_TRUE(stored);
        EXPECT_EQ(fmtextern(*stored, t.format, false), t.shown);
    }
}

// Month-first dates: DB_DATEFMT is read once, so in a fresh process.
TEST_F(Format, MonthFirstDates) {
    // The threadsafe style starts the test program afresh for the child. A plain fork would
    // inherit the date order that an earlier test had already made the library read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            velkor::setenv("DB_DATEFMT", "us");
            int bad = 0;
            auto expect = [&bad](const std::optional<std::string>& got, const char* want) {
                // A failed EXPECT inside the child would not count in the parent. Mismatches are
                // therefore printed to stderr, which must match "^$", and counted for the exit
                // status.
                if (got != std::optional<std::string>(want)) {
                    std::fprintf(stderr, "got [%s] want [%s]\n", got ? got->c_str() : "(none)",
                                 want);
                    ++bad;
                }
            };
            if (!db_datefmt_us()) ++bad;
            expect(fmtextern("20021231", "8d", false), "12/31/02");
            expect(fmtextern("20021231.093005", "17dt", false), "12/31/02-09:30:05");
            expect(fmtintern("1/2/03", "8d"), "20030102");
            expect(fmtintern("12/31/02 9:30:05", "17dt"), "20021231.093005");
            if (fmtcheck("12/31/02", "8d")) ++bad;
            if (fmtcheck("31/12/02", "8d") != std::optional<std::string>("Illegal Date or Time."))
                ++bad;
            velkor::setenv("DB_DATEFMT", "D");  // read once: stays month-first
            expect(fmtextern("20021231", "8d", false), "12/31/02");
            std::exit(bad);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST_F(Format, DayFirstUnlessU) {
    // A fresh process again, for the same reason as in MonthFirstDates. The exit status is a truth
    // value: 0 only if the order is day-first and the date is shown that way.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            velkor::setenv("DB_DATEFMT", "european");
            std::exit(db_datefmt_us() || fmtextern("20021231", "8d", false) != "31/12/02");
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Format, ColumnAttributes) {
    // An attribute name may be shortened, in either case: "col" and "COL" find "colour", but "c"
    // is too short and "colours" too long. Quotes around a value go and an escaped quote inside is
    // unescaped. A blank value gives an empty string, while a list that cannot be parsed, such as
    // one with an open quote, gives NONE.
    struct Case {
        const char* format;
        const char* name;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"10s;col=red", "colour", "red"},
        {"10s;COL=red", "colour", "red"},
        {"10s;colour=red", "colour", "red"},
        {"10s;colours=red", "colour", NONE},
        {"10s;c=red", "colour", NONE},
        {"8d;scale=2;col=blue", "colour", "blue"},
        {"8d;scale=2;col=blue", "scale", "2"},
        {"10;sym='a b',col=\"x\\\"y\"", "colour", "x\"y"},
        {"10;sym='a b',col=\"x\\\"y\"", "symbol", "a b"},
        {"10;  col=  ", "colour", ""},
        {"10s", "colour", NONE},
        {"10s;size=3", "colour", NONE},
        {"10s;junk col=red", "colour", NONE},
        {"10s;col='red", "colour", NONE},
        {nullptr, "colour", NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format ? c.format : "(null)") + " / " + c.name);
        EXPECT_EQ(fmt_colinfo(c.format, c.name), c.value);
    }
}

}  // namespace
