// The invoice model: value records with deep copies, complements present by their key field, and
// the registration of its library before the electronic-invoicing library's same-named types.
#include <gtest/gtest.h>

#include "LibraryFacturacionElectronica_proxies.hpp"
#include "LibraryServicioFacturacion_proxies.hpp"
#include "invoicing/document/invoice_model.hpp"
#include "platform/remoting/proxy_registry.hpp"

namespace zelvantas::invoicing {
namespace {

using namespace model;

// Puts a value at several depths: in the record itself, in nested records, in a list of strings,
// in lists of records and in two complements. The copy test can then change one copy at different
// levels and see whether the other moves.
FE_TFactura filled_invoice() {
    FE_TFactura factura;
    factura.Serie = "A";
    factura.Emisor->RFC = "AAA010101AAA";
    factura.Emisor->ExpedidoEn->Calle = "Encinos";
    factura.Emisor->RegimenFiscal->push_back("General");
    // Add returns a reference to the element it has just appended, so the line is filled in place
    // inside the list.
    auto& concepto = Add(*factura.Conceptos);
    concepto.Descripcion = "Magna";
    concepto.Cantidad = 40.5;
    auto& iva = Add(*factura.Impuestos->Traslados);
    iva.Impuesto = "IVA";
    iva.Tasa = 16;
    factura.ComplementoINE->Version = "1.1";
    Add(*factura.ComplementoEstadoDeCuentaCombustible->Conceptos).Identificador = "T1";
    return factura;
}

TEST(InvoiceModel, ACopySharesNothingWithItsSource) {
    // The source is const, so the checks at the end can only read it.
    const FE_TFactura source = filled_invoice();
    FE_TFactura copy = source;
    // Equality must hold before the changes below; otherwise a copy that lost data could still
    // pass the later checks on the source.
    ASSERT_EQ(copy, source);
    copy.Conceptos->at(0)->Descripcion = "Premium";
    copy.Impuestos->Traslados->at(0)->Importe = 10;
    copy.Emisor->ExpedidoEn->Calle = "Robles";
    copy.Emisor->RegimenFiscal->at(0) = "Otro";
    copy.ComplementoEstadoDeCuentaCombustible->Conceptos->at(0)->Identificador = "T2";
    EXPECT_EQ(source.Conceptos->at(0)->Descripcion, "Magna");
    // filled_invoice never sets Importe, so 0 is the field's default and the 10 written to the
    // copy must not show here.
    EXPECT_EQ(source.Impuestos->Traslados->at(0)->Importe, 0);
    EXPECT_EQ(source.Emisor->ExpedidoEn->Calle, "Encinos");
    EXPECT_EQ(source.Emisor->RegimenFiscal->at(0), "General");
    EXPECT_EQ(source.ComplementoEstadoDeCuentaCombustible->Conceptos->at(0)->Identificador, "T1");

    // Copying an empty model over a filled one empties it.
    copy = FE_TFactura();
    EXPECT_EQ(copy.Conceptos->size(), 0u);
    // The copy held an INE complement with Version "1.1" until the assignment, so a false answer
    // shows that assigning replaces the old complement instead of merging into it.
    EXPECT_FALSE(has_ComplementoINE(copy));
}

TEST(InvoiceModel, AddAppendsAnEmptyElement) {
    FE_TFactura factura;
    auto& traslados = *factura.Impuestos->Traslados;
    for (int i = 0; i < 13; ++i) Add(traslados);
    ASSERT_EQ(traslados.size(), 13u);
    // The element is dereferenced, so this compares its contents with a default record and not two
    // addresses.
    EXPECT_EQ(*traslados.back(), FE_Traslado());
    EXPECT_EQ(traslados.back()->Impuesto, "");
}

TEST(InvoiceModel, ComplementPresenceFollowsTheKeyField) {
    FE_TFactura factura;
    EXPECT_FALSE(has_ComplementoEstadoDeCuentaCombustible(factura));
    EXPECT_FALSE(has_ComplementoConsumoCombustibles(factura));
    EXPECT_FALSE(has_ComplementoAcreditamientoIEPS(factura));
    EXPECT_FALSE(has_ComplementoINE(factura));
    // Looking never creates the complement.
    EXPECT_FALSE(factura.ComplementoINE.has_value());

    // A complement that exists but whose key field is empty counts as absent.
    factura.ComplementoConsumoCombustibles->NumeroDeCuenta = "12";
    // Writing through the arrow brings the complement into being, but its key field Version is
    // still empty. TipoProceso alone therefore does not make it present.
    factura.ComplementoINE->TipoProceso = "Ordinario";
    EXPECT_FALSE(has_ComplementoConsumoCombustibles(factura));
    EXPECT_FALSE(has_ComplementoINE(factura));

    // The key field differs by complement: TipoOperacion for the two fuel complements, Version for
    // the IEPS and INE ones. Setting it is enough, whatever the other fields hold.
    factura.ComplementoEstadoDeCuentaCombustible->TipoOperacion = "Tarjeta";
    factura.ComplementoConsumoCombustibles->TipoOperacion = "monedero electrónico";
    factura.ComplementoAcreditamientoIEPS->Version = "1.0";
    factura.ComplementoINE->Version = "1.1";
    EXPECT_TRUE(has_ComplementoEstadoDeCuentaCombustible(factura));
    EXPECT_TRUE(has_ComplementoConsumoCombustibles(factura));
    EXPECT_TRUE(has_ComplementoAcreditamientoIEPS(factura));
    EXPECT_TRUE(has_ComplementoINE(factura));
}

TEST(InvoiceModel, ARecordCopiesItsBinaryByContent) {
    // The target starts with a longer value of its own, so the assignment must replace it whole:
    // no tail of the 14 old characters may remain behind "abc".
    ModCFD_TParametros source, target;
    *source.Certificado = "abc";
    *target.Certificado = "longer content";
    target = source;
    EXPECT_EQ(*target.Certificado, "abc");
}

TEST(InvoiceModel, RegisteredBeforeTheElectronicInvoicingLibrary) {
    // This order matters: both libraries bring types of the same name, and the lookups below must
    // find the ones registered first.
    LibraryServicioFacturacion::register_definition();
    LibraryFacturacionElectronica::register_definition();

    EXPECT_EQ(LibraryServicioFacturacion::types().size(), 40u);
    // The lookup ignores case: the lower-case name finds FE_TFactura.
    const auto* factura = remoting::find_type("fe_tfactura");
    // The address is compared because a same-named type of the other library would also be
    // non-null. The assertion stops the test before the pointer is used.
    ASSERT_EQ(factura, &FE_TFactura::remoting_type);
    EXPECT_EQ(factura->fields.size(), 47u);
    EXPECT_EQ(remoting::find_type("FE_TEmisor")->fields.size(), 5u);  // with RegimenFiscal
    EXPECT_EQ(remoting::find_type("ModCFD_TDatosPAC"), &ModCFD_TDatosPAC::remoting_type);
    const auto id = LibraryServicioFacturacion::ServicioModFacturacion::interface_id;
    EXPECT_EQ(id.to_string(), "{28C472B1-70A4-4593-A9F9-D3FF029A5B01}");
    EXPECT_EQ(remoting::find_proxy(id), &LibraryServicioFacturacion::TServicioModFacturacion_Proxy::create);

    // Both libraries are removed, in reverse order of registration, before the names are looked
    // up; a same-named type left by the other one could still answer.
    LibraryFacturacionElectronica::unregister_definition();
    LibraryServicioFacturacion::unregister_definition();
    for (const auto* type : LibraryServicioFacturacion::types()) EXPECT_EQ(remoting::find_type(type->name), nullptr);
    EXPECT_EQ(remoting::find_proxy(id), nullptr);
}

}  // namespace
}  // namespace zelvantas::invoicing
