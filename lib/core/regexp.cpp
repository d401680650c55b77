// The regular-expression engine: a two-pass compiler to linked nodes and
// a backtracking matcher that keeps its choice points on an explicit stack
// (so the depth of a match never depends on the machine stack), with a
// record of failed (node, position) states so that patterns with many ways
// to split a text, such as (a|aa)*b, stay polynomial instead of exponential.
#include "regexp.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace velkor {

int reg_icase = 0;
const char* reg_errmsg = nullptr;

void regerror(const char* msg) { reg_errmsg = msg; }

namespace {

using namespace regop;

// Programs of this size or more cannot be linked with two-byte offsets.
constexpr std::size_t REG_SIZE_LIMIT = 32767;

// What the parser knows about a piece of the expression.
constexpr int WORST = 0;     // nothing known
constexpr int HASWIDTH = 1;  // never matches the empty string
constexpr int SIMPLE = 2;    // matches exactly one character
constexpr int SPSTART = 4;   // starts with * or ?

struct regfail {
    const char* msg;
};

[[noreturn]] void fail(const char* msg) { throw regfail{msg}; }

bool is_mult(char c) { return c == '*' || c == '+' || c == '?'; }

unsigned char uc(char c) { return static_cast<unsigned char>(c); }

bool is_open(unsigned char op) { return op > OPEN && op < OPEN + NSUBEXP; }
bool is_close(unsigned char op) { return op > CLOSE && op < CLOSE + NSUBEXP; }

// Reads a node's link; 0 when it has none.
int link_of(const char* code, int p) {
    const int off = (uc(code[p + 1]) << 8) | uc(code[p + 2]);
    if (off == 0) return 0;
    return uc(code[p]) == BACK ? p - off : p + off;
}

// One pass over the pattern.  Without a code buffer it only counts the
// bytes the program needs; with one it writes the nodes into it.
class compiler {
public:
    compiler(const char* exp, bool icase, std::vector<char>* code)
        : parse_(exp), icase_(icase), code_(code) {}

    // Parses the whole pattern; returns the flags of the top level.
    int run() {
        byte(static_cast<char>(REG_MAGIC));
        int flags = 0;
        reg(false, flags);
        return flags;
    }

    std::size_t size() const { return size_; }

private:
    static constexpr int DUMMY = -1;  // the node "position" while counting

    const char* parse_;
    bool icase_;
    std::vector<char>* code_;
    std::size_t size_ = 0;
    int npar_ = 1;

    bool special(char c) const {
        if (c == '\0' || std::strchr("^$.[()|?+*\\", c) != nullptr) return true;
        return icase_ && std::isalpha(uc(c));
    }

    int node(unsigned char op) {
        if (!code_) {
            size_ += 3;
            return DUMMY;
        }
        const int at = static_cast<int>(size_);
        (*code_)[at] = static_cast<char>(op);
        (*code_)[at + 1] = 0;
        (*code_)[at + 2] = 0;
        size_ += 3;
        return at;
    }

    void byte(char c) {
        if (code_) (*code_)[size_] = c;
        ++size_;
    }

    // Moves the program from opnd on by one node and puts op in front.
    void insert(unsigned char op, int opnd) {
        if (!code_) {
            size_ += 3;
            return;
        }
        char* base = code_->data();
        std::memmove(base + opnd + 3, base + opnd, size_ - opnd);
        base[opnd] = static_cast<char>(op);
        base[opnd + 1] = 0;
        base[opnd + 2] = 0;
        size_ += 3;
    }

    int next(int p) const { return p == DUMMY ? 0 : link_of(code_->data(), p); }

    // Links the last node of p's chain to val.
    void tail(int p, int val) {
        if (p == DUMMY) return;
        int scan = p;
        for (int t; (t = next(scan)) != 0;) scan = t;
        char* base = code_->data();
        const int off = uc(base[scan]) == BACK ? scan - val : val - scan;
        base[scan + 1] = static_cast<char>((off >> 8) & 0377);
        base[scan + 2] = static_cast<char>(off & 0377);
    }

