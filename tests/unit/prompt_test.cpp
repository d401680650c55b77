// The form program's description parser and tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "prompt.h"

using namespace velkor::forms;

namespace {

// Parses a description held in memory into fresh tables.
void parse_text(const std::string& text, bool read_only = false) {
    reset_form();
    form.read_only = read_only;
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(in, nullptr);
    parse_desc(in);
    std::fclose(in);
}

// The exact standard error of a description error, as a death-test pattern.
std::string exactly(const std::string& s) {
    std::string re = "^";
    for (char c : s) {
        if (std::strchr(".[]()*+?{}|^$\\", c)) re += '\\';
        re += c;
    }
    return re + "\n$";
}

void expect_desc_error(const std::string& text, const std::string& message, bool read_only = false) {
    EXPECT_EXIT(parse_text(text, read_only), testing::ExitedWithCode(2), exactly(message)) << text;
}

const prompt_field& field(int i) { return form.field_table[static_cast<std::size_t>(i)]; }

// The names of a statement's list, "=" marking field references.
std::string list_of(const field_exit& s) {
    std::string out;
    for (std::size_t i = static_cast<std::size_t>(s.vars); form.var_table[i].kind != EV_END; ++i) {
        const exit_var& v = form.var_table[i];
        if (!out.empty()) out += ',';
        out += v.kind == EV_FIELD ? "=" + field(v.field).name : v.name;
    }
    return out;
}

}  // namespace

TEST(PromptKeyword, SpellingsByFirstLetterAndShortestForm) {
    struct Case {
        const char* word;
        keyword_id key;
    } cases[] = {
        {"fi", keyword_id::Field},       {"f", keyword_id::Bad},          {"w", keyword_id::Warning},
        {"wh", keyword_id::When},        {"wa", keyword_id::Warning},     {"sel", keyword_id::Select},
        {"se", keyword_id::Bad},         {"set", keyword_id::Set},        {"seti", keyword_id::Bad},
        {"setif", keyword_id::Setif},    {"notn", keyword_id::Notnull},   {"not", keyword_id::Bad},
        {"null", keyword_id::Nullval},   {"nodef", keyword_id::Nodefault}, {"node", keyword_id::Bad},
        {"ra", keyword_id::Radio},       {"un", keyword_id::Untouch},     {"he", keyword_id::Bad},
        {"hei", keyword_id::Height},     {"hel", keyword_id::Help},       {"lo", keyword_id::Bad},
        {"loc", keyword_id::Local},      {"loo", keyword_id::Lookup},     {"g", keyword_id::Gap},
        {"v", keyword_id::Verify},       {"FiElD", keyword_id::Field},    {"PROMPT", keyword_id::Prompt},
        {"pr", keyword_id::Bad},         {"DOCUMENTATION", keyword_id::Documentation},
        {"fields", keyword_id::Bad},     {"1field", keyword_id::Bad},     {"di", keyword_id::Display},
        {"mat", keyword_id::Match},      {"mai", keyword_id::Maintain},   {"ma", keyword_id::Bad},
    };
    for (const Case& c : cases) EXPECT_EQ(match_keyword(c.word), c.key) << c.word;
    EXPECT_EQ(match_keyword(std::string(80, 'f')), keyword_id::Bad);
}

TEST(PromptNames, ListsEndAtTheFirstNameNotEndedByAComma) {
    struct Case {
        const char* line;
        const char* names;
        const char* rest;
    } cases[] = {
        {"A,B cond\n", "A|B", " cond\n"},
        {"A, B,\tC cond\n", "A|B|C", " cond\n"},
        {"A ,B cond\n", "A", " ,B cond\n"},
        {"A\n", "A", "\n"},
        {"\n", "", "\n"},
    };
    for (const Case& c : cases) {
        reset_form();
        const char* p = c.line;
        velkor::vec names = read_names(p, false);
        std::string joined;
        for (const std::string& n : names) joined += (joined.empty() ? "" : "|") + n;
        EXPECT_EQ(joined, c.names) << c.line;
        EXPECT_STREQ(p, c.rest) << c.line;
    }
    reset_form();
    const char* p = "A B,C  D\n";
    EXPECT_EQ(read_names(p, true), (velkor::vec{"A", "B", "C", "D"}));
}

TEST(PromptNames, ClearTakesTheRestAsItsCondition) {
    parse_text("FIELD A\nLENGTH 1\nFIELD B\nLENGTH 1\nCLEAR A, B ,C true\nCLEAR A\n");
    ASSERT_EQ(form.stmt_table.size(), 2u);
    EXPECT_EQ(list_of(form.stmt_table[0]), "=A,=B");
    EXPECT_EQ(form.stmt_table[0].cond, ",C true");
    EXPECT_EQ(form.stmt_table[1].cond, std::nullopt);
}

