// Batch invoicing over the wire on both databases: fixed-point totals with their movement and
// balance document, one invoice per VAT rate, the selection by loads, parallel runs that bill
// each load once, a failure part-way that leaves nothing, a long ticket list, refusals before
// storing; and with stamping on, a load recorded mid-run and a run whose first stamp is refused.
#include "invoicing/operations/batch_invoices.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "invoicing/invoice_test_support.hpp"
#include "support/own_proxy.hpp"
#include "support/test_poll_clock.hpp"

namespace zelvantas::invoicing::batch {
namespace {

using namespace LibraryZelvantas;
using namespace testing::invoicing_rows;

constexpr int kGrupo = 9;

class BatchInvoices : public testing::InvoicingTest {
protected:
    void SetUp() override {
        InvoicingTest::SetUp();
        if (IsSkipped()) return;
        run("INSERT INTO Cliente (ClienteID, Nombre, GrupoFacturarID, FormaPagoID, PlazoPago, NumCtaPago) VALUES "
            "(700, 'UNO', 9, 1, 10, '45'), (701, 'DOS', 9, 1, 0, '')");
    }
    void load(int ConsumoID, int ClienteID, int EstacionID, double importe, const std::string& tarjeta = "5555000011112222") {
        run("INSERT INTO Consumo (ConsumoID, SecuenciaVenta, ClienteID, EstacionID, FechaMovimiento, FechaCarga, "
            "ProductoID, Cantidad, Precio, Importe, Facturado, FacturaID, Tarjeta) VALUES (" +
            std::to_string(ConsumoID) + ", " + std::to_string(ConsumoID) + ", " + std::to_string(ClienteID) + ", " +
            std::to_string(EstacionID) + ", '2026-06-10 08:00:00', '2026-06-10 08:00:00', 7, 1, " +
            std::to_string(importe) + ", " + std::to_string(importe) + ", 0, 0, '" + tarjeta + "')");
    }
    std::unique_ptr<TMSGRespuesta> generar(TServiceZelvantas_Proxy& client) {
        const double corte = to_ole_date(CivilTime{2026, 6, 15, 0, 0, 0, 0});
        auto r = client.GenerarFacturas("1", 1, corte, corte, kGrupo, true, true, true, 5, kSerieA, 1);
        return std::make_unique<TMSGRespuesta>(*r);
    }
    // Customer 700's loads of product 7, cut and booked on 2026-06-15, into series A.
    static Z_ParametrosFacturacion customer_run() {
        Z_ParametrosFacturacion p;
        p.ClienteID = 700;
        p.FechaCorte = p.FechaContable = to_ole_date(CivilTime{2026, 6, 15, 0, 0, 0, 0});
        p.SerieID = kSerieA;
        p.LeyendaID = 1;
        p.Productos = "@7@";
        return p;
    }
    double billed(int ConsumoID) const {
        return number("SELECT FacturaID FROM Consumo WHERE ConsumoID = " + std::to_string(ConsumoID));
    }
};

TEST_P(BatchInvoices, FixedPointTotalsWithMovementAndDocument) {
    load(95001, 700, 1, 33.3333);
    load(95002, 700, 1, 66.6667);
    const auto r = generar(proxy());
    EXPECT_TRUE(r->Accepted) << r->Mensaje;
    EXPECT_EQ(r->Code, 0);
    EXPECT_EQ(r->Ini, 15);
    EXPECT_EQ(r->Fin, 15);
    const int factura = int(billed(95001));
    EXPECT_EQ(billed(95002), factura);
    // Written by hand: 86.21 + 13.79 = 100.00; the writer recomputes the header from the lines.
    EXPECT_EQ(number("SELECT Total FROM Factura WHERE FacturaID = " + std::to_string(factura)), 100);
    EXPECT_EQ(texts("SELECT Tickets, NumCtaPago FROM Factura WHERE FacturaID = " + std::to_string(factura)),
              (std::vector<std::vector<std::string>>{{"95001,95002", "0045"}}));
    const std::string movimiento =
        "(SELECT MovimientoID FROM Factura WHERE FacturaID = " + std::to_string(factura) + ")";
    EXPECT_EQ(numbers("SELECT Cargo FROM Movimiento WHERE MovimientoID = " + movimiento),
              (std::vector<std::vector<double>>{{100}}));
    EXPECT_EQ(texts("SELECT Referencia, TipoMovimientoID FROM Movimiento WHERE MovimientoID = " + movimiento),
              (std::vector<std::vector<std::string>>{{"FACTURA: A15", "FAC"}}));
    EXPECT_EQ(numbers("SELECT Cargo FROM SaldoDocumento WHERE MovimientoID = " + movimiento),
              (std::vector<std::vector<double>>{{100}}));
    EXPECT_EQ(texts("SELECT Referencia FROM SaldoDocumento WHERE MovimientoID = " + movimiento),
              (std::vector<std::vector<std::string>>{{"FACTURA: A15"}}));
}

TEST_P(BatchInvoices, OneInvoicePerCustomerAndRate) {
    load(95011, 700, 1, 116);  // 16 %
    load(95012, 700, 3, 111);  // 11 %
    load(95013, 701, 1, 58);
    load(95014, 701, 1, 50, "0005123");  // a coupon load: billed, the customer bills coupons too
    const auto r = generar(proxy());
    EXPECT_TRUE(r->Accepted);
    EXPECT_EQ(r->Ini, 15);
    EXPECT_EQ(r->Fin, 17);
    EXPECT_NE(billed(95011), billed(95012));
    EXPECT_EQ(billed(95013), billed(95014));
    EXPECT_EQ(numbers("SELECT IVA FROM Factura WHERE FacturaID IN (" + std::to_string(int(billed(95011))) + ", " +
                      std::to_string(int(billed(95012))) + ") ORDER BY IVA"),
              (std::vector<std::vector<double>>{{11}, {16}}));
}

TEST_P(BatchInvoices, CouponLoadsLeftOutForCustomersBillingThemApart) {
    run("UPDATE Cliente SET FacturaConsumoCupon = 1 WHERE ClienteID = 700");
    load(95021, 700, 1, 100);
    load(95022, 700, 1, 50, "0005123");
    load(95023, 700, 1, 50, "GRUPO CUPONES");
    load(95024, 700, 1, 50, "");  // no reference: not a coupon
    EXPECT_TRUE(generar(proxy())->Accepted);
    EXPECT_GT(billed(95021), 0);
    EXPECT_EQ(billed(95022), 0);
    EXPECT_EQ(billed(95023), 0);
    EXPECT_EQ(billed(95024), billed(95021));
}

TEST_P(BatchInvoices, ParallelRunsBillEachLoadOnce) {
    for (int i = 0; i < 6; ++i) load(95100 + i, i % 2 ? 700 : 701, 1 + 2 * (i % 3 == 0), 100 + i);
    std::vector<TMSGRespuesta> answers(2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([this, &answers, i] {
            testing::OwnProxy client(server().port());
            answers[i] = *generar(client.proxy);
        });
    }
    for (auto& t : threads) t.join();
    // Every load belongs to one invoice, each invoice's total is its loads', one movement each.
    EXPECT_EQ(number("SELECT COUNT(*) FROM Consumo WHERE ConsumoID BETWEEN 95100 AND 95105 AND Facturado = 1"), 6);
    const auto totals = numbers(
        "SELECT Factura.Total, SUM(Consumo.Importe) FROM Factura JOIN Consumo ON Consumo.FacturaID = Factura.FacturaID "
        "WHERE Consumo.ConsumoID BETWEEN 95100 AND 95105 GROUP BY Factura.FacturaID, Factura.Total");
    EXPECT_EQ(totals.size(), 4u);  // two customers, two rates
    for (const auto& row : totals) EXPECT_NEAR(row[0], row[1], 1e-9);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Movimiento WHERE TipoMovimientoID = 'FAC' AND ClienteID IN (700, 701)"), 4);
    EXPECT_EQ(number("SELECT COUNT(DISTINCT Folio) FROM Factura WHERE SerieID = 1 AND Folio >= 15"), 4);
}

TEST_P(BatchInvoices, AFailureAfterTheLinesLeavesNothing) {
    load(95031, 700, 1, 116);
    // The movement's key is taken already: its insert fails after the lines and the marking.
    const double next = counter("MovimientoID");
    run("INSERT INTO Movimiento (MovimientoID, Cargo, ClienteID) VALUES (" + std::to_string(int(next > 0 ? next : 1)) +
        ", 1, 0)");
    EXPECT_ANY_THROW(generar(proxy()));
    EXPECT_EQ(billed(95031), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Factura WHERE ClienteID = 700"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Movimiento WHERE ClienteID = 700"), 0);
    EXPECT_EQ(number("SELECT Folio FROM FE_Serie WHERE SerieID = 1"), 15);
}

TEST_P(BatchInvoices, SelectedLoads) {
    load(95041, 700, 1, 116);
    load(95042, 700, 1, 58);
    load(95043, 700, 1, 10);
    Z_ParametrosFacturacion p;
    p.ClienteID = 700;
    p.FechaContable = to_ole_date(CivilTime{2026, 6, 15, 0, 0, 0, 0});
    p.SerieID = kSerieA;
    p.LeyendaID = 1;
    auto vacio = proxy().GeneraFacturaXConsumo(p);
    EXPECT_FALSE(vacio->Accepted);
    EXPECT_EQ(vacio->Mensaje, "ERROR: No hay datos para procesar");
    p.Consumos->push_back(95041);
    p.Consumos->push_back(95042);
    auto r = proxy().GeneraFacturaXConsumo(p);
    EXPECT_TRUE(r->Accepted) << r->Mensaje;
    EXPECT_EQ(r->Ini, 15);
    EXPECT_EQ(billed(95041), billed(95042));
    EXPECT_EQ(billed(95043), 0);
    // The same loads again: already billed, nothing to do; they stay on their invoice.
    const double factura = billed(95041);
    r = proxy().GeneraFacturaXConsumo(p);
    EXPECT_EQ(r->Mensaje, "ERROR: No hay datos para procesar");
    EXPECT_EQ(billed(95041), factura);
}

// A customer with 50 loads: its ticket list is longer than any fixed column, and the customers
// after it are billed too.
TEST_P(BatchInvoices, FiftyLoadsInOneInvoice) {
    double suma = 0;
    for (int i = 0; i < 50; ++i) {
        load(95300 + i, 700, 1, 10 + i);
        suma += 10 + i;
    }
    load(95399, 701, 1, 58);
    const auto r = generar(proxy());
    EXPECT_TRUE(r->Accepted) << r->Mensaje;
    EXPECT_EQ(r->Code, 0);
    EXPECT_EQ(r->Fin, 16);
    std::string tickets;
    for (int i = 0; i < 50; ++i) tickets += (i ? "," : "") + std::to_string(95300 + i);
    const std::string factura = std::to_string(int(billed(95300)));
    EXPECT_EQ(texts("SELECT Tickets FROM Factura WHERE FacturaID = " + factura),
              (std::vector<std::vector<std::string>>{{tickets}}));
    EXPECT_EQ(number("SELECT Total FROM Factura WHERE FacturaID = " + factura), suma);
    EXPECT_GT(billed(95399), 0);
}

// A line priced 0 is refused before anything is stored, and every batch operation says so alike:
// not accepted, Code -1, the refusal's text, no folio named or used, the load still pending.
TEST_P(BatchInvoices, ZeroPriceRefusedAlikeByEveryOperation) {
    load(95051, 700, 1, 100);
    run("UPDATE Consumo SET Precio = 0 WHERE ConsumoID = 95051");
    Z_ParametrosFacturacion p = customer_run();
    p.Consumos->push_back(95051);
    const struct {
        const char* name;
        std::function<TMSGRespuesta()> call;
    } cases[] = {
        {"GenerarFacturas", [&] { return *generar(proxy()); }},
        {"GeneraFacturasXCliente", [&] { return *proxy().GeneraFacturasXCliente(p); }},
        {"GeneraFacturaXConsumo", [&] { return *proxy().GeneraFacturaXConsumo(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TMSGRespuesta r = c.call();
        EXPECT_FALSE(r.Accepted);
        EXPECT_EQ(r.Code, -1);
        EXPECT_EQ(r.Mensaje, "ERROR: Precio en cero para el producto 7");
        EXPECT_EQ(r.Ini, 0);
        EXPECT_EQ(r.Fin, 0);
        EXPECT_EQ(number("SELECT Folio FROM FE_Serie WHERE SerieID = 1"), 15);
        EXPECT_EQ(billed(95051), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM Factura WHERE ClienteID = 700"), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM Movimiento WHERE ClienteID = 700"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, BatchInvoices, testing::kBothDrivers, testing::driver_case_name);

// Batch invoicing with electronic invoicing on: every invoice is stamped by the node service's
// stand-in while the run goes on, and the test acts while the node service holds a request.
class BatchStamping : public BatchInvoices {
protected:
    void configure(runtime::TServerDataModule& module) const override { module.FacturaElectronica = true; }
    testing::ServerOptions options() const override {
        testing::ServerOptions options = BatchInvoices::options();
        options.prepare = [prepare = options.prepare](runtime::ServerEnvironment& environment) {
            prepare(environment);
            // A request waits for its answer however long the test holds it (bounded).
            environment.siblings.node.poll_clock = std::make_shared<testing::TestPollClock>(std::chrono::seconds(30));
        };
        return options;
    }
    static testing::NodeAnswers stamp(bool accepted, const std::string& mensaje) {
        testing::NodeAnswers a;
        a.timbre->Auth = LibraryNodo::N_TAuth{0, mensaje, accepted, false};
        if (accepted) {
            a.timbre->SelloSAT = "SELLO-SAT";
            a.timbre->UUID = "6F0C1C2E-0000-4000-8000-000000000002";
            a.timbre->XML = "<cfdi:Comprobante/>";
            a.timbre->FechaTimbrado = 46188.5;
        }
        return a;
    }
};

// A load recorded while the run waits for the first stamp is billed by no invoice of that run:
// each invoice marks the loads whose amounts it summed, and no other.
TEST_P(BatchStamping, LoadRecordedDuringTheRunStaysPending) {
    load(95201, 700, 1, 116);
    load(95202, 701, 1, 58);
    bool recorded = false;
    node().on_call([&](const testing::NodeCall& call) {
        if (call.operation != "CFD_TimbraXML" || recorded) return;
        recorded = true;
        load(95203, 701, 1, 42);
    });
    const auto r = generar(proxy());
    node().on_call({});
    ASSERT_TRUE(recorded);
    EXPECT_TRUE(r->Accepted);
    EXPECT_EQ(billed(95203), 0);
    EXPECT_EQ(number("SELECT Facturado FROM Consumo WHERE ConsumoID = 95203"), 0);
    const std::string factura = std::to_string(int(billed(95202)));
    EXPECT_EQ(texts("SELECT Tickets FROM Factura WHERE FacturaID = " + factura),
              (std::vector<std::vector<std::string>>{{"95202"}}));
    // Every invoice's total is its loads' and its receivable's.
    const auto totals = numbers(
        "SELECT Factura.Total, SUM(Consumo.Importe), MIN(Movimiento.Cargo) FROM Factura "
        "JOIN Consumo ON Consumo.FacturaID = Factura.FacturaID "
        "JOIN Movimiento ON Movimiento.MovimientoID = Factura.MovimientoID "
        "WHERE Factura.ClienteID IN (700, 701) GROUP BY Factura.FacturaID, Factura.Total");
    ASSERT_EQ(totals.size(), 2u);
    for (const auto& row : totals) {
        EXPECT_NEAR(row[0], row[1], 1e-9);
        EXPECT_NEAR(row[0], row[2], 1e-9);
    }
}

// One customer's loads at two VAT rates make two invoices; the first one's stamp is refused, the
// second's accepted: the answer is the refusal, naming the invoice.
TEST_P(BatchStamping, CustomerRunAnswersItsFirstFailedInvoice) {
    load(95211, 700, 1, 116);  // 16 %: the second invoice
    load(95212, 700, 3, 111);  // 11 %: the first invoice
    node().set_answers(stamp(false, "RECHAZADO"));
    node().on_call([&](const testing::NodeCall&) { node().set_answers(stamp(true, "")); });
    const auto r = proxy().GeneraFacturasXCliente(customer_run());
    node().on_call({});
    EXPECT_FALSE(r->Accepted);
    EXPECT_EQ(r->Code, 1);
    EXPECT_EQ(r->Mensaje, "RECHAZADO");
    EXPECT_EQ(r->ID, int(billed(95212)));
    EXPECT_EQ(r->Ini, 15);
    EXPECT_EQ(r->Fin, 16);
    EXPECT_EQ(r->Serie, "A");
    EXPECT_EQ(texts("SELECT COALESCE(UUID, 'NULL') FROM Factura WHERE ClienteID = 700 ORDER BY Folio"),
              (std::vector<std::vector<std::string>>{{"NULL"}, {"6F0C1C2E-0000-4000-8000-000000000002"}}));
}

// A later rate refused after an invoice was stored and stamped: the answer is that invoice's,
// with the refusal named in Mensaje.
TEST_P(BatchStamping, CustomerRunAnswersItsStoredInvoiceBeforeALaterRefusal) {
    load(95221, 700, 3, 111);  // 11 %: the first invoice, stored and stamped
    load(95222, 700, 1, 116);  // 16 %: refused, priced 0
    run("UPDATE Consumo SET Precio = 0 WHERE ConsumoID = 95222");
    node().set_answers(stamp(true, ""));
    const auto r = proxy().GeneraFacturasXCliente(customer_run());
    EXPECT_TRUE(r->Accepted);
    EXPECT_EQ(r->Code, 0);
    EXPECT_EQ(r->Mensaje, "ERROR: Precio en cero para el producto 7");
    EXPECT_EQ(r->Ini, 15);
    EXPECT_EQ(r->Fin, 15);
    EXPECT_EQ(r->Serie, "A");
    EXPECT_NE(billed(95221), 0);
    EXPECT_EQ(billed(95222), 0);
    EXPECT_EQ(texts("SELECT COALESCE(UUID, 'NULL') FROM Factura WHERE ClienteID = 700"),
              (std::vector<std::vector<std::string>>{{"6F0C1C2E-0000-4000-8000-000000000002"}}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, BatchStamping, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::invoicing::batch
