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
    // The reset comes first so that it cannot undo the read_only flag set after it. A description
    // error ends the process inside parse_desc, so such texts belong in expect_desc_error.
    reset_form();
    form.read_only = read_only;
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(in, nullptr);
    parse_desc(in);
    std::fclose(in);
}

// The exact standard error of a description error, as a death-test pattern.
std::string exactly(const std::string& s) {
    // Characters with a meaning in a regular expression are escaped, so a message ending in
    // "HEIGHT." becomes "HEIGHT\." and its dot matches nothing but a dot. The anchors and the
    // newline reject output before or after the one message.
    std::string re = "^";
    for (char c : s) {
        if (std::strchr(".[]()*+?{}|^$\\", c)) re += '\\';
        re += c;
    }
    return re + "\n$";
}

void expect_desc_error(const std::string& text, const std::string& message, bool read_only = false) {
    // EXPECT_EXIT runs the parse in a child process, so the tables of the test process stay as
    // they were.
    EXPECT_EXIT(parse_text(text, read_only), testing::ExitedWithCode(2), exactly(message)) << text;
}

const prompt_field& field(int i) { return form.field_table[static_cast<std::size_t>(i)]; }

// The names of a statement's list, "=" marking field references.
std::string list_of(const field_exit& s) {
    std::string out;
    // A statement holds the index of its first entry in the shared var_table, and its list runs on
    // to the next EV_END. With a field A in the form, the list of "SET A,X three" reads "=A,X".
    for (std::size_t i = static_cast<std::size_t>(s.vars); form.var_table[i].kind != EV_END; ++i) {
        const exit_var& v = form.var_table[i];
        if (!out.empty()) out += ',';
        out += v.kind == EV_FIELD ? "=" + field(v.field).name : v.name;
    }
    return out;
}

}  // namespace

TEST(PromptKeyword, SpellingsByFirstLetterAndShortestForm) {
    // A correct prefix is not enough: the word must also reach the shortest form of its keyword.
    // "w" already means Warning while "wh" means When, and "seti" is Bad although "set" and
    // "setif" are both accepted. Letter case does not matter.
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
        // read_names moves p past what it consumed, so p then shows where the condition or value
        // begins. With false, blanks after a comma are skipped but a blank before one ends the
        // list: "A ,B cond" yields A and leaves " ,B cond".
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
    // The blank before the backslash stays and the join adds another, which makes two. A NOTNULL
    // without a condition is stored as an empty string.
    EXPECT_EQ(field(0).prompt_text, "a  b");
    EXPECT_EQ(field(0).notnull, "");
    // A second line missing at the end: the keyword's own line.
    expect_desc_error("FIELD A\nLENGTH 1\n\nVERIFY true", "Prompt: Error at line 4, field A - Unexpected EOF");
    // A field ended by the end of the text: the last line read.
    expect_desc_error("FIELD A\n\n", "Prompt: Error at line 2, field A - No LENGTH specified");
    expect_desc_error("# nothing\n", "Prompt: Error - No Fields specified!");
}

TEST(PromptLines, SecondLinesAreData) {
    // A statement that takes a second line reads it without looking for keywords. VERIFY takes
    // "FIELD B" as its message, SETIF takes "A,X FIELD" as names and value, and LOOKUP takes
    // "LENGTH" as its message, with the leading blanks removed. That leaves one line that starts a
    // field.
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
    // Starts with the FIELD and ACTION lines, and each step adds one, so the first text has three
    // lines. The field ends with the text, so its error reports the last line read.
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
    // WHEN false drops the first A although WHEN true stands before it, and its two statements go
    // with it. B then takes index 0 and the second A index 1. The form's own SET stays statement
    // 0, so B's statements start at 1 and A's at 2.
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
    // X and its end entry, then A, X and an end, then B and an end: 2 + 3 + 2 = 7. The five
    // entries of the dropped field's lists are not among them.
    EXPECT_EQ(form.var_table.size(), 7u);
}

TEST(PromptEndField, RepeatedNamesReferToTheFirst) {
    parse_text("FIELD A\nLENGTH 1\nFIELD A\nLENGTH 2\nCLEAR A\n");
    EXPECT_EQ(form.nfields, 2);
    EXPECT_EQ(find_field("A"), 0);
    EXPECT_EQ(form.var_table[0].field, 0);
}

