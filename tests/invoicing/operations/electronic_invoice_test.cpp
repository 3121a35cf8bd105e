// The electronic document of a stored invoice against the node service's stand-in, on both
// databases: the stamp's outcomes, the documents of every kind checked with the tax authority's
// schemas and stylesheets, the refusals that write nothing, and the INE parameter reader.
#include "invoicing/operations/electronic_invoice.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "invoicing/document/bindings/schema_check.hpp"
#include "invoicing/document/bindings/xml_document.hpp"
#include "invoicing/invoice_test_support.hpp"
#include "platform/system/text_file.hpp"
#include "support/driver_cases.hpp"

namespace zelvantas::invoicing::generation {
namespace {

using namespace testing::invoicing_rows;
using LibraryNodo::N_TAuth;
using testing::NodeAnswers;

NodeAnswers stamp_answer(bool accepted, const std::string& mensaje) {
    NodeAnswers a;
    a.timbre->Auth = N_TAuth{0, mensaje, accepted, false};
    // The stamp fields are filled for a refused answer too, so the "refused" case of StampOutcomes
    // shows that a UUID and an XML that did arrive are not stored when Auth rejects the stamp.
    a.timbre->SelloSAT = "SELLO-SAT";
    a.timbre->NoCertificadoSAT = "30001000000400002495";
    a.timbre->SelloCFD = "SELLO-CFD";
    a.timbre->FechaTimbrado = 46188.5;
    a.timbre->UUID = "6F0C1C2E-0000-4000-8000-000000000001";
    a.timbre->XML = "<cfdi:Comprobante Timbrado=\"1\"/>";
    a.timbre->CadenaTimbre = "||1.0|6F0C||";
    return a;
}

class ElectronicInvoice : public testing::InvoicingTest {
protected:
    // Calls the operation in process with a fresh call context, not through the proxy. The tar
    // argument is given only by the kind 6 case.
    LibraryZelvantas::Z_TRespuestaMensaje generate(int FacturaID, const std::string& tar = "") {
        runtime::CallContext call = context();
        return GeneraFacturaElectronica(call, FacturaID, tar);
    }
    // The marker "<no row>" keeps a missing invoice apart from an empty column; otherwise a check
    // for "" would pass for an invoice that was never stored.
    std::string column(int FacturaID, const std::string& name) const {
        const auto found = texts("SELECT " + name + " FROM Factura WHERE FacturaID = " + std::to_string(FacturaID));
        return found.empty() ? "<no row>" : found.front().front();
    }
    // A missing folder counts as empty and subfolders are ignored: only a regular file at some
    // depth gives false.
    bool xml_folder_empty() const {
        const std::filesystem::path xml = std::filesystem::path(folder_.path()) / "xml";
        if (!std::filesystem::exists(xml)) return true;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(xml))
            if (entry.is_regular_file()) return false;
        return true;
    }
};

TEST_P(ElectronicInvoice, StampOutcomes) {
    NodeAnswers no_answer;
    // Removes the timbre altogether, unlike a refusal, which still brings an Auth with its
    // message.
    no_answer.timbre = {};
    const struct {
        const char* name;
        int serie_id;
        const char* serie;
        NodeAnswers answers;
        bool accepted;
        int codigo;
        const char* mensaje;  // empty: not checked beyond being empty for an accepted stamp
        // Being accepted, stamped and sent are separate outcomes: version 2.2 is accepted without
        // being sent or stamped, while a refused or unanswered request is sent but leaves no
        // stamp.
        bool stamped;
        bool sent;
    } cases[] = {
        {"accepted", kSerieA, "A", stamp_answer(true, "TIMBRADO"), true, 0, "", true, true},
        {"refused", kSerieA, "A", stamp_answer(false, "CFDI RECHAZADO"), false, 1, "CFDI RECHAZADO", false, true},
        {"no answer", kSerieA, "A", no_answer, false, 1, nullptr, false, true},
        {"seal failed", kSerieC, "C", stamp_answer(true, "TIMBRADO"), false, 0, nullptr, false, false},
        {"version 2.2", kSerieB, "B", stamp_answer(true, "TIMBRADO"), true, 0, "", false, false},
    };
    int id = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node().set_answers(c.answers);
        // The node's list keeps growing over the cases, so the check below compares with the count
        // taken here.
        const std::size_t calls = node().received().size();
        // Ids run from 501 to 505 and also serve as folios, which gives each case its own XML
        // file.
        ++id;
        // The version must agree with the series: B issues 2.2, which never reaches the node, and
        // the others 3.2.
        const double version = c.serie_id == kSerieB ? 2.2 : 3.2;
        store_invoice(id, c.serie_id, c.serie, id, 1, version);
        const auto respuesta = generate(id);
        EXPECT_EQ(respuesta.Accepted, c.accepted) << respuesta.Mensaje;
        EXPECT_EQ(respuesta.Codigo, c.codigo);
        // A null mensaje leaves the wording open but still demands some text, as for the missing
        // answer and the failed seal.
        if (c.mensaje) {
            EXPECT_EQ(respuesta.Mensaje, c.mensaje);
        } else {
            EXPECT_FALSE(respuesta.Mensaje.empty());
        }
        EXPECT_EQ(node().received().size(), calls + (c.sent ? 1 : 0));
        // The document is recorded whatever the stamp's outcome; the stamp only with one.
        EXPECT_FALSE(column(id, "CadenaOriginal").empty());
        // Only series C fails to seal. Its original string and file are still written, but the
        // SelloDigital column is empty and the file has no sello attribute.
        const bool sealed = c.serie_id != kSerieC;
        EXPECT_EQ(column(id, "SelloDigital").empty(), !sealed);
        EXPECT_EQ(column(id, "UUID"), c.stamped ? "6F0C1C2E-0000-4000-8000-000000000001" : "");
        const std::string file = text_file::read_all(xml_file(c.serie, id));
        if (c.stamped) {
            // A stamp replaces the generated document with the node's XML, in the file and in the
            // XML column alike.
            EXPECT_EQ(file, "<cfdi:Comprobante Timbrado=\"1\"/>");
            EXPECT_EQ(column(id, "XML"), file);
        } else {
            EXPECT_NE(file.find("Comprobante"), std::string::npos);
            EXPECT_EQ(file.find("sello=\"") != std::string::npos, sealed);
        }
    }
    // The request carries the sealed document and the account.
    const auto sent = node().received();
    // Stops the test on an empty list, since front() on it would be undefined behaviour. The first
    // request is that of the "accepted" case in series A.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().operation, "CFD_TimbraXML");
    EXPECT_EQ(sent.front().factura.Serie, "A");
    EXPECT_EQ(sent.front().factura.RFC, "EKU9003173C9");
    EXPECT_NE(sent.front().factura.XML.find("<cfdi:Comprobante"), std::string::npos);
}

