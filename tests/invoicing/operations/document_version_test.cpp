// The document version of an invoice, on both databases: its series' when the series has one,
// otherwise its issuer's; the same rule for the invoices the writer stores, for stamping an
// invoice stored without a version, and for the issuers whose stamp balance is asked for.
#include <gtest/gtest.h>

#include "invoicing/invoice_test_support.hpp"

namespace zelvantas::invoicing {
namespace {

using namespace LibraryZelvantas;
using namespace testing::invoicing_rows;

class DocumentVersion : public testing::InvoicingTest {
protected:
    void configure(runtime::TServerDataModule& module) const override { module.FacturaElectronica = true; }
    void SetUp() override {
        InvoicingTest::SetUp();
        if (IsSkipped()) return;
        testing::NodeAnswers refused;
        refused.timbre->Auth = LibraryNodo::N_TAuth{0, "RECHAZADO", false, false};
        node().set_answers(refused);
    }
    void versions(int SerieID, const std::string& serie, const std::string& emisor) const {
        run("UPDATE FE_Serie SET SATVersion = " + serie + " WHERE SerieID = " + std::to_string(SerieID));
        run("UPDATE FE_RazonSocial SET SATVersion = " + emisor + " WHERE RazonSocialID = 1");
    }
    std::size_t stamp_requests() {
        std::size_t n = 0;
        for (const auto& call : node().received()) n += call.operation == "CFD_TimbraXML";
        return n;
    }
};

TEST_P(DocumentVersion, SeriesVersionElseIssuers) {
    const struct {
        const char* name;
        int SerieID;
        const char* serie_version;
        const char* issuer_version;
        double stored;
        int code;
        const char* mensaje;
        bool stamped;  // sent to the node service (refused there)
    } cases[] = {
        {"series without a version", kSerieA, "0", "3.2", 3.2, 1, "RECHAZADO", true},
        {"series version NULL", kSerieA, "NULL", "3.2", 3.2, 1, "RECHAZADO", true},
        {"the series' version first", kSerieB, "2.2", "3.2", 2.2, 0, "", false},
        {"neither has one", kSerieA, "0", "0", 0, 2, "ERROR: Versión de CFD no soportada", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        versions(c.SerieID, c.serie_version, c.issuer_version);
        const std::size_t before = stamp_requests();
        const auto r = proxy().FacturaCupon(116, kCliente, 1, 9, c.SerieID, 1, 1, "");
        EXPECT_EQ(r->Code, c.code);
        EXPECT_EQ(r->Mensaje, c.mensaje);
        EXPECT_EQ(r->Accepted, c.code == 0);
        EXPECT_EQ(number("SELECT Version FROM Factura WHERE SerieID = " + std::to_string(c.SerieID) +
                         " AND Folio = " + std::to_string(r->Fin)),
                  c.stored);
        EXPECT_EQ(stamp_requests(), before + (c.stamped ? 1 : 0));
    }
}

TEST_P(DocumentVersion, StampingAndBalanceFollowTheSameRule) {
    // Stored without a version, on a series without one, of an issuer of CFDI 3.2: a CFDI.
    versions(kSerieA, "0", "3.2");
    store_invoice(960, kSerieA, "A", 960, 1, 0);
    const auto timbre = proxy().CFDI_TimbraFactura(960);
    EXPECT_EQ(timbre->Codigo, 1);
    EXPECT_EQ(timbre->Mensaje, "RECHAZADO");
    EXPECT_EQ(stamp_requests(), 1u);

    // Issuers without a version of their own whose series issue CFDI 3.2 are asked for (the
    // fleet fixture's issuer 90 among them).
    versions(kSerieA, "3.2", "0");
    const auto saldo = proxy().CFDI_SaldoTimbres();
    ASSERT_EQ(saldo->Lista->size(), 3u);
    EXPECT_EQ(saldo->Lista->at(0)->RFC, "EKU9003173C9");
    EXPECT_EQ(saldo->Lista->at(1)->RFC, "AAA010101AAA");
    EXPECT_EQ(saldo->Lista->at(2)->RFC, "GZD010101AB1");
}

INSTANTIATE_TEST_SUITE_P(Drivers, DocumentVersion, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::invoicing
