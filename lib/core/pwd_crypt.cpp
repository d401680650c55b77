// The scrambled password form.
//
// The positions of the 51 characters are visited in a fixed order: from
// the start position, each step advances by the stride modulo 51, the
// first visited position being one stride after the start.  The stride is
// prime to 51, so the walk meets every position once.

#include "pwd_crypt.h"

#include <array>
#include <ctime>
#include <random>

namespace velkor {

namespace {

// The form's constants.  They are a wire format: the GUI server and every
// session client that writes or reads the form use the same alphabets,
// start position and stride, so they must never change.
constexpr std::string_view value_alphabet = "KbT4wQe8ZmR1xHcV";                                  // 16
constexpr std::string_view filler_alphabet = "qJ7uNa3LsY.oP0gWi9dXkE_2hFjB5yMtA6nUrCpGzflvDIOS";  // 48
constexpr std::size_t start_position = 29;
constexpr std::size_t stride = 23;

static_assert(value_alphabet.size() == 16);
static_assert(filler_alphabet.size() == 48);
static_assert(start_position < PWD_FORM_LEN);
static_assert(stride % 3 != 0 && stride % 17 != 0, "the stride must be prime to 51");

// The symbol classes of every byte: 0..15 a value symbol, 16 filler, -1
// neither.
constexpr int filler_class = 16;
constexpr std::array<int, 256> symbol_classes = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < value_alphabet.size(); ++i)
        t[static_cast<unsigned char>(value_alphabet[i])] = static_cast<int>(i);
    for (char c : filler_alphabet) t[static_cast<unsigned char>(c)] = filler_class;
    return t;
}();

// Every symbol of the two alphabets is distinct.
static_assert([] {
    std::array<int, 256> seen{};
    for (char c : value_alphabet) ++seen[static_cast<unsigned char>(c)];
    for (char c : filler_alphabet) ++seen[static_cast<unsigned char>(c)];
    for (int n : seen)
        if (n > 1) return false;
    return true;
}());

constexpr std::size_t position(std::size_t step) { return (start_position + (step + 1) * stride) % PWD_FORM_LEN; }

// The symbol class at a step of the walk; the end of a short text counts
// as a character of neither alphabet.
int class_at(std::string_view text, std::size_t step) {
    const std::size_t pos = position(step);
    return pos < text.size() ? symbol_classes[static_cast<unsigned char>(text[pos])] : -1;
}

bool is_value(int cls) { return cls >= 0 && cls < filler_class; }

}  // namespace

std::string pwd_crypt(std::string_view password) {
    // A generator of its own, seeded anew with the time on every encoding;
    // the program's rand sequence is left alone.
    std::minstd_rand filler(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    std::string form(PWD_FORM_LEN, ' ');
    for (std::size_t step = 0; step < PWD_FORM_LEN; ++step) {
        const std::size_t byte = step / 2;
        char symbol;
        if (byte < password.size()) {
            const auto b = static_cast<unsigned char>(password[byte]);
            symbol = value_alphabet[step % 2 == 0 ? b >> 4 : b & 0x0f];
        } else {
            symbol = filler_alphabet[filler() % filler_alphabet.size()];
        }
        form[position(step)] = symbol;
    }
    return form;
}

std::string pwd_decrypt(std::string_view form) {
    std::string plain;
    plain.reserve(PWD_MAX_LEN);  // never reallocated, so no copy is left behind
    int high = 0;
    for (std::size_t step = 0; step < PWD_FORM_LEN; ++step) {
        const int cls = class_at(form, step);
        if (!is_value(cls)) break;
        if (step % 2 == 0)
            high = cls;
        else
            plain.push_back(static_cast<char>(high << 4 | cls));
    }
    return plain;
}

int pwd_is_crypt(std::string_view text) {
    if (text.size() != PWD_FORM_LEN) return 0;
    std::size_t step = 0;
    while (step < PWD_FORM_LEN && is_value(class_at(text, step))) ++step;
    for (; step < PWD_FORM_LEN; ++step)
        if (class_at(text, step) != filler_class) return 0;
    return 1;
}

int pwd_symbol(char c) {
    const int cls = symbol_classes[static_cast<unsigned char>(c)];
    return is_value(cls) ? cls : -1;
}

}  // namespace velkor
