// A tiny program on the library, for the CLI tests: reports according to
// its options, the way real programs do.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "velkor.h"

int main(int argc, char** argv) {
    velkor::error_init("Usage: %s [-s status] [-m text] [-f file] [-u]", argv[0]);
    int c;
    while ((c = getopt(argc, argv, "+s:m:f:u")) != -1) {
        switch (c) {
        case 's':
            velkor::error_status(std::atoi(optarg));
            break;
        case 'm':
            velkor::error(velkor::ERR_MSG, "%s", optarg);
            break;
        case 'f':
            if (!std::fopen(optarg, "r")) velkor::error(velkor::ERR_SYS | velkor::ERR_EXIT, "Can't open %s", optarg);
            break;
        case 'u':
        default:
            velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }
    if (optind < argc) std::printf("operand %s\n", argv[optind]);
    return 0;
}