TEST(PromptNames, TheVariableTableHolds499Entries) {
    // 249 names and the end entry fill 250 entries; a second list of 248
    // names and its end entry fill the table exactly.
    auto list = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string("V") + std::to_string(i);
        return s;
    };
    std::string desc = "SET " + list(249) + " x\nSET " + list(248) + " y\nFIELD A\nLENGTH 1\n";
    parse_text(desc);
    EXPECT_EQ(form.var_table.size(), 499u);
    expect_desc_error("SET " + list(249) + " x\nSET " + list(249) + " y\nFIELD A\nLENGTH 1\n",
                      "Prompt: Error at line 2 - Too many SET/CLEAR/TOUCH variables");
}

TEST(PromptLines, JoinedLinesCountOnceAndLastLineNeedsNoNewline) {
    // The joined pair is line 2; the bad keyword after it is line 3.
    expect_desc_error("FIELD A\nPROMPT a \\\nb\nbogus\n", "Prompt: Error at line 3, field A - Bad keyword");
    // An error in a joined line reports the line of its first part.
    expect_desc_error("\n# note\nbogus \\\nmore\n", "Prompt: Error at line 3 - Bad keyword");
    parse_text("FIELD A\nPROMPT a \\\nb\nLENGTH 4\nNOTNULL");
    EXPECT_EQ(field(0).prompt_text, "a  b");
    EXPECT_EQ(field(0).notnull, "");
    // A second line missing at the end: the keyword's own line.
    expect_desc_error("FIELD A\nLENGTH 1\n\nVERIFY true", "Prompt: Error at line 4, field A - Unexpected EOF");
    // A field ended by the end of the text: the last line read.
    expect_desc_error("FIELD A\n\n", "Prompt: Error at line 2, field A - No LENGTH specified");
    expect_desc_error("# nothing\n", "Prompt: Error - No Fields specified!");
}

TEST(PromptLines, SecondLinesAreData) {
    parse_text("FIELD A\nLENGTH 3\nVERIFY true\nFIELD B\nSETIF true\nA,X FIELD\nLOOKUP 5 \"\"\n   LENGTH\n");
    EXPECT_EQ(form.nfields, 1);
    EXPECT_EQ(form.stmt_table[0].message, "FIELD B");
    EXPECT_EQ(list_of(form.stmt_table[1]), "=A,X");
    EXPECT_EQ(form.stmt_table[1].value, "FIELD");
    ASSERT_TRUE(field(0).lookup);
    EXPECT_EQ(field(0).lookup->text, std::nullopt);
    EXPECT_EQ(field(0).lookup->message, "LENGTH");
}

TEST(PromptEndField, NotSupportedChecksInOrder) {
    // Each step adds one more attribute before the ACTION (a later SELECT
    // would make the field a select list); the error is always the first
    // in the order select, choose, entry, default, height, format,
    // nullval, hidden.
    struct Step {
        const char* line;
        const char* message;
    } steps[] = {
        {"HIDDEN\n", "hidden is not supported in this field type."},
        {"NULLVAL\n", "nullval is not supported in this field type."},
        {"FORMAT 5\n", "format is not supported in this field type."},
        {"HEIGHT 2\n", "height is not supported in this field type."},
        {"DEFAULT x\n", "default is not supported in this field type."},
        {"ENTRY x\n", "entry is not supported in this field type."},
        {"CHOOSE x\n", "choose is not supported in this field type."},
        {"SELECT x\n", "select is not supported in this field type."},
    };
    std::string attributes;
    int lines = 2;
    for (const Step& s : steps) {
        attributes += s.line;
        ++lines;
        expect_desc_error("FIELD A\n" + attributes + "ACTION run\n",
                          "Prompt: Error at line " + std::to_string(lines) + ", field A - " + s.message);
    }
    expect_desc_error("FIELD A\nLENGTH 4\nHEIGHT 3\n",
                      "Prompt: Error at line 3, field A - Field LENGTH must be a multiple of HEIGHT.");
    expect_desc_error("FIELD A\nLENGTH 4\nHEIGHT 2\nINFO 3\nSELECT a\n",
                      "Prompt: Error at line 5, field A - Multi-line LOOKUP fields are not supported.");
}

TEST(PromptEndField, DroppedFieldReleasesOnlyItsOwnEntries) {
    parse_text(
        "SET X one\n"
        "FIELD A\nLENGTH 2\nGAP\nWHEN true\nWHEN false\nHOME\nSET X,B two\nCLEAR B\n"
        "FIELD B\nLENGTH 3\nSET A,X three\n"
        "FIELD A\nLENGTH 4\nTOUCH B\n");
    EXPECT_EQ(form.nfields, 2);
    EXPECT_EQ(form.form_stmt_count, 1);
    ASSERT_EQ(form.stmt_table.size(), 3u);
    EXPECT_EQ(list_of(form.stmt_table[0]), "X");
    EXPECT_EQ(form.stmt_table[1].value, "three");
    EXPECT_EQ(list_of(form.stmt_table[1]), "=A,X");  // the field A that stayed
    EXPECT_EQ(list_of(form.stmt_table[2]), "=B");
    EXPECT_EQ(field(0).name, "B");
    EXPECT_EQ(field(0).gap, 1);  // the dropped field's gap stays
    EXPECT_EQ(field(0).first_stmt, 1);
    EXPECT_EQ(field(0).stmt_count, 1);
    EXPECT_EQ(field(1).first_stmt, 2);
    EXPECT_EQ(field(1).length, 4);
    EXPECT_EQ(form.home_field, 0);  // the dropped HOME is gone
    EXPECT_EQ(form.var_table.size(), 7u);
}

