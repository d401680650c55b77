// The menu tree of Arborix: reading it from the menu files, the rows and
// columns of its outline, the view rules of the pad, the name lookup of
// the Index requests and the search.  No curses here.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "arborix.h"
#include "menu.h"
#include "velkor.h"

namespace velkor::arborix {

namespace {

// The text of a menu or option line as the outline shows it: with -p cut
// at its last "(", then expanded.
std::string shown_text(const tree_flags& flags, std::string_view rest) {
    if (flags.strip_parens) {
        const std::size_t paren = rest.rfind('(');
        if (paren != std::string_view::npos) rest = rest.substr(0, paren);
    }
    // A text without quotes, backslashes, dollars or backquotes expands to
    // itself; most menu texts are such, and trees have thousands.
    static constexpr auto special = [] {
        std::array<bool, 256> t{};
        for (const unsigned char c : std::string_view("\"'\\$`")) t[c] = true;
        return t;
    }();
    for (const char c : rest)
        if (special[static_cast<unsigned char>(c)]) return velkor::glob(rest);
    return std::string(rest);
}

// The keywords the viewer knows; every other keyword is passed over.
enum class keyword { other, menu, option, submenu, conditional, when };

// The keyword of a line, without regard to case.
keyword keyword_of(std::string_view word) {
    static constexpr std::pair<std::string_view, keyword> known[] = {
        {"option", keyword::option}, {"menu", keyword::menu}, {"submenu", keyword::submenu},
        {"conditional", keyword::conditional}, {"when", keyword::when}};
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const auto& [name, kw] : known) {
        if (word.size() != name.size()) continue;
        std::size_t i = 0;
        while (i < name.size() && fold(word[i]) == name[i]) ++i;
        if (i == name.size()) return kw;
    }
    return keyword::other;
}

// The first word of a menu text (words end at newline, blank and
// tab); ".menu" when it has none.
std::string first_word(const std::string& spec) {
    const std::size_t start = spec.find_first_not_of("\n \t");
    if (start == std::string::npos) return ".menu";
    const std::size_t end = spec.find_first_of("\n \t", start);
    return spec.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Menu files larger than this are read a piece at a time rather than
// whole (and not ahead).
constexpr long long WHOLE_MAX = 1 << 20;

// Reads a regular file of the size its status gave whole into data; a
// read error ends it where it happened, as it ends a line.
void read_whole(int fd, long long size, std::vector<char>& data) {
    data.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
}

// The keyword of a line (after blanks and tabs, up to a blank, a tab or
// a newline) and what follows it after blanks and tabs, up to a newline;
// false for a line where nothing follows the keyword.
bool split_keyword(std::string_view line, std::string_view& word, std::string_view& rest) {
    std::size_t p = 0;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    std::size_t q = p;
    while (q < line.size() && line[q] != ' ' && line[q] != '\t' && line[q] != '\n') ++q;
    if (q >= line.size()) return false;
    word = line.substr(p, q - p);
    rest = line.substr(q);
    const std::size_t start = rest.find_first_not_of(" \t");
    rest.remove_prefix(start == std::string_view::npos ? rest.size() : start);
    // A line holds no newline but the one that may end it.
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    return true;
}

// Whether a submenu's menu text names a file that can be read ahead: no
// command (those run only when the reader gets to them) and not the
// maintenance menu, which is never read.
bool readable_ahead(std::string_view spec) {
    return !spec.empty() && spec.front() != '!' && spec.front() != '|' && spec != "maint.menu";
}

// The menu texts of a file's submenu lines, in order, as far as they can be
// told without reading the file as mread does: lines joined by a
// backslash, long lines and files with a zero byte are left out.  Only a
// guess at what mread will ask for: a text mread does not ask for is read
// for nothing, one it asks for and that is missing here it reads itself.
std::vector<std::string> submenus_in(const std::vector<char>& data) {
    std::vector<std::string> found;
    if (std::memchr(data.data(), '\0', data.size())) return found;
    const std::string_view all(data.data(), data.size());
    bool joined = false;  // the line continues the one before
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t nl = all.find('\n', at);
        const std::size_t end = nl == std::string_view::npos ? all.size() : nl + 1;
        const std::string_view line = all.substr(at, end - at);
        at = end;
        const bool continues = line.size() > 1 && line.back() == '\n' && line[line.size() - 2] == '\\';
        if (joined || continues || line.size() > TREE_LINE_SIZE - 1) {
            joined = continues;
            continue;
        }
        std::string_view word, rest;
        if (split_keyword(line, word, rest) && keyword_of(word) == keyword::submenu && readable_ahead(rest))
            found.emplace_back(rest);
    }
    return found;
}

// Whether a conditional's program is there: found along PATH, or with a
// leading "!" not found.
bool program_present(std::string_view rest) {
    bool invert = false;
    if (!rest.empty() && rest.front() == '!') {
        invert = true;
        rest.remove_prefix(1);
    }
    const std::string name(rest);
    return velkor::inpath(name.c_str()).has_value() != invert;
}

// The lines of a menu file or a command's output, as velkor::getline
// gives them (at most TREE_LINE_SIZE - 1 characters, a backslash before a
// newline joining the next line with a blank), read straight from the
// descriptor into a buffer: a tree is hundreds of small files, and the
// lines are scanned where they lie instead of a character at a time.
class line_reader {
public:
    // The reader of a menu level deep in the menus being read, whose
    // buffer the files read at that level share.  A regular file of the
    // size given ends when that much was read, without a last read to find
    // the end.
    line_reader(std::size_t level, int fd, long long size) : buffer_(buffer_of(level)), fd_(fd), size_(size) {}

