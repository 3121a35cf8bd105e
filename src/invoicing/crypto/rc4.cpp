/*
 * Implements RC4: the constructor shuffles a 256-byte permutation by the key, and each apply
 * continues from the state the last one left.
 */
#include "invoicing/crypto/rc4.hpp"

#include <openssl/crypto.h>

#include <utility>

namespace zelvantas::invoicing::crypto {

Rc4::Rc4(std::string_view key) {
    for (int n = 0; n < 256; ++n) s_[std::size_t(n)] = std::uint8_t(n);
    std::uint8_t j = 0;
    for (std::size_t n = 0; n < 256; ++n) {
        // The key must not be empty, as its length is the divisor; sums wrap modulo 256.
        j = std::uint8_t(j + s_[n] + std::uint8_t(key[n % key.size()]));
        std::swap(s_[n], s_[j]);
    }
}

Rc4::~Rc4() { OPENSSL_cleanse(s_.data(), s_.size()); }

void Rc4::apply(char* bytes, std::size_t size) {
    for (std::size_t n = 0; n < size; ++n) {
        i_ = std::uint8_t(i_ + 1);
        j_ = std::uint8_t(j_ + s_[i_]);
        std::swap(s_[i_], s_[j_]);
        bytes[n] = char(std::uint8_t(bytes[n]) ^ s_[std::uint8_t(s_[i_] + s_[j_])]);
    }
}

}  // namespace zelvantas::invoicing::crypto