    // tail on the operand of a branch; nothing for other nodes.
    void optail(int p, int val) {
        if (p == DUMMY || uc((*code_)[p]) != BRANCH) return;
        tail(p + 3, val);
    }

    // The whole pattern (paren false) or one group: alternatives
    // separated by "|", each linked to the closing node.
    int reg(bool paren, int& flags) {
        int ret = DUMMY, parno = 0;
        bool have_ret = false;
        flags = HASWIDTH;
        if (paren) {
            if (npar_ >= NSUBEXP) fail("too many ()");
            parno = npar_++;
            ret = node(static_cast<unsigned char>(OPEN + parno));
            have_ret = true;
        }
        int f = 0;
        int br = branch(f);
        if (have_ret)
            tail(ret, br);
        else
            ret = br;
        if (!(f & HASWIDTH)) flags &= ~HASWIDTH;
        flags |= f & SPSTART;
        while (*parse_ == '|') {
            ++parse_;
            br = branch(f);
            tail(ret, br);
            if (!(f & HASWIDTH)) flags &= ~HASWIDTH;
            flags |= f & SPSTART;
        }
        const int ender = node(paren ? static_cast<unsigned char>(CLOSE + parno) : END);
        tail(ret, ender);
        if (ret != DUMMY)
            for (int b = ret; b != 0; b = next(b)) optail(b, ender);
        if (paren) {
            if (*parse_ != ')') fail("unmatched ()");
            ++parse_;
        } else if (*parse_ != '\0') {
            fail(*parse_ == ')' ? "unmatched ()" : "junk on end");
        }
        return ret;
    }

    // One alternative: a branch node followed by its pieces.
    int branch(int& flags) {
        flags = WORST;
        const int ret = node(BRANCH);
        int chain = 0;
        bool first = true;
        while (*parse_ != '\0' && *parse_ != '|' && *parse_ != ')') {
            int f = 0;
            const int latest = piece(f);
            flags |= f & HASWIDTH;
            if (first)
                flags |= f & SPSTART;
            else
                tail(chain, latest);
            chain = latest;
            first = false;
        }
        if (first) node(NOTHING);
        return ret;
    }

    // An atom and its repetition, if any.
    int piece(int& flags) {
        int f = 0;
        const int ret = atom(f);
        const char op = *parse_;
        if (!is_mult(op)) {
            flags = f;
            return ret;
        }
        if (!(f & HASWIDTH) && op != '?') fail("*+ operand could be empty");
        flags = op != '+' ? (WORST | SPSTART) : (WORST | HASWIDTH);

        if (op == '*' && (f & SIMPLE)) {
            insert(STAR, ret);
        } else if (op == '*') {
            // x* is a branch of (x, loop back to the branch) or nothing.
            insert(BRANCH, ret);
            optail(ret, node(BACK));
            optail(ret, ret);
            tail(ret, node(BRANCH));
            tail(ret, node(NOTHING));
        } else if (op == '+' && (f & SIMPLE)) {
            insert(PLUS, ret);
        } else if (op == '+') {
            // x+ is x followed by a branch of (loop back to x) or nothing.
            const int next_branch = node(BRANCH);
            tail(ret, next_branch);
            tail(node(BACK), ret);
            tail(next_branch, node(BRANCH));
            tail(ret, node(NOTHING));
        } else {
            // x? is a branch of x or nothing.
            insert(BRANCH, ret);
            tail(ret, node(BRANCH));
            const int nothing = node(NOTHING);
            tail(ret, nothing);
            optail(ret, nothing);
        }
        ++parse_;
        if (is_mult(*parse_)) fail("nested *?+");
        return ret;
    }

    int either(char c) {
        const int ret = node(EITHER);
        byte(static_cast<char>(std::tolower(uc(c))));
        byte(static_cast<char>(std::toupper(uc(c))));
        return ret;
    }

