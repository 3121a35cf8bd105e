// Sales of other products charged to a card: the refusals in their order, the rows of a sale of
// three products, an empty list, and two sales racing for one balance.
#include "operations/consumption/other_products.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "consumption_test_support.hpp"
#include "platform/system/error.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::operations::consumption {
namespace {

namespace fixture = zelvantas::fixture;
using LibraryZelvantas::Z_Gas_aProductos;
using LibraryZelvantas::Z_Gas_TParametroVenta;

// Builds the sale header, which the tests vary only by reference, amount and NIP. The fixed values
// come back in the rows checked by ThreeProductsAreThreeRowsOfOneSale: pump 4 as PosicionCarga,
// shift 2 as Turno and June 15 as Dia, so a change here must be made there too.
Z_Gas_TParametroVenta venta(const std::string& referencia, double importe, const std::string& nip = fixture::kNIP) {
    Z_Gas_TParametroVenta parametros;
    parametros.BombaID = 4;
    parametros.EstacionID = fixture::kEstacionIVA16;
    parametros.TurnoID = 2;
    parametros.Fecha = to_ole_date({2026, 6, 15, 9, 45, 0, 0});
    parametros.Referencia = referencia;
    parametros.NIP = nip;
    parametros.Importe = importe;
    return parametros;
}

// Turns pairs of product and amount into sale lines. With a quantity of 1, price and amount are
// equal. The order of the list is kept, because the row checks compare by position, and an empty
// list gives an empty array for the failure test.
Z_Gas_aProductos productos(std::initializer_list<std::pair<std::int32_t, double>> lista) {
    Z_Gas_aProductos result;
    for (const auto& [producto, importe] : lista) {
        LibraryZelvantas::Z_Gas_TProducto p;
        p.ProductoID = producto;
        p.Cantidad = 1;
        p.Precio = importe;
        p.Importe = importe;
        result.push_back(p);
    }
    return result;
}

class OtherProducts : public testing::ConsumptionTest {};

TEST_P(OtherProducts, RefusalsComeInTheirOrder) {
    // The NIP compares letter case: a NIP in other letter case is refused before the customer's status.
    execute("UPDATE Vehiculo SET NIP = 'AbCd' WHERE VehiculoID = 1017");
    // The codes do not follow the order of the checks. The second case has both a wrong NIP and an
    // inactive customer and must answer 2. With the NIP written as stored, the same card gets as
    // far as code 4.
    const struct {
        const char* name;
        Z_Gas_TParametroVenta parametros;
        std::int32_t codigo;
        const char* mensaje;
        std::int32_t cliente;  // Datos.ClienteID
    } cases[] = {
        {"unknown reference", venta(fixture::kReferenciaInexistente, 10), 1, "ERROR: REFERENCIA NO ENCONTRADA", 0},
        {"NIP in other letter case, customer not active",
         venta(fixture::referencia_de(fixture::kVehiculoClienteInactivo), 10, "abcd"), 2, "ERROR: NIP INCORRECTO", 0},
        {"wrong NIP", venta(fixture::kReferenciaActiva, 10, "9999"), 2, "ERROR: NIP INCORRECTO", 0},
        {"customer not active", venta(fixture::referencia_de(fixture::kVehiculoClienteInactivo), 10, "AbCd"), 4,
         "ERROR: EL CLIENTE NO SE ENCUENTRA ACTIVO", 0},
        {"vehicle not active", venta(fixture::referencia_de(fixture::kVehiculoInactivo), 10), 5,
         "ERROR: EL VEHICULO NO SE ENCUENTRA ACTIVO", 0},
        {"balance below the amount", venta(fixture::kReferenciaCreditoBajo, 1000), 3, "ERROR: SALDO INSUFICIENTE",
         fixture::kClienteCreditoBajo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The product is worth 150 in every case, so the balance refusal comes from the 1000 asked
        // in the header, not from the list.
        const auto respuesta = proxy().GuardaOtrosProductos(c.parametros, productos({{fixture::kAceite, 150}}));
        EXPECT_FALSE(respuesta->Auth->Accepted);
        EXPECT_EQ(respuesta->Auth->Codigo, c.codigo);
        EXPECT_EQ(respuesta->Auth->Mensaje, c.mensaje);
        // Only the balance refusal names the customer; the refusals before it leave ClienteID at
        // 0.
        EXPECT_EQ(respuesta->Datos->ClienteID, c.cliente);
        EXPECT_EQ(respuesta->Folio, 0);
    }
    // Repeats the balance case for the customer's name, which the table above has no column for.
    const auto saldo = proxy().GuardaOtrosProductos(venta(fixture::kReferenciaCreditoBajo, 1000),
                                                    productos({{fixture::kAceite, 150}}));
    EXPECT_EQ(saldo->Datos->ClienteNombre, "CLIENTE CREDITO BAJO");
    // The products' sum counts when it is above the amount asked.
    EXPECT_EQ(proxy()
                  .GuardaOtrosProductos(venta(fixture::kReferenciaCreditoBajo, 10),
                                        productos({{fixture::kAceite, 150}, {fixture::kAceite, 160}}))
                  ->Auth->Codigo,
              3);
    // The last refusal hinges on the sum: 150 + 160 = 310 is above the credit of 300, though the
    // header asks for only 10. None of the refusals may leave a row behind.
    EXPECT_TRUE(new_consumptions().empty());
}

TEST_P(OtherProducts, ThreeProductsAreThreeRowsOfOneSale) {
    // The lines add up to the amount asked, 150 + 85 + 85 = 320. The additive is listed twice on
    // purpose of the check: equal lines must stay two rows and not be merged into one.
    const auto respuesta = proxy().GuardaOtrosProductos(
        venta(fixture::kReferenciaActiva, 320),
        productos({{fixture::kAceite, 150}, {fixture::kAditivo, 85}, {fixture::kAditivo, 85}}));
    EXPECT_TRUE(respuesta->Auth->Accepted);
    EXPECT_EQ(respuesta->Auth->Codigo, 0);
    EXPECT_EQ(respuesta->Auth->Mensaje, "");
    EXPECT_EQ(respuesta->Folio, fixture::kPrimerFolio);
    EXPECT_EQ(respuesta->Datos->ClienteID, fixture::kClienteActivo);
    EXPECT_EQ(respuesta->Datos->VehiculoNombre, "TRACTO 1001");

    auto context = this->context();
    // Keys from 1000 up belong to rows recorded by the test, and ordering by key lets them be
    // compared with the product list by position.
    auto rows = context.connection().dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "test",
        "SELECT SecuenciaVenta, Serie, CuentaContable, ProductoID, Importe, ClienteID, VehiculoID, Tarjeta, "
        "PosicionCarga, Turno, EstacionID, GasolineroID, Dia FROM Consumo WHERE ConsumoID >= 1000 ORDER BY ConsumoID"));
    rows.open();
    std::vector<std::tuple<std::int32_t, std::string, std::string, std::int32_t, double>> found;
    for (; !rows.eof(); rows.next()) {
        found.emplace_back(rows.as_integer("SecuenciaVenta"), rows.as_text("Serie"), rows.as_text("CuentaContable"),
                           rows.as_integer("ProductoID"), rows.as_double("Importe"));
        // These columns must be alike in all the rows of the sale, so they are checked inside the
        // loop; the ones collected in found are compared as a whole afterwards.
        EXPECT_EQ(std::vector<std::int32_t>({rows.as_integer("ClienteID"), rows.as_integer("VehiculoID"),
                                             rows.as_integer("PosicionCarga"), rows.as_integer("Turno"),
                                             rows.as_integer("EstacionID"), rows.as_integer("GasolineroID"),
                                             rows.as_integer("Dia")}),
                  std::vector<std::int32_t>({100, 1001, 4, 2, 1, 9000, 15}));
        EXPECT_EQ(rows.as_text("Tarjeta"), fixture::kReferenciaActiva);
    }
    // Each row draws a ticket of its own, 1000 to 1002, while CuentaContable repeats the first
    // ticket in all three. That shared value is what marks them as one sale.
    EXPECT_EQ(found, (std::vector<std::tuple<std::int32_t, std::string, std::string, std::int32_t, double>>{
                         {1000, "P", "1000", 7, 150}, {1001, "P", "1000", 10, 85}, {1002, "P", "1000", 10, 85}}));
    auto totals = context.connection().dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "test", "SELECT ActualMNTurno, ActualMNDia FROM Vehiculo WHERE VehiculoID = 1001"));
    totals.open();
    // Products other than fuel also count in the vehicle's money totals, here with the whole sale
    // of 320.
    EXPECT_EQ(totals.as_double("ActualMNTurno"), 320);
    EXPECT_EQ(totals.as_double("ActualMNDia"), 320);
}

