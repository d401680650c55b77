// MAINTAIN: a command that edits the field's value as a sub-table through
// the table commands, in a temporary file named by DB_TMPFILE.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "db.h"
#include "prompt.h"

namespace velkor::forms {

namespace {

// A new directory that only this user can enter, removed with all it holds
// when the owner goes.
struct private_dir {
    std::string path;
    private_dir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/promptXXXXXX";
        if (::mkdtemp(templ.data())) path = std::move(templ);
    }
    ~private_dir() {
        if (path.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    private_dir(const private_dir&) = delete;
    private_dir& operator=(const private_dir&) = delete;
};

}  // namespace

int run_maintain(int i) {
    prompt_field& f = fld(i);
    // The file does not exist yet: the table store creates it, exclusively,
    // with the rows of the field's value, in a directory nobody else can
    // reach (so nobody else can put rows there first or read them).
    private_dir dir;
    if (dir.path.empty()) {
        front().field_error(i, "Couldn't execute MAINTAIN command");
        return 1;
    }
    const std::string file = dir.path + "/" + f.name;
    velkor::setenv("DB_TMPFILE", file.c_str());
    command_output out = run_output(*f.command);
    if (!out.started) {
        front().field_error(i, "Couldn't execute MAINTAIN command");
        return 1;
    }
    if (out.status == 0) {
        if (std::optional<std::string> list = velkor::st_readtmp(file.c_str())) {
            change_field(i, *list, ST_CHANGED);
            form.form_changed = true;
        }
    } else if (out.status != 3) {
        front().field_error(i, out.first && !out.first->empty() ? *out.first : std::string("Maintain command failed."));
    }
    return out.status;
}

}  // namespace velkor::forms
