// The complements read for the original string: local taxes and the service provider bind in any
// namespace, the retail complement only in its own.
#include <gtest/gtest.h>

#include "invoicing/document/bindings/detallista.hpp"
#include "invoicing/document/bindings/impuestos_locales.hpp"
#include "invoicing/document/bindings/psgecfd.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::invoicing {
namespace {

// The same content is built under three roots: with the usual prefix, with an unfamiliar one and
// with no namespace. Children have to share the namespace of the root, whichever it is.
TEST(ReadOnlyBindings, ImpuestosLocalesInAnyNamespace) {
    for (const std::string root : {R"(implocal:ImpuestosLocales xmlns:implocal="http://www.sat.gob.mx/implocal")",
                                   R"(x:ImpuestosLocales xmlns:x="urn:any")", R"(ImpuestosLocales)"}) {
        SCOPED_TRACE(root);
        // The prefix is the text through the first colon, but only if that colon comes before the
        // first space; the colons inside the namespace address come later. The second root gives
        // "x:". The third has neither colon nor space, both searches return npos, and the prefix
        // is empty.
        const std::string prefix = root.find(':') < root.find(' ') ? root.substr(0, root.find(':') + 1) : "";
        // The pieces are joined into one element: the root text opens it, the prefix goes on both
        // TrasladosLocales, and the root text up to its first space closes it. Without a space,
        // substr takes the whole string, which is right for the third root.
        XmlDocument document = XmlDocument::parse(
            "<" + root + R"( version="1.0" TotaldeTraslados="12.50"><)" + prefix +
            R"(TrasladosLocales ImpLocTrasladado="ISH" TasadeTraslado="2.50" Importe="10.00"/><)" + prefix +
            R"(TrasladosLocales ImpLocTrasladado="Otro" TasadeTraslado="0.50" Importe="2.50"/>)"
            R"(<RetencionesLocales xmlns="urn:elsewhere" Importe="1"/></)" +
            root.substr(0, root.find(' ')) + ">");
        auto locales = impuestos_locales::GetImpuestosLocales(document);
        EXPECT_EQ(locales.version(), "1.0");
        EXPECT_EQ(locales.TotaldeTraslados(), "12.50");
        // The document does contain a RetencionesLocales, but in urn:elsewhere. Accepting any
        // namespace for the root does not extend to children from a different one.
        EXPECT_EQ(locales.RetencionesLocales().Count(), 0);
        // Stops on a wrong count, so that Items(1) below is not asked for an entry that does not
        // exist.
        ASSERT_EQ(locales.TrasladosLocales().Count(), 2);
        EXPECT_EQ(locales.TrasladosLocales().Items(0).ImpLocTrasladado(), "ISH");
        EXPECT_EQ(locales.TrasladosLocales().Items(1).Importe(), "2.50");
        // An absent total reads as empty text and not as an error. The next check relies on this
        // read having taken place.
        EXPECT_EQ(locales.TotaldeRetenciones(), "");
        EXPECT_EQ(locales.find_attribute("TotaldeRetenciones"), "");  // the read added it
    }
}

// The setter of a total ignores empty text, while the setter of version writes it. Both rules show
// up in the one document.
TEST(ReadOnlyBindings, ImpuestosLocalesTotalsSkipEmptyText) {
    XmlDocument document = XmlDocument::parse(R"(<ImpuestosLocales/>)");
    auto locales = impuestos_locales::GetImpuestosLocales(document);
    locales.set_TotaldeRetenciones("");
    EXPECT_FALSE(locales.has_attribute("TotaldeRetenciones"));
    locales.set_TotaldeRetenciones("3.00");
    // Empty text does not clear a total: the 3.00 written before must survive this call.
    locales.set_TotaldeRetenciones("");
    locales.set_version("");
    // Of the four setter calls, the first and third leave no trace. The second gives
    // TotaldeRetenciones="3.00" and the fourth version="", in that order.
    EXPECT_EQ(document.root().xml(), R"(<ImpuestosLocales TotaldeRetenciones="3.00" version=""/>)");
}

// The same data is bound once in the complement's namespace and once in none, with equal results
// for both.
TEST(ReadOnlyBindings, PrestadoresDeServiciosDeCFD) {
    for (const std::string text :
         {R"(<psgecfd:PrestadoresDeServiciosDeCFD xmlns:psgecfd="http://www.sat.gob.mx/psgecfd" nombre="PAC" )"
          R"(rfc="AAA010101AAA" noCertificado="30001" fechaAutorizacion="2010-01-01T00:00:00" noAutorizacion="123456"/>)",
          R"(<PrestadoresDeServiciosDeCFD nombre="PAC" rfc="AAA010101AAA" noCertificado="30001" )"
          R"(fechaAutorizacion="2010-01-01T00:00:00" noAutorizacion="123456"/>)"}) {
        XmlDocument document = XmlDocument::parse(text);
        auto prestador = psgecfd::GetPrestadoresDeServiciosDeCFD(document);
        EXPECT_EQ(prestador.nombre(), "PAC");
        EXPECT_EQ(prestador.rfc(), "AAA010101AAA");
        EXPECT_EQ(prestador.noCertificado(), "30001");
        EXPECT_EQ(prestador.fechaAutorizacion(), "2010-01-01T00:00:00");
        // The one attribute here that is read as an integer; the others are compared as text, so
        // noCertificado keeps its exact digits.
        EXPECT_EQ(prestador.noAutorizacion(), 123456);
        EXPECT_EQ(prestador.selloDelPSGECFD(), "");
        // The attribute was in neither text. The read just above returned empty text and also
        // added the attribute.
        EXPECT_TRUE(prestador.has_attribute("selloDelPSGECFD"));
        // The integer setter replaces 123456 and stores the number as plain decimal text, which
        // find_attribute returns unconverted.
        prestador.set_noAutorizacion(7);
        EXPECT_EQ(prestador.find_attribute("noAutorizacion"), "7");
    }
    XmlDocument bad = XmlDocument::parse(R"(<PrestadoresDeServiciosDeCFD noAutorizacion="abc"/>)");
    // Text that is no number raises Error, so a caller cannot mistake it for a zero.
    EXPECT_THROW(psgecfd::GetPrestadoresDeServiciosDeCFD(bad).noAutorizacion(), Error);
}

// What the original string reads of a retail complement, and the neighbours of those paths.
const char* const kDetallista = R"(<detallista:detallista xmlns:detallista="http://www.sat.gob.mx/detallista" )"
    R"(type="SimpleInvoiceType" contentVersion="1.3.1" documentStructureVersion="AMC8.1" documentStatus="ORIGINAL">)"
    R"(<detallista:requestForPaymentIdentification><detallista:entityType>INVOICE</detallista:entityType>)"
    R"(</detallista:requestForPaymentIdentification>)"
    R"(<detallista:orderIdentification><detallista:referenceIdentification type="ON">PO-1</detallista:referenceIdentification>)"
    R"(<detallista:referenceIdentification type="ON">PO-2</detallista:referenceIdentification>)"
    R"(<detallista:ReferenceDate>2017-03-20</detallista:ReferenceDate></detallista:orderIdentification>)"
    R"(<detallista:AdditionalInformation><detallista:referenceIdentification type="ATZ">A1</detallista:referenceIdentification>)"
    R"(<detallista:referenceIdentification type="AAE">A2</detallista:referenceIdentification>)"
    R"(<detallista:referenceIdentification type="IV">A3</detallista:referenceIdentification></detallista:AdditionalInformation>)"
    R"(<detallista:DeliveryNote><detallista:referenceIdentification>D1</detallista:referenceIdentification>)"
    R"(<detallista:referenceIdentification>D2</detallista:referenceIdentification></detallista:DeliveryNote>)"
    R"(<detallista:buyer><detallista:gln>0000000000001</detallista:gln></detallista:buyer>)"
    R"(<detallista:seller><detallista:gln>0000000000002</detallista:gln>)"
    R"(<detallista:alternatePartyIdentification type="SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY">S-77</detallista:alternatePartyIdentification>)"
    R"(</detallista:seller><detallista:customs><detallista:gln>9</detallista:gln></detallista:customs>)"
    R"(<detallista:shipmentDetail/>)"
    R"(<detallista:lineItem type="SimpleInvoiceLineItemType" number="7"/>)"
    R"(<detallista:totalAmount><detallista:Amount>100.00</detallista:Amount></detallista:totalAmount>)"
    R"(<detallista:TotalAllowanceCharge allowanceOrChargeType="ALLOWANCE"><detallista:specialServicesType>AJ</detallista:specialServicesType>)"
    R"(<detallista:Amount>5.00</detallista:Amount></detallista:TotalAllowanceCharge>)"
    R"(<detallista:TotalAllowanceCharge allowanceOrChargeType="CHARGE"><detallista:specialServicesType>ABZ</detallista:specialServicesType>)"
    R"(<detallista:Amount>1.00</detallista:Amount></detallista:TotalAllowanceCharge></detallista:detallista>)";

// The members come in several shapes: single child elements, text of a child, lists of bindings
// and lists of plain strings. The checks follow each shape to its value, which is what a change in
// the binding would disturb first.
TEST(ReadOnlyBindings, DetallistaPathsOfTheOriginalString) {
    XmlDocument document = XmlDocument::parse(kDetallista);
    auto d = detallista::Getdetallista(document);
    EXPECT_EQ(d.documentStructureVersion(), "AMC8.1");
    EXPECT_EQ(d.requestForPaymentIdentification().entityType(), "INVOICE");
    auto order = d.orderIdentification();
    // ReferenceDate lies in the same parent but is not counted, since the list takes only elements
    // of its own name.
    ASSERT_EQ(order.referenceIdentification().Count(), 2);
    // An entry with both content and an attribute gives its content through Text() and its
    // attribute through a getter of its own.
    EXPECT_EQ(order.referenceIdentification().Items(1).Text(), "PO-2");
    EXPECT_EQ(order.referenceIdentification().Items(0).type(), "ON");
    EXPECT_EQ(order.ReferenceDate(), "2017-03-20");
    // The list sits directly on AdditionalInformation: its three entries are the
    // referenceIdentification elements inside, so no further step is needed to reach them.
    ASSERT_EQ(d.AdditionalInformation().Count(), 3);
    EXPECT_EQ(d.AdditionalInformation().Items(2).type(), "IV");
    ASSERT_EQ(d.DeliveryNote().referenceIdentification().Count(), 2);
    // These entries carry no attribute and the list returns their text directly, so there is no
    // Text() call as there is for the order.
    EXPECT_EQ(d.DeliveryNote().referenceIdentification().Items(1), "D2");
    // The document has three gln elements, under buyer, seller and customs. Each is looked up only
    // inside its own parent, so the values do not mix.
    EXPECT_EQ(d.buyer().gln(), "0000000000001");
    EXPECT_EQ(d.seller().gln(), "0000000000002");
    EXPECT_EQ(d.seller().alternatePartyIdentification().Text(), "S-77");
    EXPECT_EQ(d.totalAmount().Amount(), "100.00");
    // The charges are repeated children of the root with no element around them. The list gathers
    // them in document order, ALLOWANCE first and CHARGE second.
    auto charges = d.TotalAllowanceCharge();
    ASSERT_EQ(charges.Count(), 2);
    EXPECT_EQ(charges.Items(0).specialServicesType(), "AJ");
    EXPECT_EQ(charges.Items(1).Amount(), "1.00");
    EXPECT_EQ(charges.Items(1).allowanceOrChargeType(), "CHARGE");

    auto line = d.lineItem().Items(0);
    EXPECT_EQ(line.number(), 7);
    // The integer setter overwrites the 7 that was just read, and the raw attribute then holds
    // "12".
    line.set_number(12);
    EXPECT_EQ(line.find_attribute("number"), "12");
    // Names are compared exactly: "customs" is no "Customs".
    EXPECT_EQ(d.Customs().Count(), 0);
    // The element is present and empty in the text, and fetching its binding must not fill it with
    // children.
    EXPECT_EQ(d.shipmentDetail().element().child_elements().size(), 0u);
}

// This complement has a stricter rule than the two above: the root must be in the detallista
// namespace. The prefix plays no part, so the default namespace in the first document is accepted.
TEST(ReadOnlyBindings, DetallistaBindsOnlyInItsNamespace) {
    XmlDocument with_default = XmlDocument::parse(R"(<detallista xmlns="http://www.sat.gob.mx/detallista"><totalAmount>)"
                                                  R"(<Amount>3.00</Amount></totalAmount></detallista>)");
    EXPECT_EQ(detallista::Getdetallista(with_default).totalAmount().Amount(), "3.00");
    // Both roots have the right local name. One has no namespace and the other has a foreign one,
    // and both must fail in the same way.
    for (const char* text : {R"(<detallista/>)", R"(<d:detallista xmlns:d="urn:other"/>)"}) {
        XmlDocument document = XmlDocument::parse(text);
        try {
            detallista::Getdetallista(document);
            // Reached only if the root was accepted; the output then shows which of the two texts
            // it was.
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            // A root that does not fit has its own kind, which keeps it apart from the
            // EConvertError raised for a malformed number.
            EXPECT_EQ(e.kind(), "EIntfCastError");
            // rfind with position 0 can match only at the very start, so the message must begin
            // with these words; what follows them is left open.
            EXPECT_EQ(std::string(e.what()).rfind("Interface not supported", 0), 0u) << e.what();
        }
    }
    // The root here is one the getter accepts, so the error comes from reading "x" as a number and
    // not from the namespace.
    XmlDocument bad = XmlDocument::parse(R"(<detallista xmlns="http://www.sat.gob.mx/detallista"><lineItem number="x"/></detallista>)");
    EXPECT_THROW(detallista::Getdetallista(bad).lineItem().Items(0).number(), Error);
}

}  // namespace
}  // namespace zelvantas::invoicing
