#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "velkor.h"

extern char** environ;

namespace {

// Removes every SEC_ variable and APPL_ABBREV, then sets the assignments of
// a blank-separated list ("SEC_X=yes SEC_Y=").
void rights(const std::string& assignments) {
    std::vector<std::string> names;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        if (entry.starts_with("SEC_")) names.push_back(entry.substr(0, entry.find('=')));
    }
    for (const auto& n : names) velkor::unsetenv(n.c_str());
    velkor::unsetenv("APPL_ABBREV");
    std::istringstream in(assignments);
    for (std::string a; in >> a;) {
        const std::size_t eq = a.find('=');
        ASSERT_NE(eq, std::string::npos) << a;
        ASSERT_EQ(velkor::setenv(a.substr(0, eq).c_str(), a.substr(eq + 1).c_str()), 0);
    }
}

class HasCap : public testing::Test {
  protected:
    void TearDown() override { rights(""); }
};

struct Case {
    const char* env;
    const char* expr;
    const char* abbrev;  // null: none given
    int granted;         // has_cap
    int syntax;          // cap_syntax
};

TEST_F(HasCap, Expressions) {
    const Case cases[] = {
        // Empty texts are syntax errors for both.
        {"", "", nullptr, -1, -1},
        {"", " \t  ", nullptr, -1, -1},
        {"", "ALL", nullptr, 1, 0},
        {"", "!ALL", nullptr, 0, 0},
        {"SEC_X=yes", "X", nullptr, 1, 0},
        {"SEC_X=yes", "X | Y", nullptr, 1, 0},
        {"SEC_X=yes", "Y X", nullptr, 1, 0},
        {"SEC_X=yes", "Y\tZ", nullptr, 0, 0},
        {"SEC_X=yes", "(X)", nullptr, 1, 0},
        {"SEC_X=yes", "!!X", nullptr, 1, 0},
        {"SEC_X=yes", "X & Y", nullptr, 0, 0},
        {"SEC_X=yes", "x", nullptr, 0, 0},
        // "&" binds tighter than "|", "!" tighter than both.
        {"SEC_X=yes", "X | Y & Z", nullptr, 1, 0},
        {"SEC_X=yes", "(X | Y) & Z", nullptr, 0, 0},
        {"SEC_X=yes", "!X | X", nullptr, 1, 0},
        {"SEC_X=yes", "!(X | Y) | !X", nullptr, 0, 0},
        // An operator where an operand belongs, an open parenthesis.
        {"SEC_X=yes", "X &", nullptr, -1, -1},
        {"SEC_X=yes", "& X", nullptr, -1, -1},
        {"SEC_X=yes", "X | | X", nullptr, -1, -1},
        {"SEC_X=yes", "(X", nullptr, -1, -1},
        {"SEC_X=yes", "!", nullptr, -1, -1},
        // A stray ")" starts an alternative that fails, unless a granted
        // one before it ended the evaluation.
        {"SEC_X=yes", "X )", nullptr, 1, -1},
        {"SEC_X=yes", "Y )", nullptr, -1, -1},
        // Characters outside the token set; the rest after a granted
        // alternative is never read.
        {"SEC_X=yes", "X # Y", nullptr, -1, -1},
        {"SEC_X=yes", "X Y #", nullptr, 1, -1},
        {"SEC_X=yes", "X #", nullptr, -1, -1},
        {"SEC_X=yes", "Y X\xe9", nullptr, -1, -1},
        {"SEC_X=yes", "1X", nullptr, -1, -1},
        {"SEC_X=yes", "_X", nullptr, -1, -1},
        // Set but empty grants nothing.
        {"SEC_X=", "X", nullptr, 0, 0},
        {"SEC_X=", "*:X", nullptr, 0, 0},
        // The four name forms.
        {"SEC_MAIL_SEND=yes", "SEND", "MAIL", 1, 0},
        {"SEC_MAIL_SEND=yes APPL_ABBREV=MAIL", "SEND", nullptr, 1, 0},
        {"SEC_MAIL_SEND=yes", "SEND", nullptr, 0, 0},
        {"SEC_MAIL_SEND=yes APPL_ABBREV=MAIL", "SEND", "", 0, 0},
        {"SEC_MAIL_SEND=yes APPL_ABBREV=MAIL", "SEND", "OTHER", 0, 0},
        {"SEC_MAIL_SEND=yes APPL_ABBREV=", "SEND", nullptr, 0, 0},
        {"SEC_MAIL_SEND=yes", "MAIL:SEND", nullptr, 1, 0},
        {"SEC_MAIL_SEND=yes", "OTHER:SEND", "MAIL", 0, 0},
        {"SEC_MAIL_SEND=yes", "*:SEND", nullptr, 1, 0},
        {"SEC_MAIL_SEND=yes", "*:MAIL_SEND", nullptr, 0, 0},
        {"SEC_A_B_C=yes", "*:B_C", nullptr, 1, 0},
        {"SEC_X=yes", "*:X", nullptr, 1, 0},
        {"SEC_X=yes", "*:Y", nullptr, 0, 0},
        // APP:CAP tries its one variable: neither SEC_CAP nor the
        // abbreviation's; only the first ":" becomes "_".
        {"SEC_SEND=yes SEC_MAIL_A_SEND=yes", "A:SEND", "MAIL", 0, 0},
        {"SEC_A_B:C=yes", "A:B:C", nullptr, 1, 0},
        // SEC_CAP comes first, the abbreviation's variable second.
        {"SEC_SEND=yes", "SEND", "MAIL", 1, 0},
        {"SEC_SEND= SEC_MAIL_SEND=yes", "SEND", "MAIL", 1, 0},
    };
    for (const auto& c : cases) {
        rights(c.env);
        EXPECT_EQ(velkor::has_cap(c.expr, c.abbrev), c.granted) << "[" << c.env << "] " << c.expr;
        // The rights taken once answer as the environment does.
        EXPECT_EQ(velkor::cap_rights(c.abbrev).has_cap(c.expr), c.granted) << "[" << c.env << "] " << c.expr;
        EXPECT_EQ(velkor::cap_syntax(c.expr), c.syntax) << "[" << c.env << "] " << c.expr;
        // The one-pass check answers as the syntax check and the
        // evaluation together.
        EXPECT_EQ(velkor::cap_rights(c.abbrev).check(c.expr), c.syntax < 0 ? -1 : c.granted)
            << "[" << c.env << "] " << c.expr;
    }
}

