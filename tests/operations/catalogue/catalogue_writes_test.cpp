// The catalogue writes over HTTP through the generated proxy, on both databases.
#include <gtest/gtest.h>

#include <thread>

#include "operations/authorization/station_road.hpp"
#include "operations/catalogue/catalogue.hpp"
#include "support/injected_failure.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::operations::catalogue {
namespace {

namespace fixture = zelvantas::fixture;
using testing::query_rows;
using Rows = std::vector<std::string>;

class CatalogueWrites : public testing::OperationTest {
protected:
    // Opens a context of its own for each query. A row comes back as one text with its columns
    // joined by "|", such as "4|TAG-NUEVO", the form the expected values use.
    Rows rows(const std::string& sql) {
        auto c = context();
        return query_rows(c, sql);
    }
    Rows references_of(std::int32_t vehiculo) {
        return rows("SELECT TipoReferenciaID, Referencia FROM Referencia WHERE VehiculoID = " +
                    std::to_string(vehiculo) + " ORDER BY TipoReferenciaID, Referencia");
    }
};

TEST_P(CatalogueWrites, CardReferenceOfEachType) {
    struct Case {
        std::int32_t vehiculo, tipo;
        const char* stored;
    };
    // A stored reference is a prefix of four digits, the station owner and the vehicle in eight
    // digits: 0001, 9000, 00001002. For type 1 the prefix is the purchase form of the vehicle's
    // customer; types 2 and 3 have the prefixes 0097 and 0098.
    const Case cases[] = {
        {fixture::kVehiculoInactivo, 1, "0001900000001002"},
        {fixture::kVehiculoCreditoBajo, 1, "0002900000001018"},  // its customer's purchase form 2
        {fixture::kVehiculoInexistente, 1, "0000900000009999"},  // no customer: prefix 0
        {123, 2, "0097900000000123"},
        {123, 3, "0098900000000123"},
    };
    for (const Case& c : cases) {
        const std::string stored = "SELECT Referencia FROM Referencia WHERE VehiculoID = " + std::to_string(c.vehiculo) +
                                   " AND TipoReferenciaID = " + std::to_string(c.tipo) + " AND Referencia = '" +
                                   c.stored + "'";
        const std::size_t before = rows(stored).size();  // 1002 and 1018 hold theirs already
        // The text passed is not stored: the reference is worked out from the vehicle and the
        // type. A vehicle that already holds it gets a second equal row, so for 1002 the count
        // goes from 1 to 2.
        proxy().AgregaReferencia(c.vehiculo, c.tipo, "ignored");
        EXPECT_EQ(rows(stored).size(), before + 1) << c.vehiculo << " " << c.tipo;
    }
}

TEST_P(CatalogueWrites, ReferenceTypeWithoutCardStoresNothing) {
    const Rows before = rows("SELECT VehiculoID, TipoReferenciaID, Referencia FROM Referencia ORDER BY 1, 2, 3");
    // The values lie on both sides of 1 to 3. Type 4 is the one manual references are stored
    // under, and this call refuses it too.
    for (const std::int32_t tipo : {0, 4, 5, -1}) {
        EXPECT_THROW(proxy().AgregaReferencia(fixture::kVehiculoInactivo, tipo, "X"), Error) << tipo;
    }
    EXPECT_EQ(rows("SELECT VehiculoID, TipoReferenciaID, Referencia FROM Referencia ORDER BY 1, 2, 3"), before);
}

// An empty manual reference (blanks compare as empty) would be the vehicle of every lookup of an
// empty reference: refused like a card type without a reference, nothing stored.
TEST_P(CatalogueWrites, EmptyManualReferenceStoresNothing) {
    // The whole table is compared, so a row left under some other vehicle would show as well.
    const Rows before = rows("SELECT VehiculoID, TipoReferenciaID, Referencia FROM Referencia ORDER BY 1, 2, 3");
    for (const char* text : {"", "   "}) {
        EXPECT_THROW(proxy().AgregaReferenciaManual(fixture::kVehiculoInactivo, text), Error) << '"' << text << '"';
    }
    EXPECT_EQ(rows("SELECT VehiculoID, TipoReferenciaID, Referencia FROM Referencia ORDER BY 1, 2, 3"), before);
    // Vehicle 0 is the answer for a reference that names no vehicle.
    EXPECT_EQ(proxy().DatosVehiculo2(0, "")->VehiculoID, 0);
}

// An accepted reference gives an empty answer and these refusals come back as text; the call does
// not throw for them as it does for an empty reference.
TEST_P(CatalogueWrites, ManualReferenceStoredOnce) {
    EXPECT_EQ(proxy().AgregaReferenciaManual(fixture::kVehiculoInactivo, "TAG-NUEVO"), "");
    EXPECT_EQ(references_of(fixture::kVehiculoInactivo), (Rows{"1|0001900000001002", "4|TAG-NUEVO"}));

    // A vehicle holds one manual reference, even for a text nobody has.
    EXPECT_EQ(proxy().AgregaReferenciaManual(fixture::kVehiculoActivo, "TAG-OTRO"),
              "ERROR: Solo se puede tener registrado una referencia manual.");
    // A text of another vehicle (letter case ignored, as the column compares) names that vehicle.
    for (const char* text : {fixture::kReferenciaManual, "tag-1001"}) {
        // Vehicle 1003 has no manual reference, so the one-per-vehicle rule cannot answer first
        // and the message has to come from the search for the text.
        EXPECT_EQ(proxy().AgregaReferenciaManual(fixture::kVehiculoCancelado, text),
                  "Error: La referencia ya existe (Vehiculo: 1001). Cliente: TRANSPORTES ACTIVOS (100)")
            << text;
    }
    EXPECT_EQ(references_of(fixture::kVehiculoCancelado), (Rows{"1|0001900000001003"}));
    EXPECT_EQ(rows("SELECT VehiculoID FROM Referencia WHERE Referencia = 'TAG-OTRO'"), Rows{});
}

TEST_P(CatalogueWrites, ParallelManualReferencesOfOneTextStoreItOnce) {
    // The two calls may happen not to overlap in one round, so the race is run several times, each
    // with a text of its own.
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        const std::string text = "TAG-CARRERA-" + std::to_string(round);
        std::string answers[2];
        std::thread callers[2];
        for (int i = 0; i < 2; ++i) {
            callers[i] = std::thread([&, i] {
                testing::OwnProxy own(server().port());
                // The vehicles differ, so the one-per-vehicle rule lets both through and only the
                // check on the text can refuse one. The addition relies on the two fixture numbers
                // being neighbours.
                answers[i] = own.proxy.AgregaReferenciaManual(fixture::kVehiculoInactivo + i, text);  // 1002, 1003
            });
        }
        // The threads use answers and text by reference, so both must end before the checks and
        // before the round's variables go away.
        for (auto& caller : callers) caller.join();
        EXPECT_EQ(rows("SELECT VehiculoID FROM Referencia WHERE Referencia = '" + text + "'").size(), 1u) << text;
        EXPECT_EQ(int(answers[0].empty()) + int(answers[1].empty()), 1) << answers[0] << " / " << answers[1];
        // Free both vehicles for the next round.
        proxy().EliminaReferencia(fixture::kVehiculoInactivo, 4);
        // Which vehicle won is not known, so both are cleared. A manual reference left behind
        // would have the next round refused by the one-per-vehicle rule.
        proxy().EliminaReferencia(fixture::kVehiculoCancelado, 4);
    }
}