    // The reader of a file read whole.
    explicit line_reader(std::vector<char>& whole)
        : buffer_(whole), fd_(-1), size_(static_cast<long long>(whole.size())), read_(size_), done_(true),
          zero_(std::memchr(whole.data(), '\0', whole.size()) != nullptr), end_(whole.size()) {}

    // The next line into line (which stays good up to the next call): 1,
    // or 0 at the end of the input (line holding what came before it).
    int next(std::string_view& line) {
        const std::size_t limit = TREE_LINE_SIZE - 1;
        for (;;) {
            const char* begin = buffer_.data() + pos_;
            const std::size_t have = end_ - pos_;
            const void* nl = std::memchr(begin, '\n', have);
            if (nl) {
                const std::size_t length = static_cast<const char*>(nl) - begin + 1;
                if (length > limit || (length > 1 && begin[length - 2] == '\\')) break;
                line = std::string_view(begin, length);
                pos_ += length;
                return 1;
            }
            if (have >= limit) break;
            if (!fill()) {
                line = std::string_view(buffer_.data() + pos_, end_ - pos_);
                pos_ = end_;
                return 0;
            }
        }
        // A joined or a long line, a character at a time as getline reads it.
        joined_.clear();
        int result = 1;
        while (joined_.size() < limit) {
            if (pos_ == end_ && !fill()) {
                result = 0;
                break;
            }
            const char c = buffer_[pos_++];
            if (c == '\n') {
                if (!joined_.empty() && joined_.back() == '\\') {
                    joined_.back() = ' ';
                    continue;
                }
                joined_.push_back(c);
                break;
            }
            joined_.push_back(c);
        }
        line = joined_;
        return result;
    }

    // Whether a zero byte was read: lines need looking at for one only then.
    bool zero() const { return zero_; }

private:
    // More input after what is still unread; false at its end or on a read
    // error (as getc ends a line there).
    bool fill() {
        if (done_) return false;
        if (pos_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        if (buffer_.size() - end_ < 4096) buffer_.resize(buffer_.size() * 2);
        ssize_t n;
        do
            n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            done_ = true;
            return false;
        }
        if (!zero_ && std::memchr(buffer_.data() + end_, '\0', static_cast<std::size_t>(n))) zero_ = true;
        end_ += static_cast<std::size_t>(n);
        read_ += n;
        if (size_ >= 0 && read_ >= size_) done_ = true;
        return true;
    }

