/*
 * Reads a certificate from a file, a Base64 body, DER bytes or a PKCS#12 container and answers
 * questions about it from the parsed OpenSSL structure. Each loader parses into a temporary handle
 * and replaces the held certificate only on success. The queries fetch the handle through held,
 * which throws when nothing is loaded, except for the two Base64 exports, which then return empty
 * text. Dates pass through validity, which hands the raw ASN.1 text and its type to
 * asn1_time_to_ole_date, and names pass through one_line.
 */
#include "invoicing/crypto/x509_certificate.hpp"

#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <filesystem>

#include "invoicing/crypto/asn1_time.hpp"
#include "platform/system/codepage.hpp"
#include "platform/system/openssl_error.hpp"
#include "platform/system/openssl_support.hpp"

namespace zelvantas::invoicing::crypto {
namespace {

using openssl::BioPtr;
using openssl::X509Ptr;
using BitStringPtr =
    std::unique_ptr<ASN1_BIT_STRING, openssl::Deleter<ASN1_BIT_STRING, ASN1_BIT_STRING_free>>;
using PurposesPtr = std::unique_ptr<EXTENDED_KEY_USAGE,
                                    openssl::Deleter<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>>;

// Gives OpenSSL an empty answer in place of its default callback, which would prompt on the
// terminal for an encrypted PEM block.
int no_pass_phrase(char*, int, int, void*) { return 0; }

// The AUX reader accepts the "TRUSTED CERTIFICATE" label besides the plain "CERTIFICATE" one.
X509Ptr read_pem(BIO* bio) {
    return X509Ptr(PEM_read_bio_X509_AUX(bio, nullptr, no_pass_phrase, nullptr));
}

// A PKCS#12 file opened without a password; its key and chain are not kept.
X509Ptr read_pkcs12(BIO* bio) {
    openssl::Pkcs12Ptr p12(d2i_PKCS12_bio(bio, nullptr));
    if (!p12) return nullptr;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // With a null password PKCS12_parse tries both forms, no password and the empty one.
    const bool parsed = PKCS12_parse(p12.get(), nullptr, &key, &cert, &chain) == 1;
    // The parser hands over ownership of all three results, so the unwanted key and chain are
    // freed here; both calls accept null.
    EVP_PKEY_free(key);
    sk_X509_pop_free(chain, X509_free);
    X509Ptr owned(cert);
    return parsed ? std::move(owned) : nullptr;
}

double validity(const ASN1_TIME* time) {
    if (!time) throw EOpenSSL("Invalid ASN1 date format.");
    const auto type = ASN1_STRING_type(time) == V_ASN1_UTCTIME ? Asn1TimeType::UTCTime
                      : ASN1_STRING_type(time) == V_ASN1_GENERALIZEDTIME
                          ? Asn1TimeType::GeneralizedTime
                          : Asn1TimeType::Other;
    // ASN.1 data carries its own length and need not end in a zero byte, so the view is built from
    // both.
    const auto* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(time));
    return asn1_time_to_ole_date(type,
                                 std::string_view(data, std::size_t(ASN1_STRING_length(time))));
}

std::string object_text(const ASN1_OBJECT* object) {
    // The first call only measures, without the terminating zero. For "TLS Web Client
    // Authentication" it gives 29; the buffer gets 30 characters for the second call and is cut
    // back to 29. An object that OpenSSL has no name for comes out as dotted numbers.
    const int length = OBJ_obj2txt(nullptr, 0, object, 0);
    if (length <= 0) return {};
    std::string text(std::size_t(length) + 1, '\0');
    OBJ_obj2txt(text.data(), length + 1, object, 0);
    text.resize(std::size_t(length));
    return text;
}

// The name as `openssl x509 -nameopt compat` prints it.
std::string one_line(const X509_NAME* name) {
    openssl::ErrorQueueScope errors;
    // Given no buffer, OpenSSL allocates the text itself, so it is copied and then released with
    // OPENSSL_free.
    char* text = X509_NAME_oneline(name, nullptr, 0);
    if (!text) throw EOpenSSL("Error reading the certificate's names.");
    std::string line(text);
    OPENSSL_free(text);
    return line;
}

}  // namespace

