// Invoice administration over the wire on both databases: renumbering invoices and counters,
// the status code, client-built documents, an invoice's document data as texts and the check of
// an invoice before a points redemption.
#include "invoicing/operations/invoice_administration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "invoicing/invoice_test_support.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::invoicing::administration {
namespace {

using LibraryZelvantas::TFacturaElectronicaZ;
using LibraryZelvantas::Z_Puntos_TPuntosFactura;

// Calls the invoice administration operations through the client proxy and checks both the answers
// and the rows they leave. SetUp adds a fixed set of invoices with their lines, balances, loads
// and folio counters, and the tests rely on those exact ids and amounts. For a points redemption
// these rows decide the path: missing, cancelled and unpaid invoices are refused, and the rest are
// answered from their loads or from their lines, depending on Tickets. Several tests change rows
// as they go, so the order of calls within a test matters.
class InvoiceAdministration : public testing::InvoicingTest {
protected:
    void SetUp() override {
        InvoicingTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // inserts below would run for a skipped test.
        if (IsSkipped()) return;
        // Invoices of customer 100 in series A (each case below has its own), and one in "ABCDE".
        run("INSERT INTO Factura (FacturaID, Serie, Folio, ClienteID, Total, MovimientoID, Tickets, Cancelada, XML, "
            "UUID, SerieID, RazonSocialID) VALUES "
            "(9600, 'A', 15, 100, 100, 9600, '', 0, '', '', 1, 1), "
            "(9601, 'A', 21, 100, 1160, 9601, '', 0, '', '', 1, 1), "      // lines, paid
            "(9602, 'A', 22, 100, 50, 9602, '', 1, '', '', 1, 1), "        // cancelled
            "(9603, 'A', 23, 100, 1500, 9603, '', 0, '', '', 1, 1), "      // 1,300.00 pending
            "(9604, 'A', 24, 100, 1000, 9604, '@101@102@', 0, '', '', 1, 1), "  // from loads
            "(9605, 'A', 25, 100, 10, 9605, '', 0, '<cfdi/>', '', 1, 1), "      // sealed
            "(9606, 'A', 26, 100, 10, 9606, '', 0, NULL, 'B1C2D3', 1, 1), "     // stamped
            "(9607, 'A', 27, 100, 300, 9607, '@', 0, NULL, NULL, 1, 1), "       // one-character tickets
            "(9608, 'ABCDE', 1, 100, 10, 9608, '', 0, '', '', 1, 1)");
        // A price of 0 has no valid division, which tests the conversion of an invoice total into
        // units of a product.
        run("INSERT INTO Producto (ProductoID, Descripcion, Precio) VALUES (11, 'SIN PRECIO', 0)");
        // The lines of 9601 add up to its total, 800 + 300 + 60 = 1160. Their prices differ from
        // those the redemption answers with: product 1 is 20 here and 21.5 there.
        run("INSERT INTO DetalleFactura (DetalleFacturaID, FacturaID, Cantidad, Precio, Importe, ProductoID) VALUES "
            "(96011, 9601, 40, 20, 800, 1), (96012, 9601, 2, 150, 300, 7), (96013, 9601, 1, 60, 60, 11), "
            "(96071, 9607, 3, 100, 300, 10)");
        // What is pending is Cargo less Abono over the invoice's MovimientoID: 1500 - 200 = 1300
        // for 9603, and 0 for 9601 and 9604.
        run("INSERT INTO SaldoDocumento (SaldoDocumentoID, Cargo, Abono, ClienteID, MovimientoID) VALUES "
            "(96010, 1160, 0, 100, 9601), (96011, 0, 1160, 100, 9601), "
            "(96030, 1500, 0, 100, 9603), (96031, 0, 200, 100, 9603), "
            "(96040, 1000, 0, 100, 9604), (96041, 0, 1000, 100, 9604)");
        // Product 1 has two loads at station 1 that must be merged, while product 3 is split
        // between stations 1 and 2. Load 96005 belongs to no invoice and must stay out of the
        // answer. The loads are tied to 9604 by FacturaID; their ids are not the numbers in its
        // Tickets.
        run("INSERT INTO Consumo (ConsumoID, ClienteID, EstacionID, ProductoID, Cantidad, Importe, FacturaID) VALUES "
            "(96001, 100, 1, 1, 10, 215, 9604), (96002, 100, 1, 1, 5.5, 118.25, 9604), "
            "(96003, 100, 2, 3, 20, 456, 9604), (96004, 100, 1, 3, 1, 22.8, 9604), (96005, 100, 1, 1, 7, 150, 0)");
        // B is inserted before A, so the answer "A\r\nB\r\n" of Series shows that it sorts them.
        run("INSERT INTO Folio (Campo, Serie, Folio) VALUES ('SerieFactura', 'B', 7), ('SerieFactura', 'A', 3)");
    }

