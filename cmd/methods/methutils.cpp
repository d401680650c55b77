// One method list line into one method record.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "actodeck.h"

namespace velkor {

// Turns one tab-separated method line into a meth_rec and offers small helpers for flags, labels
// and the environment. method_parse cuts the line into fields and passes the flag, hotkey and
// group fields to method_flags, hotkey_of and group_of, which settle bad input quietly instead of
// reporting it. This table gives the bits for each flag word.
const meth_flag_word meth_flag_words[] = {
    {"choose", 0x1},          {"choose_single", 0x21}, {"choose_optional", 0x200001}, {"set", 0x2},
    {"prompt", 0x6},          {"prompt_single", 0x16}, {"lock", 0x208},              {"confirm", 0x40},
    {"dirty", 0x80},          {"update", 0x200},       {"read", 0x400},              {"gui_async", 0x800},
    {"needtty", 0x1000},      {"default", 0x2000},     {"keep_chosen", 0x4000},      {"user_only", 0x8000},
    {"toolonly", 0x10000},    {"refresh", 0x20000},    {"ellipsis", 0x40000},        {"set_env", 0x80000},
    {"tool_startup", 0x100000}, {"top_only", 0x400000}, {"view", 0xb0000},
};
const std::size_t meth_flag_word_count = sizeof meth_flag_words / sizeof meth_flag_words[0];

// Words are separated by single blanks or commas, and their bits are combined: "choose,confirm"
// gives 0x41. Unknown words, and the empty words between doubled separators, add nothing.
std::uint32_t method_flags(std::string_view words) {
    std::uint32_t flags = 0;
    std::size_t at = 0;
    while (at < words.size()) {
        const std::size_t end = words.find_first_of(" ,", at);
        const std::string_view word = words.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // Some words include the bits of others: choose_single (0x21) contains choose (0x1), and
        // view (0xb0000) is toolonly, refresh and set_env together. A test for such a word must
        // therefore compare all its bits, not just look for a nonzero result.
        for (std::size_t i = 0; i < meth_flag_word_count; ++i)
            if (word == meth_flag_words[i].word) flags |= meth_flag_words[i].bits;
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return flags;
}

namespace {

// The decimal number at the start of the text (atoi's reading), held to
// the range a group can take.
std::int16_t group_of(const std::string& text) {
    // The last digit is dropped, so 20 to 29 all give group 2; text without a number gives 0. The
    // limits are applied before the cast, which could otherwise change the value.
    long n = std::strtol(text.c_str(), nullptr, 10) / 10;
    if (n > INT16_MAX) n = INT16_MAX;
    if (n < INT16_MIN) n = INT16_MIN;
    return static_cast<std::int16_t>(n);
}

// The position of the hotkey field's first upper-case letter; -1 when the
// field has none, or when the position lies beyond the name (the menus
// take the letter from the name at that position).
std::int16_t hotkey_of(const std::string& field, const std::string& name) {
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (std::isupper(static_cast<unsigned char>(field[i]))) {
            if (i >= name.size() || i > static_cast<std::size_t>(INT16_MAX)) return -1;
            return static_cast<std::int16_t>(i);
        }
    }
    return -1;
}

}  // namespace

void method_parse(std::string_view table, std::string_view line, meth_rec& rec) {
    std::string field[METH_FIELDS];
    std::size_t at = 0;
    // Fields the line does not have stay empty, and those past METH_FIELDS are ignored. After a
    // trailing tab, at equals the line's size, which substr still accepts.
    for (std::size_t i = 0; i < METH_FIELDS && at <= line.size(); ++i) {
        std::size_t end = line.find_first_of("\t\n", at);
        if (end == std::string_view::npos) end = line.size();
        field[i].assign(line.substr(at, end - at));
        if (end >= line.size() || line[end] == '\n') break;
        at = end + 1;
    }
    rec.name = std::move(field[MF_NAME]);
    rec.title = std::move(field[MF_TITLE]);
    rec.class_name = std::move(field[MF_CLASS]);
    rec.command = std::move(field[MF_COMMAND]);
    rec.message = std::move(field[MF_MESSAGE]);
    rec.flags = method_flags(field[MF_FLAGS]);
    // An empty form field falls back to the table's name: "orders" gives "orders.pr".
    rec.form = field[MF_FORM].empty() ? std::string(table) + ".pr" : std::move(field[MF_FORM]);
    rec.cond = std::move(field[MF_COND]);
    rec.user = std::move(field[MF_USER]);
    rec.precmd = std::move(field[MF_PRECMD]);
    // Checked against rec.name, since field[MF_NAME] has already been moved from.
    rec.hotkey = hotkey_of(field[MF_HOTKEY], rec.name);
    rec.audit = std::move(field[MF_AUDIT]);
    rec.startcmd = std::move(field[MF_STARTCMD]);
    rec.endcmd = std::move(field[MF_ENDCMD]);
    rec.group = group_of(field[MF_GROUP]);
    rec.viewcond = std::move(field[MF_VIEWCOND]);
    rec.extra = std::move(field[MF_EXTRA]);
    rec.access = std::move(field[MF_ACCESS]);
    rec.disabled = 0;
}

void method_free(meth_rec& rec) { rec = meth_rec{}; }

void env_drop_private() {
    vec names;
    // Names are copied first and removed afterwards, because unsetenv changes the array this loop
    // walks.
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "__", 2) == 0) {
            const char* eq = std::strchr(*e, '=');
            if (eq) names.emplace_back(static_cast<const char*>(*e), eq);
        }
    for (const std::string& n : names) velkor::unsetenv(n.c_str());
}

// Matches the length of the label shown: blanks for "_" and upper-casing leave it as it is, and
// only "..." adds 3.
int method_label_width(const meth_rec& m) {
    return static_cast<int>(m.name.size()) + ((m.flags & METH_ELLIPSIS) ? 3 : 0);
}

}  // namespace velkor
