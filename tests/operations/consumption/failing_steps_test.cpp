// Steps that may fail without failing their call, inside a caller's transaction: each runs as a
// step of its own, so that the transaction still commits what came before it, and its cause is
// written to a log (the server's error log, or the consumption error log for the running totals).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "consumption_test_support.hpp"
#include "operations/authorization/pending_authorizations.hpp"
#include "operations/authorization/station_road.hpp"
#include "operations/consumption/running_totals.hpp"
#include "runtime/key_generator.hpp"
#include "support/injected_failure.hpp"

namespace zelvantas::operations::consumption {
namespace {

namespace fixture = zelvantas::fixture;
using runtime::CallContext;
using testing::run_sql;

// A column of a table out of reach: the statements that read it fail until it is back.
struct RenamedColumn {
    std::string table, column;
    void hide(CallContext& context) const {
        run_sql(context, "ALTER TABLE " + table + " RENAME COLUMN " + column + " TO Oculta" + column);
    }
    void restore(CallContext& context) const {
        run_sql(context, "ALTER TABLE " + table + " RENAME COLUMN Oculta" + column + " TO " + column);
    }
};

class FailingSteps : public testing::ConsumptionTest {
protected:
    testing::ServerOptions options() const override {
        auto options = ConsumptionTest::options();
        options.configure = [](runtime::TServerDataModule& module) { module.EnviaMailConsumo = true; };
        options.prepare = [this](runtime::ServerEnvironment& environment) {
            testing::send_mail_to(environment, mail_.port());
        };
        return options;
    }
    testing::MailStandIn mail_;
};

TEST_P(FailingSteps, AreUndoneAloneAndLogged) {
    struct Case {
        const char* step;  // the start of the line it logs, after the time stamp
        const char* log;
        std::function<void(CallContext&)> make_fail, mend;
        std::function<void(CallContext&)> run;  // the step, with what its caller sees
    };
    const RenamedColumn cliente_de_vehiculo{"Vehiculo", "ClienteID"};
    const RenamedColumn correo{"Cliente", "CorreoConsumo"};
    const RenamedColumn afectar_historico{"Cliente", "AfectarHistorico"};
    const auto failing = [](const char* event, const char* table, const char* condition = "1 = 1") {
        return std::pair<std::function<void(CallContext&)>, std::function<void(CallContext&)>>{
            [=](CallContext& c) { testing::inject_failure(c, event, table, condition); },
            [=](CallContext& c) { testing::remove_failure(c, event, table); }};
    };
    const auto recorded = [](CallContext& c) {
        LibraryZelvantas::TConsumo consumo = testing::sale();
        EXPECT_TRUE(GuardarConsumo(c, consumo));
    };
    const auto delete_fails = failing("DELETE", "Autorizacion");
    const auto authorization_fails = failing("INSERT", "Autorizacion");
    const auto system_log_fails = failing("INSERT", "BitacoraSistema");
    const auto key_fails = failing("UPDATE", "Folio", "NEW.Campo = 'BitacoraSistemaID'");
    const Case cases[] = {
        {"BuscaClienteXVehiculo ( ", runtime::kServerErrorLog,
         [&](CallContext& c) { cliente_de_vehiculo.hide(c); }, [&](CallContext& c) { cliente_de_vehiculo.restore(c); },
         [](CallContext& c) { EXPECT_EQ(BuscaClienteXVehiculo(c, fixture::kVehiculoActivo), 0); }},
        {"EliminaAutorizacionVehiculo ( injected failure", runtime::kServerErrorLog, delete_fails.first,
         delete_fails.second,
         [](CallContext& c) {
             EXPECT_FALSE(authorization::EliminaAutorizacionVehiculo(c, fixture::kClienteActivo,
                                                                     fixture::kVehiculoConLimites, fixture::kGasolineroID));
         }},
        {"GuardaAutorizacion ( injected failure", runtime::kServerErrorLog, authorization_fails.first,
         authorization_fails.second,
         [](CallContext& c) {
             LibraryZelvantas::TAutoriza autoriza;
             autoriza.AutorizacionID = 8000;
             autoriza.Referencia = "X8000";
             EXPECT_FALSE(authorization::GuardaAutorizacion(c, autoriza));
         }},
        {"RegistraBitacora ( injected failure", runtime::kServerErrorLog, system_log_fails.first,
         system_log_fails.second, [](CallContext& c) { RegistraBitacora(c, 2, 1, 1, 100, 6, "Prueba"); }},
        {"GuardarConsumo: BitacoraSistema row ( injected failure", runtime::kServerErrorLog, system_log_fails.first,
         system_log_fails.second, recorded},
        {"GuardarConsumo: BitacoraSistema key ( injected failure", runtime::kServerErrorLog, key_fails.first,
         key_fails.second, recorded},
        {"GuardarConsumo: customer e-mail look-up ( ", runtime::kServerErrorLog,
         [&](CallContext& c) { correo.hide(c); }, [&](CallContext& c) { correo.restore(c); }, recorded},
        {"Consumo Tarjeta Actualizacion Historial - EstacionID: 1 | TramaID: 777 | VehiculoID: 1001 ( ", kErrorLog,
         [&](CallContext& c) { afectar_historico.hide(c); }, [&](CallContext& c) { afectar_historico.restore(c); },
         [](CallContext& c) {
             LibraryZelvantas::TConsumo consumo = testing::sale();
             consumo.ProductoID = 4;  // not fuel: the customer's AfectarHistorico is looked up
             EXPECT_NO_THROW(ActualizaHistorial(c, consumo));
         }},
    };
    // The key counter of the system log exists, so that its draw is an update.
    {
        auto context = this->context();
        runtime::Folio(context, "BitacoraSistemaID", "");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        auto context = this->context();
        std::remove(server().home().file(c.log).c_str());
        c.make_fail(context);
        std::int32_t before = 0;
        {
            runtime::Transaction transaction(context);
            before = runtime::Folio(context, "PasoPrueba", "");
            c.run(context);
            EXPECT_NO_THROW(transaction.commit());
        }
        c.mend(context);
        EXPECT_EQ(runtime::Folio(context, "PasoPrueba", ""), before + 1);  // the work before the step stayed
        const std::string line = log(c.log);
        EXPECT_EQ(line.rfind(std::string("15-06-26 10:30:00 -> ") + c.step, 0), 0u) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, FailingSteps, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::consumption
