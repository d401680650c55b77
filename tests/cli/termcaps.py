#!/usr/bin/env python3
"""Prints the capability lines of a terminal's entry, read through
Python's curses binding, in the form termdesc prints them: the Boolean,
number and string groups in the order of their lists, strings in
printable escapes.  The environment's LINES, COLUMNS and window size are
not used.  Usage: termcaps.py TERMINAL
"""
import curses
import sys

BOOLEANS = [
    "am", "bw", "ccc", "chts", "cpix", "da", "daisy", "db", "eo", "eslok", "gn", "hc", "hls", "hs",
    "hz", "in", "km", "lpix", "mc5i", "mir", "msgr", "ndscr", "npc", "nrrmc", "nxon", "os", "sam", "ul",
    "xenl", "xhp", "xhpa", "xon", "xsb", "xt", "xvpa"]

NUMBERS = [
    "bufsz", "colors", "cols", "cps", "it", "lh", "lines", "lm", "lw", "ma", "maddr", "mcs", "mjump",
    "mls", "ncv", "nlab", "npins", "orc", "orhi", "orl", "orvi", "pairs", "pb", "spinh", "spinv", "vt",
    "widcs", "wnum", "wsl", "xmc"]

STRINGS = [
    "acsc", "bel", "blink", "bold", "cbt", "chr", "civis", "clear", "cmdch", "cnorm", "cpi", "cr",
    "csnm", "csr", "cub", "cub1", "cud", "cud1", "cuf", "cuf1", "cup", "cuu", "cuu1", "cvr", "cvvis",
    "cwin", "dch", "dch1", "dclk", "defc", "dial", "dim", "dl", "dl1", "docr", "dsl", "ech", "ed", "el",
    "el1", "enacs", "ff", "flash", "fln", "fsl", "hd", "home", "hook", "hpa", "ht", "hts", "hu", "hup",
    "ich", "ich1", "if", "il", "il1", "ind", "indn", "initc", "initp", "invis", "ip", "iprog", "is1",
    "is2", "is3", "kBEG", "kCAN", "kCMD", "kCPY", "kCRT", "kDC", "kDL", "kEND", "kEOL", "kEXT", "kFND",
    "kHLP", "kHOM", "kIC", "kLFT", "kMOV", "kMSG", "kNXT", "kOPT", "kPRT", "kPRV", "kRDO", "kRES",
    "kRIT", "kRPL", "kSAV", "kSPD", "kUND", "ka1", "ka3", "kb2", "kbeg", "kbs", "kc1", "kc3", "kcan",
    "kcbt", "kclo", "kclr", "kcmd", "kcpy", "kcrt", "kctab", "kcub1", "kcud1", "kcuf1", "kcuu1",
    "kdch1", "kdl1", "ked", "kel", "kend", "kent", "kext", "kf0", "kf1", "kf10", "kf11", "kf12", "kf13",
    "kf14", "kf15", "kf16", "kf17", "kf18", "kf19", "kf2", "kf20", "kf21", "kf22", "kf23", "kf24",
    "kf25", "kf26", "kf27", "kf28", "kf29", "kf3", "kf30", "kf31", "kf32", "kf33", "kf34", "kf35",
    "kf36", "kf37", "kf38", "kf39", "kf4", "kf40", "kf41", "kf42", "kf43", "kf44", "kf45", "kf46",
    "kf47", "kf48", "kf49", "kf5", "kf50", "kf51", "kf52", "kf53", "kf54", "kf55", "kf56", "kf57",
    "kf58", "kf59", "kf6", "kf60", "kf61", "kf62", "kf63", "kf7", "kf8", "kf9", "kfnd", "khlp", "khome",
    "khts", "kich1", "kil1", "kind", "kll", "kmov", "kmrk", "kmsg", "knp", "knxt", "kopn", "kopt",
    "kpp", "kprt", "kprv", "krdo", "kref", "kres", "krfr", "kri", "krmir", "krpl", "krst", "ksav",
    "kslt", "kspd", "ktbc", "kund", "lf0", "lf1", "lf10", "lf2", "lf3", "lf4", "lf5", "lf6", "lf7",
    "lf8", "lf9", "ll", "lpi", "mc0", "mc4", "mc5", "mc5p", "mcub", "mcub1", "mcud", "mcud1", "mcuf",
    "mcuf1", "mcuu", "mcuu1", "mgc", "mhpa", "mrcup", "mvpa", "nel", "oc", "op", "pad", "pause",
    "pfkey", "pfloc", "pfx", "pln", "porder", "prot", "pulse", "qdial", "rbim", "rc", "rcsd", "rep",
    "rev", "rf", "rfi", "ri", "rin", "ritm", "rlm", "rmacs", "rmam", "rmclk", "rmcup", "rmdc", "rmicm",
    "rmir", "rmkx", "rmln", "rmm", "rmp", "rmso", "rmul", "rmxon", "rs1", "rs2", "rs3", "rsubm",
    "rsupm", "rum", "rwidm", "sbim", "sc", "sclk", "scp", "scs", "scsd", "sdrfq", "setb", "setf", "sgr",
    "sgr0", "sitm", "slm", "smacs", "smam", "smcup", "smdc", "smgb", "smgbp", "smgl", "smglp", "smgr",
    "smgrp", "smgt", "smgtp", "smicm", "smir", "smkx", "smln", "smm", "smso", "smul", "smxon", "snlq",
    "snrmq", "sshm", "ssubm", "ssupm", "subcs", "sum", "supcs", "swidm", "tbc", "tone", "tsl", "u0",
    "u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9", "uc", "vpa", "wait", "wind", "wingo", "xoffc",
    "xonc", "zerom"]

NAMED = {8: "\\b", 9: "\\t", 10: "\\n", 11: "\\v", 12: "\\f", 13: "\\r", 27: "\\E", 32: "\\s", 128: "\\0", 127: "^?"}


def escape(value):
    out = []
    for b in value:
        if b in NAMED:
            out.append(NAMED[b])
        elif b < 32:
            out.append("^" + chr(b + 64))
        elif b > 128:
            out.append("\\%03o" % b)
        else:
            out.append(chr(b))
    return "".join(out)


def main():
    curses.use_env(False)
    curses.setupterm(sys.argv[1], sys.stdout.fileno())
    lines = []
    lines += ["\t%s," % n for n in BOOLEANS if curses.tigetflag(n) == 1]
    lines += ["\t%s#%d," % (n, curses.tigetnum(n)) for n in NUMBERS if curses.tigetnum(n) >= 0]
    for n in STRINGS:
        v = curses.tigetstr(n)
        if v is not None:
            lines.append("\t%s=%s," % (n, escape(v)))
    sys.stdout.write("".join(line + "\n" for line in lines))


main()