    // Asks as customer 100 and keeps only the message, which is empty when the invoice is
    // accepted.
    std::string puntos_message(int folio, const std::string& serie = "A") {
        return proxy().Puntos_CanjeFactura(100, folio, serie)->Auth->Mensaje;
    }
};

// Every text these operations answer, byte for byte.
TEST_P(InvoiceAdministration, Messages) {
    // An XML without a UUID (9605) and a UUID without an XML (9606) both block renumbering.
    // Invoice A-21 exists, but customer 101 gets the same text as for a missing one.
    const struct {
        const char* name;
        // Held as functions so that each call runs in the loop, in table order. The order counts:
        // "renumbered" moves A-15 away, after "new number taken" has needed it.
        std::function<std::string()> call;
        // The escapes \xC3\xB3 are the two UTF-8 bytes of ó; the n that follows is no hex digit,
        // so it ends the escape.
        std::string expected;
    } cases[] = {
        {"new number taken", [&] { return proxy().CambioFactura("A", 15, "A", 21, 0); }, "La factura ya existe"},
        {"old number unknown", [&] { return proxy().CambioFactura("A", 99, "A", 100, 0); }, "La factura no existe"},
        {"sealed invoice", [&] { return proxy().CambioFactura("A", 25, "A", 125, 0); },
         "ERROR: La factura ya tiene documento electr\xC3\xB3nico"},
        {"stamped invoice", [&] { return proxy().CambioFactura("A", 26, "A", 126, 0); },
         "ERROR: La factura ya tiene documento electr\xC3\xB3nico"},
        {"renumbered", [&] { return proxy().CambioFactura("A", 15, "B", 40, 0); }, "Cambio de Folio a Factura Exitoso"},
        {"counter set", [&] { return proxy().ModificarFolioActual("SerieFactura", "B", 20); },
         "El Folio se modifico correctamente."},
        {"no counter", [&] { return proxy().ModificarFolioActual("SerieFactura", "Z", 20); },
         "ERROR: El folio no existe"},
        {"series", [&] { return proxy().Series("SerieFactura"); }, "A\r\nB\r\n"},
        {"no series", [&] { return proxy().Series("Nada"); }, ""},
        {"no invoice", [&] { return puntos_message(77, "Z"); }, "ERROR: LA FACTURA NO EXISTE [Z77]"},
        {"another customer's", [&] { return proxy().Puntos_CanjeFactura(101, 21, "A")->Auth->Mensaje; },
         "ERROR: LA FACTURA NO EXISTE [A21]"},
        {"cancelled", [&] { return puntos_message(22); }, "ERROR: LA FACTURA ESTA CANCELADA [A22]"},
        {"payment pending", [&] { return puntos_message(23); }, "ERROR: LA FACTURA TIENE UN PAGO PENDIENTE ($1,300.00)"},
        {"accepted", [&] { return puntos_message(21); }, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

TEST_P(InvoiceAdministration, CambioFacturaRenumbersOnlyWhenItMay) {
    // Refused: nothing changes.
    EXPECT_EQ(proxy().CambioFactura("A", 25, "A", 125, testing::ole(2026, 7, 1)),
              "ERROR: La factura ya tiene documento electr\xC3\xB3nico");
    EXPECT_EQ(proxy().CambioFactura("A", 15, "A", 21, testing::ole(2026, 7, 1)), "La factura ya existe");
    // All three numbers are still in place, including 21, the target of the second refused call.
    EXPECT_EQ(number("SELECT COUNT(*) FROM Factura WHERE Serie = 'A' AND Folio IN (15, 21, 25)"), 3);

    EXPECT_EQ(proxy().CambioFactura("A", 15, "B", 40, testing::ole(2026, 7, 1, 9, 30)),
              "Cambio de Folio a Factura Exitoso");
    EXPECT_EQ(texts("SELECT Serie FROM Factura WHERE FacturaID = 9600").at(0).at(0), "B");
    EXPECT_EQ(number("SELECT Folio FROM Factura WHERE FacturaID = 9600"), 40);
    // The date passed to the call ends up in FechaImpresion, time of day included.
    EXPECT_EQ(dates("SELECT FechaImpresion FROM Factura WHERE FacturaID = 9600").at(0).at(0),
              testing::ole(2026, 7, 1, 9, 30));
    // The old number is free now, the new one taken.
    EXPECT_TRUE(proxy().DatosFactura(15, "A"));
    EXPECT_FALSE(proxy().DatosFactura(40, "B"));
}

// Eight callers give eight invoices the same free number at once: one of them gets it.
TEST_P(InvoiceAdministration, ParallelRenumberingsGiveANumberOnce) {
    // Folios 15 and 21 are given twice, so two callers can compete for the same invoice. If one of
    // them wins, the other still has to answer "La factura ya existe" although its old number is
    // gone, which means the new number is checked before the old one.
    const int folios[] = {15, 21, 22, 23, 24, 27, 15, 21};
    // Sized before the threads start, so each one writes its own element without a lock and the
    // vector never reallocates under them.
    std::vector<std::string> answers(std::size(folios));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([this, &answers, &folios, i] {
            // Each thread has its own client, so the calls can overlap at the server.
            testing::OwnProxy client(server().port());
            answers[i] = client.proxy.CambioFactura("A", folios[i], "N", 1, 0);
        });
    }
    // The answers may be read only after all threads have been joined.
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "Cambio de Folio a Factura Exitoso"), 1);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "La factura ya existe"), 7);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Factura WHERE Serie = 'N' AND Folio = 1"), 1);
}

