#pragma once
// An in-process bank library for the tests of the transaction object: it keeps the request it
// was given and answers with scripted pairs or a scripted failure.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "payments/bank/protocol/bank_library.hpp"
#include "payments/bank/protocol/ebanorte.hpp"

namespace zelvantas::payments::bank {

class FakeLibrary final : public BankLibrary {
public:
    void cc_seleccionarIdioma(const std::string& language) override {
        languages.push_back(language);
        if (language_failure) throw EBanorte(*language_failure);
    }
    void cc_enviarTransaccion(const NameValueList& request, NameValueList& response) override {
        sent.push_back(request);
        if (failure) throw EBanorte(*failure);
        for (const auto& [name, value] : answer) response.AgregaParametro(name, value);
    }

    std::vector<std::pair<std::string, std::string>> answer;
    std::optional<std::string> failure;
    std::optional<std::string> language_failure;
    std::vector<std::string> languages;
    std::vector<NameValueList> sent;
};

}  // namespace zelvantas::payments::bank
