// The complements the document builder writes: each starts from a one-element template with the
// complement's prefix, is filled through its binding and validates against its own schema.
#include <gtest/gtest.h>

#include "invoicing/document/bindings/acreditamiento_ieps10.hpp"
#include "invoicing/document/bindings/consumo_combustibles.hpp"
#include "invoicing/document/bindings/ine11.hpp"
#include "invoicing/document/bindings/monedero.hpp"
#include "invoicing/document/bindings/schema_check.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::invoicing {
namespace {

using testing::schema_errors;

// Ends in a slash, so folder and file name are appended directly. The std::string conversion at
// each use is needed because two C strings cannot be joined with +.
constexpr const char* kSchemas = "sat/www.sat.gob.mx/sitio_internet/cfd/";

// Add() on the INE binding appends an Entidad, and Add() on an Entidad appends a Contabilidad. The
// bindings write straight into the document, so its text can be compared without any save step.
TEST(ComplementBindings, IneWritesAValidTreeWithItsPrefix) {
    XmlDocument document = XmlDocument::parse(R"(<ine:INE xmlns:ine="http://www.sat.gob.mx/ine"/>)");
    auto ine = ine11::GetINE(document);
    ine.set_Version("1.1");
    ine.set_TipoProceso("Ordinario");
    ine.set_TipoComite("Ejecutivo Nacional");
    // Zero counts as a value here: the expected text holds IdContabilidad="0", so the setter does
    // not treat it as unset.
    ine.set_IdContabilidad(0);
    // Add() returns a binding to the new element. One attribute can be set on the temporary, while
    // the next Entidad is kept in a variable because it takes two attributes and a child.
    ine.Add().set_ClaveEntidad("AGU");
    auto second = ine.Add();
    second.set_ClaveEntidad("MEX");
    second.set_Ambito("Local");
    second.Add().set_IdContabilidad(123456);

    // The comparison is exact, so it fixes the order too: attributes stand in the order of the
    // setter calls. Children take the ine prefix of the root and do not declare the namespace
    // again.
    EXPECT_EQ(document.root().xml(),
              R"(<ine:INE xmlns:ine="http://www.sat.gob.mx/ine" Version="1.1" TipoProceso="Ordinario" )"
              R"(TipoComite="Ejecutivo Nacional" IdContabilidad="0"><ine:Entidad ClaveEntidad="AGU"/>)"
              R"(<ine:Entidad ClaveEntidad="MEX" Ambito="Local"><ine:Contabilidad IdContabilidad="123456"/>)"
              R"(</ine:Entidad></ine:INE>)");
    // schema_errors gives an empty string for a valid document and the messages otherwise, so
    // comparing with "" prints the messages on failure.
    EXPECT_EQ(schema_errors(document, std::string(kSchemas) + "ine/ine11.xsd"), "");
    // Indexes start at zero: Items(1) is the MEX entity and Items(0) its only Contabilidad, whose
    // text is read back as an integer.
    EXPECT_EQ(ine.Items(1).Items(0).IdContabilidad(), 123456);
    EXPECT_EQ(ine.Count(), 2);
}

// These setters have no "skip if empty" rule, unlike the totals of the local taxes binding. An
// attribute appears as soon as its setter is called, so a caller that wants it absent must not
// call the setter.
TEST(ComplementBindings, GeneratedWritersWriteEmptyTextAndZero) {
    XmlDocument document = XmlDocument::parse(R"(<ine:INE xmlns:ine="http://www.sat.gob.mx/ine"/>)");
    auto ine = ine11::GetINE(document);
    ine.set_TipoComite("");
    ine.set_IdContabilidad(0);
    EXPECT_EQ(document.root().xml(),
              R"(<ine:INE xmlns:ine="http://www.sat.gob.mx/ine" TipoComite="" IdContabilidad="0"/>)");
}

// An integer reader either returns a whole number or throws Error; it has no default value. The
// four Contabilidad elements each break a different condition, and the root shows a value that
// passes.
TEST(ComplementBindings, IntegerReadersFailOnAbsentAndInvalidValues) {
    XmlDocument document = XmlDocument::parse(
        R"(<INE xmlns="http://www.sat.gob.mx/ine" IdContabilidad="0015"><Entidad><Contabilidad IdContabilidad="12.5"/>)"
        R"(<Contabilidad IdContabilidad="99999999999"/><Contabilidad IdContabilidad=" 7"/><Contabilidad/></Entidad></INE>)");
    auto ine = ine11::GetINE(document);
    // Leading zeros are accepted and the number is decimal: "0015" gives 15, not the 13 an octal
    // reading would give.
    EXPECT_EQ(ine.IdContabilidad(), 15);
    auto entidad = ine.Items(0);
    // Index 0 holds a fraction, 1 a number above the 2147483647 a 32-bit int can hold, 2 a leading
    // space and 3 no attribute at all. Changing the order of the elements would break the check on
    // index 3 after the loop.
    for (int i = 0; i < entidad.Count(); ++i) {
        SCOPED_TRACE(i);
        try {
            entidad.Items(i).IdContabilidad();
            // Reached only if the read did not throw. ADD_FAILURE records the failure and lets the
            // loop go on to the remaining values.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EConvertError");
            // The attribute name is searched with its quotes, so the message has to name the
            // attribute that failed and not merely mention the word.
            EXPECT_NE(std::string(e.what()).find("\"IdContabilidad\""), std::string::npos) << e.what();
        }
    }
    // The absent one is now present and empty.
    EXPECT_EQ(entidad.Items(3).find_attribute("IdContabilidad"), "");
}

// Follows one document from incomplete to valid. The steps depend on their order, because reading
// TAR changes the tree that the later checks look at.
TEST(ComplementBindings, AcreditamientoIeps) {
    XmlDocument document =
        XmlDocument::parse(R"(<aieps:acreditamientoIEPS xmlns:aieps="http://www.sat.gob.mx/acreditamiento"/>)");
    auto ieps = acreditamiento_ieps10::GetacreditamientoIEPS(document);
    ieps.set_Version("1.0");
    // Must run before TAR() is called, while the attribute is still absent: Version alone does not
    // satisfy the schema.
    EXPECT_NE(schema_errors(document, std::string(kSchemas) + "acreditamiento/AcreditamientoIEPS10.xsd"), "");
    EXPECT_EQ(ieps.TAR(), "");  // created empty by the read
    EXPECT_EQ(document.root().xml(), R"(<aieps:acreditamientoIEPS xmlns:aieps="http://www.sat.gob.mx/acreditamiento" )"
                                     R"(Version="1.0" TAR=""/>)");
    // Replaces the empty value left by the read, and with it the document becomes valid.
    ieps.set_TAR("617");
    EXPECT_EQ(schema_errors(document, std::string(kSchemas) + "acreditamiento/AcreditamientoIEPS10.xsd"), "");

    // With no root to bind to, the getter creates one. It declares the namespace as the default
    // and uses no prefix, which is why a document that needs the prefix starts from a template
    // element.
    XmlDocument empty;
    acreditamiento_ieps10::GetacreditamientoIEPS(empty).set_Version("1.0");
    EXPECT_EQ(empty.root().xml(),
              R"(<acreditamientoIEPS xmlns="http://www.sat.gob.mx/acreditamiento" Version="1.0"/>)");
}

// One fuel load with two taxes, in both fuel complements (they share the shape of a load).
template <class Load>
void fill_load(Load load, const char* identificador) {
    // The binding is passed by value, yet the writes reach the caller's document, because a copy
    // still refers to the same element.
    load.set_identificador(identificador);
    load.set_fecha("2017-03-21T08:17:31");
    load.set_rfc("CTO021007DZ8");
    load.set_claveEstacion("E1234");
    load.set_cantidad("40.5");
    load.set_nombreCombustible("Magna");
    load.set_folioOperacion("889");
    load.set_valorUnitario("15.50");
    // 40.5 times 15.50 is 627.75. The subtotals and taxes in the tests are literals built on this
    // amount, so they have to change together with it.
    load.set_importe("627.75");
}

TEST(ComplementBindings, ConsumoDeCombustibles) {
    XmlDocument document = XmlDocument::parse(
        R"(<consumodecombustibles:ConsumoDeCombustibles )"
        R"(xmlns:consumodecombustibles="http://www.sat.gob.mx/consumodecombustibles"/>)");
    auto consumo = consumo_combustibles::GetConsumoDeCombustibles(document);
    consumo.set_version("1.0");
    consumo.set_tipoOperacion("monedero electrónico");
    consumo.set_numeroDeCuenta("12345");
    // Two loads of 627.75 make 1255.50. Each carries 16 percent IVA, 100.44, so the total is
    // 1255.50 + 200.88 = 1456.38.
    consumo.set_subTotal("1255.50");
    consumo.set_total("1456.38");
    auto conceptos = consumo.Conceptos();
    for (const char* id : {"T1", "T2"}) {
        auto load = conceptos.Add();
        fill_load(load, id);
        auto determinado = load.Determinados().Add();
        determinado.set_impuesto("IVA");
        determinado.set_tasa("16.00");
        determinado.set_importe("100.44");
        // Only the first load gets a second tax, so the counts checked later differ, 2 and 1, and
        // show that taxes stay with their own load. The conversion to std::string is needed
        // because == on two char pointers compares addresses. Determinados() is called again here
        // and finds the element made by the first call.
        if (std::string(id) == "T1") {
            auto ieps = load.Determinados().Add();
            ieps.set_impuesto("IEPS");
            ieps.set_tasa("0.00");
            ieps.set_importe("0.00");
        }
    }
    // Validated here, before the test adds a foreign element and empties the total.
    EXPECT_EQ(schema_errors(document, std::string(kSchemas) + "consumodecombustibles/consumodecombustibles.xsd"), "");
    const std::string xml = document.root().xml();
    EXPECT_NE(xml.find("<consumodecombustibles:Conceptos><consumodecombustibles:ConceptoConsumoDeCombustibles "),
              std::string::npos);
    EXPECT_EQ(conceptos.Count(), 2);
    EXPECT_EQ(conceptos.Items(0).Determinados().Count(), 2);
    EXPECT_EQ(conceptos.Items(1).Determinados().Count(), 1);

    // A Conceptos counts only loads in the complement's namespace.
    conceptos.element().append_parsed(R"(<ConceptoConsumoDeCombustibles xmlns="urn:other"/>)");
    // The appended element has the right local name but the namespace urn:other, so the count
    // stays 2 instead of rising to 3.
    EXPECT_EQ(conceptos.Count(), 2);

    // Writing empty text over "1456.38" keeps the attribute with an empty value; it does not
    // remove it.
    consumo.set_total("");
    EXPECT_EQ(consumo.find_attribute("total"), "");
}

TEST(ComplementBindings, EstadoDeCuentaCombustible) {
    XmlDocument document = XmlDocument::parse(R"(<ecc:EstadoDeCuentaCombustible xmlns:ecc="http://www.sat.gob.mx/ecc"/>)");
    auto ecc = monedero::GetEstadoDeCuentaCombustible(document);
    ecc.set_tipoOperacion("Tarjeta");
    // Empty text is written and then replaced. The account number is text, so "0042" keeps its
    // zeros.
    ecc.set_numeroDeCuenta("");
    EXPECT_EQ(ecc.find_attribute("numeroDeCuenta"), "");
    ecc.set_numeroDeCuenta("0042");
    ecc.set_subTotal("627.75");
    // 627.75 for the load plus 100.44 IVA and 0.00 IEPS gives 728.19.
    ecc.set_total("728.19");
    auto load = ecc.Conceptos().Add();
    fill_load(load, "T1");
    auto iva = load.Traslados().Add();
    iva.set_impuesto("IVA");
    iva.set_tasa("16.00");
    iva.set_importe("100.44");
    auto ieps = load.Traslados().Add();
    ieps.set_impuesto("IEPS");
    ieps.set_tasa("0.00");
    ieps.set_importe("0.00");

    EXPECT_EQ(schema_errors(document, std::string(kSchemas) + "ecc/ecc.xsd"), "");
    const std::string xml = document.root().xml();
    EXPECT_NE(xml.find(R"(<ecc:Conceptos><ecc:ConceptoEstadoDeCuentaCombustible identificador="T1")"), std::string::npos);
    // Both taxes stand side by side in one Traslados, although Traslados() was called once for
    // each: the second call reuses the element.
    EXPECT_NE(xml.find(R"(<ecc:Traslados><ecc:Traslado impuesto="IVA" tasa="16.00" importe="100.44"/>)"
                       R"(<ecc:Traslado impuesto="IEPS")"),
              std::string::npos);
    // The binding adds no version on its own, and the document passed the schema without one.
    EXPECT_FALSE(ecc.has_attribute("version"));
}

// A getter creates a root only in an empty document. A root that is already there must match in
// both local name and namespace, otherwise the getter throws and does not replace it.
TEST(ComplementBindings, ARootOfAnotherComplementIsRefused) {
    XmlDocument document = XmlDocument::parse(R"(<ecc:EstadoDeCuentaCombustible xmlns:ecc="http://www.sat.gob.mx/ecc"/>)");
    EXPECT_THROW(consumo_combustibles::GetConsumoDeCombustibles(document), Error);
    XmlDocument ecc11 = XmlDocument::parse(
        R"(<ecc11:EstadoDeCuentaCombustible xmlns:ecc11="http://www.sat.gob.mx/EstadoDeCuentaCombustible"/>)");
    // The local name is the expected one and only the namespace differs, so a check by name alone
    // would wrongly accept it.
    EXPECT_THROW(monedero::GetEstadoDeCuentaCombustible(ecc11), Error);
    XmlDocument ine = XmlDocument::parse(R"(<INE/>)");
    // No namespace at all is refused as well: the name INE is not enough.
    EXPECT_THROW(ine11::GetINE(ine), Error);
}

}  // namespace
}  // namespace zelvantas::invoicing