// DatosFactura answers true for a free number. "ABCDEFG" begins with the stored "ABCDE", so a
// comparison cut to five characters would wrongly find invoice 9608.
TEST_P(InvoiceAdministration, DatosFacturaComparesTheWholeSeries) {
    EXPECT_FALSE(proxy().DatosFactura(1, "ABCDE"));
    EXPECT_FALSE(proxy().DatosFactura(1, "abcde"));  // series ignore letter case, as everywhere
    EXPECT_TRUE(proxy().DatosFactura(1, "ABCDEFG"));
    EXPECT_TRUE(proxy().DatosFactura(2, "ABCDE"));
}

TEST_P(InvoiceAdministration, ModificarFolioActualSetsTheNextKey) {
    EXPECT_EQ(proxy().ModificarFolioActual("SerieFactura", "B", 5000), "El Folio se modifico correctamente.");
    // Folio hands out the stored value and then raises it, so the number just set is the first one
    // issued.
    EXPECT_EQ(proxy().Folio("SerieFactura", "B"), 5000);
    EXPECT_EQ(proxy().Folio("SerieFactura", "B"), 5001);
    EXPECT_EQ(proxy().Folio("SerieFactura", "A"), 3);  // the other series untouched
    // No counter row: none is created.
    EXPECT_EQ(proxy().ModificarFolioActual("SerieFactura", "Z", 10), "ERROR: El folio no existe");
    // Still the two rows from SetUp, A and B.
    EXPECT_EQ(number("SELECT COUNT(*) FROM Folio WHERE Campo = 'SerieFactura'"), 2);
}

TEST_P(InvoiceAdministration, StatusAndOriginalString) {
    run("UPDATE Factura SET CadenaOriginal = '||3.2|A|21|Ñandú S.A.||' WHERE FacturaID = 9601");
    EXPECT_EQ(proxy().FECadenaOriginal(9601), "||3.2|A|21|Ñandú S.A.||");
    EXPECT_EQ(proxy().FECadenaOriginal(9600), "");  // none stored
    EXPECT_EQ(proxy().FECadenaOriginal(1), "");     // no such invoice

    proxy().CambiaStatusFacturaElectronica(9601, 8);
    proxy().CambiaStatusFacturaElectronica(1, 8);  // no such invoice: nothing happens
    // Selecting by status over the whole table also shows that no other invoice was changed.
    EXPECT_EQ(numbers("SELECT FacturaID FROM Factura WHERE Status = 8"), (std::vector<std::vector<double>>{{9601}}));
}

