/*
 * Reads the bank's configuration keys into one settings value, with a default for each key that is
 * not set, and turns the timeout's text into seconds.
 */
#include "payments/bank/bank_settings.hpp"

#include <charconv>

#include "platform/system/text.hpp"

namespace zelvantas::payments::bank {

BankSettings read_bank_settings(const runtime::Configuration& configuration) {
    BankSettings settings;
    settings.bridge.address = configuration.LeeINI("BancoPuente", "http://127.0.0.1:9100");
    settings.gateway_host = configuration.LeeINI("BancoServidor", "localhost");
    const std::string timeout = configuration.LeeINI("BancoTimeout", "90");
    const std::string_view digits = text::trim(timeout);
    int seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    // The whole trimmed text must be a number above zero, or the wait is 90 seconds: " 45 " gives
    // 45, while "90s", "0", "-5", an empty text or a number too large for an int give 90.
    if (error != std::errc() || end != digits.data() + digits.size() || seconds <= 0) seconds = 90;
    settings.bridge.timeout = std::chrono::seconds(seconds);
    settings.bridge.ca_file = configuration.LeeINI("CertificadosCA", "");
    return settings;
}

}  // namespace zelvantas::payments::bank
