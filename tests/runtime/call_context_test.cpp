// The call context: the call's connection taken on first use and given back at the end or before
// a wait on a sibling service, and its transactions.
#include "runtime/call_context.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST_P(CallContextTest, AfterCommitActionsWaitForTheOutermostCommit) {
    CallContext call = context();
    std::vector<std::string> ran;
    call.after_commit([&] { ran.push_back("outside"); });
    EXPECT_EQ(ran, std::vector<std::string>{"outside"});  // no transaction: at once
    {
        Transaction outer(call);
        {
            Transaction kept(call);
            call.after_commit([&] { ran.push_back("kept savepoint"); });
            kept.commit();
        }
        {
            Transaction undone(call);
            call.after_commit([&] { ran.push_back("undone savepoint"); });
        }
        call.after_commit([&] { ran.push_back("outer"); });
        EXPECT_EQ(ran.size(), 1u);  // nothing before the outermost commit
        outer.commit();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"outside", "kept savepoint", "outer"}));
    {
        Transaction rolled_back(call);
        call.after_commit([&] { ran.push_back("rolled back"); });
    }
    Transaction next(call);
    next.commit();
    EXPECT_EQ(ran.size(), 3u);  // the rolled-back transaction's action never runs
}

INSTANTIATE_TEST_SUITE_P(Drivers, CallContextTest, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::runtime
