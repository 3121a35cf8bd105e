// The reads of the mobile service over HTTP through its generated proxy, on both databases.
#include "operations/mobile/mobile_app.hpp"

#include <gtest/gtest.h>

#include "operations/authorization/card_authorization.hpp"
#include "operations/coupons/coupon_tests.hpp"
#include "operations/mobile/mobile_tests.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::operations::mobile {
namespace {

namespace fixture = zelvantas::fixture;

// The base fixture starts a server, and SetUp then connects a client of the mobile service to its
// port. The tests read through that client over HTTP and compare each answer with the fixture's
// known rows. Where a test needs data the fixture lacks, it changes the database with execute
// before it reads. INSTANTIATE_TEST_SUITE_P at the end runs the tests once for each driver.
class MobileReads : public testing::OperationTest {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        // Without a server there is no port to connect to, so mobile_ stays empty; mobile()
        // dereferences it and needs it filled.
        if (!server().available()) return;
        mobile_.emplace(server().port());
    }
    LibraryZelvantas::TServiceZelvantasAppMobile_Proxy& mobile() { return mobile_->proxy; }
    void execute(const std::string& sql) {
        auto context = this->context();
        context.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }

private:
    // Optional because the port is known only once the base SetUp has run, and MobileProxy cannot
    // be built without one.
    std::optional<testing::MobileProxy> mobile_;
};

TEST_P(MobileReads, VehicleByReferenceCodes) {
    const std::string activa = fixture::kReferenciaActiva;
    struct Case {
        std::string referencia;
        int codigo;
        const char* mensaje;
        int vehiculo;
    };
    // A refusal carries its own code and text and leaves VehiculoID at 0: 1 for an unknown
    // reference, 2 for an inactive customer, 3 for an inactive vehicle.
    const Case cases[] = {
        {activa, 0, "", fixture::kVehiculoActivo},
        {activa + "ABCD", 0, "", fixture::kVehiculoActivo},  // 20 characters: the first 16
        {activa + "ABC", 1, "ERROR: REFERENCIA NO ENCONTRADA", 0},   // 19: unchanged
        {activa + "ABCDE", 1, "ERROR: REFERENCIA NO ENCONTRADA", 0},  // 21: unchanged
        {fixture::kReferenciaInexistente, 1, "ERROR: REFERENCIA NO ENCONTRADA", 0},
        {fixture::referencia_de(fixture::kVehiculoClienteInactivo), 2, "ERROR: EL CLIENTE NO SE ENCUENTRA ACTIVO", 0},
        {fixture::referencia_de(fixture::kVehiculoInactivo), 3, "ERROR: EL VEHICULO NO SE ENCUENTRA ACTIVO", 0},
        {fixture::kReferenciaManual, 0, "", fixture::kVehiculoActivo},
    };
    for (const Case& c : cases) {
        const auto datos = mobile().ConsultaReferenciaVehiculo(c.referencia);
        EXPECT_EQ(datos->Auth->Codigo, c.codigo) << c.referencia;
        EXPECT_EQ(datos->Auth->Mensaje, c.mensaje) << c.referencia;
        EXPECT_EQ(datos->Auth->Accepted, c.codigo == 0) << c.referencia;
        EXPECT_EQ(datos->VehiculoID, c.vehiculo) << c.referencia;
    }
}

TEST_P(MobileReads, VehicleDataLimitsAndBalances) {
    const auto datos = mobile().ConsultaReferenciaVehiculo(fixture::kReferenciaConLimites);
    ASSERT_TRUE(datos->Auth->Accepted);
    EXPECT_EQ(datos->ClienteID, fixture::kClienteActivo);
    EXPECT_EQ(datos->ClienteNombre, "TRANSPORTES ACTIVOS");
    EXPECT_EQ(datos->VehiculoNombre, "UNIDAD CON LIMITES");
    EXPECT_EQ(datos->VehiculoDepartamento, "LOGISTICA");
    EXPECT_EQ(datos->VehiculoIdentificacion, "ABC-1014");
    EXPECT_EQ(datos->Referencia, fixture::kReferenciaConLimites);
    // Compared as one list, so that a failure prints the twelve values together. The limits come
    // first, then the current figures in the same order: a daily LT limit of 50 stands against 20
    // used.
    EXPECT_EQ(std::vector<double>({datos->LimiteLTDia, datos->LimiteLTSemana, datos->LimiteLTMes, datos->LimiteMNDia,
                                   datos->LimiteMNSemana, datos->LimiteMNMes, datos->ActualLTDia,
                                   datos->ActualLTSemana, datos->ActualLTMes, datos->ActualMNDia,
                                   datos->ActualMNSemana, datos->ActualMNMes}),
              std::vector<double>({50, 300, 1000, 1000, 6000, 20000, 20, 120, 400, 400, 2500, 8000}));
    EXPECT_EQ(datos->Odometro, 0);
    EXPECT_EQ(datos->KMAnterior, 0);
    // The balances of the card operations' balance query.
    auto context = this->context();
    // The same query run in process, without HTTP. The fixed 45392 below also catches an error
    // that both ways would share.
    const auto saldo =
        authorization::ConsultaSaldo(context, fixture::kClienteActivo, fixture::kVehiculoConLimites);
    EXPECT_EQ(datos->SaldoCliente, saldo.SaldoCliente);
    EXPECT_EQ(datos->SaldoVehiculo, saldo.SaldoVehiculo);
    EXPECT_EQ(datos->SaldoCliente, 45392);
    EXPECT_GT(datos->SaldoVehiculo, 0);
}

