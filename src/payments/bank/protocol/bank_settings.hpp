#pragma once
// The bank keys of the configuration, read at each call.
#include <optional>
#include <string>

#include "payments/bank/protocol/bank_library.hpp"
#include "runtime/configuration.hpp"

namespace zelvantas::payments::bank {

struct BankSettings {
    BridgeSettings bridge;
    std::string gateway_host;  // BancoServidor
};

BankSettings read_bank_settings(const runtime::Configuration& configuration);

// The warning the server gives at start when the bridge at `address` is reached over plain http
// on another machine (card data would cross the network in clear); none for https or loopback.
std::optional<std::string> plain_bridge_warning(const std::string& address);

}  // namespace zelvantas::payments::bank