TEST_P(OtherProducts, AnEmptyListIsAFailureThatDrawsNothing) {
    // An empty list reaches the client as an Error, not as an answer with a refusal code in Auth.
    EXPECT_THROW(proxy().GuardaOtrosProductos(venta(fixture::kReferenciaActiva, 10), productos({})), Error);
    // The next sale gets the first ticket and key.
    EXPECT_EQ(proxy().GuardaOtrosProductos(venta(fixture::kReferenciaActiva, 10), productos({{fixture::kAceite, 150}}))
                  ->Folio,
              fixture::kPrimerFolio);
    // Stops the test here if there is no row, since the next line reads the first one.
    ASSERT_EQ(new_consumptions().size(), 1u);
    EXPECT_EQ(new_consumptions()[0].ConsumoID, fixture::kPrimerFolio);
}

TEST_P(OtherProducts, TwoSalesOverOneBalanceAcceptOne) {
    // Customer 104 has 300 of credit: two sales of 200 at once.
    std::atomic<int> accepted = 0, refused = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            // Each thread has its own proxy, so the two requests do not share a client object.
            testing::OwnProxy own(server().port());
            const auto respuesta = own.proxy.GuardaOtrosProductos(venta(fixture::kReferenciaCreditoBajo, 200),
                                                              productos({{fixture::kAceite, 200}}));
            // Only code 3 counts as the expected refusal. Any other code leaves refused at 0 and
            // fails the test.
            if (respuesta->Auth->Accepted) ++accepted;
            else if (respuesta->Auth->Codigo == 3) ++refused;
        });
    for (auto& thread : threads) thread.join();
    // One sale of 200 fits in 300, but both together need 400. If each sale read the balance
    // before the other was recorded, both would be accepted.
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(new_consumptions().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OtherProducts, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::consumption
