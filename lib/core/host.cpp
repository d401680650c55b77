/*
 * Supplies the machine's short name and builds a fixed-width title line. The two are independent:
 * the name is found once and kept, while the title is composed anew on each call from arguments,
 * with environment variables filling in for null ones. Its three parts are written into a line of
 * blanks, each cut to its room.
 */
#include "host.h"

#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace velkor {

namespace {

std::string find_host_name() {
    // Returned as it stands, domain included; only a name from the system is cut at its first dot.
    if (const char* env = std::getenv("HOSTNAME"); env && *env) return env;

    char sys[HOST_NAME_MAX + 1];
    if (gethostname(sys, sizeof sys) != 0) return "localhost";
    sys[sizeof sys - 1] = '\0';
    if (!*sys) return "localhost";

    std::string name = sys;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    // When the lookup fails, the name from gethostname stays in use.
    if (getaddrinfo(sys, nullptr, &hints, &found) == 0) {
        if (found && found->ai_canonname && *found->ai_canonname) name = found->ai_canonname;
        freeaddrinfo(found);
    }
    if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

// Copies at most room characters of text into line at pos, never past the
// line's end.
void place(std::string& line, long pos, const std::string& text, long room) {
    const long width = static_cast<long>(line.size());
    if (room <= 0 || pos < 0 || pos >= width) return;
    long n = std::min({static_cast<long>(text.size()), room, width - pos});
    // Replaces n characters with n, so the line keeps its width.
    line.replace(static_cast<std::size_t>(pos), static_cast<std::size_t>(n), text, 0,
                 static_cast<std::size_t>(n));
}

}  // namespace

const std::string& QVuname() {
    // Initialised on the first call only, so later changes to HOSTNAME go unnoticed.
    static const std::string name = find_host_name();
    return name;
}

std::string newtitle(int width, const char* title, const char* left, int column) {
    if (width <= 0) return {};
    const long w = width;

    const char* customer = std::getenv("QV_CUSTOMER");
    const std::string right = customer ? customer : "";

    if (!title) title = std::getenv("TITLE");
    std::string head = title ? title : "";

    if (!left) left = std::getenv("NAME");
    std::string lead;
    if (left) {
        lead = left;
    } else {
        // ctime's form: "Wed Jun 30 21:49:08 1993"; the first 10 characters
        // are the day of week, month and day of month.
        std::time_t now = std::time(nullptr);
        char buf[32];
        if (ctime_r(&now, buf)) lead.assign(buf, std::min<std::size_t>(10, std::strlen(buf)));
    }

    // A leading "%" is not shown; it suppresses the QV_REMOTE prefix.
    if (!head.empty() && head[0] == '%') {
        head.erase(0, 1);
    } else if (const char* remote = std::getenv("QV_REMOTE"); remote && *remote) {
        lead = std::string(remote) + ":" + lead;
    }

    const long tlen = std::clamp(static_cast<long>(head.size()), 0L, std::max(w - 4, 0L));
    // Column 0 means centred: width 80 and a 10-character title give column 35, leaving 33
    // characters on either side after the two-blank gaps.
    const long col = column ? column : (w - tlen) / 2;
    const long rroom = std::min({w - col - tlen - 2, static_cast<long>(right.size()), w});

    std::string line(static_cast<std::size_t>(w), ' ');
    place(line, 0, lead, col - 2);
    place(line, col, head, tlen);
    if (rroom > 0) place(line, w - rroom, right, rroom);
    return line;
}

}  // namespace velkor
