#pragma once
// The ciphers of the certificate upload and of the stored certificate copy. Administrative
// clients encipher the certificate file, the key file and the key's password before the upload;
// the server keeps the issuer's PKCS#12 copy enciphered in the database. The constructions are
// shared with those clients and rows, so they are followed byte for byte.
#include <string>
#include <string_view>

#include "runtime/configuration.hpp"

namespace zelvantas::invoicing::crypto {

// The pass phrases, from the configuration (keys and defaults in the .cpp). Their defaults are
// the values the administrative clients and the stored copies use.
struct PassPhrases {
    std::string password;   // the key's password in transit
    std::string transport;  // the certificate and key files in transit
    std::string storage;    // the issuer's stored PKCS#12 copy
    std::string pfx;        // the password of that PKCS#12 copy
};
PassPhrases read_pass_phrases(const runtime::Configuration& configuration);

// The key's password from its Base64 encipherment: AES-256 in CFB mode with 8-bit feedback,
// key = SHA-256 of `FraseClave`, initial vector = the encryption of a zero block under that key.
// Callers pass the password pass phrase. Nothing is checked: wrong input gives wrong text.
std::string DesencriptaPassword(std::string_view PasswordCifrado, std::string_view FraseClave);

// RC4 keyed with SHA-256 of `FraseClave`, applied to `Origen` in pieces of 8,192 bytes whose
// indices start again at zero while the permutation carries over. Enciphering and deciphering are
// the same operation; the result has as many bytes as `Origen`.
std::string EncriptaStream(std::string_view Origen, std::string_view FraseClave);
std::string DesencriptaStream(std::string_view Origen, std::string_view FraseClave);

}  // namespace zelvantas::invoicing::crypto
