// The form program's lookups, choosers and command fields, and the text
// that passes the separator to a nested form.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "prompt.h"
#include "tmpdir.h"

using namespace velkor::forms;

namespace {

// Looks the field up anew at each call, counting from 0 in the order of the description, so it
// reads the form started last.
const prompt_field& field(int i) { return form.field_table[static_cast<std::size_t>(i)]; }

// Tells a missing variable from an empty one, which several checks below depend on.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "(unset)";
}

// Writes each call from the form as one line of text, so that a single comparison checks the
// calls, their arguments and their order.
struct Recorder : front_end {
    std::string log;
    void field_error(int f, const std::string& m) override { log += "error " + field(f).name + ": " + m + "\n"; }
    void warning(int f, const std::string& m) override { log += "warning " + field(f).name + ": " + m + "\n"; }
    void message(const std::string& t) override { log += "message " + t + "\n"; }
    void show_value(int f, int) override { log += "show " + field(f).name + " [" + field(f).value + "]\n"; }
    void show_lookup(int f, const std::string& t) override { log += "lookup " + field(f).name + " [" + t + "]\n"; }
    void clear_lookup(int f) override { log += "clear " + field(f).name + "\n"; }
    void redraw() override { log += "redraw\n"; }
    // Empties the log as it returns it; each check then sees just the calls made since the one
    // before.
    std::string take() { return std::exchange(log, std::string()); }
};

// A form parsed and started as prompt starts it, in a private directory,
// the recorder in front.
class Commands : public TempDirTest {
protected:
    Recorder rec;
    // The case tables call this once a row to begin from a fresh form. The recorder is attached
    // last, after parsing and defaults.
    void start(const std::string& text) {
        reset_form();
        // The cast is harmless because a stream opened with "r" does not write to the buffer, and
        // it is closed before text can go away.
        FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        ASSERT_NE(in, nullptr);
        parse_desc(in);
        std::fclose(in);
        set_defaults();
        form.front = &rec;
    }
    void TearDown() override {
        // The form is global and outlives the fixture, so it must let go of the recorder before
        // that is destroyed.
        form.front = nullptr;
        TempDirTest::TearDown();
    }
};

}  // namespace

TEST(PromptSepOption, EveryCharacterReachesTheNestedFormExactly) {
    EXPECT_EQ(sep_option('s', '|'), "-s\"|\" ");
    EXPECT_EQ(sep_option('s', '"'), "-s\"\\\"\" ");
    // A backslash needs four: the backquotes reduce them to two, and the double quotes those to
    // one.
    EXPECT_EQ(sep_option('s', '\\'), "-s\"\\\\\\\\\" ");
    // Three backslashes precede the character. In backquotes the first two become one and the
    // third protects the character; what is left is one backslash and the character, which the
    // double quotes read as the character alone.
    EXPECT_EQ(sep_option('s', '`'), "-s\"\\\\\\`\" ");
    EXPECT_EQ(sep_option('s', '$'), "-s\"\\\\\\$\" ");
    // A single quote means nothing inside double quotes and goes through bare; the option letter
    // is the caller's.
    EXPECT_EQ(sep_option('x', '\''), "-x\"'\" ");
    // Through the expansion's backquote and the shell's double quotes, as
    // a nested form's command line gets it.
    for (char c : std::string("|\\`$\"';& \t*")) {
        // The brackets make a lost or added blank visible. Were the option split into two words,
        // printf would reuse its format and print two pairs of brackets.
        std::string got = velkor::glob("`printf '[%s]' " + sep_option('s', c) + "`");
        EXPECT_EQ(got, std::string("[-s") + c + "]") << "separator " << c;
    }
}

