// The keyword table of the menu file language: one entry a keyword, in
// byte order, so that the reader finds a keyword by bisection.  Each
// handler gets the menu being read and the rest of the line (the text
// after the keyword and the blanks behind it, without the newline).
#pragma once

#include <string_view>

#include "menu.h"

namespace velkor::menus::kw {

using handler = void (*)(menu_rec& menu, std::string_view rest);

// Serves three entries of the table, "#", "#ident" and "%", so 37 handlers cover 39 keywords.
void comment(menu_rec&, std::string_view);
void action(menu_rec&, std::string_view);
void after(menu_rec&, std::string_view);
void application(menu_rec&, std::string_view);
void audit(menu_rec&, std::string_view);
void before(menu_rec&, std::string_view);
void button(menu_rec&, std::string_view);
void buttonbar(menu_rec&, std::string_view);
void capabilities(menu_rec&, std::string_view);
void cd(menu_rec&, std::string_view);
void choose(menu_rec&, std::string_view);
void clear(menu_rec&, std::string_view);
void conditional(menu_rec&, std::string_view);
void confirm(menu_rec&, std::string_view);
void eval(menu_rec&, std::string_view);
void help(menu_rec&, std::string_view);
void icon(menu_rec&, std::string_view);
// The trailing underscore is there because "if" is reserved in C++; the table still spells the
// keyword without it.
void if_(menu_rec&, std::string_view);
void manual(menu_rec&, std::string_view);
void menu(menu_rec&, std::string_view);
void needtty(menu_rec&, std::string_view);
void noredraw(menu_rec&, std::string_view);
void noreturn(menu_rec&, std::string_view);
void notimeout(menu_rec&, std::string_view);
void option(menu_rec&, std::string_view);
// Being in namespace kw keeps this name, like wait below, apart from the POSIX function of the
// same name.
void pause(menu_rec&, std::string_view);
void prompt(menu_rec&, std::string_view);
void pulldown(menu_rec&, std::string_view);
void redraw(menu_rec&, std::string_view);
// Underscored for the same reason as if_; the menu file's word is "return".
void return_(menu_rec&, std::string_view);
void set(menu_rec&, std::string_view);
void submenu(menu_rec&, std::string_view);
void tip(menu_rec&, std::string_view);
void verify(menu_rec&, std::string_view);
void wait(menu_rec&, std::string_view);
void when(menu_rec&, std::string_view);
void window(menu_rec&, std::string_view);

struct keyword {
    // Views a string literal in the table below, so the text lives as long as the program and
    // needs no owner.
    std::string_view name;
    handler run;
};

// A new entry must go in at its byte-order place, or a bisection can miss it or its neighbours. A
// word sorts before a longer one that begins with it: "#" before "#ident", "button" before
// "buttonbar". Otherwise the first differing byte decides: "conditional" precedes "confirm"
// because 'd' is less than 'f'. Being inline, the table is one object however many sources include
// this header.
inline constexpr keyword keyword_table[] = {
    {"#", comment},
    {"#ident", comment},
    {"%", comment},
    {"action", action},
    {"after", after},
    {"application", application},
    {"audit", audit},
    {"before", before},
    {"button", button},
    {"buttonbar", buttonbar},
    {"capabilities", capabilities},
    {"cd", cd},
    {"choose", choose},
    {"clear", clear},
    {"conditional", conditional},
    {"confirm", confirm},
    {"eval", eval},
    {"help", help},
    {"icon", icon},
    {"if", if_},
    {"manual", manual},
    {"menu", menu},
    {"needtty", needtty},
    {"noredraw", noredraw},
    {"noreturn", noreturn},
    {"notimeout", notimeout},
    {"option", option},
    {"pause", pause},
    {"prompt", prompt},
    {"pulldown", pulldown},
    {"redraw", redraw},
    {"return", return_},
    {"set", set},
    {"submenu", submenu},
    {"tip", tip},
    {"verify", verify},
    {"wait", wait},
    {"when", when},
    {"window", window},
};

inline constexpr std::size_t KEYWORD_COUNT = sizeof keyword_table / sizeof keyword_table[0];
// Stops the build when an entry is added or dropped without this number being changed too. It
// checks the count only, not the order.
static_assert(KEYWORD_COUNT == 39);

}  // namespace velkor::menus::kw