    int bracket() {
        int ret;
        if (*parse_ == '^') {
            ret = node(ANYBUT);
            ++parse_;
        } else {
            ret = node(ANYOF);
        }
        if (*parse_ == ']' || *parse_ == '-') byte(*parse_++);
        while (*parse_ != '\0' && *parse_ != ']') {
            if (*parse_ != '-') {
                byte(*parse_++);
                continue;
            }
            ++parse_;
            if (*parse_ == ']' || *parse_ == '\0') {
                byte('-');
                continue;
            }
            // The member before the "-" is already in; add the rest.
            const int first = uc(parse_[-2]);
            const int last = uc(*parse_);
            if (first > last) fail("invalid [] range");
            for (int c = first + 1; c <= last; ++c) byte(static_cast<char>(c));
            ++parse_;
        }
        byte('\0');
        if (*parse_ != ']') fail("unmatched []");
        ++parse_;
        return ret;
    }

    int atom(int& flags) {
        flags = WORST;
        int ret;
        const char c = *parse_++;
        switch (c) {
        case '^':
            ret = node(BOL);
            break;
        case '$':
            ret = node(EOL);
            break;
        case '.':
            ret = node(ANY);
            flags |= HASWIDTH | SIMPLE;
            break;
        case '[':
            ret = bracket();
            flags |= HASWIDTH | SIMPLE;
            break;
        case '(': {
            int f = 0;
            ret = reg(true, f);
            flags |= f & (HASWIDTH | SPSTART);
            break;
        }
        case '\0':
        case '|':
        case ')':
            fail("internal urp");  // the callers stop at these
        case '?':
        case '+':
        case '*':
            fail("?+* follows nothing");
        case '\\': {
            const char lit = *parse_;
            if (lit == '\0') fail("trailing \\");
            ++parse_;
            if (icase_ && std::isalpha(uc(lit))) {
                ret = either(lit);
            } else {
                ret = node(EXACTLY);
                byte(lit);
                byte('\0');
            }
            flags |= HASWIDTH | SIMPLE;
            break;
        }
        default: {
            --parse_;
            if (icase_ && std::isalpha(uc(c))) {
                ret = either(c);
                ++parse_;
                flags |= HASWIDTH | SIMPLE;
                break;
            }
            std::size_t len = 0;
            while (!special(parse_[len])) ++len;
            if (len == 0) fail("internal disaster");
            // Leave the last character of a run for a following
            // repetition, which applies to it alone.
            if (len > 1 && is_mult(parse_[len])) --len;
            flags |= HASWIDTH;
            if (len == 1) flags |= SIMPLE;
            ret = node(EXACTLY);
            for (std::size_t i = 0; i < len; ++i) byte(parse_[i]);
            byte('\0');
            parse_ += len;
            break;
        }
        }
        return ret;
    }
};

// ---------------------------------------------------------------------------
// Matching.

// A step count after which the matcher starts recording failed states; a
// plain search over a short line never gets there and pays nothing.
constexpr std::size_t MEMO_AFTER = 2048;
// The largest record of failed states (bits): 32 MB.
constexpr std::size_t MEMO_LIMIT_BITS = std::size_t{1} << 28;

class matcher {
public:
    matcher(regprog& prog, const char* string)
        : r_(prog),
          code_(prog.program.data()),
          codelen_(static_cast<int>(prog.program.size())),
          bol_(string) {}

    // Tries a match starting at at; fills startp and endp on success.
    bool try_at(const char* at) {
        for (int i = 0; i < NSUBEXP; ++i) r_.startp[i] = r_.endp[i] = nullptr;
        const char* end = nullptr;
        if (!match(1, at, end)) return false;
        r_.startp[0] = at;
        r_.endp[0] = end;
        return true;
    }

