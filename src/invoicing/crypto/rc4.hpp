#pragma once
// RC4, written out because the stored certificate copies restart the cipher's two indices every
// 8,192 bytes while keeping its permutation, which no library interface allows.
#include <array>
#include <cstdint>
#include <string_view>

namespace zelvantas::invoicing::crypto {

class Rc4 {
public:
    // The standard key schedule over `key` (1 to 256 bytes).
    explicit Rc4(std::string_view key);
    ~Rc4();
    Rc4(const Rc4&) = delete;
    Rc4& operator=(const Rc4&) = delete;

    // XORs the next bytes of the key stream into `bytes`.
    void apply(char* bytes, std::size_t size);
    // Sets both indices back to zero; the permutation stays as it is.
    void restart_indices() { i_ = j_ = 0; }

private:
    std::array<std::uint8_t, 256> s_{};
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
};

}  // namespace zelvantas::invoicing::crypto
