// An audited sale beside another writer of the same two customers on PostgreSQL, where each
// customer's kept sums (SaldoCliente) are a row locked from the write that moves them to the
// commit: the sale must take its customers' rows in the order one statement takes them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "consumption_test_support.hpp"
#include "support/customer_sums_rival.hpp"

namespace zelvantas::operations::consumption {
namespace {

namespace fixture = zelvantas::fixture;
using LibraryZelvantas::TConsumo;

class SaleLockOrder : public testing::ConsumptionTest {
protected:
    testing::ServerOptions options() const override {
        auto options = ConsumptionTest::options();
        options.configure = [](runtime::TServerDataModule& module) { module.DebitoEmpresa = "S"; };
        return options;
    }
};

// The station's company (customer 100) comes before the card's customer (105): a sale that took
// its card customer's row first would deadlock with the other transaction (customer_sums_rival.hpp).
// Inside a caller's transaction the sale runs once, so a race it lost is not hidden by a rerun.
TEST_P(SaleLockOrder, AnAuditedSaleTakesItsCustomersInTheOrderOfOneStatement) {
    const struct {
        const char* name;
        std::function<bool(runtime::CallContext&, TConsumo&)> record;
    } cases[] = {
        {"GuardarConsumo", [](runtime::CallContext& context, TConsumo& consumo) { return GuardarConsumo(context, consumo); }},
        {"GuardarConsumo2",
         [](runtime::CallContext& context, TConsumo& consumo) {
             consumo.Referencia = "DEBITO";
             return GuardarConsumo2(context, consumo).Auth->Accepted;
         }},
    };
    execute("UPDATE Estacion SET ClienteID = " + std::to_string(fixture::kClienteActivo) +
            " WHERE EstacionID = " + std::to_string(fixture::kEstacionIVA16));
    testing::CustomerSumsRival rival([this] { return context(); }, 5000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(rival.beside(fixture::kClienteActivo, fixture::kClienteSinCredito, [&](runtime::CallContext& context) {
            runtime::Transaction caller(context);
            TConsumo consumo = testing::sale();
            consumo.Tarjeta = fixture::kReferenciaSinCredito;  // purchase form 5: audited
            consumo.ClienteID = fixture::kClienteSinCredito;
            consumo.VehiculoID = fixture::kVehiculoSinCredito;
            if (!c.record(context, consumo)) return false;
            caller.commit();
            return true;
        }));
    }
    EXPECT_EQ(new_consumptions().size(), 10u);  // each sale's two rows, and the other transactions' three
}

INSTANTIATE_TEST_SUITE_P(Drivers, SaleLockOrder, ::testing::Values(data::Driver::PostgreSQL),
                         testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::consumption