TEST_P(InvoiceAdministration, InsertaFacturaElectronicaKeepsTheFirstDocument) {
    const double aprobada = testing::ole(2026, 5, 2, 8, 0);
    proxy().InsertaFacturaElectronica(555, "||2.2|A|21|Ñ||", "c2VsbG8=", 9601, true, false, "30001000000500003416",
                                      "49231", aprobada);
    // Every value differs from the first call except the invoice, so a replaced or mixed row would
    // show in the checks below.
    proxy().InsertaFacturaElectronica(556, "||otra||", "b3Rybw==", 9601, false, true, "X", "1", 0);
    // Read without a WHERE, so a second row would fail the comparison. The stored key is 1, not
    // the 555 that was passed.
    EXPECT_EQ(texts("SELECT FacturaElectronicaID, CadenaOriginal, SelloDigital, NoCertificado, NoAprobacion "
                    "FROM FacturaElectronica"),
              (std::vector<std::vector<std::string>>{{"1", "||2.2|A|21|Ñ||", "c2VsbG8=", "30001000000500003416", "49231"}}));
    // The flags true and false of the first call are stored as Vigencia 1 and Enviado 0.
    EXPECT_EQ(numbers("SELECT FacturaID, Vigencia, Enviado FROM FacturaElectronica"),
              (std::vector<std::vector<double>>{{9601, 1, 0}}));
    EXPECT_EQ(dates("SELECT FechaAprobacion FROM FacturaElectronica").at(0).at(0), aprobada);
    // The second call used up its key all the same; the argument's key is not read.
    EXPECT_EQ(counter("FacturaElectronicaID"), 3);
}

