// The menu file reader: records, flags, menu types and the collected
// errors of menu texts, read through a recording sink.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "menu.h"
#include "symbols.h"
#include "tmpdir.h"

using namespace velkor::menus;

namespace {

// The built programs (audit among them) first on PATH, before the reader
// looks anything up: the search path is kept for the process.
[[maybe_unused]] const bool path_set = [] {
    // Without VELKOR_BIN the current directory stands in. The system directories stay behind it
    // because tests look up and run programs such as sh.
    const char* bin = std::getenv("VELKOR_BIN");
    std::string path = std::string(bin ? bin : ".") + ":/usr/bin:/bin";
    ::setenv("PATH", path.c_str(), 1);
    return true;
}();

// Keeps what the reader reports instead of showing it, and only counts the waits, so no test stops
// for a key. Assigning a fresh object clears every list and counter at once.
class recording_sink : public menu_sink {
public:
    void error(const std::string& file, int line, int index, const std::string& text) override {
        files.push_back(file);
        indexes.push_back(index);
        errors.push_back(line ? "line " + std::to_string(line) + ": " + text : text);
    }
    void wait() override { ++waits; }
    void message(bool wait, const std::string& text) override {
        // The wait flag is folded into the text, so comparing one string checks both.
        messages.push_back((wait ? "wait: " : "") + text);
    }
    void clear_message() override { ++clears; }

    std::vector<std::string> errors, messages, files;
    std::vector<int> indexes;
    int waits = 0, clears = 0;
};

// Owns the sink and the menu record for one test. The reader is handed the sink's address, so the
// member must stay in place while it is registered.
class ReadMenu : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        set_sink(&sink_);
    }
    void TearDown() override {
        // Withdrawn here because sink_ is destroyed with the fixture, and a registered pointer to
        // it would outlive it.
        set_sink(nullptr);
        TempDirTest::TearDown();
    }

    // Reads the text as the menu file ./m.menu.
    int read(const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the reader opens it.
        std::ofstream("m.menu") << text;
        // A new record also puts drop_refused back to its default, so tests that need that flag
        // fill the record themselves instead of calling this method.
        menu_ = menu_rec{};
        // The name is given without ".menu". The reader finds m.menu from it, and errors name the
        // file in this short form.
        menu_.file = "./m";
        // Assigned in place: the address registered in SetUp stays valid, and the counts start
        // again for each read.
        sink_ = recording_sink{};
        return readmenu(menu_);
    }
    // at() throws when fewer options were read than a test expects, instead of reaching past the
    // end. The reference is good only until menu_ is replaced by the next read.
    const option_rec& opt(std::size_t i) const { return *menu_.options.at(i); }
    std::vector<std::string> labels() const {
        std::vector<std::string> v;
        for (const auto& o : menu_.options) v.push_back(o->label);
        return v;
    }

    recording_sink sink_;
    menu_rec menu_;
};

using strings = std::vector<std::string>;

// Writes a list as type(arg1|arg2) pieces in their stored order, with "-" for an absent argument.
// "set A 1" comes out as 3(A|1), so one comparison checks types, arguments and order.
std::string dirs(const directive_list& list) {
    std::string s;
    for (const auto& d : list) {
        s += std::to_string(d.type) + "(" + d.arg1.value_or("-") + "|" + d.arg2.value_or("-") + ")";
    }
    return s;
}

TEST(Keywords, TheTableIsSortedAndComplete) {
    // The order is that of the bytes: '#' comes before '%', and both before the letters.
    const std::vector<std::string_view> expected = {
        "#",       "#ident",   "%",        "action",   "after",     "application", "audit",   "before",
        "button",  "buttonbar", "capabilities", "cd",  "choose",    "clear",       "conditional", "confirm",
        "eval",    "help",     "icon",     "if",       "manual",    "menu",        "needtty", "noredraw",
        "noreturn", "notimeout", "option", "pause",    "prompt",    "pulldown",    "redraw",  "return",
        "set",     "submenu",  "tip",      "verify",   "wait",      "when",        "window"};
    const auto names = keyword_names();
    EXPECT_EQ(names, expected);
    // Each name is compared with the one before it. The strict comparison refuses duplicates as
    // well as a wrong order.
    for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]) << names[i];
}

