// browser: shows a text or HTML document in a Browser window of the GUI
// server, serves the window's requests for linked documents, and with -u
// asks the server to open a URL in the desktop's own web browser.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "gui.h"
#include "velkor.h"

namespace {

constexpr velkor::command_block COMMAND{"browser", "+u:n:", "Usage: %s [-u <url>]|[-n <msg>] file|-"};

using namespace velkor;

// Longest piece of a document line sent as one data line.
constexpr std::size_t PIECE = 8191;
// The buffer the server's requests are read into.
constexpr std::size_t REQUEST_SIZE = 8192;

const char* empty_message = nullptr;  // -n
std::string window;                   // the current Browser window

// A document along "+:doc": the name, then with "html", "htm" and "txt".
// Only files are opened: a name from a link never runs a command, so a
// name that openpath would take for one is looked up as a file.
FILE* open_document(const std::string& name) {
    const bool command_like = name.starts_with("!") || name.starts_with("|");
    for (const char* ext : {static_cast<const char*>(nullptr), "html", "htm", "txt"}) {
        if (!command_like) {
            if (FILE* f = openpath(name.c_str(), "+:doc", ext)) return f;
            continue;
        }
        std::string path;
        if (!findpath(name.c_str(), "+:doc", ext, path)) continue;
        FILE* f = std::fopen(path.c_str(), "re");
        if (!f) continue;
        struct stat st;
        if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::fclose(f);
            continue;
        }
        return f;
    }
    return nullptr;
}

// The next piece of a line: at most PIECE characters, its newline removed.
bool read_piece(FILE* in, std::string& piece) {
    piece.clear();
    int c;
    while (piece.size() < PIECE && (c = getc_unlocked(in)) != EOF) {
        if (c == '\n') return true;
        piece.push_back(static_cast<char>(c));
    }
    return !piece.empty();
}

[[noreturn]] void client_failure() {
    error(ERR_MSG, "%s", GUI_errmsg().c_str());
    die(error_status());
}

// The SendData command, the document's lines (the first already read) and
// the end marker.
void send_document(FILE* in, const std::string* first) {
    if (window.empty() || !GUI_rpc("%s SendData", window.c_str())) client_failure();
    std::string piece;
    if (first) GUI_send_data(*first);
    while (read_piece(in, piece)) GUI_send_data(piece);
    GUI_send_data("_EnD_oF_dAtA_");
    if (!GUI_flush()) client_failure();
}

// Shows the document in a new Browser window on a new connection.
void show_document(const char* name) {
    const bool standard_input = !name || std::strcmp(name, "-") == 0;
    FILE* in = standard_input ? stdin : open_document(name);
    if (!in) error(ERR_EXIT, "Cannot open %s", name);

    std::string first;
    const bool has_first = read_piece(in, first);
    if (!has_first && empty_message) {
        std::fprintf(stderr, "%s\n", empty_message);
        std::exit(1);
    }

    if (!GUI_open()) client_failure();
    if (gui_conn.version <= 6)
        error(ERR_EXIT, "Deskvane version 7 or later is required - version %d is running",
              gui_conn.version);
    auto win = GUI_window("Browser", "%s", "");
    if (!win) client_failure();
    window = *win;
    send_document(in, has_first ? &first : nullptr);
    if (!standard_input) std::fclose(in);
}

// A linked document for the current window, or the report that it is not
// there.
void link_document(const std::string& name) {
    if (FILE* in = open_document(name)) {
        send_document(in, nullptr);
        std::fclose(in);
        return;
    }
    const char* appl_path = std::getenv("APPL_PATH");
    const std::string where = name.starts_with("/") || !appl_path ? "" : appl_path;
    // The name comes from the document's links: quoted, so that the server
    // reads it as text.
    GUI_send(window + " NoSuchFile \"" + slosh_str(name) + "\" \"" + slosh_str(where) + "\"");
}

// The URL as one word of a server command that the server does not
// evaluate: braced, or, when braces or backslashes would spoil the braces,
// with a backslash before each special character.
std::string url_word(const std::string& url) {
    if (url.find_first_of("{}\\") == std::string::npos) return "{" + url + "}";
    std::string out;
    for (char c : url) {
        if (std::strchr("{}[]$;\\\" ", c)) out += '\\';
        out += c;
    }
    return out;
}

[[noreturn]] void open_url(const std::string& url) {
    if (!GUI_open()) client_failure();
    const int version = gui_conn.version;
    if (version <= 7)
        error(ERR_EXIT, "Deskvane version 8 or later is required - version %d is running", version);
    const std::string word = url_word(url);
    auto reply = version == 8
                     ? GUI_rpc("expr {[info commands exec_file] == \"\" ? 1: [exec_file %s]}", word.c_str())
                     : GUI_rpc("Browser::InvokeSystemBrowser %s", word.c_str());
    if (!reply) client_failure();
    GUI_close();
    if (*reply == "1") error(ERR_EXIT, "Browser invocation not supported on this GUI server");
    if (*reply == "2") error(ERR_EXIT, "Browser has not been configured on the GUI server");
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    error_init(COMMAND, argv[0]);
    const char* url = nullptr;
    int opt;
    while ((opt = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (opt) {
            case 'u': url = optarg; break;
            case 'n': empty_message = optarg; break;
            default: error(ERR_USAGE, nullptr);
        }
    }
    if (argc - optind > 2) error(ERR_USAGE, nullptr);
    if (url) open_url(url);

    show_document(optind < argc ? argv[optind] : nullptr);

    std::string line;
    for (;;) {
        if (!GUI_read(line, REQUEST_SIZE)) {
            GUI_close();
            return 0;
        }
        const std::size_t sp = line.find(' ');
        const std::string word = line.substr(0, sp);
        const std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (word == "SendData") {
            show_document(rest.c_str());
        } else if (word == "LinkData") {
            link_document(rest);
        } else if (word == "error") {
            GUI_close();
            error(ERR_EXIT, "%s", rest.c_str());
        } else if (word == "exit") {
            GUI_close();
            return 0;
        }
    }
}