TEST_F(HasCap, TheCheckEndsAtAZeroByteAndTakesLongNames) {
    rights("SEC_X=yes SEC_APPLICATION_" + std::string(63, 'C') + "=yes");
    // As the C string the expression's text would be.
    EXPECT_EQ(velkor::cap_rights().check(std::string_view("X\0#", 3)), 1);
    EXPECT_EQ(velkor::cap_rights().check(std::string_view("Y\0X", 3)), 0);
    EXPECT_EQ(velkor::cap_rights().check(std::string_view("X &\0X", 5)), -1);
    EXPECT_EQ(velkor::cap_rights("APPLICATION").check(std::string(63, 'C')), 1);
    EXPECT_EQ(velkor::cap_rights("APPLICATION").check(std::string(64, 'C')), -1);
    EXPECT_EQ(velkor::cap_rights("APPLICATION").check("X " + std::string(62, 'C')), 1);
    EXPECT_EQ(velkor::cap_rights("APPLICATION").check(std::string(62, 'C')), 0);
    const std::string abbrev(100, 'A');
    rights("SEC_" + abbrev + "_" + std::string(63, 'Z') + "=yes");
    EXPECT_EQ(velkor::cap_rights(abbrev.c_str()).check(std::string(63, 'Z')), 1);
    EXPECT_EQ(velkor::cap_rights(abbrev.c_str()).check(std::string(62, 'Z')), 0);
}