    // One buffer a level: a submenu is read while the lines of its menu
    // after it wait in the buffer of the level above.
    static std::vector<char>& buffer_of(std::size_t level) {
        static std::deque<std::vector<char>> buffers;
        while (buffers.size() <= level) buffers.emplace_back(16384);
        return buffers[level];
    }

    std::vector<char>& buffer_;
    int fd_;
    long long size_;
    long long read_ = 0;
    bool done_ = false;
    bool zero_ = false;
    std::size_t pos_ = 0, end_ = 0;
    std::string joined_;
};

}  // namespace

// Reads menu files ahead of mread on threads of their own.  A tree is
// hundreds of small files, and opening, reading and closing each costs
// more than taking its lines apart; workers do that for the submenus of
// each menu while mread is busy with the lines before them.
//
// mread still decides what is read.  The submenus of a menu file are
// found by a quick look at its lines (submenus_in) and become a batch of
// slots, one a menu text; workers claim slots and read their files, always
// the one that comes first in reading order (mread reads depth first),
// and make a batch of each file's own submenus in turn.  When mread comes
// to a submenu it looks for its menu text in the batch of the menu being
// read: a file read is taken without a lock, one being read waited for a
// moment, one no worker has claimed yet claimed and read by mread itself,
// as is every menu text the look did not find, or that a worker found no
// regular file for.
class menu_tree::read_ahead {
public:
    struct batch;
    struct file {
        std::vector<char> data;
        unsigned long dev = 0, ino = 0;
        std::shared_ptr<batch> children;  // the batch of its submenus
    };

    enum : int { FREE, CLAIMED, READY, NONE };
    struct slot {
        explicit slot(std::string s) : spec(std::move(s)) {}
        const std::string spec;
        std::atomic<int> phase{FREE};
        file f;  // written by the claimer before phase becomes READY
    };

    struct batch {
        batch(read_ahead& o, std::shared_ptr<batch> up, std::string m, std::vector<int> k, int d)
            : owner(o), parent(std::move(up)), menu(std::move(m)), key(std::move(k)), depth(d) {}
        ~batch() {
            for (slot& s : slots)
                if (s.phase.load(std::memory_order_acquire) == READY) owner.held_ -= static_cast<long long>(s.f.data.size());
        }
        // mread is through with the menu, or with one it lies under: its
        // submenus will not be asked for.
        bool dead() const {
            for (const batch* b = this; b; b = b->parent.get())
                if (b->done) return true;
            return false;
        }
        // Whether the menu text is that of the menu or one it lies under.
        bool above(const std::string& spec) const {
            for (const batch* b = this; b; b = b->parent.get())
                if (b->menu == spec) return true;
            return false;
        }

        read_ahead& owner;
        const std::shared_ptr<batch> parent;  // the batch the menu was in
        const std::string menu;      // the menu text of the menu
        const std::vector<int> key;  // the position of the menu in reading order
        const int depth;             // that of the submenus
        std::deque<slot> slots;      // a deque: slots never move
        std::size_t next = 0;        // workers' first slot to try (under the lock)
        std::atomic<bool> done{false};  // mread is through with the menu
        std::size_t cursor = 0;      // mread's first slot to look at
    };

    read_ahead(std::string search_path, int max_depth, unsigned workers)
        : search_path_(std::move(search_path)), max_depth_(max_depth), workers_(workers) {}

    ~read_ahead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    // The batch of the submenus of the menu with the text at the position
    // (a submenu of the menu being read), for menus at the depth; none
    // when there are none to read.
    std::shared_ptr<batch> want(const std::vector<std::string>& specs, const std::string& menu,
                                const std::vector<int>& key, int depth) {
        if (specs.empty() || (max_depth_ >= 0 && depth >= max_depth_)) return nullptr;
        auto b = std::make_shared<batch>(*this, levels_.empty() ? nullptr : levels_.back().children, menu, key, depth);
        for (const std::string& spec : specs) b->slots.emplace_back(spec);
        std::lock_guard<std::mutex> lock(mutex_);
        add_locked(b);
        if (threads_.size() < workers_) {
            // The workers take no signals: those are the program's to
            // handle, on its own thread.
            sigset_t all, before;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &before);
            while (threads_.size() < workers_) threads_.emplace_back([this] { work(); });
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
        return b;
    }

