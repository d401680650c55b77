// guistub: a stand-in GUI server for the tests.
//
// It listens on 127.0.0.1, publishes its port in the port file of its
// display and version, answers the command lines the GUI programs send
// with canned replies (or the replies a rules file gives) and writes
// everything it sees and sends to a transcript, one event a line:
//   = argv A0 A1 ...   = uid UID   = fd N DEV:INO (each inherited descriptor)
//   = port PORT        = portfile PATH|none        = exit REASON
//   N * open|eof|close   N > command   N : data line   N ? unrecognised line
//   N < line sent
// Settings: an option, else a variable (a server the client starts gets no
// options):
//   -v N / GUISTUB_VERSION (8)      -d DISPLAY / DISPLAY
//   -p PORT / GUI_PORT (ephemeral)  -r FILE / GUISTUB_RULES
//   -t FILE / GUISTUB_TRANSCRIPT    -P FILE / GUISTUB_PORTOUT
//   -n / GUISTUB_NOPORTFILE=1       -w SECS / GUISTUB_DELAY
//   -x SECS / GUISTUB_LINGER (3)    -i SECS / GUISTUB_IDLE (30)
//   -D NAMES / GUISTUB_DIALOGS
// Rules, one a line ("#" comments): KIND /ERE/[@N] [TEXT], or connect TEXT.
// end /ERE/ TEXT: when the data block the matching command starts has
// ended, TEXT is sent in place of the block's own closing answer.
// data /ERE/ N|/END/|all: the data block that follows the command (0: none,
// in place of a built-in block).
// @N counts, for each rule, the lines it can act on over all connections;
// @N-M acts on the Nth to the Mth of them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "env.h"
#include "gui.h"
#include "host.h"
#include "vec.h"

namespace {

// Seconds on the steady clock, so delays, the idle limit and the linger limit are not moved by a
// change of the wall clock. The values have meaning only against each other.
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// --- Settings ---

struct Settings {
    int version = 8;
    std::string display;
    int port = 0;
    std::string rules, transcript, portout;
    bool portfile = true;
    double delay = 0, linger = 3, idle = 30;
    std::set<std::string> dialogs;
} cfg;

// An empty variable counts as unset and gives the default, so a caller can switch a setting off by
// emptying it.
const char* env_or(const char* name, const char* dflt) {
    const char* v = std::getenv(name);
    return v && *v ? v : dflt;
}

// --- Transcript ---

bool logging = false;

// Writes to descriptor 1, which main has turned into the transcript by the time it sets logging;
// earlier calls do nothing. The loop resumes after a short write or a signal, and a failed write
// drops the rest of the line.
void logline(const std::string& s) {
    if (!logging) return;
    std::string l = s + "\n";
    const char* p = l.data();
    std::size_t left = l.size();
    while (left > 0) {
        ssize_t n = ::write(1, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void logconn(int id, char mark, const std::string& text) {
    if (logging) logline(std::to_string(id) + " " + mark + " " + text);
}

// --- Rules ---

enum class Kind { reply, silent, before, after, data, close, stall, garbage, delay, quit, connect, end };

// One line of the rules file. The count in seen lives here and not in the connection, which is why
// @N runs on from one client to the next.
struct Rule {
    Kind kind;
    std::regex re;
    int nth = 0;  // 0: every matching line
    int last = 0;  // with nth: the lines nth to last
    int seen = 0;
    std::string text;
};
// The kinds that are also tried against lines inside a data block. handle_data has a case for each
// of them, so a kind added here needs one there too.
bool acts_on_data(Kind k) {
    return k == Kind::after || k == Kind::close || k == Kind::stall || k == Kind::quit ||
           k == Kind::delay;
}

std::vector<Rule> rules;
bool rules_for_data = false;  // a rule that can act on data lines exists

// Turns backslash-t into a tab and a doubled backslash into one; another backslash stays as it is,
// also at the end. Pairs are taken from the left, so two backslashes and a t give one backslash
// and a t, not a tab.
std::string unescape(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 't' || s[i + 1] == '\\')) {
            r += s[i + 1] == 't' ? '\t' : '\\';
            ++i;
        } else {
            r += s[i];
        }
    }
    return r;
}

// Ends with status 2. Until main has redirected descriptor 2 the message reaches the caller's
// standard error; after that it lands in the transcript, or nowhere when there is none.
[[noreturn]] void fail(const std::string& msg) {
    std::fprintf(stderr, "guistub: %s\n", msg.c_str());
    std::exit(2);
}

// A delimited expression at s[pos]: the expression, pos moved past it.
std::string delimited(const std::string& s, std::size_t& pos) {
    // Whatever character stands at pos is the delimiter, and it cannot be escaped inside the
    // expression. For "reply /^ab/@2" with pos 6, the closing slash is found at 10, "^ab" is
    // returned and pos becomes 11, at the @. The caller must see to it that pos lies within the
    // string.
    const char delim = s[pos];
    const std::size_t end = s.find(delim, pos + 1);
    if (end == std::string::npos) fail("unterminated expression: " + s);
    std::string e = s.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    return e;
}

void load_rules(const std::string& file) {
    std::ifstream in(file);
    if (!in) fail("cannot read rules " + file);
    static const std::map<std::string, Kind> kinds = {
        {"reply", Kind::reply}, {"silent", Kind::silent}, {"before", Kind::before},
        {"after", Kind::after}, {"data", Kind::data},     {"close", Kind::close},
        {"stall", Kind::stall}, {"garbage", Kind::garbage}, {"delay", Kind::delay},
        {"quit", Kind::quit},   {"connect", Kind::connect}, {"end", Kind::end}};
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t sp = line.find(' ');
        const std::string word = line.substr(0, sp);
        auto k = kinds.find(word);
        if (k == kinds.end()) fail("unknown rule kind: " + line);
        Rule r{k->second, std::regex(), 0, 0, 0, {}};
        // A connect rule has no expression: the rest of its line is the greeting. matching skips
        // this kind, and main sends the text when it accepts a client.
        if (r.kind == Kind::connect) {
            r.text = sp == std::string::npos ? "" : unescape(line.substr(sp + 1));
        } else {
            if (sp == std::string::npos || sp + 1 >= line.size()) fail("rule without expression: " + line);
            std::size_t pos = sp + 1;
            try {
                r.re = std::regex(delimited(line, pos), std::regex::extended);
            } catch (const std::regex_error&) {
                fail("bad expression: " + line);
            }
            if (pos < line.size() && line[pos] == '@') {
                std::size_t e = pos + 1;
                while (e < line.size() && std::isdigit(static_cast<unsigned char>(line[e]))) ++e;
                // A plain @N sets both ends of the range, so the rule acts once; a following -M
                // moves just the upper end. Without @ both stay 0, which matching takes as every
                // matching line.
                r.nth = r.last = std::atoi(line.substr(pos + 1, e - pos - 1).c_str());
                pos = e;
                if (pos < line.size() && line[pos] == '-') {
                    e = pos + 1;
                    while (e < line.size() && std::isdigit(static_cast<unsigned char>(line[e]))) ++e;
                    r.last = std::atoi(line.substr(pos + 1, e - pos - 1).c_str());
                    pos = e;
                }
            }
            // One blank separates the text from the expression; further blanks belong to the text.
            if (pos < line.size() && line[pos] == ' ') r.text = unescape(line.substr(pos + 1));
        }
        if (acts_on_data(r.kind)) rules_for_data = true;
        // The rules are loaded once, before serving starts. matching hands out pointers into this
        // vector, so adding a rule later could leave them dangling.
        rules.push_back(std::move(r));
    }
}

