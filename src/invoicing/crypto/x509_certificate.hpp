#pragma once
// An X.509 certificate (the issuer's digital-seal certificate) read from a file or from a Base64
// body, with what the invoice document needs of it. A Base64 body is the Base64 of the DER
// encoding on one line, without PEM boundary lines.
#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zelvantas::invoicing::crypto {

class TX509Certificate {
public:
    TX509Certificate();
    ~TX509Certificate();
    TX509Certificate(const TX509Certificate&) = delete;
    TX509Certificate& operator=(const TX509Certificate&) = delete;

    // Reads a certificate file. Format 0 tries DER, PEM and then PKCS#12 without a password;
    // 1 reads PEM only, 2 DER only, 5 PKCS#12 only; 4 reads nothing. Other formats are refused.
    // Throws EOpenSSL; the certificate held before stays when the load fails.
    void LoadFromFile(const std::string& FileName, int Format = 0);
    // Reads a Base64 body; carriage returns and line feeds in it are ignored. Throws EOpenSSL.
    void LoadFromBase64(std::string_view Text);
    // Reads the certificate's DER bytes. Throws EOpenSSL.
    void LoadFromDER(std::string_view der);
    // Reads the certificate of a PKCS#12 file opened with `password` (UTF-8; its Windows-1252
    // bytes are the password). False when the file does not open with it or holds no certificate.
    bool LoadFromPKCS12(std::string_view pfx, std::string_view password);

    // Start and end of validity as OLE dates in local time.
    double NotBefore() const;
    double NotAfter() const;
    // The serial number's bytes taken as characters up to the first zero byte: for the tax
    // authority's certificates, the twenty-digit certificate number.
    std::string SerialNumber() const;
    // The serial number as upper-case hexadecimal text, two digits a byte, most significant first.
    std::string SerialNumberHex() const;
    // The issuer's and the subject's names in OpenSSL's one-line form: "/" before each attribute,
    // its short name, "=" and its value; a "/" inside a value is written "\/" and bytes outside
    // printable ASCII as "\xHH".
    std::string IssuerName() const;
    std::string SubjectName() const;
    // The first eight key-usage bits, digitalSignature as the most significant bit (0xC0 is
    // digitalSignature + nonRepudiation); 0 without the extension.
    std::uint8_t KeyUsage() const;
    // The names of the extended-key-usage purposes in order, each followed by ","; empty without
    // the extension.
    std::string ExtendedKeyUsage() const;

    // Base64 body of the public key (SubjectPublicKeyInfo); empty when nothing is held.
    std::string PublicKeyBase64() const;
    // Base64 body of the certificate; empty when nothing is held.
    std::string AsBase64() const;

    // The certificate handle (null until a load succeeds); it stays owned by this object.
    X509* Handle() const { return cert_.get(); }

private:
    struct Free {
        void operator()(X509* cert) const;
    };
    // The certificate; queries other than the Base64 ones throw EOpenSSL without one.
    X509* held() const;

    std::unique_ptr<X509, Free> cert_;
};

}  // namespace zelvantas::invoicing::crypto
