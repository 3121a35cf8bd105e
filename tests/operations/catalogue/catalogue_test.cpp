// The catalogue reads over HTTP through the generated proxy, on both databases.
#include "operations/catalogue/catalogue.hpp"

#include <gtest/gtest.h>

#include "support/operation_test.hpp"

namespace zelvantas::operations::catalogue {
namespace {

namespace fixture = zelvantas::fixture;

// Reads the fixture's vehicles, customers, prices and key cards through the proxy and compares the
// replies with known rows. Nothing is changed, so each test stands alone. Much of the checking
// concerns what comes back when nothing is found, which differs by operation: an empty text, a
// record with zero and empty fields, or no record.
class CatalogueReads : public testing::OperationTest {};

TEST_P(CatalogueReads, CardReferenceOfAVehicle) {
    // The second vehicle also has a reference of another purchase form, which must not be the one
    // returned. An unknown vehicle gives an empty text.
    const std::pair<std::int32_t, const char*> cases[] = {
        {fixture::kVehiculoActivo, fixture::kReferenciaActiva},
        {fixture::kVehiculoCreditoBajo, fixture::kReferenciaCreditoBajo},  // purchase form 2 in front
        {fixture::kVehiculoInexistente, ""},
    };
    for (const auto& [vehiculo, referencia] : cases) EXPECT_EQ(proxy().ReferenciaTarjeta(vehiculo), referencia);
}

TEST_P(CatalogueReads, RingOfTheVehicleOfAReference) {
    EXPECT_EQ(proxy().AroVehiculo(fixture::kReferenciaActiva), "R-22.5");
    // A caller cannot tell these two apart: an existing vehicle with this kind of ring and an
    // unknown reference both give an empty text.
    EXPECT_EQ(proxy().AroVehiculo(fixture::referencia_de(fixture::kVehiculoAroDiagonal)), "");
    EXPECT_EQ(proxy().AroVehiculo(fixture::kReferenciaInexistente), "");
}

TEST_P(CatalogueReads, VehicleByNumber) {
    const auto activo = proxy().DatosVehiculo(fixture::kVehiculoActivo);
    EXPECT_EQ(activo->ClienteID, fixture::kClienteActivo);
    EXPECT_EQ(activo->VehiculoID, fixture::kVehiculoActivo);
    EXPECT_EQ(activo->ClienteNombre, "TRANSPORTES ACTIVOS");
    EXPECT_EQ(activo->Referencia, fixture::kReferenciaActiva);  // its type 1 reference comes first
    // A vehicle that exists but has no reference is answered like an unknown one, with customer 0,
    // so a 0 does not prove that the vehicle is missing.
    for (const std::int32_t unknown : {fixture::kVehiculoInexistente, fixture::kVehiculoSinReferencia}) {
        const auto datos = proxy().DatosVehiculo(unknown);
        EXPECT_EQ(datos->ClienteID, 0) << unknown;
        EXPECT_EQ(datos->Referencia, "") << unknown;
    }
}

TEST_P(CatalogueReads, VehicleLimitsTotalsAndLastOdometer) {
    // The vehicle can be given by number or by reference; 0 or an empty text leaves the search to
    // the other argument.
    const auto limites = proxy().DatosVehiculo2(0, fixture::kReferenciaConLimites);
    EXPECT_EQ(limites->VehiculoID, fixture::kVehiculoConLimites);
    EXPECT_EQ(limites->VehiculoNombre, "UNIDAD CON LIMITES");
    EXPECT_EQ(limites->VehiculoDepartamento, "LOGISTICA");
    EXPECT_EQ(limites->VehiculoIdentificacion, "ABC-1014");
    EXPECT_EQ(limites->Referencia, fixture::kReferenciaConLimites);
    // Litres come first, then money, each by day, week and month. All six values are compared at
    // once, so two swapped fields show up even though 1000 occurs twice.
    EXPECT_EQ(std::vector<double>({limites->LimiteLTDia, limites->LimiteLTSemana, limites->LimiteLTMes,
                                   limites->LimiteMNDia, limites->LimiteMNSemana, limites->LimiteMNMes}),
              std::vector<double>({50, 300, 1000, 1000, 6000, 20000}));
    // The amounts used so far, in the same order as the limits; they differ from the limits in
    // every place, so one set cannot pass for the other.
    EXPECT_EQ(std::vector<double>({limites->ActualLTDia, limites->ActualLTSemana, limites->ActualLTMes,
                                   limites->ActualMNDia, limites->ActualMNSemana, limites->ActualMNMes}),
              std::vector<double>({20, 120, 400, 400, 2500, 8000}));
    EXPECT_FALSE(limites->SolicitaOdometro);

    // The last odometer reading is that of the consumption the server recorded last, not of the
    // latest load.
    EXPECT_EQ(proxy().DatosVehiculo2(fixture::kVehiculoActivo, "")->KMAnterior, fixture::kKilometrajeUltimoServidor);
    // A second reference of the same vehicle leads to the same record, so a reference identifies
    // one vehicle but a vehicle may have several.
    EXPECT_EQ(proxy().DatosVehiculo2(0, fixture::kReferenciaManual)->VehiculoID, fixture::kVehiculoActivo);

    const auto odometro = proxy().DatosVehiculo2(fixture::kVehiculoOdometro, "");
    EXPECT_TRUE(odometro->SolicitaOdometro);
    EXPECT_EQ(odometro->RangoOdometro, 500);

    // An unknown reference still yields a record, so callers must look at ClienteID and not at
    // whether something came back.
    const auto desconocido = proxy().DatosVehiculo2(0, fixture::kReferenciaInexistente);
    EXPECT_EQ(desconocido->ClienteID, 0);
    EXPECT_EQ(desconocido->KMAnterior, 0);
    EXPECT_EQ(desconocido->ClienteNombre, "");
}

TEST_P(CatalogueReads, CustomerOrNoRecord) {
    const auto cliente = proxy().DatosCliente(fixture::kClienteActivo);
    // Stops the test before the fields are read through an empty optional. Unlike the vehicle
    // queries, this one answers an unknown customer with no record at all.
    ASSERT_TRUE(cliente.has_value());
    EXPECT_EQ(cliente->Nombre, "TRANSPORTES ACTIVOS");
    EXPECT_EQ(cliente->RFC, "TAC010101AA1");
    EXPECT_EQ(cliente->PlazoPago, 30);
    EXPECT_EQ(cliente->CuentaContable, "1105-100");
    EXPECT_FALSE(proxy().DatosCliente(fixture::kClienteInexistente).has_value());
}

TEST_P(CatalogueReads, CustomerOfACardWithTheStationsVat) {
    struct Case {
        std::string tarjeta;
        std::int32_t estacion;
        std::int32_t cliente, vehiculo;
        const char* nombre;
        const char* identificacion;
        double iva;
    };
    // The VAT follows the station and not the card: an unknown card at the second station still
    // gets 16. Only an unknown station brings it down to 0.
    const Case cases[] = {
        {fixture::kReferenciaActiva, fixture::kEstacionIVA8, fixture::kClienteActivo, fixture::kVehiculoActivo,
         "TRANSPORTES ACTIVOS", "ABC-1001", 8},
        {fixture::kReferenciaInexistente, fixture::kEstacionIVA16, 0, 0, "", "", 16},
        {"", fixture::kEstacionInexistente, 0, 0, "", "", 0},
    };
    for (const Case& c : cases) {
        const auto datos = proxy().DatosClienteOtros(c.tarjeta, c.estacion);
        EXPECT_EQ(datos->ClienteID, c.cliente) << c.tarjeta;
        EXPECT_EQ(datos->VehiculoID, c.vehiculo) << c.tarjeta;
        EXPECT_EQ(datos->Nombre, c.nombre) << c.tarjeta;
        EXPECT_EQ(datos->Identificacion, c.identificacion) << c.tarjeta;
        EXPECT_EQ(datos->IVA, c.iva) << c.tarjeta;
        // The owner is that of the server and is filled in even when neither card nor station is
        // known.
        EXPECT_EQ(datos->GasolineroID, fixture::kGasolineroID) << c.tarjeta;
    }
}

TEST_P(CatalogueReads, FuelPricesListOnlyTheFuels) {
    const auto precios = proxy().WS_PreciosCombustibles();
    EXPECT_TRUE(precios->Auth->Accepted);
    EXPECT_EQ(precios->Auth->Codigo, 0);
    std::vector<std::tuple<std::int32_t, std::string, double>> listed;
    for (const auto& producto : *precios->Productos)
        listed.emplace_back(producto->ProductoID, producto->Nombre, producto->Precio);
    // Comparing the full list checks three things together: the prices, the order of the products,
    // and that no other product is listed.
    EXPECT_EQ(listed, (std::vector<std::tuple<std::int32_t, std::string, double>>{
                          {fixture::kMagna, "MAGNA", fixture::kPrecioMagna},
                          {fixture::kPremium, "PREMIUM", fixture::kPrecioPremium},
                          {fixture::kDiesel, "DIESEL", fixture::kPrecioDiesel}}));
}

TEST_P(CatalogueReads, KeyCardsInUserOrder) {
    const auto tarjetas = proxy().TarjetasLLave();
    // The size is asserted before the two elements are read by index. Both cards count, because an
    // inactive card is listed too and told apart only by Activo.
    ASSERT_EQ(tarjetas->size(), 2u);
    const auto& first = *(*tarjetas)[0];
    EXPECT_EQ(first.UsuarioID, fixture::kUsuarioTarjeta);
    EXPECT_EQ(first.Nombre, "JUAN PEREZ");
    EXPECT_EQ(first.Tarjeta, fixture::kTarjetaLlave);
    EXPECT_EQ(first.EstacionID, 1);
    EXPECT_TRUE(first.Activo);
    const auto& second = *(*tarjetas)[1];
    EXPECT_EQ(second.UsuarioID, fixture::kUsuarioTarjetaInactiva);
    EXPECT_EQ(second.Tarjeta, fixture::kTarjetaLlaveInactiva);
    EXPECT_FALSE(second.Activo);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CatalogueReads, testing::kBothDrivers, testing::driver_case_name);

// A station owner above 9999 makes every card reference one digit longer.
class OwnerWithFiveDigits : public testing::OperationTest {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions options = OperationTest::options();
        // Replaces the fixture's four-digit owner for this server only; the stored vehicles stay
        // the same.
        options.configure = [](runtime::TServerDataModule& module) { module.GasolineroID = 12345; };
        return options;
    }
};

TEST_P(OwnerWithFiveDigits, CardReferenceHasSeventeenDigits) {
    // The digits are 0001, the owner 12345 and the vehicle 1001 padded to eight, so 4 + 5 + 8 =
    // 17. The owner is not cut to four digits, which would give the usual 16.
    EXPECT_EQ(proxy().ReferenciaTarjeta(fixture::kVehiculoActivo), "00011234500001001");
    // The reply carries the owner configured above, although the card reference used is the
    // fixture's own.
    EXPECT_EQ(proxy().DatosClienteOtros(fixture::kReferenciaActiva, 1)->GasolineroID, 12345);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OwnerWithFiveDigits, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::catalogue