    bool broken() const { return broken_; }

private:
    enum choice_kind : std::uint8_t { ALT, REPEAT, LIMIT, CAPTURE };
    // ALT: the next alternative (node) to try at pos.  REPEAT: a star or
    // plus node (node) whose next try continues at pos, always right above
    // its LIMIT, the lowest such position.  CAPTURE: slot node (0-9 start,
    // 10-19 end) held pos before it was set.  Sixteen bytes a frame: a
    // repeated group over a long line leaves a few frames per repetition.
    struct choice_frame {
        const char* pos;
        std::uint32_t node;
        choice_kind kind;
    };

    regprog& r_;
    const char* code_;
    int codelen_;
    const char* bol_;
    std::vector<choice_frame> stack_;
    bool broken_ = false;

    std::size_t steps_ = 0;
    bool memo_on_ = false;
    std::vector<std::int32_t> memo_index_;
    std::vector<std::uint64_t> memo_;
    std::size_t columns_ = 0;

    // Two records for each star and plus node, indexed like the record of
    // failed states and kept from the same step on (also when the string
    // is too long for that record), so that the repetitions of a node tried
    // from many positions of one long run, as in a*a*a*b over a line of
    // a's, cost the run's length once rather than once a position.
    // runs_: the characters of the string from lo to hi (offsets, hi
    // excluded) all match the node's operand and the one at hi does not,
    // so a repetition that starts in the run ends at hi.  tried_: the node
    // after the repetition has been entered at every offset from lo to hi,
    // or cannot start there.  A state once entered has failed by the time
    // it could be met again (its search ends before the repetition's next
    // count is tried, and no path returns to it without moving on, since
    // the operand of a repetition always has width), so those offsets need
    // no second try.
    struct tried_span {
        std::size_t lo = 1, hi = 0;  // empty while lo > hi
        bool has(std::size_t at) const { return lo <= at && at <= hi; }
    };
    bool spans_on_ = false;
    std::vector<tried_span> runs_;
    std::vector<tried_span> tried_;

    unsigned char op(int p) const { return uc(code_[p]); }
    const char* operand(int p) const { return code_ + p + 3; }
    bool valid(int p) const { return p >= 1 && p + 3 <= codelen_; }

    int next(int p) {
        const int n = link_of(code_, p);
        if (n != 0 && !valid(n)) return 0;
        return n;
    }

    bool corrupt(const char* msg) {
        velkor::regerror(msg);
        broken_ = true;
        return false;
    }

    // Numbers the nodes at which different paths can meet (branches,
    // repetitions and what follows a repetition), sets up the records of
    // the repetitions and, unless it would be too large, one bit per such
    // node and string position.
    void start_memo() {
        memo_index_.assign(codelen_, -1);
        std::int32_t count = 0;
        auto mark = [&](int p) {
            if (valid(p) && memo_index_[p] < 0) memo_index_[p] = count++;
        };
        for (int p = 1; valid(p);) {
            const unsigned char o = op(p);
            int size = 3;
            if (o == EXACTLY || o == ANYOF || o == ANYBUT) {
                const void* nul = std::memchr(operand(p), '\0', codelen_ - p - 3);
                if (!nul) break;
                size += static_cast<int>(static_cast<const char*>(nul) - operand(p)) + 1;
            } else if (o == EITHER) {
                size += 2;
            } else if (o == BRANCH) {
                mark(p);
            } else if (o == STAR || o == PLUS) {
                mark(p);
                mark(next(p));
            }
            p += size;
        }
        if (count == 0) return;
        try {
            runs_.assign(static_cast<std::size_t>(count), tried_span{});
            tried_.assign(static_cast<std::size_t>(count), tried_span{});
        } catch (const std::bad_alloc&) {
            return;
        }
        spans_on_ = true;
        columns_ = std::strlen(bol_) + 1;
        if (columns_ > MEMO_LIMIT_BITS / static_cast<std::size_t>(count)) return;
        try {
            memo_.assign((columns_ * count + 63) / 64, 0);
        } catch (const std::bad_alloc&) {
            return;
        }
        memo_on_ = true;
    }