void TX509Certificate::Free::operator()(X509* cert) const { X509_free(cert); }

TX509Certificate::TX509Certificate() { openssl::load_providers(); }
TX509Certificate::~TX509Certificate() = default;

void TX509Certificate::LoadFromFile(const std::string& FileName, int Format) {
    if (Format < 0 || Format == 3 || Format > 5) throw EOpenSSL("Bad certificate encoding.");
    std::error_code ignored;
    // This overload reports errors without throwing, so a path that cannot be examined counts as
    // not found.
    if (!std::filesystem::exists(FileName, ignored))
        throw EOpenSSL("Certificate file not found (" + FileName + ")");
    openssl::ErrorQueueScope errors;
    BioPtr bio(BIO_new(BIO_s_file()));
    if (!bio || BIO_read_filename(bio.get(), FileName.c_str()) != 1)
        throw EOpenSSL("Error creating BIO.");
    X509Ptr cert;
    if (Format == 0 || Format == 2) {
        cert.reset(d2i_X509_bio(bio.get(), nullptr));
        // The failed attempt has consumed part of the file; without going back to the start, the
        // next format would be read from the middle.
        if (!cert && Format == 0) BIO_reset(bio.get());
    }
    if ((Format == 0 && !cert) || Format == 1) {
        cert = read_pem(bio.get());
        if (!cert && Format == 0) BIO_reset(bio.get());
    }
    if ((Format == 0 && !cert) || Format == 5) cert = read_pkcs12(bio.get());
    // Format 4 arrives here without any attempt, and format 0 after all three have failed.
    if (!cert) throw EOpenSSL("Unable to read certificate from file " + FileName + ".");
    cert_.reset(cert.release());
}

void TX509Certificate::LoadFromBase64(std::string_view Text) {
    openssl::ErrorQueueScope errors;
    const std::string pem = openssl::pem_from_body(Text, "CERTIFICATE");
    BioPtr bio = openssl::memory_reader(pem);
    X509Ptr cert = read_pem(bio.get());
    if (!cert) throw EOpenSSL("Bad Base64 certificate encoding.");
    cert_.reset(cert.release());
}

void TX509Certificate::LoadFromDER(std::string_view der) {
    openssl::ErrorQueueScope errors;
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 advances the pointer it is given, hence the local copy. It stops at the end of the
    // certificate, so bytes after it are not examined.
    X509Ptr cert(d2i_X509(nullptr, &bytes, long(der.size())));
    if (!cert) throw EOpenSSL("Bad certificate encoding.");
    cert_.reset(cert.release());
}

bool TX509Certificate::LoadFromPKCS12(std::string_view pfx, std::string_view password) {
    openssl::ErrorQueueScope errors;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pfx.data());
    openssl::Pkcs12Ptr p12(d2i_PKCS12(nullptr, &bytes, long(pfx.size())));
    if (!p12) return false;
    std::string pass_phrase = codepage::utf8_to_cp1252(password);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // The password is passed as a C string and therefore ends at its first zero byte. Its
    // converted copy is wiped straight after, whatever the result.
    const bool parsed = PKCS12_parse(p12.get(), pass_phrase.c_str(), &key, &cert, &chain) == 1;
    OPENSSL_cleanse(pass_phrase.data(), pass_phrase.size());
    EVP_PKEY_free(key);
    sk_X509_pop_free(chain, X509_free);
    X509Ptr owned(cert);
    // A container that opens but holds only a key also counts as a failure, and the certificate
    // held before stays.
    if (!parsed || !owned) return false;
    cert_.reset(owned.release());
    return true;
}

X509* TX509Certificate::held() const {
    if (!cert_) throw EOpenSSL("No certificate loaded.");
    return cert_.get();
}

double TX509Certificate::NotBefore() const { return validity(X509_get0_notBefore(held())); }

