#pragma once
// The order in which a transaction takes its customers' kept sums (SaldoCliente). On PostgreSQL a
// customer's row stays locked from the statement that moves its sums to the commit, and one
// statement that moves several customers takes their rows in ascending ClienteID order. A
// transaction that moves several customers in statements of its own takes them in the order of
// those statements: in any other order than one statement's, it could deadlock with such a
// statement, and PostgreSQL would fail one of the two after its deadlock timeout.
#include <cstdint>
#include <span>

#include "runtime/call_context.hpp"

namespace zelvantas::operations::consumption {

// Called before the first write of a transaction that moves the kept sums of `customers`, named in
// the order its statements first move them (repeats allowed). When that order is not ascending,
// locks their rows at once in ascending ClienteID order, in one statement, so that the writes find
// them held; otherwise nothing. Nothing on SQLite either, where the transaction holds the write
// lock from its start. Every customer has its row, made with the customer (kept_sums_triggers.hpp),
// so that a customer whose sums were never moved is locked too; a ClienteID that is no customer's
// and was never moved has none yet, and the write that first moves it makes it.
void take_customer_sums_in_order(runtime::CallContext& context, std::span<const std::int32_t> customers);

}  // namespace zelvantas::operations::consumption
