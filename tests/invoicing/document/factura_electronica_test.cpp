// The invoice document mapping: version codes, what LlenaComprobante writes and leaves out, the
// number formats, the INE conditions, AgregaIEPS and the outcomes of Genera.
#include "invoicing/document/factura_electronica.hpp"

#include <gtest/gtest.h>

#include "invoicing/cfd_test_support.hpp"
#include "invoicing/document/conformance_cases.hpp"
#include "invoicing/document/number_formats.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::invoicing {
namespace {

using testing::conformance_now;
using testing::FixedClock;
using testing::seal_set;

// A version that isn't recognised falls back to CFD 2.0, and that includes 3.0. The comparison
// allows a tiny difference, so 3.2000000001 still counts as 3.2 while 3.3 does not. The negative
// and the huge value check that neither the sign nor an overflow leads to a wrong match.
TEST(FacturaElectronicaTest, VersionCodes) {
    const struct {
        double version;
        std::uint8_t code;
    } cases[] = {{3.2, kCFDI32}, {2.2, kCFD22}, {2.0, kCFD20}, {3.0, kCFD20}, {0, kCFD20},
                 {3.2000000001, kCFDI32}, {3.3, kCFD20}, {-2.2, kCFD20}, {1e300, kCFD20}};
    for (const auto& c : cases) EXPECT_EQ(TFacturaElectronica3::VersionCFD(c.version), c.code) << c.version;
    EXPECT_EQ(TFacturaElectronica3(3.2).CFD.Raiz.version(), "3.2");
}

TEST(FacturaElectronicaTest, NumberAndDateTexts) {
    const struct {
        const char* pattern;
        double value;
        const char* text;
    } cases[] = {{"#0.000", 25, "25.000"},       {"#0.000000", 25, "25.000000"}, {"#0.00", 15.086207, "15.09"},
                 {"#0.00", 0.125, "0.13"},       {"#0.00", -0.125, "-0.13"},     {"#0.0000", 0.3488, "0.3488"},
                 {"#0.00", 1234567.891, "1234567.89"}, {"#0", 2.5, "3"}};
    // Halves round away from zero: 0.125, which a double holds exactly, gives 0.13 and its
    // negative gives -0.13, while 2.5 without decimals gives 3. The number of zeros after the
    // point sets the decimals, so trailing zeros are kept and no thousands separator appears.
    for (const auto& c : cases) EXPECT_EQ(FormatoNumero(c.pattern, c.value), c.text) << c.pattern << " " << c.value;
    EXPECT_EQ(FormatoFecha(to_ole_date(CivilTime{2017, 5, 9, 13, 5, 0, 0})), "2017-05-09T13:05:00");
    // Milliseconds are dropped, not rounded; rounding 23:59:59.999 would move the text to the next
    // day.
    EXPECT_EQ(FormatoFecha(to_ole_date(CivilTime{2017, 5, 9, 23, 59, 59, 999})), "2017-05-09T23:59:59");
}

// A document filled from the ordinary invoice of the conformance table after `change`.
template <class Change>
std::unique_ptr<TFacturaElectronica3> filled(double version, Change change) {
    // The change runs after the ordinary invoice is filled in and before the mapping, so it can
    // override any of its fields. Genera isn't called, so no certificate, key or output file is
    // needed.
    auto fe = std::make_unique<TFacturaElectronica3>(version);
    testing::conformance::ordinary(*fe);
    change(fe->Factura);
    fe->LlenaComprobante();
    return fe;
}

TEST(FacturaElectronicaTest, OptionalNodesAndTrimming) {
    using model::FE_TFactura;
    auto fe = filled(3.2, [](FE_TFactura& f) {
        // A zero discount must leave the attribute out rather than write it as 0.00.
        f.Descuento = 0;
        f.FolioFiscalOrig = 5;
        // The folio alone is not enough: with a zero amount the whole group of four attributes
        // stays out.
        f.MontoFolioFiscalOrig = 0;
        // A street alone doesn't make an issuing address, so the node must not appear.
        f.Emisor->ExpedidoEn->Calle = "Robles";
        // The series keeps its blanks, unlike the tax number below, which loses blanks, tabs and
        // line ends on both sides.
        f.Serie = " A ";
        f.Emisor->RFC = "\t EKU9003173C9 \r\n";
        f.Conceptos->at(0)->Cantidad = 25;
        f.Conceptos->at(0)->ValorUnitario = 15.086207;
        f.Conceptos->at(0)->CuentaPredial->Numero = "CP-1";
    });
    auto& raiz = fe->CFD.Raiz;
    EXPECT_FALSE(raiz.has_attribute("descuento"));
    for (const char* name : {"FolioFiscalOrig", "SerieFolioFiscalOrig", "FechaFolioFiscalOrig", "MontoFolioFiscalOrig"})
        EXPECT_FALSE(raiz.has_attribute(name)) << name;
    EXPECT_FALSE(raiz.Emisor().has_child("ExpedidoEn"));
    EXPECT_FALSE(raiz.has_attribute("noAprobacion"));
    EXPECT_EQ(raiz.serie(), " A ");
    EXPECT_EQ(raiz.Emisor().rfc(), "EKU9003173C9");
    EXPECT_EQ(raiz.formaDePago(), "Pago en una sola exhibicion");
    // The exchange rate has four decimals whatever its value, while quantities use three and
    // prices two unless the invoice sets other patterns.
    EXPECT_EQ(raiz.TipoCambio(), "1.0000");
    auto concepto = raiz.Conceptos().Items(0);
    EXPECT_EQ(concepto.cantidad(), "25.000");
    EXPECT_EQ(concepto.valorUnitario(), "15.09");
    EXPECT_EQ(concepto.CuentaPredial().numero(), "CP-1");
    EXPECT_EQ(raiz.Emisor().RegimenFiscal().Count(), 1);

    // CFD 2.0 carries the approval that its schema requires, and no regime.
    auto cfd20 = filled(2.0, [](FE_TFactura&) {});
    EXPECT_EQ(cfd20->CFD.Raiz.noAprobacion(), 49231);
    EXPECT_EQ(cfd20->CFD.Raiz.anoAprobacion(), 2010);
    // The ordinary invoice does set a regime, so the count of zero shows that the mapping skips it
    // for this version.
    EXPECT_EQ(cfd20->CFD.Raiz.Emisor().RegimenFiscal().Count(), 0);
    EXPECT_FALSE(cfd20->CFD.Raiz.has_attribute("Moneda"));
    // No retentions and no transfers: no totals.
    auto untaxed = filled(3.2, [](FE_TFactura& f) { f.Impuestos->Traslados->clear(); });
    // The model still holds a total of 129.6; with the transfer list empty the attribute is left
    // out in spite of it.
    EXPECT_FALSE(untaxed->CFD.Raiz.Impuestos().has_attribute("totalImpuestosTrasladados"));
}

TEST(FacturaElectronicaTest, TransferRates) {
    // An IEPS rate is written with four decimals when two would lose digits: 0.3488 and 0.1250
    // need them, while 0.35 and 16.00 do not. Other taxes keep two decimals, so the same 0.3488
    // becomes 0.35 for VAT.
    const struct {
        const char* impuesto;
        double tasa;
        const char* text;
    } cases[] = {{"IEPS", 0.3488, "0.3488"}, {"IEPS", 0.35, "0.35"}, {"IEPS", 16, "16.00"},
                 {"IEPS", 0.125, "0.1250"},  {"IVA", 0.3488, "0.35"}, {"IVA", 16, "16.00"}};
    for (const auto& c : cases) {
        auto fe = filled(3.2, [&](model::FE_TFactura& f) {
            f.Impuestos->Traslados->at(0)->Impuesto = c.impuesto;
            f.Impuestos->Traslados->at(0)->Tasa = c.tasa;
        });
        EXPECT_EQ(fe->CFD.Raiz.Impuestos().Traslados().Items(0).tasa(), c.text) << c.impuesto << " " << c.tasa;
    }
}

TEST(FacturaElectronicaTest, IneConditions) {
    // In an ordinary process the committee is written on the root, and the accounting number joins
    // it there for the national executive or goes into a child of the entity for the other
    // committees. The two campaign processes ignore a committee even when it is set, and write the
    // scope on the entity and the number in the child. A process name in another case matches
    // neither group, so these fields are left out.
    const struct {
        const char* proceso;
        const char* comite;
        bool root_comite;
        bool root_contabilidad;
        bool ambito;
        bool contabilidad_child;
    } cases[] = {
        {"Ordinario", "Ejecutivo Nacional", true, true, false, false},
        {"Ordinario", "Ejecutivo Estatal", true, false, false, true},
        {"Ordinario", "Directivo Estatal", true, false, false, true},
        {"Campaña", "Ejecutivo Nacional", false, false, true, true},
        {"Precampaña", "", false, false, true, true},
        {"ordinario", "Ejecutivo Nacional", false, false, false, false},  // exact comparison
    };
    for (const auto& c : cases) {
        auto fe = filled(3.2, [&](model::FE_TFactura& f) {
            f.ComplementoINE->Version = "1.1";
            f.ComplementoINE->TipoProceso = c.proceso;
            f.ComplementoINE->TipoComite = c.comite;
            f.ComplementoINE->IdContabilidad = 77;
            f.ComplementoINE->ClaveEntidad = "NLE";
            // Set in each case, so that its absence from a document comes from the conditions and
            // not from an empty field.
            f.ComplementoINE->Ambito = "Local";
        });
        ine11::IXMLINE ine = fe->CFD.RaizINE;
        const std::string name = std::string(c.proceso) + "/" + c.comite;
        EXPECT_EQ(ine.has_attribute("TipoComite"), c.root_comite) << name;
        EXPECT_EQ(ine.has_attribute("IdContabilidad"), c.root_contabilidad) << name;
        // Stops the test here if the entity is missing, since the lines below read item 0.
        ASSERT_EQ(ine.Count(), 1) << name;
        EXPECT_EQ(ine.Items(0).ClaveEntidad(), "NLE");
        EXPECT_EQ(ine.Items(0).has_attribute("Ambito"), c.ambito) << name;
        EXPECT_EQ(ine.Items(0).Count(), c.contabilidad_child ? 1 : 0) << name;
        // The child exists only in these cases, so reading its number must wait for this check.
        if (c.contabilidad_child) {
            EXPECT_EQ(ine.Items(0).Items(0).IdContabilidad(), 77);
        }
    }
}

TEST(FacturaElectronicaTest, AgregaIEPSJoinsTransfersByRateOnly) {
    TFacturaElectronica3 fe(3.2);
    auto& traslados = *fe.Factura.Impuestos->Traslados;
    fe.AgregaIEPS(0.3488, 10);
    // Same rate as before, so the amount is added to the existing transfer: 10 + 2.5 = 12.5.
    fe.AgregaIEPS(0.3488, 2.5);
    ASSERT_EQ(traslados.size(), 1u);
    EXPECT_EQ(traslados[0]->Impuesto, "IEPS");
    EXPECT_DOUBLE_EQ(traslados[0]->Importe, 12.5);
    fe.AgregaIEPS(0.35, 1);
    ASSERT_EQ(traslados.size(), 2u);
    auto& iva = invoicing::Add(traslados);
    iva.Impuesto = "IVA";
    iva.Tasa = 16;
    fe.AgregaIEPS(16, 4);  // a rate that a VAT transfer has goes onto it
    // The transfers are now 0.3488, 0.35 and the VAT at 16. The last call matches the third by
    // rate, so the count stays at 3 and the VAT amount rises from 0 to 4.
    EXPECT_EQ(traslados.size(), 3u);
    EXPECT_DOUBLE_EQ(traslados[2]->Importe, 4);
}

// Gives each test its own temporary folder and a clock fixed at conformance_now(), so that a
// certificate's validity doesn't depend on the day the tests run.
class GeneraTest : public ::testing::Test {
protected:
    FixedClock clock{conformance_now()};
    testing::TempFolder folder;

