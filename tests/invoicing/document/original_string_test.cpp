// The original string: the published samples, the order and presence rules of the values, the
// complements in document order and the normalisation of each value.
#include <gtest/gtest.h>

#include "invoicing/cfd_test_support.hpp"
#include "invoicing/document/cfd_builder.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::invoicing {
namespace {

using testing::read_file;
using testing::test_data_file;

// A builder holding the document `text` of the version code.
std::unique_ptr<TCFD> holding(const std::string& text, std::uint8_t version) {
    // The document is parsed into the builder first, and then Raiz is bound to that document's
    // root. The two CFD versions use the plain Comprobante binding and other codes the CFDI one,
    // so the code passed must match the text.
    auto cfd = std::make_unique<TCFD>(version);
    cfd->Documento() = XmlDocument::parse(text);
    cfd->Raiz = version == kCFD20 || version == kCFD22 ? cfdv2232::GetComprobante(cfd->Documento())
                                                       : cfdv2232::GetComprobanteCFDI(cfd->Documento());
    return cfd;
}

TEST(OriginalStringTest, PublishedSamples) {
    const std::string real = read_file(test_data_file("samples/cfdi32-real.xml"));
    // Only the first 860 bytes of the expected file are compared; what follows them in the file is
    // not part of the expected string.
    const std::string expected = read_file(test_data_file("samples/cfdi32-real-cadenaorigen.txt")).substr(0, 860);
    EXPECT_EQ(holding(real, kCFDI32)->GeneraCadenaOriginal(), expected);

    const std::string ejemplo = read_file(test_data_file("samples/cfdv32-ejemplo.xml"));
    // The expected text holds a bare & in "E&Ñ831019M53". XML cannot carry that character
    // unescaped in an attribute, so values enter the string decoded.
    EXPECT_EQ(holding(ejemplo, kCFDI32)->GeneraCadenaOriginal(),
              "||3.2|2015-02-18T11:49:20|ingreso|PAGO EN UNA SOLA EXHIBICION|35000.00|0|Pesos|40600.00|No "
              "Identificado|Monterrey, Nuevo León|No Identificado|AAA010101AAA|Empresa de Pruebas "
              "SA|Encinos|1452|Fracc. San Pedro|Monterrey|Nuevo León|México|64000|Regimen General de Ley Personas "
              "Morales de Prueba|E&Ñ831019M53|Exportadora de Ganado HOLSTEIN S.A.|Av. Principal|102|Ejido La "
              "Siembra|Ejido La Siembra|Zacatecas|Zacatecas|México|99170|1|LTE|Módulo de embarque serie "
              "A-6743-Ñ|35000.00|35000.00|ISR|0.00|IVA|0.00|0.00|IVA|16.00|5600.00|5600.00||");
}

// The 2.x documents use this as their default namespace and have no prefix, while the 3.x ones
// bind theirs to cfdi.
constexpr const char* kCfd2 = "xmlns=\"http://www.sat.gob.mx/cfd/2\"";
constexpr const char* kCfdi3 = "xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\"";

// Wraps the caller's attributes in a CFD 2.2 root that already has version, fecha, anoAprobacion
// and total. Those four must not be passed again, since a repeated attribute is not well-formed
// XML. With nothing added the string is "||2.2|2026-01-02T03:04:05|2010|1.00||".
std::string cfd22(const std::string& root_attributes, const std::string& children = "") {
    return std::string("<Comprobante ") + kCfd2 + " version=\"2.2\" " + root_attributes +
           " fecha=\"2026-01-02T03:04:05\" anoAprobacion=\"2010\" total=\"1.00\">" + children + "</Comprobante>";
}

// The CFDI 3.2 counterpart, without an approval year: its shortest string is
// "||3.2|2026-01-02T03:04:05|1.00||". The declarations argument puts namespace prefixes on the
// root for children that use them without declaring them.
std::string cfdi32(const std::string& root_attributes, const std::string& children = "",
                   const std::string& declarations = "") {
    return std::string("<cfdi:Comprobante ") + kCfdi3 + " " + declarations + " version=\"3.2\" " + root_attributes +
           " fecha=\"2026-01-02T03:04:05\" total=\"1.00\">" + children + "</cfdi:Comprobante>";
}

TEST(OriginalStringTest, RootValuesByVersion) {
    // A string opens and closes with two bars and has one bar between values, so an empty field
    // shows as two bars in the middle. An empty serie keeps its place ("2.2||7"), whereas an empty
    // descuento and a missing serie leave no bar at all. The order is that of the version and not
    // of the document: Moneda is written before TipoCambio in both currency rows, yet follows it
    // in both results. A number loses its sign, so "+2010" becomes 2010.
    const struct {
        const char* name;
        std::string document;
        std::uint8_t version;
        std::string expected;
    } cases[] = {
        {"an empty serie is an empty field", cfd22("serie=\"\" folio=\"7\""), kCFD22,
         "||2.2||7|2026-01-02T03:04:05|2010|1.00||"},
        {"a missing serie is nothing", cfd22("folio=\"7\""), kCFD22, "||2.2|7|2026-01-02T03:04:05|2010|1.00||"},
        {"CFDI has neither serie nor folio", cfdi32("serie=\"A\" folio=\"7\""), kCFDI32,
         "||3.2|2026-01-02T03:04:05|1.00||"},
        {"the approval year is written as a number",
         std::string("<Comprobante ") + kCfd2 +
             " version=\"2.2\" folio=\"7\" fecha=\"2026-01-02T03:04:05\" noAprobacion=\"12\" anoAprobacion=\"+2010\"/>",
         kCFD22, "||2.2|7|2026-01-02T03:04:05|12|2010||"},
        {"an empty descuento is nothing", cfdi32("subTotal=\"5.00\" descuento=\"\""), kCFDI32,
         "||3.2|2026-01-02T03:04:05|5.00|1.00||"},
        {"CFD 2.2 puts Moneda after NumCtaPago",
         cfd22("Moneda=\"MXN\" TipoCambio=\"1.0000\" NumCtaPago=\"0123\" metodoDePago=\"Efectivo\""), kCFD22,
         "||2.2|2026-01-02T03:04:05|2010|1.00|Efectivo|0123|1.0000|MXN||"},
        {"CFDI 3.2 puts Moneda after descuento",
         cfdi32("Moneda=\"MXN\" TipoCambio=\"1.0000\" NumCtaPago=\"0123\" metodoDePago=\"Efectivo\""), kCFDI32,
         "||3.2|2026-01-02T03:04:05|1.0000|MXN|1.00|Efectivo|0123||"},
        {"the seal's own attributes and motivoDescuento are never part",
         cfdi32("sello=\"x\" noCertificado=\"1\" certificado=\"y\" motivoDescuento=\"z\""), kCFDI32,
         "||3.2|2026-01-02T03:04:05|1.00||"},
    };
    // The row's name is printed on failure, because the strings alone do not tell which rule
    // broke.
    for (const auto& c : cases)
        EXPECT_EQ(holding(c.document, c.version)->GeneraCadenaOriginal(), c.expected) << c.name;
}

TEST(OriginalStringTest, EachValueIsNormalisedOnItsOwn) {
    // Line ends and tabs are written as character references, because an XML parser turns literal
    // ones in an attribute into blanks before the builder sees them. In the third row the carriage
    // return and line feed both become blanks and then shrink to one. The second row keeps the
    // blanks around its own bar: treating the joined string as a whole would give "GAS|NORTE"
    // instead.
    const struct {
        const char* value;  // as written in the attribute
        const char* expected;
    } cases[] = {
        {" Av.  Juárez   Norte ", "|Av. Juárez Norte|"},
        {"GAS  |  NORTE", "|GAS | NORTE|"},
        {"dos&#10;lineas&#13;&#10;y&#9;tab", "|dos lineas y tab|"},
        {"   ", "||"},  // present and blank: an empty field
    };
    for (const auto& c : cases) {
        // The street is the only address attribute, so its value is the last field and sits right
        // before the closing bars.
        const std::string text = cfdi32("", std::string("<cfdi:Emisor rfc=\"AAA010101AAA\"><cfdi:DomicilioFiscal calle=\"") +
                                                c.value + "\"/></cfdi:Emisor>");
        const std::string cadena = holding(text, kCFDI32)->GeneraCadenaOriginal();
        // The expected piece brings the bar before the value and the first closing bar, and the
        // last bar is added here. The blank value thus ends the string in three bars: one opens
        // the empty field and two close the string.
        EXPECT_EQ(cadena, std::string("||3.2|2026-01-02T03:04:05|1.00|AAA010101AAA") + c.expected + "|") << c.value;
        // The stylesheet normalises the value alike (its required values make more fields here).
        EXPECT_NE(testing::xslt_original_string(text, kCFDI32).find(std::string("AAA010101AAA") + c.expected),
                  std::string::npos)
            << c.value;
    }
}

TEST(OriginalStringTest, LineChildren) {
    // The line carries one child of each kind, and its Parte has two customs entries, to show how
    // much of each reaches the string.
    const std::string line =
        "<cfdi:Conceptos><cfdi:Concepto cantidad=\"1\" unidad=\"PZ\" descripcion=\"Motor\" valorUnitario=\"5\" "
        "importe=\"5\">"
        "<cfdi:InformacionAduanera numero=\"A1\" fecha=\"2026-01-01\" aduana=\"NLD\"/>"
        "<cfdi:CuentaPredial numero=\"CP9\"/>"
        "<cfdi:Parte cantidad=\"2\" descripcion=\"Pieza\"><cfdi:InformacionAduanera numero=\"P1\" fecha=\"2026-01-02\" "
        "aduana=\"X\"/><cfdi:InformacionAduanera numero=\"P2\" fecha=\"2026-01-03\" aduana=\"Y\"/></cfdi:Parte>"
        "</cfdi:Concepto></cfdi:Conceptos>";
    // After the line's own values come its customs entry (A1), its CuentaPredial (CP9) and the
    // first customs entry of the Parte (P1). The quantity and description of the Parte and its
    // second entry P2 add nothing.
    EXPECT_EQ(holding(cfdi32("", line), kCFDI32)->GeneraCadenaOriginal(),
              "||3.2|2026-01-02T03:04:05|1.00|1|PZ|Motor|5|5|A1|2026-01-01|NLD|CP9|P1|2026-01-02|X||");

    // Customs information that does not lead its line has no place of its own.
    const std::string late =
        "<cfdi:Conceptos><cfdi:Concepto cantidad=\"1\"><cfdi:CuentaPredial numero=\"CP9\"/>"
        "<cfdi:InformacionAduanera numero=\"A1\" fecha=\"2026-01-01\"/></cfdi:Concepto></cfdi:Conceptos>";
    // The same two children in the other order are refused with an error instead of being left out
    // or moved.
    EXPECT_THROW(holding(cfdi32("", late), kCFDI32)->GeneraCadenaOriginal(), Error);
}

// Two entities, the first with two accounting ids, so that the expected values can show which of
// the repeated elements count.
const std::string kIne =
    "<ine:INE xmlns:ine=\"http://www.sat.gob.mx/ine\" Version=\"1.1\" TipoProceso=\"Ordinario\" "
    "TipoComite=\"Ejecutivo Estatal\"><ine:Entidad ClaveEntidad=\"NLE\"><ine:Contabilidad IdContabilidad=\"5\"/>"
    "<ine:Contabilidad IdContabilidad=\"6\"/></ine:Entidad><ine:Entidad ClaveEntidad=\"JAL\"/></ine:INE>";
// TotaldeRetenciones is present but empty, which tests whether it keeps its place in the string.
const std::string kImpLocal =
    "<implocal:ImpuestosLocales xmlns:implocal=\"http://www.sat.gob.mx/implocal\" version=\"1.0\" "
    "TotaldeRetenciones=\"\" TotaldeTraslados=\"3.00\"><implocal:TrasladosLocales ImpLocTrasladado=\"ISH\" "
    "TasadeTraslado=\"3.00\" Importe=\"3.00\"/></implocal:ImpuestosLocales>";
// Only the first Entidad and its first Contabilidad appear: NLE and 5, but neither 6 nor JAL.
const std::string kIneValues = "|1.1|Ordinario|Ejecutivo Estatal|NLE|5";
// The empty TotaldeRetenciones stays as an empty field between 1.0 and 3.00, unlike an empty
// descuento on the root.
const std::string kImpLocalValues = "|1.0||3.00|ISH|3.00|3.00";

TEST(OriginalStringTest, ComplementsInDocumentOrder) {
    const std::string head = "||3.2|2026-01-02T03:04:05|1.00";
    // This pair of checks uses the same two complements in both orders. The values must swap with
    // them, so no fixed order of complement kinds can pass both.
    EXPECT_EQ(holding(cfdi32("", "<cfdi:Complemento>" + kIne + kImpLocal + "</cfdi:Complemento>"), kCFDI32)
                  ->GeneraCadenaOriginal(),
              head + kIneValues + kImpLocalValues + "||");
    EXPECT_EQ(holding(cfdi32("", "<cfdi:Complemento>" + kImpLocal + kIne + "</cfdi:Complemento>"), kCFDI32)
                  ->GeneraCadenaOriginal(),
              head + kImpLocalValues + kIneValues + "||");

    // A complement that uses a prefix declared on the root, and one the string does not know.
    const std::string tfd =
        "<tfd:TimbreFiscalDigital version=\"1.0\" UUID=\"X\"/>";
    // The authorisation number has leading zeros to show that it is written as a number: "0042"
    // gives 42. The provider's own seal, selloDelPSGECFD, does not appear in the string.
    const std::string psgecfd =
        "<psgecfd:PrestadoresDeServiciosDeCFD nombre=\"Proveedor\" rfc=\"PSE010101AAA\" noCertificado=\"3000\" "
        "fechaAutorizacion=\"2010-01-01T00:00:00\" noAutorizacion=\"0042\" selloDelPSGECFD=\"s\"/>";
    // The stamp comes first and adds nothing, not even a bar, so the provider's values follow the
    // head directly.
    EXPECT_EQ(holding(cfdi32("", "<cfdi:Complemento>" + tfd + psgecfd + "</cfdi:Complemento>",
                             "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
                             "xmlns:psgecfd=\"http://www.sat.gob.mx/psgecfd\""),
                      kCFDI32)
                  ->GeneraCadenaOriginal(),
              head + "|Proveedor|PSE010101AAA|3000|2010-01-01T00:00:00|42||");
}

TEST(OriginalStringTest, FailuresLeaveNoString) {
    // Each document lacks something its string cannot do without. The first is written by hand
    // because cfd22 would add anoAprobacion. The last binds its namespace to the prefix p, so the
    // complement must be recognised without its usual prefix for the error to arise.
    const struct {
        const char* name;
        std::string document;
        std::uint8_t version;
    } cases[] = {
        {"CFD without anoAprobacion",
         std::string("<Comprobante ") + kCfd2 + " version=\"2.2\" fecha=\"2026-01-02T03:04:05\"/>", kCFD22},
        {"INE without Entidad",
         cfdi32("", "<cfdi:Complemento><ine:INE xmlns:ine=\"http://www.sat.gob.mx/ine\" Version=\"1.1\"/>"
                    "</cfdi:Complemento>"),
         kCFDI32},
        {"service provider without noAutorizacion",
         cfdi32("", "<cfdi:Complemento><p:PrestadoresDeServiciosDeCFD xmlns:p=\"http://www.sat.gob.mx/psgecfd\" "
                    "nombre=\"x\"/></cfdi:Complemento>"),
         kCFDI32},
    };
    for (const auto& c : cases) EXPECT_THROW(holding(c.document, c.version)->GeneraCadenaOriginal(), Error) << c.name;
}

TEST(OriginalStringTest, ReadsACopyAndRebindsTheComplementsToIt) {
    auto cfd = holding(cfdi32("", "<cfdi:Complemento>" + kIne + "</cfdi:Complemento>"), kCFDI32);
    const std::string before = cfd->Texto();
    // The result is dropped: the call is made for what it does to the builder, which must keep its
    // text and have RaizINE bound afterwards.
    cfd->GeneraCadenaOriginal();
    EXPECT_EQ(cfd->Texto(), before);
    EXPECT_EQ(cfd->RaizINE.Count(), 2);
    // Items counts from zero, so 1 is the second entity. It is reachable here although the
    // original string leaves it out.
    EXPECT_EQ(cfd->RaizINE.Items(1).ClaveEntidad(), "JAL");
}

}  // namespace
}  // namespace zelvantas::invoicing
