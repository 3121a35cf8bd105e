#pragma once
// How card data appears outside the bank: on vouchers, in the transaction logs and in the rows.
// Track 2, EMV data, the gateway password and the key selector never reach a file; a card
// number is kept only as its first six and last four digits.
#include <string>
#include <string_view>

namespace zelvantas::payments {

// What the logs write in place of a secret value.
inline constexpr std::string_view kMascara = "* * * * * * * * * *";

// Every character but the last four written "*", same length; four characters or fewer unchanged.
std::string EnmascaraTarjeta(std::string_view Tarjeta);

// A card text as rows and logs keep it: an all-digit text of 13 or more keeps its first 6 and last
// 4 digits with "*" between (same length); any other text unchanged.
std::string truncate_card(std::string_view Tarjeta);

// The value of a request or answer pair as the logs write it: TRACK2, EMV_TAGS, PASSWORD and
// SELECTOR masked, REFERRED_CARD truncated, every other value unchanged.
std::string logged_value(std::string_view name, std::string_view value);

}  // namespace zelvantas::payments
