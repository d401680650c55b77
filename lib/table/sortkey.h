// Arguments for the system's sort utility over table rows: keys on named
// columns in sort's traditional form, "+N[flags]" to start a key at field N
// (counted from 0) and "-M" to end it before field M.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vec.h"

namespace velkor {

// The two arguments of a key on the column with the index: "+%d%s%s" of
// the index, "n" when the column is a number column and the flags, then
// "-%d" of the index plus one.  A number column is one whose format, after
// its leading digits, has the type letter "n" or "N".  Flags of any length
// are passed whole.
vec sort_key(int index, std::string_view format, std::string_view flags);

// Key arguments for keys of the form "Name[,flags]", in the order given,
// over the columns' names and formats (an empty format where a column has
// none).  A name is cut at its first comma; the key is the first column of
// exactly that name.  nullopt when a key names no column; its name is then
// put in bad.
std::optional<vec> sort_keys(const vec& names, const vec& formats, const vec& keys,
                             std::string* bad = nullptr);

// The whole argument list: "sort", "-u" when unique, "-t" with the
// separator character, then the key arguments.
vec sort_args(bool unique, char sep, const vec& key_args);

// GNU sort takes "+N" as a key only when it conforms to a POSIX version
// that allows the traditional form: always before 2001 and from 2008 on,
// and otherwise only when POSIXLY_CORRECT is unset.  Sessions set
// POSIXLY_CORRECT, so sort is started with this entry in its environment:
// _POSIX2_VERSION set to 199209, where every sort that knows the variable
// accepts the form.  Only sort sees it.
std::string sort_traditional_keys_entry();

}  // namespace velkor
