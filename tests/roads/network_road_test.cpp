// The network road, end to end over HTTP on both databases: a network controller asks for a card
// authorisation at a pump, finds it among the pump's pending ones and records the station's report
// of the load; a second load is recorded at the catalogue price. Every request is sent twice; the
// second stores nothing and moves no total.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "operations/authorization/status_messages.hpp"
#include "roads/road_test.hpp"

namespace zelvantas::testing {
namespace {

constexpr int kBomba = 3;

class NetworkRoad : public RoadTest {
protected:
    // The controller's request for vehicle 1001's card at station 1, pump 3, and later its report
    // of the load.
    static LibraryZelvantas::Z_TAutorizaConsumo request(int ticket = 0, int autorizacion = 0) {
        LibraryZelvantas::Z_TAutorizaConsumo request;
        request.EstacionID = fixture::kEstacionIVA16;
        request.Referencia = fixture::kReferenciaActiva;
        request.NIP = fixture::kNIP;
        request.KM = 5400;
        request.ProductoID = fixture::kMagna;
        request.Bomba = kBomba;
        request.Ticket = ticket;
        request.AutorizacionID = autorizacion;
        request.Fecha = to_ole_date({2026, 6, 15, 10, 20, 0, 0});
        request.Volumen = 40;
        request.Precio = 21.5;
        request.Importe = 860;
        return request;
    }

    std::string totals() const {
        return value(fmt::format("SELECT ActualMNTurno, ActualLTTurno, ActualCargas FROM Vehiculo WHERE VehiculoID = {}",
                                 fixture::kVehiculoActivo));
    }
    std::vector<std::string> pending() const {
        return table(fmt::format("SELECT AutorizacionID, Tipo, PosicionCarga, Odometro FROM Autorizacion WHERE "
                                 "VehiculoID = {} AND AutorizacionID >= {} ORDER BY AutorizacionID",
                                 fixture::kVehiculoActivo, fixture::kPrimerFolio));
    }
    std::vector<std::string> loads() const {
        return table(fmt::format("SELECT ConsumoID, SecuenciaVenta, Serie, Tarjeta, PosicionCarga, Kilometraje, "
                                 "Cantidad, Precio, Importe, ImpuestoImporte, ClienteID, VehiculoID FROM Consumo "
                                 "WHERE VehiculoID = {} AND ConsumoID >= {} ORDER BY ConsumoID",
                                 fixture::kVehiculoActivo, fixture::kPrimerFolio));
    }
};

TEST_P(NetworkRoad, AuthoriseListRecord) {
    const std::string before = totals();

    // The authorisation, then the same request again while it is pending: refused, not stored.
    const auto authorised = *proxy().REDAutorizaConsumo(request());
    ASSERT_TRUE(authorised.Accepted) << authorised.Mensaje;
    const int first = authorised.Auth;
    const auto again = *proxy().REDAutorizaConsumo(request());
    EXPECT_FALSE(again.Accepted);
    EXPECT_EQ(again.Mensaje, operations::authorization::ObtenMensaje(134));
    EXPECT_EQ(pending(), std::vector<std::string>{fmt::format("{}|1|3|5400", first)});

    // The controller finds it among the pump's authorisations.
    const auto listed = proxy().REDAutorizaciones(fixture::kEstacionIVA16, kBomba);
    bool found = false;
    for (const auto& item : *listed) found = found || item->AutorizacionID == first;
    EXPECT_TRUE(found);

    // The station's report of the load: stored once, the totals moved once, the authorisation gone.
    const auto stored = *proxy().REDGuardaConsumo(request(4321, first));
    ASSERT_TRUE(stored.Accepted) << stored.Mensaje;
    const std::string after_first = totals();
    EXPECT_NE(after_first, before);
    const auto resent = *proxy().REDGuardaConsumo(request(4321, first));
    EXPECT_FALSE(resent.Accepted);
    EXPECT_EQ(resent.Mensaje, "NO ES POSIBLE PROCESAR LA TRANSACCIÓN DEBIDO A UN ERROR INDETERMINADO");
    EXPECT_EQ(totals(), after_first);
    EXPECT_EQ(pending(), std::vector<std::string>{});
    EXPECT_EQ(loads(), std::vector<std::string>{fmt::format("{}|4321|EXT|{}|3|5400|40|21.5|860|118.62|100|1001",
                                                            stored.Auth, fixture::kReferenciaActiva)});

    // A second load, at the catalogue price of the server's clock's day, by the authorisation's key.
    const auto second = *proxy().REDAutorizaConsumo(request());
    ASSERT_TRUE(second.Accepted) << second.Mensaje;
    const auto ticket = *proxy().REDConsumo(fixture::kEstacionIVA16, "CB", 4322, second.Auth, 500, fixture::kMagna);
    EXPECT_EQ(ticket.Secuencia, 4322);
    const std::string after_second = totals();
    EXPECT_NE(after_second, after_first);
    const auto empty = *proxy().REDConsumo(fixture::kEstacionIVA16, "CB", 4322, second.Auth, 500, fixture::kMagna);
    EXPECT_EQ(empty.Secuencia, 0);
    EXPECT_EQ(totals(), after_second);
    EXPECT_EQ(pending(), std::vector<std::string>{});
    const auto all = loads();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].substr(all[1].find('|')),
              fmt::format("|4322|CB|{}|3|5400|23.256|21.5|500|68.97|100|1001", fixture::kReferenciaActiva));

    // What the road leaves in the server's folders.
    // The authorisation log has each request and answer (the refusal too); the recording log one
    // line per stored load, none for the resends.
    EXPECT_EQ(home_files(),
              (std::vector<std::string>{"ZelvantasAutorizacion.txt", "ZelvantasBitacoraGuardaConsumo.txt"}));
    const auto exchange = [](const std::string& answer) {
        return authorization_lines("000190******1001", kBomba, answer);
    };
    EXPECT_EQ(home_file("ZelvantasAutorizacion.txt"),
              exchange(std::to_string(first) + kBienvenido) +
                  exchange("0 | Respuesta: ^TARJETA EN PROCESO DE CARGA^ESPERE LIBERACION DE SALDO^SALDO "
                           "RETENIDO^INTENTE MAS TARDE") +
                  exchange(std::to_string(second.Auth) + kBienvenido));
    EXPECT_EQ(home_file("ZelvantasBitacoraGuardaConsumo.txt"),
              "15-06-26 10:30:00 -> Consumo Manual Tarjeta LIQ - EstacionID: 1 | TramaID: 4321 | Tiempo Estimado: 0 \r\n"
              "15-06-26 10:30:00 -> Consumo Manual Tarjeta LIQ - EstacionID: 1 | TramaID: 4322 | Tiempo Estimado: 0 \r\n");
}

INSTANTIATE_TEST_SUITE_P(Drivers, NetworkRoad, kBothDrivers, driver_case_name);

}  // namespace
}  // namespace zelvantas::testing
