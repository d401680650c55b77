// macrofilter: copies text from a file or standard input to standard
// output, obeying directive lines that begin with "%": conditional
// sections whose conditions are commands, a switch over wildcard patterns,
// included files, environment assignments, a change of output file,
// messages, an early exit, and the shell-like expansion of text lines.
//
// Processing runs line by line; each open section (and each file) waits
// for the kinds of line that end it.  Errors are reported with the file
// name and line number and never stop the processing; they decide the
// final status.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "velkor.h"

namespace {

constexpr velkor::command_block COMMAND{"macrofilter", "+gI:", "Usage: %s [-g] [-I <include-path>] [input-file]"};

using namespace velkor;

// Line kinds.  The kinds that end a section are bits, so that a section
// can wait for a set of them.
enum : int {
    K_TEXT = 0,
    K_COMMENT = 1,
    K_IF = 2,
    K_INCLUDE = 3,
    K_SET = 4,
    K_GLOB = 5,
    K_NOGLOB = 6,
    K_OUTPUT = 7,
    K_MESSAGE = 8,
    K_EXIT = 9,
    K_SWITCH = 10,
    K_ELIF = 16,
    K_ELSE = 32,
    K_FI = 64,
    K_CASE = 128,
    K_ENDSW = 256,
    K_EOI = 32768,
};

struct directive {
    std::string_view word;
    int kind;
    bool takes_argument;
};

// Matched as a prefix of what follows the "%"; no word is a prefix of
// another, so the order does not matter.
constexpr directive DIRECTIVES[] = {
    {"case", K_CASE, true},       {"else", K_ELSE, false},       {"elif", K_ELIF, true},
    {"exit", K_EXIT, true},       {"endsw", K_ENDSW, false},     {"fi", K_FI, false},
    {"glob", K_GLOB, true},       {"if", K_IF, true},            {"include", K_INCLUDE, true},
    {"message", K_MESSAGE, true}, {"noglob", K_NOGLOB, false},   {"output", K_OUTPUT, true},
    {"set", K_SET, true},         {"switch", K_SWITCH, true},
};

// Included files nest at most this deep, the input counting as one.
constexpr int INCLUDE_DEPTH_MAX = 64;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return trim_end(s);
}

// An input file: its name for messages, its stream, its line count.
struct input {
    std::string name;
    FILE* stream = nullptr;
    int line = 0;
};

