/*
 * Keeps the usage format, program name, exit status and exit hook in file-level variables that the
 * reporting functions share. A program calls error_init first; until then reports carry no name
 * prefix and a usage report falls back to a fixed text. A fatal report passes from error() to
 * die(), which runs the hook, flushes the streams and exits with the stored status.
 */
#include "error.h"

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace velkor {

namespace {
std::string usage_format;
// Tells a null usage from an empty one, since the string is empty in both cases.
bool have_usage = false;
std::string program_name;
bool have_name = false;
int exit_status = 1;
die_hook die_handler = nullptr;
}  // namespace

void char_class() { std::setlocale(LC_ALL, ""); }

void error_init(const char* usage, const char* argv0) {
    char_class();
    have_usage = usage != nullptr;
    usage_format = usage ? usage : "";
    have_name = argv0 != nullptr;
    if (argv0) {
        // "/usr/bin/foo" is recorded as "foo"; a name without a slash is kept whole.
        const char* slash = std::strrchr(argv0, '/');
        program_name = slash ? slash + 1 : argv0;
    } else {
        program_name.clear();
    }
}

void error_init(const command_block& cmd, const char* argv0) { error_init(cmd.usage, argv0); }

int next_option(int argc, char** argv, const command_block& cmd) {
    if (!cmd.options) return -1;
    return ::getopt(argc, argv, cmd.options);
}

int error_status(int status) { return exit_status = status; }
int error_status() { return exit_status; }

const char* progname() { return have_name ? program_name.c_str() : nullptr; }

die_hook set_die_hook(die_hook hook) {
    die_hook old = die_handler;
    die_handler = hook;
    return old;
}

void die(int status) {
    // The hook runs before the flush, so whatever it leaves in stdio buffers is still written.
    if (die_handler) die_handler(status);
    std::fflush(nullptr);
    std::exit(status);
}

void finish_output() {
    // ferror catches an earlier failed write that left nothing for this flush to fail on.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) error(ERR_SYS | ERR_EXIT, "Write error");
}

static void prefix() {
    if (have_name) std::fprintf(stderr, "%s: ", program_name.c_str());
}

int error(int code, const char* fmt, ...) {
    // Taken first because the stdio calls below may change errno; a report that returns puts it
    // back.
    const int saved_errno = errno;
    // ERR_SYS | ERR_EXIT is 5, which gives kind 4 and fatal; ERR_EXIT alone gives kind 0, a fatal
    // ERR_MSG.
    const int kind = code & ~ERR_EXIT;
    bool fatal = (code & ERR_EXIT) != 0;
    va_list ap;

    switch (kind) {
    case ERR_MSG:
        prefix();
        if (fmt) {
            va_start(ap, fmt);
            std::vfprintf(stderr, fmt, ap);
            va_end(ap);
        }
        std::fputc('\n', stderr);
        break;
    case ERR_USAGE:
        if (have_usage) {
            // The usage line is a format with one %s for the program name.
            std::fprintf(stderr, usage_format.c_str(), have_name ? program_name.c_str() : "");
            std::fputc('\n', stderr);
        } else {
            std::fputs("Illegal usage\n", stderr);
        }
        fatal = true;
        break;
    case ERR_SYS:
        if (fmt) {
            prefix();
            va_start(ap, fmt);
            std::vfprintf(stderr, fmt, ap);
            va_end(ap);
            std::fprintf(stderr, " - %s\n", std::strerror(saved_errno));
        } else {
            if (have_name) std::fprintf(stderr, "%s: ", program_name.c_str());
            std::fprintf(stderr, "%s\n", std::strerror(saved_errno));
        }
        break;
    default:
        prefix();
        std::fputs("bad error code - aborting ...\n", stderr);
        fatal = true;
        break;
    }
    std::fflush(stderr);
    if (fatal) die(exit_status);
    errno = saved_errno;
    return 0;
}

}  // namespace velkor
