// The menu-tree viewer's tree without a terminal: the rows and columns the
// reader gives fixture trees under each switch, the Index requests' name
// lookup, the search and the view rules of the pad.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "arborix.h"
#include "tmpdir.h"
#include "velkor.h"

using namespace velkor::arborix;

namespace {

// The built programs and the system's on PATH before the reader looks a
// conditional up (PATH is read once for the process).
[[maybe_unused]] const bool path_set = [] {
    ::setenv("PATH", "/usr/bin:/bin", 1);
    return true;
}();

using files = std::map<std::string, std::string>;

// The outline as rows: "row col text" for each title (with its name after
// a "|") and each option without a submenu.
void dump(const tree_node& n, std::vector<std::string>& out) {
    out.push_back(std::to_string(n.row) + " " + std::to_string(n.col) + " " + n.title + "|" + n.name);
    for (const tree_option& o : n.options) {
        if (o.child)
            dump(*o.child, out);
        else
            out.push_back(std::to_string(o.row) + " " + std::to_string(o.col) + " " + o.text);
    }
}

class Arborix : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ::setenv("MENUDIR", ".", 1);
    }

    void write(const files& fs) {
        for (const auto& [name, text] : fs) std::ofstream(name) << text;
    }

    // Reads the tree from the top menu "main" and returns its rows, then
    // the tree's row count and depth; with workers, that many threads read
    // files ahead (-1: as many as the reader takes by default).
    std::vector<std::string> rows(const files& fs, const tree_flags& flags, const std::string& top = "main",
                                  int workers = -1) {
        write(fs);
        tree_ = std::make_unique<menu_tree>(flags);
        if (workers >= 0) tree_->read_ahead_workers = static_cast<unsigned>(workers);
        std::vector<std::string> out;
        if (tree_node* root = tree_->mread(top, 0)) dump(*root, out);
        out.push_back("rows " + std::to_string(tree_->tree_rows()) + " depth " + std::to_string(tree_->max_depth));
        return out;
    }

    std::unique_ptr<menu_tree> tree_;
};

const files basic = {
    {"main.menu", "menu Main\noption Alpha\naction x\noption Sub\nsubmenu sub\noption Omega\n"},
    {"sub.menu", "menu Sub Menu\noption One\noption Two\n"},
};

tree_flags with(void (*set)(tree_flags&)) {
    tree_flags f;
    set(f);
    return f;
}