    // mread begins reading the menu at the position, whose submenus are
    // the batch (or none); and is through with it.
    void enter(std::vector<int> key, std::shared_ptr<batch> b) { levels_.push_back({std::move(key), std::move(b)}); }
    void leave() {
        if (levels_.back().children) levels_.back().children->done = true;
        levels_.pop_back();
    }

    // The file of a submenu of the menu being read, as a worker read it;
    // none when mread is to read it itself.  key gets the submenu's
    // position in reading order either way (none for the top menu).
    std::optional<file> take(const std::string& spec, std::vector<int>& key) {
        key.clear();
        if (levels_.empty()) return std::nullopt;
        key = levels_.back().key;
        batch* b = levels_.back().children.get();
        if (!b) {
            key.push_back(0);
            return std::nullopt;
        }
        std::size_t j = b->cursor;
        while (j < b->slots.size() && b->slots[j].spec != spec) ++j;
        key.push_back(static_cast<int>(j));
        if (j == b->slots.size()) return std::nullopt;
        b->cursor = j + 1;
        slot& s = b->slots[j];
        int phase = FREE;
        if (s.phase.compare_exchange_strong(phase, NONE, std::memory_order_acq_rel)) return std::nullopt;
        // Being read: a file takes microseconds.
        for (int spins = 0; (phase = s.phase.load(std::memory_order_acquire)) == CLAIMED; ++spins)
            if (spins > 4096) std::this_thread::yield();
        if (phase != READY) return std::nullopt;
        std::optional<file> f(std::move(s.f));
        s.phase.store(NONE, std::memory_order_release);
        held_ -= static_cast<long long>(f->data.size());
        return f;
    }

private:
    // At most about this much read ahead and not yet taken: workers wait
    // above it.
    static constexpr long long HELD_MAX = 16 << 20;

    void add_locked(const std::shared_ptr<batch>& b) {
        batches_.push_back(b);
        if (idle_) work_.notify_all();
    }

    // Batches mread is through with, or with no slot left to claim, are
    // dropped (and what was read for them and not taken with them).
    void prune_locked() {
        std::erase_if(batches_, [](const std::shared_ptr<batch>& b) { return b->next >= b->slots.size() || b->dead(); });
    }

