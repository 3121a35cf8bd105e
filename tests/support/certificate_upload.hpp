#pragma once
// The certificate upload as an administrative client prepares it for VerificaCertificado: the
// certificate (DER) and the private key (DER PKCS#8, encrypted with its password) enciphered
// with RC4 under the transport phrase, the key's password enciphered with AES-256-CFB8 under the
// password phrase and sent as Base64 (passphrase_ciphers.hpp gives the constructions).
#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "invoicing/crypto/passphrase_ciphers.hpp"
#include "support/certificate_maker.hpp"
#include "support/shell.hpp"

namespace zelvantas::testing {

// The pass-phrase defaults that the clients share with the server.
inline constexpr const char* kFrasePassword = "1A2B3C4D-5E6F-4A7B-9C8D-0E1F2A3B4C5D";
inline constexpr const char* kFraseTransporte = "7B0E2C6A-D1F8-4E57-B3C0-A9E6D2F71C84";
inline constexpr const char* kFraseAlmacenamiento = "9A4C1E7F-3B8D-4C25-A0E6-B1D9F4C7E28B";
inline constexpr const char* kFrasePFX = "E3B6A91D-4F2C-4D87-9A5E-C08B7F13D624";

struct CertificateUpload {
    std::string Certificado;
    std::string LlavePrivada;
    std::string Password;
};

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The password as the client sends it: AES-256-CFB8, key SHA-256 of the phrase, initial vector
// the encryption of a zero block under that key, then Base64.
inline std::string encipher_password(const std::string& password, const std::string& phrase = kFrasePassword) {
    std::array<unsigned char, 32> key{};
    std::array<unsigned char, 16> iv{};
    EVP_Digest(phrase.data(), phrase.size(), key.data(), nullptr, EVP_sha256(), nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EVP_EncryptUpdate(context, iv.data(), &written, iv.data(), int(iv.size()));
    std::string bytes(password);
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    EVP_EncryptInit_ex(context, EVP_aes_256_cfb8(), nullptr, key.data(), iv.data());
    EVP_EncryptUpdate(context, data, &written, data, int(bytes.size()));
    EVP_CIPHER_CTX_free(context);
    std::string base64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), data, int(bytes.size()));
    base64.resize(std::size_t(length));
    return base64;
}

inline CertificateUpload encipher_upload(const std::string& certificate_der, const std::string& key_der,
                                         const std::string& password) {
    using invoicing::crypto::EncriptaStream;
    return {EncriptaStream(certificate_der, kFraseTransporte), EncriptaStream(key_der, kFraseTransporte),
            encipher_password(password)};
}

// The made certificate's key as the tax authority issues keys: DER PKCS#8 encrypted with
// `password` (PBES2, Triple DES), made with the openssl tool.
inline std::string encrypted_key_der(const MadeCertificate& made, const std::string& password) {
    const std::string path = made.key_pem + "." + password + ".der";
    checked_output("openssl pkcs8 -topk8 -in " + shell_word(made.key_pem) + " -outform DER -v2 des3 -passout " +
                   shell_word("pass:" + password) + " -out " + shell_word(path));
    return file_bytes(path);
}

}  // namespace zelvantas::testing
