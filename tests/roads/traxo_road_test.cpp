// The TRAXO road, end to end over HTTP on both databases against the TRAXO service's stand-in
// (its waits in virtual time): a TRAXO card authorised at the pump with the balance the service
// gives, the load recorded and reported after the commit, the service's folio stored on it; a
// load the station reports itself (series "TRX") refused by the service and its folio stored by
// hand afterwards. Resent, nothing is reported or stored twice.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "roads/road_test.hpp"
#include "standins/traxo_standin.hpp"
#include "support/station_load.hpp"
#include "support/test_poll_clock.hpp"

namespace zelvantas::testing {
namespace {

constexpr int kBomba = 5, kFolio = 4455;
constexpr const char* kTarjeta = "E123";

remoting::Nested<LibraryTRAXO::TRAXO_TRespuestaGenerica> traxo_answer(bool accepted, int codigo, int folio,
                                                                      double saldo = 0) {
    LibraryTRAXO::TRAXO_TRespuestaGenerica answer;
    answer.Auth->Accepted = accepted;
    answer.Auth->Codigo = codigo;
    answer.Folio = folio;
    answer.Saldo = saldo;
    answer.ClienteID = fixture::kClienteActivo;
    return answer;
}

class TraxoRoad : public RoadTest {
protected:
    TraxoRoad() : clock_(std::make_shared<TestPollClock>(std::chrono::seconds(30))) {}

    void configure(runtime::TServerDataModule& module) const override { module.ModTRAXO = true; }
    ServerOptions options() const override {
        ServerOptions options = RoadTest::options();
        options.prepare = [this, invoicing = options.prepare](runtime::ServerEnvironment& environment) {
            invoicing(environment);
            environment.siblings.traxo.port = traxo_.port();
            environment.siblings.traxo.poll_clock = clock_;
        };
        return options;
    }

    // The station's report of the TRAXO card's load at pump 5, without an odometer.
    static LibraryZelvantas::TConsumo load(int ticket, const std::string& serie) {
        LibraryZelvantas::TConsumo consumo = station_load(ticket, serie, kBomba, fixture_today());
        consumo.Tarjeta = kTarjeta;
        consumo.GasolineroID = fixture::kGasolineroID;
        return consumo;
    }

    std::vector<std::string> loads() const {
        return table(fmt::format("SELECT SecuenciaVenta, Serie, Tarjeta, Importe, Kilometraje, AuthCode, ClienteID, "
                                 "VehiculoID FROM Consumo WHERE ConsumoID >= {} ORDER BY ConsumoID",
                                 fixture::kPrimerFolio));
    }
    std::vector<std::string> traxo_authorizations() const {
        return table("SELECT AutorizacionID, Referencia, EstacionID, VehiculoID, Importe, Odometro, PosicionCarga "
                     "FROM Autorizacion WHERE Tipo = 10 ORDER BY AutorizacionID");
    }

    TraxoStandIn traxo_;
    std::shared_ptr<TestPollClock> clock_;
};

TEST_P(TraxoRoad, AuthoriseRecordReport) {
    // The pump asks for the card; the service answers a balance of 750.50.
    traxo_.set_answer(traxo_answer(true, 0, 0, 750.5));
    auto request = autoriza(kTarjeta);
    request.PosicionCarga = kBomba;
    request.Odometro = 5100;
    const auto authorised = *proxy().AutorizaTarjeta(request);
    ASSERT_TRUE(authorised.Valido) << authorised.MsnError;
    EXPECT_DOUBLE_EQ(authorised.Saldo, 750.5);
    ASSERT_EQ(traxo_.consultas().size(), 1u);
    EXPECT_EQ(traxo_.consultas()[0].RFID, kTarjeta);
    EXPECT_EQ(traxo_authorizations(),
              (std::vector<std::string>{"3|E77|1|1001|800|0|5", fmt::format("{}|E123|1|1001|750.5|5100|5", fixture::kPrimerFolio)}));

    // The load: recorded, the vehicle's authorisations (the TRAXO rows too) gone, reported once
    // with the time as its odometer, and the service's folio stored. The station resends it in its
    // batch of tickets: recorded already, skipped, nothing reported again.
    traxo_.set_answer(traxo_answer(true, 0, kFolio));
    EXPECT_TRUE(proxy().TarjetaConsumo(kTarjeta, load(900, "CB")));
    ASSERT_EQ(traxo_.consumos().size(), 1u);
    EXPECT_EQ(traxo_.consumos()[0].RFID, kTarjeta);
    EXPECT_EQ(traxo_.consumos()[0].TramaID, 900);
    EXPECT_EQ(traxo_.consumos()[0].Odometro, 150626000);
    EXPECT_EQ(traxo_authorizations(), std::vector<std::string>{});
    EXPECT_EQ(loads(), std::vector<std::string>{"900|CB|E123|100.13|0|4455|100|1001"});
    LibraryZelvantas::aConsumo batch;
    batch.push_back(load(900, "CB"));
    EXPECT_TRUE(proxy().AgregaSecuencias(batch));
    EXPECT_EQ(traxo_.consumos().size(), 1u);
    EXPECT_EQ(loads(), std::vector<std::string>{"900|CB|E123|100.13|0|4455|100|1001"});

    // A load the station reports itself, refused by the service: kept without a folio, which the
    // operator stores afterwards.
    traxo_.set_answer(traxo_answer(false, 3, 0));
    const auto refused = *proxy().REDGuardaConsumoTRAXO(load(901, "CT"));
    EXPECT_FALSE(refused.Auth->Accepted);
    EXPECT_EQ(refused.Auth->Codigo, 3);
    EXPECT_EQ(traxo_.consumos().size(), 2u);
    EXPECT_TRUE(proxy().TRAXO_ActualizaAuthCode(kTarjeta, 901, fixture::kEstacionIVA16, 9876));
    EXPECT_EQ(loads(), (std::vector<std::string>{"900|CB|E123|100.13|0|4455|100|1001",
                                                 "901|TRX|E123|100.13|0|9876|100|1001"}));

    // The logs: the authorisation's request and answer, the card load's recording line, and the
    // three lines of the station's own report (the second consumption's key, no folio).
    EXPECT_EQ(home_files(), (std::vector<std::string>{"ZelvantasAutorizacion.txt", "ZelvantasBitacoraGuardaConsumo.txt",
                                                      "ZelvantasTRAXO.txt"}));
    EXPECT_EQ(home_file("ZelvantasAutorizacion.txt"),
              authorization_lines(kTarjeta, kBomba, std::string("0") + kBienvenido));
    EXPECT_EQ(home_file("ZelvantasBitacoraGuardaConsumo.txt"),
              "15-06-26 10:30:00 -> Consumo Manual Tarjeta LIQ - EstacionID: 1 | TramaID: 900 | Tiempo Estimado: 0 \r\n");
    EXPECT_EQ(home_file("ZelvantasTRAXO.txt"),
              fmt::format("15-06-26 10:30:00 - > [PeticionConsumo] Referencia: E123 | EstacionID: 1 | ClienteID: 100 | "
                          "VehiculoID: 1001 | Importe: 100.13\r\n"
                          "15-06-26 10:30:00 - > [GuardaConsumo] Referencia: E123 | Folio: {} | Respuesta: True\r\n"
                          "15-06-26 10:30:00 - > [Respuesta] Referencia: E123 | Folio: 0\r\n",
                          fixture::kPrimerFolio + 1));
}

INSTANTIATE_TEST_SUITE_P(Drivers, TraxoRoad, kBothDrivers, driver_case_name);

}  // namespace
}  // namespace zelvantas::testing