    // The free slot that comes first in reading order, claimed.
    struct claim {
        std::shared_ptr<batch> b;
        slot* s = nullptr;
        int index = 0;
    };
    claim claim_locked() {
        for (;;) {
            prune_locked();
            if (batches_.empty()) return {};
            std::size_t best = 0;
            std::vector<int> best_key, k;
            for (std::size_t i = 0; i < batches_.size(); ++i) {
                k = batches_[i]->key;
                k.push_back(static_cast<int>(batches_[i]->next));
                if (i == 0 || k < best_key) {
                    best = i;
                    best_key.swap(k);
                }
            }
            batch& b = *batches_[best];
            while (b.next < b.slots.size()) {
                const std::size_t index = b.next++;
                slot& s = b.slots[index];
                int phase = FREE;
                if (s.phase.compare_exchange_strong(phase, CLAIMED, std::memory_order_acq_rel))
                    return {batches_[best], &s, static_cast<int>(index)};
            }
        }
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stop_) return;
            claim c;
            prune_locked();
            const bool room = held_ < HELD_MAX;
            if (room) c = claim_locked();
            if (!c.s) {
                ++idle_;
                if (room)
                    work_.wait(lock);
                else
                    work_.wait_for(lock, std::chrono::milliseconds(1));
                --idle_;
                continue;
            }
            lock.unlock();
            batch& b = *c.b;
            slot& s = *c.s;
            std::optional<file> f = read(s.spec);
            std::shared_ptr<batch> children;
            if (f && (max_depth_ < 0 || b.depth + 1 < max_depth_)) {
                std::vector<std::string> specs = submenus_in(f->data);
                // A menu under itself is not read again (mread draws it as
                // a plain option): a cycle of menus is not read ahead
                // without end.
                std::erase_if(specs, [&](const std::string& spec) { return spec == s.spec || b.above(spec); });
                if (!specs.empty()) {
                    std::vector<int> key = b.key;
                    key.push_back(c.index);
                    children = std::make_shared<batch>(*this, c.b, s.spec, std::move(key), b.depth + 1);
                    for (const std::string& spec : specs) children->slots.emplace_back(spec);
                }
            }
            if (f) {
                f->children = children;
                held_ += static_cast<long long>(f->data.size());
                s.f = std::move(*f);
                s.phase.store(READY, std::memory_order_release);
            } else {
                s.phase.store(NONE, std::memory_order_release);
            }
            lock.lock();
            if (children) add_locked(children);
        }
    }

    // The file openpath would open for the menu text, when it is a regular
    // file small enough to hold; a FIFO or a device is not even opened
    // (that is left to mread, when it gets there).
    std::optional<file> read(const std::string& spec) const {
        struct stat st {};
        const int fd = velkor::openpath_fd(spec.c_str(), search_path_.c_str(), "menu", &st, true);
        if (fd < 0) return std::nullopt;
        std::optional<file> f;
        if (S_ISREG(st.st_mode) && st.st_size <= WHOLE_MAX) {
            f.emplace();
            read_whole(fd, static_cast<long long>(st.st_size), f->data);
            f->dev = static_cast<unsigned long>(st.st_dev);
            f->ino = static_cast<unsigned long>(st.st_ino);
        }
        ::close(fd);
        return f;
    }

    const std::string search_path_;
    const int max_depth_;
    const unsigned workers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::atomic<long long> held_{0};  // before the batches, which count it down
    std::vector<std::shared_ptr<batch>> batches_;  // with slots to claim
    struct level {
        std::vector<int> key;
        std::shared_ptr<batch> children;
    };
    std::vector<level> levels_;  // mread's, one a menu being read
    int idle_ = 0;
    bool stop_ = false;
};

menu_tree::menu_tree(const tree_flags& flags) : flags_(flags) {
    const unsigned processors = std::thread::hardware_concurrency();
    read_ahead_workers = processors >= 2 ? std::min(3u, processors - 1) : 0;
}

menu_tree::~menu_tree() = default;

std::string short_name(const std::string& name) { return velkor::menus::menu_base_name(name); }

bool menu_tree::on_path(const open_menu& menu) const {
    for (const open_menu& m : path_) {
        if (m.spec == menu.spec) return true;
        if (menu.is_file && m.is_file && m.dev == menu.dev && m.ino == menu.ino) return true;
    }
    return false;
}

