// The rules every binding follows, shown on the Comprobante binding: reads create what they
// read, writes keep attribute positions, the hand-edited writers skip empty text, zero and
// other versions, elements appear in the order of their first access, lists see only their
// items, and created elements take the prefix in scope.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "invoicing/document/bindings/cfdv2232.hpp"
#include "platform/system/error.hpp"
#include "support/error_text.hpp"

namespace zelvantas::invoicing {
namespace {

using namespace cfdv2232;

// Both texts stop inside the start tag, so a case can append attributes and then close the element
// in its own way. They must be defined above the table, whose entries are built from them when the
// program starts.
const std::string kCfdi = R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3")";
const std::string kCfd = R"(<Comprobante xmlns="http://www.sat.gob.mx/cfd/2")";

struct PatternCase {
    const char* name;
    std::string start;  // document text; empty for a document without root
    // The binding is passed by value, yet what the action does through it shows up in the document
    // it was made from.
    std::function<void(IXMLComprobante)> act;
    std::string expected;  // the root element afterwards
};

// Makes GoogleTest name a failing case instead of dumping the struct's bytes.
void PrintTo(const PatternCase& c, std::ostream* out) { *out << c.name; }

// Picks the getter by looking for the CFD namespace anywhere in the text, so a CFDI case must not
// contain "cfd/2", not even in a value. An empty text goes to GetComprobanteCFDI, which is why the
// case without root expects the cfd/3 namespace.
IXMLComprobante bind(XmlDocument& document, const std::string& start) {
    return start.find("cfd/2") != std::string::npos ? GetComprobante(document) : GetComprobanteCFDI(document);
}

// Each row gives a name, the starting text, the action and the exact root element afterwards. The
// comparison is textual, so attribute order, empty attributes and the short form of empty elements
// all count. Names must stay different once their punctuation is replaced by underscores, as they
// become test names. The gated attributes need the version to be exactly "3.2" or "2.2": "3.20"
// and " 3.2" keep them out. Checking the gate is itself a read, so a missing version is created
// empty and keeps that place when it is filled later.
const PatternCase kPatternCases[] = {
    {"reading an absent attribute leaves it empty on the element", kCfdi + R"( version="3.2"/>)",
     [](IXMLComprobante c) { EXPECT_EQ(c.serie(), ""); },
     kCfdi + R"( version="3.2" serie=""/>)"},
    {"a second write keeps the attribute's first position", kCfdi + R"( version="3.2" serie="A" folio="1"/>)",
     [](IXMLComprobante c) { c.set_serie("B"); },
     kCfdi + R"( version="3.2" serie="B" folio="1"/>)"},
    {"a new attribute follows the existing ones", kCfdi + R"( version="3.2"/>)",
     [](IXMLComprobante c) { c.set_total("10.00"); c.set_folio("7"); },
     kCfdi + R"( version="3.2" total="10.00" folio="7"/>)"},
    {"an empty text leaves an earlier value", kCfdi + R"( version="3.2"/>)",
     [](IXMLComprobante c) { c.set_serie("A"); c.set_serie(""); },
     kCfdi + R"( version="3.2" serie="A"/>)"},
    {"an empty text creates nothing", kCfdi + R"( version="3.2"/>)",
     [](IXMLComprobante c) { c.set_descuento(""); c.Emisor().set_rfc(""); },
     kCfdi + R"( version="3.2"><cfdi:Emisor/></cfdi:Comprobante>)"},
    {"a zero amount is written as given", kCfdi + R"( version="3.2"/>)",
     [](IXMLComprobante c) { c.set_descuento("0.00"); },
     kCfdi + R"( version="3.2" descuento="0.00"/>)"},
    {"integers skip zero and write others in decimal", kCfd + R"( version="2.2"/>)",
     [](IXMLComprobante c) { c.set_noAprobacion(0); c.set_anoAprobacion(0); c.set_noAprobacion(12345); c.set_anoAprobacion(-1); },
     kCfd + R"( version="2.2" noAprobacion="12345" anoAprobacion="-1"/>)"},
    {"version 3.2 lets the gated attributes in", kCfdi + R"( version="3.2"/>)",
     [](IXMLComprobante c) { c.set_TipoCambio("1.00"); c.set_Moneda("MXN"); c.set_NumCtaPago(""); },
     kCfdi + R"( version="3.2" TipoCambio="1.00" Moneda="MXN"/>)"},
    {"version 2.2 lets the gated attributes in", kCfd + R"( version="2.2"/>)",
     [](IXMLComprobante c) { c.set_LugarExpedicion("Toluca"); c.set_MontoFolioFiscalOrig("5.00"); },
     kCfd + R"( version="2.2" LugarExpedicion="Toluca" MontoFolioFiscalOrig="5.00"/>)"},
    {"version 3.0 keeps them out", kCfdi + R"( version="3.0"/>)",
     [](IXMLComprobante c) { c.set_TipoCambio("1.00"); c.set_FolioFiscalOrig("5"); },
     kCfdi + R"( version="3.0"/>)"},
    {"version 2.0 keeps them out", kCfd + R"( version="2.0"/>)",
     [](IXMLComprobante c) { c.set_SerieFolioFiscalOrig("A"); c.set_FechaFolioFiscalOrig("2017-01-01T00:00:00"); },
     kCfd + R"( version="2.0"/>)"},
    {"a version with a leading blank keeps them out", kCfdi + R"( version=" 3.2"/>)",
     [](IXMLComprobante c) { c.set_Moneda("MXN"); },
     kCfdi + R"( version=" 3.2"/>)"},
    {"a version with a trailing zero keeps them out", kCfdi + R"( version="3.20"/>)",
     [](IXMLComprobante c) { c.set_Moneda("MXN"); },
     kCfdi + R"( version="3.20"/>)"},
    {"without a version the gate leaves an empty version, filled in place later", kCfdi + R"( serie="A"/>)",
     [](IXMLComprobante c) { c.set_Moneda("MXN"); c.set_folio("1"); c.set_version("3.2"); },
     kCfdi + R"( serie="A" version="3.2" folio="1"/>)"},
    {"children appear in the order of first access", kCfdi + R"( version="3.2"/>)",
     [](IXMLComprobante c) { c.Receptor(); c.Emisor(); c.Receptor(); },
     kCfdi + R"( version="3.2"><cfdi:Receptor/><cfdi:Emisor/></cfdi:Comprobante>)"},
    {"a child read on a document without it follows the existing children",
     kCfdi + R"( version="3.2"><cfdi:Emisor/><cfdi:Conceptos/></cfdi:Comprobante>)",
     [](IXMLComprobante c) { c.Impuestos(); },
     kCfdi + R"( version="3.2"><cfdi:Emisor/><cfdi:Conceptos/><cfdi:Impuestos/></cfdi:Comprobante>)"},
    {"Add on an owned list follows every child of the owner", kCfdi + R"(><cfdi:Emisor/></cfdi:Comprobante>)",
     [](IXMLComprobante c) {
         auto emisor = c.Emisor();
         // The call is made for its side effect: reading the child creates it, so that the list
         // item has something to follow.
         emisor.DomicilioFiscal();
         // The list has no element of its own. Add puts the item straight into Emisor, after
         // DomicilioFiscal.
         emisor.RegimenFiscal().Add().set_Regimen("General");
         // Created after the list item and therefore placed behind it, which shows that Add didn't
         // reserve the end of the owner.
         emisor.ExpedidoEn();
     },
     kCfdi + R"(><cfdi:Emisor><cfdi:DomicilioFiscal/><cfdi:RegimenFiscal Regimen="General"/><cfdi:ExpedidoEn/></cfdi:Emisor></cfdi:Comprobante>)"},
    {"Insert counts every child of the owner",
     kCfdi + R"(><cfdi:Conceptos><cfdi:Concepto><cfdi:CuentaPredial numero="1"/></cfdi:Concepto></cfdi:Conceptos></cfdi:Comprobante>)",
     [](IXMLComprobante c) {
         auto concepto = c.Conceptos().Items(0);
         // Position 0 lies before the existing CuentaPredial, so the owner now holds A and
         // CuentaPredial.
         concepto.InformacionAduanera().Insert(0).set_numero("A");
         // Position 2 is the end because both children count. Counted by list items alone there
         // would be only one, and 2 would lie past the end.
         concepto.InformacionAduanera().Insert(2).set_numero("B");
     },
     kCfdi + R"(><cfdi:Conceptos><cfdi:Concepto><cfdi:InformacionAduanera numero="A"/><cfdi:CuentaPredial numero="1"/>)"
             R"(<cfdi:InformacionAduanera numero="B"/></cfdi:Concepto></cfdi:Conceptos></cfdi:Comprobante>)"},
    {"Add on a part puts its customs information inside the part", kCfdi + R"(/>)",
     [](IXMLComprobante c) {
         auto parte = c.Conceptos().Add().Parte().Add();
         // A part is itself the list of its customs information, so this Add creates an
         // InformacionAduanera inside it, not a second Parte beside it.
         parte.Add().set_aduana("Laredo");
         EXPECT_EQ(parte.Count(), 1);
     },
     kCfdi + R"(><cfdi:Conceptos><cfdi:Concepto><cfdi:Parte><cfdi:InformacionAduanera aduana="Laredo"/></cfdi:Parte>)"
             R"(</cfdi:Concepto></cfdi:Conceptos></cfdi:Comprobante>)"},
    {"every element created under cfdi:Comprobante takes the cfdi prefix", kCfdi + R"( version="3.2"/>)",
     [](IXMLComprobante c) {
         // Conceptos is created on the way by the read and Concepto by Add, so both ways of making
         // an element have to pick up the prefix.
         c.Conceptos().Add().set_cantidad("1");
         c.Impuestos().Traslados().Add().set_impuesto("IVA");
     },
     kCfdi + R"( version="3.2"><cfdi:Conceptos><cfdi:Concepto cantidad="1"/></cfdi:Conceptos>)"
             R"(<cfdi:Impuestos><cfdi:Traslados><cfdi:Traslado impuesto="IVA"/></cfdi:Traslados></cfdi:Impuestos></cfdi:Comprobante>)"},
    {"a CFD 2.2 document with a default namespace gets no prefix", kCfd + R"( version="2.2"/>)",
     [](IXMLComprobante c) {
         // The same calls as in the prefixed case. Here the namespace in scope is the default one,
         // so the new names carry no prefix and no further xmlns.
         c.Conceptos().Add().set_cantidad("1");
         c.Impuestos().Traslados().Add().set_impuesto("IVA");
     },
     kCfd + R"( version="2.2"><Conceptos><Concepto cantidad="1"/></Conceptos>)"
            R"(<Impuestos><Traslados><Traslado impuesto="IVA"/></Traslados></Impuestos></Comprobante>)"},
    {"a document without root gets one with its namespace as default", "",
     [](IXMLComprobante c) { c.set_version("3.2"); },
     R"(<Comprobante xmlns="http://www.sat.gob.mx/cfd/3" version="3.2"/>)"},
};

class BindingPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(BindingPattern, LeavesTheDocumentAsExpected) {
    const PatternCase& c = GetParam();
    // An empty start means a document without a root, not an empty text to parse; the getter then
    // has to create the root.
    XmlDocument document = c.start.empty() ? XmlDocument() : XmlDocument::parse(c.start);
    // The document must outlive the action and is read only afterwards, since the binding works
    // directly on it.
    c.act(bind(document, c.start));
    // Compares the root element alone, so whatever stands before it in the document plays no part.
    EXPECT_EQ(document.root().xml(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Comprobante, BindingPattern, ::testing::ValuesIn(kPatternCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so "version 3.2 lets" becomes "version_3_2_lets". The cast is
                             // needed because isalnum is undefined for negative char values.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The table's tests are registered as Comprobante/BindingPattern, so the plain tests from here on
// can use the same suite name without a clash.
TEST(BindingPattern, AChildReadTwiceIsTheSameElement) {
    XmlDocument document = XmlDocument::parse(kCfdi + "/>");
    auto comprobante = GetComprobanteCFDI(document);
    EXPECT_EQ(comprobante.Emisor().element(), comprobante.Emisor().element());
    // The repeated reads created one Emisor between them: the first makes it, the others find it.
    EXPECT_EQ(document.root().child_elements().size(), 1u);
    // A later Get binds the same root anew.
    EXPECT_EQ(GetComprobanteCFDI(document).Emisor().element(), comprobante.Emisor().element());
}

TEST(BindingPattern, ListsCountOnlyTheirItems) {
    // Mixes the items with other elements and with an InformacionAduanera from another namespace,
    // so that both the local name and the namespace decide what belongs to a list.
    XmlDocument document = XmlDocument::parse(
        kCfdi + R"(><cfdi:Conceptos><cfdi:Concepto><cfdi:InformacionAduanera numero="1"/><cfdi:CuentaPredial numero="9"/>)"
                R"(<cfdi:InformacionAduanera numero="2"/><cfdi:ComplementoConcepto/><cfdi:Parte/>)"
                R"(<x:InformacionAduanera xmlns:x="urn:other" numero="3"/></cfdi:Concepto>)"
                R"(<cfdi:Nota/><cfdi:Concepto/></cfdi:Conceptos></cfdi:Comprobante>)");
    auto conceptos = GetComprobanteCFDI(document).Conceptos();
    // Nota stands between the two Concepto elements and is not counted.
    EXPECT_EQ(conceptos.Count(), 2);
    auto concepto = conceptos.Items(0);
    EXPECT_EQ(concepto.InformacionAduanera().Count(), 2);
    // Item indexes skip foreign children, unlike the positions of Insert. Index 1 is the third
    // child of the Concepto; counted over all children it would be CuentaPredial with numero 9.
    EXPECT_EQ(concepto.InformacionAduanera().Items(1).numero(), "2");
    EXPECT_EQ(concepto.Parte().Count(), 1);
}

TEST(BindingPattern, ListOperationsOnItems) {
    XmlDocument document = XmlDocument::parse(kCfdi + R"(><cfdi:Impuestos><cfdi:Traslados>)"
                                                      R"(<cfdi:Traslado impuesto="IVA"/><cfdi:Traslado impuesto="IEPS"/>)"
                                                      R"(<cfdi:Traslado impuesto="ISH"/></cfdi:Traslados></cfdi:Impuestos></cfdi:Comprobante>)");
    auto traslados = GetComprobanteCFDI(document).Impuestos().Traslados();
    // Removes IVA, so IEPS moves to index 0 and ISH to index 1.
    traslados.Delete(0);
    ASSERT_EQ(traslados.Count(), 2);
    EXPECT_EQ(traslados.Items(0).impuesto(), "IEPS");
    // Remove takes the item itself and returns the index it had, here 1 for ISH.
    EXPECT_EQ(traslados.Remove(traslados.Items(1)), 1);
    EXPECT_EQ(traslados.Count(), 1);
    traslados.Clear();
    EXPECT_EQ(traslados.Count(), 0);
}

// Every failure of the binding names its cause; what a read created stays in the document.
TEST(BindingPattern, Failures) {
    XmlDocument cfd = XmlDocument::parse(kCfd + R"( version="2.2" anoAprobacion="20x"/>)");
    XmlDocument cfdi = XmlDocument::parse(kCfdi + R"( version="3.2"/>)");
    // Right name and version but no namespace: the getters go by the namespace too, so this root
    // is refused.
    XmlDocument other = XmlDocument::parse(R"(<Comprobante version="3.2"/>)");
    EXPECT_EQ(testing::failure([&] { GetComprobanteCFDI(cfd); }),
              "EIntfCastError: Interface not supported: the root element {http://www.sat.gob.mx/cfd/2}Comprobante is no "
              "IXMLComprobante");
    // The 38 characters compared end just before the "d" of "supported"; the rest of the message
    // depends on the root and is checked in full once above.
    EXPECT_EQ(testing::failure([&] { GetComprobante(cfdi); }).substr(0, 38), "EIntfCastError: Interface not supporte");
    EXPECT_EQ(testing::failure([&] { GetComprobanteCFDI(other); }).substr(0, 38), "EIntfCastError: Interface not supporte");

    auto comprobante = GetComprobante(cfd);
    // The read creates the empty attribute first and then fails to convert it, so the message
    // covers both the empty and the absent case.
    EXPECT_EQ(testing::failure([&] { comprobante.noAprobacion(); }),
              "EConvertError: Attribute \"noAprobacion\" of Comprobante is empty or absent");
    // Empty text and not nullopt: the failed read above left the attribute behind.
    EXPECT_EQ(comprobante.find_attribute("noAprobacion"), "");
    // The whole text must be a number; the leading 20 of "20x" is not taken as a result.
    EXPECT_EQ(testing::failure([&] { comprobante.anoAprobacion(); }),
              "EConvertError: Attribute \"anoAprobacion\" of Comprobante is not an integer: '20x'");
    // A write doesn't convert the old text, so it replaces the unreadable value and the next read
    // works.
    comprobante.set_anoAprobacion(2017);
    EXPECT_EQ(comprobante.anoAprobacion(), 2017);

    auto conceptos = comprobante.Conceptos();
    EXPECT_EQ(testing::failure([&] { conceptos.Items(0); }), "EListError: List index out of bounds (0)");
    conceptos.Add();
    // One item is present after Add, so 0 is the only valid index and both neighbours must fail.
    // The message repeats the index that was asked for.
    EXPECT_EQ(testing::failure([&] { conceptos.Items(-1); }), "EListError: List index out of bounds (-1)");
    EXPECT_EQ(testing::failure([&] { conceptos.Items(1); }), "EListError: List index out of bounds (1)");
}

TEST(BindingPattern, FindAndHaveNeverChangeTheDocument) {
    // Already in the form the serialiser writes, so that the comparison at the end can be made
    // letter by letter.
    const std::string text = kCfdi + R"( version="3.2"><cfdi:Emisor rfc="AAA010101AAA"/></cfdi:Comprobante>)";
    XmlDocument document = XmlDocument::parse(text);
    auto comprobante = GetComprobanteCFDI(document);
    // nullopt tells an absent attribute from an empty one. Reading it with serie() would give
    // empty text and add the attribute.
    EXPECT_EQ(comprobante.find_attribute("serie"), std::nullopt);
    EXPECT_FALSE(comprobante.has_child("Receptor"));
    // Stops the test if the child isn't found, since the next line dereferences the optional.
    ASSERT_TRUE(comprobante.find_child<IXMLEmisor>("Emisor"));
    EXPECT_EQ(comprobante.find_child<IXMLEmisor>("Emisor")->find_attribute("rfc"), "AAA010101AAA");
    EXPECT_FALSE(comprobante.find_child<IXMLReceptor>("Receptor").has_value());
    // Had one of the lookups created something, a serie attribute or a Receptor would appear here.
    EXPECT_EQ(document.root().xml(), text);
}

}  // namespace
}  // namespace zelvantas::invoicing