TEST_F(Commands, ResultsEvaluateBackByteForByteAndRunNothing) {
    // A nested form prints its values so; the calling form evaluates them.
    const std::vector<std::string> values = {
        "a\\", ";Z=`touch ran1`;", "it's", "\\'", "$(touch ran2)", "\"x\\\"", "a'\\''b",
        "x ", "\ttab", "'", "''", "\\", "back\\slash;", "$HOME", "a;b\nc",
    };
    form.result_flags = RES_NOEXPORT;
    for (std::size_t k = 0; k < values.size(); ++k) {
        char* text = nullptr;
        std::size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        ASSERT_NE(out, nullptr);
        const std::string name = "RT" + std::to_string(k);
        print_assign(out, name, values[k]);
        // A second assignment follows each value, so a quote left open by the first would swallow
        // or spoil it.
        print_assign(out, "AFTER", "next");
        std::fclose(out);
        // Otherwise the "next" of the round before would satisfy the check.
        velkor::unsetenv("AFTER");
        // The names returned must be exactly these two; a value that broke out of its quotes, as
        // ";Z=..." tries to, would add one.
        EXPECT_EQ(velkor::evalvars(text, true), (velkor::vec{name, "AFTER"})) << text;
        EXPECT_EQ(env(name.c_str()), values[k]) << text;
        EXPECT_EQ(env("AFTER"), "next") << text;
        std::free(text);
    }
    EXPECT_FALSE(exists("ran1"));
    EXPECT_FALSE(exists("ran2"));
}

TEST_F(Commands, LookupTextsAreCutToPrintableCharactersAndTheWidth) {
    start("FIELD C\nLENGTH 4\nINFO 8\n");
    // The width is the 8 of INFO, not the LENGTH of 4. A TAB becomes " - " when three places are
    // left: "abcde" and " - " fill 5 + 3 = 8 and the f is cut. After "abcdef" 9 would be needed,
    // so the TAB goes and g still fits. Other control characters are dropped.
    struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"abc", "abc"},
        {"0123456789", "01234567"},
        {"a\tb", "a - b"},
        {"abcde\tf", "abcde - "},  // three places left: the " - " fits
        {"abcdef\tg", "abcdefg"},  // two: the TAB is dropped
        {"a\x01\x7f" "b\nc", "abc"},
        {"", ""},
    };
    for (const auto& c : cases) {
        show_lookup(0, c.text);
        EXPECT_EQ(rec.take(), std::string("lookup C [") + c.shown + "]\n") << c.text;
        // Counts the characters after cutting, 8 for the ten digits; the flag below is set even
        // for an empty text.
        EXPECT_EQ(field(0).lookup->shown, static_cast<int>(std::string(c.shown).size()));
        EXPECT_TRUE(field(0).state & ST_LOOKUP_SHOWN);
    }
}

TEST_F(Commands, CheckLookupExpandsOnceAValueAndFailsAnEmptyLookup) {
    // The line after LOOKUP is its error message, expanded like the command. The second field's
    // command writes to a file and prints nothing, which makes its INFO come up empty.
    start("FIELD C\nLENGTH 4\nLOOKUP 12 `grep \"^$C \" codes | cut -d' ' -f2-`\nNo code $C\n"
          "FIELD I\nLENGTH 4\nINFO 12 `echo $I >>ran`\n");
    ASSERT_EQ(std::system("printf 'K1 Key one\\nK2 Key two\\n' >codes"), 0);
    form.field_table[0].value = "K2";
    // The command reads $C from the environment, and assigning the field's value directly does not
    // put it there.
    velkor::setenv("C", "K2");
    EXPECT_TRUE(check_lookup(0));
    EXPECT_EQ(rec.take(), "lookup C [Key two]\n");
    EXPECT_TRUE(check_lookup(0)) << "shown for this value already";
    EXPECT_EQ(rec.take(), "");

    form.field_table[0].value = "K9";
    // Overwriting the state also drops the mark that the lookup is shown, so the new value is
    // looked up again.
    form.field_table[0].state = ST_CHANGED;
    velkor::setenv("C", "K9");
    // Leaving the field runs the lookup: K9 is not in the file, so the empty result is shown first
    // and then the error.
    EXPECT_FALSE(leave_field(0));
    EXPECT_EQ(rec.take(), "lookup C []\nerror C: No code K9\n");

    // An empty value clears the area; an INFO that finds nothing passes.
    form.field_table[0].value.clear();
    EXPECT_TRUE(check_lookup(0));
    EXPECT_EQ(rec.take(), "clear C\n");
    form.field_table[1].value = "x";
    velkor::setenv("I", "x");
    EXPECT_TRUE(check_lookup(1));
    EXPECT_EQ(rec.take(), "lookup I []\n");
}

