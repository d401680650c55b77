// Stand-in for a version's start-up program: records how the session
// launcher started it, in the file "record" beside itself (found through
// /proc/self/exe, so that no variable of its own is read):
//
//   arg=TEXT           one line an argument, argument zero first
//   args=A B ...       the arguments joined by blanks
//   uid=R E S          real, effective and saved user ids
//   gid=R E S          and group ids
//   groups=G ...       the supplementary groups, sorted
//   leader=yes|no      whether it leads its session
//   fds=N ...          the descriptors open when it started
//   fd0=PATH ...       what descriptors 0, 1 and 2 lead to (fd1=, fd2=)
//   env=NAME=VALUE     one line an environment entry, in order
//
// Then exits 0; when an executable "HLCstartup.sh" lies beside it, it runs
// that with the same arguments instead of exiting.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velkor.h"

extern char** environ;

namespace {

std::string own_directory() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    path.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string open_descriptors() {
    std::vector<int> fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const int fd = std::atoi(e->d_name);
            if (fd != own) fds.push_back(fd);
        }
        closedir(d);
    }
    std::sort(fds.begin(), fds.end());
    std::string out;
    for (int fd : fds) out += (out.empty() ? "" : " ") + std::to_string(fd);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fds = open_descriptors();
    std::string std_paths[3];
    for (int fd = 0; fd < 3; ++fd) {
        char target[4096];
        const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        std_paths[fd] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "-";
    }
    const std::string dir = own_directory();
    std::FILE* out = std::fopen((dir + "/record").c_str(), "w");
    if (!out) {
        std::perror("HLCstartup: record");
        return 2;
    }
    std::string joined;
    for (int i = 0; i < argc; ++i) {
        std::fprintf(out, "arg=%s\n", argv[i]);
        joined += (i ? " " : "") + std::string(argv[i]);
    }
    std::fprintf(out, "args=%s\n", joined.c_str());
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    getresuid(&ru, &eu, &su);
    getresgid(&rg, &eg, &sg);
    std::fprintf(out, "uid=%u %u %u\ngid=%u %u %u\n", ru, eu, su, rg, eg, sg);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    std::sort(groups.begin(), groups.end());
    std::string g;
    for (gid_t id : groups) g += (g.empty() ? "" : " ") + std::to_string(id);
    std::fprintf(out, "groups=%s\nleader=%s\nfds=%s\n", g.c_str(), getsid(0) == getpid() ? "yes" : "no",
                 fds.c_str());
    for (int fd = 0; fd < 3; ++fd) std::fprintf(out, "fd%d=%s\n", fd, std_paths[fd].c_str());
    for (char** e = environ; e && *e; ++e) std::fprintf(out, "env=%s\n", *e);
    if (std::fclose(out) != 0) return 2;

    const std::string companion = dir + "/HLCstartup.sh";
    if (access(companion.c_str(), X_OK) == 0) {
        velkor::vec args(argv, argv + argc);
        const int e = velkor::spawn_exec(velkor::spawn_spec::command(companion, std::move(args)));
        std::fprintf(stderr, "HLCstartup: cannot run %s: errno %d\n", companion.c_str(), e);
        return 2;
    }
    return 0;
}
