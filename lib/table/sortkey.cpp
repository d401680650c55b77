/*
 * Turns column names into the argument list of a sort command. sort_keys finds each name's
 * position and passes it with the column's format to sort_key, whose two arguments are appended in
 * key order, so earlier keys take precedence. sort_args then puts the program name, options and
 * separator in front.
 */
#include "sortkey.h"

#include <cctype>


namespace velkor {

namespace {

bool number_format(std::string_view format) {
    std::size_t i = 0;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
    // The size test comes first because a format that is empty or all digits leaves i at the end.
    return i < format.size() && (format[i] == 'n' || format[i] == 'N');
}

}  // namespace

vec sort_key(int index, std::string_view format, std::string_view flags) {
    // Index 2 with format 10n and flags r gives +2nr and -3, a key of that one field.
    std::string start = "+" + std::to_string(index);
    if (number_format(format)) start += 'n';
    start += flags;
    return {std::move(start), "-" + std::to_string(index + 1)};
}

std::optional<vec> sort_keys(const vec& names, const vec& formats, const vec& keys,
                             std::string* bad) {
    vec args;
    for (const std::string& key : keys) {
        const std::size_t comma = key.find(',');
        const std::string_view name = std::string_view(key).substr(0, comma);
        const std::string_view flags =
            comma == std::string::npos ? std::string_view() : std::string_view(key).substr(comma + 1);
        std::size_t i = 0;
        while (i < names.size() && names[i] != name) ++i;
        if (i == names.size()) {
            if (bad) *bad = name;
            return std::nullopt;
        }
        const std::string_view format = i < formats.size() ? std::string_view(formats[i]) : std::string_view();
        for (std::string& a : sort_key(static_cast<int>(i), format, flags)) args.push_back(std::move(a));
    }
    return args;
}

vec sort_args(bool unique, char sep, const vec& key_args) {
    // This is argument zero, which sort_child::start expects to be left out.
    vec args{"sort"};
    if (unique) args.emplace_back("-u");
    args.push_back(std::string("-t") + sep);
    args.insert(args.end(), key_args.begin(), key_args.end());
    return args;
}

std::string sort_traditional_keys_entry() { return "_POSIX2_VERSION=199209"; }

}  // namespace velkor