    // True when (p, in) failed before; records it otherwise.
    bool seen(int p, const char* in) {
        if (!memo_on_) return false;
        const std::int32_t index = memo_index_[p];
        if (index < 0) return false;
        const std::size_t bit = static_cast<std::size_t>(index) * columns_ + (in - bol_);
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        if (memo_[bit / 64] & mask) return true;
        memo_[bit / 64] |= mask;
        return false;
    }

    // Whether the simple node (opcode o, operand opnd) matches c, which is
    // not the string's end.
    static bool one(unsigned char o, const char* opnd, char c) {
        switch (o) {
        case ANY: return true;
        case EXACTLY: return c == *opnd;
        case ANYOF: return std::strchr(opnd, c) != nullptr;
        case ANYBUT: return std::strchr(opnd, c) == nullptr;
        default: return c == opnd[0] || c == opnd[1];  // EITHER
        }
    }

    // How many characters from in the simple node after the star or plus
    // node star matches.
    std::size_t repeat(int star, const char* in) {
        const int p = star + 3;
        const unsigned char o = valid(p) ? op(p) : END;
        if (o != ANY && o != EXACTLY && o != ANYOF && o != ANYBUT && o != EITHER) {
            corrupt("internal foulup");
            return 0;
        }
        const char* opnd = operand(p);
        const std::size_t at = static_cast<std::size_t>(in - bol_);
        tried_span* run = spans_on_ ? &runs_[memo_index_[star]] : nullptr;
        if (run && run->has(at)) return run->hi - at;
        const char* s = in;
        while (*s != '\0' && one(o, opnd, *s)) {
            ++s;
            // Joined the known run ahead: it ends where that one ends.
            if (run && run->lo <= run->hi && static_cast<std::size_t>(s - bol_) == run->lo) {
                s = bol_ + run->hi;
                break;
            }
        }
        if (run) *run = tried_span{at, static_cast<std::size_t>(s - bol_)};
        return static_cast<std::size_t>(s - in);
    }

    // Adds an offset to a span of tried offsets: it grows when the offset
    // is next to it, else the span starts again from the offset.
    static void note(tried_span& span, std::size_t at) {
        if (span.has(at)) return;
        if (span.lo <= span.hi && at + 1 == span.lo)
            span.lo = at;
        else if (span.lo <= span.hi && at == span.hi + 1)
            span.hi = at;
        else
            span = tried_span{at, at};
    }

    void capture(int slot, const char* in) {
        const char*& ptr = slot < NSUBEXP ? r_.startp[slot] : r_.endp[slot - NSUBEXP];
        stack_.push_back({ptr, static_cast<std::uint32_t>(slot), CAPTURE});
        ptr = in;
    }

    // Runs the nodes from scan at in until the program succeeds (true,
    // scan and in at the end node) or a node fails (false).
    bool forward(int& scan, const char*& in) {
        for (;;) {
            if (scan == 0 || !valid(scan)) return corrupt("corrupted pointers");
            if (++steps_ == MEMO_AFTER) start_memo();
            if (seen(scan, in)) return false;
            const unsigned char o = op(scan);
            const int nxt = next(scan);
            switch (o) {
            case END:
                return true;
            case BOL:
                if (in != bol_) return false;
                break;
            case EOL:
                if (*in != '\0') return false;
                break;
            case ANY:
                if (*in == '\0') return false;
                ++in;
                break;
            case EXACTLY: {
                const char* s = operand(scan);
                if (*s != *in) return false;
                const std::size_t len = std::strlen(s);
                if (len > 1 && std::strncmp(s, in, len) != 0) return false;
                in += len;
                break;
            }
            case ANYOF:
                if (*in == '\0' || std::strchr(operand(scan), *in) == nullptr) return false;
                ++in;
                break;
            case ANYBUT:
                if (*in == '\0' || std::strchr(operand(scan), *in) != nullptr) return false;
                ++in;
                break;
            case EITHER:
                if (*in == '\0' || (*in != operand(scan)[0] && *in != operand(scan)[1]))
                    return false;
                ++in;
                break;
            case NOTHING:
            case BACK:
                break;
            case BRANCH:
                // A lone alternative needs no choice point.
                if (nxt != 0 && op(nxt) == BRANCH)
                    stack_.push_back({in, static_cast<std::uint32_t>(nxt), ALT});
                scan += 3;
                continue;
            case STAR:
            case PLUS: {
                const std::size_t n = repeat(scan, in);
                if (broken_) return false;
                const std::size_t min = o == PLUS ? 1 : 0;
                if (n < min) return false;
                // The counts are tried by the backtracker, greatest first.
                stack_.push_back({in + min, 0, LIMIT});
                stack_.push_back({in + n, static_cast<std::uint32_t>(scan), REPEAT});
                return false;
            }
            default:
                if (is_open(o)) {
                    capture(o - OPEN, in);
                } else if (is_close(o)) {
                    capture(NSUBEXP + (o - CLOSE), in);
                } else {
                    return corrupt("memory corruption");
                }
                break;
            }
            scan = nxt;
        }
    }