TEST(NextWord, SplitsAtBlanksAndTabsAndCutsAtTheNewline) {
    std::string w;
    // Blanks before the word and between the word and the rest are skipped, but the blank and tab
    // that end the line stay in the rest. Only the newline is cut.
    auto rest = next_word(" \toption  A label \t\n", w);
    EXPECT_EQ(w, "option");
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, "A label \t");
    // A word with nothing after it gives no rest at all, which is how a missing argument can be
    // told from a present one.
    rest = next_word("menu\n", w);
    EXPECT_EQ(w, "menu");
    EXPECT_FALSE(rest);
    // A blank line must clear the word. Otherwise "menu" from the call before would still be in
    // it.
    rest = next_word("   \n", w);
    EXPECT_EQ(w, "");
    EXPECT_FALSE(rest);
}

TEST(BaseName, DropsTheDirectoryAndTheLastDot) {
    // The dot in the directory b.c must not count: only the part after the last slash is looked
    // at, and there only the last dot cuts.
    EXPECT_EQ(menu_base_name("/a/b.c/top.menu"), "top");
    EXPECT_EQ(menu_base_name("x.y.menu"), "x.y");
    EXPECT_EQ(menu_base_name("plain"), "plain");
}

// Lines before the first option belong to the menu, and the same keywords after an option line
// belong to that option. help therefore appears twice in the text and must land in two places.
TEST_F(ReadMenu, RecordsOptionsDirectivesAndFlags) {
    ASSERT_EQ(read("menu Main $USER\n"
                   "help menu help\n"
                   "manual man menu\n"
                   "if test -d /\n"
                   "set A 1\n"
                   "option List `date`\n"
                   "action ls -l\n"
                   "wait\n"
                   "pause\n"
                   "audit\n"
                   "noreturn\n"
                   "needtty\n"
                   "notimeout\n"
                   "return 0\n"
                   "help option help\n"
                   "button Btn\n"
                   "tip A tip\n"
                   "icon ic.png\n"
                   "capabilities APP:X | ALL\n"
                   "when [ -d / ]\n"
                   "option Sub\n"
                   "application\n"
                   "cd /tmp\n"
                   "prompt 10 NAME Your name\n"
                   "prompt V Value\n"
                   "choose C ls /\n"
                   "eval X=1 Y=2\n"
                   "confirm\n"
                   "confirm Really?\n"
                   "verify test -f x\n"
                   "  No such file x  \n"
                   "submenu other\n"),
              0)
        << testing::PrintToString(sink_.errors);
    EXPECT_TRUE(sink_.errors.empty());
    EXPECT_EQ(*menu_.title, "Main $USER");
    // The title is stored unexpanded. The flag records that it holds something to expand, here
    // $USER.
    EXPECT_TRUE(menu_.dynamic_title);
    EXPECT_EQ(*menu_.help, "menu help");
    EXPECT_EQ(*menu_.manual, "man menu");
    // if keeps its whole line as one argument, while set is split after the name into A and 1.
    EXPECT_EQ(dirs(menu_.directives), "4(test -d /|-)3(A|1)");
    EXPECT_TRUE(menu_.has_directives);
    EXPECT_EQ(menu_.type, MENU_NORMAL);
    EXPECT_EQ(menu_.count, 2);
    // The width is the mean label length in whole numbers: "List `date`" has 11 characters and
    // "Sub" has 3, so 14 / 2 gives 7.
    EXPECT_EQ(menu_.width, (11 + 3) / 2);

    const option_rec& a = opt(0);
    EXPECT_EQ(a.label, "List `date`");
    EXPECT_EQ(*a.action, "ls -l");
    EXPECT_EQ(*a.return_value, "0");
    EXPECT_EQ(*a.help, "option help");
    EXPECT_EQ(*a.button, "Btn");
    EXPECT_EQ(*a.tip, "A tip");
    EXPECT_EQ(*a.icon, "ic.png");
    EXPECT_EQ(*a.capabilities, "APP:X | ALL");
    // The when line goes to a list of its own, apart from the directives that the second option
    // collects.
    EXPECT_EQ(dirs(a.when), "9([ -d / ]|-)");
    EXPECT_EQ(a.flags, 0x1160 | OPT_WAIT | OPT_PAUSE | OPT_AUDIT | OPT_NORETURN | OPT_NEEDTTY | OPT_NOTIMEOUT);

    const option_rec& b = opt(1);
    EXPECT_EQ(*b.submenu, "other");
    // An option leads either to an action or to a submenu, so the action stays unset here.
    EXPECT_FALSE(b.action);
    // The directives keep the order of the file. A number before a prompt's name is joined to it,
    // so "10 NAME" becomes 10#NAME. A bare confirm has no argument at all, and the failure text of
    // verify loses the blanks around it.
    EXPECT_EQ(dirs(b.directives),
              "1(/tmp|-)2(10#NAME|Your name)2(V|Value)8(C|ls /)5(X=1 Y=2|-)6(-|-)6(Really?|-)"
              "7(test -f x|No such file x)");
    EXPECT_EQ(b.flags, 0x0160 | OPT_APPLICATION | OPT_HAS_DIRECTIVES);
}