TEST_P(InvoiceAdministration, DatosFacturaElectronica) {
    // Invoice B-9 of issuer 1 to customer 100: IEPS 9 (20 l at 0.45) + 3.5 (10 l at 0.35), none
    // for the oil, VAT 160.
    run("INSERT INTO Factura (FacturaID, Serie, Folio, Fecha, Subtotal, Impuesto, Total, ClienteID, IVA, SerieID, "
        "RazonSocialID) VALUES (9610, 'B', 9, '2026-06-15 10:30:00', 1000, 160, 1172.5, 100, 16, 2, 1)");
    // Inserted out of key order, while the answer lists them by DetalleFacturaID: MAGNA, DIESEL,
    // ACEITE. They add up to 800.5, not 1000, so the expected SubTotal can only be the invoice's
    // own.
    run("INSERT INTO DetalleFactura (DetalleFacturaID, FacturaID, Cantidad, Precio, Importe, ProductoID) VALUES "
        "(96103, 9610, 1, 150, 150, 7), (96101, 9610, 20, 21.5, 430, 1), (96102, 9610, 10, 22.05, 220.5, 3)");
    run("UPDATE Cliente SET CorreoConsumo = 'flota@example.com' WHERE ClienteID = 100");
    // Completes the address of owner 9000, which comes back in the ExpedidoEn fields.
    run("UPDATE Gasolinero SET NoExterior = '100', Colonia = 'JUAREZ', Localidad = 'CDMX', Municipio = "
        "'CUAUHTEMOC', Estado = 'CDMX', Pais = 'MEXICO', CodigoPostal = '06600' WHERE GasolineroID = 9000");

    // The whole structure is compared at once, so a field not set here must come back with its
    // default value.
    TFacturaElectronicaZ expected;
    expected.Serie = "B";
    expected.Folio = "9";
    expected.Fecha = "2026-06-15T10:30:00";
    expected.noAprobacion = "49231";
    expected.anoAprobacion = "2010";
    expected.tipoComprobante = "ingreso";
    expected.formadePago = "pago en una sola exhibicion";
    // Amounts are plain texts without padding zeros or thousands separators: "1000", "1172.5".
    expected.SubTotal = "1000";
    expected.Total = "1172.5";
    expected.RFCEmisor = "EKU9003173C9";
    expected.NomEmpEmisor = "ESCUELA KEMPER URGATE";
    expected.DireccionEm = "ENCINOS";
    expected.NoExteriorEM = "102";
    expected.ColoniaEmisor = "CENTRO";
    expected.MunicipioEmisor = "MONTERREY";
    expected.EstadoEmisor = "NUEVO LEON";
    expected.PaisEmisor = "MEXICO";
    expected.CodigoPostalEmisor = "6600";
    expected.RFCReceptor = "XAXX010101000";
    expected.NombreReceptor = "TRANSPORTES DEL NORTE";
    expected.DomicilioReceptor = "AV PRINCIPAL";
    expected.NoExteriorReceptor = "5";
    expected.ColoniaReceptor = "CENTRO";
    expected.LocalidadReceptor = "SALTILLO";
    expected.MunicipioReceptor = "SALTILLO";
    expected.EstadoReceptor = "COAHUILA";
    expected.PaisReceptor = "MEXICO";
    expected.CodigoPostalReceptor = "25000";
    expected.email = "flota@example.com";
    const struct { const char *cantidad, *unidad, *descripcion, *valor, *importe; } lines[] = {
        {"20", "LTS", "MAGNA", "21.5", "430"}, {"10", "LTS", "DIESEL", "22.05", "220.5"},
        {"1", "UNI", "ACEITE", "150", "150"}};
    for (const auto& l : lines)
        expected.FacturaElectronicaDetalleImportes->push_back(
            LibraryZelvantas::TFacturaElectronicaDetalleImporteZ{l.cantidad, l.unidad, l.descripcion, l.valor, l.importe});
    // Ordered by tax and then by rate: 0.35 comes before 0.45 although the 0.45 line stands first
    // on the invoice.
    const struct { const char *impuesto, *tasa, *importe; } taxes[] = {
        {"IEPS", "0.35", "3.5"}, {"IEPS", "0.45", "9"}, {"IVA", "16", "160"}};
    for (const auto& t : taxes)
        expected.FacturaElectronicaDetalleImpuestos->push_back(
            LibraryZelvantas::TFacturaElectronicaDetalleImpuestosZ{t.impuesto, t.tasa, t.importe});
    // IEPS and VAT together: 3.5 + 9 + 160 = 172.5.
    expected.TotalImpuesto = "172.5";
    expected.CalleExpedidoEn = "AV. REFORMA 100";
    expected.NoExterioExpedidoEn = "100";
    expected.ColoniaExpedidoEn = "JUAREZ";
    expected.CodigoPostalExpedidoEn = "06600";
    expected.LocalidadExpedidoEn = "CDMX";
    expected.MunicipioExpedidoEn = "CUAUHTEMOC";
    expected.EstadoExpedidoEn = "CDMX";
    expected.PaisExpedidoEn = "MEXICO";
    expected.Sucursal = true;
    // Owner 9000 has a row, so Sucursal is true and the address is filled.
    EXPECT_EQ(*proxy().DatosFacturaElectronica(9610, 9000), expected);

    // An owner without a row: no expedition address.
    const TFacturaElectronicaZ sin_sucursal = *proxy().DatosFacturaElectronica(9610, 4242);
    EXPECT_FALSE(sin_sucursal.Sucursal);
    EXPECT_EQ(sin_sucursal.CalleExpedidoEn, "");
    EXPECT_EQ(sin_sucursal.Serie, "B");

    // No such invoice: empty texts, no lines, a total of "0", no expedition address.
    const TFacturaElectronicaZ vacia = *proxy().DatosFacturaElectronica(1, 9000);
    EXPECT_EQ(vacia.Serie, "");
    EXPECT_EQ(vacia.Fecha, "");
    EXPECT_EQ(vacia.formadePago, "");
    EXPECT_EQ(vacia.TotalImpuesto, "0");
    // Owner 9000 does exist, but without an invoice its address is left out too.
    EXPECT_FALSE(vacia.Sucursal);
    EXPECT_TRUE(vacia.FacturaElectronicaDetalleImportes->empty());
    EXPECT_TRUE(vacia.FacturaElectronicaDetalleImpuestos->empty());
}