TEST_F(Commands, ChoosersByStatus) {
    struct Case {
        const char* choose;
        // Adds NULLVAL, which decides what empty output of a backquoted chooser means: with it the
        // value becomes empty, without it the old one stays.
        bool nullval;
        bool answer;
        const char* value;  // the field's value afterwards
        const char* log;
    } cases[] = {
        {"echo K1; echo second", false, true, "K1", "redraw\nshow F [K1]\n"},
        {"echo 'K2|Key two'", false, true, "K2", "redraw\nlookup F [Key two]\nshow F [K2]\n"},
        {"`printf 'K3|Three\\nK4'`", false, true, "K3", "redraw\nlookup F [Three]\nshow F [K3]\n"},
        {"`true`", false, true, "old", "redraw\n"},
        {"`true`", true, true, "", "redraw\nshow F []\n"},
        {"echo nothing here; exit 3", false, true, "old", "redraw\n"},
        {"echo 'Not today'; exit 1", false, false, "old", "redraw\nerror F: Not today\n"},
        {"exit 2", false, false, "old", "redraw\nerror F: No data to choose.\n"},
        {"echo oops >&2; exit 1", false, false, "old", "redraw\nerror F: oops\n"},
        {"kill -9 $$", false, false, "old", "redraw\nerror F: No data to choose.\n"},
        // The whole output is read: the chooser is not killed by a broken
        // pipe after its choice.
        {"echo K5; head -c 200000 /dev/zero | tr '\\0' x; echo; echo more", false, true, "K5",
         "redraw\nshow F [K5]\n"},
    };
    // Status 0 takes the first line, split at the separator into value and lookup text. Status 3
    // keeps the old value and still succeeds. Statuses 1 and 2 and a kill fail, with the first
    // line printed, also on standard error, or a default message.
    for (const Case& c : cases) {
        start(std::string("FIELD F\nLENGTH 4\nINFO 10\nCHOOSE ") + c.choose + (c.nullval ? "\nNULLVAL\n" : "\n"));
        // Set after start, which resets the form.
        form.sep_char = '|';
        form.field_table[0].value = "old";
        // Begins without ST_CHANGED, so finding it below shows that the choice set it.
        form.field_table[0].state = ST_VALIDATED;
        form.form_changed = false;
        EXPECT_EQ(run_choose(0), c.answer) << c.choose;
        EXPECT_EQ(field(0).value, c.value) << c.choose;
        EXPECT_EQ(rec.take(), c.log) << c.choose;
        const bool chose = std::string(c.value) != "old";
        EXPECT_EQ(form.form_changed, chose) << c.choose;
        if (chose) {
            EXPECT_EQ(field(0).state & (ST_CHANGED | ST_VALIDATED), ST_CHANGED | ST_VALIDATED) << c.choose;
        }
    }
    // The first line is read up to 1023 characters.
    start("FIELD F\nLENGTH 2000\nCHOOSE head -c 1500 /dev/zero | tr '\\0' y\n");
    // The chooser prints 1500 characters and the field allows 2000, so the 1023 found come from
    // the reading and not from the field's length.
    EXPECT_TRUE(run_choose(0));
    EXPECT_EQ(env("F"), std::string(1023, 'y'));
}