TEST(PromptEndField, KindsAndEnterableFields) {
    // DISPLAY alone or with a true condition makes a display field, but together with CHOOSE the
    // field can still be entered. B and C are therefore the enterable ones, which gives first 1,
    // last 2 and, with no HOME line, home 1.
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
    // The dummy sits at index nfields and is not counted in it, so home and first field point one
    // past the counted fields.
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
    // parse_text is not used here because it resets the form itself and offers no way to set gui
    // between the reset and the parse.
    reset_form();
    form.gui = true;
    std::string text = "FIELD A\nLENGTH 1\nFRAME Address\nFIELD B\nLENGTH 1\nWHEN false\nFIELD C\nLENGTH 1\n";
    FILE* in = fmemopen(text.data(), text.size(), "r");
    parse_desc(in);
    std::fclose(in);
    EXPECT_TRUE(form.frames_seen);
    EXPECT_EQ(form.nfields, 2);
    EXPECT_EQ(field(1).name, "C");
    // The FRAME line under A applies to the field after it. That was B at index 1; once WHEN false
    // drops B, C takes over the index and the text with it.
    EXPECT_EQ(field(1).frame, "Address");  // kept from the dropped B
    EXPECT_EQ(field(1).gap, 0);
    EXPECT_EQ(field(0).prompt_text, std::nullopt);
    EXPECT_EQ(field(0).attributes, 0u);
}

// ---- Leaving a field, through a front end that records what is shown ----

namespace {

struct Recorder : front_end {
    std::vector<std::string> log;
    void field_error(int f, const std::string& m) override { log.push_back("error " + field(f).name + ": " + m); }
    void warning(int f, const std::string& m) override { log.push_back("warning " + field(f).name + ": " + m); }
    void message(const std::string& t) override { log.push_back("message " + t); }
    void show_value(int f, int w) override {
        // The value is read from the table at the time of the call, so the log shows what was
        // stored before the front end was told. The number is the width to draw.
        log.push_back("show " + field(f).name + " " + std::to_string(w) + " [" + field(f).value + "]");
    }
    void show_lookup(int f, const std::string& t) override { log.push_back("lookup " + field(f).name + " [" + t + "]"); }
};

// A form parsed and started as prompt starts it, the recorder in front.
struct Shown {
    Recorder rec;
    explicit Shown(const std::string& text) {
        // The recorder is attached last, so nothing from parsing or set_defaults reaches its log.
        // A second Shown in the same test resets the form and takes over form.front, after which
        // the first one records nothing more.
        parse_text(text);
        set_defaults();
        form.front = &rec;
    }
    // The form outlives this object, so the pointer is cleared before rec is destroyed.
    ~Shown() { form.front = nullptr; }
    // The user typed the value into field i.
    void type(int i, const std::string& v) {
        prompt_field& f = form.field_table[static_cast<std::size_t>(i)];
        // Assigning the state drops an earlier ST_VALIDATED, so the next leave_field checks the
        // field again. The environment is updated too, because conditions such as [ "$A" = stop ]
        // read the value there.
        f.value = v;
        f.state = ST_CHANGED;
        set_field_env(f, stored_form(f, v));
    }
    std::string log() {
        std::string out;
        for (const std::string& l : rec.log) out += l + "\n";
        rec.log.clear();
        return out;
    }
};

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "(unset)";
}

}  // namespace

TEST(PromptLeave, NotnullMessagesByKindAndUnchangedFieldsPass) {
    Shown s("FIELD A\nLENGTH 5\nNOTNULL\nFIELD B\nLENGTH 5\nNOTNULL [ -n \"$A\" ]\n");
    // Nothing was typed, yet A is checked, since a NOTNULL field starts out in ST_CHANGED.
    EXPECT_FALSE(leave_field(0));
    EXPECT_EQ(s.log(), "error A: You must enter a value in this field.\n");
    EXPECT_TRUE(leave_field(1)) << "the condition is false while A is empty";
    EXPECT_EQ(field(1).state, ST_VALIDATED);
    s.type(0, "x");
    EXPECT_TRUE(leave_field(0));
    // The pass above left B in ST_VALIDATED. Setting ST_CHANGED makes leave_field evaluate the
    // condition again, which is now true because A holds x.
    form.field_table[1].state = ST_CHANGED;
    EXPECT_FALSE(leave_field(1));
    EXPECT_EQ(s.log(), "error B: You must enter a value in this field.\n");
    // A field left without a change passes at once.
    form.field_table[1].state = 0;
    EXPECT_TRUE(leave_field(1));
    EXPECT_EQ(field(1).state, ST_VALIDATED);

    Shown t("FIELD S\nSUBPROMPT sub\nNOTNULL\nFIELD C\nACTION true\nNOTNULL\n");
    form.field_table[0].state = form.field_table[1].state = ST_CHANGED;
    EXPECT_FALSE(leave_field(0));
    EXPECT_FALSE(leave_field(1));
    EXPECT_EQ(t.log(), "error S: You must complete this sub-prompt.\nerror C: You must perform this action.\n");
}

