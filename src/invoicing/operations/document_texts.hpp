#pragma once
// The texts an invoice's electronic document carries (the issuer's and the customer's names and
// addresses, the products' names) must be characters an XML document can hold: a control
// character other than tab, line feed and carriage return cannot be written, even escaped. Such a
// text is found before the invoice is committed, so the invoice is refused instead of being stored
// with a folio that no document will ever carry.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/call_context.hpp"

namespace zelvantas::invoicing::writer {

// True when `text` holds a character an XML document cannot.
bool unwritable_in_document(std::string_view text);

// The first field of the stored invoice's document (a column of FE_spFacturaElectronica, read in
// the caller's transaction) whose text cannot be written into it; empty when every one can.
std::string unwritable_document_field(runtime::CallContext& context, std::int32_t FacturaID);

}  // namespace zelvantas::invoicing::writer
