// The single-invoice operations over the wire on both databases: the edge cases of the amounts,
// prices, rates, account numbers and payment fields, the credit note's line, coupons, the
// no-folio answers, and parallel callers on a series with few folios left.
#include "invoicing/operations/single_invoices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "invoicing/invoice_test_support.hpp"
#include "runtime/numeric_helpers.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::invoicing::single {
namespace {

using namespace LibraryZelvantas;
using namespace testing::invoicing_rows;

class SingleInvoices : public testing::InvoicingTest {
protected:
    // Folio, Subtotal, Impuesto, Total, IVA, FormaPagoID, MetodoPagoID, Saldo, FacturaTipo, EstacionID.
    std::vector<double> invoice_row(int FacturaID) const {
        const auto found = numbers(
            "SELECT Folio, Subtotal, Impuesto, Total, IVA, FormaPagoID, MetodoPagoID, Saldo, FacturaTipo, EstacionID "
            "FROM Factura WHERE FacturaID = " +
            std::to_string(FacturaID));
        return found.empty() ? std::vector<double>{} : found.front();
    }
    // Serie and NumCtaPago.
    std::vector<std::string> invoice_texts(int FacturaID) const {
        const auto found = texts("SELECT Serie, NumCtaPago FROM Factura WHERE FacturaID = " + std::to_string(FacturaID));
        return found.empty() ? std::vector<std::string>{} : found.front();
    }
    std::vector<std::vector<double>> lines(int FacturaID) const {
        return numbers("SELECT Cantidad, Precio, Importe, ProductoID FROM DetalleFactura WHERE FacturaID = " +
                       std::to_string(FacturaID) + " ORDER BY ProductoID, DetalleFacturaID");
    }
    // The last invoice drawn from the "FacturaID" counter (the tests' own rows are numbered above 9000).
    int last_invoice() const { return int(number("SELECT MAX(FacturaID) FROM Factura WHERE FacturaID < 9000")); }
};

TEST_P(SingleInvoices, ReceiptsAndCouponSales) {
    run("UPDATE Producto SET Precio = 17.50, IEPS = 0 WHERE ProductoID = 1");
    run("UPDATE Estacion SET IVA = 0 WHERE EstacionID = 3");
    run("UPDATE Cliente SET NumCtaPago = '12', FormaPagoID = 2 WHERE ClienteID = 100");

    // Product 7 is priced as product 1: 17.50 gross at 16 % gives the net price 15.086207.
    auto recibo = proxy().FacturaRecibo(kCliente, 17.50, 3, 9, "IGNORADA", 7, kSerieA, 4, 3, 2);
    EXPECT_TRUE(recibo->Accepted) << recibo->Mensaje;
    EXPECT_EQ(recibo->Code, 0);
    EXPECT_EQ(recibo->Ini, 15);
    EXPECT_EQ(recibo->Fin, 15);
    EXPECT_EQ(recibo->Serie, "A");
    int id = last_invoice();
    // IVA 0 -> 16; FormaPagoID is the method argument, MetodoPagoID the customer's payment form.
    EXPECT_EQ(invoice_row(id), (std::vector<double>{15, 15.09, 2.41, 17.5, 16, 3, 2, 0, 1, 2}));
    EXPECT_EQ(invoice_texts(id), (std::vector<std::string>{"A", "0012"}));
    EXPECT_EQ(lines(id), (std::vector<std::vector<double>>{{1, 15.086207, 15.09, 7}}));

    // Product 2 takes its own price.
    run("UPDATE Producto SET Precio = 25, IEPS = 0 WHERE ProductoID = 2");
    recibo = proxy().FacturaRecibo(kCliente, 50, 1, 9, "", 2, kSerieA, 4, 3, 1);
    EXPECT_TRUE(recibo->Accepted);
    EXPECT_EQ(lines(last_invoice()).at(0), (std::vector<double>{2, 21.551724, 43.1, 2}));

    // 500.00 at 20.00: 25 litres, Subtotal 431.03, Impuesto 68.97.
    run("UPDATE Producto SET Precio = 20 WHERE ProductoID = 1");
    auto cupon = proxy().FacturaCupon(500, kCliente, 1, 9, kSerieA, 1, 5, "7");
    EXPECT_TRUE(cupon->Accepted) << cupon->Mensaje;
    id = last_invoice();
    EXPECT_EQ(invoice_row(id), (std::vector<double>{17, 431.03, 68.97, 500, 16, 1, 5, 0, 1, 0}));
    EXPECT_EQ(invoice_texts(id), (std::vector<std::string>{"A", "0007"}));
    EXPECT_EQ(lines(id), (std::vector<std::vector<double>>{{25, 17.241379, 431.03, 1}}));
}

TEST_P(SingleInvoices, CreditNotesAndFreeInvoices) {
    run("INSERT INTO Factura (FacturaID, Serie, Folio, MovimientoID, FormaPagoID, MetodoPagoID) "
        "VALUES (9001, 'A', 3, 4444, 6, 7)");
    TDatosFactura nota;
    nota.Factura->SerieID = kSerieA;
    nota.Factura->ClienteID = kCliente;
    nota.Factura->IVA = 16;
    nota.Factura->Subtotal = 100;
    nota.Factura->Impuesto = 16;
    nota.Factura->Total = 116;
    nota.Factura->Saldo = 116;
    nota.Factura->MetodoPagoID = 4444;  // the credited invoice's movement
    for (int i = 1; i <= 2; ++i) {
        TDetalleFactura& line = nota.DetalleFactura->emplace_back().get();
        line.DetalleFacturaID = 90000 + i;
        line.Cantidad = 1;
        line.Precio = line.Importe = 50;
        line.ProductoID = 10;
    }
    const auto respuesta = proxy().FacturaNotaCredito(nota);
    EXPECT_TRUE(respuesta->Accepted) << respuesta->Mensaje;
    const int id = last_invoice();
    EXPECT_EQ(invoice_row(id), (std::vector<double>{15, 100, 16, 116, 16, 6, 7, 0, 4, 0}));
    EXPECT_EQ(lines(id), (std::vector<std::vector<double>>{{1, 50, 50, 10}, {1, 50, 50, 10}, {1, 116, 116, 5000}}));

    // A free invoice with three coupons.
    TDatosFactura otra;
    otra.Factura->FacturaID = 9100;
    otra.Factura->MovimientoID = 9100;
    otra.Factura->ClienteID = kCliente;
    otra.Factura->IVA = 16;
    otra.Factura->Total = 300;
    otra.Factura->Fecha = to_ole_date(CivilTime{2026, 6, 15, 0, 0, 0, 0});
    TDetalleFactura& line = otra.DetalleFactura->emplace_back().get();
    line.DetalleFacturaID = 91001;
    line.Precio = 100;
    line.Importe = 300;
    line.ProductoID = 10;
    TDetalleCupon& cupones = otra.DetalleCupon->emplace_back().get();
    cupones.Denominacion = 100;
    cupones.Cantidad = 3;
    const auto libre = proxy().GeneraOtrasFacturas(77, kSerieA, 88, otra);
    EXPECT_TRUE(libre->Accepted);
    EXPECT_EQ(libre->Fin, 16);
    const auto barras = texts("SELECT CuponID, Barras FROM Cupon WHERE FacturaID = 9100 ORDER BY CuponID");
    ASSERT_EQ(barras.size(), 3u);
    for (const auto& row : barras) {
        std::string expected = row[0];
        expected += char('0' + runtime::CalculaDigitoVerificador(expected));
        expected += char('0' + runtime::CalculaDigitoVerificador(expected));
        EXPECT_EQ(row[1], expected);
    }
}

TEST_P(SingleInvoices, NoFolioAnswers) {
    run("UPDATE FE_Serie SET Folio = 11, FolioFinal = 10 WHERE SerieID = 1");
    const int before = last_invoice();
    const std::string sin_folios = "ERROR: No hay folios disponibles para realizar la facturar.";
    const auto recibo = proxy().FacturaRecibo(kCliente, 100, 1, 9, "", 1, kSerieA, 1, 1, 1);
    const auto cupon = proxy().FacturaCupon(100, kCliente, 1, 9, kSerieA, 1, 1, "");
    TDatosFactura datos;
    datos.Factura->SerieID = kSerieA;
    const auto nota = proxy().FacturaNotaCredito(datos);
    const auto otra = proxy().GeneraOtrasFacturas(1, kSerieA, 1, datos);
    const auto sin_serie = proxy().FacturaCupon(100, kCliente, 1, 9, 77, 1, 1, "");
    const struct {
        const char* name;
        const TMSGRespuesta& respuesta;
        std::string mensaje;
    } cases[] = {{"FacturaRecibo", *recibo, ""},
                 {"FacturaCupon", *cupon, sin_folios},
                 {"FacturaNotaCredito", *nota, sin_folios},
                 {"GeneraOtrasFacturas", *otra, sin_folios},
                 {"no series", *sin_serie, "ERROR: La serie no existe"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.respuesta.Accepted);
        EXPECT_EQ(c.respuesta.Mensaje, c.mensaje);
        EXPECT_EQ(c.respuesta.Ini, -1);
        EXPECT_EQ(c.respuesta.Code, -1);
    }
    // A price of 0 stores nothing and uses no folio.
    run("UPDATE FE_Serie SET Folio = 5, FolioFinal = 10 WHERE SerieID = 1");
    run("UPDATE Producto SET Precio = 0 WHERE ProductoID = 1");
    const auto cero = proxy().FacturaCupon(100, kCliente, 1, 9, kSerieA, 1, 1, "");
    EXPECT_FALSE(cero->Accepted);
    EXPECT_EQ(cero->Mensaje, "ERROR: Precio en cero para el producto 1");
    EXPECT_EQ(number("SELECT Folio FROM FE_Serie WHERE SerieID = 1"), 5);
    EXPECT_EQ(last_invoice(), before);
}

// Twenty callers on a series with ten folios left: ten invoices with ten distinct, contiguous
// folios, ten no-folio answers.
TEST_P(SingleInvoices, ParallelCouponSalesShareTheLastFolios) {
    run("UPDATE FE_Serie SET Folio = 91, FolioFinal = 100 WHERE SerieID = 1");
    std::vector<TMSGRespuesta> answers(20);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([this, &answers, i] {
            testing::OwnProxy client(server().port());
            answers[i] = *client.proxy.FacturaCupon(100, kCliente, 1, 9, kSerieA, 1, 1, "");
        });
    }
    for (auto& t : threads) t.join();
    std::vector<int> folios;
    int refused = 0;
    for (const auto& a : answers) {
        if (a.Accepted) folios.push_back(a.Fin);
        else {
            EXPECT_EQ(a.Mensaje, "ERROR: No hay folios disponibles para realizar la facturar.");
            ++refused;
        }
    }
    std::sort(folios.begin(), folios.end());
    std::vector<int> expected(10);
    for (int i = 0; i < 10; ++i) expected[std::size_t(i)] = 91 + i;
    EXPECT_EQ(folios, expected);
    EXPECT_EQ(refused, 10);
    EXPECT_EQ(number("SELECT COUNT(DISTINCT Folio) FROM Factura WHERE SerieID = 1 AND Folio BETWEEN 91 AND 100"), 10);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SingleInvoices, testing::kBothDrivers, testing::driver_case_name);

TEST(NumeroCuentaTest, FourDigitsAtLeast) {
    EXPECT_EQ(NumeroCuenta("12"), "0012");
    EXPECT_EQ(NumeroCuenta("45678"), "45678");
    EXPECT_EQ(NumeroCuenta(""), "");
    EXPECT_ANY_THROW(NumeroCuenta("12A"));
}

}  // namespace
}  // namespace zelvantas::invoicing::single
