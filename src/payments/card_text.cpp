#include "payments/card_text.hpp"

#include "operations/consumption/consumption_row.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::payments {

std::string EnmascaraTarjeta(std::string_view Tarjeta) {
    if (Tarjeta.size() <= 4) return std::string(Tarjeta);
    return std::string(Tarjeta.size() - 4, '*') + std::string(Tarjeta.substr(Tarjeta.size() - 4));
}

// The same rule as the consumptions of bank-card sales, so a row and its consumptions agree.
std::string truncate_card(std::string_view Tarjeta) { return operations::consumption::stored_bank_card(Tarjeta); }

std::string logged_value(std::string_view name, std::string_view value) {
    for (const std::string_view secret : {"TRACK2", "EMV_TAGS", "PASSWORD", "SELECTOR"})
        if (text::iequals(name, secret)) return std::string(kMascara);
    if (text::iequals(name, "REFERRED_CARD")) return truncate_card(value);
    return std::string(value);
}

}  // namespace zelvantas::payments
