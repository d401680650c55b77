#include "format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace velkor;

namespace {

// Day-first dates unless a test asks otherwise: the order is read once per
// process, so month-first cases run in a process of their own.
class DayFirst : public testing::Environment {
public:
    void SetUp() override { velkor::unsetenv("DB_DATEFMT"); }
};
const testing::Environment* const day_first = testing::AddGlobalTestEnvironment(new DayFirst);

const std::optional<std::string> VALID = std::nullopt;
const std::optional<std::string> NONE = std::nullopt;

class Format : public testing::Test {
protected:
    void SetUp() override { fmt_labels = false; }
    void TearDown() override { fmt_labels = false; }
};

struct ExternCase {
    const char* value;
    const char* format;
    bool raw;
    bool labels;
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
        testing::internal::CaptureStderr();
        EXPECT_EQ(fmtextern(c.value, c.format, c.raw), c.shown);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.shown)
            EXPECT_EQ(err, "");
        else
            EXPECT_NE(err, "");
    }
    EXPECT_EQ(fmtextern("any", nullptr, false), "any");
}

TEST_F(Format, ExternReportsUnknownFormats) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(fmtextern("x", "5q;a=b", false), NONE);
    EXPECT_EQ(fmtextern("20021231", "8d7", false), NONE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Format 5q;a=b - Unknown field type.\nFormat 8d7 - Unknown Date class.\n");
}

TEST_F(Format, WidthIsBounded) {
    const auto shown = fmtextern("x", "999999999999999999999", false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), static_cast<std::size_t>(FMT_WIDTH_MAX));
}

struct CheckCase {
    const char* value;
    const char* format;
    std::optional<std::string> message;
};

TEST_F(Format, CheckMessages) {
    const std::string bad_char = "Illegal character (\" or \\).";
    const std::string bad_backslash =
        "Backslash followed by \"0\" or lowercase letter not permitted";
    const std::string bad_number = "Illegal Number.";
    const std::string bad_date = "Illegal Date or Time.";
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
        ASSERT_TRUE(stored);
        EXPECT_EQ(fmtextern(*stored, t.format, false), t.shown);
    }
}

// Month-first dates: DB_DATEFMT is read once, so in a fresh process.
TEST_F(Format, MonthFirstDates) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            velkor::setenv("DB_DATEFMT", "us");
            int bad = 0;
            auto expect = [&bad](const std::optional<std::string>& got, const char* want) {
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
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            velkor::setenv("DB_DATEFMT", "european");
            std::exit(db_datefmt_us() || fmtextern("20021231", "8d", false) != "31/12/02");
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Format, ColumnAttributes) {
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