TEST_P(CatalogueWrites, DeleteReferencesOfOneType) {
    proxy().EliminaReferencia(fixture::kVehiculoActivo, 2);
    EXPECT_EQ(references_of(fixture::kVehiculoActivo),
              (Rows{"1|0001900000001001", "3|0098900000001001", "4|TAG-1001"}));
    proxy().EliminaReferencia(fixture::kVehiculoInexistente, 1);  // nothing to delete: no failure
}

TEST_P(CatalogueWrites, Classifications) {
    const std::string others = "SELECT VehiculoID, Clasificacion FROM Vehiculo WHERE ClienteID <> 100 ORDER BY 1";
    const Rows before = rows(others);
    proxy().ClasificacionCliente(fixture::kClienteActivo, 9);
    EXPECT_EQ(rows("SELECT DISTINCT Clasificacion FROM Vehiculo WHERE ClienteID = 100"), Rows{"9"});
    EXPECT_EQ(rows(others), before);

    proxy().ClasificacionVehiculo(fixture::kVehiculoActivo, 3);
    EXPECT_EQ(rows("SELECT VehiculoID FROM Vehiculo WHERE Clasificacion = 3"), Rows{"1001"});
    // The later call for one vehicle overrides the customer's value for 1001 alone.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM Vehiculo WHERE ClienteID = 100 AND Clasificacion <> 9"), Rows{"1"});
}

