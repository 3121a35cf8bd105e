// The seal of a document: the certificate and key checked in a fixed order (the first failing
// check decides the answer), then the original string signed with the key.
#include <exception>

#include "invoicing/crypto/private_key.hpp"
#include "invoicing/crypto/x509_certificate.hpp"
#include "invoicing/document/cfd_builder.hpp"
#include "invoicing/document/seal_helpers.hpp"

namespace zelvantas::invoicing {

std::string TCFD::Sella(std::string_view certificado, std::string_view llave) {
    std::string mensaje = "Error Desconocido";
    try {
        crypto::TX509Certificate certificate;
        certificate.LoadFromBase64(certificado);
        crypto::TPKCS8 key;
        key.LoadFromBase64(llave);

        // Strictly inside the validity: a certificate that starts or ends right now is refused.
        const double now = to_ole_date(clock_.now());
        if (!(now > certificate.NotBefore() && now < certificate.NotAfter())) return "Certificado fuera de vigencia";
        if (certificate.PublicKeyBase64() != key.PublicKeyBase64()) return "El Certificado y la Llave no se corresponden";
        if (TipoCertificado(certificate.AsBase64(), error_log) == kCertificadoFIEL) return "El Certificado es una FIEL";

        const std::string cadena = GeneraCadenaOriginal();
        const SealDigest digest = seal_digest(Raiz.find_attribute("fecha").value_or(""));
        std::string sello;
        try {
            sello = seal_base64(key, cadena, digest);
        } catch (const std::exception& error) {
            if (error_log) error_log("TCFD.Sella: the signature", error.what());
            sello.clear();
        }
        // Callers take "OK" as a document with a seal.
        if (sello.empty()) return "Error al generar el sello digital";

        Raiz.set_noCertificado(certificate.SerialNumber());
        Raiz.set_certificado(certificate.AsBase64());
        Raiz.set_sello(sello);
        mensaje = "OK";
    } catch (const std::exception& error) {
        if (error_log) error_log("TCFD.Sella", error.what());
        mensaje = error.what();
    }
    return mensaje;
}

}  // namespace zelvantas::invoicing