// Every kind the writer issues gives a document that the tax authority's schema accepts, whose
// original string is the stylesheet's and whose seal verifies with the issuer's certificate.
TEST_P(ElectronicInvoice, DocumentsOfEveryKindPassTheChecks) {
    // The node refuses on purpose: an accepted stamp would overwrite the file with the short XML
    // of stamp_answer, and the schema check needs the generated document.
    node().set_answers(stamp_answer(false, "RECHAZADO"));
    // Kinds 3 and 5 are refused without loads, so one load goes to invoice 603 and another to 605.
    // These ids must match the 600 + kind computed in the loop.
    run("UPDATE Consumo SET FacturaID = 603 WHERE ConsumoID IN (SELECT MIN(ConsumoID) FROM Consumo WHERE "
        "ClienteID = 100 AND ProductoID <= 3)");
    run("UPDATE Consumo SET FacturaID = 605 WHERE ConsumoID IN (SELECT MAX(ConsumoID) FROM Consumo WHERE "
        "ClienteID = 100 AND ProductoID <= 3)");
    const struct {
        int kind;
        bool ine;
    } cases[] = {{1, false}, {3, false}, {4, false}, {5, false}, {6, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.ine ? " INE" : ""));
        // Kind 1 appears twice: 601 without the complement, 611 with it.
        const int id = 600 + c.kind + (c.ine ? 10 : 0);
        // The parameters are stored in every case; ComplementoID alone switches the complement on.
        run(std::string("UPDATE Cliente SET ComplementoID = ") + (c.ine ? "1" : "0") +
            ", ComplementoParametros = '<INE Campo=\"TipoProceso\" Valor=\"Ordinario\"/>"
            "<INE Campo=\"TipoComite\" Valor=\"Ejecutivo Nacional\"/><INE Campo=\"IdContabilidad\" Valor=\"123\"/>"
            "<INE Campo=\"ClaveEntidad\" Valor=\"NLE\"/>' WHERE ClienteID = 100");
        store_invoice(id, kSerieA, "A", id, c.kind, 3.2);
        const auto respuesta = generate(id, c.kind == 6 ? "617" : "");
        // Codigo 1 is the node's refusal, so the document was built and sent; a refusal before
        // sending would give 2.
        EXPECT_EQ(respuesta.Codigo, 1) << respuesta.Mensaje;
        const std::string text = text_file::read_all(xml_file("A", id));
        const XmlDocument document = XmlDocument::parse(text);
        EXPECT_EQ(testing::schema_errors(document, testing::schema_of(kCFDI32)), "");
        const std::string cadena = column(id, "CadenaOriginal");
        // The string recomputed from the file must equal the stored column, and the seal is then
        // verified over that column, which ties file, column and seal together.
        EXPECT_EQ(testing::xslt_original_string(text, kCFDI32), cadena);
        EXPECT_TRUE(testing::seal_verifies(cadena, column(id, "SelloDigital"),
                                           testing::seal_set("EKU9003173C9").certificate_base64, EVP_sha1()));
        if (c.kind == 6) {
            EXPECT_NE(text.find("TAR=\"617\""), std::string::npos);
        }
        if (c.ine) {
            EXPECT_NE(text.find("IdContabilidad=\"123\""), std::string::npos);
        }
    }
}

