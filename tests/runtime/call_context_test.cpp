// The call context: the call's connection taken on first use and given back at the end or before
// a wait on a sibling service, and its transactions.
#include "runtime/call_context.hpp"

#include <gtest/gtest.h>

#include "platform/system/error.hpp"
#include "runtime/key_generator.hpp"
#include "support/database_test.hpp"

namespace zelvantas::runtime {
namespace {

class CallContextTest : public testing::DatabaseTest {
protected:
    CallContext context() {
        return CallContext(std::make_shared<const ServerEnvironment>(), pool_, remoting::Guid::generate());
    }
    // Connections of the pool lent to somebody.
    std::size_t lent() const { return pool_->open_connections() - pool_->idle_connections(); }
};

TEST_P(CallContextTest, TakesAConnectionOnFirstUseAndGivesItBackAtTheEnd) {
    {
        CallContext unused = context();
        CallContext used = context();
        data::Connection& first = used.connection();
        EXPECT_EQ(&first, &used.connection());
        EXPECT_EQ(lent(), 1u);  // the unused context holds none
    }
    EXPECT_EQ(lent(), 0u);
}

TEST_P(CallContextTest, GivesTheConnectionBackBeforeAWaitButNeverInsideATransaction) {
    CallContext call = context();
    call.connection();
    call.release_connection();
    EXPECT_EQ(lent(), 0u);

    Transaction open(call);
    EXPECT_THROW(call.release_connection(), Error);
}

TEST_P(CallContextTest, InnerTransactionOfACallIsASavepoint) {
    CallContext call = context();
    Transaction outer(call);
    EXPECT_EQ(runtime::Folio(call.connection(), "Prueba", ""), 1);
    {
        Transaction inner(call);
        runtime::Folio(call.connection(), "Prueba", "");
    }  // rolled back: the inner draw is undone, the outer one stays
    EXPECT_EQ(runtime::Folio(call.connection(), "Prueba", ""), 2);
    outer.commit();
}

INSTANTIATE_TEST_SUITE_P(Drivers, CallContextTest, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::runtime