TEST(PromptEndField, RepeatedNamesReferToTheFirst) {
    parse_text("FIELD A\nLENGTH 1\nFIELD A\nLENGTH 2\nCLEAR A\n");
    EXPECT_EQ(form.nfields, 2);
    EXPECT_EQ(find_field("A"), 0);
    EXPECT_EQ(form.var_table[0].field, 0);
}

TEST(PromptEndField, KindsAndEnterableFields) {
    parse_text(
        "FIELD A\nLENGTH 1\nDISPLAY\n"
        "FIELD B\nLENGTH 1\nDISPLAY\nCHOOSE `echo x`\n"
        "FIELD C\nLENGTH 1\nLOCAL\n"
        "FIELD D\nLENGTH 1\nDISPLAY [ a = a ]\n");
    EXPECT_EQ(field(0).type, FT_DISPLAY);
    EXPECT_EQ(field(1).type, FT_CHOOSE_ONLY);
    EXPECT_EQ(field(3).type, FT_DISPLAY);
    EXPECT_TRUE(field(2).nodefault);
    EXPECT_EQ(form.first_field, 1);
    EXPECT_EQ(form.last_field, 2);
    EXPECT_EQ(form.home_field, 1);
    EXPECT_EQ(field(1).attributes & ATTR_UNDERLINE, ATTR_UNDERLINE);
    EXPECT_EQ(field(0).attributes & ATTR_UNDERLINE, 0u);
    EXPECT_EQ(field(0).prompt_text, "A");
}

TEST(PromptEndField, ReadOnlyLeavesOnlySubpromptsEnterable) {
    parse_text("FIELD A\nLENGTH 1\nHOME\nFIELD S\nSUBPROMPT sub\nFIELD B\nLENGTH 1\n", true);
    EXPECT_EQ(field(0).type, FT_DISPLAY);
    EXPECT_EQ(field(1).type, FT_SUBPROMPT);
    EXPECT_EQ(field(2).type, FT_DISPLAY);
    EXPECT_EQ(form.first_field, 1);
    EXPECT_EQ(form.home_field, 1);  // the HOME on A was cancelled
}

TEST(PromptEndField, DummyFieldForAFormWithNothingToEnter) {
    parse_text("FIELD A\nLENGTH 3\nDISPLAY\nFIELD B\nLENGTH 3\nDISPLAY true\n");
    EXPECT_EQ(form.nfields, 2);
    EXPECT_TRUE(form.read_only);
    EXPECT_EQ(form.home_field, 2);
    EXPECT_EQ(form.first_field, 2);
    EXPECT_EQ(field(2).type, FT_DUMMY);
    EXPECT_EQ(field(2).value, "1");
    EXPECT_EQ(field(2).notnull, "");
    EXPECT_TRUE(field(2).name.empty());
    EXPECT_TRUE(field(3).name.empty());  // the zeroed record after it
}

TEST(PromptEndField, TooManyFieldsWhenThe100thEnds) {
    std::string desc;
    for (int i = 0; i < 99; ++i) desc += "FIELD F" + std::to_string(i) + "\nLENGTH 1\n";
    parse_text(desc);
    EXPECT_EQ(form.nfields, 99);
    expect_desc_error(desc + "FIELD G\nLENGTH 1\n# end\n", "Prompt: Error at line 201, field G - Too many FIELDs");
}

TEST(PromptEndField, GuiRulesKeepFrameTexts) {
    reset_form();
    form.gui = true;
    std::string text = "FIELD A\nLENGTH 1\nFRAME Address\nFIELD B\nLENGTH 1\nWHEN false\nFIELD C\nLENGTH 1\n";
    FILE* in = fmemopen(text.data(), text.size(), "r");
    parse_desc(in);
    std::fclose(in);
    EXPECT_TRUE(form.frames_seen);
    EXPECT_EQ(form.nfields, 2);
    EXPECT_EQ(field(1).name, "C");
    EXPECT_EQ(field(1).frame, "Address");  // kept from the dropped B
    EXPECT_EQ(field(1).gap, 0);
    EXPECT_EQ(field(0).prompt_text, std::nullopt);
    EXPECT_EQ(field(0).attributes, 0u);
}