TEST_P(ElectronicInvoice, RefusalsWriteNothing) {
    // The node would accept, so a request that slipped through would be answered and also show up
    // in received().
    node().set_answers(stamp_answer(true, "TIMBRADO"));
    const struct {
        const char* name;
        int FacturaID;
        int serie_id;
        const char* serie;
        int kind;
        double version;
        const char* parametros;  // non-null: the customer carries the INE complement
        const char* mensaje;
    } cases[] = {
        {"no data", 0, 0, "", 0, 0, nullptr, "ERROR: No se encontraron los datos de la factura"},
        {"kind 3 without loads", 701, kSerieA, "A", 3, 3.2, nullptr,
         "ERROR: La factura no tiene consumos para el complemento"},
        {"kind 5 without loads", 702, kSerieA, "A", 5, 3.2, nullptr,
         "ERROR: La factura no tiene consumos para el complemento"},
        {"INE without comite", 703, kSerieA, "A", 1, 3.2, "<INE Campo=\"TipoProceso\" Valor=\"Ordinario\"/>"
                                                          "<INE Campo=\"ClaveEntidad\" Valor=\"NLE\"/>",
         "ERROR: Falta el parámetro INE TipoComite"},
        {"INE without process", 704, kSerieA, "A", 1, 3.2, "", "ERROR: Falta el parámetro INE TipoProceso"},
        {"version 3.3", 705, kSerieV, "V", 1, 3.3, nullptr, "ERROR: Versión de CFD no soportada"},
        {"kind 6 on 2.2", 706, kSerieB, "B", 6, 2.2, nullptr, "ERROR: El complemento requiere CFDI 3.2"},
        {"kind 5 on 2.2", 707, kSerieB, "B", 5, 2.2, nullptr, "ERROR: El complemento requiere CFDI 3.2"},
        {"INE on 2.2", 708, kSerieB, "B", 1, 2.2, "<INE Campo=\"TipoProceso\" Valor=\"Ordinario\"/>",
         "ERROR: El complemento requiere CFDI 3.2"},
        {"series as a path", 709, kSerieRuta, "../x", 1, 3.2, nullptr, "ERROR: Serie no valida para el archivo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites the customer for each case, so one case's complement does not reach the next.
        // An empty parametros still sets ComplementoID to 1: case 704 therefore fails on
        // TipoProceso, while 703 has that one and fails on TipoComite.
        run(std::string("UPDATE Cliente SET ComplementoID = ") + (c.parametros ? "1" : "0") +
            ", ComplementoParametros = '" + (c.parametros ? c.parametros : "") + "' WHERE ClienteID = 100");
        // FacturaID 0 stands for an invoice that does not exist: nothing is stored, and the column
        // check below is skipped.
        if (c.FacturaID != 0) store_invoice(c.FacturaID, c.serie_id, c.serie, 1, c.kind, c.version);
        const auto respuesta = generate(c.FacturaID);
        EXPECT_FALSE(respuesta.Accepted);
        EXPECT_EQ(respuesta.Codigo, 2);
        EXPECT_EQ(respuesta.Mensaje, c.mensaje);
        if (c.FacturaID != 0) {
            EXPECT_EQ(column(c.FacturaID, "CadenaOriginal"), "");
        }
    }
    EXPECT_TRUE(node().received().empty());
    EXPECT_TRUE(xml_folder_empty());
    // The series "../x" would lead out of the xml folder to a sibling named x, where
    // xml_folder_empty does not look.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_.path()) / "x"));
}

// Repeats each TEST_P of the fixture per driver; the plain TEST cases below run once.
INSTANTIATE_TEST_SUITE_P(Drivers, ElectronicInvoice, testing::kBothDrivers, testing::driver_case_name);

TEST(ComplementoParametroTest, ReadsEmptyElementsOnly) {
    const std::string parametros =
        "<INE Campo=\"TipoProceso\" Valor=\"Ordinario\"/><INE Campo='Ambito' Valor='Local &amp; Federal' />"
        "<INE Campo=\"TipoComite\" Valor=\"Ejecutivo\"></INE><ine Campo=\"ClaveEntidad\" Valor=\"NLE\"/>"
        "<INE Valor=\"7\" Campo=\"IdContabilidad\"/><INE Campo=\"TipoProceso\" Valor=\"Campaña\"/>";
    // The first of two TipoProceso elements wins. Either quote style and either attribute order is
    // read, and &amp; is decoded. An element with a separate closing tag, a lower-case ine or a
    // name in other letter case gives "".
    const struct {
        const char* name;
        const char* value;
    } cases[] = {{"TipoProceso", "Ordinario"}, {"Ambito", "Local & Federal"}, {"TipoComite", ""},
                 {"ClaveEntidad", ""},         {"IdContabilidad", "7"},        {"tipoproceso", ""},
                 {"Nada", ""}};
    for (const auto& c : cases) EXPECT_EQ(ComplementoParametro(parametros, c.name), c.value) << c.name;
    EXPECT_EQ(ComplementoParametro("", "TipoProceso"), "");
    // An element cut off before its end gives "" as well, not an error.
    EXPECT_EQ(ComplementoParametro("<INE Campo=\"TipoProceso\"", "TipoProceso"), "");
}

TEST(ComplementoParametroTest, SeriesAndTARChecks) {
    // An empty series is allowed. A dot, slash, colon or non-ASCII letter is enough to refuse one.
    for (const char* serie : {"A", "FAC-01", "Serie_B", "A B", ""}) EXPECT_TRUE(SerieValidaParaArchivo(serie)) << serie;
    for (const char* serie : {"../x", "a/b", "C:", "A.B", "Ñ"}) EXPECT_FALSE(SerieValidaParaArchivo(serie)) << serie;
    for (const char* tar : {"617", "602", "698"}) EXPECT_TRUE(TARValida(tar)) << tar;
    // Three digits starting with 6 are not enough: "600" is refused while "602" passes.
    for (const char* tar : {"002", "003", "", "6170", "600"}) EXPECT_FALSE(TARValida(tar)) << tar;
}

}  // namespace
}  // namespace zelvantas::invoicing::generation
