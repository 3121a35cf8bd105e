#pragma once
// Value-parameterised tests that run once per database driver.
#include <gtest/gtest.h>

#include <string>

#include "platform/data/settings.hpp"

namespace zelvantas::testing {

inline const auto kBothDrivers = ::testing::Values(data::Driver::SQLite, data::Driver::PostgreSQL);

// "SQLite" / "PostgreSQL" as the case's name: Drivers/Suite.Test/PostgreSQL.
inline std::string driver_case_name(const ::testing::TestParamInfo<data::Driver>& info) {
    return std::string(data::driver_name(info.param));
}

}  // namespace zelvantas::testing
