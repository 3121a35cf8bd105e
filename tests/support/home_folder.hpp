#pragma once
// Points the server's home folder (ZELVANTAS_HOME) and the working folder at fresh folders for
// one test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "support/temp_folder.hpp"

namespace zelvantas::testing {

class HomeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZELVANTAS_HOME", home_.path().c_str(), 1);
        char buf[4096];
        previous_dir_ = ::getcwd(buf, sizeof buf);
        ASSERT_EQ(::chdir(work_.path().c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(previous_dir_.c_str()), 0);
        ::unsetenv("ZELVANTAS_HOME");
    }

    TempFolder home_, work_;

private:
    std::string previous_dir_;
};

}  // namespace zelvantas::testing
