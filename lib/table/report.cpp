#include "report.h"

#include <algorithm>
#include <cctype>

namespace velkor {

namespace {

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Reads one line with its newline (the last line of a file may have
// none); false at the end of the file.
bool read_line(FILE* in, std::string& line) {
    line.clear();
    char chunk[4096];
    while (std::fgets(chunk, sizeof chunk, in)) {
        line += chunk;
        if (!line.empty() && line.back() == '\n') return true;
    }
    return !line.empty();
}

void chomp(std::string& line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
}

// Decimal digits at line[k...]; the value stops growing at a limit no
// text can reach.
long read_number(const std::string& line, std::size_t& k) {
    long n = 0;
    for (; k < line.size() && is_digit(line[k]); ++k) n = std::min(n * 10 + (line[k] - '0'), 999999999L);
    return n;
}

// The quoting states of glob, and of the shell that runs a backquoted
// command, as far as literal text needs them.
enum class gstate { none, dquote, squote };
enum class sstate { none, dquote, squote };

class literal_writer {
public:
    literal_writer(std::string_view line, const std::vector<bool>& literal) : line_(line), lit_(literal) {}

    report_expansion run() {
        std::size_t i = 0;
        const std::size_t n = line_.size();
        while (i < n) {
            if (lit(i)) {
                i = run_from(i);
                continue;
            }
            const char c = line_[i];
            // A "\" or "$" of the template that would act on a literal
            // character is taken literally along with it.
            if ((c == '\\' || c == '$') && lit(i + 1)) {
                i = run_from(i);
                continue;
            }
            if (in_command_) {
                i = command_char(i);
                continue;
            }
            switch (g_) {
            case gstate::squote:
                if (c == '\'') g_ = gstate::none;
                out_.text += c;
                ++i;
                break;
            default:
                i = plain_char(i);
                break;
            }
        }
        return std::move(out_);
    }

private:
    bool lit(std::size_t k) const { return k < line_.size() && k < lit_.size() && lit_[k]; }

    // A template character outside quotes or inside double quotes.
    std::size_t plain_char(std::size_t i) {
        const char c = line_[i];
        switch (c) {
        case '"':
            g_ = g_ == gstate::dquote ? gstate::none : gstate::dquote;
            break;
        case '\'':
            if (g_ == gstate::none) g_ = gstate::squote;
            break;
        case '$': {
            std::size_t j = i + 1;
            while (j < line_.size() && !lit(j) && is_name_char(line_[j])) ++j;
            out_.text.append(line_.substr(i, j - i));
            // The name must not run on into the literal text.
            if (lit(j)) out_.text += "\"\"";
            return j;
        }
        case '\\':
            if (i + 1 < line_.size()) {  // the escaped character is template text
                out_.text.append(line_.substr(i, 2));
                return i + 2;
            }
            break;
        case '`':
            in_command_ = true;
            s_ = sstate::none;
            s_escape_ = false;
            break;
        default:
            break;
        }
        out_.text += c;
        return i + 1;
    }

    // A template character inside a backquoted command: glob removes a
    // backslash before "`", "\", "$" (and before '"' inside double
    // quotes); the rest goes to the command's shell.
    std::size_t command_char(std::size_t i) {
        const char c = line_[i];
        if (c == '`') {
            in_command_ = false;
            out_.text += c;
            return i + 1;
        }
        if (c == '\\' && i + 1 < line_.size()) {
            const char d = line_[i + 1];
            if (d == '`' || d == '\\' || d == '$' || (g_ == gstate::dquote && d == '"')) {
                out_.text.append(line_.substr(i, 2));
                shell_char(d);
                return i + 2;
            }
        }
        out_.text += c;
        shell_char(c);
        return i + 1;
    }

    void shell_char(char c) {
        if (s_escape_) {
            s_escape_ = false;
            return;
        }
        switch (s_) {
        case sstate::none:
            if (c == '\\') s_escape_ = true;
            else if (c == '\'') s_ = sstate::squote;
            else if (c == '"') s_ = sstate::dquote;
            break;
        case sstate::squote:
            if (c == '\'') s_ = sstate::none;
            break;
        case sstate::dquote:
            if (c == '\\') s_escape_ = true;
            else if (c == '"') s_ = sstate::none;
            break;
        }
    }

    // Writes the literal text from i (and any literal characters after
    // it) so that the expansion gives it unchanged; returns its end.
    std::size_t run_from(std::size_t i) {
        std::size_t j = i + 1;
        while (lit(j)) ++j;
        const std::string_view run = line_.substr(i, j - i);
        if (in_command_)
            command_run(run);
        else
            plain_run(run);
        return j;
    }

    // Outside a command: each character written so that glob, in its
    // present quoting state, copies it.  The state is the same afterwards.
    void plain_run(std::string_view run) {
        std::string& t = out_.text;
        for (const char c : run) {
            switch (g_) {
            case gstate::none:
                if (c == '"' || c == '\'' || c == '$' || c == '\\' || c == '`') t += '\\';
                t += c;
                break;
            case gstate::dquote:
                if (c == '`')
                    t += "\"\\`\"";  // out of the quotes for the backquote
                else {
                    if (c == '"' || c == '$' || c == '\\') t += '\\';
                    t += c;
                }
                break;
            case gstate::squote:
                if (c == '\'')
                    t += "'\\''";
                else
                    t += c;
                break;
            }
        }
    }

    // Inside a command: the text goes to the shell as the value of a
    // variable, referred to in the form the shell's quoting state needs,
    // so that no character of it is read as shell syntax.
    void command_run(std::string_view run) {
        std::string name = "REPORT_AT_" + std::to_string(out_.vars.size() + 1);
        const std::string ref = "${" + name + "}";
        switch (s_) {
        case sstate::none:
            out_.text += "\"" + ref + "\"";
            break;
        case sstate::dquote:
            out_.text += ref;
            break;
        case sstate::squote:
            out_.text += "'\"" + ref + "\"'";
            break;
        }
        out_.vars.emplace_back(std::move(name), std::string(run));
    }

    std::string_view line_;
    const std::vector<bool>& lit_;
    report_expansion out_;
    gstate g_ = gstate::none;
    bool in_command_ = false;
    sstate s_ = sstate::none;
    bool s_escape_ = false;
};

}  // namespace

std::optional<vec> report_read(FILE* in, long nheader, const std::function<void(const std::string&)>& header_line) {
    std::string line;
    long due = nheader;
    for (;;) {
        if (!read_line(in, line)) return std::nullopt;
        if (line[0] == '#') continue;
        if (due > 0) {
            header_line(line);
            --due;
            continue;
        }
        break;
    }
    vec lines;
    chomp(line);
    lines.push_back(line);
    while (read_line(in, line)) {
        chomp(line);
        lines.push_back(line);
    }
    return lines;
}

std::string_view report_cut(std::string_view text, long start, long count) {
    const std::size_t blanks = std::min(text.find_first_not_of(' '), text.size());
    text.remove_prefix(blanks);
    if (start > 0) {
        if (static_cast<std::size_t>(start) > text.size()) return {};
        text.remove_prefix(static_cast<std::size_t>(start) - 1);
    }
    if (count > 0 && static_cast<std::size_t>(count) < text.size()) text = text.substr(0, count);
    return text;
}

report_expansion report_literal(std::string_view line, const std::vector<bool>& literal) {
    return literal_writer(line, literal).run();
}

report_template::report_template(vec lines) : lines_(std::move(lines)) {
    for (std::size_t li = 0; li < lines_.size(); ++li) {
        std::string& s = lines_[li];
        const std::size_t first = fields_.size();
        std::size_t i = 0;
        while (i < s.size()) {
            if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '@') {
                s[i] = ' ';
                i += 2;
                continue;
            }
            if (s[i] != '@' && s[i] != '$') {
                ++i;
                continue;
            }
            report_field f;
            f.line = li;
            f.pos = i;
            f.env = s[i] == '$';
            std::size_t k = i + 1;
            while (k < s.size() && is_name_char(s[k])) ++k;
            f.name = s.substr(i + 1, k - i - 1);
            if (!f.env) std::fill(s.begin() + i, s.begin() + k, ' ');
            // ":start", ":start-end", or ":-end" (from the first character).
            const std::size_t range = k;
            if (k + 1 < s.size() && s[k] == ':' && (is_digit(s[k + 1]) || s[k + 1] == '-')) {
                std::size_t m = k + 1;
                const long start = read_number(s, m);
                const bool has_start = m > k + 1;
                if (m + 1 < s.size() && s[m] == '-' && is_digit(s[m + 1])) {
                    ++m;
                    const long end = read_number(s, m);
                    f.start = start;
                    f.count = end - start + 1;
                    if (!has_start) f.count = end;
                    k = m;
                } else if (has_start) {
                    f.start = start;
                    k = m;
                }
                if (k > range) std::fill(s.begin() + range, s.begin() + k, ' ');
            }
            fields_.push_back(std::move(f));
            i = k;
        }
        by_line_.emplace_back(first, fields_.size());
    }
}

std::string report_template::expand(std::size_t i, const std::function<std::string(int col)>& value) const {
    std::string work = lines_[i];
    std::vector<bool> literal(work.size(), false);
    const auto [first, last] = by_line_[i];
    for (std::size_t k = first; k < last; ++k) {
        const report_field& f = fields_[k];
        const std::string text = value(f.col);
        const std::string_view cut = report_cut(text, f.start, f.count);
        if (f.env) {
            velkor::setenv(f.name.c_str(), std::string(cut).c_str());
            continue;
        }
        // The text runs over the line from the field's place; the line
        // ends at the furthest end any field wrote, or its own end.
        const std::size_t end = f.pos + cut.size();
        if (end > work.size()) {
            work.resize(end);
            literal.resize(end);
        }
        std::copy(cut.begin(), cut.end(), work.begin() + f.pos);
        std::fill(literal.begin() + f.pos, literal.begin() + end, true);
    }
    if (first == last) return velkor::glob(work);
    report_expansion x = report_literal(work, literal);
    for (const auto& [name, v] : x.vars) velkor::setenv(name.c_str(), v.c_str());
    std::string out = velkor::glob(x.text);
    for (const auto& [name, v] : x.vars) velkor::unsetenv(name.c_str());
    return out;
}

}  // namespace velkor
