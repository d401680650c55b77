// A session server's client, for the tests: connects from a chosen
// loopback address, sends one request line and shows what came back.
//
//   reqclient [-s SOURCE] [-n] [-q] PORT [LINE]
//
// -s binds the connection to SOURCE (such as 127.0.0.9, so that the peer's
// name comes from the hosts file); -n sends LINE without a newline; -q
// sends nothing.  Prints
//   reply=TEXT      the first line received (without its newline)
//   ms=N            milliseconds from sending to the reply
//   closed=yes|no   whether the connection ended after it (within 5 s)
//   port=N          the local port (the superserver's status file names it)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

}  // namespace

int main(int argc, char** argv) {
    const char* source = nullptr;
    bool newline = true, quiet = false;
    int opt;
    while ((opt = getopt(argc, argv, "+s:nq")) != -1) {
        switch (opt) {
        case 's': source = optarg; break;
        case 'n': newline = false; break;
        case 'q': quiet = true; break;
        default: return 2;
        }
    }
    if (optind >= argc) {
        std::fputs("Usage: reqclient [-s SOURCE] [-n] [-q] PORT [LINE]\n", stderr);
        return 2;
    }
    const int port = std::atoi(argv[optind]);
    std::string line = optind + 1 < argc ? argv[optind + 1] : "";
    if (newline) line += "\n";

    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (source) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source, &local.sin_addr);
        if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::perror("reqclient: bind");
            return 1;
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("reqclient: connect");
        return 1;
    }
    sockaddr_in me{};
    socklen_t len = sizeof me;
    getsockname(s, reinterpret_cast<sockaddr*>(&me), &len);
    const long start = now_ms();
    if (!quiet) {
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = write(s, line.data() + done, line.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    std::string reply;
    char c;
    long at = -1;
    while (read(s, &c, 1) == 1) {
        if (c == '\n') {
            at = now_ms();
            break;
        }
        reply += c;
    }
    if (at < 0) at = now_ms();
    bool closed = false;
    for (long until = now_ms() + 5000; now_ms() < until;) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = read(s, buf, sizeof buf);
        if (n <= 0) {
            closed = true;
            break;
        }
        std::printf("after=%.*s\n", static_cast<int>(n), buf);
    }
    std::printf("reply=%s\nms=%ld\nclosed=%s\nport=%d\n", reply.c_str(), at - start, closed ? "yes" : "no",
                ntohs(me.sin_port));
    return 0;
}
