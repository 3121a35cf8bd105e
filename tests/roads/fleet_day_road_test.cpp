// A fleet day, end to end over HTTP on both databases, with the consumption e-mails going to the
// invoicing service's stand-in and the invoices stamped by the node service's stand-in: a card
// authorised at a station, its load recorded (running totals, e-mail, the authorisation gone), the
// station's batch resend skipped, and the invoice of that load generated, sealed and stamped.
// Billed again, nothing more is billed or stamped.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "operations/consumption/consumption_test_support.hpp"
#include "roads/road_test.hpp"

namespace zelvantas::testing {
namespace {

class FleetDayRoad : public RoadTest {
protected:
    void configure(runtime::TServerDataModule& module) const override {
        module.EnviaMailConsumo = true;
        module.FacturaElectronica = true;
    }
    ServerOptions options() const override {
        ServerOptions options = RoadTest::options();
        options.prepare = [this, invoicing = options.prepare](runtime::ServerEnvironment& environment) {
            invoicing(environment);
            send_mail_to(environment, mail_.port());
        };
        return options;
    }

    // The day's load as the station reports it: the fixture's sale, loaded at the authorised pump
    // this morning.
    static LibraryZelvantas::TConsumo todays_load() {
        LibraryZelvantas::TConsumo consumo = sale();
        consumo.FechaMovimiento = to_ole_date({2026, 6, 15, 0, 0, 0, 0});
        consumo.FechaCarga = to_ole_date({2026, 6, 15, 10, 0, 0, 0});
        consumo.Dia = 15;
        consumo.GasolineroID = fixture::kGasolineroID;
        consumo.Cantidad = 4.657;  // 100.125 at 21.50
        return consumo;
    }

    std::string totals() const {
        return value(fmt::format("SELECT ActualMNTurno, ActualLTTurno, ActualCargas FROM Vehiculo WHERE VehiculoID = {}",
                                 fixture::kVehiculoActivo));
    }