tree_node* menu_tree::mread(const std::string& spec, int depth) {
    if (flags_.max_depth >= 0 && depth >= flags_.max_depth) return nullptr;
    if (!search_path_) {
        const char* dir = std::getenv("MENUDIR");
        search_path_ = dir && *dir ? dir : "+:menu";
    }
    // A submenu whose menu text, or file, is that of a menu it is read
    // under would be read without end.
    open_menu here;
    here.spec = spec;
    if (on_path(here)) return nullptr;

    // The outermost call reads the whole tree: workers read the files of
    // submenus ahead while it runs (when there is a processor for them),
    // and end with it.
    const bool outermost = path_.empty();
    if (outermost && !ahead_ && read_ahead_workers > 0)
        ahead_ = std::make_unique<read_ahead>(*search_path_, flags_.max_depth, read_ahead_workers);
    struct end_of_tree {
        menu_tree* tree;
        bool outermost;
        ~end_of_tree() {
            if (outermost) tree->ahead_.reset();
        }
    } end_of_tree{this, outermost};

    const bool command = !spec.empty() && spec.front() == '!';
    FILE* stream = nullptr;   // a command's output
    int fd = -1;              // a file, or what else the name opens
    std::vector<char> whole;  // a regular file read whole
    bool is_whole = false;
    std::vector<int> key;  // its position in reading order
    std::shared_ptr<read_ahead::batch> children;  // its submenus, read ahead
    long long size = -1;
    if (command) {
        const std::string text = velkor::glob(std::string_view(spec).substr(1));
        stream = velkor::popen(text.c_str(), "r");
        if (!stream) return nullptr;
    } else if (spec.starts_with('|')) {
        stream = velkor::openpath(spec.c_str(), search_path_->c_str(), "menu");
        if (!stream) return nullptr;
    } else if (std::optional<read_ahead::file> f = ahead_ ? ahead_->take(spec, key) : std::nullopt) {
        whole = std::move(f->data);
        children = std::move(f->children);
        is_whole = true;
        here.is_file = true;
        here.dev = f->dev;
        here.ino = f->ino;
    } else {
        struct stat st {};
        fd = velkor::openpath_fd(spec.c_str(), search_path_->c_str(), "menu", &st);
        if (fd < 0) return nullptr;
        if (S_ISREG(st.st_mode)) {
            size = static_cast<long long>(st.st_size);
            here.is_file = true;
            here.dev = static_cast<unsigned long>(st.st_dev);
            here.ino = static_cast<unsigned long>(st.st_ino);
        }
    }
    auto close_stream = [&] {
        if (stream) velkor::pclose(stream);
        if (fd >= 0) ::close(fd);
    };
    if (here.is_file && on_path(here)) {
        close_stream();
        if (children) children->done = true;
        return nullptr;
    }
    // A regular file of a size that can be held is read whole, and the
    // workers are asked for its submenus before its lines are looked at.
    if (fd >= 0 && size >= 0 && size <= WHOLE_MAX) {
        read_whole(fd, size, whole);
        ::close(fd);
        fd = -1;
        is_whole = true;
        if (ahead_) children = ahead_->want(submenus_in(whole), spec, key, depth + 1);
    }
    if (ahead_) ahead_->enter(key, std::move(children));
    path_.push_back(here);

    if (on_menu) on_menu();
    nodes_.push_back(std::make_unique<tree_node>());
    tree_node& node = *nodes_.back();
    if (last) {
        last->next = &node;
        node.prev = last;
    } else {
        root = &node;
    }
    last = &node;
    node.name = first_word(spec);
    node.row = row_counter;
    node.col = 6 * depth;
    max_depth = std::max(max_depth, depth + 1);

    const int option_rows = flags_.skip_lines ? 2 : 1;
    std::optional<tree_option> current;
    std::optional<std::string> submenu;  // the current option's, once it has one
    bool passing_over = false;           // after a dropped option, up to the next
    auto drop = [&] {
        current.reset();
        submenu.reset();
        row_counter -= option_rows;
        passing_over = true;
    };
    // The options gather in the level's own list and move into the node
    // at the end, in one piece.
    if (options_.size() < path_.size()) options_.resize(path_.size());
    std::vector<tree_option>* options = &options_[path_.size() - 1];
    auto finish = [&] {
        if (current) add_node_option(*options, *current, submenu, depth);
        current.reset();
        submenu.reset();
    };

    // A stream is read through its descriptor only: nothing of it has
    // gone through the stream's buffer.
    line_reader reader = is_whole ? line_reader(whole) : line_reader(path_.size(), stream ? fileno(stream) : fd, size);
    std::string_view line;
    for (;;) {
        const int more = reader.next(line);
        if (!more && line.empty()) break;
        // The line as a C string: up to its first zero byte.
        if (reader.zero())
            if (const void* zero = std::memchr(line.data(), '\0', line.size()))
                line = line.substr(0, static_cast<const char*>(zero) - line.data());
        // The keyword: after blanks and tabs, up to a blank, a tab or a
        // newline; a line where none follows it is passed over.
        std::string_view word, rest;
        if (split_keyword(line, word, rest)) {
            const enum keyword kw = keyword_of(word);

            if (kw == keyword::option) {
                separator_pending = false;
                finish();
                passing_over = false;
                current.emplace();
                current->text = shown_text(flags_, rest);
                row_counter += option_rows;
                current->row = row_counter;
                current->col = 6 * depth + 6;
            } else if (passing_over) {
                // Lines of a dropped option.
            } else if (kw == keyword::menu) {
                node.title = shown_text(flags_, rest);
            } else if (kw == keyword::submenu) {
                if (!current) velkor::error(velkor::ERR_EXIT, "submenu outside of option");
                submenu = std::string(rest);
            } else if (kw == keyword::conditional) {
                if (!flags_.all_conditionals && current && !program_present(rest)) drop();
            } else if (kw == keyword::when) {
                if (!flags_.all_whens && current) {
                    const std::string text(rest);
                    if (velkor::run_command_quiet(text.c_str()) != 0) drop();
                }
            }
        }
        if (!more) break;
    }
    finish();
    node.options.assign(std::make_move_iterator(options->begin()), std::make_move_iterator(options->end()));
    options->clear();
    close_stream();
    if (ahead_) ahead_->leave();
    path_.pop_back();
    return &node;
}