// Opens a file for reading; nullptr (errno set) when it cannot be opened
// or is a directory, which could be opened but not read.
FILE* open_input(const char* path) {
    FILE* f = std::fopen(path, "re");
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

class filter {
public:
    filter(input in, bool expand, std::vector<std::string> dirs)
        : in_(std::move(in)), expand_(expand), include_dirs_(std::move(dirs)) {}
    ~filter() { std::free(buf_); }
    filter(const filter&) = delete;
    filter& operator=(const filter&) = delete;

    // Processes the whole input; the exit status.
    int run() {
        process();
        finish();
        return error_ ? 1 : 0;
    }

private:
    input in_;
    bool expand_;
    std::vector<std::string> include_dirs_;
    FILE* out_ = stdout;
    bool error_ = false;

    // The raw line just read (newline removed).
    char* buf_ = nullptr;
    std::size_t cap_ = 0;
    std::string_view raw_;
    // The last line classified: its text (for text lines), its argument
    // (for directives that take one) and whether the argument could not
    // be read whole.
    std::string_view text_;
    std::string shifted_;  // a "%%" line with its first "%" removed
    std::string arg_;
    bool bad_ = false;

    void report(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        std::fprintf(stderr, "%s: line %d - ", in_.name.c_str(), in_.line);
        va_list ap;
        va_start(ap, fmt);
        std::vfprintf(stderr, fmt, ap);
        va_end(ap);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        error_ = true;
    }

    // Reads one line of any length; false at the end of the input.
    bool read_raw() {
        const ssize_t n = ::getline(&buf_, &cap_, in_.stream);
        if (n < 0) return false;
        std::size_t len = static_cast<std::size_t>(n);
        if (len > 0 && buf_[len - 1] == '\n') --len;
        raw_ = std::string_view(buf_, len);
        ++in_.line;
        return true;
    }

    // A directive's argument: trimmed, and while it ends in a backslash,
    // the backslash replaced by the next line (trailing blanks removed).
    void read_argument(std::string_view rest) {
        arg_.assign(trim(rest));
        while (!arg_.empty() && arg_.back() == '\\') {
            arg_.pop_back();
            if (!read_raw()) {
                report("Missing or bad parameter.");
                bad_ = true;
                return;
            }
            arg_.append(trim_end(raw_));
        }
    }

    // Reads and classifies the next line.
    int read_line() {
        arg_.clear();
        bad_ = false;
        if (!read_raw()) return K_EOI;
        std::size_t i = 0;
        while (i < raw_.size() && is_blank(raw_[i])) ++i;
        text_ = raw_;
        if (i == raw_.size() || raw_[i] != '%') return K_TEXT;
        const std::string_view after = raw_.substr(i + 1);
        if (after.empty() || is_blank(after[0])) return K_COMMENT;
        if (after[0] == '%') {
            shifted_.assign(raw_.substr(0, i));
            shifted_.append(after);
            text_ = shifted_;
            return K_TEXT;
        }
        for (const directive& d : DIRECTIVES) {
            if (after.substr(0, d.word.size()) != d.word) continue;
            if (d.takes_argument) read_argument(after.substr(d.word.size()));
            return d.kind;
        }
        return K_TEXT;  // an unknown word: the line as it is
    }

    void write(std::string_view s) {
        std::fwrite(s.data(), 1, s.size(), out_);
        std::putc('\n', out_);
    }

    // Closes an output file; a write error ends the program.
    void close_output() {
        if (out_ == stdout) return;
        FILE* f = out_;
        out_ = stdout;
        if (std::fflush(f) != 0 || std::ferror(f)) {
            const int e = errno;
            std::fclose(f);
            errno = e;
            error(ERR_SYS | ERR_EXIT, "Write error");
        }
        if (std::fclose(f) != 0) error(ERR_SYS | ERR_EXIT, "Write error");
    }

    void finish() {
        close_output();
        finish_output();
    }

    // What is being processed: a file (the input or an included one) or
    // a running section of it.  Sections nest in a stack of their own
    // rather than on the call stack, so that no depth of nesting can
    // exhaust it.
    enum section : unsigned char {
        S_FILE,  // up to the end of the file
        S_IF,    // the branch that runs, up to %elif, %else or %fi
        S_ELSE,  // the %else branch, up to %fi
        S_CASE,  // the case that matched, up to %case or %endsw
    };
    std::vector<section> open_;
    std::vector<input> outer_;  // the files that included the current one

    static int awaited(section s) {
        switch (s) {
        case S_FILE: return K_EOI;
        case S_IF: return K_ELIF | K_ELSE | K_FI;
        case S_ELSE: return K_FI;
        case S_CASE: return K_CASE | K_ENDSW;
        }
        return K_EOI;
    }

    // Processes the input line by line until its end.
    void process() {
        open_.push_back(S_FILE);
        while (!open_.empty()) {
            const int kind = read_line();
            if (kind & awaited(open_.back())) {
                end_section(kind);
                continue;
            }
            if (bad_) continue;  // the argument could not be read whole
            switch (kind) {
            case K_EOI:
                report("Unexpected EOF - missing %%fi or %%endsw.");
                end_file();
                break;
            case K_TEXT:
                if (expand_)
                    write(velkor::glob(text_));
                else
                    write(text_);
                break;
            case K_COMMENT: break;
            case K_IF: start_if(); break;
            case K_SWITCH: start_switch(); break;
            case K_INCLUDE: start_include(); break;
            case K_SET: do_set(); break;
            case K_OUTPUT: do_output(); break;
            case K_MESSAGE: {
                const std::string m = velkor::glob(arg_);
                std::fwrite(m.data(), 1, m.size(), stderr);
                std::fputc('\n', stderr);
                break;
            }
            case K_EXIT: {
                const int status = error_ ? 1 : static_cast<int>(std::strtol(velkor::glob(arg_).c_str(), nullptr, 10));
                finish();
                die(status);
            }
            case K_GLOB:
                if (arg_.empty())
                    expand_ = true;
                else
                    write(velkor::glob(arg_));
                break;
            case K_NOGLOB: expand_ = false; break;
            case K_ELIF: report("Misplaced %%elif."); break;
            case K_ELSE: report("Misplaced %%else."); break;
            case K_FI: report("Misplaced %%fi."); break;
            case K_CASE: report("Misplaced %%case."); break;
            case K_ENDSW: report("Misplaced %%endsw."); break;
            }
        }
    }

    // The line that the innermost section waits for has come.
    void end_section(int kind) {
        const section s = open_.back();
        if (s == S_FILE) {
            end_file();
            return;
        }
        open_.pop_back();
        // After the branch or case that ran, the rest is passed over.
        int rest = K_FI;
        if (s == S_IF && kind != K_FI) rest = skip(K_FI);
        if (s == S_CASE && kind == K_CASE) rest = skip(K_ENDSW);
        if (rest == K_EOI) end_file();
    }

    // The current file has ended: its open sections end with it, and an
    // included file gives way to the one that included it.
    void end_file() {
        while (!open_.empty() && open_.back() != S_FILE) open_.pop_back();
        if (open_.empty()) return;
        open_.pop_back();
        if (outer_.empty()) return;
        std::fclose(in_.stream);
        in_ = std::move(outer_.back());
        outer_.pop_back();
    }

    // Drops lines until one of a kind in until comes; nested sections are
    // passed over whole.  Answers the kind, or K_EOI (reported) when the
    // file ends first.
    int skip(int until) {
        std::vector<int> open;  // what each nested section waits for
        for (;;) {
            const int kind = read_line();
            if (kind == K_EOI) {
                report("Unexpected EOF - missing %%fi or %%endsw.");
                return K_EOI;
            }
            if (!open.empty()) {
                if (kind == open.back()) open.pop_back();
            } else if (kind & until) {
                return kind;
            }
            if (kind == K_IF) open.push_back(K_FI);
            if (kind == K_SWITCH) open.push_back(K_ENDSW);
        }
    }

    // The truth of the current line's condition.
    bool condition() {
        if (arg_.empty()) {
            report("Missing or bad parameter.");
            return false;
        }
        return !bad_ && test_command(arg_.c_str()) == 1;
    }

    void start_if() {
        int kind = K_IF;
        bool taken = condition();
        while (!taken) {
            kind = skip(K_ELIF | K_ELSE | K_FI);
            if (kind != K_ELIF) break;
            taken = condition();
        }
        if (taken) open_.push_back(S_IF);
        if (kind == K_ELSE) open_.push_back(S_ELSE);
        if (kind == K_EOI) end_file();
    }

    // Whether the current %case line's pattern matches the word.
    bool case_matches(const std::string& word) {
        if (arg_.empty()) {
            report("Missing or bad parameter.");
            return false;
        }
        if (bad_) return false;
        const auto prog = velkor::patcomp(arg_.c_str());
        if (!prog) {
            report("Bad regular expression in %%case.");
            return false;
        }
        return velkor::regexec(prog, word.c_str()) == 1;
    }

    void start_switch() {
        int kind;
        if (arg_.empty()) {
            // No word to match: no case runs.
            report("Missing or bad parameter.");
            kind = skip(K_ENDSW);
        } else {
            const std::string word = velkor::glob(arg_);
            kind = skip(K_CASE | K_ENDSW);
            while (kind == K_CASE && !case_matches(word)) kind = skip(K_CASE | K_ENDSW);
        }
        if (kind == K_CASE) open_.push_back(S_CASE);
        if (kind == K_EOI) end_file();
    }

    void start_include() {
        if (arg_.empty()) {
            report("Missing or bad parameter.");
            return;
        }
        const std::string name = velkor::glob(arg_);
        FILE* f = nullptr;
        std::string path = name;
        if (outer_.size() + 1 < INCLUDE_DEPTH_MAX) {
            f = open_input(name.c_str());
            for (std::size_t i = 0; !f && i < include_dirs_.size(); ++i) {
                path = include_dirs_[i] + "/" + name;
                f = open_input(path.c_str());
            }
        }
        if (!f) {
            report("Couldn't open include file '%s'", arg_.c_str());
            return;
        }
        outer_.push_back(std::move(in_));
        in_ = input{path, f, 0};
        open_.push_back(S_FILE);
    }

    void do_set() {
        const std::string_view a = arg_;
        if (a.empty()) {
            report("Missing or bad parameter.");
            return;
        }
        std::size_t n = 0;
        while (n < a.size() && !is_blank(a[n])) ++n;
        const std::string name(a.substr(0, n));
        const std::string value = velkor::glob(trim(a.substr(n)));
        velkor::setenv(name.c_str(), value.c_str());
    }

    void do_output() {
        const std::string file = velkor::glob(arg_);
        close_output();
        if (file.empty()) return;
        FILE* f = std::fopen(file.c_str(), "we");
        if (!f)
            report("Couldn't open output file '%s'", file.c_str());
        else
            out_ = f;
    }
};

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    bool expand = false;
    std::vector<std::string> dirs;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'g': expand = true; break;
        case 'I':
            // Directories separated by ":"; empty pieces name none.
            for (std::string_view rest = optarg; !rest.empty();) {
                const std::size_t colon = rest.find(':');
                const std::string_view dir = rest.substr(0, colon);
                if (!dir.empty()) dirs.emplace_back(dir);
                if (colon == std::string_view::npos) break;
                rest.remove_prefix(colon + 1);
            }
            break;
        default: error(ERR_USAGE, nullptr);
        }
    }
    if (argc - optind > 1) error(ERR_USAGE, nullptr);

    input in{"stdin", stdin, 0};
    if (optind < argc) {
        in.name = argv[optind];
        in.stream = open_input(argv[optind]);
        if (!in.stream) {
            error_status(2);
            error(ERR_SYS | ERR_EXIT, "Couldn't open %s", argv[optind]);
        }
    }
    filter f(std::move(in), expand, std::move(dirs));
    return f.run();
}