    MailStandIn mail_;
};

TEST_P(FleetDayRoad, AuthoriseRecordInvoice) {
    const std::string before = totals();

    // The card at station 1, pump 3.
    const auto authorised = *proxy().AutorizaTarjeta(autoriza(fixture::kReferenciaActiva));
    ASSERT_TRUE(authorised.Valido) << authorised.MsnError;
    const int autorizacion = authorised.Status;
    EXPECT_EQ(table(fmt::format("SELECT Tipo, VehiculoID, EstacionID, PosicionCarga FROM Autorizacion WHERE "
                                "AutorizacionID = {}",
                                autorizacion)),
              std::vector<std::string>{"1|1001|1|3"});

    // The load: recorded, the totals moved, the authorisation gone, the e-mail asked for. The
    // station resends it in its batch of tickets: skipped.
    EXPECT_TRUE(proxy().TarjetaConsumo(fixture::kReferenciaActiva, todays_load()));
    const std::string after = totals();
    EXPECT_NE(after, before);
    LibraryZelvantas::aConsumo batch;
    batch.push_back(todays_load());
    EXPECT_TRUE(proxy().AgregaSecuencias(batch));
    EXPECT_EQ(totals(), after);
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM Autorizacion WHERE VehiculoID = {} AND Tipo = 1",
                                fixture::kVehiculoActivo)),
              0);
    const std::string consumo = value("SELECT ConsumoID FROM Consumo WHERE SecuenciaVenta = 777");
    EXPECT_EQ(table("SELECT Serie, Tarjeta, Cantidad, Importe, ClienteID, VehiculoID, Facturado, FacturaID FROM "
                    "Consumo WHERE SecuenciaVenta = 777"),
              std::vector<std::string>{fmt::format("CT|{}|4.657|100.13|100|1001|0|0", fixture::kReferenciaActiva)});
    server().environment().mail->wait_until_idle();
    const auto mails = mail_.requests();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(std::to_string(mails[0].ConsumoID), consumo);
    EXPECT_EQ(mails[0].ClienteID, fixture::kClienteActivo);
    EXPECT_EQ(mails[0].Correo, "flota@example.com");

    // The invoice of that load, sealed and stamped by the node service.
    NodeAnswers answers;
    answers.timbre->Auth = LibraryNodo::N_TAuth{0, "", true, false};
    answers.timbre->UUID = "UUID-DIA";
    answers.timbre->SelloSAT = "SELLO-SAT";
    answers.timbre->XML = "<timbrado/>";
    node().set_answers(answers);
    LibraryZelvantas::Z_ParametrosFacturacion parametros;
    parametros.ClienteID = fixture::kClienteActivo;
    parametros.FechaContable = to_ole_date({2026, 6, 15, 0, 0, 0, 0});
    parametros.SerieID = invoicing_rows::kSerieA;
    parametros.LeyendaID = 1;
    parametros.Consumos->push_back(std::stoi(consumo));
    const auto invoiced = *proxy().GeneraFacturaXConsumo(parametros);
    ASSERT_TRUE(invoiced.Accepted) << invoiced.Mensaje;
    EXPECT_EQ(invoiced.Ini, 15);
    const auto again = *proxy().GeneraFacturaXConsumo(parametros);
    EXPECT_EQ(again.Mensaje, "ERROR: No hay datos para procesar");
    EXPECT_EQ(node().received().size(), 1u);

    const std::string factura = value("SELECT FacturaID FROM Consumo WHERE SecuenciaVenta = 777");
    EXPECT_EQ(table("SELECT Serie, Folio, Subtotal, Impuesto, Total, ClienteID, UUID FROM Factura WHERE FacturaID = " +
                    factura),
              std::vector<std::string>{"A|15|86.61|13.52|100.13|100|UUID-DIA"});
    EXPECT_EQ(table("SELECT ProductoID, Cantidad, Importe FROM DetalleFactura WHERE FacturaID = " + factura),
              std::vector<std::string>{"1|4.6572|86.61"});
    EXPECT_EQ(table("SELECT Cargo, Referencia, ClienteID FROM Movimiento WHERE MovimientoID = (SELECT MovimientoID "
                    "FROM Factura WHERE FacturaID = " +
                    factura + ")"),
              std::vector<std::string>{"100.13|FACTURA: A15|100"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM Factura"), 1);
    ASSERT_EQ(node().received().size(), 1u);
    EXPECT_EQ(node().received()[0].operation, "CFD_TimbraXML");
    EXPECT_NE(node().received()[0].factura.XML.find(" sello=\""), std::string::npos);  // sealed before stamping

    // The files: the stamped document; the logs of the authorisation, the recording and the e-mail.
    EXPECT_EQ(files_under(folder_.path()), (std::vector<std::string>{"Certificados/1CER.pem", "Certificados/1KEY.pem",
                                                                     "Certificados/2CER.pem", "Certificados/2KEY.pem",
                                                                     "xml/15062026/A-15.xml"}));
    EXPECT_EQ(read_text(xml_file("A", 15)), "<timbrado/>");
    EXPECT_EQ(home_files(), (std::vector<std::string>{"Bitacoras/15062026/Zelvantas_EnvioCorreo.txt",
                                                      "ZelvantasAutorizacion.txt", "ZelvantasBitacoraGuardaConsumo.txt"}));
    EXPECT_EQ(home_file("ZelvantasAutorizacion.txt"),
              authorization_lines("000190******1001", 3, std::to_string(autorizacion) + kBienvenido));
    EXPECT_EQ(home_file("ZelvantasBitacoraGuardaConsumo.txt"),
              "15-06-26 10:30:00 -> Consumo Manual Tarjeta LIQ - EstacionID: 1 | TramaID: 777 | Tiempo Estimado: 0 \r\n");
    EXPECT_EQ(home_file("Bitacoras/15062026/Zelvantas_EnvioCorreo.txt"),
              fmt::format("15/06/2026 10:30:00 [INFO] Petición Correo @ ClienteID: 100 - Vehículo: 1001 - Consumo: {0}\r\n"
                          "15/06/2026 10:30:00 [OK] Petición Aceptada @ ConsumoID: {0} (Tiempo: 1 )\r\n",
                          consumo));

    // The day's last step: the invoice cancelled before the tax authority and in the database,
    // its movement gone and its load free to be invoiced again; a second call cancels nothing.
    answers.cancelacion->Auth = LibraryNodo::N_TAuth{0, "", true, false};
    node().set_answers(answers);
    const auto cancelled = *proxy().EliminaFactura(0, "", "", std::stoi(factura));
    EXPECT_TRUE(cancelled.Accepted) << cancelled.Mensaje;
    EXPECT_EQ(cancelled.Codigo, 0);
    ASSERT_EQ(node().received().size(), 2u);
    EXPECT_EQ(node().received()[1].factura.UUID, "UUID-DIA");
    EXPECT_EQ(table("SELECT Cancelada, FechaCancelacion IS NOT NULL FROM Factura WHERE FacturaID = " + factura),
              std::vector<std::string>{"1|1"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM Movimiento WHERE Referencia = 'FACTURA: A15'"), 0);
    EXPECT_EQ(table("SELECT Facturado, FacturaID FROM Consumo WHERE SecuenciaVenta = 777"),
              std::vector<std::string>{"0|0"});
    const auto twice = *proxy().EliminaFactura(0, "", "", std::stoi(factura));
    EXPECT_EQ(twice.Codigo, 2);
    EXPECT_EQ(twice.Mensaje, "ERROR: El folio de la factura que ingreso ya fue cancelado");
    EXPECT_EQ(node().received().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, FleetDayRoad, kBothDrivers, driver_case_name);

}  // namespace
}  // namespace zelvantas::testing
