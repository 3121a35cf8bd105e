#include "platform/system/openssl_support.hpp"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <algorithm>

#include "platform/system/openssl_error.hpp"

namespace zelvantas::openssl {
namespace {

void erase_all(std::string& text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
}

}  // namespace

void load_providers() {
    // Loading a provider by name switches off the implicit default one: both are loaded. They stay
    // loaded until the process ends; then they are unloaded before OpenSSL's own clean-up (which
    // was registered earlier, so it runs later), leaving nothing behind for the leak checker.
    class LoadedProviders {
    public:
        LoadedProviders()
            : default_provider_(OSSL_PROVIDER_load(nullptr, "default")),
              legacy_provider_(OSSL_PROVIDER_load(nullptr, "legacy")) {
            if (!default_provider_ || !legacy_provider_) {
                unload();
                throw EOpenSSL("Unable to load the OpenSSL providers.");
            }
        }
        ~LoadedProviders() { unload(); }
        LoadedProviders(const LoadedProviders&) = delete;
        LoadedProviders& operator=(const LoadedProviders&) = delete;

    private:
        void unload() noexcept {
            if (legacy_provider_) OSSL_PROVIDER_unload(legacy_provider_);
            if (default_provider_) OSSL_PROVIDER_unload(default_provider_);
        }
        OSSL_PROVIDER* default_provider_;
        OSSL_PROVIDER* legacy_provider_;
    };
    // The initialisation of a local static runs once, whichever thread comes first, and runs again
    // on the next call when it threw.
    static const LoadedProviders loaded;
}

ErrorQueueScope::ErrorQueueScope() { ERR_clear_error(); }
ErrorQueueScope::~ErrorQueueScope() { ERR_clear_error(); }

BioPtr memory_reader(std::string_view bytes) {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) throw EOpenSSL("Error creating BIO.");
    return bio;
}

BioPtr memory_writer() {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) throw EOpenSSL("Error creating BIO.");
    return bio;
}

BioPtr secret_memory_writer() {
    BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!bio) throw EOpenSSL("Error creating BIO.");
    return bio;
}

std::string written_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string pem_from_body(std::string_view body, std::string_view label) {
    std::string flat(body);
    std::erase(flat, '\n');
    std::erase(flat, '\r');
    std::string pem = "-----BEGIN " + std::string(label) + "-----\r\n";
    for (std::size_t at = 0; at < flat.size(); at += 64) pem.append(flat, at, 64).append("\r\n");
    pem += "-----END " + std::string(label) + "-----\r\n";
    return pem;
}

std::string body_from_pem(std::string pem, std::string_view label) {
    erase_all(pem, "-----BEGIN " + std::string(label) + "-----");
    erase_all(pem, "-----END " + std::string(label) + "-----");
    std::erase(pem, '\n');
    return pem;
}

}  // namespace zelvantas::openssl