// The rules that act on this line, in file order.  A rule's count of
// matching lines (for @N) covers the lines it can act on: commands, and
// for after, close, stall, quit and delay also data lines.
std::vector<Rule*> matching(const std::string& line, bool data) {
    std::vector<Rule*> out;
    for (Rule& r : rules) {
        if (r.kind == Kind::connect || (data && !acts_on_data(r.kind))) continue;
        if (!std::regex_search(line, r.re)) continue;
        // Counted before the range is tested, so the first match is number 1: with @2-3 the first
        // match passes by, the second and third act, and the fourth does not. Since each call
        // counts, a line must be given to this function once.
        ++r.seen;
        if (r.nth == 0 || (r.seen >= r.nth && r.seen <= r.last)) out.push_back(&r);
    }
    return out;
}

// --- Connections ---

struct DataBlock {
    // How the end of the block is recognised: by a number of lines, by an exact line or by an
    // expression. With all, no line ends it and the connection stays in data until it closes; none
    // means that the next line is a command.
    enum Mode { none, count, literal, pattern, all } mode = none;
    long left = 0;
    std::string end;      // literal end line
    std::regex end_re;    // end expression
    std::string then;     // sent when the block ended
    bool keep = false;    // a Keep window's output
};

// State of one client. A closed connection stays in conns until the main loop next removes such
// entries, so indexes and references taken during a pass remain good. A wake_at of 0 means that
// nothing is held back.
struct Conn {
    int id = 0;
    int fd = -1;
    std::string inbuf;
    bool stalled = false;
    bool closed = false;
    DataBlock data;
    double wake_at = 0;               // a delay rule holds its answer until then
    std::vector<std::string> held;    // lines to send at wake_at
};

std::vector<Conn> conns;
int next_id = 1;
int listen_fd = -1;
// The port really bound, which differs from cfg.port when that is 0 and the kernel chooses.
int port = 0;
std::string portfile_path;
// Device and inode of the port file as written, by which remove_portfile tells it from a file that
// has since taken the same name.
dev_t portfile_dev = 0;
ino_t portfile_ino = 0;
bool portfile_written = false;

