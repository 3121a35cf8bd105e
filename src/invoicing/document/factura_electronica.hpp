#pragma once
// TFacturaElectronica3 turns one invoice model into a sealed CFD or CFDI document: it reads the
// issuer's certificate and key files, writes the document and its complements from the model,
// seals it, keeps the original string, seal and XML text in the model and saves the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "invoicing/document/cfd_builder.hpp"
#include "invoicing/document/invoice_model.hpp"

namespace zelvantas::invoicing {

class TFacturaElectronica3 {
public:
    // A document of the version 2.0, 2.2 or 3.2 (VersionCFD); `clock` decides the certificate's
    // validity and must outlive this object.
    explicit TFacturaElectronica3(double version, const Clock& clock = system_clock());

    // The builder's version code: 3.2 -> 3, 2.2 -> 2, anything else (2.0 among them) -> 0. The
    // value is compared in tenths, so no decimal separator is involved.
    static std::uint8_t VersionCFD(double version);

    TCFD CFD;
    model::FE_TFactura Factura;  // the caller fills it and reads the results from it
    model::FE_TCFDRespuesta Respuesta;
    std::string Certificado;  // Base64 body of the certificate read by LeeCertificado
    std::string LlavePrivada;  // Base64 body of the key read by LeeLlavePrivada
    std::string ArchivoCertificado;
    std::string ArchivoLlave;
    std::string ArchivoXML;

    void SetCertificado(std::string_view value) { Certificado = value; }
    void SetLlavePrivada(std::string_view value) { LlavePrivada = value; }
    void SetArchivoCertificado(std::string_view value) { ArchivoCertificado = value; }
    void SetArchivoLlave(std::string_view value) { ArchivoLlave = value; }
    void SetArchivoXML(std::string_view value) { ArchivoXML = value; }

    // Reads ArchivoCertificado (DER, PEM or PKCS#12 without password; throws when missing or
    // unreadable) and writes its number and Base64 body into the document.
    void LeeCertificado();
    // Reads ArchivoLlave (an unencrypted PEM key); false when it cannot.
    bool LeeLlavePrivada();
    // Writes the document and its complements from Factura.
    void LlenaComprobante();
    // The whole build. A key that cannot be read stops it before the seal, with nothing saved; a
    // refused seal leaves Respuesta.Accepted false with the reason, and the document is still
    // completed and saved.
    void Genera();
    // Writes `xml` (the stamped document) to ArchivoXML as it is.
    void GuardaXML(std::string_view xml) const;
    // Adds an IEPS amount to the transfer of the same rate, or appends a transfer for the rate.
    void AgregaIEPS(double tasa, double importe);
};

}  // namespace zelvantas::invoicing