    // Returns a filled document that has not been generated yet; a test can still replace a path
    // before it calls Genera.
    std::unique_ptr<TFacturaElectronica3> document(const std::string& set_name) {
        const auto& set = seal_set(set_name);
        auto fe = std::make_unique<TFacturaElectronica3>(3.2, clock);
        fe->ArchivoCertificado = set.certificate_file;
        fe->ArchivoLlave = set.key_file;
        fe->ArchivoXML = folder.file("factura.xml");
        testing::conformance::ordinary(*fe);
        return fe;
    }
};

TEST_F(GeneraTest, AnUnreadableKeyStopsBeforeTheSeal) {
    auto fe = document("EKU9003173C9");
    // Replaces the good key path. The failure is reported through Respuesta with the path in the
    // message, not thrown, and neither a seal nor a file is left behind.
    fe->ArchivoLlave = folder.file("missing.key");
    fe->Genera();
    EXPECT_FALSE(fe->Respuesta.Accepted);
    EXPECT_EQ(fe->Respuesta.Mensaje, "ERROR: No se pudo leer la llave privada (" + folder.file("missing.key") + ")");
    EXPECT_FALSE(fe->CFD.Raiz.has_attribute("sello"));
    EXPECT_TRUE(fe->Factura.Sello.empty());
    EXPECT_FALSE(std::filesystem::exists(fe->ArchivoXML));
}

TEST_F(GeneraTest, AMissingCertificateRaisesBeforeWriting) {
    auto fe = document("EKU9003173C9");
    fe->ArchivoCertificado = folder.file("missing.cer");
    // Unlike an unreadable key, a missing certificate throws, so callers of Genera have to handle
    // both an exception and a refusal in Respuesta.
    EXPECT_THROW(fe->Genera(), Error);
    EXPECT_FALSE(fe->CFD.Raiz.has_attribute("noCertificado"));
    EXPECT_FALSE(std::filesystem::exists(fe->ArchivoXML));
}

TEST_F(GeneraTest, ARefusedSealStillCompletesAndSavesTheDocument) {
    // This set's certificate is outside its validity at the fixed clock, which makes the seal be
    // refused.
    auto fe = document("CSD01_AAA010101AAA");
    fe->Genera();
    EXPECT_FALSE(fe->Respuesta.Accepted);
    EXPECT_EQ(fe->Respuesta.Mensaje, "Certificado fuera de vigencia");
    EXPECT_TRUE(fe->Factura.Sello.empty());
    EXPECT_EQ(fe->Factura.NoCertificado, "20001000000200001428");  // written when the certificate was read
    // The string is built even though no seal follows; the 30 characters end inside the word
    // ingreso. Callers must look at Accepted, because a saved file alone doesn't mean the document
    // was sealed.
    EXPECT_EQ(fe->Factura.CadenaOriginal.substr(0, 30), "||3.2|2026-05-30T09:15:07|ingr");
    EXPECT_EQ(testing::read_file(fe->ArchivoXML), fe->CFD.Texto());
}

TEST_F(GeneraTest, GuardaXMLWritesTheTextAsGiven) {
    auto fe = document("EKU9003173C9");
    // The cfdi prefix is not declared in this text, which the XML parser would reject, so the test
    // passes only if the text is written without being parsed. Genera isn't needed first.
    const std::string stamped = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cfdi:Comprobante a=\"Łódź\"/>\n";
    fe->GuardaXML(stamped);
    EXPECT_EQ(testing::read_file(fe->ArchivoXML), stamped);
}

}  // namespace
}  // namespace zelvantas::invoicing
