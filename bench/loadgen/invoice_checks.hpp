#pragma once
// What a load with invoices must leave in the database, checked once it is over: the folios of
// the load generator's series used once each and without gaps, every coupon line with as many
// coupons as it counts (each with a barcode of its own), and with electronic invoicing on every
// invoice stamped. A failed check fails the run.
#include <string>
#include <vector>

#include "platform/data/settings.hpp"
#include "target.hpp"

namespace zelvantas::loadgen {

struct InvoiceChecks {
    bool passed = true;
    std::vector<std::string> lines;  // one per check, "ok" or "FAILED" first
};

InvoiceChecks check_invoices(const data::Settings& database, bool electronic_invoicing);

// After a load on a server of our own whose mix issues invoices: the checks, printed; false when
// one failed. Nothing to check otherwise (true).
bool invoice_checks_pass(const Options& options, const Target& target);

}  // namespace zelvantas::loadgen
