/*
 * Turns passwords into stored text and checks a password against such text, whether hash or clear.
 * hash_password writes scheme, iterations, salt and hash joined by '$', and parse reads them back,
 * so the two have to keep one layout. Making a hash and checking one both go through derive, which
 * normalises the password first.
 */
#include "operations/users/password_storage.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::operations::users {
namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;

// "Abc1  " becomes "ABC1"; leading blanks stay. Existing hashes were made from this form, so a
// change here would keep their users from signing in.
std::string normalized(std::string_view password) { return text::to_upper_ascii(text::trim_right(password)); }

std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 0xF]);
    }
    return hex;
}

std::optional<std::vector<unsigned char>> from_hex(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes(hex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, value, 16);
        // from_chars stops at the first character that is no hex digit: "4G" would read as 4, and
        // the end check refuses it.
        if (ec != std::errc() || end != hex.data() + 2 * i + 2) return std::nullopt;
        bytes[i] = static_cast<unsigned char>(value);
    }
    return bytes;
}

// The same password, salt and iteration count give the same hash, which lets a check repeat the
// work from the stored parts.
std::array<unsigned char, kHashSize> derive(std::string_view password, const unsigned char* salt, std::size_t salt_size,
                                            std::int32_t iterations) {
    const std::string text = normalized(password);
    std::array<unsigned char, kHashSize> hash{};
    if (PKCS5_PBKDF2_HMAC(text.data(), static_cast<int>(text.size()), salt, static_cast<int>(salt_size), iterations,
                          EVP_sha256(), static_cast<int>(hash.size()), hash.data()) != 1)
        throw Error("EOpenSSL", "The password could not be hashed");
    return hash;
}

struct StoredHash {
    std::int32_t iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
};

// The parts of a stored hash; nothing for clear text. The column ignores letter case, so the
// scheme name and the hex digits are read in either case.
std::optional<StoredHash> parse(std::string_view stored) {
    const std::size_t scheme_end = stored.find('$');
    if (scheme_end == std::string_view::npos || !text::iequals(stored.substr(0, scheme_end), kPasswordScheme))
        return std::nullopt;
    std::string_view rest = stored.substr(scheme_end + 1);
    const std::size_t iterations_end = rest.find('$');
    if (iterations_end == std::string_view::npos) return std::nullopt;
    StoredHash parts;
    const std::string_view iterations = rest.substr(0, iterations_end);
    const auto [end, ec] = std::from_chars(iterations.data(), iterations.data() + iterations.size(), parts.iterations);
    // Refuses trailing characters ("600000x"), a number too large for the type, and counts below
    // 1.
    if (ec != std::errc() || end != iterations.data() + iterations.size() || parts.iterations < 1) return std::nullopt;
    rest = rest.substr(iterations_end + 1);
    const std::size_t salt_end = rest.find('$');
    if (salt_end == std::string_view::npos) return std::nullopt;
    auto salt = from_hex(rest.substr(0, salt_end));
    // Takes all that is left, so a further '$' makes from_hex fail. The salt may have another
    // length than kSaltSize; the hash must have kHashSize.
    auto hash = from_hex(rest.substr(salt_end + 1));
    if (!salt || !hash || hash->size() != kHashSize) return std::nullopt;
    parts.salt = std::move(*salt);
    parts.hash = std::move(*hash);
    return parts;
}

// Equal texts in time that depends on their lengths only: both are first reduced to digests.
bool same_text(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp needs two buffers of one length; the digests provide that for texts of
    // different lengths.
    unsigned char da[EVP_MAX_MD_SIZE], db[EVP_MAX_MD_SIZE];
    unsigned int la = 0, lb = 0;
    if (EVP_Digest(a.data(), a.size(), da, &la, EVP_sha256(), nullptr) != 1 ||
        EVP_Digest(b.data(), b.size(), db, &lb, EVP_sha256(), nullptr) != 1)
        throw Error("EOpenSSL", "The password could not be compared");
    return la == lb && CRYPTO_memcmp(da, db, la) == 0;
}

}  // namespace

std::string hash_password(std::string_view password, std::int32_t iterations) {
    // A new salt makes two hashes of one password differ, so a check goes through
    // password_matches, not through comparing stored texts.
    std::array<unsigned char, kSaltSize> salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw Error("EOpenSSL", "No random salt for the password");
    const auto hash = derive(password, salt.data(), salt.size(), iterations);
    return std::string(kPasswordScheme) + "$" + std::to_string(iterations) + "$" + to_hex(salt.data(), salt.size()) +
           "$" + to_hex(hash.data(), hash.size());
}

bool is_password_hash(std::string_view stored) { return parse(stored).has_value(); }

bool password_matches(std::string_view stored, std::string_view password) {
    const auto parts = parse(stored);
    // Clear text may be stored in any letter case, so both sides are normalised here; in the hash
    // path derive does it.
    if (!parts) return same_text(normalized(stored), normalized(password));
    const auto hash = derive(password, parts->salt.data(), parts->salt.size(), parts->iterations);
    // parse lets through only hashes of kHashSize bytes, so the comparison stays inside both
    // buffers.
    return CRYPTO_memcmp(hash.data(), parts->hash.data(), kHashSize) == 0;
}

}  // namespace zelvantas::operations::users
