#pragma once
// How user passwords are kept in Usuario.Clave: a salted PBKDF2-HMAC-SHA-256 of the password,
// written "PBKDF2-SHA256$<iterations>$<salt in hex>$<hash in hex>". A stored value in any other
// form is a password kept as clear text by an older server or written by a client; it is compared
// as such once and then replaced by its hash (Login).
//
// Passwords compare as the database used to compare them: ignoring letter case (ASCII) and
// trailing blanks. The hash is therefore taken of the password without its trailing blanks and in
// upper case, so every user signs in with what worked before.
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvantas::operations::users {

inline constexpr std::string_view kPasswordScheme = "PBKDF2-SHA256";
// The work factor of new hashes (the stored value keeps its own, so it can be raised later).
inline constexpr std::int32_t kPasswordIterations = 600000;

// The stored form of `password`, with a new random salt.
std::string hash_password(std::string_view password, std::int32_t iterations = kPasswordIterations);

// Whether `stored` is a hash of this form (else it is clear text).
bool is_password_hash(std::string_view stored);

// Whether `password` matches the stored value, a hash or clear text. Compares in constant time.
bool password_matches(std::string_view stored, std::string_view password);

}  // namespace zelvantas::operations::users