double TX509Certificate::NotAfter() const { return validity(X509_get0_notAfter(held())); }

std::string TX509Certificate::SerialNumber() const {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(held());
    const auto* bytes = reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial));
    std::string_view digits(bytes, std::size_t(ASN1_STRING_length(serial)));
    // Without a zero byte, find returns npos and the whole serial is kept. The bytes 33 30 30 31
    // (hexadecimal) give "3001" here, while SerialNumberHex gives "33303031".
    digits = digits.substr(0, digits.find('\0'));
    return codepage::cp1252_to_utf8(digits);
}

std::string TX509Certificate::SerialNumberHex() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const ASN1_INTEGER* serial = X509_get0_serialNumber(held());
    const auto* bytes = ASN1_STRING_get0_data(serial);
    std::string hex;
    for (int at = 0; at < ASN1_STRING_length(serial); ++at) {
        // The high half of the byte comes first: 0x3A gives "3" and then "A".
        hex += kDigits[bytes[at] >> 4];
        hex += kDigits[bytes[at] & 15];
    }
    return hex.empty() ? "00" : hex;
}

std::string TX509Certificate::IssuerName() const { return one_line(X509_get_issuer_name(held())); }

std::string TX509Certificate::SubjectName() const { return one_line(X509_get_subject_name(held())); }

std::uint8_t TX509Certificate::KeyUsage() const {
    openssl::ErrorQueueScope errors;
    BitStringPtr bits(
        static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(held(), NID_key_usage, nullptr, nullptr)));
    // OpenSSL also returns null when the extension occurs more than once or cannot be decoded, so
    // 0 does not prove that it is absent.
    if (!bits) return 0;
    std::uint8_t usage = 0;
    // ASN.1 numbers bits from the most significant one, so bit 0 becomes 0x80. Bits 0, 1, 3 and 4
    // together give 0x80 + 0x40 + 0x10 + 0x08 = 0xD8. The ninth usage, decipherOnly, does not fit
    // into the byte and is left out.
    for (int bit = 0; bit < 8; ++bit)
        if (ASN1_BIT_STRING_get_bit(bits.get(), bit)) usage |= std::uint8_t(0x80 >> bit);
    return usage;
}

std::string TX509Certificate::ExtendedKeyUsage() const {
    openssl::ErrorQueueScope errors;
    PurposesPtr purposes(static_cast<EXTENDED_KEY_USAGE*>(
        X509_get_ext_d2i(held(), NID_ext_key_usage, nullptr, nullptr)));
    if (!purposes) return {};
    std::string names;
    // The comma follows the last name too: client authentication alone gives "TLS Web Client
    // Authentication,".
    for (int i = 0; i < sk_ASN1_OBJECT_num(purposes.get()); ++i)
        names += object_text(sk_ASN1_OBJECT_value(purposes.get(), i)) + ",";
    return names;
}

std::string TX509Certificate::PublicKeyBase64() const {
    if (!cert_) return {};
    openssl::ErrorQueueScope errors;
    EVP_PKEY* key = X509_get0_pubkey(cert_.get());
    if (!key) return {};
    BioPtr bio = openssl::memory_writer();
    // A key that cannot be read or written gives empty text here, whereas AsBase64 throws when
    // writing fails; callers must treat an empty result as no key.
    if (PEM_write_bio_PUBKEY(bio.get(), key) != 1) return {};
    return openssl::body_from_pem(openssl::written_text(bio.get()), "PUBLIC KEY");
}

std::string TX509Certificate::AsBase64() const {
    if (!cert_) return {};
    openssl::ErrorQueueScope errors;
    BioPtr bio = openssl::memory_writer();
    if (PEM_write_bio_X509(bio.get(), cert_.get()) != 1)
        throw EOpenSSL("Error writing the certificate.");
    return openssl::body_from_pem(openssl::written_text(bio.get()), "CERTIFICATE");
}

}  // namespace zelvantas::invoicing::crypto