TEST_F(HasCap, TheCheckOfASingleNameAnswersAsTheParser) {
    // Names of every length up to one too long, with a ":", an "_" or a
    // character that ends a name at every place (the check reads a name
    // eight bytes at a time, the last eight overlapping), each looked up
    // with the variable it names set, with a look-alike set, and with
    // nothing set.
    for (std::size_t n = 1; n <= 64; ++n) {
        const std::string plain = "N" + std::string(n - 1, 'c');
        std::vector<std::string> names = {plain};
        for (std::size_t k = 1; k < n; ++k)
            for (const char c : {':', '_', '9', '#', ' ', '\xe9', '\0', '*'}) {
                std::string e = plain;
                e[k] = c;
                names.push_back(e);
            }
        names.push_back(plain + " ");
        names.push_back(" " + plain);
        for (const std::string& e : names) {
            std::string var = e.substr(0, std::min(e.find('\0'), e.find(' ')));
            const std::string literal = "SEC_" + var + "=yes";
            if (const std::size_t colon = var.find(':'); colon != std::string::npos) var[colon] = '_';
            for (const std::string& env : {"SEC_" + var + "=yes", literal, std::string("SEC_X=yes")}) {
                rights(env);
                const int syntax = velkor::cap_syntax(e.c_str());
                const int expect = syntax < 0 ? -1 : velkor::has_cap(e.c_str());
                EXPECT_EQ(velkor::cap_rights().check(e), expect) << "[" << env << "] " << e << " (" << n << ")";
            }
        }
    }
}

TEST_F(HasCap, RightsCompareByWhatTheyGrant) {
    rights("SEC_X=yes SEC_Y=");
    const velkor::cap_rights before;
    EXPECT_TRUE(velkor::cap_rights() == before);
    EXPECT_FALSE(velkor::cap_rights("MAIL") == before);
    rights("SEC_X=yes SEC_Y=yes");
    EXPECT_FALSE(velkor::cap_rights() == before);
}

TEST_F(HasCap, NamesUpTo63Characters) {
    const std::string n63(63, 'N'), n64(64, 'N');
    rights("SEC_" + n63 + "=yes SEC_" + n64 + "=yes");
    EXPECT_EQ(velkor::has_cap(n63.c_str()), 1);
    EXPECT_EQ(velkor::cap_syntax(n63.c_str()), 0);
    EXPECT_EQ(velkor::has_cap(n64.c_str()), -1);
    EXPECT_EQ(velkor::cap_rights().has_cap(n63.c_str()), 1);
    EXPECT_EQ(velkor::cap_rights().has_cap(n64.c_str()), -1);
    EXPECT_EQ(velkor::cap_syntax(n64.c_str()), -1);

    // A long abbreviation with a long name is looked up whole, never cut.
    const std::string abbrev = "APPLICATION";
    const std::string cap = std::string(62, 'C');
    rights("SEC_" + abbrev + "_" + cap + "=yes SEC_" + abbrev + "_" + cap.substr(0, 50) + "=yes");
    EXPECT_EQ(velkor::has_cap(cap.c_str(), abbrev.c_str()), 1);
    EXPECT_EQ(velkor::has_cap((cap + "D").c_str(), abbrev.c_str()), 0);
}

TEST_F(HasCap, SyntaxIgnoresTheRights) {
    // The same texts give the same syntax answer whatever is granted and
    // whatever abbreviation the last evaluation used.
    const char* texts[] = {"X )", "X Y", "!X & (Y | Z)", "X # Y"};
    for (const char* t : texts) {
        rights("");
        const int none = velkor::cap_syntax(t);
        rights("SEC_X=yes SEC_Y=yes SEC_Z=yes");
        velkor::has_cap("Y", "MAIL");
        EXPECT_EQ(velkor::cap_syntax(t), none) << t;
    }
}

}  // namespace