TEST_F(ReadMenu, WindowClearAndRedrawChangeTheRunFlags) {
    // The lines are put after the action, since words such as clear are refused in an option that
    // has none yet. The first case, with no line added, gives the value that the others are
    // measured against.
    const struct {
        const char* lines;
        unsigned flags;
    } cases[] = {
        {"", 0x0160},
        {"window\n", 0x0168},
        {"window a\n", 0x0168},
        {"window e\n", 0x0160},
        {"window n\n", 0x0000},  // OPT_WINDOW gone: the repaint bit goes too
        {"clear\n", 0x0020},
        {"redraw\n", 0x0120},
        {"noredraw a\n", 0x0160},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(read(std::string("menu T\noption o\naction x\n") + c.lines), 0) << c.lines;
        // Starting from 0x0160, window adds 0x08, redraw takes away 0x40 and clear takes away
        // 0x0140. "window e" and "noredraw a" leave the value as it was.
        EXPECT_EQ(opt(0).flags, c.flags) << c.lines;
    }
}

// A later line can change the type, but not every line does. choose and prompt raise a plain menu
// to 1 and leave a button bar at 2, while application turns even a button bar into 1. A type given
// ahead of the menu line does not survive it. set counts only when its value holds a command in
// backquotes.
TEST_F(ReadMenu, MenuTypes) {
    const struct {
        const char* text;
        unsigned type;
    } cases[] = {
        {"menu T\nafter x\n", 1},
        {"menu T\nbefore true\n", 1},
        {"menu T\napplication\n", 1},
        {"menu T\nchoose V cmd\n", 1},
        {"menu T\nprompt V text\n", 1},
        {"menu T\nset V plain\n", 0},
        {"menu T\nset V `cmd`\n", 1},
        {"menu T\nbuttonbar\n", 2},
        {"menu T\nbuttonbar\nchoose V cmd\nprompt V t\n", 2},
        {"menu T\npulldown\n", 3},
        {"menu T\nbuttonbar\napplication\n", 1},
        {"buttonbar\nmenu T\n", 0},
    };
    for (const auto& c : cases) {
        // Every text is completed with an option and its action, because a menu without options is
        // refused and its type could not be checked.
        ASSERT_EQ(read(std::string(c.text) + "option o\naction x\n"), 0) << c.text;
        EXPECT_EQ(menu_.type, c.type) << c.text;
    }
    // In an option a pulldown records nothing in the terminal build.
    ASSERT_EQ(read("menu T\noption o\npulldown a b\naction x\n"), 0);
    EXPECT_FALSE(opt(0).button);
    EXPECT_FALSE(opt(0).tip);
}

TEST_F(ReadMenu, CommentsAndHashWords) {
    // "#", "#ident" and "%" are keywords of the table and count only as whole words, so a comment
    // needs a blank after its sign. Empty and blank lines are passed over.
    ASSERT_EQ(read("# a comment\n#ident \"@(#)x\"\n% another\n\n   \nmenu T\noption o\naction x\n"), 0);
    EXPECT_TRUE(sink_.errors.empty());
    // Without the blank the first word is "#comment", which is no keyword, and the read fails.
    EXPECT_EQ(read("menu T\n#comment\noption o\naction x\n"), -1);
    EXPECT_EQ(sink_.errors, strings{"line 2: unknown menu command - #comment"});
}

