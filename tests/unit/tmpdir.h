// A private temporary directory that is the current directory while a
// test runs; removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class TempDirTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velkor-unit.XXXXXX";
        // mkdtemp replaces the X's in tmpl itself, so the name is copied afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // getcwd allocates the buffer here, hence the free below.
        char* cwd = getcwd(nullptr, 0);
        ASSERT_NE(cwd, nullptr);
        old_cwd_ = cwd;
        std::free(cwd);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // Leaves the directory before it is removed.
        ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
        // Permissions come back first, since rm cannot empty a directory a test made unwritable.
        std::string cmd = "chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    bool exists(const std::string& name) const { return access((dir_ + "/" + name).c_str(), F_OK) == 0; }

    std::string dir_;
    std::string old_cwd_;
};
