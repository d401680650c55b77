// Stand-in for the internet super-server: listens on 127.0.0.1 on an
// ephemeral port and runs one program per connection, with the connection
// on descriptors 0, 1 and 2 and nothing else open.
//
//   superserver PORTFILE STATUSFILE PROGRAM [ARG...]
//
// The port is written to PORTFILE once it listens; each child's end is
// appended to STATUSFILE as "CLIENTPORT STATUS maxrss=KB" (the exit
// status, or "signal N"; the child's peak memory over every program it
// became).  Ends on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include "velkor.h"

namespace {

volatile sig_atomic_t stop = 0;
void on_term(int) { stop = 1; }

void reap(std::map<pid_t, int>& clients, const char* status_file) {
    int ws;
    pid_t pid;
    struct rusage ru {};
    while ((pid = wait4(-1, &ws, WNOHANG, &ru)) > 0) {
        const auto it = clients.find(pid);
        const int port = it == clients.end() ? 0 : it->second;
        if (it != clients.end()) clients.erase(it);
        if (std::FILE* f = std::fopen(status_file, "a")) {
            if (WIFEXITED(ws))
                std::fprintf(f, "%d %d maxrss=%ld\n", port, WEXITSTATUS(ws), ru.ru_maxrss);
            else
                std::fprintf(f, "%d signal %d maxrss=%ld\n", port, WTERMSIG(ws), ru.ru_maxrss);
            std::fclose(f);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("Usage: superserver PORTFILE STATUSFILE PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);

    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 64) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("superserver");
        return 1;
    }
    {
        const std::string tmp = std::string(argv[1]) + ".tmp";
        std::FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f) return 1;
        std::fprintf(f, "%d\n", ntohs(addr.sin_port));
        std::fclose(f);
        std::rename(tmp.c_str(), argv[1]);
    }
    velkor::vec args(argv + 3, argv + argc);
    std::map<pid_t, int> clients;
    while (!stop) {
        reap(clients, argv[2]);
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        const int c = accept4(s, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
        if (c < 0) continue;
        velkor::spawn_spec spec = velkor::spawn_spec::command(argv[3], args);
        spec.fds = {{0, c}, {1, c}, {2, c}};
        spec.close_others = true;
        const velkor::spawned child = velkor::spawn(spec);
        close(c);
        if (child) clients[child.pid] = ntohs(peer.sin_port);
    }
    close(s);
    for (int i = 0; i < 100 && !clients.empty(); ++i) {
        reap(clients, argv[2]);
        usleep(20000);
    }
    return 0;
}
