// The coupon road, end to end over HTTP on both databases: a customer's batch issued, two coupons
// reserved at a pump and burnt with change, the change coupon reserved and burnt, the rest closed
// by the expiry run, and the customer's coupon invoice completed with those loads. Each request
// that carries a key (group, ticket, invoice folio, expiry date) is sent twice; the second
// must move nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "operations/coupons/validation.hpp"
#include "roads/road_test.hpp"

namespace zelvantas::testing {
namespace {

constexpr int kCliente = 120;  // the road's own customer: change coupons, coupon loads invoiced
constexpr int kEstacion = 1, kBomba = 3, kUsuario = 9;

class CouponRoad : public RoadTest {
protected:
    void configure(runtime::TServerDataModule& module) const override {
        module.CuponFeria = true;
        module.DebugSerialLog = true;
    }

    void SetUp() override {
        RoadTest::SetUp();
        if (IsSkipped()) return;
        run("INSERT INTO Cliente (ClienteID, GasolineroID, Nombre, RazonSocial, Domicilio, Ciudad, RFC, "
            "CuentaContable, PlazoPago, Estatus, FechaIngreso, LimiteCredito, FormaPagoID, FormaCompraID, TarjetaID, "
            "CuponFeria, AfectarHistorico, CorreoConsumo, ClasificacionCupon, Externos, FacturaConsumoCupon, "
            "NoExterior, Colonia, Municipio, Estado, CodigoPostal) VALUES (120, 9000, 'CUPONES DE RUTA', "
            "'CUPONES DE RUTA SA', 'CALLE 12', 'MONTERREY', 'XAXX010101000', '1105-120', 10, 'A', "
            "'2025-01-01 00:00:00.000', 10000, 1, 1, 1, 1, 0, '', 1.5, '', 1, '12', 'CENTRO', 'MONTERREY', "
            "'NUEVO LEON', '64000')");
    }

    static LibraryZelvantas::TAutoriza at_the_pump() {
        LibraryZelvantas::TAutoriza autoriza;
        autoriza.EstacionID = kEstacion;
        autoriza.PosicionCarga = kBomba;
        autoriza.Referencia = "ISLA";
        autoriza.Odometro = 1200;
        return autoriza;
    }

    // The station's report of a load paid with coupons.
    static LibraryZelvantas::TConsumo load(int ticket, double importe, const std::string& barras) {
        LibraryZelvantas::TConsumo consumo;
        consumo.SecuenciaVenta = ticket;
        consumo.Serie = "CV";
        consumo.EstacionID = kEstacion;
        consumo.PosicionCarga = kBomba;
        consumo.Turno = 2;
        consumo.FechaCarga = to_ole_date(fixture_today());
        consumo.FechaMovimiento = consumo.FechaCarga;
        consumo.Ejercicio = fixture::kHoyAnio;
        consumo.Periodo = fixture::kHoyMes;
        consumo.Dia = fixture::kHoyDia;
        consumo.ClienteID = kCliente;
        consumo.ProductoID = 1;
        consumo.Precio = 20;
        consumo.Importe = importe;
        consumo.Cantidad = importe / 20;
        consumo.ImpuestoPorcentaje = 16;
        consumo.Tarjeta = barras;
        consumo.Referencia = barras;
        consumo.ManualAutomatico = "A";
        return consumo;
    }

