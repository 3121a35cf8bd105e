#pragma once
// Write ahead: every call that can move money stores its attempt, marked as of unknown outcome,
// and commits it before the request goes out; the answer replaces the mark afterwards. A server
// stopped at any moment in between (a crash, a kill) leaves the marked row: the retry is refused
// while it stands, and the person reconciling finds it (docs/payments.md, "Unknown outcome").
// Used by the bank card operations, the card gateway sale and cash back, and airtime top-ups.
#include <functional>

#include "payments/recovery_log.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::payments {

// Runs `store` (the attempt's row, marked unknown) in a transaction of its own and commits it,
// then gives the pooled connection back: nothing is held while the service is asked. A failure
// raises, and then the request must not go out.
void store_attempt(runtime::CallContext& context, const std::function<void()>& store);

// Runs `record` (the answer in place of the mark, and what the answer changes) in one
// transaction. When that fails the mark stays, so a retry is still refused, and a recovery line
// (`entry`, with the failure) says what was not written; false then.
bool record_answer(runtime::CallContext& context, const RecoveryEntry& entry, const std::function<void()>& record);

}  // namespace zelvantas::payments