TEST(PromptLeave, FormatCheckAndItsEcho) {
    Shown s("FIELD N\nFORMAT 5n echo\n");
    s.type(0, "12x");
    EXPECT_FALSE(leave_field(0));
    EXPECT_NE(s.log().find("error N: "), std::string::npos);
    s.type(0, "  42");
    EXPECT_TRUE(leave_field(0));
    // The leading blanks are gone from the stored value, while the display form is right-aligned
    // in five columns: three blanks and then 42.
    EXPECT_EQ(env("N"), "42");
    EXPECT_EQ(s.log(), "show N 5 [   42]\n") << "shown again in display form";
}

TEST(PromptLeave, DefaultSparesTheChecksUntilTouched) {
    Shown s("FIELD A\nLENGTH 5\nDEFAULT $D\nVERIFY false\nno\nFIELD B\nLENGTH 3\nTOUCH A\n");
    // The default was expanded once at the start (to nothing); $D set
    // later does not count.
    velkor::setenv("D", "abc");
    s.type(0, "abc");
    EXPECT_FALSE(leave_field(0));
    EXPECT_EQ(s.log(), "error A: no\n");

    Shown t("FIELD A\nLENGTH 5\nDEFAULT abc\nVERIFY false\nno\nFIELD B\nLENGTH 3\nTOUCH A\n");
    t.type(0, "abc");
    EXPECT_TRUE(leave_field(0)) << "equal to the default";
    // Leaving B runs its TOUCH A, which sets touched, so the same abc that passed a moment ago is
    // now put through VERIFY.
    t.type(1, "x");
    EXPECT_TRUE(leave_field(1));
    EXPECT_TRUE(field(0).touched);
    EXPECT_FALSE(leave_field(0)) << "a touched field goes through every check";
    EXPECT_EQ(t.log(), "error A: no\n");
    velkor::unsetenv("D");
}

TEST(PromptLeave, SelectValuesAndTheirMessages) {
    Shown s("FIELD P\nLENGTH 8\nSELECT `printf 'P1\\tOak\\nP22\\tAsh'`\nINFO 10\n");
    // P2 is just the start of the choice P22, and the whole value has to match. The text after the
    // tab is not part of the value; it is shown as the lookup.
    s.type(0, "P2");
    EXPECT_FALSE(leave_field(0));
    EXPECT_EQ(s.log(), "error P: \"P2\" is not a valid value\n");
    s.type(0, "P22");
    EXPECT_TRUE(leave_field(0));
    EXPECT_EQ(s.log(), "lookup P [Ash]\n");
}

TEST(PromptLeave, MatchAndVerifyStopTheStatementsWarningStopsOnce) {
    Shown s("FIELD A\nLENGTH 9\nMATCH ^[0-9]+$\nnot a number: $A\nSET X done\n"
            "FIELD B\nLENGTH 9\nWARNING [ \"$B\" -lt 10 ]\nbig: $B\nWARNING false\nsecond\nSET Y set\n");
    velkor::unsetenv("X");
    s.type(0, "1`echo x`");
    EXPECT_FALSE(leave_field(0));
    EXPECT_EQ(s.log(), "error A: not a number: 1`echo x`\n") << "the value is shown as it is";
    EXPECT_EQ(env("X"), "(unset)");
    s.type(1, "50");
    EXPECT_FALSE(leave_field(1));
    EXPECT_EQ(s.log(), "warning B: big: 50\n") << "only the first pending warning";
    EXPECT_EQ(env("Y"), "set") << "statements go on after a warning";
    EXPECT_TRUE(leave_field(1)) << "leaving again unchanged passes";
}

TEST(PromptLeave, AbortEndsWithItsStatusAndNoResults) {
    Shown s("FIELD A\nLENGTH 5\nABORT 5 [ \"$A\" = stop ]\n");
    s.type(0, "go");
    // The condition is false for go, so ABORT does nothing. With stop it ends the process with the
    // 5 given as its first argument and prints nothing on standard error.
    EXPECT_TRUE(leave_field(0));
    s.type(0, "stop");
    EXPECT_EXIT(leave_field(0), testing::ExitedWithCode(5), "^$");
}

