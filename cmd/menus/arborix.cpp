// Arborix: shows the whole menu tree of an application as an outline on
// the terminal and prints the name of the menu the user accepts; with -M
// it serves Menu's Index key, one request line in, one reply line out.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "arborix.h"
#include "arborix_screen.h"
#include "velkor.h"

namespace {

namespace a = velkor::arborix;

constexpr velkor::command_block COMMAND{"Arborix", "+BnpmbscwoMDlhd:", a::USAGE};

// One line of standard input, of which the first INDEX_LINE_SIZE - 1
// bytes are kept; none at the end of input or on an input error.
std::optional<std::string> read_request() {
    std::string line;
    int c;
    bool any = false;
    while ((c = std::getc(stdin)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < a::INDEX_LINE_SIZE - 1) line.push_back(static_cast<char>(c));
    }
    if (!any) return std::nullopt;
    return line;
}

std::string too_big(const a::menu_tree& tree) {
    return "menu tree too large (" + std::to_string(tree.tree_rows()) + " rows, at most " +
           std::to_string(a::PAD_ROWS_MAX) + ")";
}

// -M: the requests of Menu's Index key until the end of input.
int serve(const a::tree_flags& flags, const std::string& top) {
    read_request();  // the synchronize line
    a::menu_tree tree(flags);
    a::setup(flags, tree);
    std::string failure;
    if (!tree.mread(top, 0))
        failure = "could not open menu \"" + top + "\"";
    else if (!a::make_pad())
        failure = too_big(tree);
    if (!failure.empty()) {
        // Menu shows the text and takes its screen back.
        std::printf("=%s\n", failure.c_str());
        std::fflush(stdout);
        std::_Exit(1);
    }
    a::draw_tree();
    std::optional<std::string> request = read_request();
    while (request) {
        const std::optional<std::string> chosen = a::tree_getcmd(tree.find_node(*request));
        std::printf("%s\n", chosen ? chosen->c_str() : "");
        std::fflush(stdout);
        request = read_request();
        if (request) a::mark_repaint();
    }
    a::end_screen();
    return 1;
}

int browse(const a::tree_flags& flags, const std::string& top) {
    a::menu_tree tree(flags);
    a::setup(flags, tree);
    if (!tree.mread(top, 0)) velkor::error(velkor::ERR_EXIT, "could not open menu \"%s\"", top.c_str());
    if (!a::make_pad()) velkor::error(velkor::ERR_EXIT, "%s", too_big(tree).c_str());
    a::draw_tree();
    const std::optional<std::string> chosen = a::tree_getcmd(tree.root);
    a::end_screen();
    if (chosen) std::printf("%s\n", chosen->c_str());
    velkor::finish_output();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    velkor::error_init(COMMAND, argv[0]);
    a::tree_flags flags;
    int c;
    while ((c = velkor::next_option(argc, argv, COMMAND)) != -1) {
        switch (c) {
        case 'B': flags.no_bold = true; break;
        case 'n': flags.no_names = true; break;
        case 'p': flags.strip_parens = true; break;
        case 'm': flags.skip_lines = true; break;
        case 'b': flags.no_highlight = true; break;
        case 's': flags.scroll_bar = true; break;
        case 'c': flags.all_conditionals = true; break;
        case 'w': flags.all_whens = true; break;
        case 'o': flags.menus_only = true; break;
        case 'M': flags.server = true; break;
        case 'l': flags.no_labels = true; break;
        case 'h': flags.no_heading = true; break;
        case 'd': flags.max_depth = std::atoi(optarg); break;
        case 'D':
            flags.no_highlight = flags.all_conditionals = flags.all_whens = true;
            flags.no_labels = flags.no_heading = flags.no_names = flags.strip_parens = true;
            break;
        default: velkor::error(velkor::ERR_USAGE, nullptr);
        }
    }
    std::string top;
    if (optind < argc) {
        top = argv[optind];
    } else {
        const char* env = std::getenv("APPL_MENU");
        top = env && *env ? env : ".menu";
    }
    return flags.server ? serve(flags, top) : browse(flags, top);
}