// Reading goes on after an error, so one text can give several, and each must carry its own line
// number. The arguments are counted after the optional number of a prompt: in "prompt 5 V" the V
// is the name and the text is missing.
TEST_F(ReadMenu, ErrorsAreCollectedWithTheirLines) {
    const struct {
        std::string text;
        strings errors;
    } cases[] = {
        {"menu T\noption o\nwait\naction x\n", {"line 3: \"wait\" only allowed with an action"}},
        {"menu T\noption o\naction x\nsubmenu s\n", {"line 4: \"submenu\" not allowed with an action"}},
        {"menu T\naction x\noption o\naction x\n", {"line 2: \"action\" only allowed within an option"}},
        {"menu T\noption o\nafter x\naction x\n", {"line 3: \"after\" not allowed within an option"}},
        {"menu T\noption o\naction\n", {"line 3: action - missing argument"}},
        {"menu T\noption o\naction x\npause now\n", {"line 4: pause - no arguments allowed"}},
        {"menu T\nmenu U\noption o\naction x\n", {"line 2: menu already specified"}},
        {"menu T\noption o\naction x\nreturn 0x\n", {"line 4: non numeric return code"}},
        {"menu T\noption o\naction x\nnoredraw x\n", {"line 4: noredraw - illegal parameter"}},
        {"menu T\noption o\naction x\nwindow z\n", {"line 4: window - illegal parameter"}},
        {"menu T\noption o\ncapabilities A &\naction x\n", {"line 3: \"capabilities\" - bad capability expression"}},
        {"menu T\nbogus\noption o\nwait\nx y\n",
         {"line 2: unknown menu command - bogus", "line 4: \"wait\" only allowed with an action",
          "line 5: unknown menu command - x"}},
        // A keyword is the whole word: longer or shorter words are none.
        {"menu T\noptions o\nopt\nwaits\nc\noption o\naction x\n",
         {"line 2: unknown menu command - options", "line 3: unknown menu command - opt",
          "line 4: unknown menu command - waits", "line 5: unknown menu command - c"}},
        // A keyword before a tab, and one that ends the file.
        {"menu T\noption\to\nwait", {"line 3: \"wait\" only allowed with an action"}},
        {"menu T\nprompt\noption o\nprompt V\nprompt 5 V\nset\naction x\n",
         {"line 2: prompt - missing argument", "line 4: prompt - missing argument",
          "line 5: prompt - missing argument", "line 6: set - missing argument"}},
        {"menu T\noption o\nsubmenu s\nwhen\nconfirm\nclear\n",
         {"line 4: when - missing argument", "line 6: \"clear\" only allowed with an action"}},
        // A label that is too long still opens an option: its later lines
        // give no context errors of their own.
        {"menu T\noption \nwait\noption " + std::string(61, 'x') + "\naction x\nwait\n",
         {"line 2: option - missing argument", "line 3: \"wait\" only allowed with an action",
          "line 4: option string too long"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.text), -1) << c.text;
        EXPECT_EQ(sink_.errors, c.errors) << c.text;
        // The wait comes once for a read, not once for an error: the text with three errors still
        // gives one.
        EXPECT_EQ(sink_.waits, 1) << c.text;
        // A text with errors gives no message besides them, unlike a menu that merely has no
        // options.
        EXPECT_TRUE(sink_.messages.empty()) << c.text;
    }
    ASSERT_EQ(read("menu T\nx\ny\n"), -1);
    // The index counts the errors of one read from 1, independently of their line numbers, which
    // are 2 and 3 here.
    EXPECT_EQ(sink_.indexes, (std::vector<int>{1, 2}));
    EXPECT_EQ(sink_.files, (strings{"./m", "./m"}));
}

TEST_F(ReadMenu, LabelLimitsAndReturnCodes) {
    // 60 characters is the longest label accepted; the error cases above refuse one of 61.
    ASSERT_EQ(read("menu T\noption " + std::string(60, 'x') + "\naction x\nreturn 0\n"), 0);
    EXPECT_EQ(opt(0).label.size(), 60u);
    // A return code is kept as text, so "return 0" differs from an option without a return line.
    // The flags stay those of a plain option.
    EXPECT_EQ(*opt(0).return_value, "0");
    EXPECT_EQ(opt(0).flags, 0x0160);
    EXPECT_EQ(menu_.width, 60u);
}

