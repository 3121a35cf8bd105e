// Coupon invoicing by customer and FolioActual2 over the wire on both databases.
#include "invoicing/operations/coupon_invoices.hpp"

#include <gtest/gtest.h>

#include "invoicing/invoice_test_support.hpp"

namespace zelvantas::invoicing::coupons {
namespace {

// Bills a customer's coupon loads onto an invoice that is already stored, then reads the load,
// movement and balance rows back. SetUp stores two invoices of series A and four loads, of which
// only the first two qualify; each test calls the operation through the proxy and judges it by its
// return code and by what it wrote or left alone.
class CouponInvoices : public testing::InvoicingTest {
protected:
    void SetUp() override {
        InvoicingTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it is checked again here
        // before any row is inserted.
        if (IsSkipped()) return;
        run("INSERT INTO Cliente (ClienteID, Nombre, FacturaConsumoCupon, PlazoPago) VALUES (700, 'UNO', 1, 5)");
        // Both invoices already carry a MovimientoID, but no Movimiento row is stored for them:
        // billing has to create it under that number.
        run("INSERT INTO Factura (FacturaID, Serie, Folio, MovimientoID, ClienteID) VALUES "
            "(9500, 'A', 15, 9500, 700), (9501, 'A', 16, 9501, 700)");
        const struct {
            int id, ticket, estacion;
            double importe;
            const char* tarjeta;
            const char* fecha;
        } loads[] = {{95201, 101, 1, 250, "0005111", "2026-06-10 08:00:00"},
                     {95202, 102, 3, 150, "GRUPO CUPONES", "2026-06-10 09:00:00"},
                     {95203, 103, 1, 80, "5555000011112222", "2026-06-10 09:00:00"},  // a fleet card
                     {95204, 104, 1, 70, "0005111", "2026-06-20 09:00:00"}};          // after the cut-off
        for (const auto& l : loads)
            run("INSERT INTO Consumo (ConsumoID, SecuenciaVenta, ClienteID, EstacionID, FechaMovimiento, FechaCarga, "
                "ProductoID, Cantidad, Precio, Importe, Facturado, FacturaID, Tarjeta) VALUES (" +
                std::to_string(l.id) + ", " + std::to_string(l.ticket) + ", 700, " + std::to_string(l.estacion) +
                ", '" + l.fecha + "', '" + l.fecha + "', 1, 10, 20, " + std::to_string(l.importe) + ", 0, 0, '" +
                l.tarjeta + "')");
    }
    // Tickets are matched by SecuenciaVenta (101 to 104), not by ConsumoID. The default list names
    // all four loads, so the fleet card and the later date must be left out by the operation
    // itself.
    std::int32_t bill(std::int32_t folio, const std::string& tickets = "@101@102@103@104@") {
        const double corte = to_ole_date(CivilTime{2026, 6, 15, 0, 0, 0, 0});
        return proxy().GeneraFacturasXClienteCupones(700, tickets, corte, corte, 5, "A", folio);
    }
};

TEST_P(CouponInvoices, OneMovementForTheCouponLoads) {
    EXPECT_EQ(bill(15), 9500);
    EXPECT_EQ(numbers("SELECT ConsumoID, FacturaID FROM Consumo WHERE ConsumoID BETWEEN 95201 AND 95204 "
                      "ORDER BY ConsumoID"),
              (std::vector<std::vector<double>>{{95201, 9500}, {95202, 9500}, {95203, 0}, {95204, 0}}));
    // 250 + 150 = 400: the two coupon loads come from different stations yet share one movement.
    EXPECT_EQ(numbers("SELECT Cargo FROM Movimiento WHERE MovimientoID = 9500"), (std::vector<std::vector<double>>{{400}}));
    EXPECT_EQ(texts("SELECT Referencia FROM Movimiento WHERE MovimientoID = 9500").at(0).at(0),
              "FACTURA CUPONES: A15");
    EXPECT_EQ(numbers("SELECT Cargo FROM SaldoDocumento WHERE MovimientoID = 9500"),
              (std::vector<std::vector<double>>{{400}}));
    // Again: nothing pending, nothing written twice.
    EXPECT_EQ(bill(15), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM SaldoDocumento WHERE MovimientoID = 9500"), 1);
}

TEST_P(CouponInvoices, Refusals) {
    // No invoice of series A has folio 99.
    EXPECT_EQ(bill(99), -2);
    EXPECT_EQ(bill(15, "@103@"), 0);  // a fleet-card load only
    // The invoice's movement exists already: nothing is written.
    run("INSERT INTO Movimiento (MovimientoID, Cargo, ClienteID) VALUES (9501, 1, 700)");
    // The calls above billed nothing, so loads 101 and 102 are still pending and -3 can only come
    // from the existing movement.
    EXPECT_EQ(bill(16), -3);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Consumo WHERE FacturaID = 9501"), 0);
    EXPECT_EQ(number("SELECT COUNT(*) FROM SaldoDocumento WHERE MovimientoID = 9501"), 0);
}

TEST_P(CouponInvoices, FolioActual2) {
    // A free folio within 10 to 20 is answered as itself, anything else as -1; 15 is taken in
    // series A but free in B.
    run("UPDATE Gasolinero SET FolioInicial = 10, FolioFinal = 20");
    EXPECT_EQ(proxy().FolioActual2("A", 15), -1);  // used by an invoice of the series
    EXPECT_EQ(proxy().FolioActual2("B", 15), 15);
    EXPECT_EQ(proxy().FolioActual2("A", 17), 17);
    EXPECT_EQ(proxy().FolioActual2("A", 21), -1);
    EXPECT_EQ(proxy().FolioActual2("A", 9), -1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponInvoices, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::invoicing::coupons
