// The screen pieces that the full-screen programs share: the field
// editors, the curses start-up wrappers and their owner, the soft-key
// label store, the message box, the Return pause and the line drawing.
//
// This is the one core header that includes curses (with its macros
// turned off); velkor.h does not include it, so programs without a screen
// never see curses names.
#pragma once

#ifndef NCURSES_NOMACROS
#define NCURSES_NOMACROS
#endif
#include <curses.h>

#include <array>
#include <cstdio>
#include <string>

#include "vec.h"

namespace velkor {

// ---- Field editors -------------------------------------------------------

// Function-key numbers n (the key KEY_F(n)) of the insert/overtype toggle,
// the delete-character key and the clear-to-end key; 0 means none.  The
// library starts them as none; the form and menu programs set 5, 6 and 7.
extern int edit_keys[3];
// 1 insert, 0 overtype.  Starts as insert.
extern int insert_mode;

// Bit 0 of an editor's flags: every typed character shows as a blank.  The
// bits above the lowest byte are curses attributes that the editor sets on
// the window for the whole edit (they stay set afterwards).
inline constexpr chtype EDIT_HIDDEN = 1;

// Edits one line of win: the field of len cells at (row, col) holding
// value (at most len characters; a longer value is cut).  The cursor starts
// at the field's first position.  Returns the first key that the editor
// does not handle itself (Return, Tab, cursor keys it passes on, function
// keys, Escape, other control characters), or -1 when wmove or wgetch
// fails.  changed is 0 at the start and 1 once the text changed (or the
// clear-to-end key was used).
int getfield(WINDOW* win, int row, int col, int len, chtype flags, std::string& value, bool& changed);

// As getfield for a block of rows rows of width len / rows each, starting
// at (row, col), edited as one value of len characters; KEY_DOWN on the
// last row and KEY_UP on the first end the edit and are returned.
int getblock(WINDOW* win, int row, int col, int len, int rows, chtype flags, std::string& value,
             bool& changed);

// ---- Start-up wrappers ---------------------------------------------------

// 1 once a start-up wrapper found the terminal capability pln (program a
// soft label) in the terminal's description; never reset.  Windows that
// reach the right edge are made this much narrower.
extern int compat_narrow;

// initscr(), then the compat_narrow note.  Returns the standard screen.
WINDOW* compat_initscr();
// newterm() with the same note.  Returns the new screen, nullptr when
// curses cannot start on the terminal.
SCREEN* compat_newterm(const char* type, FILE* out, FILE* in);

// Owns a curses screen from start to end: started by compat_initscr or
// compat_newterm, ended (endwin, and the screen's memory released) when
// the owner goes or end() is called.  Soft labels must be set up with
// slk_init before the owner is made.
class curses_screen {
public:
    // Through compat_initscr (which ends the program when the terminal is
    // unusable, as initscr does).
    curses_screen();
    // Through compat_newterm on the given streams, which stay the
    // caller's; test with ok().
    curses_screen(const char* type, FILE* out, FILE* in);
    ~curses_screen();
    curses_screen(const curses_screen&) = delete;
    curses_screen& operator=(const curses_screen&) = delete;

    bool ok() const { return started_; }
    // Leaves curses mode now (endwin); the destructor then only releases
    // the screen.  Safe to call more than once.
    void end();

private:
    SCREEN* screen_ = nullptr;  // only for a newterm screen
    bool started_ = false;
    bool ended_ = false;
};

// ---- Soft-key labels -----------------------------------------------------

// The eight soft-key labels saved by slk_save: 9 bytes a label, at most 8
// characters and a terminating zero.
struct slk_labels {
    std::array<std::array<char, 9>, 8> label{};
};

// The current labels 1 to 8.
slk_labels slk_save();
// Sets labels 1 to 8 from saved, centred, and refreshes the soft-key line.
void slk_reload(const slk_labels& saved);

// ---- Message box and pause -----------------------------------------------

// Shows the lines in a bold bordered box at the top right of the screen
// (row 1, its right edge on the last column).  With wait, the box says
// "Press any key to continue" on its bottom border and waits for one key,
// at most 120 seconds.  A box larger than the screen is cut to it.  The
// caller's SIGALRM handler is restored and its alarm cancelled; the text
// under the box is left for the caller to redraw.
void bxmsgv(bool wait, const vec& lines);

// Writes "\r\nPress RETURN To Continue ... " on the terminal (/dev/tty,
// outside curses) and waits for Return, at most seconds (0 or less: no
// limit).
// Returns at once without a terminal; at the end of the terminal's input
// it ends as if Return had been typed; "timeout!" when time ran out.
// SIGALRM is left ignored afterwards.
void fpause(int seconds);

// ---- Line drawing --------------------------------------------------------

// Directions a line may be missing from a cell; a cell's mask has the bit
// of every direction in which the line does not continue.
inline constexpr int GCHAR_UP = 1;
inline constexpr int GCHAR_RIGHT = 2;
inline constexpr int GCHAR_DOWN = 4;
inline constexpr int GCHAR_LEFT = 8;

// Fills the line table from the terminal's alternate character set; call
// after curses started.  Returns 0.
int gchars_init();
// The mask (0 to 15) of a cell's character with its attributes: 15 for a
// character that is not a line character of the table.
int gchar_mask(chtype c);
// Repairs the junction in one cell: each direction whose neighbour is
// outside the window, is no line character or does not continue back
// towards the cell is taken out.
void gchar_fix(WINDOW* win, int row, int col);
// Draws a horizontal or vertical line between the two ends, joining the
// lines it meets.  0, or -1 (nothing drawn) when an end is outside the
// window, both ends are one cell, or the ends are on neither one row nor
// one column.
int gline(WINDOW* win, int row1, int col1, int row2, int col2);
// Draws the top, bottom, left and right sides; 1 when all four were drawn,
// else 0 (it stops at the first side that fails).
int gbox(WINDOW* win, int top, int left, int bottom, int right);
// gbox around the whole window.
int gbox_win(WINDOW* win);
// As gline and gbox, but writing blanks.
int gclear_line(WINDOW* win, int row1, int col1, int row2, int col2);
int gclear_box(WINDOW* win, int top, int left, int bottom, int right);

}  // namespace velkor
