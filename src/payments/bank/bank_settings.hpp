#pragma once
// The bank keys of the configuration, read at each call.
#include <string>

#include "payments/bank/bank_library.hpp"
#include "runtime/configuration.hpp"

namespace zelvantas::payments::bank {

struct BankSettings {
    BridgeSettings bridge;
    std::string gateway_host;  // BancoServidor
};

BankSettings read_bank_settings(const runtime::Configuration& configuration);

}  // namespace zelvantas::payments::bank
