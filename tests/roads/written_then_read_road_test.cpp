// A write answered on one connection is seen by the next call on any other, while many calls run
// at once: a card that a client makes through the SQL-text operation is known at once to the card
// authorisation that another client of it sends next, on both databases.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "operations/authorization/station_road.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::testing {
namespace {

constexpr int kClients = 16;
constexpr int kRounds = 6;

// The statements that make card `card` (customer and vehicle `card`, open all day, large credit).
std::vector<std::string> card_statements(int card) {
    const std::string open_all_day(24, '1');
    return {
        fmt::format("INSERT INTO Cliente (ClienteID, GasolineroID, Nombre, Estatus, LimiteCredito, FormaCompraID) "
                    "VALUES ({0}, 9000, 'CARGA {0}', 'A', 1000000, 1)",
                    card),
        fmt::format("INSERT INTO Vehiculo (VehiculoID, ClienteID, GasolineroID, Nombre, NIP, Estatus, CargasMaximas, "
                    "FechaExpira, ProductoAutorizado, Lunes, Martes, Miercoles, Jueves, Viernes, Sabado, Domingo) "
                    "VALUES ({0}, {0}, 9000, 'UNIDAD {0}', '1234', 'A', 1000, '2099-12-31 00:00:00.000', '123', "
                    "'{1}', '{1}', '{1}', '{1}', '{1}', '{1}', '{1}')",
                    card, open_all_day),
        fmt::format("INSERT INTO Referencia (VehiculoID, TipoReferenciaID, Referencia) VALUES ({0}, 1, '{1}')", card,
                    fmt::format("00019000{:08}", card)),
    };
}

// Runs a SQL text, again while the server refuses it as busy (its places for SQL texts all taken).
void execute(LibraryZelvantas::TServiceZelvantas_Proxy& proxy, const std::string& statement) {
    const bool done = eventually([&] {
        try {
            proxy.SQLExecuteCommand(statement);
            return true;
        } catch (const std::exception& e) {
            if (std::string(e.what()).find("Too many reports and SQL statements at once") == std::string::npos) throw;
            return false;
        }
    });
    ASSERT_TRUE(done) << statement;
}

class WrittenThenRead : public OperationTest {};

TEST_P(WrittenThenRead, ACardMadeOnOneConnectionIsKnownToTheNextCallOnAnother) {
    all_at_once(server().port(), kClients, [&](LibraryZelvantas::TServiceZelvantas_Proxy& maker, int client) {
        OwnProxy station(server().port());
        for (int round = 0; round < kRounds; ++round) {
            const int card = 300000 + client * 100 + round;
            for (const std::string& statement : card_statements(card)) execute(maker, statement);
            const auto answer = station.proxy.AutorizaTarjeta(autoriza(fmt::format("00019000{:08}", card)));
            EXPECT_TRUE(answer->Valido) << card << ": " << answer->MsnError;
            if (answer->Valido) station.proxy.EliminaAutorizacion(answer->Status);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Drivers, WrittenThenRead, kBothDrivers, driver_case_name);

}  // namespace
}  // namespace zelvantas::testing
