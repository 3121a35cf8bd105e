/*
 * Looks through the texts of a stored invoice's document for characters that XML cannot hold, and
 * names the first column that has one.
 */
#include "invoicing/operations/document_texts.hpp"

#include <array>

#include "schema_names.hpp"

namespace zelvantas::invoicing::writer {

namespace {

// The texts of FE_spFacturaElectronica that the document writes.
constexpr std::array kDocumentTexts = {
    "RFC",         "Nombre",        "Calle",           "NoExterior",    "NoInterior",   "Colonia",
    "Municipio",   "Localidad",     "EstadoMX",        "CodigoPostal",  "SucCalle",     "SucNoExterior",
    "SucNoInterior", "SucColonia",  "SucMunicipio",    "SucLocalidad",  "SucEstado",    "SucCodigoPostal",
    "RegimenFiscal", "CliRFC",      "CliDomicilio",    "CliNoExterior", "CliNoInterior", "CliColonia",
    "CliMunicipio", "CliLocalidad", "CliEstado",       "CliRazonSocial", "NumCtaPago",  "Producto",
    "MetodoPago",  "FormaPago",
};

}  // namespace

bool unwritable_in_document(std::string_view text) {
    // The bytes are read as unsigned because, where char is signed, a UTF-8 byte such as 0xC3
    // would be negative and pass for a control character.
    for (const unsigned char c : text)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    return false;
}

// Goes through every row, since the product name can differ from line to line. An invoice without
// rows also gives an empty answer.
std::string unwritable_document_field(runtime::CallContext& context, std::int32_t FacturaID) {
    auto row = context.dataset(data::datasets::FE_spFacturaElectronica);
    for (row.param("FacturaID", FacturaID).open(); !row.eof(); row.next())
        for (const char* field : kDocumentTexts)
            if (unwritable_in_document(row.as_text(field))) return field;
    return {};
}

}  // namespace zelvantas::invoicing::writer