// Builds an expected product in the order of the structure's fields: product, price, quantity,
// name, station.
LibraryZelvantas::Z_Puntos_TConsumoFactura item(int producto, double precio, double cantidad, const char* nombre,
                                                 int estacion) {
    return {producto, precio, cantidad, nombre, estacion};
}

TEST_P(InvoiceAdministration, PuntosCanjeFacturaFromInvoiceLines) {
    const Z_Puntos_TPuntosFactura answer = *proxy().Puntos_CanjeFactura(100, 21, "A");
    EXPECT_TRUE(answer.Auth->Accepted);
    EXPECT_EQ(answer.Auth->Codigo, 0);
    EXPECT_EQ(answer.FacturaID, 9601);
    EXPECT_EQ(answer.Importe, 1160);
    // The whole total in units of each product at today's price; a product priced 0 gives 0.
    ASSERT_EQ(answer.Productos->size(), 3u);
    // 1160 / 21.5 = 53.9535 is given with three decimals, 53.953. The 40 units on the invoice line
    // play no part, and the station is 0 when the answer comes from lines.
    EXPECT_EQ(*(*answer.Productos)[0], item(1, 21.5, 53.953, "MAGNA", 0));
    EXPECT_EQ(*(*answer.Productos)[1], item(7, 150, 7.733, "ACEITE", 0));
    // The total is not divided by a price of 0; the product is still listed, with quantity 0.
    EXPECT_EQ(*(*answer.Productos)[2], item(11, 0, 0, "SIN PRECIO", 0));

    // Tickets of one character: still the invoice lines.
    const Z_Puntos_TPuntosFactura uno = *proxy().Puntos_CanjeFactura(100, 27, "A");
    EXPECT_TRUE(uno.Auth->Accepted);
    ASSERT_EQ(uno.Productos->size(), 1u);
    // 300 / 85 = 3.5294 gives 3.529; the line's own price of 100 is not used.
    EXPECT_EQ(*(*uno.Productos)[0], item(10, 85, 3.529, "ADITIVO", 0));
}

TEST_P(InvoiceAdministration, PuntosCanjeFacturaFromLoads) {
    const Z_Puntos_TPuntosFactura answer = *proxy().Puntos_CanjeFactura(100, 24, "A");
    EXPECT_TRUE(answer.Auth->Accepted);
    EXPECT_EQ(answer.FacturaID, 9604);
    // The invoice's own total: the four loads add up to only 812.05.
    EXPECT_EQ(answer.Importe, 1000);
    // Per product and station, the amount sold as Precio.
    ASSERT_EQ(answer.Productos->size(), 3u);
    // Two loads merged into one entry: 215 + 118.25 = 333.25 and 10 + 5.5 = 15.5.
    EXPECT_EQ(*(*answer.Productos)[0], item(1, 333.25, 15.5, "MAGNA", 1));
    EXPECT_EQ(*(*answer.Productos)[1], item(3, 22.8, 1, "DIESEL", 1));
    EXPECT_EQ(*(*answer.Productos)[2], item(3, 456, 20, "DIESEL", 2));
}

TEST_P(InvoiceAdministration, PuntosCanjeFacturaRefusals) {
    const struct {
        int cliente, folio;
        int codigo;
        // Only the pending payment reports an amount, and it is the invoice total of 1500, not the
        // 1300 still owed.
        double importe;
    } cases[] = {{100, 77, 1, 0}, {101, 21, 1, 0}, {100, 22, 2, 0}, {100, 23, 3, 1500}};
    // Codigo 1 covers both a missing invoice and another customer's, 2 a cancelled one and 3 a
    // pending payment.
    for (const auto& c : cases) {
        const Z_Puntos_TPuntosFactura answer = *proxy().Puntos_CanjeFactura(c.cliente, c.folio, "A");
        EXPECT_FALSE(answer.Auth->Accepted) << c.folio;
        EXPECT_EQ(answer.Auth->Codigo, c.codigo) << c.folio;
        EXPECT_EQ(answer.Importe, c.importe) << c.folio;
        EXPECT_TRUE(answer.Productos->empty()) << c.folio;
    }
}

// Runs every test of the fixture per driver, so both databases must give the same texts, order and
// rounding.
INSTANTIATE_TEST_SUITE_P(Drivers, InvoiceAdministration, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::invoicing::administration
