/*
 * Builds the bank settings from the configuration and decides whether the bridge address calls for
 * a warning. Text values are taken as they stand; only the time limit is parsed, with 90 seconds
 * in place of a bad value. The warning works from the address alone, so it needs no settings to
 * have been read.
 */
#include "payments/bank/protocol/bank_settings.hpp"

#include <charconv>

#include "platform/remoting/http_client.hpp"
#include "platform/system/error.hpp"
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
    // The whole trimmed text must be a positive int: " 45 " gives 45, while "45s", "0", an empty
    // text or a number too large for int gives 90.
    if (error != std::errc() || end != digits.data() + digits.size() || seconds <= 0) seconds = 90;
    settings.bridge.timeout = std::chrono::seconds(seconds);
    settings.bridge.ca_file = configuration.LeeINI("CertificadosCA", "");
    settings.bridge.secret = configuration.LeeINI("BancoPuenteSecreto", "");
    return settings;
}

namespace {

bool loopback(const std::string& host) {
    if (text::iequals(host, "localhost") || host == "::1") return true;
    if (!host.starts_with("127.")) return false;
    // The prefix alone would also match a host name that merely begins with "127.", so only digits
    // and dots may follow.
    for (const char c : host)
        if (c != '.' && (c < '0' || c > '9')) return false;
    return true;
}

}  // namespace

std::optional<std::string> plain_bridge_warning(const std::string& address) {
    remoting::Url url;
    try {
        url = remoting::parse_url(address);
    } catch (const Error&) {
        return std::nullopt;  // every bank call reports the bad address itself
    }
    if (url.scheme != "http" || loopback(url.host)) return std::nullopt;
    return "Warning: BancoPuente " + address +
           " is plain http to another machine, so card data crosses the network unencrypted; use https "
           "(with CertificadosCA)";
}

}  // namespace zelvantas::payments::bank