TEST_F(ReadMenu, ConditionalsDropOptionsWithEverythingUpToTheNextOption) {
    // A bare name is looked up on PATH, an absolute one is tested where it stands, and "!" turns
    // the answer round. The dropped option holds a bogus line and a misplaced wait: the read
    // succeeds only because lines are skipped unchecked up to the next option.
    ASSERT_EQ(read("menu T\n"
                   "option in-path\nconditional sh\naction x\n"
                   "option not-in-path\nconditional no-such-program-xyz\nbogus line\nwait\naction x\n"
                   "option inverted-in\nconditional !sh\naction x\n"
                   "option inverted-out\nconditional !no-such-program-xyz\naction x\n"
                   "option absolute\nconditional /bin/sh\naction x\n"
                   "option absolute-missing\nconditional /no/such/prog\naction x\n"
                   "option last\naction x\n"),
              0)
        << testing::PrintToString(sink_.errors);
    EXPECT_EQ(labels(), (strings{"in-path", "inverted-out", "absolute", "last"}));
    // Options dropped by a conditional are not counted, so 4 remain of 7. Options refused by their
    // capabilities are treated differently and stay in the count.
    EXPECT_EQ(menu_.count, 4);
}

TEST_F(ReadMenu, RefusedOptionsAreLeftOutOnlyWhileNoMenuDirectiveCanGrantThem) {
    ::setenv("SEC_APP_YES", "yes", 1);
    // APP:YES is answered by the variable SEC_APP_YES. In the second expression SEC_APP_NO is not
    // set and !ALL is false, so neither side grants it until a set line supplies the variable.
    const std::string options = "option granted\ncapabilities APP:YES\naction x\n"
                                "option refused\ncapabilities APP:NO | !ALL\naction x\n"
                                "option plain\naction x\n";
    struct Case {
        std::string text;
        bool drop;
        strings labels;
    };
    const Case cases[] = {
        // Without the caller's request every option is read.
        {"menu T\n" + options, false, {"granted", "refused", "plain"}},
        {"menu T\n" + options, true, {"granted", "plain"}},
        // A directive of the menu before the options may change the rights.
        {"set SEC_APP_NO yes\nmenu T\n" + options, true, {"granted", "refused", "plain"}},
        // One after them makes the file be read again whole.
        {options + "menu T\nset SEC_APP_NO yes\n", true, {"granted", "refused", "plain"}},
    };
    for (const auto& c : cases) {
        // The steps of read() are repeated here because read() starts from a new record and would
        // lose drop_refused.
        std::ofstream("m.menu") << c.text;
        menu_ = menu_rec{};
        menu_.file = "./m";
        menu_.drop_refused = c.drop;
        sink_ = recording_sink{};
        ASSERT_EQ(readmenu(menu_), 0) << c.text << testing::PrintToString(sink_.errors);
        EXPECT_EQ(labels(), c.labels) << c.text;
        // Count and mean width are those of every option read.
        EXPECT_EQ(menu_.count, 3) << c.text;
        // The labels have 7, 7 and 5 characters, and 19 / 3 gives 6 whether or not the refused
        // option was left out.
        EXPECT_EQ(menu_.width, (7u + 7u + 5u) / 3u) << c.text;
        // A file that is read a second time must not record its set line twice, so the size stays
        // 1.
        EXPECT_EQ(menu_.directives.size(), c.text.find("set") == std::string::npos ? 0u : 1u) << c.text;
    }
    // A refused option's own directives and lines go with it; a file whose
    // options are all refused still reads, for the screen to say so.
    ASSERT_EQ(read("menu T\noption a\ncapabilities NOPE\nset X y\naction x\n"), 0);
    menu_ = menu_rec{};
    menu_.file = "./m";
    menu_.drop_refused = true;
    ASSERT_EQ(readmenu(menu_), 0);
    // The list is empty, yet the read returned 0. A file that never had an option returns -1
    // instead, and the count of 1 keeps the two apart.
    EXPECT_TRUE(menu_.options.empty());
    EXPECT_EQ(menu_.count, 1);
    ::unsetenv("SEC_APP_YES");
}

