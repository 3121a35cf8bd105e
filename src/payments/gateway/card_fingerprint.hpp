#pragma once
// The card number as the gateway's replay and daily checks compare it. Rows keep the number with
// its first six and last four digits only, which two cards may share; the whole number is never
// stored. Each attempt's row has a fingerprint beside it instead: an HMAC-SHA-256 of the whole
// number under a secret of the configuration, which the database does not hold, so the rows alone
// cannot give the number back.
#include <string>
#include <string_view>

#include "runtime/configuration.hpp"

namespace zelvantas::payments::gateway {

// 64 lower-case hexadecimal digits.
std::string card_fingerprint(std::string_view secret, std::string_view card);

// The secret, configuration key BA_ClaveHuella, read at each call; when missing (at a server's
// first start: fingerprint_secret_check.hpp), a random one (32 bytes as 64 hexadecimal digits) is
// drawn and written into the configuration file.
std::string fingerprint_secret(const runtime::Configuration& configuration);

}  // namespace zelvantas::payments::gateway