    // Resumes at the latest choice point: true with scan and in set, false
    // when none is left.
    bool backtrack(int& scan, const char*& in) {
        while (!stack_.empty()) {
            choice_frame& f = stack_.back();
            switch (f.kind) {
            case CAPTURE: {
                const int slot = static_cast<int>(f.node);
                (slot < NSUBEXP ? r_.startp[slot] : r_.endp[slot - NSUBEXP]) = f.pos;
                stack_.pop_back();
                break;
            }
            case ALT: {
                const int b = static_cast<int>(f.node);
                const char* at = f.pos;
                stack_.pop_back();
                if (seen(b, at)) break;
                const int nb = next(b);
                if (nb != 0 && op(nb) == BRANCH)
                    stack_.push_back({at, static_cast<std::uint32_t>(nb), ALT});
                scan = b + 3;
                in = at;
                return true;
            }
            case REPEAT: {
                const int p = static_cast<int>(f.node);
                const char* low = stack_[stack_.size() - 2].pos;
                const int nxt = next(p);
                // Skip counts after which the following literal cannot start.
                const char want = nxt != 0 && op(nxt) == EXACTLY ? *operand(nxt) : '\0';
                // Offsets at which the following node was already entered
                // are passed over as one span.
                tried_span* tried = spans_on_ && nxt != 0 ? &tried_[memo_index_[p]] : nullptr;
                for (const char* at = f.pos;; --at) {
                    const std::size_t off = static_cast<std::size_t>(at - bol_);
                    if (tried && tried->has(off)) {
                        at = bol_ + tried->lo;
                        if (at <= low) break;
                        continue;
                    }
                    if (tried) note(*tried, off);
                    if (want == '\0' || *at == want) {
                        if (at > low) {
                            f.pos = at - 1;
                        } else {
                            stack_.pop_back();
                            stack_.pop_back();
                        }
                        scan = nxt;
                        in = at;
                        return true;
                    }
                    if (at == low) break;
                }
                stack_.pop_back();
                stack_.pop_back();
                break;
            }
            case LIMIT:  // only ever below its REPEAT
                stack_.pop_back();
                break;
            }
        }
        return false;
    }

    bool match(int scan, const char* in, const char*& end) {
        stack_.clear();
        for (;;) {
            if (forward(scan, in)) {
                end = in;
                stack_.clear();
                return true;
            }
            if (broken_ || !backtrack(scan, in)) {
                stack_.clear();
                return false;
            }
        }
    }
};

}  // namespace