TEST_F(ReadMenu, AnOptionAfterARefusedOneStartsAsIfAlone) {
    // The record of a refused option that had every line is used again for
    // the next option: nothing of it may stay.  An expression answered
    // again by a later capabilities line is the one kept.
    const std::string kept = "option k\ncapabilities ALL\nsubmenu s\n"
                             "option k2\ncapabilities NO\ncapabilities ALL\naction x\n";
    // Like read(), but asks for refused options to be dropped, which must be set after the record
    // is renewed.
    const auto read_dropping = [&](const std::string& text) {
        std::ofstream("m.menu") << text;
        menu_ = menu_rec{};
        menu_.file = "./m";
        menu_.drop_refused = true;
        sink_ = recording_sink{};
        return readmenu(menu_);
    };
    ASSERT_EQ(read_dropping("menu T\n" + kept), 0);
    // The options are copied by value, since the next read replaces menu_ together with the
    // records it holds.
    std::vector<option_rec> alone;
    for (const auto& o : menu_.options) alone.push_back(*o);
    // The refused option carries lines for nearly every field, so a field that is not reset shows
    // up in the comparison with the copies.
    ASSERT_EQ(read_dropping("menu T\noption r\ncapabilities NO\naction a\nhelp h\nmanual m\nbutton b\n"
                            "icon i\ntip t\nreturn 3\nwhen w\ncd /\nconfirm\nneedtty\nwindow\naudit\n"
                            "application\nnoreturn\n" +
                            kept),
              0)
        << testing::PrintToString(sink_.errors);
    // The loop below indexes both lists side by side, so a wrong number of options has to stop the
    // test here.
    ASSERT_EQ(labels(), (strings{"k", "k2"}));
    for (std::size_t i = 0; i < alone.size(); ++i) {
        const option_rec& o = opt(i);
        EXPECT_EQ(o.label, alone[i].label);
        EXPECT_EQ(o.action, alone[i].action) << i;
        EXPECT_EQ(o.submenu, alone[i].submenu) << i;
        EXPECT_EQ(o.capabilities, alone[i].capabilities) << i;
        EXPECT_EQ(o.flags, alone[i].flags) << i;
        EXPECT_EQ(o.cap_answer, alone[i].cap_answer) << i;
        EXPECT_TRUE(o.directives.empty() && o.when.empty()) << i;
        EXPECT_FALSE(o.return_value || o.help || o.manual || o.button || o.icon || o.tip) << i;
    }
    // k2 is refused by its first capabilities line and granted by its second. It is kept, so the
    // decision can't fall before the whole option has been read.
    EXPECT_EQ(opt(1).capabilities, std::optional<std::string>("ALL"));
}

TEST_F(ReadMenu, VerifyTakesTheNextLine) {
    ASSERT_EQ(read("menu T\noption o\nverify false\n" + std::string(150, 'y') + "\naction x\n"), 0);
    ASSERT_EQ(opt(0).directives.size(), 1u);
    // The failure text is cut to 99 characters. The rest of the 150 is discarded, and the action
    // line after it is read as usual.
    EXPECT_EQ(*opt(0).directives[0].arg2, std::string(99, 'y'));
    EXPECT_EQ(*opt(0).action, "x");

    // As the last line it records nothing; the line after it is counted.
    ASSERT_EQ(read("menu T\noption o\naction x\nverify false\n"), 0);
    EXPECT_TRUE(opt(0).directives.empty());
    EXPECT_EQ(read("menu T\nverify false\nfailure text\nbad\n"), -1);
    EXPECT_EQ(sink_.errors, strings{"line 4: unknown menu command - bad"});
}

TEST_F(ReadMenu, TheLastLineWithoutANewlineIsRead) {
    ASSERT_EQ(read("menu T\noption o\naction echo last"), 0);
    EXPECT_EQ(*opt(0).action, "echo last");
    // The backslash and the newline together become one blank. The next line begins with a blank
    // of its own, which gives two in the label.
    ASSERT_EQ(read("menu T\noption o\\\n continued\naction x\n"), 0);
    EXPECT_EQ(opt(0).label, "o  continued");
}

TEST_F(ReadMenu, ALongLineIsHandedOverInPieces) {
    // 1500 bytes: the first 1023 are an over-long option line, the rest
    // comes as a line of its own.
    const std::string line = "option " + std::string(1493, 'z');
    EXPECT_EQ(read("menu T\n" + line + "\n"), -1);
    EXPECT_EQ(sink_.errors, (strings{"line 2: option string too long",
                                     "line 3: unknown menu command - " + std::string(1500 - 1023, 'z')}));
}