std::map<std::string, std::string> objects;  // name -> class
// Numbers are not given back when an object is deleted, so a name made from them does not come up
// twice within a class.
std::map<std::string, int> counters;         // lower-case class -> next number
std::map<std::string, long> headlen;         // pager window -> -HeadLen

void send_line(Conn& c, const std::string& text) {
    if (c.closed) return;
    // Logged before the write, so the answer stands in the transcript ahead of whatever the client
    // does on receiving it.
    logconn(c.id, '<', text);
    std::string l = text + "\n";
    const char* p = l.data();
    std::size_t left = l.size();
    while (left > 0) {
        ssize_t n = ::write(c.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A client that has gone shows up here as a plain error, because main ignores SIGPIPE. The
        // connection is not closed at this point; the main loop notices its end when it polls or
        // reads.
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void close_conn(Conn& c) {
    if (c.closed) return;
    ::close(c.fd);
    c.closed = true;
}

void remove_portfile() {
    // Does nothing when the port file is still waiting for its delay or was switched off.
    // Otherwise the path is unlinked just when it still leads to the file written here, so the
    // file of another server that has replaced it survives.
    if (!portfile_written) return;
    struct stat st;
    if (::lstat(portfile_path.c_str(), &st) == 0 && st.st_dev == portfile_dev &&
        st.st_ino == portfile_ino)
        ::unlink(portfile_path.c_str());
    portfile_written = false;
}

// A quit rule passes false for clean and so leaves the port file behind, as a server that died
// would; signals and the time limits remove it. _exit skips the stdio buffers, which costs the
// transcript nothing because it goes out through write.
[[noreturn]] void finish(const std::string& reason, bool clean) {
    logline("= exit " + reason);
    if (clean) remove_portfile();
    _exit(0);
}

// --- Built-in answers ---

struct Answer {
    // Sent even when empty, as an empty line, since the client gets one reply line for a
    // recognised command unless a silent rule holds it back.
    std::string reply;
    std::vector<std::string> after;  // sent after the reply
    DataBlock data;
};

bool is_pager(const std::string& cls) {
    return cls == "Choose" || cls == "Order" || cls == "Scroll" || cls == "RptScroll" ||
           cls == "Actodeck";
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

DataBlock literal_block(const std::string& end) {
    DataBlock d;
    d.mode = DataBlock::literal;
    d.end = end;
    return d;
}

DataBlock count_block(long n) {
    DataBlock d;
    // A count of zero or less leaves the mode at none, so that no data line is expected; a block
    // of 0 lines would otherwise swallow the next command.
    if (n > 0) {
        d.mode = DataBlock::count;
        d.left = n;
    }
    return d;
}

// The remembered object a word names, itself or as W.CHILD.
std::optional<std::string> object_of(const std::string& word) {
    // The longest known name wins, because parts are cut off from the right. With choose0 known,
    // "choose0.menu.x" is tried whole, then as "choose0.menu", then as "choose0", which is
    // returned.
    if (objects.count(word)) return word;
    for (std::size_t dot = word.rfind('.'); dot != std::string::npos && dot > 0;
         dot = word.rfind('.', dot - 1)) {
        if (objects.count(word.substr(0, dot))) return word.substr(0, dot);
        if (dot == 0) break;
    }
    return std::nullopt;
}

std::optional<Answer> builtin(const std::string& line);

// Splits a batch line into its commands; nullopt when it is none.
std::optional<std::pair<bool, std::vector<std::string>>> batch_parts(const std::string& line) {
    // The first of two batch forms: each command stands in brackets and its result becomes a list
    // element. The flag returned is true for this form and false for commands that each end in ";
    // ", where the last answer alone is the reply.
    static const std::string prefix = "lappend GUI_result ";
    std::vector<std::string> parts;
    if (line.compare(0, prefix.size(), prefix) == 0) {
        std::size_t i = prefix.size();
        while (i < line.size()) {
            if (line[i] == ' ') {
                ++i;
                continue;
            }
            if (line[i] != '[') return std::nullopt;
            // Brackets are counted so that a nested command stays inside its part: "[a [b]] [c]"
            // gives "a [b]" and "c". A bracket left open makes the line no batch.
            int depth = 0;
            std::size_t j = i;
            for (; j < line.size(); ++j) {
                if (line[j] == '[') ++depth;
                if (line[j] == ']' && --depth == 0) break;
            }
            if (j >= line.size()) return std::nullopt;
            parts.push_back(line.substr(i + 1, j - i - 1));
            i = j + 1;
        }
        return std::make_pair(true, parts);
    }
    // In the second form the line must end in "; ". A separator counts only outside braces and
    // brackets, so "a {x; y}; b; " splits into "a {x; y}" and "b".
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "; ") != 0) return std::nullopt;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const char c = line[i];
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        if (depth == 0 && c == ';' && line[i + 1] == ' ') {
            parts.push_back(line.substr(start, i - start));
            start = i + 2;
            ++i;
        }
    }
    // With fewer than two parts, the split must have used up the whole line. "x {a; " ends in the
    // separator but inside an open brace, so it yields no part and is refused.
    if (parts.size() < 2 && start != line.size()) return std::nullopt;
    return std::make_pair(false, parts);
}

// Besides finding the answer this keeps the books: creating and deleting change objects, counters
// and headlen. It must therefore run once for each command. An answer with an empty reply means
// the command is known; nullopt means it is not.
std::optional<Answer> builtin(const std::string& line) {
    static const std::regex create(R"(^([A-Za-z][A-Za-z0-9_:]*) (([^ ]+)\.)?#auto)");
    static const std::regex find_dialog(
        R"(^if \{\[itcl::find objects ([^ ]+) -isa Dialog\] == \{\}\} \{expr -1\} else \{([^ ]+) (Title|Pause)( |\}))");
    static const std::regex headlen_re(R"(-HeadLen ([0-9]+))");
    std::smatch m;
    Answer a;

    if (line == "catch GUI_version") {
        a.reply = std::to_string(cfg.version);
        return a;
    }
    if (line == "Get_port") {
        a.reply = std::to_string(port);
        return a;
    }
    // Tested before the creation pattern, which is anchored at the start alone and would take a
    // batch beginning with a creation for that single command. The recursion ends because each
    // part is shorter than its line.
    if (auto batch = batch_parts(line)) {
        velkor::vec answers;
        for (const std::string& part : batch->second) {
            auto sub = builtin(part);
            if (!sub) return std::nullopt;
            answers.push_back(sub->reply);
            a.after.insert(a.after.end(), sub->after.begin(), sub->after.end());
            // A connection has room for one block, so when several commands of a batch ask for
            // data the last one's block is used.
            if (sub->data.mode != DataBlock::none) a.data = sub->data;
        }
        if (batch->first) {
            // One element for each command, an empty answer as {}.
            for (std::size_t i = 0; i < answers.size(); ++i) {
                if (i) a.reply += ' ';
                a.reply += answers[i].empty() ? "{}" : velkor::lglue({answers[i]});
            }
        }
        else
            a.reply = answers.empty() ? "" : answers.back();
        return a;
    }
    // For "Scroll main0.#auto -client $client -HeadLen 3" the class is Scroll and the parent
    // main0. The first such object is named main0.scroll0 and three data lines are expected next.
    // The number runs on per class, not per parent, so a Scroll created next elsewhere becomes
    // scroll1.
    if (std::regex_search(line, m, create) && line.find("-client $client") != std::string::npos) {
        const std::string cls = m[1];
        const std::string lc = lower(cls);
        std::string name = lc + std::to_string(counters[lc]++);
        if (m[3].matched) name = m[3].str() + "." + name;
        objects[name] = cls;
        a.reply = name;
        if (cls == "Keep") {
            a.data.mode = DataBlock::all;
            a.data.keep = true;
        } else if (cls == "Dialog") {
            a.data.mode = DataBlock::all;
        } else if (is_pager(cls)) {
            std::smatch h;
            long n = std::regex_search(line, h, headlen_re) ? std::atol(h[1].str().c_str()) : 0;
            // Kept because a later ListRefresh is followed by the same number of lines but does
            // not repeat the number itself.
            headlen[name] = n;
            a.data = count_block(n);
        }
        return a;
    }
    if (std::regex_search(line, m, find_dialog)) {
        const std::string d = m[1];
        // A dialog is known when the settings name it or when it was created here. The count test
        // comes first so that looking up an unknown name does not insert it into objects.
        const bool known = cfg.dialogs.count(d) ||
                           (objects.count(d) && objects[d] == "Dialog");
        if (!known) {
            a.reply = "-1";
        } else if (m[3] == "Pause") {
            // The press of the button is reported at once as a second line, so a program waiting
            // in a pause goes on without a user.
            a.reply = "1";
            a.after.push_back("pressed");
        }
        return a;
    }
    if (std::regex_match(line, m, std::regex(R"(catch \{([^ ]+) StartForeign\})"))) {
        a.reply = "0";
        return a;
    }
    if (std::regex_match(line, m, std::regex(R"(catch \{([^ ]+) EndForeign\})"))) return a;
    if (std::regex_match(line, m, std::regex(R"(delete object ([^ ]+))"))) {
        objects.erase(m[1]);
        return a;
    }
    if (std::regex_match(line, m, std::regex(R"(info commands (::Tools::[^ ]+))"))) {
        a.reply = m[1];
        return a;
    }
    if (line == "Tools::DownloadIcons $client") {
        // Two lines go out for this command: an empty reply now, and "done" when the client has
        // sent the end line.
        a.data = literal_block("@IMAGE@");
        a.data.then = "done";
        return a;
    }
    auto starts = [&line](const char* prefix) { return line.rfind(prefix, 0) == 0; };
    if (starts("Tools::ResetIcons ")) return a;
    if (starts("expr {[info commands exec_file] == \"\" ? 1") ||
        starts("Browser::InvokeSystemBrowser ")) {
        a.reply = "0";
        return a;
    }

    // A method of a remembered object.
    const std::size_t sp = line.find(' ');
    // A lone word that nothing above has matched is unknown, even when it is the name of an
    // object.
    if (sp == std::string::npos) return std::nullopt;
    const std::string target = line.substr(0, sp);
    auto obj = object_of(target);
    if (!obj) return std::nullopt;
    // This reference stays good when a submenu is added to objects further down, because inserting
    // into a std::map does not move its elements.
    const std::string& cls = objects[*obj];
    std::istringstream words(line.substr(sp + 1));
    std::string word;
    words >> word;
    if (word.empty()) return std::nullopt;
    // Only a call on the object itself can start a block here; a call on one of its children gets
    // the empty reply at the end.
    if (target == *obj) {
        if (word == "SendData" && cls == "Browser") {
            a.data = literal_block("_EnD_oF_dAtA_");
        } else if (word == "SendData" && (cls == "Graph" || cls == "Glyphdeck")) {
            a.data = literal_block("");
        } else if (cls == "Export" && word == "SendData") {
            a.reply = "OK";
            a.data = literal_block("");
            a.data.then = "done";
        } else if (cls == "Export" && word == "configure") {
            a.reply = "OK";
        } else if (is_pager(cls) && word == "SendData") {
            // The second argument is the number of lines: "SendData 0 5" is followed by five. When
            // it is missing or no number, n is 0 and no block starts.
            std::string first;
            long n = 0;
            words >> first >> n;
            a.data = count_block(n);
        } else if (is_pager(cls) && word == "SendRSPage") {
            std::string page;
            long n = 0;
            words >> page >> n;
            a.data = count_block(n);
        } else if (is_pager(cls) && word == "ListRefresh") {
            a.data = count_block(headlen[*obj]);
        } else if (word == "Submenu") {
            // A cascade is an object of its own: its submenus get cascades
            // inside it.
            a.reply = target + ".cascade" + std::to_string(counters["cascade"]++);
            objects[a.reply] = "Cascade";
        }
    }
    // Whatever else is called on a known object or its child counts as recognised and gets an
    // empty reply.
    return a;
}

// --- Serving ---

void start_block(Conn& c, const DataBlock& d) {
    if (d.mode != DataBlock::none) c.data = d;
}

void send_or_hold(Conn& c, std::vector<std::string>& out, double delay) {
    // While wake_at is set, drain stops and the main loop does not poll this client, so nothing
    // can overtake the held lines and held cannot be overwritten.
    if (delay > 0) {
        c.wake_at = now() + delay;
        c.held = std::move(out);
        return;
    }
    for (const std::string& s : out) send_line(c, s);
}

void handle_data(Conn& c, const std::string& line) {
    logconn(c.id, ':', line);
    DataBlock& d = c.data;
    bool ended = false;
    switch (d.mode) {
        // The line being handled is part of the count: with left at 2 the first line leaves 1 and
        // the second, reaching 0, ends the block.
        case DataBlock::count: ended = --d.left <= 0; break;
        case DataBlock::literal: ended = line == d.end; break;
        case DataBlock::pattern: ended = std::regex_search(line, d.end_re); break;
        default: break;
    }
    std::vector<std::string> out;
    double delay = 0;
    if (rules_for_data) {
        // Rules act in file order. A close or stall returns at once, so texts gathered from
        // earlier after rules are dropped and the block's state stays as it was.
        for (Rule* r : matching(line, true)) {
            switch (r->kind) {
                case Kind::close:
                    logconn(c.id, '*', "close");
                    close_conn(c);
                    return;
                case Kind::stall: c.stalled = true; return;
                case Kind::quit: finish("quit", false);
                case Kind::after: out.push_back(r->text); break;
                case Kind::delay: delay += std::atof(r->text.c_str()); break;
                default: break;
            }
        }
    }
    // Ends the program's side of a Keep window; the block itself goes on, as its mode is all.
    if (d.keep && line == "*** Process terminated ***") out.push_back("exit");
    if (ended) {
        // The closing answer must be taken out before the reset, because d refers to the
        // connection's own block and the reset clears then as well. It follows the texts of after
        // rules.
        if (!d.then.empty()) out.push_back(d.then);
        d = DataBlock();
    }
    send_or_hold(c, out, delay);
}

void handle_command(Conn& c, const std::string& line) {
    std::vector<Rule*> hits = rules.empty() ? std::vector<Rule*>() : matching(line, false);
    // The first rule of these kinds settles what becomes of the command, and later ones of these
    // kinds are ignored. The remaining kinds add to the answer, and all that matched are applied.
    Rule* decide = nullptr;
    for (Rule* r : hits) {
        if (r->kind == Kind::reply || r->kind == Kind::silent || r->kind == Kind::close ||
            r->kind == Kind::stall || r->kind == Kind::garbage || r->kind == Kind::quit) {
            decide = r;
            break;
        }
    }
    // Called even when a rule replaces the reply, so that a created object is remembered and its
    // data block still starts.
    std::optional<Answer> answer = builtin(line);
    const bool answered = answer || (decide && (decide->kind == Kind::reply || decide->kind == Kind::garbage));
    logconn(c.id, answered ? '>' : '?', line);
    if (decide && decide->kind == Kind::close) {
        logconn(c.id, '*', "close");
        close_conn(c);
        return;
    }
    if (decide && decide->kind == Kind::quit) finish("quit", false);
    if (decide && decide->kind == Kind::stall) {
        c.stalled = true;
        return;
    }
    // Close, quit and stall have been dealt with by now, so they work on unrecognised commands
    // too. Such a command otherwise gets no line at all, even with a silent, before or after rule.
    if (!answered) return;
    if (!answer) answer.emplace();

    std::vector<std::string> out;
    double delay = 0;
    for (Rule* r : hits) {
        if (r->kind == Kind::before) out.push_back(r->text);
        // Several delay rules add up: 0.5 and 1 hold the whole answer back for 1.5 seconds,
        // including the texts of before rules.
        if (r->kind == Kind::delay) delay += std::atof(r->text.c_str());
    }
    // A silent rule suppresses just the reply. Texts of before and after rules and the built-in
    // extra lines are still sent, and the data block still starts.
    if (!decide || decide->kind != Kind::silent) {
        if (decide && decide->kind == Kind::reply)
            out.push_back(decide->text);
        else if (decide && decide->kind == Kind::garbage)
            out.push_back("\001\377garbage");
        else
            out.push_back(answer->reply);
    }
    out.insert(out.end(), answer->after.begin(), answer->after.end());
    start_block(c, answer->data);
    for (Rule* r : hits) {
        if (r->kind != Kind::data) continue;
        DataBlock d;
        // Must come before the test for a delimited expression, which would take the a of "all" as
        // the delimiter and end the server for want of a second one.
        if (r->text == "all") {
            d.mode = DataBlock::all;
        } else if (!r->text.empty() && !std::isdigit(static_cast<unsigned char>(r->text[0]))) {
            std::size_t pos = 0;
            d.mode = DataBlock::pattern;
            d.end_re = std::regex(delimited(r->text, pos), std::regex::extended);
        } else {
            d = count_block(std::atol(r->text.c_str()));
        }
        // A rule's block replaces the built-in one; a count of 0 says that
        // no data lines follow the command.
        c.data = d;
    }
    // Applied after the data rules, so that the text also reaches a block that one of them set up.
    // When several end rules match, the last one's text stays; without a block they have no
    // effect.
    for (Rule* r : hits)
        if (r->kind == Kind::end && c.data.mode != DataBlock::none) c.data.then = r->text;
    for (Rule* r : hits)
        if (r->kind == Kind::after) out.push_back(r->text);
    send_or_hold(c, out, delay);
}

void handle_line(Conn& c, const std::string& line) {
    // Chosen afresh for each line, since the line before may have opened or ended a block. Client
    // text inside a block is thus not run as a command, whatever it looks like.
    if (c.data.mode != DataBlock::none)
        handle_data(c, line);
    else
        handle_command(c, line);
}

// Works through the complete lines read so far, unless a delay holds the
// connection.
void drain(Conn& c) {
    std::size_t start = 0;
    // Tested again after each line, because handling one can close, stall or delay the connection.
    // The lines behind it then stay in inbuf, and after a delay the main loop calls this again to
    // go on with them.
    while (!c.closed && !c.stalled && c.wake_at == 0) {
        const std::size_t nl = c.inbuf.find('\n', start);
        if (nl == std::string::npos) break;
        std::string line = c.inbuf.substr(start, nl - start);
        start = nl + 1;
        handle_line(c, line);
    }
    // Done once for the whole batch of lines; an incomplete last line stays for the next read to
    // finish.
    c.inbuf.erase(0, start);
}

// --- Start ---

std::string write_file_atomically(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp" + std::to_string(getpid());
    ::unlink(tmp.c_str());
    // The preceding unlink clears a leftover of the same name. O_EXCL and O_NOFOLLOW then insist
    // on a new file and refuse a link put in its place. The fchmod that follows gives mode 0644
    // whatever the umask is.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot write " + tmp + ": " + std::strerror(errno));
    ::fchmod(fd, 0644);
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        fail("cannot write " + tmp);
    struct stat st;
    ::fstat(fd, &st);
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail("cannot rename to " + path);
    // The identity was taken from the temporary file, and rename keeps the inode, so it holds for
    // the final path. These variables are set for whatever file is written here, which main has to
    // undo for the port output file.
    portfile_dev = st.st_dev;
    portfile_ino = st.st_ino;
    return path;
}

void write_portfile() {
    std::string name = "/tmp/.QVgui";
    // Version 1 has no number in the name: version 8 gives "/tmp/.QVgui8_" and version 1
    // "/tmp/.QVgui_", each followed by the display.
    if (cfg.version != 1) name += std::to_string(cfg.version);
    name += "_" + cfg.display;
    portfile_path = name;
    write_file_atomically(portfile_path, std::to_string(port) + "\n");
    portfile_written = true;
    logline("= portfile " + portfile_path);
}

volatile sig_atomic_t got_signal = 0;
// Just stores the number, which is allowed in a handler; the main loop does the logging and
// removes the port file.
void on_signal(int sig) { got_signal = sig; }

}  // namespace