TEST_P(CatalogueWrites, ProductsAVehicleMayLoad) {
    proxy().VehiculoProducto(fixture::kVehiculoMagnaDiesel, fixture::kPremium);
    proxy().EliminaVehiculoProducto(fixture::kVehiculoActivo, fixture::kPremium);
    // Premium is product 2: the pair 1013|2 must now be there and 1001|2 must not.
    EXPECT_EQ(rows("SELECT VehiculoID, ProductoID FROM VehiculoProducto ORDER BY 1, 2"),
              (Rows{"1001|1", "1001|3", "1013|1", "1013|2", "1013|3"}));
}

// Cantidad carries the IEPS of an item here, not a quantity, because that is where
// ProgramacionPrecios takes it from.
LibraryZelvantas::AProductoZ price_list(std::initializer_list<std::tuple<std::int32_t, double, double>> items) {
    LibraryZelvantas::AProductoZ list;
    for (const auto& [id, precio, ieps] : items) {
        LibraryZelvantas::TProductoZ item;
        item.ID = id;
        item.Precio = precio;
        item.Cantidad = ieps;
        list.push_back(std::move(item));
    }
    return list;
}

TEST_P(CatalogueWrites, PriceListTakesIepsFromCantidad) {
    const auto respuesta = proxy().ProgramacionPrecios(price_list({{fixture::kMagna, 22.35, 0.5}, {fixture::kDiesel, 23.9, 0.4}}));
    EXPECT_TRUE(respuesta->Accepted);
    EXPECT_EQ(respuesta->Codigo, 0);
    EXPECT_EQ(respuesta->Mensaje, "");
    // Product 2 is not in the list and keeps both its values.
    EXPECT_EQ(rows("SELECT ProductoID, Precio, IEPS FROM Producto WHERE ProductoID IN (1, 2, 3) ORDER BY 1"),
              (Rows{"1|22.35|0.5", "2|23.1|0.1235", "3|23.9|0.4"}));

    const auto empty = proxy().ProgramacionPrecios(LibraryZelvantas::AProductoZ{});
    EXPECT_TRUE(empty->Accepted);
    EXPECT_EQ(empty->Codigo, 0);
}

TEST_P(CatalogueWrites, PriceListFailureChangesNoPrice) {
    const std::string prices = "SELECT ProductoID, Precio, IEPS FROM Producto ORDER BY 1";
    const Rows before = rows(prices);
    {
        auto c = context();
        // Product 3 is the last of the list, so the prices of 1 and 2 may have been changed when
        // the update of 3 fails; they have to go back too.
        testing::inject_failure(c, "UPDATE", "Producto", "NEW.ProductoID = 3");
    }
    const auto respuesta = proxy().ProgramacionPrecios(
        price_list({{fixture::kMagna, 30, 1}, {fixture::kPremium, 31, 1}, {fixture::kDiesel, 32, 1}}));
    EXPECT_FALSE(respuesta->Accepted);
    // Codigo is 0 on this failure as on success, so a caller has to look at Accepted and Mensaje
    // to tell them apart.
    EXPECT_EQ(respuesta->Codigo, 0);
    EXPECT_NE(respuesta->Mensaje.find(testing::kInjectedFailure), std::string::npos) << respuesta->Mensaje;
    EXPECT_EQ(rows(prices), before);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CatalogueWrites, testing::kBothDrivers, testing::driver_case_name);

// A station owner above 9999 makes the stored card references one digit longer.
class WritesOfAFiveDigitOwner : public CatalogueWrites {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions options = OperationTest::options();
        // With five digits for the owner a reference grows to 4 + 5 + 8 = 17 characters.
        options.configure = [](runtime::TServerDataModule& module) { module.GasolineroID = 12345; };
        return options;
    }
};

TEST_P(WritesOfAFiveDigitOwner, CardReferencesOfSeventeenDigits) {
    for (const std::int32_t tipo : {1, 2, 3}) proxy().AgregaReferencia(123, tipo, "");
    proxy().AgregaReferencia(fixture::kVehiculoInactivo, 1, "");
    // Vehicle 1002 keeps its reference of owner 9000 beside the new one. The new one sorts first
    // because the fifth character decides, 1 against 9.
    EXPECT_EQ(rows("SELECT Referencia FROM Referencia WHERE VehiculoID IN (123, 1002) ORDER BY Referencia"),
              (Rows{"00001234500000123", "00011234500001002", "0001900000001002", "00971234500000123",
                    "00981234500000123"}));
}

// Tests belong to the fixture named in their TEST_P, so this runs the one test above with the
// five-digit owner and does not repeat those of CatalogueWrites.
INSTANTIATE_TEST_SUITE_P(Drivers, WritesOfAFiveDigitOwner, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::catalogue