std::unique_ptr<regprog> regcomp(const char* exp) {
    if (exp == nullptr) {
        velkor::regerror("NULL argument");
        return nullptr;
    }
    const bool icase = reg_icase != 0;
    try {
        compiler counter(exp, icase, nullptr);
        counter.run();
        if (counter.size() >= REG_SIZE_LIMIT) fail("regexp too big");

        std::unique_ptr<regprog> r;
        try {
            r = std::make_unique<regprog>();
            r->program.assign(counter.size(), '\0');
        } catch (const std::bad_alloc&) {
            fail("out of space");
        }
        compiler emitter(exp, icase, &r->program);
        const int flags = emitter.run();
        if (emitter.size() != counter.size()) fail("internal disaster");

        // Facts that let regexec reject or skip positions quickly.
        const char* code = r->program.data();
        int scan = 1;
        if (uc(code[link_of(code, scan)]) == END) {  // one top-level alternative
            scan += 3;
            const unsigned char first = uc(code[scan]);
            if (first == EXACTLY) {
                r->regstart = code[scan + 3];
            } else if (first == EITHER) {
                r->regstart = code[scan + 3];
                r->regstart2 = code[scan + 4];
            } else if (first == BOL) {
                r->reganch = 1;
            }
            // A pattern that starts with x* or x? would be tried at every
            // position; insist on its longest literal first.
            if (flags & SPSTART) {
                const char* longest = nullptr;
                std::size_t len = 0;
                for (; scan != 0; scan = link_of(code, scan)) {
                    if (uc(code[scan]) != EXACTLY) continue;
                    const std::size_t n = std::strlen(code + scan + 3);
                    if (n >= len) {
                        longest = code + scan + 3;
                        len = n;
                    }
                }
                r->regmust = longest;
                r->regmlen = static_cast<int>(len);
            }
        }
        return r;
    } catch (const regfail& f) {
        velkor::regerror(f.msg);
        return nullptr;
    }
}

