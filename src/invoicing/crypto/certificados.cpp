/*
 * Judges an uploaded certificate and key, packs the pair into a PKCS#12 file and reads such a file
 * back. The public operations catch standard exceptions, pass the cause to log_cause and report
 * through Valido, with a message and, for Verifica alone, a code. Verifica leaves the tests to
 * check, which writes its outputs only after the last one has passed, while GeneraPFX and LeePFX
 * fill theirs directly. The password setters must run before the operation that uses them. Key
 * bytes and passwords stay in the object until its destructor wipes them.
 */
#include "invoicing/crypto/certificados.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <exception>

#include "invoicing/crypto/private_key.hpp"
#include "invoicing/crypto/x509_certificate.hpp"
#include "platform/system/codepage.hpp"
#include "platform/system/openssl_error.hpp"
#include "platform/system/openssl_support.hpp"

namespace zelvantas::invoicing::crypto {
namespace {

// The key-usage bits (TX509Certificate::KeyUsage) that together mark an advanced electronic
// signature (FIEL) certificate: dataEncipherment and keyAgreement.
constexpr std::uint8_t kDataEncipherment = 0x10, kKeyAgreement = 0x08;
constexpr int kIterations = 2048;
// Passed as the MAC iteration count of PKCS12_create, this makes it leave the MAC out.
constexpr int kNoMac = -1;

// Clearing alone would leave the characters in the buffer, so they are overwritten first, with a
// call the compiler may not drop.
void wipe(std::string& secret) {
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// The Windows-1252 bytes of a password, wiped when released.
class PasswordBytes {
public:
    explicit PasswordBytes(std::string_view password) : bytes_(codepage::utf8_to_cp1252(password)) {}
    ~PasswordBytes() { wipe(bytes_); }
    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;
    const char* c_str() const { return bytes_.c_str(); }

private:
    std::string bytes_;
};

}  // namespace

TCertificados::~TCertificados() {
    wipe(LlavePrivada);
    wipe(PasswordLlave);
    wipe(PasswordPFX);
}

std::string_view TCertificados::message_of(std::int32_t codigo) {
    switch (codigo) {
        case kCertificadoInvalido: return "ERROR: El certificado es invalido.";
        case kClaveIncorrecta: return "ERROR: La clave privada es incorrecta.";
        case kSinCorrespondencia: return "ERROR: No hay correspondencia entre certificado y llave privada.";
        case kEsFIEL: return "ERROR: El certificado corresponde a la FIEL.";
        case kFueraDeVigencia: return "ERROR: Certificado fuera de vigencia";
        default: return {};
    }
}

// Failed tests come back as codes, but a date that does not parse throws out of here and Verifica
// turns it into kCertificadoInvalido.
std::int32_t TCertificados::check(double now) {
    TX509Certificate certificate;
    try {
        certificate.LoadFromDER(Certificado);
    } catch (const std::exception& error) {
        log_cause("TCertificados.Verifica: the certificate", error);
        return kCertificadoInvalido;
    }
    TPKCS8 key;
    // False covers a damaged key as well as a wrong password; both give the same code.
    if (!key.LoadFromDER(LlavePrivada, PasswordLlave)) return kClaveIncorrecta;
    const EVP_PKEY* public_key = X509_get0_pubkey(certificate.Handle());
    // EVP_PKEY_eq also has negative results, for keys of different types or keys it cannot
    // compare, so only 1 counts as a match.
    if (!public_key || EVP_PKEY_eq(public_key, key.Key()) != 1) return kSinCorrespondencia;
    const std::uint8_t usage = certificate.KeyUsage();
    // Both bits must be set: 0xD8 (0x80 + 0x40 + 0x10 + 0x08) is refused, while 0xC0 passes, as
    // does the 0 of a certificate without the extension.
    if ((usage & kDataEncipherment) && (usage & kKeyAgreement)) return kEsFIEL;
    // Strictly inside the validity, as the seal checks it.
    const double desde = certificate.NotBefore();
    const double hasta = certificate.NotAfter();
    // A time equal to either end is refused, and so is a NaN, because the comparison is negated as
    // a whole.
    if (!(now > desde && now < hasta)) return kFueraDeVigencia;
    NoSerie = certificate.SerialNumberHex();
    VigenciaDesde = desde;
    VigenciaHasta = hasta;
    return kValido;
}

void TCertificados::log_cause(std::string_view what, const std::exception& failure) const {
    if (error_log) error_log(what, failure.what());
}

void TCertificados::Verifica(double now) {
    Valido = false;
    try {
        Codigo = check(now);
        Valido = Codigo == kValido;
        if (!Valido) Mensaje = message_of(Codigo);
    } catch (const std::exception& error) {
        // A certificate that reads but whose dates or extensions do not.
        log_cause("TCertificados.Verifica", error);
        Codigo = kCertificadoInvalido;
        Mensaje = message_of(Codigo);
    }
}

void TCertificados::GeneraPFX() {
    Valido = false;
    PFX.clear();
    try {
        openssl::ErrorQueueScope errors;
        TX509Certificate certificate;
        certificate.LoadFromDER(Certificado);
        TPKCS8 key;
        if (!key.LoadFromDER(LlavePrivada, PasswordLlave)) throw EOpenSSL("Bad private key encoding.");
        const PasswordBytes password(PasswordPFX);
        // PKCS12_create returns null when the key does not belong to the certificate, so a
        // mismatched pair ends in the exception below.
        openssl::Pkcs12Ptr p12(PKCS12_create(password.c_str(), nullptr, key.Key(), certificate.Handle(),
                                             nullptr, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                             NID_pbe_WithSHA1And40BitRC2_CBC, kIterations, kNoMac, 0));
        // The MAC is added apart: the library's own default digest is no longer SHA-1.
        if (!p12 || PKCS12_set_mac(p12.get(), password.c_str(), -1, nullptr, 0, kIterations, EVP_sha1()) != 1)
            throw EOpenSSL("Error creating the PKCS#12 file.");
        // The first call only measures. The second writes and advances the pointer it is given,
        // which is why `out` is kept apart from the buffer.
        const int size = i2d_PKCS12(p12.get(), nullptr);
        if (size <= 0) throw EOpenSSL("Error writing the PKCS#12 file.");
        std::string bytes(std::size_t(size), '\0');
        auto* out = reinterpret_cast<unsigned char*>(bytes.data());
        if (i2d_PKCS12(p12.get(), &out) != size) throw EOpenSSL("Error writing the PKCS#12 file.");
        PFX = std::move(bytes);
        Valido = true;
    } catch (const std::exception& error) {
        log_cause("TCertificados.GeneraPFX", error);
        Mensaje = error.what();
    }
}

void TCertificados::LeePFX() {
    Valido = false;
    try {
        TX509Certificate certificate;
        if (!certificate.LoadFromPKCS12(Certificado, PasswordPFX))
            throw EOpenSSL("Unable to open the PKCS#12 file.");
        // The outputs are filled one by one, so when a later read throws, the earlier ones keep
        // their new values; Valido tells whether the set is complete.
        NoSerie = certificate.SerialNumberHex();
        VigenciaDesde = certificate.NotBefore();
        VigenciaHasta = certificate.NotAfter();
        IssuerRDN = certificate.IssuerName();
        SubjectRDN = certificate.SubjectName();
        Valido = true;
    } catch (const std::exception& error) {
        log_cause("TCertificados.LeePFX", error);
        Mensaje = error.what();
    }
}

}  // namespace zelvantas::invoicing::crypto
