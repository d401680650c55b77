#include "sortin.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sortkey.h"
#include "process.h"

namespace velkor {

std::optional<vec> option_words(std::string_view text) {
    vec words;
    std::string word;
    bool in_word = false;  // a word has begun (an empty quoted word counts)
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (in_word) {
                words.push_back(std::move(word));
                word.clear();
                in_word = false;
            }
            ++i;
            continue;
        }
        in_word = true;
        if (c == '\\') {
            if (i + 1 == n) {  // a backslash at the very end stands for itself
                word += c;
                ++i;
            } else {
                if (text[i + 1] != '\n') word += text[i + 1];  // \newline joins
                i += 2;
            }
        } else if (c == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i == n) return std::nullopt;
                const char d = text[i];
                if (d == '"') {
                    ++i;
                    break;
                }
                // Inside double quotes a backslash quotes only these.
                if (d == '\\' && i + 1 < n &&
                    std::strchr("$`\"\\\n", text[i + 1]) != nullptr) {
                    if (text[i + 1] != '\n') word += text[i + 1];
                    i += 2;
                } else {
                    word += d;
                    ++i;
                }
            }
        } else {
            word += c;
            ++i;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

namespace {

void close_pair(int fds[2]) {
    if (fds[0] >= 0) ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
    fds[0] = fds[1] = -1;
}

int wait_for(pid_t pid) {
    const std::optional<int> status = wait_child(pid);
    return status ? *status : -1;
}

}  // namespace

std::unique_ptr<sort_child> sort_child::start(const vec& args, input in, bool read_output) {
    // DBSORT gives keys in the traditional "+N -M" form, which sort refuses
    // under some POSIX versions; only sort sees this setting.
    spawn_spec spec = spawn_spec::command("sort", vec{"sort"});
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env.push_back(sort_traditional_keys_entry());
    // Die with the command (so an orphaned sort can never write into a
    // later writer's file); it may already be gone.
    spec.death_signal = SIGKILL;

    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
    auto fail = [&](int e) -> std::unique_ptr<sort_child> {
        close_pair(in_pipe);
        close_pair(out_pipe);
        errno = e;
        return nullptr;
    };
    if (in == input::feed && ::pipe2(in_pipe, O_CLOEXEC) < 0) return fail(errno);
    if (read_output && ::pipe2(out_pipe, O_CLOEXEC) < 0) return fail(errno);
    if (in_pipe[0] >= 0) spec.fds.emplace_back(STDIN_FILENO, in_pipe[0]);
    if (out_pipe[1] >= 0) spec.fds.emplace_back(STDOUT_FILENO, out_pipe[1]);

    std::unique_ptr<sort_child> child(new sort_child);
    const spawned started = spawn(spec);
    if (!started) return fail(started.error);

    child->pid_ = started.pid;
    if (in_pipe[1] >= 0) {
        ::close(in_pipe[0]);
        in_pipe[0] = -1;
        child->in_ = ::fdopen(in_pipe[1], "w");
        if (!child->in_) return fail(errno);  // the destructor ends the child
        in_pipe[1] = -1;
        // A sort that goes away must give EPIPE, not end the command.
        child->pipe_.emplace();
    }
    if (out_pipe[0] >= 0) {
        ::close(out_pipe[1]);
        out_pipe[1] = -1;
        child->out_ = ::fdopen(out_pipe[0], "r");
        if (!child->out_) return fail(errno);
        out_pipe[0] = -1;
    }
    return child;
}

sort_child::~sort_child() {
    if (pid_ < 0) return;
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    in_ = out_ = nullptr;
    ::kill(pid_, SIGTERM);
    wait_for(pid_);
    pid_ = -1;
    pipe_.reset();
}

bool sort_child::close_feed() {
    if (!in_) return true;
    const bool ok = std::fclose(in_) == 0;
    in_ = nullptr;
    return ok;
}

bool sort_child::finish() {
    bool ok = close_feed();
    if (out_) std::fclose(out_);
    out_ = nullptr;
    if (pid_ < 0) return false;
    const int status = wait_for(pid_);
    pid_ = -1;
    pipe_.reset();
    return ok && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<sort_child> sortin(std::string_view options) {
    std::optional<vec> words = option_words(options);
    if (!words) {
        errno = EINVAL;
        return nullptr;
    }
    return sort_child::start(*words, sort_child::input::inherit, true);
}

bool run_sort(const vec& args) {
    std::unique_ptr<sort_child> child = sort_child::start(args, sort_child::input::inherit, false);
    return child && child->finish();
}

int shell_system(const char* command) {
    // Triggers run through /bin/sh itself, not the environment's command
    // shell: a dictionary's trigger is written for the system's shell.
    spawn_spec spec = spawn_spec::shell(command, "/bin/sh");

    // Interrupt and quit are ignored while the shell runs, as the system
    // library's system() does; the shell gets them as they were.
    struct sigaction ign {}, old_int, old_quit;
    ign.sa_handler = SIG_IGN;
    ::sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &old_int);
    ::sigaction(SIGQUIT, &ign, &old_quit);
    spec.signals = {{SIGINT, old_int}, {SIGQUIT, old_quit}};

    int result = -1;
    const spawned child = spawn(spec);
    if (child) {
        const int status = wait_for(child.pid);
        if (status < 0)
            result = -1;
        else if (WIFEXITED(status))
            result = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result = 128 + WTERMSIG(status);
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    return result;
}

}  // namespace velkor
