// A tiny program on the library, for the CLI tests: prints the scrambled
// form of its operand, as a GUI server would send a hidden value.
#include <cstdio>

#include "pwd_crypt.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: pwdtool password\n");
        return 1;
    }
    std::printf("%s\n", velkor::pwd_crypt(argv[1]).c_str());
    return 0;
}
