// The bank libraries run on a Windows machine behind a small bridge; this is its client. Every
// call is one HTTP POST (docs/bank-bridge.md): a 200 is success, a 500 the library's failure with
// its message as the body, anything else a failure to reach the bank.
#include <utility>

#include "connectors/waiting_place.hpp"
#include "payments/bank/protocol/bank_library.hpp"
#include "payments/bank/protocol/ebanorte.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/system/codepage.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::payments::bank {

namespace {

constexpr const char* kCommunicationError = "ERROR DE COMUNICACION CON EL BANCO: ";

// The answer pair TEXT comes in UTF-8; every other text in Windows-1252, like the request.
std::string answer_text(const std::string& name, const std::string& bytes) {
    if (text::iequals(name, "TEXT")) return codepage::cp1252_to_utf8(codepage::utf8_to_cp1252(bytes));
    return codepage::cp1252_to_utf8(bytes);
}

class BridgeLibrary final : public BankLibrary {
public:
    BridgeLibrary(BridgeSettings settings, LibraryKind kind, runtime::WaitingBound bound, std::stop_token stop)
        : settings_(std::move(settings)),
          kind_(kind == LibraryKind::plain ? "plain" : "secure"),
          bound_(std::move(bound)),
          stop_(std::move(stop)) {}

    void cc_seleccionarIdioma(const std::string& language) override {
        call("language", codepage::utf8_to_cp1252(language));
    }

    void cc_enviarTransaccion(const NameValueList& request, NameValueList& response) override {
        std::vector<remoting::FormField> fields;
        fields.reserve(request.ObtenCantidad());
        for (const auto& pair : request.pairs()) {
            remoting::FormField field{codepage::utf8_to_cp1252(pair.name), std::nullopt};
            if (pair.value) field.value = codepage::utf8_to_cp1252(*pair.value);
            fields.push_back(std::move(field));
        }
        const std::string body = call("transaction", remoting::form_encode(fields));
        std::vector<remoting::FormField> answer;
        try {
            answer = remoting::form_decode(body);
        } catch (const Error& e) {
            // The library did send it: what the bank answered cannot be read.
            throw EBanorte(std::string(kCommunicationError) + "respuesta no valida (" + e.what() + ")",
                           remoting::RequestOutcome::sent_without_answer);
        }
        for (auto& field : answer) {
            std::string name = codepage::cp1252_to_utf8(field.name);
            std::optional<std::string> value;
            if (field.value) value = answer_text(name, *field.value);
            response.AgregaParametro(std::move(name), std::move(value));
        }
    }

private:
    // Posts `body` to <address>/v1/<kind>/<what> and returns the body of a 200. A transaction that
    // reached the bridge but whose answer never came whole has an unknown outcome.
    std::string call(const std::string& what, std::string body) const {
        const connectors::WaitingPlace place(bound_);
        if (!place) throw EBanorte(kTooManyWaiting);
        // What became of the transaction: a failed call of another kind sent none.
        const auto outcome = [&](remoting::RequestOutcome of_request) {
            return what == "transaction" ? of_request : remoting::RequestOutcome::not_sent;
        };
        remoting::HttpClientResponse reply;
        try {
            remoting::Url url = remoting::parse_url(settings_.address);
            if (!url.target.empty() && url.target.back() == '/') url.target.pop_back();
            url.target += "/v1/" + kind_ + "/" + what;
            remoting::HttpClientRequest request = remoting::request_to(url);
            request.content_type = what == "language" ? "text/plain; charset=windows-1252"
                                                      : "application/x-www-form-urlencoded";
            if (!settings_.secret.empty()) request.headers.emplace_back(kBridgeSecretHeader, settings_.secret);
            request.body = std::move(body);
            request.timeout = settings_.timeout;
            request.ca_file = settings_.ca_file;
            request.max_response_body = 1u << 20;
            request.stop = stop_;
            reply = remoting::http_exchange(request);
        } catch (const remoting::HttpClientError& e) {
            throw EBanorte(kCommunicationError + std::string(e.what()), outcome(e.outcome()));
        } catch (const Error& e) {
            throw EBanorte(kCommunicationError + std::string(e.what()));
        }
        if (reply.status == 200) return std::move(reply.body);
        if (reply.status == 500)
            throw EBanorte(codepage::cp1252_to_utf8(reply.body), outcome(remoting::RequestOutcome::answered));
        // A refusal (4xx) or a redirect ran nothing; another server error may come after the send.
        throw EBanorte(kCommunicationError + std::string("estado HTTP ") + std::to_string(reply.status),
                       outcome(remoting::outcome_of_status(reply.status)));
    }

    BridgeSettings settings_;
    std::string kind_;
    runtime::WaitingBound bound_;
    std::stop_token stop_;
};

}  // namespace

std::unique_ptr<BankLibrary> make_bridge_library(BridgeSettings settings, LibraryKind kind,
                                                 runtime::WaitingBound bound, std::stop_token stop) {
    return std::make_unique<BridgeLibrary>(std::move(settings), kind, std::move(bound), std::move(stop));
}

}  // namespace zelvantas::payments::bank
