// Common ground for the table store's tests: a private copy of the test
// application (tests/fixtures/app) as APPL_PATH in a temporary directory,
// the table variables cleared, and small file helpers.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "child.h"
#include "db.h"
#include "files.h"
#include "tmpdir.h"

class DbTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The fixtures lie beside this file's directory in the source tree.
        const std::string here = __FILE__;
        fixtures_ = here.substr(0, here.rfind('/')) + "/../fixtures";
        ASSERT_EQ(std::system(("cp -R '" + fixtures_ + "/app' app").c_str()), 0);
        app_ = dir_ + "/app";
        for (const char* v : {"APPL_HOME", "DBDIR", "DBTABDIR", "DBDEMO", "APPL_DB", "DBLOCK", "DBLOCKID",
                              "DBEXIT", "DB_TMPFILE", "DBTRIG", "DBSORT", "DBKEY", "TITLE"})
            velkor::unsetenv(v);
        velkor::setenv("APPL_PATH", app_.c_str());
        velkor::setenv("HOSTNAME", "testhost");
    }

    static std::string env(const char* name) {
        const char* v = std::getenv(name);
        return v ? v : "(unset)";
    }
    // Every row of the handle, as written by db_put.
    static std::string rows(velkor::db_table* t, int n = 0) {
        char* buf = nullptr;
        std::size_t len = 0;
        FILE* out = open_memstream(&buf, &len);
        while (velkor::db_get(t, n)) velkor::db_put(t, out);
        std::fclose(out);
        std::string s(buf, len);
        std::free(buf);
        return s;
    }
    // Runs body in a child process and returns its exit status (or 128 +
    // the signal); the child's standard output goes to out_path when given.
    template <typename F>
    static int in_child(F body, const std::string& out_path = "") {
        return run_child(body, {"", out_path, ""});
    }

    std::string fixtures_;
    std::string app_;
};