int main(int argc, char** argv) {
    // What the server was handed, before anything is opened.
    std::vector<std::string> inherited;
    for (int fd = 0; fd < 1024; ++fd) {
        struct stat st;
        if (::fstat(fd, &st) == 0)
            inherited.push_back("= fd " + std::to_string(fd) + " " + std::to_string(st.st_dev) +
                                ":" + std::to_string(st.st_ino));
    }

    // Variables first, so that the options read below override them.
    cfg.version = std::atoi(env_or("GUISTUB_VERSION", "8"));
    cfg.port = std::atoi(env_or("GUI_PORT", "0"));
    cfg.rules = env_or("GUISTUB_RULES", "");
    cfg.transcript = env_or("GUISTUB_TRANSCRIPT", "");
    cfg.portout = env_or("GUISTUB_PORTOUT", "");
    cfg.portfile = std::string(env_or("GUISTUB_NOPORTFILE", "")) != "1";
    cfg.delay = std::atof(env_or("GUISTUB_DELAY", "0"));
    cfg.linger = std::atof(env_or("GUISTUB_LINGER", "3"));
    cfg.idle = std::atof(env_or("GUISTUB_IDLE", "30"));
    std::string dialogs = env_or("GUISTUB_DIALOGS", "");
    int opt;
    while ((opt = getopt(argc, argv, "+v:d:p:r:t:P:nw:x:i:D:")) != -1) {
        switch (opt) {
            case 'v': cfg.version = std::atoi(optarg); break;
            // Goes into the environment because GUI_display below is given no display of its own;
            // option and variable so take the same path and the same check.
            case 'd': velkor::setenv("DISPLAY", optarg); break;
            case 'p': cfg.port = std::atoi(optarg); break;
            case 'r': cfg.rules = optarg; break;
            case 't': cfg.transcript = optarg; break;
            case 'P': cfg.portout = optarg; break;
            case 'n': cfg.portfile = false; break;
            case 'w': cfg.delay = std::atof(optarg); break;
            case 'x': cfg.linger = std::atof(optarg); break;
            case 'i': cfg.idle = std::atof(optarg); break;
            case 'D': dialogs = optarg; break;
            default:
                std::fprintf(stderr,
                             "usage: guistub [-v N] [-d DISPLAY] [-p PORT] [-r RULES] [-t TRANSCRIPT] "
                             "[-P PORTOUT] [-n] [-w SECS] [-x SECS] [-i SECS] [-D NAMES]\n");
                return 2;
        }
    }
    for (const std::string& d : velkor::splits(dialogs)) cfg.dialogs.insert(d);
    auto display = velkor::GUI_display(velkor::QVuname());
    if (!display) fail("DISPLAY not set or malformed");
    cfg.display = *display;
    // Loaded before the descriptors are redirected, so that a bad rule is reported on the caller's
    // standard error.
    if (!cfg.rules.empty()) load_rules(cfg.rules);

    // Standard input from /dev/null, output and errors into the transcript,
    // nothing else of the caller's kept open.
    int null = ::open("/dev/null", O_RDWR);
    int out = cfg.transcript.empty()
                  ? ::open("/dev/null", O_WRONLY)
                  : ::open(cfg.transcript.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null < 0 || out < 0) fail("cannot open " + cfg.transcript);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // Also closes null and out where they lie above 2; their copies on 0 to 2 stay open. Logging
    // is turned on after this, when descriptor 1 is the transcript.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    logging = !cfg.transcript.empty();

    std::string args = "= argv";
    for (int i = 0; i < argc; ++i) args += std::string(" ") + argv[i];
    logline(args);
    logline("= uid " + std::to_string(geteuid()));
    for (const std::string& l : inherited) logline(l);

    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t block, none;
    sigemptyset(&block);
    sigemptyset(&none);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&block, sig);
    // Keeps these signals pending except while ppoll waits. Were they let through elsewhere, one
    // arriving between the test of got_signal and the wait would go unnoticed until the wait
    // ended.
    sigprocmask(SIG_BLOCK, &block, nullptr);

    listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(cfg.port));
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd, 64) != 0) {
        logline(std::string("= exit bind: ") + std::strerror(errno));
        return 1;
    }
    // Reads the address back, which is how a port chosen by the kernel becomes known.
    socklen_t alen = sizeof addr;
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &alen);
    port = ntohs(addr.sin_port);
    logline("= port " + std::to_string(port));
    if (!cfg.portout.empty()) {
        // Not the port file: its identity must not be taken for it.
        dev_t d = portfile_dev;
        ino_t i = portfile_ino;
        // Written when the socket already listens and without regard to the port file's delay, so
        // a reader can connect as soon as the file appears.
        write_file_atomically(cfg.portout, std::to_string(port) + "\n");
        portfile_dev = d;
        portfile_ino = i;
    }
    const double started = now();
    // The time at which the port file is due; 0 means that none is pending.
    double portfile_at = cfg.portfile ? started + cfg.delay : 0;
    if (!cfg.portfile) logline("= portfile none");
    bool any_connection = false;
    double last_close = 0;

    for (;;) {
        if (got_signal) {
            const char* name = got_signal == SIGTERM ? "SIGTERM" : got_signal == SIGINT ? "SIGINT" : "SIGHUP";
            finish(name, true);
        }
        double t = now();
        if (portfile_at && t >= portfile_at) {
            write_portfile();
            portfile_at = 0;
        }
        // Delayed answers that are due.
        for (Conn& c : conns) {
            if (c.wake_at && t >= c.wake_at) {
                // The order matters. drain does nothing while wake_at is set, and it may meet
                // another delayed command and fill held anew, so the old lines must be sent and
                // cleared before it runs.
                c.wake_at = 0;
                for (const std::string& s : c.held) send_line(c, s);
                c.held.clear();
                drain(c);
            }
        }
        // Forget closed connections.
        std::size_t before = conns.size();
        // Removed here, before the poll list is built, because that list refers to connections by
        // index.
        std::erase_if(conns, [](const Conn& c) { return c.closed; });
        if (conns.size() < before && conns.empty()) last_close = now();

        // The time at which the server gives up: idle seconds after the start until a first client
        // comes, then linger seconds after the last one left. With clients connected there is no
        // limit. With a linger of 3 and the last close at 100, it ends at 103.
        double deadline = 1e18;
        if (!any_connection) deadline = started + cfg.idle;
        else if (conns.empty()) deadline = last_close + cfg.linger;
        // Tested before the deadline is drawn in below for the port file and delayed answers,
        // which should wake the loop and not end the server.
        if (t >= deadline) finish(any_connection ? "linger" : "idle", true);
        if (portfile_at) deadline = std::min(deadline, portfile_at);
        for (const Conn& c : conns)
            if (c.wake_at) deadline = std::min(deadline, c.wake_at);

        std::vector<pollfd> fds;
        fds.push_back({listen_fd, POLLIN, 0});
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < conns.size(); ++i) {
            // Left out while an answer is held: its unread input would make ppoll return at once,
            // over and over. Since entries can be missing, which maps a poll entry back to its
            // connection.
            if (conns[i].wake_at) continue;
            // A stalled connection is not read, but its end is noticed.
            fds.push_back({conns[i].fd, static_cast<short>(conns[i].stalled ? POLLRDHUP : POLLIN), 0});
            which.push_back(i);
        }
        double wait = deadline - now();
        if (wait < 0) wait = 0;
        // Without clients' delays the deadline can be 1e18; the cap keeps the seconds within
        // range, and the loop just goes round once an hour.
        if (wait > 3600) wait = 3600;
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(wait);
        // The fraction in nanoseconds: a wait of 2.25 becomes 2 seconds and 250000000 nanoseconds.
        ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
        // Puts the empty signal mask in force for the wait alone, in one step with starting it. A
        // signal makes the call fail, and the loop then goes back to the top, where got_signal is
        // tested.
        int r = ::ppoll(fds.data(), fds.size(), &ts, &none);
        if (r <= 0) continue;
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // A reply and the requests after it go out as separate
                // writes: none may wait for the client's delayed ACK.
                const int nodelay = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
                Conn c;
                c.id = next_id++;
                c.fd = fd;
                any_connection = true;
                logconn(c.id, '*', "open");
                for (const Rule& rule : rules)
                    if (rule.kind == Kind::connect) send_line(c, rule.text);
                // Added at the end, so the indexes in which still fit. The new client has no poll
                // entry yet and is first read in the next pass.
                conns.push_back(std::move(c));
            }
        }
        for (std::size_t k = 1; k < fds.size(); ++k) {
            if (!fds[k].revents) continue;
            Conn& c = conns[which[k - 1]];
            // POLLRDHUP was the one event asked for, so an event here means that the peer has
            // ended or failed; its unread input is dropped.
            if (c.stalled) {
                logconn(c.id, '*', "eof");
                close_conn(c);
                continue;
            }
            char buf[65536];
            ssize_t n = ::read(c.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A last line sent without a newline is completed and handled like the others. A
                // rule may close the connection while doing so, hence the test of closed before
                // the end is logged.
                if (!c.inbuf.empty()) {
                    c.inbuf += '\n';
                    drain(c);
                }
                if (!c.closed) {
                    logconn(c.id, '*', "eof");
                    close_conn(c);
                }
                continue;
            }
            c.inbuf.append(buf, static_cast<std::size_t>(n));
            drain(c);
        }
    }
}
