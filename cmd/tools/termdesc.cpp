// termdesc: prints the terminfo description of a terminal as the curses
// library loads it, in the textual form of terminfo source: a header line
// with the terminal's name and long name, then the Boolean, number and
// string capabilities the entry has, each group in the order of its list.
//
// A plain program: no options, no usage line, no locale (character
// classes stay those of the POSIX locale).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "env.h"
#include "error.h"
#include "strncap.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace {

// Each list is in the byte order of the names.
constexpr const char* BOOLEANS[] = {
    "am",   "bw",  "ccc",  "chts", "cpix",  "da",  "daisy", "db",  "eo",  "eslok", "gn",   "hc",
    "hls",  "hs",  "hz",   "in",   "km",    "lpix", "mc5i", "mir", "msgr", "ndscr", "npc", "nrrmc",
    "nxon", "os",  "sam",  "ul",   "xenl",  "xhp", "xhpa",  "xon", "xsb", "xt",    "xvpa",
};

constexpr const char* NUMBERS[] = {
    "bufsz", "colors", "cols", "cps",   "it",    "lh",   "lines", "lm",   "lw",    "ma",
    "maddr", "mcs",    "mjump", "mls",  "ncv",   "nlab", "npins", "orc",  "orhi",  "orl",
    "orvi",  "pairs",  "pb",   "spinh", "spinv", "vt",   "widcs", "wnum", "wsl",   "xmc",
};

constexpr const char* STRINGS[] = {
    "acsc",  "bel",   "blink", "bold",   "cbt",   "chr",   "civis", "clear", "cmdch", "cnorm", "cpi",   "cr",
    "csnm",  "csr",   "cub",   "cub1",   "cud",   "cud1",  "cuf",   "cuf1",  "cup",   "cuu",   "cuu1",  "cvr",
    "cvvis", "cwin",  "dch",   "dch1",   "dclk",  "defc",  "dial",  "dim",   "dl",    "dl1",   "docr",  "dsl",
    "ech",   "ed",    "el",    "el1",    "enacs", "ff",    "flash", "fln",   "fsl",   "hd",    "home",  "hook",
    "hpa",   "ht",    "hts",   "hu",     "hup",   "ich",   "ich1",  "if",    "il",    "il1",   "ind",   "indn",
    "initc", "initp", "invis", "ip",     "iprog", "is1",   "is2",   "is3",   "kBEG",  "kCAN",  "kCMD",  "kCPY",
    "kCRT",  "kDC",   "kDL",   "kEND",   "kEOL",  "kEXT",  "kFND",  "kHLP",  "kHOM",  "kIC",   "kLFT",  "kMOV",
    "kMSG",  "kNXT",  "kOPT",  "kPRT",   "kPRV",  "kRDO",  "kRES",  "kRIT",  "kRPL",  "kSAV",  "kSPD",  "kUND",
    "ka1",   "ka3",   "kb2",   "kbeg",   "kbs",   "kc1",   "kc3",   "kcan",  "kcbt",  "kclo",  "kclr",  "kcmd",
    "kcpy",  "kcrt",  "kctab", "kcub1",  "kcud1", "kcuf1", "kcuu1", "kdch1", "kdl1",  "ked",   "kel",   "kend",
    "kent",  "kext",  "kf0",   "kf1",    "kf10",  "kf11",  "kf12",  "kf13",  "kf14",  "kf15",  "kf16",  "kf17",
    "kf18",  "kf19",  "kf2",   "kf20",   "kf21",  "kf22",  "kf23",  "kf24",  "kf25",  "kf26",  "kf27",  "kf28",
    "kf29",  "kf3",   "kf30",  "kf31",   "kf32",  "kf33",  "kf34",  "kf35",  "kf36",  "kf37",  "kf38",  "kf39",
    "kf4",   "kf40",  "kf41",  "kf42",   "kf43",  "kf44",  "kf45",  "kf46",  "kf47",  "kf48",  "kf49",  "kf5",
    "kf50",  "kf51",  "kf52",  "kf53",   "kf54",  "kf55",  "kf56",  "kf57",  "kf58",  "kf59",  "kf6",   "kf60",
    "kf61",  "kf62",  "kf63",  "kf7",    "kf8",   "kf9",   "kfnd",  "khlp",  "khome", "khts",  "kich1", "kil1",
    "kind",  "kll",   "kmov",  "kmrk",   "kmsg",  "knp",   "knxt",  "kopn",  "kopt",  "kpp",   "kprt",  "kprv",
    "krdo",  "kref",  "kres",  "krfr",   "kri",   "krmir", "krpl",  "krst",  "ksav",  "kslt",  "kspd",  "ktbc",
    "kund",  "lf0",   "lf1",   "lf10",   "lf2",   "lf3",   "lf4",   "lf5",   "lf6",   "lf7",   "lf8",   "lf9",
    "ll",    "lpi",   "mc0",   "mc4",    "mc5",   "mc5p",  "mcub",  "mcub1", "mcud",  "mcud1", "mcuf",  "mcuf1",
    "mcuu",  "mcuu1", "mgc",   "mhpa",   "mrcup", "mvpa",  "nel",   "oc",    "op",    "pad",   "pause", "pfkey",
    "pfloc", "pfx",   "pln",   "porder", "prot",  "pulse", "qdial", "rbim",  "rc",    "rcsd",  "rep",   "rev",
    "rf",    "rfi",   "ri",    "rin",    "ritm",  "rlm",   "rmacs", "rmam",  "rmclk", "rmcup", "rmdc",  "rmicm",
    "rmir",  "rmkx",  "rmln",  "rmm",    "rmp",   "rmso",  "rmul",  "rmxon", "rs1",   "rs2",   "rs3",   "rsubm",
    "rsupm", "rum",   "rwidm", "sbim",   "sc",    "sclk",  "scp",   "scs",   "scsd",  "sdrfq", "setb",  "setf",
    "sgr",   "sgr0",  "sitm",  "slm",    "smacs", "smam",  "smcup", "smdc",  "smgb",  "smgbp", "smgl",  "smglp",
    "smgr",  "smgrp", "smgt",  "smgtp",  "smicm", "smir",  "smkx",  "smln",  "smm",   "smso",  "smul",  "smxon",
    "snlq",  "snrmq", "sshm",  "ssubm",  "ssupm", "subcs", "sum",   "supcs", "swidm", "tbc",   "tone",  "tsl",
    "u0",    "u1",    "u2",    "u3",     "u4",    "u5",    "u6",    "u7",    "u8",    "u9",    "uc",    "vpa",
    "wait",  "wind",  "wingo", "xoffc",  "xonc",  "zerom",
};

