// Storing, finding and deleting pending authorisations, on both databases.
#include "operations/authorization/pending_authorizations.hpp"

#include <gtest/gtest.h>

#include "operations/authorization/station_road.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::operations::authorization {
namespace {

namespace fixture = zelvantas::fixture;
using testing::query_rows;

// Works on three authorisations stored beforehand, with keys 1, 2 and 3, types 1, 2 and 10, and
// owner 9000. Calls go through the proxy, or straight to the operation with a call context. Where
// the return value does not tell what happened to the table, rows() reads it back.
class PendingAuthorizations : public testing::OperationTest {
protected:
    std::vector<std::string> rows() {
        auto context = this->context();
        // The sort by key is what makes the whole list comparable, since SQL promises no row order
        // without it.
        return query_rows(context,
                          "SELECT AutorizacionID, Tipo, GasolineroID FROM Autorizacion ORDER BY AutorizacionID");
    }
};

TEST_P(PendingAuthorizations, StoredUnderTheServersOwner) {
    LibraryZelvantas::TAutoriza autoriza = testing::autoriza("0001900000001013");
    autoriza.AutorizacionID = 60;
    // The 7 must not reach the table: the server puts its own owner in its place, so the row reads
    // 60|1|9000.
    autoriza.GasolineroID = 7;
    autoriza.ClienteID = fixture::kClienteActivo;
    autoriza.VehiculoID = fixture::kVehiculoMagnaDiesel;
    autoriza.Tipo = kTipoTarjeta;
    EXPECT_TRUE(proxy().GuardaAutorizacion(autoriza));
    EXPECT_FALSE(proxy().GuardaAutorizacion(autoriza));  // the key exists
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|1|9000", "2|2|9000", "3|10|9000", "60|1|9000"}));
}

TEST_P(PendingAuthorizations, CardLookupSeesCardAuthorisationsOnly) {
    EXPECT_TRUE(proxy().BuscaAutorizacionTajeta(fixture::kClienteActivo, fixture::kVehiculoConLimites, 9000));
    // The owner is part of the match, so the card found under 9000 is not found under 9100.
    EXPECT_FALSE(proxy().BuscaAutorizacionTajeta(fixture::kClienteActivo, fixture::kVehiculoConLimites, 9100));
    EXPECT_FALSE(proxy().BuscaAutorizacionTajeta(fixture::kGrupoCupon, fixture::kCuponReservado, 9000));  // Tipo 2
    EXPECT_FALSE(proxy().BuscaAutorizacionTajeta(fixture::kClienteActivo, fixture::kVehiculoActivo, 9000));  // Tipo 10

    auto context = this->context();
    // This lookup takes only a reference and is not bound to type 1: it finds the coupon
    // reservation and the TRAXO one.
    EXPECT_TRUE(BuscaAutorizacion(context, fixture::barras_de(fixture::kCuponReservado)));
    EXPECT_TRUE(BuscaAutorizacion(context, fixture::kReferenciaTRAXO));
    EXPECT_FALSE(BuscaAutorizacion(context, fixture::barras_de(fixture::kCuponActivo)));
}

TEST_P(PendingAuthorizations, Deleting) {
    proxy().EliminaAutorizacion(999);  // unknown: nothing happens
    EXPECT_EQ(rows().size(), 3u);
    // The card's TRAXO authorisation goes; a coupon reservation whose numbers match stays.
    EXPECT_TRUE(proxy().EliminaAutorizacionVehiculo(fixture::kClienteActivo, fixture::kVehiculoActivo, 9000));
    // True does not mean that a row was deleted: row 2 is still there afterwards.
    EXPECT_TRUE(proxy().EliminaAutorizacionVehiculo(fixture::kGrupoCupon, fixture::kCuponReservado, 9000));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|1|9000", "2|2|9000"}));
    proxy().EliminaAutorizacion(fixture::kAutorizacionTarjeta);
    EXPECT_EQ(rows(), std::vector<std::string>{"2|2|9000"});
}

INSTANTIATE_TEST_SUITE_P(Drivers, PendingAuthorizations, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::authorization
