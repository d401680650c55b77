#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "velkor.h"

using velkor::pwd_crypt;
using velkor::pwd_decrypt;
using velkor::pwd_is_crypt;
using velkor::pwd_symbol;

namespace {

// The form is a wire format shared with the GUI server and the session
// clients: these texts pin its alphabets, start position and stride.
constexpr std::string_view value_symbols = "KbT4wQe8ZmR1xHcV";
constexpr std::string_view filler_symbols = "qJ7uNa3LsY.oP0gWi9dXkE_2hFjB5yMtA6nUrCpGzflvDIOS";
// The letters a to z: every position holds a value symbol, so the form has
// no random part.
constexpr std::string_view letters_form = "Kee8QVme8wcZe84H8e8Txee8b1Qe88Rwee8m4ee8ZTee88bee8e";
// "pw" as another writer of the form might make it, with its own filler.
constexpr std::string_view pw_form = "q87uNa3LsY.oP0gWi9d8kE_2KFjB5yMtA6nUrCpGzflvDIO8qJ7";

std::string bytes_0x80_to_0xff() {
    std::string s;
    for (int i = 0; i < 25; ++i) s.push_back(static_cast<char>(0x80 + i * 0x7f / 24));
    return s;
}

int value_count(const std::string& form) {
    int n = 0;
    for (char c : form) n += pwd_symbol(c) >= 0;
    return n;
}

TEST(PwdCrypt, RoundTrips) {
    const std::string passwords[] = {"", "a", "secret", std::string(25, 'z'), bytes_0x80_to_0xff()};
    for (const auto& pw : passwords) {
        const std::string form = pwd_crypt(pw);
        ASSERT_EQ(form.size(), 51u) << pw;
        EXPECT_EQ(value_count(form), static_cast<int>(2 * pw.size())) << pw;
        for (char c : form)
            EXPECT_TRUE(pwd_symbol(c) >= 0 || filler_symbols.find(c) != std::string_view::npos) << pw;
        EXPECT_EQ(pwd_is_crypt(form), 1) << pw;
        EXPECT_EQ(pwd_decrypt(form), pw);
    }
}

TEST(PwdCrypt, TheWireFormat) {
    EXPECT_EQ(pwd_crypt("abcdefghijklmnopqrstuvwxyz"), letters_form);
    EXPECT_EQ(pwd_decrypt(letters_form), "abcdefghijklmnopqrstuvwxy");
    EXPECT_EQ(pwd_is_crypt(letters_form), 1);
    EXPECT_EQ(pwd_decrypt(pw_form), "pw");
    EXPECT_EQ(pwd_is_crypt(pw_form), 1);

    for (std::size_t i = 0; i < value_symbols.size(); ++i)
        EXPECT_EQ(pwd_symbol(value_symbols[i]), static_cast<int>(i)) << value_symbols[i];
    for (char c : filler_symbols) EXPECT_EQ(pwd_symbol(c), -1) << c;
    for (char c : {'\0', ' ', '!', '\'', '\xe9'}) EXPECT_EQ(pwd_symbol(c), -1);
}

TEST(PwdCrypt, LongPasswordsKeep25Bytes) {
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
    const std::string form = pwd_crypt(thirty);
    EXPECT_EQ(value_count(form), 51);
    EXPECT_EQ(pwd_decrypt(form), thirty.substr(0, 25));
    EXPECT_EQ(pwd_is_crypt(form), 1);

    // The 26th byte's high half takes the last position; its low half and
    // the rest are dropped.
    EXPECT_EQ(pwd_crypt(thirty.substr(0, 26)), form);
    std::string other_low = thirty, other_high = thirty;
    other_low[25] = static_cast<char>(thirty[25] ^ 0x0f);
    other_high[25] = static_cast<char>(thirty[25] ^ 0x10);
    EXPECT_EQ(pwd_crypt(other_low), form);
    EXPECT_NE(pwd_crypt(other_high), form);
}

TEST(PwdCrypt, EmptyPasswordIsAllFiller) {
    const std::string form = pwd_crypt("");
    EXPECT_EQ(value_count(form), 0);
    EXPECT_EQ(pwd_decrypt(form), "");
    EXPECT_EQ(pwd_is_crypt(form), 1);
}

TEST(PwdCrypt, EncodingsDifferOnlyInTheFiller) {
    // Encodings in different seconds draw different filler; the value
    // symbols stay where they are.
    const std::string first = pwd_crypt("secret");
    std::string later = first;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (later == first && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        later = pwd_crypt("secret");
    }
    EXPECT_NE(later, first) << "the filler never changed";
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (pwd_symbol(first[i]) >= 0)
            EXPECT_EQ(later[i], first[i]) << i;
        else
            EXPECT_LT(pwd_symbol(later[i]), 0) << i;
    }
}

TEST(PwdCrypt, LeavesTheProgramsRandomSequence) {
    std::srand(7);
    const int expected = std::rand();
    std::srand(7);
    pwd_crypt("secret");
    EXPECT_EQ(std::rand(), expected);
}

TEST(PwdIsCrypt, RejectsWhatIsNotTheForm) {
    const std::string form = pwd_crypt("");
    // A value symbol after a filler symbol: of the 51 places where one
    // value symbol can go, only the first visited one keeps the form.
    int accepted = 0;
    for (std::size_t i = 0; i < form.size(); ++i) {
        std::string t = form;
        t[i] = value_symbols[3];
        accepted += pwd_is_crypt(t);
    }
    EXPECT_EQ(accepted, 1);

    for (char bad : {' ', '!', '\0'}) {
        std::string t = form;
        t[20] = bad;
        EXPECT_EQ(pwd_is_crypt(t), 0) << static_cast<int>(bad);
    }
    EXPECT_EQ(pwd_is_crypt(form.substr(0, 50)), 0);
    EXPECT_EQ(pwd_is_crypt(form + filler_symbols[0]), 0);
    EXPECT_EQ(pwd_is_crypt(""), 0);
}

TEST(PwdDecrypt, StopsAtTheFirstNonValueSymbol) {
    // "ab" holds two more value positions than "a": taking away either one
    // leaves "a" (a byte without its low half is dropped).
    const std::string a = pwd_crypt("a"), ab = pwd_crypt("ab");
    int changed = 0;
    for (std::size_t i = 0; i < ab.size(); ++i) {
        if (pwd_symbol(ab[i]) < 0 || pwd_symbol(a[i]) >= 0) continue;
        std::string t = ab;
        t[i] = filler_symbols[0];
        EXPECT_EQ(pwd_decrypt(t), "a") << i;
        ++changed;
    }
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(pwd_decrypt("not a form"), "");
    EXPECT_EQ(pwd_decrypt(""), "");
}

TEST(PwdDecrypt, ShortTextsAreReadNoFurtherThanTheirEnd) {
    // Buffers of the exact length, with nothing behind them, so that the
    // sanitizer build catches a read past the end.
    for (std::size_t n : {0u, 1u, 2u, 25u, 50u}) {
        auto buf = std::make_unique<char[]>(n == 0 ? 1 : n);
        std::copy_n(letters_form.data(), n, buf.get());
        const std::string_view text(buf.get(), n);
        const std::string plain = pwd_decrypt(text);
        EXPECT_LE(plain.size(), 25u);
        EXPECT_EQ(std::string_view("abcdefghijklmnopqrstuvwxy").substr(0, plain.size()), plain) << n;
        EXPECT_EQ(pwd_is_crypt(text), 0) << n;
    }
}

}  // namespace
