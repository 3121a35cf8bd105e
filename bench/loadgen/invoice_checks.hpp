#pragma once
// What a load with invoices must leave in the database, checked once it is over: the folios of
// the load generator's series used once each and without gaps, every coupon line with as many
// coupons as it counts (each with a barcode of its own), and with electronic invoicing on no
// invoice of unknown stamp outcome and every invoice stamped but those whose call was refused as
// busy. A failed check fails the run.
#include <string>
#include <vector>

#include "load.hpp"
#include "platform/data/settings.hpp"
#include "target.hpp"

namespace zelvantas::loadgen {

struct InvoiceChecks {
    bool passed = true;
    std::vector<std::string> lines;  // one per check, "ok" or "FAILED" first
};

// `refused_as_busy`: the invoices stored by calls refused as busy, which stay without a stamp.
InvoiceChecks check_invoices(const data::Settings& database, bool electronic_invoicing, std::uint64_t refused_as_busy);

// The calls of `load` that issue an invoice and were refused as busy.
std::uint64_t invoices_refused_as_busy(const LoadResult& load);

// After a load on a server of our own whose mix issues invoices: the checks, printed; false when
// one failed. Nothing to check otherwise (true).
bool invoice_checks_pass(const Options& options, const Target& target, std::uint64_t refused_as_busy);

}  // namespace zelvantas::loadgen