TEST(PromptLeave, SetAndClearDrawIntoOtherFields) {
    Shown s("FIELD A\nLENGTH 9\nSET B,C,V $A\nFIELD B\nLENGTH 3\nFIELD C\nLENGTH 4\nCLEAR B\n");
    // Tabs split the expanded value over the names: B gets 1, C gets 2, V gets 3, and the 4 has no
    // name left. With 7 alone, C and V become empty.
    s.type(0, "1\t2\t3\t4");
    EXPECT_TRUE(leave_field(0));
    EXPECT_EQ(s.log(), "show B 1 [1]\nshow C 1 [2]\n");
    EXPECT_EQ(env("V"), "3") << "pieces beyond the names are dropped";
    EXPECT_EQ(field(1).state, ST_CHANGED) << "A's own bits: B must pass its checks";
    s.type(0, "7");
    EXPECT_TRUE(leave_field(0));
    EXPECT_EQ(s.log(), "show B 1 [7]\nshow C 1 []\n") << "the names beyond the pieces become empty";
    EXPECT_EQ(env("V"), "");
    s.type(2, "x");
    EXPECT_TRUE(leave_field(2));
    EXPECT_EQ(s.log(), "show B 1 []\n");
}

TEST(PromptLeave, TouchAndUntouch) {
    Shown s("FIELD A\nLENGTH 3\nTOUCH B\nUNTOUCH C\nFIELD B\nLENGTH 3\nFIELD C\nLENGTH 3\nNOTNULL\n");
    EXPECT_EQ(field(2).state, ST_CHANGED);
    s.type(0, "a");
    EXPECT_TRUE(leave_field(0));
    EXPECT_EQ(field(1).state, ST_CHANGED);
    EXPECT_TRUE(field(1).touched);
    EXPECT_EQ(field(2).state, ST_VALIDATED);
    EXPECT_TRUE(leave_field(2)) << "untouched: it passes without a value";
}

TEST(PromptLeave, ChangeFieldCutsAtNewlineAndSplitsTheLookup) {
    Shown s("FIELD A\nLENGTH 4\nFIELD L\nLENGTH 4\nINFO 6\nFIELD N\nLENGTH 3\nNULLVAL\n");
    // The field's value is cut to LENGTH 4, but the variable keeps the whole first line, abcdef.
    // The newline and what follows it reach neither.
    change_field(0, "abcdef\nsecond", ST_VALIDATED);
    EXPECT_EQ(field(0).value, "abcd");
    EXPECT_EQ(env("A"), "abcdef");
    change_field(0, "", ST_VALIDATED);
    // An empty value adds ST_CHANGED to the state passed in, unless the field has NULLVAL.
    EXPECT_EQ(field(0).state, ST_VALIDATED | ST_CHANGED);
    change_field(2, "", ST_VALIDATED);
    EXPECT_EQ(field(2).state, ST_VALIDATED) << "NULLVAL: an empty value is a value";
    EXPECT_EQ(s.log(), "show A 4 [abcd]\nshow A 4 []\nshow N 0 []\n") << "drawn over the old length";
    // The first piece becomes the value and the second the lookup text, cut to the six columns of
    // INFO; the third is dropped.
    change_field(1, "K1\tKey one\tx", ST_VALIDATED);
    EXPECT_EQ(env("L"), "K1");
    EXPECT_EQ(s.log(), "lookup L [Key on]\nshow L 2 [K1]\n");
}

TEST(PromptLeave, EntryFillsTheField) {
    Shown s("FIELD A\nLENGTH 8\nENTRY `echo today`\n");
    run_entry(0);
    EXPECT_EQ(field(0).value, "today");
    EXPECT_EQ(field(0).state, ST_CHANGED | ST_VALIDATED);
}

TEST(PromptNext, SkipConditionsAndTheEnds) {
    Shown s("FIELD A\nLENGTH 3\nFIELD D\nLENGTH 3\nDISPLAY\nFIELD B\nLENGTH 3\nSKIP [ \"$A\" = s ]\n"
            "FIELD C\nLENGTH 3\nSKIP [ \"$A\" = t ]\n");
    velkor::setenv("A", "");
    EXPECT_EQ(next_field(0, FORWARD, false), 2);
    velkor::setenv("A", "s");
    EXPECT_EQ(next_field(0, FORWARD, false), 3) << "SKIP is evaluated each time";
    EXPECT_EQ(next_field(3, BACKWARD, false), 0);
    EXPECT_EQ(s.log(), "");
    EXPECT_EQ(next_field(3, FORWARD, false), 3);
    // Three calls at the ends log two messages: with true as the last argument the cursor stays
    // where it is silently.
    EXPECT_EQ(next_field(3, FORWARD, true), 3);
    EXPECT_EQ(next_field(0, BACKWARD, false), 0);
    EXPECT_EQ(s.log(), "message At last field\nmessage At first field\n");
    velkor::setenv("A", "t");
    // C's own SKIP is now true, so the cursor cannot stay at the end; the search starts over and
    // stops at A without a message.
    EXPECT_EQ(next_field(3, FORWARD, false), 0) << "the field itself is skipped: again from the first";
    EXPECT_EQ(s.log(), "");
}
