// The database at start on both drivers: a database that holds two pending card authorisations
// of one card (written before the unique index existed) is named row by row, and starts once
// they are fixed.
#include "server/database_start.hpp"

#include <gtest/gtest.h>

#include "support/database_test.hpp"
#include "support/error_text.hpp"

namespace zelvantas::server {
namespace {

class DatabaseStart : public testing::DatabaseTest {
protected:
    void run(const std::string& sql) {
        data::Connection c = connection();
        c.command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }
};

TEST_P(DatabaseStart, CardAuthorisationsHeldTwiceAreNamed) {
    // As an older database had them: without the index, card 100/1014/9000 twice, card
    // 100/1015/9000 three times; a single card row and two coupon reservations of one group.
    run("DROP INDEX Autorizacion_TarjetaPendiente");
    run("INSERT INTO Autorizacion (AutorizacionID, ClienteID, VehiculoID, GasolineroID, Tipo, Referencia) VALUES "
        "(5, 100, 1014, 9000, 1, 'A'), (9, 100, 1014, 9000, 1, 'B'), (6, 100, 1015, 9000, 1, 'C'), "
        "(7, 100, 1015, 9000, 1, 'D'), (8, 100, 1015, 9000, 1, 'E'), (10, 100, 1016, 9000, 1, 'F'), "
        "(11, 57, 12, 9000, 2, 'G'), (12, 57, 13, 9000, 2, 'H')");

    EXPECT_EQ(testing::failure([&] { prepare_database(*data::make_pool(settings(), schema())); }),
              "Exception: The table Autorizacion holds more than one pending card authorisation (Tipo 1) of one "
              "card, which the unique index Autorizacion_TarjetaPendiente does not allow:\n"
              "  ClienteID 100, VehiculoID 1014, GasolineroID 9000: AutorizacionID 5, 9\n"
              "  ClienteID 100, VehiculoID 1015, GasolineroID 9000: AutorizacionID 6, 7, 8\n"
              "Keep one row of each card (or none, when the loads were recorded or given up), delete the others, "
              "then start the server again.");

    run("DELETE FROM Autorizacion WHERE AutorizacionID IN (9, 7, 8)");
    EXPECT_NO_THROW(prepare_database(*data::make_pool(settings(), schema())));
    // The index is back: a second card row of one card is refused again.
    EXPECT_ANY_THROW(run("INSERT INTO Autorizacion (AutorizacionID, ClienteID, VehiculoID, GasolineroID, Tipo) "
                         "VALUES (13, 100, 1014, 9000, 1)"));
}

// Any other failure at start keeps the database's own message: here one coupon reserved twice.
TEST_P(DatabaseStart, OtherFailuresKeepTheirOwnMessage) {
    run("DROP INDEX Autorizacion_CuponReservado");
    run("INSERT INTO Autorizacion (AutorizacionID, ClienteID, VehiculoID, GasolineroID, Tipo, Referencia) VALUES "
        "(11, 57, 12, 9000, 2, '0005900000000012'), (12, 58, 12, 9000, 2, '0005900000000012')");
    const std::string error = testing::failure([&] { prepare_database(*data::make_pool(settings(), schema())); });
    EXPECT_NE(error, "no error");
    EXPECT_EQ(error.find("pending card authorisation"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Drivers, DatabaseStart, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::server