TEST_F(Commands, ValuesReachTheCommandsAsData) {
    // The chooser ends with 3, which leaves the value as typed for the action of the second field
    // to read.
    start("FIELD V\nLENGTH 40\nCHOOSE printf '%s' \"$V\" >chosen; exit 3\n"
          "FIELD A\nACTION printf '%s' \"$V\" >acted\n");
    const std::string typed = "`touch r1`$(touch r2);'\"\\ $HOME";
    form.field_table[0].value = typed;
    // Both commands get the text through the variable. The shell does not parse the result of "$V"
    // again, so backquotes and $( ) in it stay plain characters.
    set_field_env(field(0), typed);
    EXPECT_TRUE(run_choose(0));
    EXPECT_EQ(perform_field(1), 0);
    for (const char* file : {"chosen", "acted"}) {
        FILE* f = std::fopen(file, "r");
        ASSERT_NE(f, nullptr) << file;
        char buf[100] = {};
        EXPECT_EQ(std::string(buf, std::fread(buf, 1, sizeof buf, f)), typed) << file;
        std::fclose(f);
    }
    // These files would exist had either command substitution in the typed text been run.
    EXPECT_FALSE(exists("r1"));
    EXPECT_FALSE(exists("r2"));
}

TEST_F(Commands, ActionsKeepTheirLastLine) {
    struct Case {
        const char* action;
        int status;
        const char* value;
        const char* log;
    } cases[] = {
        {"echo one; echo two >&2; echo last", 0, "1", "message last\nredraw\n"},
        {"true", 0, "1", "redraw\n"},
        {"echo later; exit 3", 3, "", "message later\nredraw\n"},
        {"echo first; echo why; exit 1", 1, "", "error A: why\nredraw\n"},
        {"exit 4", 4, "", "error A: Action failed.\nredraw\n"},
        {"kill -TERM $$", 10, "", "error A: Action failed.\nredraw\n"},
    };
    // The last line of both output streams becomes a message for statuses 0 and 3 and an error for
    // the others, where silence gives "Action failed." Only status 0 sets the value to 1; a
    // command killed by SIGTERM is reported as 10.
    for (const Case& c : cases) {
        start(std::string("FIELD A\nACTION ") + c.action + "\nNOTNULL\n");
        form.form_changed = false;
        EXPECT_EQ(perform_field(0), c.status) << c.action;
        EXPECT_EQ(field(0).value, c.value) << c.action;
        // After a failure the variable must be present and empty; a missing one would read
        // "(unset)".
        EXPECT_EQ(env("A"), *c.value ? c.value : "") << c.action;
        // The field is marked changed even when the action fails, whereas the form as a whole
        // changes with status 0 alone.
        EXPECT_EQ(field(0).state, ST_CHANGED) << c.action;
        EXPECT_EQ(form.form_changed, c.status == 0) << c.action;
        EXPECT_EQ(rec.take(), c.log) << c.action;
    }
    // Done: leaving passes; not done, the NOTNULL message.
    start("FIELD A\nACTION exit 3\nNOTNULL\n");
    // Status 3 leaves the value empty without an error of its own, so the refusal comes from
    // NOTNULL on leaving.
    perform_field(0);
    EXPECT_FALSE(leave_field(0));
    EXPECT_EQ(rec.take(), "redraw\nerror A: You must perform this action.\n");

    // Checking values only: the action is not run.
    start("FIELD A\nACTION touch acted\n");
    form.check = form.verify_only = true;
    EXPECT_NE(perform_field(0), 0);
    EXPECT_FALSE(exists("acted"));
}

TEST_F(Commands, EditTakesTheFirstLineAndShowsTheFirstErrorLine) {
    struct Case {
        const char* edit;
        int status;
        const char* value;
        const char* log;
    } cases[] = {
        {"printf 'new value\\nsecond\\n'; echo note >&2; echo more >&2", 0, "new value",
         "message note\nredraw\n"},
        {"true", 0, "", "redraw\n"},
        {"echo ignored; echo kept >&2; exit 3", 3, "old", "message kept\nredraw\n"},
        {"echo ignored; echo why >&2; exit 2", 2, "old", "error E: why\nredraw\n"},
        {"exit 5", 5, "old", "error E: Edit command failed.\nredraw\n"},
    };
    // Standard output supplies the value and standard error the message, the first line of each.
    // Empty output with status 0 empties the value, unlike a chooser's. Other statuses keep "old";
    // 3 gives a message, the rest an error.
    for (const Case& c : cases) {
        start(std::string("FIELD E\nLENGTH 20\nEDIT ") + c.edit + "\n");
        form.field_table[0].value = "old";
        form.field_table[0].state = ST_VALIDATED;
        form.form_changed = false;
        EXPECT_EQ(perform_field(0), c.status) << c.edit;
        EXPECT_EQ(field(0).value, c.value) << c.edit;
        EXPECT_EQ(rec.take(), c.log) << c.edit;
        EXPECT_EQ(form.form_changed, c.status == 0) << c.edit;
        if (c.status == 0) {
            EXPECT_TRUE(field(0).state & ST_CHANGED) << c.edit;
        }
    }
}

