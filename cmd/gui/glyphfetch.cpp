// glyphfetch: sends icon images (XPM text files) from $QVhome/GUI/icons to
// a GUI server on another host, so that it can show icons it lacks; with
// -r it asks the server to reset the named icons instead.
//
//   glyphfetch [-ar] [iconfile]...
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "error.h"
#include "gui.h"
#include "host.h"

namespace {

constexpr velkor::command_block COMMAND{"glyphfetch", "+ar", "Usage: %s [-ar] [iconfile]..."};

using velkor::ERR_EXIT;
using velkor::ERR_MSG;
using velkor::ERR_SYS;

// Ends the program with the GUI library's own error text. It relies on ERR_EXIT keeping error()
// from returning: the unreachable mark makes it undefined behaviour to get past that call.
[[noreturn]] void lost() { velkor::error(ERR_EXIT, "%s", velkor::GUI_errmsg().c_str()); __builtin_unreachable(); }

// The command goes through "%s", so a percent sign in it, perhaps from an icon name, is not read
// as a format. A failed exchange ends in lost(), so callers only have to tell an empty reply from
// a filled one.
std::string rpc(const char* command) {
    auto reply = velkor::GUI_rpc("%s", command);
    if (!reply) lost();
    return *reply;
}

void send(const std::string& line) {
    if (!velkor::GUI_send(line)) lost();
}

// The icon directory's entries longer than four characters that end in
// ".xpm", in name order.
std::vector<std::string> all_icons(const std::string& dir) {
    // Opens "." because main has already changed to the icon directory; dir serves only the
    // message.
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir("."), closedir);
    if (!d) velkor::error(ERR_SYS | ERR_EXIT, "Cannot access directory %s", dir.c_str());
    std::vector<std::string> names;
    while (const dirent* e = readdir(d.get())) {
        const std::size_t n = std::strlen(e->d_name);
        // The length test keeps the offset inside the name and drops a bare ".xpm". For "a.xpm" n
        // is 5 and the comparison starts at index 1.
        if (n > 4 && std::strcmp(e->d_name + n - 4, ".xpm") == 0) names.emplace_back(e->d_name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One icon: its name after the first "/", then each of its lines whole
// (a long XPM line cut in two would corrupt the image).
void send_icon(const std::string& file) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(file.c_str(), "r"), std::fclose);
    if (!f) {
        velkor::error(ERR_SYS, "Cannot open icon file %s", file.c_str());
        return;
    }
    std::fprintf(stderr, "Downloading %s\n", file.c_str());
    const std::size_t slash = file.find('/');
    // Only the first slash counts: "x/y/a.xpm" is announced as "y/a.xpm", and a name without a
    // slash goes unchanged.
    send("@IMAGE@ " + (slash == std::string::npos ? file : file.substr(slash + 1)));
    std::string line;
    int c;
    bool open_line = false;
    while ((c = std::getc(f.get())) != EOF) {
        if (c == '\n') {
            send(line);
            line.clear();
            open_line = false;
        } else {
            line += static_cast<char>(c);
            open_line = true;
        }
    }
    // A last line without a newline is still pending here: "ab\ncd" sends "ab" in the loop and
    // "cd" now, while "ab\n" leaves nothing over.
    if (open_line) send(line);
}

int download(const std::string& dir, bool all, const std::vector<std::string>& operands) {
    // Tcl's "info commands" gives an empty result for an unknown command, so support is tested
    // without provoking an error.
    if (rpc("info commands ::Tools::DownloadIcons").empty()) {
        velkor::error(ERR_MSG, "Icon downloading is not supported by this GUI version");
        return 1;
    }
    const std::string answer = rpc("Tools::DownloadIcons $client");
    if (!answer.empty()) {
        velkor::error(ERR_MSG, "%s", answer.c_str());
        return 1;
    }
    // With -a the operands are not used. With neither -a nor operands the loop sends nothing and
    // only the closing mark follows.
    for (const std::string& file : all ? all_icons(dir) : operands) send_icon(file);
    send("@IMAGE@");
    // Lines may still be buffered, so they are pushed out before the wait; a failure here ends the
    // program instead of waiting.
    if (!velkor::GUI_flush()) lost();
    velkor::GUI_wait(-1);
    return 0;
}

int reset(const std::vector<std::string>& names) {
    if (rpc("info commands ::Tools::ResetIcons").empty()) {
        velkor::error(ERR_MSG, "WARNING: Icon reset is not supported by this GUI version");
        velkor::error(ERR_MSG, "You must restart the GUI for the new icon(s) to be used");
        return 1;
    }
    std::string list;
    for (const std::string& n : names) {
        if (!list.empty()) list += ' ';
        list += n;
    }
    // The braces make the names one Tcl argument: "a.xpm" and "b.xpm" become "Tools::ResetIcons
    // {a.xpm b.xpm}".
    const std::string answer = rpc(("Tools::ResetIcons {" + list + "}").c_str());
    if (!answer.empty()) {
        velkor::error(ERR_MSG, "%s", answer.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init(COMMAND, argv[0]);
    bool all = false, do_reset = false;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'a': all = true; break;
        case 'r': do_reset = true; break;
        default: velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }
    const std::vector<std::string> operands(argv + optind, argv + argc);

    const char* home = std::getenv("QVhome");
    if (!home || !*home) velkor::error(ERR_EXIT, "QVhome not set");
    const std::string dir = std::string(home) + "/GUI/icons";
    // From here on relative icon names, both operands and directory entries, are resolved in the
    // icon directory.
    if (chdir(dir.c_str()) != 0) velkor::error(ERR_SYS | ERR_EXIT, "Cannot access directory %s", dir.c_str());
    if (!do_reset) {
        const char* host = std::getenv("GUI_HOST");
        // An unset or empty GUI_HOST counts as the local host. A reset skips this test and so
        // works there too.
        if (!host || !*host || velkor::QVuname() == host)
            velkor::error(ERR_EXIT, "Cannot download - GUI is running on the local host");
    }
    if (all && do_reset) velkor::error(ERR_EXIT, "The -a option cannot be used with -r");

    if (!velkor::GUI_open()) lost();
    const int result = do_reset ? reset(operands) : download(dir, all, operands);
    velkor::GUI_close();
    return result;
}
