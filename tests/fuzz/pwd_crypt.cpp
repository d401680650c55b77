// The scrambled password form as a session request carries it: any bytes
// (of any length) given to the reader.  What it reads back is at most 25
// bytes and survives another encoding; a text it accepts as the form
// decodes to what it holds.
#include <string>
#include <string_view>

#include "fuzz.h"
#include "velkor.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string plain = velkor::pwd_decrypt(in);
    fuzz::check(plain.size() <= velkor::PWD_MAX_LEN, "decoded password longer than 25 bytes");
    const std::string form = velkor::pwd_crypt(plain);
    fuzz::check(form.size() == velkor::PWD_FORM_LEN, "form not 51 characters");
    fuzz::check(velkor::pwd_is_crypt(form) == 1, "an encoding that is not the form");
    fuzz::check(velkor::pwd_decrypt(form) == plain, "an encoding that does not decode back");
    if (velkor::pwd_is_crypt(in)) fuzz::check(in.size() == velkor::PWD_FORM_LEN, "form of the wrong width accepted");
    return 0;
}