TEST_F(Commands, MaintainUsesANewPrivateFileAndLeavesNothing) {
    // Puts the command's temporary directory inside the test's own, where leftovers can be seen.
    velkor::setenv("TMPDIR", dir_.c_str());
    // The command sees a name in a new directory of mode 0700 and no file
    // there yet; it writes the rows as the table store would.
    start("FIELD M\nMAINTAIN test ! -e \"$DB_TMPFILE\" || exit 9; "
          "stat -c %a \"${DB_TMPFILE%/*}\" >mode; "
          "printf '1\\tAda Lovelace\\n2\\tAlan\\n' >\"$DB_TMPFILE\"; echo done\n");
    // A file already there would have ended the command with 9, so the 0 also shows that only the
    // name was handed over.
    EXPECT_EQ(perform_field(0), 0);
    // Each row becomes a braced list and each TAB-separated column an element; one with a blank in
    // it gets braces of its own.
    EXPECT_EQ(env("M"), "{1 {Ada Lovelace}} {2 Alan}");
    EXPECT_TRUE(form.form_changed);
    EXPECT_EQ(rec.take(), "redraw\n");
    FILE* f = std::fopen("mode", "r");
    ASSERT_NE(f, nullptr);
    char mode[8] = {};
    ASSERT_NE(std::fgets(mode, sizeof mode, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(mode, "700\n");
    // The variable still holds the name after the command, which is how the directory is found and
    // seen to be removed.
    const std::string name = env("DB_TMPFILE");
    EXPECT_EQ(name.rfind(dir_ + "/prompt", 0), 0u) << name;
    struct stat st;
    EXPECT_NE(stat(name.substr(0, name.rfind('/')).c_str(), &st), 0) << "the directory is gone";

    struct Case {
        const char* maintain;
        int status;
        const char* log;
    } cases[] = {
        {"printf 'x\\n' >\"$DB_TMPFILE\"; echo busy; echo more; exit 1", 1, "error M: busy\nredraw\n"},
        {"printf 'x\\n' >\"$DB_TMPFILE\"; exit 2", 2, "error M: Maintain command failed.\nredraw\n"},
        {"printf 'x\\n' >\"$DB_TMPFILE\"; echo quiet; exit 3", 3, "redraw\n"},
        {"echo no file written", 0, "redraw\n"},
    };
    // The old list must survive both a failed command that did write rows and a successful one
    // that wrote no file. Status 1 reports the first line printed, and status 3 says nothing.
    for (const Case& c : cases) {
        start(std::string("FIELD M\nMAINTAIN ") + c.maintain + "\n");
        velkor::setenv("M", "{kept}");
        form.form_changed = false;
        EXPECT_EQ(perform_field(0), c.status) << c.maintain;
        EXPECT_EQ(env("M"), "{kept}") << c.maintain;
        EXPECT_FALSE(form.form_changed) << c.maintain;
        EXPECT_EQ(rec.take(), c.log) << c.maintain;
    }
    // Nothing is left in the temporary directory but the test's files.
    EXPECT_EQ(std::system("test \"$(ls)\" = mode"), 0);
    // The variable names this test's private directory and must not reach later tests in the same
    // process.
    velkor::unsetenv("TMPDIR");
}
