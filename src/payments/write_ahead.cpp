/*
 * Wraps the two database steps around a money request, each in its own transaction: the attempt
 * before, the answer after.
 */
#include "payments/write_ahead.hpp"

namespace zelvantas::payments {

void store_attempt(runtime::CallContext& context, const std::function<void()>& store) {
    {
        runtime::Transaction transaction(context);
        store();
        transaction.commit();
    }
    // Comes after the inner block, so the transaction has ended before its connection is given
    // back.
    context.release_connection();
}

bool record_answer(runtime::CallContext& context, const RecoveryEntry& entry, const std::function<void()>& record) {
    try {
        runtime::Transaction transaction(context);
        record();
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        // Unwinding has already destroyed the failed transaction, so this line is written outside
        // it.
        write_recovery_line(context, entry, e.what());
        return false;
    }
}

}  // namespace zelvantas::payments
