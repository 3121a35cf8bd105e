#pragma once
// An operation beside another transaction that moves the kept sums (SaldoCliente) of the same two
// customers, on PostgreSQL, where each customer's row is locked from the write that moves it to the
// commit. The other transaction first holds the lower customer's row with a consumption of its own;
// once the operation waits for a lock, it moves both customers in one statement, which takes their
// rows in ClienteID order, and commits. An operation that held the higher customer's row by then
// would wait for the lower one while that statement waits for the higher: PostgreSQL would fail one
// of the two after its deadlock timeout.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "runtime/call_context.hpp"
#include "support/writes_held.hpp"

namespace zelvantas::testing {

class CustomerSumsRival {
public:
    // `contexts` gives call contexts on the database; the other transaction's consumptions take the
    // keys from `first_key` on.
    CustomerSumsRival(std::function<runtime::CallContext()> contexts, int first_key)
        : contexts_(std::move(contexts)), key_(first_key) {}

    // Runs `operation` on a context of its own beside the other transaction of `lower` and `higher`:
    // whether it answered success. What it raises, and a failure of the statement over both
    // customers, fail the test.
    bool beside(int lower, int higher, const std::function<bool(runtime::CallContext&)>& operation) {
        auto other = contexts_();
        std::optional<runtime::Transaction> transaction(std::in_place, other);
        execute(other, "INSERT INTO Consumo (ConsumoID, ClienteID, Importe, Facturado) VALUES " + row(lower));

        auto done = std::async(std::launch::async, [&] {
            auto context = contexts_();
            try {
                return operation(context);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "The operation raised: " << e.what();
                return false;
            }
        });
        auto watcher = contexts_();
        EXPECT_TRUE(locks_awaited(watcher.connection(), 1));
        try {
            execute(other, "INSERT INTO Consumo (ConsumoID, ClienteID, Importe, Facturado) VALUES " + row(lower) + ", " +
                               row(higher));
            transaction->commit();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "The statement over both customers failed: " << e.what();
        }
        transaction.reset();
        return done.get();
    }

private:
    static void execute(runtime::CallContext& context, const std::string& sql) {
        context.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }

    std::string row(int ClienteID) { return fmt::format("({}, {}, 1, 0)", key_++, ClienteID); }

    std::function<runtime::CallContext()> contexts_;
    int key_;
};

}  // namespace zelvantas::testing