TEST_P(MobileReads, AuthorisedProductsByDigit) {
    using Listed = std::vector<std::tuple<int, std::string, double>>;
    // Asks the service anew on each call, so a change made with execute shows in the next list.
    auto products = [&](int vehiculo) {
        Listed listed;
        const auto datos = mobile().ConsultaReferenciaVehiculo(fixture::referencia_de(vehiculo));
        for (const auto& p : *datos->Productos) listed.emplace_back(p->ProductoID, p->Nombre, p->Precio);
        return listed;
    };
    // The list gives a price of 0 even for MAGNA, whose price ConsultaProducto does return in
    // ProductLookup.
    EXPECT_EQ(products(fixture::kVehiculoMagnaDiesel), (Listed{{1, "MAGNA", 0}, {3, "DIESEL", 0}}));
    // A character that is no digit is passed over; an unknown product is listed empty.
    execute("UPDATE Vehiculo SET ProductoAutorizado = '1x9' WHERE VehiculoID = 1013");
    // Traced: '1' gives MAGNA, 'x' gives no entry, and '9' gives an entry with number 0 and no
    // name, so two entries remain.
    EXPECT_EQ(products(fixture::kVehiculoMagnaDiesel), (Listed{{1, "MAGNA", 0}, {0, "", 0}}));
    execute("UPDATE Vehiculo SET ProductoAutorizado = '' WHERE VehiculoID = 1013");
    // An empty text must still answer a list, since the lambda dereferences Productos.
    EXPECT_EQ(products(fixture::kVehiculoMagnaDiesel), Listed{});
}

TEST_P(MobileReads, ProductLookup) {
    auto context = this->context();
    const auto magna = ConsultaProducto(context, fixture::kMagna);
    EXPECT_EQ(magna.ProductoID, fixture::kMagna);
    EXPECT_EQ(magna.Nombre, "MAGNA");
    EXPECT_EQ(magna.Precio, fixture::kPrecioMagna);
    // An unknown number gives a default-constructed product, not an exception.
    EXPECT_EQ(ConsultaProducto(context, 99), LibraryZelvantas::Z_App_TDatosProducto{});
}

// In the inserted row ClienteID holds the group, 57, and VehiculoID the coupon, 14.
TEST_P(MobileReads, CouponGroup) {
    // Group 57 holds the reservation of coupon 12 (100); a second one of coupon 14 (200) with a
    // higher authorisation number.
    execute("INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, Cantidad, ImporteCantidad, PosicionCarga, "
            "Referencia, EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo, Odometro) VALUES (5, "
            "'2026-06-15 10:00:00.000', 200, 0, 'I', 4, '0005900000000014', 1, 14, 57, 9000, 2, 0)");
    const auto grupo = mobile().ConsultaCuponAutorizacion(57);
    ASSERT_TRUE(grupo->Auth->Accepted);
    EXPECT_EQ(grupo->Auth->Codigo, 0);
    // The sum over the group's coupons: 100 + 200.
    EXPECT_EQ(grupo->Importe, 300);
    std::vector<std::tuple<int, std::string, double>> listed;
    for (const auto& c : *grupo->Cupones) listed.emplace_back(c->CuponID, c->Referencia, c->Importe);
    EXPECT_EQ(listed, (std::vector<std::tuple<int, std::string, double>>{
                          {12, fixture::barras_de(12), 100}, {14, fixture::barras_de(14), 200}}));
    // The customer answered is the one the coupons belong to, not the 57 stored in the
    // authorisation's ClienteID.
    EXPECT_EQ(grupo->ClienteID, fixture::kClienteActivo);
    EXPECT_EQ(grupo->ClienteNombre, "TRANSPORTES ACTIVOS");
    EXPECT_EQ(grupo->ClienteRazonSocial, "TRANSPORTES ACTIVOS SA DE CV");
    EXPECT_EQ(grupo->ClienteRFC, "TAC010101AA1");
    EXPECT_EQ(grupo->GasolineroID, fixture::kGasolineroID);

    // A group without authorisations and the number 0 are refused alike, with code 20 and a zero
    // amount.
    for (const int vacio : {58, 0}) {
        const auto nada = mobile().ConsultaCuponAutorizacion(vacio);
        EXPECT_FALSE(nada->Auth->Accepted);
        EXPECT_EQ(nada->Auth->Codigo, 20);
        EXPECT_EQ(nada->Auth->Mensaje, "FOLIO DE AUTORIZACION NO ENCONTRADO");
        EXPECT_EQ(nada->Importe, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, MobileReads, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::mobile
