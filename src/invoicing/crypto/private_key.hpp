#pragma once
// The issuer's RSA private key, read from a PEM file, from a Base64 body or from the tax
// authority's password-protected key file, and lent to the signing code. A Base64 body is the
// Base64 of the DER encoding on one line, without PEM boundary lines. Key material never goes
// into error texts.
#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace zelvantas::invoicing::crypto {

class TPKCS8 {
public:
    TPKCS8();
    ~TPKCS8();
    TPKCS8(const TPKCS8&) = delete;
    TPKCS8& operator=(const TPKCS8&) = delete;

    // Reads an unencrypted PEM private key file. False (never an exception) when the file is
    // missing or unreadable or the key needs a pass phrase.
    bool LoadFromFile(const std::string& FileName);
    // Reads a Base64 body of a traditional RSA private key (PKCS#1 RSAPrivateKey); carriage
    // returns and line feeds in it are ignored. Throws EOpenSSL.
    void LoadFromBase64(std::string_view Text);
    // Reads a DER PKCS#8 private key, encrypted as the tax authority issues it, opened with
    // `password` (UTF-8; its Windows-1252 bytes are the pass phrase). False when it does not open.
    bool LoadFromDER(std::string_view der, std::string_view password);

    // Base64 body of the public part (SubjectPublicKeyInfo, as the certificate's); empty without a
    // key.
    std::string PublicKeyBase64() const;
    // Base64 body of the unencrypted key in the traditional RSA form that LoadFromBase64 reads;
    // empty without a key.
    std::string PrivateKeyBase64() const;

    // The key handle (null until a load succeeds); it stays owned by this object.
    EVP_PKEY* Key() const { return key_.get(); }

private:
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace zelvantas::invoicing::crypto
