#pragma once
// TCFD holds one electronic invoice document while it is built: the Comprobante of one of the
// four versions, bound for filling, and the complement documents that are filled on their own
// and then attached to it. It also makes the document's original string and seal.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "invoicing/document/bindings/acreditamiento_ieps10.hpp"
#include "invoicing/document/bindings/cfdv2232.hpp"
#include "invoicing/document/bindings/consumo_combustibles.hpp"
#include "invoicing/document/bindings/ine11.hpp"
#include "invoicing/document/bindings/monedero.hpp"
#include "invoicing/document/bindings/xml_document.hpp"
#include "platform/system/ole_date.hpp"
#include "runtime/failure_log.hpp"

namespace zelvantas::invoicing {

// Version codes of a document.
constexpr std::uint8_t kCFD20 = 0;
constexpr std::uint8_t kCFDI30 = 1;
constexpr std::uint8_t kCFD22 = 2;
constexpr std::uint8_t kCFDI32 = 3;

class TCFD {
public:
    // A builder of a document of the version code 0 to 3 (others fail with EConvertError). The
    // clock gives "now" for the certificate's validity when sealing; it must outlive the builder.
    explicit TCFD(std::uint8_t version, const Clock& clock = system_clock());
    TCFD(const TCFD&) = delete;
    TCFD& operator=(const TCFD&) = delete;

    XmlDocument& Documento() { return documento_; }
    std::uint8_t Version() const { return version_; }

    // The document's root, and the roots of the complements loaded last (bound to nothing until a
    // Nuevo or Carga operation of their kind).
    cfdv2232::IXMLComprobante Raiz;
    monedero::IXMLEstadoDeCuentaCombustible RaizEstadoDeCuenta{XmlElement()};
    consumo_combustibles::IXMLConsumoDeCombustibles RaizConsumo{XmlElement()};
    acreditamiento_ieps10::IXMLAcreditamientoIEPS RaizAcreditamiento{XmlElement()};
    ine11::IXMLINE RaizINE{XmlElement()};

    // An empty complement document of that kind, its root declaring its own namespace.
    void NuevoINE();
    void NuevoConsumoDeCombustibles();
    void NuevoAcreditamientoIEPS();
    void NuevoEstadoDeCuentaCombustible();
    // A complement document read from UTF-8 text; its root replaces the complement's binding.
    void CargaINE(std::string_view xml);
    void CargaConsumoDeCombustibles(std::string_view xml);
    void CargaAcreditamientoIEPS(std::string_view xml);
    void CargaEstadoDeCuentaCombustible(std::string_view xml);
    // Attach this builder's complement to `target`'s document, with its schema location and
    // namespace declared on the root: last in Complemento, or acreditamientoIEPS in a new
    // ComplementoConcepto of the first Concepto (failing with EListError when there is none).
    void AgregaINE(TCFD& target);
    void AgregaConsumoDeCombustibles(TCFD& target);
    void AgregaAcreditamientoIEPS(TCFD& target);
    void AgregaEstadoDeCuentaCombustible(TCFD& target);

    // The document as the file holds it (UTF-8; CFD 2.0 indented).
    std::string Texto() const;
    // Writes Texto() to `path` through a temporary file in the same folder. Throws EInOutError.
    void GuardaArchivo(const std::string& path) const;

    // The document's original string (UTF-8). Reads a copy of the document; the complement
    // bindings end up bound to the copies read from it.
    std::string GeneraCadenaOriginal();

    // Seals the document with a certificate and an unencrypted RSA key given as Base64 bodies.
    // "OK" when sealed (noCertificado, certificado and sello written); otherwise the reason, and
    // the document is unchanged. A failure answered that way leaves its cause in error_log.
    std::string Sella(std::string_view certificado, std::string_view llave);
    // Where Sella leaves the causes of its failures (the server's error log). Empty: dropped.
    runtime::ErrorLog error_log;

private:
    XmlElement carga(std::string_view xml);

    std::uint8_t version_;
    const Clock& clock_;
    XmlDocument documento_;
    // Every complement document made lives as long as the builder (the bindings point into them).
    std::vector<XmlDocument> complementos_;
};

}  // namespace zelvantas::invoicing