TEST_F(Arborix, RowsAndColumnsOfTheOutline) {
    struct layout_case {
        const char* what;
        files fs;
        tree_flags flags;
        std::vector<std::string> expected;
    };
    const std::vector<layout_case> cases = {
        {"a nested menu, then one blank row", basic, {},
         {"0 0 Main|main", "1 6 Alpha", "2 6 Sub Menu|sub", "3 12 One", "4 12 Two", "6 6 Omega", "rows 7 depth 2"}},
        {"-m: an empty row before every option", basic, with([](tree_flags& f) { f.skip_lines = true; }),
         {"0 0 Main|main", "2 6 Alpha", "4 6 Sub Menu|sub", "6 12 One", "8 12 Two", "11 6 Omega", "rows 12 depth 2"}},
        {"-o: only options with a submenu, no blank rows", basic, with([](tree_flags& f) { f.menus_only = true; }),
         {"0 0 Main|main", "1 6 Sub Menu|sub", "rows 3 depth 2"}},
        {"-d 1: submenus drawn as plain options", basic, with([](tree_flags& f) { f.max_depth = 1; }),
         {"0 0 Main|main", "1 6 Alpha", "2 6 Sub", "4 6 Omega", "rows 5 depth 1"}},
        {"-p: texts cut at their last parenthesis",
         {{"main.menu", "menu Main (x) (main)\noption Alpha (a)\noption Plain\n"}},
         with([](tree_flags& f) { f.strip_parens = true; }),
         {"0 0 Main (x) |main", "1 6 Alpha ", "2 6 Plain", "rows 3 depth 1"}},
        {"dropped options give their rows back; their lines are passed over",
         {{"main.menu", "menu Main\noption Gone\nconditional !sh\nsubmenu missing\noption Kept\nconditional !no-such-prog\n"
                        "option Also gone\nwhen false\nsubmenu x\noption When\nwhen [ 1 = 1 ]\n"
                        "option Absent\nconditional no-such-prog\noption Last\n"}},
         {},
         {"0 0 Main|main", "1 6 Kept", "2 6 When", "3 6 Last", "rows 4 depth 1"}},
        {"-c and -w: every conditional and when passes",
         {{"main.menu", "menu Main\noption A\nconditional no-such-prog\noption B\nwhen false\n"}},
         with([](tree_flags& f) { f.all_conditionals = f.all_whens = true; }),
         {"0 0 Main|main", "1 6 A", "2 6 B", "rows 3 depth 1"}},
        {"maint.menu: marked, not read, no blank row",
         {{"main.menu", "menu Main\noption Upkeep\nsubmenu maint.menu\noption Next\n"}, {"maint.menu", "menu M\n"}},
         {},
         {"0 0 Main|main", "1 6 Upkeep (maint)", "2 6 Next", "rows 3 depth 1"}},
        {"upper-case keywords, a menu from a command",
         {{"main.menu", "MENU Main\nOPTION Listed\nSubMenu !cat sub.txt\n"},
          {"sub.txt", "menu From a command\noption Inside\n"}},
         {},
         {"0 0 Main|main", "1 6 From a command|!cat", "2 12 Inside", "rows 4 depth 2"}},
        {"a submenu under two menus is read under each",
         {{"main.menu", "menu Main\noption First\nsubmenu sub\noption Second\nsubmenu sub\n"},
          {"sub.menu", "menu Sub\noption One\n"}},
         {},
         {"0 0 Main|main", "1 6 Sub|sub", "2 12 One", "4 6 Sub|sub", "5 12 One", "rows 7 depth 2"}},
        {"a submenu that is its own ancestor is a plain option",
         {{"main.menu", "menu Main\noption Down\nsubmenu sub\n"},
          {"sub.menu", "menu Sub\noption Up\nsubmenu main\noption Self\nsubmenu ./sub.menu\n"}},
         {},
         {"0 0 Main|main", "1 6 Sub|sub", "2 12 Up", "4 12 Self", "rows 6 depth 2"}},
        {"a submenu that cannot be read is a plain option",
         {{"main.menu", "menu Main\noption Nowhere\nsubmenu missing\noption After\n"}},
         {},
         {"0 0 Main|main", "1 6 Nowhere", "3 6 After", "rows 4 depth 1"}},
    };
    // Each with every file read by the reader itself, and with three
    // threads reading files ahead.
    for (const int workers : {0, 3})
        for (const layout_case& c : cases) {
            EXPECT_EQ(rows(c.fs, c.flags, "main", workers), c.expected) << c.what << ", workers " << workers;
            for (const auto& [name, text] : c.fs) std::remove(name.c_str());
        }
}