    std::string coupons_of_batch(int lote) const {
        return fmt::format("SELECT CuponID, Importe, Status, ConsumoImporte, ConsumoBombaID, ConsumoSecuencia, "
                           "ConsumoTurnoID FROM Cupon WHERE LoteCuponID = {} ORDER BY CuponID",
                           lote);
    }
};

TEST_P(CouponRoad, IssueReserveBurnExpireInvoice) {
    const double hoy = to_ole_date(CivilTime{fixture::kHoyAnio, fixture::kHoyMes, fixture::kHoyDia});

    // A batch of five coupons of 100.
    LibraryZelvantas::AGeneraCupon lineas;
    lineas.emplace_back(LibraryZelvantas::TGeneraCupon{5, 100, "CUPONES DE RUTA"});
    const auto issue =
        proxy().GeneraCupones2(to_ole_date(fixture_today()), kEstacion, kUsuario, 0, kCliente, 0, 0, 2, 500, lineas);
    ASSERT_TRUE(issue->Accepted) << issue->Mensaje;
    const int lote = issue->ID;
    EXPECT_EQ(table(fmt::format("SELECT Total, Status, ClienteID, EstacionID, UsuarioID FROM LoteCupon WHERE "
                                "LoteCuponID = {}",
                                lote)),
              std::vector<std::string>{"500|A|120|1|9"});
    const auto ids = table(fmt::format("SELECT CuponID FROM Cupon WHERE LoteCuponID = {} ORDER BY CuponID", lote));
    ASSERT_EQ(ids.size(), 5u);
    const auto barras = [](const std::string& id) { return fmt::format("00059000{:08d}", std::stoi(id)); };
    EXPECT_EQ(issue->Mensaje, barras(ids[4]));

    // Two of them reserved for one load at pump 3: a new group, then the same group. A station
    // presenting the first again is refused, and nothing more is reserved.
    const int first_authorization = std::stoi(value("SELECT Folio FROM Folio WHERE Campo = 'AutorizacionID'"));
    const auto first = proxy().ObtenCuponValido(barras(ids[0]), 0, at_the_pump());
    ASSERT_TRUE(first->Valido) << first->MsnError;
    const int grupo = first->Grupo;
    EXPECT_EQ(first->ClienteID, kCliente);
    const auto second = proxy().ObtenCuponValido(barras(ids[1]), grupo, at_the_pump());
    ASSERT_TRUE(second->Valido) << second->MsnError;
    EXPECT_EQ(second->Grupo, grupo);
    const auto again = proxy().ObtenCuponValido(barras(ids[0]), grupo, at_the_pump());
    EXPECT_FALSE(again->Valido);
    EXPECT_EQ(again->MsnError, "CUPON EN PROCESO DE CARGA");
    const std::string reservations = fmt::format(
        "SELECT Referencia, VehiculoID, Importe, PosicionCarga, EstacionID FROM Autorizacion WHERE Tipo = 2 AND "
        "ClienteID = {} ORDER BY VehiculoID",
        grupo);
    EXPECT_EQ(table(reservations), (std::vector<std::string>{fmt::format("{}|{}|100|3|1", barras(ids[0]), ids[0]),
                                                             fmt::format("{}|{}|100|3|1", barras(ids[1]), ids[1])}));

    // A load of 170 burns both and leaves a change coupon of 30. Sent again: no reservation is
    // left, nothing burns twice and no second change coupon is issued.
    const auto burn = proxy().QuemarCupon2(load(8101, 170, barras(ids[0])), grupo);
    ASSERT_TRUE(burn->Auth->Accepted) << burn->Auth->Mensaje;
    EXPECT_EQ(burn->ClienteID, kCliente);
    EXPECT_EQ(burn->ConsumoCupones->size(), 2u);
    EXPECT_TRUE(burn->CuponFeria);
    EXPECT_EQ(burn->CuponImporte, 30);
    const auto resend = proxy().QuemarCupon2(load(8101, 170, barras(ids[0])), grupo);
    EXPECT_FALSE(resend->Auth->Accepted);
    EXPECT_EQ(resend->Auth->Codigo, 1);
    EXPECT_EQ(table(reservations), std::vector<std::string>{});
    EXPECT_EQ(table(fmt::format("SELECT Importe, ClienteID, EstacionID, PosicionCarga, Facturado FROM Consumo WHERE "
                                "SecuenciaVenta = 8101")),
              std::vector<std::string>{"170|120|1|3|0"});
    const std::string cambio = value(fmt::format("SELECT CuponID FROM Cupon WHERE Barras = '{}'", burn->CuponReferencia));
    EXPECT_EQ(burn->CuponReferencia, barras(cambio));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Cupon WHERE Importe = 30"), 1);
    const std::string lote_cambio = value("SELECT LoteCuponID FROM Cupon WHERE CuponID = " + cambio);
    EXPECT_EQ(table("SELECT Total, Status, ClienteID FROM LoteCupon WHERE LoteCuponID = " + lote_cambio),
              std::vector<std::string>{"30|A|120"});

    // The change coupon reserved at the same pump and burnt by a load of exactly 30: no change.
    const auto change = proxy().ObtenCuponValido(burn->CuponReferencia, 0, at_the_pump());
    ASSERT_TRUE(change->Valido) << change->MsnError;
    const auto change_burn = proxy().QuemarCupon2(load(8102, 30, burn->CuponReferencia), change->Grupo);
    ASSERT_TRUE(change_burn->Auth->Accepted) << change_burn->Auth->Mensaje;
    EXPECT_FALSE(change_burn->CuponFeria);
    EXPECT_EQ(proxy().QuemarCupon2(load(8102, 30, burn->CuponReferencia), change->Grupo)->Auth->Codigo, 1);
    EXPECT_EQ(table("SELECT Status, ConsumoImporte, ConsumoSecuencia FROM Cupon WHERE CuponID = " + cambio),
              std::vector<std::string>{"C|30|8102"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta IN (8101, 8102)"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Autorizacion WHERE Tipo = 2 AND VehiculoID >= " + ids[0]), 0);

    // A year and a month on, the expiry run closes the three left (300 credited once); a rerun
    // of that date finds nothing of the customer's.
    const double expiry = hoy + 400;
    const auto expired = proxy().CaducaCupones(expiry, kUsuario);
    EXPECT_TRUE(expired->Accepted);
    EXPECT_TRUE(proxy().CaducaCupones(expiry, kUsuario)->Accepted);
    const std::string movement =
        value("SELECT MovimientoID FROM Movimiento WHERE Referencia = 'MOVIMIENTO CUPONES CADUCADOS (120)'");
    EXPECT_EQ(table("SELECT Abono, ClienteID, CargoAbono, Origen, UsuarioID FROM Movimiento WHERE Referencia = "
                    "'MOVIMIENTO CUPONES CADUCADOS (120)'"),
              std::vector<std::string>{"300|0|A|AUTO|9"});
    EXPECT_EQ(table("SELECT Importe, Tarjeta, Turno FROM Consumo WHERE Serie = 'CEXP' AND ClienteID = 120"),
              std::vector<std::string>{"300|GRUPO CUPONES|" + movement});
    EXPECT_EQ(table("SELECT Aux2, Aux3 FROM BitacoraServicio WHERE Aux1 = 120"),
              std::vector<std::string>{movement + "|300"});
    EXPECT_EQ(table(coupons_of_batch(lote)),
              (std::vector<std::string>{
                  ids[0] + "|100|C|170|3|8101|2", ids[1] + "|100|C|170|3|8101|2", ids[2] + "|100|C|100|1|1|" + movement,
                  ids[3] + "|100|C|100|1|1|" + movement, ids[4] + "|100|C|100|1|1|" + movement}));
    EXPECT_EQ(table(fmt::format("SELECT LoteCuponID, Status FROM LoteCupon WHERE LoteCuponID IN ({}, {}) ORDER BY "
                                "LoteCuponID",
                                lote, lote_cambio)),
              (std::vector<std::string>{fmt::format("{}|C", lote), lote_cambio + "|A"}));

    // The customer's coupon invoice: stored for the two loads' 200, then completed with them.
    // Completed again, nothing is pending any more.
    const auto factura = proxy().FacturaCupon(200, kCliente, kEstacion, kUsuario, invoicing_rows::kSerieA, 1, 1, "");
    ASSERT_TRUE(factura->Accepted) << factura->Mensaje;
    const double corte = to_ole_date(fixture_today());
    const int cargo =
        proxy().GeneraFacturasXClienteCupones(kCliente, "@8101@8102@", corte, hoy, kUsuario, "A", factura->Fin);
    EXPECT_EQ(proxy().GeneraFacturasXClienteCupones(kCliente, "@8101@8102@", corte, hoy, kUsuario, "A", factura->Fin),
              0);
    const std::string invoice =
        value(fmt::format("SELECT FacturaID FROM Factura WHERE Serie = 'A' AND Folio = {}", factura->Fin));
    EXPECT_EQ(value("SELECT MovimientoID FROM Factura WHERE FacturaID = " + invoice), std::to_string(cargo));
    EXPECT_EQ(table("SELECT SecuenciaVenta, Facturado, FacturaID FROM Consumo WHERE SecuenciaVenta IN (8101, 8102) "
                    "ORDER BY SecuenciaVenta"),
              (std::vector<std::string>{"8101|1|" + invoice, "8102|1|" + invoice}));
    EXPECT_EQ(table(fmt::format("SELECT Cargo, Abono, ClienteID, Referencia, TipoMovimientoID FROM Movimiento WHERE "
                                "MovimientoID = {}",
                                cargo)),
              std::vector<std::string>{fmt::format("200|0|120|FACTURA CUPONES: A{}|FAC", factura->Fin)});
    EXPECT_EQ(table(fmt::format("SELECT Cargo, Abono, ClienteID FROM SaldoDocumento WHERE MovimientoID = {}", cargo)),
              std::vector<std::string>{"200|0|120"});

    // The only log is the debug log: the three reservations, and the refused second presentation
    // with nothing stored. No error was written anywhere.
    EXPECT_EQ(home_files(), std::vector<std::string>{"Tavrin/DebugZelvantas20260615.log"});
    EXPECT_EQ(read_text(server().environment().logs->ObtenArchivoLog(operations::coupons::kDebugLog)),
              fmt::format("Autoriza Cupon: {0} - Ref: {1} - Grupo: {4}\r\n"
                          "Autoriza Cupon: {2} - Ref: {3} - Grupo: {4}\r\n"
                          "Autoriza Cupon: 0 - Ref: {1} - Grupo: 0\r\n"
                          "Autoriza Cupon: {5} - Ref: {6} - Grupo: {7}\r\n",
                          first_authorization, barras(ids[0]), first_authorization + 1, barras(ids[1]), grupo,
                          first_authorization + 2, burn->CuponReferencia, change->Grupo));
    EXPECT_EQ(files_under(folder_.path()), (std::vector<std::string>{"Certificados/1CER.pem", "Certificados/1KEY.pem",
                                                                     "Certificados/2CER.pem", "Certificados/2KEY.pem"}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponRoad, kBothDrivers, driver_case_name);

}  // namespace
}  // namespace zelvantas::testing
