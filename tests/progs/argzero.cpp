// argzero: runs a program with an argument zero of the caller's choice,
// without touching the environment (a shell's exec -a adds variables).
//
//   argzero PROGRAM ARG0 [ARG...]
//   argzero --none PROGRAM       no arguments at all (the kernel may make
//                                that one empty argument zero)
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "velkor.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--none") == 0) {
        const int e = velkor::spawn_exec(velkor::spawn_spec::command(argv[2], {}));
        std::fprintf(stderr, "argzero: %s: %s\n", argv[2], std::strerror(e));
        return 127;
    }
    if (argc < 3) {
        std::fputs("Usage: argzero PROGRAM ARG0 [ARG...]\n", stderr);
        return 2;
    }
    velkor::vec args(argv + 2, argv + argc);
    const int e = velkor::spawn_exec(velkor::spawn_spec::command(argv[1], std::move(args)));
    std::fprintf(stderr, "argzero: %s: %s\n", argv[1], std::strerror(e));
    return 127;
}
