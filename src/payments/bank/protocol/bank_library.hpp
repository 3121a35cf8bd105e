#pragma once
// The bank's two transaction libraries as the bank operations reach them: the plain one and the
// secure one, each with a language selection and the sending of one transaction. Both fail with
// EBanorte carrying the library's message. The PIN-pad models select the language "EN" when they
// are made, as the library expects before a transaction.
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include "payments/bank/protocol/name_value_list.hpp"
#include "runtime/waiting_bound.hpp"

namespace zelvantas::payments::bank {

enum class LibraryKind { plain, secure };

class BankLibrary {
public:
    virtual ~BankLibrary() = default;
    virtual void cc_seleccionarIdioma(const std::string& language) = 0;
    // Sends `request` and appends the gateway's answer pairs to `response`.
    virtual void cc_enviarTransaccion(const NameValueList& request, NameValueList& response) = 0;
};

// Sends a transaction through the library.
inline void enviarTransaccion(BankLibrary& library, const NameValueList& request, NameValueList& response) {
    library.cc_enviarTransaccion(request, response);
}

// The PIN pad of the plain library; making one selects the language "EN" (EBanorte on failure).
class Vx810 {
public:
    explicit Vx810(BankLibrary& library) { library.cc_seleccionarIdioma("EN"); }
    static constexpr const char* kModelo = "VX810";
};

// The PIN pad of the secure library; making one selects the language "EN".
class Vx810Segura {
public:
    explicit Vx810Segura(BankLibrary& library) { library.cc_seleccionarIdioma("EN"); }
    static constexpr const char* kModelo = "VX810Segura";
};

// Where the bank bridge listens, how long one call to it may take and the secret that every
// call carries in the header kBridgeSecretHeader (none when empty), by which the bridge knows
// that the call comes from this server.
struct BridgeSettings {
    std::string address = "http://127.0.0.1:9100";  // configuration key BancoPuente
    std::chrono::milliseconds timeout{90'000};      // configuration key BancoTimeout (seconds)
    std::string ca_file;                            // configuration key CertificadosCA (https)
    std::string secret;                             // configuration key BancoPuenteSecreto
};

inline constexpr const char* kBridgeSecretHeader = "X-Bridge-Secret";

// The communication error of a call that finds every place at the bridge taken.
inline constexpr const char* kTooManyWaiting = "ERROR DE COMUNICACION CON EL BANCO: demasiadas llamadas en espera del banco";

// The library of `kind` reached through the bank bridge (docs/bank-bridge.md). At most
// `bound`'s calls wait for the bridge at once; one over it fails at once with kTooManyWaiting.
// A stop requested through `stop` drops the call under way (a failure, or an unknown outcome if
// the transaction had been sent).
std::unique_ptr<BankLibrary> make_bridge_library(BridgeSettings settings, LibraryKind kind,
                                                 runtime::WaitingBound bound = {}, std::stop_token stop = {});

}  // namespace zelvantas::payments::bank
