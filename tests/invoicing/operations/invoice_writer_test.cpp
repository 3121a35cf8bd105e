// The invoice writer on both databases: the amount routines by IEPS mode and kind, the coupon
// lines with their coupons and barcodes, the caller's texts cut to their columns, the TAR of IEPS
// crediting invoices, the refusals that store nothing, a failure part-way that leaves nothing, and
// the series' folios.
#include "invoicing/operations/invoice_writer.hpp"

#include <gtest/gtest.h>

#include "invoicing/invoice_test_support.hpp"
#include "platform/system/error.hpp"
#include "runtime/numeric_helpers.hpp"
#include "support/driver_cases.hpp"

namespace zelvantas::invoicing::writer {
namespace {

using namespace LibraryZelvantas;
using namespace testing::invoicing_rows;

// One invoice line as a case writes it, filled by position. Cantidad may be left at 0, because the
// expected quantities of modes 0 and 1 come from Importe / Precio (500 at 20.00 gives 25); the
// mode 2 case passes its own.
struct Line {
    int ProductoID;
    double Precio;
    double Importe;
    double Cantidad = 0;
};

// Builds the document in memory and stores nothing. The total is passed apart from the lines and
// is not checked against them here, so a case can make them differ, as the mode 2 case does
// (11.1111 against a line of 9.87654321). Prices and amounts are gross, with the tax inside.
TDatosFactura invoice(int FacturaID, std::vector<Line> lines, double total, int modo = 0, int kind = 1) {
    TDatosFactura datos;
    TFactura& f = *datos.Factura;
    f.FacturaID = FacturaID;
    f.ClienteID = kCliente;
    f.Serie = "A";
    f.SerieID = kSerieA;
    f.Folio = FacturaID;
    f.Fecha = to_ole_date(CivilTime{2026, 6, 15, 0, 0, 0, 0});
    f.IVA = 16;
    f.Total = total;
    f.SinImpuestoIEPS = modo;
    f.FacturaTipo = kind;
    f.RazonSocialID = kEmisor;
    f.FormaPagoID = 1;
    f.Version = 3.2;
    // Line keys follow from the invoice's: 801 gets 8011, 8012 and so on. They stay distinct
    // between invoices while an invoice has at most ten lines.
    int id = FacturaID * 10;
    for (const Line& l : lines) {
        TDetalleFactura& d = datos.DetalleFactura->emplace_back().get();
        d.DetalleFacturaID = ++id;
        d.ProductoID = l.ProductoID;
        d.Precio = l.Precio;
        d.Importe = l.Importe;
        d.Cantidad = l.Cantidad;
    }
    return datos;
}

// Adds a coupon line without touching the invoice's lines or total. The quantity is a double so
// that a case can ask for a fraction of a coupon.
void add_coupons(TDatosFactura& datos, double denominacion, double cantidad) {
    TDetalleCupon& c = datos.DetalleCupon->emplace_back().get();
    c.Denominacion = denominacion;
    c.Cantidad = cantidad;
    c.Referencia = "VALES";
}

class InvoiceWriter : public testing::InvoicingTest {
protected:
    // Calls the writer directly, not over the wire, in a new call context each time. An exception
    // of the writer therefore reaches the test as it was thrown.
    Z_TRespuestaMensaje store(const TDatosFactura& datos) {
        runtime::CallContext call = context();
        return GuardaFactura(call, datos);
    }
    // Rows of the table that carry this invoice's key. After a refusal or a failure, 0 is the
    // proof that nothing stayed behind.
    double count(const std::string& table, int FacturaID) const {
        return number("SELECT COUNT(*) FROM " + table + " WHERE FacturaID = " + std::to_string(FacturaID));
    }
};

// Mode 0 takes 16 % out of the gross amount: 17.50 / 1.16 rounds to 15.09, and the tax is the
// rest, 2.41. In mode 1 the fuel line loses 20 x 0.45 = 9.00 from 371.93, which leaves 362.93, and
// its price is 362.93 / 20 = 18.1465. Impuesto and Total stay at 58.07 and 430, so there Subtotal
// plus Impuesto is 9.00 short of Total. Mode 2 computes nothing and leaves Subtotal and Impuesto
// at 0.
TEST_P(InvoiceWriter, Amounts) {
    const struct {
        const char* name;
        TDatosFactura datos;
        double subtotal, impuesto, total;
        double cantidad, precio, importe;  // of the first line
    } cases[] = {
        {"gross 17.50 at 16 %", invoice(801, {{7, 17.50, 17.50}}, 17.50), 15.09, 2.41, 17.50, 1, 15.086207, 15.09},
        {"500.00 at 20.00", invoice(802, {{7, 20, 500}}, 500), 431.03, 68.97, 500, 25, 17.241379, 431.03},
        // The IEPS of the fuel stays in the net price: 0.45 + (21.50 - 0.45) / 1.16.
        {"fuel", invoice(803, {{1, 21.50, 430}}, 430), 371.93, 58.07, 430, 20, 18.596552, 371.93},
        // Mode 1 takes the IEPS out of the amounts; Impuesto stays the one of mode 0.
        {"without IEPS", invoice(804, {{1, 21.50, 430}}, 430, 1), 362.93, 58.07, 430, 20, 18.1465, 362.93},
        // The lines keep every decimal; the header's money columns keep four, as every amount.
        {"as passed", invoice(805, {{7, 1.234567, 9.87654321, 8.0000001}}, 11.1111, 2), 0, 0, 11.1111, 8.0000001,
         1.234567, 9.87654321},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = c.datos.Factura->FacturaID;
        // The net prices and quantities belong in the stored rows only: after the call the
        // caller's document must still equal this copy.
        const TDatosFactura before = c.datos;
        const auto respuesta = store(c.datos);
        EXPECT_TRUE(respuesta.Accepted);
        EXPECT_EQ(respuesta.Mensaje, "");
        EXPECT_TRUE(c.datos == before);
        const auto header =
            numbers("SELECT Subtotal, Impuesto, Total FROM Factura WHERE FacturaID = " + std::to_string(id));
        ASSERT_EQ(header.size(), 1u);
        EXPECT_NEAR(header[0][0], c.subtotal, 1e-9);
        EXPECT_NEAR(header[0][1], c.impuesto, 1e-9);
        EXPECT_NEAR(header[0][2], c.total, 1e-9);
        const auto line = numbers("SELECT Cantidad, Precio, Importe FROM DetalleFactura WHERE FacturaID = " +
                                  std::to_string(id));
        ASSERT_EQ(line.size(), 1u);
        EXPECT_NEAR(line[0][0], c.cantidad, 1e-9);
        // Looser than the other checks because the expected net prices are written with six
        // decimals: 17.50 / 1.16 is 15.0862068..., given as 15.086207.
        EXPECT_NEAR(line[0][1], c.precio, 1e-6);
        EXPECT_NEAR(line[0][2], c.importe, 1e-9);
    }
}

TEST_P(InvoiceWriter, CouponLinesMakeCouponsWithBarcodes) {
    TDatosFactura datos = invoice(811, {{7, 100, 300}}, 300);
    add_coupons(datos, 100, 3);
    // Half a coupon is kept as a coupon line but makes no coupon. Hence two rows in DetalleCupon
    // and three in Cupon, all of them worth 100.
    add_coupons(datos, 50, 0.5);
    EXPECT_TRUE(store(datos).Accepted);
    EXPECT_EQ(count("DetalleCupon", 811), 2);
    const auto coupons = texts("SELECT CuponID, Barras, Importe, ClienteID FROM Cupon WHERE FacturaID = 811 "
                               "ORDER BY CuponID");
    ASSERT_EQ(coupons.size(), 3u);
    for (std::size_t i = 0; i < coupons.size(); ++i) {
        const int id = std::stoi(coupons[i][0]);
        // The coupons of one invoice take consecutive keys, with no gap between them.
        if (i > 0) {
            EXPECT_EQ(id, std::stoi(coupons[i - 1][0]) + 1);
        }
        // The barcode is the coupon's key followed by two check digits. The second is computed
        // over the key with the first already appended, so the order of these two steps matters.
        std::string barras = std::to_string(id);
        barras += char('0' + runtime::CalculaDigitoVerificador(barras));
        barras += char('0' + runtime::CalculaDigitoVerificador(barras));
        EXPECT_EQ(coupons[i][1], barras);
        EXPECT_EQ(std::stod(coupons[i][2]), 100);
        EXPECT_EQ(coupons[i][3], "100");
    }
    // A key of three digits gives five characters: the key unpadded, then the two check digits.
    EXPECT_EQ(CodigoBarrasCupon(123).substr(0, 3), "123");
    EXPECT_EQ(CodigoBarrasCupon(123).size(), 5u);
}

// The caller's texts are cut to their columns by characters (a multi-byte character counts one),
// so the invoice is stored alike on both databases; the ticket list is kept whole.
TEST_P(InvoiceWriter, CallerTextsCutToTheirColumns) {
    auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    TDatosFactura datos = invoice(815, {{7, 100, 100}}, 100);
    TFactura& f = *datos.Factura;
    // The limit of 255 is odd and each ñ takes two bytes in UTF-8, so a cut by bytes would end in
    // the middle of a character.
    f.Comentarios = repeated("ñ", 300);
    f.NumCtaPago = repeated("9", 60);
    // 200 pieces of 7 characters make 1400, far beyond the other limits, and must come back uncut.
    f.Tickets = repeated("123456,", 200);
    add_coupons(datos, 100, 1);
    // Replaces the short reference that add_coupons wrote; 60 characters must come back as 50.
    datos.DetalleCupon->back()->Referencia = repeated("é", 60);
    ASSERT_TRUE(store(datos).Accepted);
    EXPECT_EQ(texts("SELECT Comentarios, NumCtaPago, Tickets FROM Factura WHERE FacturaID = 815"),
              (std::vector<std::vector<std::string>>{{repeated("ñ", 255), repeated("9", 50), f.Tickets}}));
    EXPECT_EQ(texts("SELECT Referencia FROM DetalleCupon WHERE FacturaID = 815"),
              (std::vector<std::vector<std::string>>{{repeated("é", 50)}}));
}

TEST_P(InvoiceWriter, RefusalsAndFailuresStoreNothing) {
    // Price 0: no division, no rows.
    auto sin_precio = invoice(821, {{7, 20, 100}, {10, 0, 50}}, 150);
    // The zero price is on the second line: a valid first line does not save the invoice, and the
    // answer names the product at fault, 10.
    const auto respuesta = store(sin_precio);
    EXPECT_FALSE(respuesta.Accepted);
    EXPECT_EQ(respuesta.Mensaje, "ERROR: Precio en cero para el producto 10");
    EXPECT_EQ(count("Factura", 821), 0);

    // Kind 6 naming its station in ComplementoDatos without giving one.
    auto sin_estacion = invoice(822, {{1, 21.5, 215}}, 215, 0, 6);
    // Complement 1 reads the station from the first entry of ComplementoDatos, which is empty
    // here. The refusal is an exception instead of an answer, and its text is compared exactly.
    sin_estacion.Factura->ComplementoID = 1;
    try {
        store(sin_estacion);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Array index out of bounds (0).");
    }
    EXPECT_EQ(count("Factura", 822), 0);

    // A failure after the lines (the next coupon's key already taken) leaves no row at all.
    run("INSERT INTO Cupon (CuponID, Importe) VALUES (" +
        std::to_string(static_cast<int>(counter("CuponID") > 0 ? counter("CuponID") : 1)) + ", 1)");
    // The counter's next coupon key is already occupied, so the insert of the coupon collides once
    // the header and lines have been written.
    auto con_cupones = invoice(823, {{7, 100, 100}}, 100);
    add_coupons(con_cupones, 100, 1);
    EXPECT_ANY_THROW(store(con_cupones));
    // The coupon planted above carries no invoice key, so it does not count among the rows of 823.
    for (const char* table : {"Factura", "DetalleFactura", "DetalleCupon", "Cupon"})
        EXPECT_EQ(count(table, 823), 0) << table;
}

// With electronic invoicing off, a missing station key never refuses a kind 6 invoice. Complement
// 1 uses the named station's key, or 002 if that station has no row; complement 2 goes by the
// loads marked with the invoice, or gives 003 if there are none; without a complement TAR stays
// empty.
TEST_P(InvoiceWriter, TARWithElectronicInvoicingOff) {
    run("UPDATE Estacion SET ClaveTAR = 617 WHERE EstacionID = 1");
    run("UPDATE Estacion SET ClaveTAR = 652 WHERE EstacionID = 2");
    const struct {
        const char* name;
        int complemento;
        std::vector<std::string> datos;
        const char* tar;
    } cases[] = {
        {"named station", 1, {"2"}, "652"},
        {"station without a row", 1, {"99"}, "002"},
        {"loads not marked", 2, {}, "003"},
        {"no complement", 0, {}, ""},
    };
    int id = 830;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto datos = invoice(++id, {{1, 21.5, 215}}, 215, 0, 6);
        datos.Factura->ComplementoID = c.complemento;
        for (const auto& d : c.datos) datos.Factura->ComplementoDatos->push_back(d);
        EXPECT_TRUE(store(datos).Accepted);
        EXPECT_EQ(texts("SELECT TAR FROM Factura WHERE FacturaID = " + std::to_string(id)).at(0).at(0), c.tar);
    }
    // The station that sold the most litres of the invoice gives the key.
    run("UPDATE Consumo SET FacturaID = 840 WHERE ClienteID = 100 AND EstacionID IN (1, 2)");
    // The loads were marked with key 840 before the invoice exists, because complement 2 looks
    // them up by FacturaID while storing.
    auto datos = invoice(840, {{1, 21.5, 215}}, 215, 0, 6);
    datos.Factura->ComplementoID = 2;
    EXPECT_TRUE(store(datos).Accepted);
    // The expected key is worked out from the fixture's own loads, so changing their litres does
    // not break the test. Equal sums go to the lower EstacionID.
    const auto expected = texts(
        "SELECT Estacion.ClaveTAR FROM Consumo JOIN Estacion ON Estacion.EstacionID = Consumo.EstacionID "
        "WHERE Consumo.FacturaID = 840 GROUP BY Estacion.EstacionID, Estacion.ClaveTAR "
        "ORDER BY SUM(Consumo.Cantidad) DESC, Estacion.EstacionID");
    // Without marked loads there would be no station to compare with, so the test stops here.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(texts("SELECT TAR FROM Factura WHERE FacturaID = 840").at(0).at(0), expected.at(0).at(0));
}

// FolioFinal is itself usable: series 2 hands out 100, moves to 101 and then answers -1. Series 1
// starts beyond its end and is refused at once. A refused call does not advance the folio, so both
// series end at 101.
TEST_P(InvoiceWriter, SeriesFolios) {
    run("UPDATE FE_Serie SET Folio = 101, FolioFinal = 100 WHERE SerieID = 1");
    run("UPDATE FE_Serie SET Folio = 100, FolioFinal = 100 WHERE SerieID = 2");
    runtime::CallContext call = context();
    EXPECT_EQ(FolioSiguiente(call, 1), -1);
    EXPECT_EQ(FolioSiguiente(call, 2), 100);
    EXPECT_EQ(FolioSiguiente(call, 2), -1);
    EXPECT_EQ(FolioSiguiente(call, 77), -1);
    EXPECT_EQ(numbers("SELECT Folio FROM FE_Serie WHERE SerieID IN (1, 2) ORDER BY SerieID"),
              (std::vector<std::vector<double>>{{101}, {101}}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, InvoiceWriter, testing::kBothDrivers, testing::driver_case_name);

// With electronic invoicing on, the writer's answer is the document's, and an off-catalogue TAR
// refuses the invoice before anything is stored.
class InvoiceWriterElectronic : public InvoiceWriter {
protected:
    // The setting belongs to the whole fixture, so the tests that need it have a class of their
    // own.
    void configure(runtime::TServerDataModule& module) const override { module.FacturaElectronica = true; }
};

TEST_P(InvoiceWriterElectronic, AnswersOfTheDocument) {
    testing::NodeAnswers answers;
    answers.timbre->Auth = LibraryNodo::N_TAuth{0, "", true, false};
    answers.timbre->UUID = "UUID-1";
    answers.timbre->SelloSAT = "S";
    answers.timbre->XML = "<timbrado/>";
    node().set_answers(answers);
    const auto stamped = store(invoice(851, {{7, 17.5, 17.5}}, 17.5));
    EXPECT_TRUE(stamped.Accepted) << stamped.Mensaje;
    EXPECT_EQ(texts("SELECT UUID FROM Factura WHERE FacturaID = 851").at(0).at(0), "UUID-1");

    // The same station 99 is stored with TAR 002 when electronic invoicing is off; here it refuses
    // the invoice with code 2.
    auto off_catalogue = invoice(852, {{1, 21.5, 215}}, 215, 0, 6);
    off_catalogue.Factura->ComplementoID = 1;
    off_catalogue.Factura->ComplementoDatos->push_back("99");
    const auto refused = store(off_catalogue);
    EXPECT_FALSE(refused.Accepted);
    EXPECT_EQ(refused.Codigo, 2);
    EXPECT_EQ(refused.Mensaje, "ERROR: No se encontró la clave TAR de la estación");
    EXPECT_EQ(count("Factura", 852), 0);
    EXPECT_EQ(count("DetalleFactura", 852), 0);

    run("UPDATE Estacion SET ClaveTAR = 617 WHERE EstacionID = 1");
    auto kind6 = invoice(853, {{1, 21.5, 215}}, 215, 0, 6);
    kind6.Factura->ComplementoID = 1;
    kind6.Factura->ComplementoDatos->push_back("1");
    EXPECT_TRUE(store(kind6).Accepted);
    EXPECT_EQ(texts("SELECT TAR FROM Factura WHERE FacturaID = 853").at(0).at(0), "617");
    // The key must reach the document sent to the node service as well as the stored row.
    EXPECT_NE(node().received().back().factura.XML.find("TAR=\"617\""), std::string::npos);

    // A customer's name that no document can hold refuses the invoice before it is stored.
    const std::string control = GetParam() == data::Driver::SQLite ? "CHAR(1)" : "CHR(1)";
    // Character 1 is not allowed in XML 1.0. This step comes last because the altered customer
    // would make every later invoice of this test fail too.
    run("UPDATE Cliente SET RazonSocial = 'ACME' || " + control + " || 'SA' WHERE ClienteID = " +
        std::to_string(kCliente));
    // Counted after the earlier stamps, so an unchanged number shows that the refusal came before
    // any request to the node service.
    const std::size_t sent = node().received().size();
    const auto unwritable = store(invoice(854, {{7, 17.5, 17.5}}, 17.5));
    EXPECT_FALSE(unwritable.Accepted);
    EXPECT_EQ(unwritable.Mensaje, "ERROR: CliRazonSocial tiene un caracter que no puede escribirse en el documento");
    EXPECT_EQ(count("Factura", 854), 0);
    EXPECT_EQ(count("DetalleFactura", 854), 0);
    EXPECT_EQ(node().received().size(), sent);
}

// Only the tests declared on this class run here; those of InvoiceWriter are not repeated with
// electronic invoicing on.
INSTANTIATE_TEST_SUITE_P(Drivers, InvoiceWriterElectronic, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::invoicing::writer
