#pragma once
// What the document builder uses to make an invoice's original string and seal: text
// normalisation, the seal's signature and Base64 text, and the certificate kind check.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/failure_log.hpp"

namespace zelvantas::invoicing {

namespace crypto {
class TPKCS8;
}

// `Texto` with `Viejo` replaced by `Nuevo` until no `Viejo` is left (so "  " -> " " shrinks
// every run of blanks to one). An empty `Viejo` leaves the text as it is. Where repeating would
// never end (`Nuevo` contains `Viejo`, or a replacement keeps making a new occurrence in front of
// the old one, as "|ab" for "b|") each occurrence is replaced once.
std::string ReemplazaTodo(std::string_view Nuevo, std::string_view Viejo, std::string_view Texto);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of the bytes.
std::string BytesABase64(std::string_view Buffer);

// Certificate kinds.
constexpr std::uint8_t kCertificadoNoDeterminado = 0;
constexpr std::uint8_t kCertificadoFIEL = 1;  // the taxpayer's e-signature: may not seal
constexpr std::uint8_t kCertificadoCSD = 2;   // a digital-seal certificate

// The kind of a certificate given as a Base64 body, scored on its key usage and extended key
// usage; an unreadable certificate is not determined, and the cause goes to `error_log`. Never
// throws.
std::uint8_t TipoCertificado(std::string_view CertificadoBase64, const runtime::ErrorLog& error_log = {}) noexcept;

enum class SealDigest { MD5, SHA1 };

// The seal's digest by the document's `fecha`: SHA-1 when its first four characters are a year
// after 2010, MD5 otherwise (also when they are not a number).
SealDigest seal_digest(std::string_view fecha);

// The seal: RSA PKCS#1 v1.5 signature of `data` (the original string's UTF-8 bytes) with the
// digest, as Base64. Throws EOpenSSL when no key is loaded or the signature cannot be made.
std::string seal_base64(const crypto::TPKCS8& key, std::string_view data, SealDigest digest);

}  // namespace zelvantas::invoicing