static_assert(std::size(BOOLEANS) == 35 && std::size(NUMBERS) == 30 && std::size(STRINGS) == 354);

// Characters of one string converted at most.
constexpr std::size_t STRING_LIMIT = 8192;

// The terminfo interface takes names as char*; it does not change them.
char* cap_name(const char* name) { return const_cast<char*>(name); }

}  // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : std::getenv("TERM");
    // Neither these variables nor the window size take the place of the
    // entry's own lines and cols.
    velkor::unsetenv("LINES");
    velkor::unsetenv("COLUMNS");
    use_env(FALSE);
    // Without an error return the library reports a terminal it cannot
    // load and ends the program.
    setupterm(name, 1, nullptr);
    if (!name) name = "";
    std::printf("%s|%s,\n", name, longname());
    for (const char* b : BOOLEANS)
        if (tigetflag(cap_name(b)) == 1) std::printf("\t%s,\n", b);
    for (const char* n : NUMBERS) {
        const int v = tigetnum(cap_name(n));
        if (v >= 0) std::printf("\t%s#%d,\n", n, v);
    }
    for (const char* s : STRINGS) {
        const char* v = tigetstr(cap_name(s));
        if (v && v != reinterpret_cast<char*>(-1)) std::printf("\t%s=%s,\n", s, velkor::strncap(v, STRING_LIMIT).c_str());
    }
    // Output lost to a full disk or a closed pipe is no success.
    velkor::finish_output();
    return 0;
}
