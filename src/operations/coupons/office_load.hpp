#pragma once
// The load that the office records for coupons rather than a pump's sale (a coupon burnt by hand,
// the expired coupons of a customer): product 1 at position 1, neither invoiced nor audited.
#include "operations/consumption/consumption_row.hpp"

namespace zelvantas::operations::coupons {

// The row of such a load at `at` (its date parts and the day as FechaMovimiento); the caller sets
// the keys, the amounts and the parties.
consumption::ConsumoRow office_load(const CivilTime& at);

}  // namespace zelvantas::operations::coupons
