#pragma once
// Points the server's home folder (ZELVANTAS_HOME) and the working folder at fresh folders for
// one test, and puts the process-wide configuration state back afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/config_file.hpp"
#include "platform/system/ole_date.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::testing {

class HomeFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZELVANTAS_HOME", home_.path().c_str(), 1);
        char buf[4096];
        previous_dir_ = ::getcwd(buf, sizeof buf);
        ASSERT_EQ(::chdir(work_.path().c_str()), 0);
        reset();
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(previous_dir_.c_str()), 0);
        ::unsetenv("ZELVANTAS_HOME");
        reset();
    }

    TempFolder home_, work_;

private:
    static void reset() {
        set_ini_section("Tavrin");
        set_debug_log(false);
        set_clock(nullptr);
    }
    std::string previous_dir_;
};

}  // namespace zelvantas::testing