void menu_tree::add_node_option(std::vector<tree_option>& options, tree_option& option,
                                std::optional<std::string>& submenu, int depth) {
    separator_pending = false;
    if (submenu) {
        if (*submenu == "maint.menu") {
            option.text += " (maint)";
            ++option.maint;
        } else {
            option.child = mread(*submenu, depth + 1);
            if (!separator_pending && !flags_.menus_only) {
                separator_pending = true;
                ++row_counter;
            }
        }
    }
    if (!option.child && flags_.menus_only) {
        // Dropped: its rows are given back.
        row_counter -= flags_.skip_lines ? 2 : 1;
        return;
    }
    options.push_back(std::move(option));
}

tree_node* menu_tree::find_node(const std::string& name) const {
    if (name.empty() || !root) return root;
    for (tree_node* n = root; n; n = n->next) {
        if (n->name == name) return n;
        for (const tree_option& o : n->options)
            if (!o.child && o.text == name) return n;
    }
    return root;
}

tree_node* menu_tree::search_tree(tree_node* start, regprog* pattern) const {
    if (!start || !pattern) return nullptr;
    auto matches = [&](const tree_node& n) {
        if (velkor::regexec(pattern, n.title.c_str()) || velkor::regexec(pattern, n.name.c_str())) return true;
        for (const tree_option& o : n.options)
            if (!o.child && velkor::regexec(pattern, o.text.c_str())) return true;
        return false;
    };
    tree_node* n = start;
    do {
        n = n->next ? n->next : root;
        if (matches(*n)) return n;
    } while (n != start);
    return nullptr;
}

void place_view(view_state& view, const tree_node& node, int tree_rows) {
    const int height = view.height;
    const int next_row = node.next ? node.next->row : tree_rows;
    // Each rule keeps the node's own title in the view: a menu taller than
    // the view shows from its title down.
    if (node.row < view.top)
        view.top = std::min(next_row - height + 1, node.row);
    else if (node.row >= view.top + height)
        view.top = node.row;
    if (node.next && node.next->row >= view.top + height) view.top = std::min(node.next->row - height + 1, node.row);
    if (node.row > tree_rows - height) view.top = tree_rows - height;
    if (view.top < 0) view.top = 0;
    if (node.row == view.top + height - 1) view.top = std::max(0, std::min(node.row, tree_rows - height));

    if (node.col < view.left || node.col >= view.left + view.width)
        view.left = std::max(0, std::min(node.col, view.pad_width - view.width));
}

void node_to_top(view_state& view, const tree_node& node, int tree_rows) {
    view.top = std::max(0, std::min(node.row, tree_rows - view.height));
}

tree_node* page_target(const view_state& view, tree_node* current, bool forward, bool& at_end) {
    tree_node* n = current;
    at_end = false;
    if (forward) {
        while (n->next && n->next->row < view.top + view.height - 1) n = n->next;
        if (!n->next)
            at_end = true;
        else if (n == current)
            n = n->next;  // a menu taller than the view: on to the next one
    } else {
        while (n->prev && n->prev->row > view.top - view.height) n = n->prev;
        if (!n->prev)
            at_end = true;
        else if (n == current)
            n = n->prev;
    }
    return n;
}

}  // namespace velkor::arborix
