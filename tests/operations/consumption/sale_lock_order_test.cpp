// An audited sale beside another writer of the same two customers on PostgreSQL, where each
// customer's kept sums (SaldoCliente) are a row locked from the write that moves them to the
// commit: the sale must take its customers' rows in the order one statement takes them.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "consumption_test_support.hpp"
#include "support/writes_held.hpp"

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

    static void run(runtime::CallContext& context, const std::string& sql) {
        context.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }
};

// The station's company (customer 100) comes before the card's customer (105). Another
// transaction holds the company's sums and, while the sale waits for them, moves both customers in
// one statement, which takes their rows in ClienteID order. A sale that had taken its card
// customer's row first would hold what that statement waits for while it waits for what the
// statement's transaction holds: PostgreSQL would fail one of them after its deadlock timeout.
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
    const std::string empresa = std::to_string(fixture::kClienteActivo);
    const std::string tarjeta = std::to_string(fixture::kClienteSinCredito);
    int key = 5000;  // the other transaction's rows
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = context();
        std::optional<runtime::Transaction> other_transaction(std::in_place, other);
        const auto row = [&](const std::string& ClienteID) {
            return "(" + std::to_string(key++) + ", " + ClienteID + ", 1, 0)";
        };
        run(other, "INSERT INTO Consumo (ConsumoID, ClienteID, Importe, Facturado) VALUES " + row(empresa));

        auto recorded = std::async(std::launch::async, [&] {
            auto context = this->context();
            runtime::Transaction caller(context);
            TConsumo consumo = testing::sale();
            consumo.Tarjeta = fixture::kReferenciaSinCredito;  // purchase form 5: audited
            consumo.ClienteID = fixture::kClienteSinCredito;
            consumo.VehiculoID = fixture::kVehiculoSinCredito;
            if (!c.record(context, consumo)) return false;
            caller.commit();
            return true;
        });
        auto watcher = context();
        EXPECT_TRUE(testing::locks_awaited(watcher.connection(), 1));
        bool moved = false;
        try {
            const std::string both = row(empresa) + ", " + row(tarjeta);
            run(other, "INSERT INTO Consumo (ConsumoID, ClienteID, Importe, Facturado) VALUES " + both);
            moved = true;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "The statement over both customers failed: " << e.what();
        }
        if (moved) other_transaction->commit();
        other_transaction.reset();
        EXPECT_TRUE(recorded.get());
    }
    EXPECT_EQ(new_consumptions().size(), 10u);  // each sale's two rows, and the other transactions' three
}

INSTANTIATE_TEST_SUITE_P(Drivers, SaleLockOrder, ::testing::Values(data::Driver::PostgreSQL),
                         testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::consumption
