#pragma once
// Every server of one database must fingerprint cards under the same secret, BA_ClaveHuella, or
// it would not recognise the cards the others charged. The database keeps a check value of the
// secret (an HMAC of a fixed label under it, which does not give the secret back) in the table
// ClaveComprobacion: the first server to start writes it, and a server whose secret gives another
// value refuses to start.
#include <string>
#include <string_view>

#include "platform/data/connection.hpp"
#include "runtime/configuration.hpp"

namespace zelvantas::payments::gateway {

// The check value of `secret`: 64 lower-case hexadecimal digits.
std::string fingerprint_secret_check(std::string_view secret);

// Writes the check value of this server's secret (drawn first when the configuration has none)
// when the database holds none yet, else compares it with the stored one; raises, naming
// BA_ClaveHuella, when they differ. Two servers starting at once keep one value.
void check_fingerprint_secret(data::Connection& connection, const runtime::Configuration& configuration);

}  // namespace zelvantas::payments::gateway