int regexec(regprog* prog, const char* string) {
    if (prog == nullptr || string == nullptr) {
        velkor::regerror("NULL parameter");
        return 0;
    }
    if (prog->program.empty() || uc(prog->program[0]) != REG_MAGIC) {
        velkor::regerror("corrupted program");
        return 0;
    }
    if (prog->regmust != nullptr && std::strstr(string, prog->regmust) == nullptr) return 0;

    try {
        matcher m(*prog, string);
        if (prog->reganch) return m.try_at(string) ? 1 : 0;
        if (prog->regstart2 != '\0') {
            for (const char* s = string; *s != '\0'; ++s) {
                if (*s != prog->regstart && *s != prog->regstart2) continue;
                if (m.try_at(s)) return 1;
                if (m.broken()) return 0;
            }
            return 0;
        }
        if (prog->regstart != '\0') {
            for (const char* s = string; (s = std::strchr(s, prog->regstart)) != nullptr; ++s) {
                if (m.try_at(s)) return 1;
                if (m.broken()) return 0;
            }
            return 0;
        }
        const char* s = string;
        do {
            if (m.try_at(s)) return 1;
            if (m.broken()) return 0;
        } while (*s++ != '\0');
        return 0;
    } catch (const std::bad_alloc&) {
        velkor::regerror("out of space");
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Wildcard patterns.

namespace {

// Longest translated expression (a buffer of 1024 bytes with its NUL).
constexpr std::size_t PATCOMP_MAX = 1023;

enum class bracket_result { DONE, UNTERMINATED, BAD_RANGE };

// Translates the wildcard bracket at s (which holds "[") into an engine
// expression with the same meaning: members taken literally, an unescaped
// "-" between two members a range, a backslash taking the next character
// as a member.  The engine reads a bracket differently (a backslash is a
// member, "]" and "-" are literal only in some places, "^" negates when it
// comes first), so the members are collected into a set and written out in
// the engine's form.  *used gets the pattern bytes taken.
bracket_result wild_bracket(const char* s, std::string& out, std::size_t* used) {
    const char* p = s + 1;
    bool negate = false;
    if (*p == '!') {
        negate = true;
        ++p;
    }
    bool member[256] = {};
    if (*p == ']') {
        ++p;  // closes at once: no members
    } else {
        struct bracket_item {
            unsigned char c;
            bool escaped;
        };
        std::vector<bracket_item> items;
        while (*p != '\0' && *p != ']') {
            if (*p == '\\') {
                if (p[1] == '\0') return bracket_result::UNTERMINATED;
                items.push_back({uc(p[1]), true});
                p += 2;
            } else {
                items.push_back({uc(*p), false});
                ++p;
            }
        }
        if (*p != ']') return bracket_result::UNTERMINATED;
        ++p;
        for (std::size_t i = 0; i < items.size();) {
            if (i + 2 < items.size() && items[i + 1].c == '-' && !items[i + 1].escaped) {
                const unsigned lo = items[i].c, hi = items[i + 2].c;
                if (lo > hi) return bracket_result::BAD_RANGE;
                for (unsigned c = lo; c <= hi; ++c) member[c] = true;
                i += 3;
            } else {
                member[items[i].c] = true;
                ++i;
            }
        }
    }
    *used = static_cast<std::size_t>(p - s);

    bool any = false;
    for (int c = 1; c < 256; ++c) any = any || member[c];
    if (!any) {
        // No members: with "!" any character, else none at all.
        out += negate ? "." : "[^\001-\377]";
        return bracket_result::DONE;
    }
    const bool close = member[uc(']')], dash = member[uc('-')], caret = member[uc('^')];
    member[uc(']')] = member[uc('-')] = member[uc('^')] = false;
    std::string body;
    if (close) body += ']';  // literal only right after the opening
    for (int c = 1; c < 256; ++c) {
        if (!member[c]) continue;
        int d = c;
        while (d + 1 < 256 && member[d + 1]) ++d;
        body += static_cast<char>(c);
        if (d - c >= 2) {
            body += '-';
            body += static_cast<char>(d);
        } else if (d > c) {
            body += static_cast<char>(d);
        }
        c = d;
    }
    bool dash_last = dash;
    if (caret) {
        if (!body.empty() || negate) {
            body += '^';  // not first, so a member
        } else if (dash) {
            body = "-^";  // "-" right after the opening is literal
            dash_last = false;
        } else {
            out += "\\^";  // "^" alone needs no bracket
            return bracket_result::DONE;
        }
    }
    if (dash_last) body += '-';  // literal before the closing "]"
    out += negate ? "[^" : "[";
    out += body;
    out += ']';
    return bracket_result::DONE;
}

}  // namespace

std::unique_ptr<regprog> patcomp(const char* pattern) {
    if (pattern == nullptr) return velkor::regcomp(nullptr);
    std::string out = "^(";
    // Length of out up to its last character that is not a plain blank or
    // tab of the pattern: what is left before a "|".
    std::size_t keep = out.size();
    for (const char* s = pattern; *s != '\0';) {
        const char c = *s;
        if (c == ' ' || c == '\t') {
            out += c;
            ++s;
        } else if (c == '|') {
            out.resize(keep);
            out += '|';
            ++s;
            while (*s == ' ' || *s == '\t') ++s;
            keep = out.size();
        } else {
            if (c == '*') {
                out += ".*";
                ++s;
            } else if (c == '?') {
                out += '.';
                ++s;
            } else if (std::isalnum(uc(c))) {
                out += c;
                ++s;
            } else if (c == '\\') {
                if (s[1] == '\0') {
                    out += "\\\\";
                    ++s;
                } else {
                    out += '\\';
                    out += s[1];
                    s += 2;
                }
            } else if (c == '[') {
                std::size_t used = 0;
                switch (wild_bracket(s, out, &used)) {
                case bracket_result::DONE:
                    s += used;
                    break;
                case bracket_result::UNTERMINATED:
                    out += "\\[";  // a literal "[", then the rest as usual
                    ++s;
                    break;
                case bracket_result::BAD_RANGE:
                    velkor::regerror("invalid [] range");
                    return nullptr;
                }
            } else {
                out += '\\';
                out += c;
                ++s;
            }
            keep = out.size();
        }
        if (out.size() + 2 > PATCOMP_MAX) {
            velkor::regerror("regexp too big");
            return nullptr;
        }
    }
    out += ")$";
    return velkor::regcomp(out.c_str());
}

}  // namespace velkor
