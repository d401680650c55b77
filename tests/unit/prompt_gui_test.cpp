// The GUI front end of the form program: the choose and perform buttons and
// requests against the stand-in server; and the select list's item form.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "child.h"
#include "gui.h"
#include "guiform.h"
#include "guistub.h"
#include "prompt.h"

using namespace velkor::forms;

namespace {

// A chooser that picks the geometry it was given (so that the value shows
// it), and an action whose status is the one STATUS names.
const char* const DESCRIPTION =
    "FIELD A\nLENGTH 20\nCHOOSE echo \"at $GUI_GEOM\"\n"
    "FIELD B\nLENGTH 20\n"
    "FIELD GO\nACTION exit $STATUS\n";

// Runs the form against a server with the rules in a session of its own;
// its exit status: 0 accepted, 3 abandoned.
int run_gui_form(const char* status) {
    return run_child([&] {
        setsid();
        alarm(20);  // a form left waiting for a request fails the test

        for (const char* v : {"LOGNAME", "GUI_HOST", "GUI_PORT", "GUI_VERSION", "GUI_GEOM", "GUI_MASTER",
                              "GUI_DIALOG", "GUI_TOPLEV", "PROMPT_MODE"})
            velkor::unsetenv(v);
        velkor::setenv("DISPLAY", (":" + std::to_string(gui_test_display())).c_str());
        velkor::setenv("STATUS", status);
        reset_form();
        form.gui = true;
        std::string text = DESCRIPTION;
        FILE* in = fmemopen(text.data(), text.size(), "r");
        parse_desc(in);
        std::fclose(in);
        set_defaults();
        form.form_title = "T";
        const bool accepted = gui_run_form("f", false, false, NONE);
        gui_end();
        std::fflush(nullptr);
        _exit(accepted ? 0 : 3);
    });
}

}  // namespace

TEST(PromptGui, ChooseButtonTakesTheGeometryThenMovesOnOncePassed) {
    gui_stub stub({}, "after /end_fields/ %move_field 1 c +10+20 1:typed\n"
                      "after /goto_field 2/ %exit\n");
    ASSERT_TRUE(stub.start());
    EXPECT_EQ(run_gui_form("0"), 3);
    // The focus confirmed and sent before the chooser runs (the value
    // typed counts as changed); then the value chosen, and the next field.
    EXPECT_TRUE(stub.has_line("1 > prompt0 goto_field 1 1 0 0; ")) << stub.transcript();
    EXPECT_TRUE(stub.has_line("1 > prompt0.A configure -value \"at +10+20\"; prompt0 goto_field 2 1 0 0; "))
        << stub.transcript();
}

TEST(PromptGui, ChooseAndPromptRequestsRunOnTheCurrentField) {
    // choose on A: chosen, on to B; the prompt request on GO (reached by
    // number): done and checked, on to the next field forward (none, so
    // GO again, now validated); then the perform button on GO: stay.
    gui_stub stub({}, "after /end_fields/ %choose +5+6\n"
                      "after /goto_field 2 1 0 0/ %move_field 3 0 0 0:\n"
                      "after /goto_field 3 1 0 0; $/ %prompt\n"
                      "after /goto_field 3 0 0 0; $/@1 %move_field 3 p 0 0:\n"
                      "after /stay/ %exit\n");
    ASSERT_TRUE(stub.start());
    EXPECT_EQ(run_gui_form("0"), 3) << stub.transcript();
    EXPECT_TRUE(stub.has_line("1 > prompt0.A configure -value \"at +5+6\"; prompt0 goto_field 2 1 0 0; "))
        << stub.transcript();
    int gotos = 0;
    for (const std::string& l : stub.lines())
        if (l == "1 > prompt0 goto_field 3 0 0 0; ") ++gotos;
    EXPECT_EQ(gotos, 2) << stub.transcript();
    EXPECT_TRUE(stub.has_line("1 > prompt0 stay; ")) << stub.transcript();
}

TEST(PromptGui, PerformButtonOnAFailedCommandKeepsTheField) {
    gui_stub stub({}, "after /end_fields/ %move_field 3 p +1+2 0:\n"
                      "after /badfield 3/ %exit\n");
    ASSERT_TRUE(stub.start());
    EXPECT_EQ(run_gui_form("1"), 3) << stub.transcript();
    // The command's error at the field, and no stay: the goto of the move
    // only.
    EXPECT_TRUE(stub.has_line("1 > prompt0 badfield 3 \"Action failed.\"; ")) << stub.transcript();
    int stays = 0;
    for (const std::string& l : stub.lines())
        if (l.find(" stay") != std::string::npos) ++stays;
    EXPECT_EQ(stays, 0) << stub.transcript();
}

TEST(PromptGui, SelectListItems) {
    reset_form();
    struct {
        char sep;
        const char* text;
        const char* list;
    } cases[] = {
        {'\t', "", ""},
        {'\t', "red\tA warm colour\nblue", "\"red\tA warm colour\" \"blue\""},
        {':', "a:x:y\nb", "\"a\tx - y\" \"b\""},
        {':', "q\"$[\\:r$", "\"q\\\"\\$\\[\\\\\tr\\$\""},
        {'\t', "one\n\nthree", "\"one\" \"\" \"three\""},
    };
    for (const auto& c : cases) {
        form.sep_char = c.sep;
        EXPECT_EQ(gui_select_list(c.text), c.list) << c.text;
    }
}
