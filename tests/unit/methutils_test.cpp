// Units of methutils: one method list line into one method record.
#include <gtest/gtest.h>

#include <string>

#include "actodeck.h"

using velkor::meth_rec;

namespace {

// One row of the table below: a method list line and the values its record must hold afterwards;
// `what` names the row in a failure message.
struct parse_case {
    const char* what;
    std::string line;
    std::uint32_t flags;
    const char* form;
    int hotkey;
    int group;
    const char* class_name;
};

TEST(MethodParse, FlagsFormHotkeyAndGroup) {
    // Fields are split at tabs and counted from 0: flag words sit in field 5, the form in 6, the
    // hotkey in 10 and the group in 14. An empty form falls back to the first argument with ".pr"
    // added, so "orders" gives "orders.pr". The hotkey is the position of the upper case letter in
    // its field, so "adD_row" gives 2, and -1 stands for none. A group of 14 gives 1, while 9 and
    // text that is no number give 0.
    const parse_case cases[] = {
        {"choose_optional and prompt", "add_row\tAdd a row\tedit\tadd.sh\t\tchoose_optional,prompt", 0x200007,
         "orders.pr", -1, 0, "edit"},
        {"view", "v\tt\tc\tcmd\t\tview", 0xb0000, "orders.pr", -1, 0, "c"},
        {"lock", "v\tt\tc\tcmd\t\tlock", 0x208, "orders.pr", -1, 0, "c"},
        {"hotkey letter of the name", "add_row\tt\tEdit\tcmd\t\t\t\t\t\t\tadD_row", 0, "orders.pr", 2, 0, "Edit"},
        {"hotkey field without upper case", "add_row\tt\tEdit\tcmd\t\t\t\t\t\t\tadd_row", 0, "orders.pr", -1, 0,
         "Edit"},
        {"hotkey past the name's end", "ab\tt\tEdit\tcmd\t\t\t\t\t\t\tabcD", 0, "orders.pr", -1, 0, "Edit"},
        {"unknown and wrongly cased words", "m\tt\tc\tx\t\tChoose,PROMPT,frobnicate,choose_", 0, "orders.pr", -1,
         0, "c"},
        {"blanks, commas and runs of them", "m\tt\tc\tx\t\t  read, ,confirm  ,,dirty", 0x4c0, "orders.pr", -1, 0,
         "c"},
        {"every word", "m\tt\tc\tx\t\tchoose_single set prompt_single keep_chosen user_only gui_async needtty "
                       "default ellipsis tool_startup top_only update",
         0x21 | 0x2 | 0x16 | 0x4000 | 0x8000 | 0x800 | 0x1000 | 0x2000 | 0x40000 | 0x100000 | 0x400000 | 0x200,
         "orders.pr", -1, 0, "c"},
        {"a form of its own", "m\tt\tc\tx\t\t\tmy.pr", 0, "my.pr", -1, 0, "c"},
        {"group 14", "m\tt\tc\tx\t\t\t\t\t\t\t\t\t\t\t14", 0, "orders.pr", -1, 1, "c"},
        {"group 9", "m\tt\tc\tx\t\t\t\t\t\t\t\t\t\t\t9", 0, "orders.pr", -1, 0, "c"},
        {"group not a number", "m\tt\tc\tx\t\t\t\t\t\t\t\t\t\t\tx5", 0, "orders.pr", -1, 0, "c"},
        {"a short line", "only", 0, "orders.pr", -1, 0, ""},
        {"an empty line", "", 0, "orders.pr", -1, 0, ""},
    };
    for (const parse_case& c : cases) {
        SCOPED_TRACE(c.what);
        meth_rec m;
        // Set beforehand, so that the check below shows the parser clearing it and not just a
        // fresh record's value.
        m.disabled = 1;
        velkor::method_parse("orders", c.line, m);
        EXPECT_EQ(m.flags, c.flags);
        EXPECT_EQ(m.form, c.form);
        EXPECT_EQ(m.hotkey, c.hotkey);
        EXPECT_EQ(m.group, c.group);
        EXPECT_EQ(m.class_name, c.class_name);
        EXPECT_EQ(m.disabled, 0);
    }
}

TEST(MethodParse, FieldsInTheirPlaces) {
    std::string line;
    // Makes f0 to f21 with a tab before all but the first, so a field's text tells its index. The
    // flags, hotkey and group fields (5, 10 and 14) are left to the table test.
    for (int i = 0; i < 22; ++i) line += (i ? "\t" : "") + std::string("f") + std::to_string(i);
    meth_rec m;
    velkor::method_parse("orders", line, m);
    EXPECT_EQ(m.name, "f0");
    EXPECT_EQ(m.title, "f1");
    EXPECT_EQ(m.class_name, "f2");
    EXPECT_EQ(m.command, "f3");
    EXPECT_EQ(m.message, "f4");
    EXPECT_EQ(m.form, "f6");
    EXPECT_EQ(m.cond, "f7");
    EXPECT_EQ(m.user, "f8");
    EXPECT_EQ(m.precmd, "f9");
    EXPECT_EQ(m.audit, "f11");
    EXPECT_EQ(m.startcmd, "f12");
    EXPECT_EQ(m.endcmd, "f13");
    EXPECT_EQ(m.viewcond, "f15");
    EXPECT_EQ(m.extra, "f16");
    EXPECT_EQ(m.access, "f18");  // field 17 is not used; 19 and on are ignored

    // A record reused for a shorter line keeps nothing of the longer one.
    velkor::method_parse("orders", "n\tt", m);
    EXPECT_EQ(m.name, "n");
    EXPECT_EQ(m.access, "");
    EXPECT_EQ(m.extra, "");
    // Freeing empties the strings but leaves the record itself, a local here, readable.
    velkor::method_free(m);
    EXPECT_EQ(m.name, "");
    EXPECT_EQ(m.form, "");
}

}  // namespace