TEST_F(ReadMenu, EmptyMenusMissingFilesAndTheDefaults) {
    // A menu without options fails without any error: the caller gets -1, one message that waits,
    // and one clearing of it.
    EXPECT_EQ(read("menu Only a title\n"), -1);
    EXPECT_TRUE(sink_.errors.empty());
    EXPECT_EQ(sink_.messages, strings{"wait: This option is not supported on your system"});
    EXPECT_EQ(sink_.clears, 1);

    // Without a menu line the title falls back to "Untitled". The labels of 1 and 3 characters
    // give a width of 2.
    ASSERT_EQ(read("option a\naction x\noption bcd\naction y\n"), 0);
    EXPECT_EQ(*menu_.title, "Untitled");
    EXPECT_EQ(menu_.width, 2u);

    // An option before the menu line is kept.
    ASSERT_EQ(read("option a\naction x\nmenu T\nhelp h\noption b\naction y\n"), 0);
    EXPECT_EQ(labels(), (strings{"a", "b"}));
    // The menu line turns the context back to the menu, so this help belongs to it and not to
    // option a before it.
    EXPECT_EQ(*menu_.help, "h");

    // Filled without read(), so the sink is not cleared. The read before left no errors and no
    // waits in it, and both checks below see only this call.
    menu_ = menu_rec{};
    menu_.file = "./missing";
    EXPECT_EQ(readmenu(menu_), -1);
    EXPECT_EQ(sink_.errors, strings{"could not open menu file \"./missing\""});
    EXPECT_EQ(sink_.waits, 1);
}

TEST_F(ReadMenu, GuiModeTakesPulldownButtonsByTheServersVersionAndTheMenuIcon) {
    gui_mode = true;
    gui_version = 5;
    // With version 5 the first word becomes the button and the rest is dropped. From the 6 set
    // below, the button is the fixed word PULLDOWN and the whole text goes to the tip.
    ASSERT_EQ(read("menu T\nicon top.xpm\noption o\npulldown Files and folders\naction x\n"), 0);
    EXPECT_EQ(opt(0).button.value_or("-"), "Files");
    EXPECT_FALSE(opt(0).tip);
    ASSERT_TRUE(menu_.icon);
    EXPECT_EQ(*menu_.icon, "top.xpm");
    gui_version = 6;
    ASSERT_EQ(read("menu T\noption o\npulldown Files and folders\naction x\n"), 0);
    EXPECT_EQ(opt(0).button.value_or("-"), "PULLDOWN");
    EXPECT_EQ(opt(0).tip.value_or("-"), "Files and folders");
    EXPECT_EQ(read("menu T\noption o\npulldown\naction x\n"), -1);
    EXPECT_EQ(sink_.errors, strings{"line 3: pulldown - missing argument"});
    // These are globals that outlive the test. The menu type test relies on a pulldown recording
    // nothing outside GUI mode.
    gui_mode = false;
    gui_version = 0;
}

TEST_F(ReadMenu, GuiModeReportsOnStandardError) {
    stderr_sink gui;
    // Replaces the recording sink for this test, so sink_ receives nothing and the captured output
    // is what gets checked.
    set_sink(&gui);
    std::ofstream("m.menu") << "menu T\nbogus\noption o\nwait\n";
    menu_ = menu_rec{};
    menu_.file = "./m";
    testing::internal::CaptureStderr();
    EXPECT_EQ(readmenu(menu_), -1);
    menu_ = menu_rec{};
    menu_.file = "./missing";
    EXPECT_EQ(readmenu(menu_), -1);
    std::ofstream("e.menu") << "menu T\n";
    menu_ = menu_rec{};
    menu_.file = "./e";
    EXPECT_EQ(readmenu(menu_), -1);
    // The three reads follow one another in a single capture. The heading with the file name comes
    // once, before the errors that have lines; the failed open and the menu without options print
    // their text alone.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Errors found in ./m\n"
              "line 2: unknown menu command - bogus\n"
              "line 4: \"wait\" only allowed with an action\n"
              "could not open menu file \"./missing\"\n"
              "This option is not supported on your system\n");
}

