// pwcrypt PASSWORD: prints the password's scrambled form.
#include <cstdio>

#include "velkor.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: pwcrypt PASSWORD\n", stderr);
        return 2;
    }
    std::printf("%s\n", velkor::pwd_crypt(argv[1]).c_str());
    return 0;
}
