#pragma once
// The connection pool of the tests' servers and call contexts. Its callers wait up to two minutes
// for a connection where the server's callers wait one second, so that a test sending many
// parallel calls at the ten connections tests the operation, not how quickly a busy machine hands
// connections back. The one-second wait itself is tested in tests/platform/data/pool_test.cpp.
#include <chrono>
#include <memory>

#include "platform/data/pool.hpp"

namespace zelvantas::testing {

inline data::PoolOptions test_pool_options() {
    data::PoolOptions options;
    options.wait = std::chrono::minutes(2);
    return options;
}

inline std::shared_ptr<data::Pool> make_test_pool(const data::Settings& settings, const data::Schema& schema) {
    return data::make_pool(settings, schema, test_pool_options());
}

}  // namespace zelvantas::testing