// Files read ahead give the tree the reader gives by itself, whatever the
// look at a file's lines guessed: submenus of options that are dropped,
// a submenu text named twice, joined lines, commands (run only when the
// reader comes to them, once each time), a FIFO (left alone: its writer
// is still waiting when the reader opens it), a depth limit.
TEST_F(Arborix, ReadAheadGivesTheTreeTheReaderGives) {
    files fs;
    std::string top = "menu Top\n";
    for (int i = 0; i < 40; ++i) {
        const std::string a = "a" + std::to_string(i);
        top += "option Area " + std::to_string(i) + "\nsubmenu " + a + "\n";
        std::string area = "menu Area " + std::to_string(i) + "\n";
        for (int j = 0; j < 12; ++j) {
            const std::string b = a + "-" + std::to_string(j);
            area += "option Block " + std::to_string(j) + "\n";
            if (j % 5 == 4) area += "when false\n";            // dropped, with its submenu
            if (j % 7 == 6) area += "conditional no-such-prog\n";
            area += "submenu " + b + "\n";
            std::string block = "menu Block " + b + "\n";
            for (int k = 0; k < 6; ++k) block += "option Item " + b + "-" + std::to_string(k) + "\naction true\n";
            if (j == 3) block += "option Back up\nsubmenu " + a + "\n";  // an ancestor
            if (j == 2) block += "option Shared\nsubmenu shared\n";
            fs[b + ".menu"] = block;
        }
        area += "option Joined\nsubmenu \\\nshared\n";  // " shared" after the join
        fs[a + ".menu"] = area;
    }
    top += "option Twice\nsubmenu shared\noption Twice again\nsubmenu shared\n";
    top += "option Counted\nsubmenu !echo x >> runs; echo menu From a command\n";
    top += "option Piped\nsubmenu fifo\n";
    fs["shared.menu"] = "menu Shared\noption Inside\n";
    fs["main.menu"] = top;
    write(fs);
    ASSERT_EQ(mkfifo("fifo.menu", 0644), 0);

    auto read_with = [&](int workers, const tree_flags& flags) {
        std::remove("runs");
        // The FIFO's writer: it waits for a reader, then writes a menu.  If
        // the tree is still not read seconds later, a reader was left
        // waiting with the menu gone: it is fed another, so that the test
        // fails instead of hanging.
        std::atomic<bool> finished{false};
        auto feed = [](const std::string& text) {
            for (int i = 0; i < 10000; ++i) {
                const int fd = ::open("fifo.menu", O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        std::thread writer([&] {
            feed("menu Through a FIFO\noption Piped in\n");
            for (int i = 0; i < 5000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!finished) feed("menu Lost\n");
        });
        std::vector<std::string> out = rows({}, flags, "main", workers);
        finished = true;
        writer.join();
        std::ifstream runs("runs");
        std::string all((std::istreambuf_iterator<char>(runs)), std::istreambuf_iterator<char>());
        out.push_back("runs " + all);
        return out;
    };
    const std::vector<std::string> alone = read_with(0, {});
    EXPECT_EQ(alone.back(), "runs x\n");
    EXPECT_GT(alone.size(), 2000u);
    for (const char* row : {"From a command|!echo", "Through a FIFO|fifo", "Shared|shared"})
        EXPECT_NE(std::find_if(alone.begin(), alone.end(), [&](const std::string& r) { return r.ends_with(row); }),
                  alone.end())
            << row;
    for (int round = 0; round < 5; ++round) EXPECT_EQ(read_with(3, {}), alone) << "round " << round;
    tree_flags two;
    two.max_depth = 2;
    EXPECT_EQ(read_with(3, two), read_with(0, two));
}

// The menu files are read as the library's getline reads lines: a
// backslash before a newline joins the next line with a blank, a line
// longer than the buffer goes on as a line of its own, a line ends for the
// reader at a zero byte, a last line without a newline counts, and a file
// many times the read buffer comes through whole.
TEST_F(Arborix, LinesAsTheLibraryReadsThem) {
    const std::string long_text(TREE_LINE_SIZE - 1 - 7, 'x');
    std::string odd = "menu Main\noption Joined \\\ntext\noption " + long_text + "option Cut\n";
    odd += std::string("option Zero\0 text\n", 18);
    odd += "option Last\noption";
    EXPECT_EQ(rows({{"main.menu", odd}}, {}),
              (std::vector<std::string>{"0 0 Main|main", "1 6 Joined  text", "2 6 " + long_text, "3 6 Cut", "4 6 Zero",
                                        "5 6 Last", "rows 6 depth 1"}));

    std::string big = "menu Big\n", tail = "menu Tail\n";
    std::vector<std::string> expected = {"0 0 Big|big"};
    for (int i = 1; i <= 3000; ++i) {
        big += "option Option number " + std::to_string(i) + "\naction true\n";
        expected.push_back(std::to_string(i) + " 6 Option number " + std::to_string(i));
        if (i == 1500) {
            // A submenu in the middle: the rest of the big file waits
            // while it is read.
            big += "option Tail\nsubmenu tail\n";
            expected.push_back("1501 6 Tail|tail");
        }
    }
    for (int i = 1501; i <= 3000; ++i) expected[i + 1] = std::to_string(i + 2) + " 6 Option number " + std::to_string(i);
    expected.push_back("rows 3003 depth 2");
    EXPECT_EQ(rows({{"big.menu", big}, {"tail.menu", tail}}, {}, "big"), expected);
}

TEST_F(Arborix, TopMenuNamesAndFailures) {
    write(basic);
    menu_tree tree{tree_flags{}};
    EXPECT_EQ(tree.mread("nowhere", 0), nullptr);
    EXPECT_EQ(tree.root, nullptr);
    // The name is the first word; an empty menu text is ".menu".
    std::ofstream(".menu") << "menu Dot\n";
    menu_tree dot{tree_flags{}};
    ASSERT_NE(dot.mread("", 0), nullptr);
    EXPECT_EQ(dot.root->name, ".menu");
    EXPECT_EQ(dot.root->title, "Dot");
    int opened = 0;
    menu_tree counted{tree_flags{}};
    counted.on_menu = [&] { ++opened; };
    counted.mread("main", 0);
    EXPECT_EQ(opened, 2);
    tree_flags zero;
    zero.max_depth = 0;
    EXPECT_EQ(menu_tree(zero).mread("main", 0), nullptr);
}

TEST_F(Arborix, SubmenuOutsideOfOptionEndsTheProgram) {
    write({{"main.menu", "menu Main\nsubmenu sub\n"}});
    EXPECT_EXIT(menu_tree(tree_flags{}).mread("main", 0), testing::ExitedWithCode(1), "submenu outside of option");
}

TEST_F(Arborix, FindNode) {
    rows(basic, {});
    const tree_node* root = tree_->root;
    const tree_node* sub = root->next;
    EXPECT_EQ(tree_->find_node("sub"), sub);
    EXPECT_EQ(tree_->find_node("One"), sub);     // an option's text
    EXPECT_EQ(tree_->find_node("Sub"), root);    // a menu title is not a name
    EXPECT_EQ(tree_->find_node("sub.menu"), root);
    EXPECT_EQ(tree_->find_node(""), root);
    EXPECT_EQ(tree_->find_node("main"), root);
    EXPECT_EQ(menu_tree(tree_flags{}).find_node("x"), nullptr);
}

TEST_F(Arborix, SearchTree) {
    rows({{"main.menu", "menu Main\noption Stock\nsubmenu stock\noption Orders\nsubmenu orders\n"},
          {"stock.menu", "menu STOCK LEVELS\noption Count\n"},
          {"orders.menu", "menu Orders\noption Count orders\n"}},
         {});
    tree_node* root = tree_->root;
    tree_node* stock = root->next;
    tree_node* orders = stock->next;
    velkor::reg_icase = 1;
    auto search = [&](tree_node* from, const char* pattern) {
        auto prog = velkor::regcomp(pattern);
        return tree_->search_tree(from, prog.get());
    };
    EXPECT_EQ(search(root, "levels"), stock);        // a title, either case
    EXPECT_EQ(search(root, "count"), stock);         // an option's text
    EXPECT_EQ(search(stock, "count"), orders);       // from the node after
    EXPECT_EQ(search(orders, "^count$"), stock);     // wrapping to the root
    EXPECT_EQ(search(stock, "levels"), stock);       // ending with the current
    EXPECT_EQ(search(root, "orders"), orders);       // a title; the root's Orders has a submenu
    EXPECT_EQ(search(root, "nothing"), nullptr);
    EXPECT_EQ(tree_->search_tree(root, nullptr), nullptr);
}

TEST(ArborixView, HighlightKeepsTheNodeAndItsMenuInView) {
    // Nodes at rows 0, 5, 40, 45 of a tree of 60 rows, a view of 23 rows.
    tree_node n[4];
    const int at[4] = {0, 5, 40, 45};
    for (int i = 0; i < 4; ++i) {
        n[i].row = at[i];
        n[i].col = 6 * i;
        if (i) n[i].prev = &n[i - 1];
        if (i < 3) n[i].next = &n[i + 1];
    }
    view_state v;
    v.height = 23;
    v.width = 79;
    v.pad_width = 80 + 24;
    auto top_after = [&](int start_top, int node) {
        v.top = start_top;
        place_view(v, n[node], 60);
        return v.top;
    };
    EXPECT_EQ(top_after(0, 0), 0);
    EXPECT_EQ(top_after(0, 1), 5);    // its menu (rows 5 to 39) is taller than the view: from its title
    EXPECT_EQ(top_after(0, 2), 37);   // below the view, near the end: the last rows of the tree
    EXPECT_EQ(top_after(37, 3), 37);
    EXPECT_EQ(top_after(37, 1), 5);   // above the view
    EXPECT_EQ(top_after(20, 0), 0);
    v.left = 0;
    place_view(v, n[3], 60);
    EXPECT_EQ(v.left, 0);  // column 18 is in view
    v.width = 10;
    place_view(v, n[3], 60);
    EXPECT_EQ(v.left, 18);

    // A tree shorter than the view never scrolls.
    v.top = 0;
    place_view(v, n[1], 10);
    EXPECT_EQ(v.top, 0);

    // Paging: forward to the last node starting above the bottom row,
    // back to the first starting within a view above the top.
    bool at_end = false;
    v.top = 0;
    EXPECT_EQ(page_target(v, &n[0], true, at_end), &n[1]);
    EXPECT_FALSE(at_end);
    v.top = 5;
    EXPECT_EQ(page_target(v, &n[1], true, at_end), &n[2]);  // n[2] is below: on to it
    v.top = 37;
    EXPECT_EQ(page_target(v, &n[2], true, at_end), &n[3]);
    EXPECT_TRUE(at_end);
    EXPECT_EQ(page_target(v, &n[3], false, at_end), &n[2]);
    EXPECT_FALSE(at_end);
    v.top = 5;
    EXPECT_EQ(page_target(v, &n[1], false, at_end), &n[0]);
    EXPECT_TRUE(at_end);
    node_to_top(v, n[3], 60);
    EXPECT_EQ(v.top, 37);
    node_to_top(v, n[1], 60);
    EXPECT_EQ(v.top, 5);
}

}  // namespace