TEST_F(ReadMenu, AMenuCommandIsReadFromItsOutput) {
    // The doubled backslashes leave \n in the script, and printf turns them into line ends when it
    // runs.
    std::ofstream("gen.sh") << "printf 'menu Made\\noption one\\naction x\\n'\n";
    menu_ = menu_rec{};
    // A leading "!" makes the rest of the name a command whose output is read as the menu text.
    menu_.file = "!sh gen.sh";
    ASSERT_EQ(readmenu(menu_), 0);
    EXPECT_EQ(*menu_.title, "Made");
    EXPECT_EQ(labels(), strings{"one"});
}

TEST_F(ReadMenu, AuditIsLocatedOnceAndSetsTheTrail) {
    // An earlier test also reads audit lines. The state kept between reads is dropped so that this
    // test sees a first lookup, whatever ran before it.
    reset_reader_state();
    velkor::unsetenv("MENU_AUDIT");
    velkor::setenv("APPL_NAME", "");
    debug = 1;
    ASSERT_EQ(read("menu T\naudit\noption o\naction x\naudit\n"), 0);
    debug = 0;
    ASSERT_TRUE(audit_command);
    EXPECT_NE(audit_command->find("/audit"), std::string::npos);
    EXPECT_STREQ(std::getenv("MENU_AUDIT"), "./menu.log");
    // The text has one audit line for the menu and one for the option, yet the note comes only
    // once.
    EXPECT_EQ(sink_.messages, strings{"wait: Note - auditing to \"./menu.log\""});
    EXPECT_TRUE(menu_.audit);
    EXPECT_TRUE(opt(0).flags & OPT_AUDIT);
    EXPECT_EQ(read("menu T\naudit now\noption o\naction x\n"), -1);
    EXPECT_EQ(sink_.errors, strings{"line 2: audit - no arguments allowed"});
}

}  // namespace

TEST_F(ReadMenu, BlockReadingMatchesTheLineReaderAcrossBlocks) {
    // Lines of every length up to well past a line's limit, some joined by
    // a backslash, over several blocks of the reader: the options and the
    // errors must be those that reading line by line with velkor::getline
    // gives.
    std::string text = "menu T\n";
    // The help texts run from 1 to 97 characters, every seventh is continued by a backslash, and
    // every 401st gets 1100 more characters, which pushes it past the limit and leaves a tail.
    for (int i = 0; i < 3000; ++i) {
        text += "option L" + std::to_string(i) + "\naction a\nhelp ";
        text += std::string(static_cast<std::size_t>(i % 97 + 1), 'h');
        if (i % 7 == 0) text += "\\\nmore";
        if (i % 401 == 0) text += std::string(1100, 'x');
        text += "\n";
    }
    text += "option last\naction z";  // no final newline

    std::ofstream("plain.menu") << text;
    FILE* f = std::fopen("plain.menu", "r");
    ASSERT_NE(f, nullptr);
    strings helps, errors;
    std::string line, word;
    // Counts calls and not lines of the file, because the reader numbers its errors in the same
    // way: a joined line is one, and each piece of an over-long line is one.
    for (int n = 1;; ++n) {
        // At the end of the file the result is 0 but line may still hold a last line without a
        // newline. The loop therefore ends at once only when line is empty, and otherwise after
        // handling it.
        const int more = velkor::getline(line, LINE_SIZE, f);
        if (!more && line.empty()) break;
        const auto rest = next_word(line, word);
        // Only the tails of over-long lines begin with a word other than the four used in the
        // text, so these are the errors to expect.
        if (word == "help")
            helps.push_back(std::string(rest.value_or("")));
        else if (word != "menu" && word != "option" && word != "action")
            errors.push_back("line " + std::to_string(n) + ": unknown menu command - " + word);
        if (!more) break;
    }
    std::fclose(f);
    // Makes sure the text did produce such tails; otherwise two empty error lists would agree and
    // prove nothing.
    ASSERT_FALSE(errors.empty());

    // The read fails because of the tails, but the options are still filled in and can be
    // compared.
    EXPECT_EQ(read(text), -1);
    EXPECT_EQ(sink_.errors, errors);
    strings got;
    for (const auto& o : menu_.options)
        if (o->help) got.push_back(*o->help);
    EXPECT_EQ(got, helps);
    EXPECT_EQ(menu_.options.size(), 3001u);
    EXPECT_EQ(*menu_.options.back()->action, "z");
}
