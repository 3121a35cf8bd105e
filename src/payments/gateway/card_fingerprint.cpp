/*
 * Computes a keyed digest of a card text and supplies the key from the configuration; callers
 * fetch the key first and pass it in with the card.
 */
#include "payments/gateway/card_fingerprint.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "platform/system/error.hpp"

namespace zelvantas::payments::gateway {

namespace {

std::string hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high half of the byte goes first, so 0x3F gives "3f".
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace

std::string card_fingerprint(std::string_view secret, std::string_view card) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>(card.data()), card.size(), digest, &size) == nullptr)
        throw Error("EOpenSSL", "HMAC error.");
    // HMAC has set the size to 32, hence 64 digits.
    return hex(digest, size);
}

std::string fingerprint_secret(const runtime::Configuration& configuration) {
    unsigned char drawn[32];
    if (RAND_bytes(drawn, sizeof drawn) != 1) throw Error("EOpenSSL", "Random generator error.");
    // The default is drawn before the configuration is read, so a generator failure raises even
    // when a key is stored.
    return configuration.LeeINI("BA_ClaveHuella", hex(drawn, sizeof drawn));
}

}  // namespace zelvantas::payments::gateway
