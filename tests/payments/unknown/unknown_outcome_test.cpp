// Every service that moves money, answering after its time limit: the attempt is stored as of
// unknown outcome with a recovery line, the caller is told so, and the same work is not sent again.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "payments/recovery_log.hpp"
#include "platform/data/connection.hpp"
#include "platform/system/text_file.hpp"
#include "standins/bank_bridge_standin.hpp"
#include "standins/web_form_standin.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::payments {
namespace {

using LibraryZelvantas::Z_Gas_TParametrosBancaria;
using testing::BankBridgeReply;
using testing::BankBridgeStandIn;
using testing::WebFormReply;
using testing::WebFormStandIn;

constexpr std::int32_t kEstacion = fixture::kEstacionIVA16;
constexpr const char* kTrack1 = "B4000123412341234^PEREZ/JUAN ^2512";
constexpr const char* kTrack2 = "4000123412341234=2512101";

class UnknownOutcome : public testing::OperationTest {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions options = OperationTest::options();
        const std::string gateway = gateway_.address(), airtime = airtime_.address(), bridge = bridge_.address();
        options.prepare = [=](runtime::ServerEnvironment& environment) {
            auto& configuration = *environment.configuration;
            configuration.EscribeINI("BA_URL", gateway);
            configuration.EscribeINI("TA_URL", airtime);
            configuration.EscribeINI("BancoPuente", bridge);
            configuration.EscribeINI("BancoPuenteSecreto", BankBridgeStandIn::kSecret);
            // Every service answers after its time limit of one second: the stand-ins hold the
            // answers until the test lets them go.
            configuration.EscribeINI("BA_Timeout", "1");
            configuration.EscribeINI("TA_Timeout", "1");
            configuration.EscribeINI("BancoTimeout", "1");
        };
        return options;
    }
    void SetUp() override {
        OperationTest::SetUp();
        if (IsSkipped()) return;
        text_file::write_atomically(server().home().file("Banorte_" + std::to_string(kEstacion) + ".txt"),
                                    "7001\r\nusuario\r\nclave\r\nT9\r\nPRD\r\n900\r\n");
        execute("UPDATE Estacion SET TiempoAireGrupoID = 5 WHERE EstacionID = " + std::to_string(kEstacion));
        execute("INSERT INTO tiempoairesaldo (TiempoAireSaldoID, TiempoAireGrupoID, Abono) VALUES (1, 5, 500)");
    }

    void execute(const std::string& sql) const {
        auto c = context();
        c.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }
    // The column V of the first row.
    std::string text(const std::string& sql) const {
        auto c = context();
        auto found = c.connection().dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "test", sql));
        found.open();
        return found.eof() ? "<no row>" : found.as_text("V");
    }
    std::string recovery_log() const {
        const std::string path = server().home().file(kRecoveryLog);
        return std::filesystem::exists(path) ? text_file::read_all(path) : std::string();
    }

    Z_Gas_TParametrosBancaria bank(std::string tipo, std::string no_control, std::string order, double total) const {
        Z_Gas_TParametrosBancaria p;
        p.TipoTransaccion = std::move(tipo);
        p.NoControl = std::move(no_control);
        p.OrderID = std::move(order);
        p.Total = total;
        p.EstacionID = kEstacion;
        p.Terminal = "TERM1";
        p.Track2 = "4111111111111111=2512";
        p.PosEntryMode = "BANDA";
        p.TramaID = 501;
        p.TurnoID = 3;
        p.BombaID = 4;
        p.Tarjeta = "4111111111111111";
        p.Fecha = to_ole_date(testing::fixture_today());
        return p;
    }
    std::string sell(std::int32_t ticket) {
        return proxy().Bancaria("T1", "SUP", 4, kEstacion, kTrack1, kTrack2, 100, ticket, "A", 0, 1, 7)->Mensaje;
    }
    std::string cash_back() {
        return proxy().CashBack(kEstacion, 4, "T1", kTrack1, kTrack2, 200, "LLAVE", 7)->Mensaje;
    }
    std::string top_up() {
        try {
            return proxy().TiempoAire(kEstacion, 4, "5512345678", 1, 50, 2, "LLAVE9")->Notes;
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    std::string refund(const std::string& no_control) {
        return proxy().Bancaria4(bank("DEVOLUCION", no_control, "V1", 60))->Auth->Mensaje;
    }

    WebFormStandIn gateway_{WebFormStandIn::gateway_approval()};
    WebFormStandIn airtime_{WebFormStandIn::airtime_reply("True")};
    BankBridgeStandIn bridge_;
};

TEST_P(UnknownOutcome, AnAnswerAfterTheTimeLimitIsStoredAsUnknownAndNeverSentAgain) {
    // The refund's sale: 100, approved and closed.
    ASSERT_TRUE(proxy().Bancaria4(bank("VENTA", "V1", "", 100))->Auth->Accepted);
    WebFormReply held_form = WebFormStandIn::gateway_approval();
    held_form.behaviour = WebFormReply::Behaviour::hold;
    WebFormReply held_airtime = WebFormStandIn::airtime_reply("True");
    held_airtime.behaviour = WebFormReply::Behaviour::hold;
    struct Case {
        const char* what;
        std::function<void()> hold;
        std::function<void()> release;
        std::function<std::string()> call;
        std::function<std::string()> retry;
        std::function<std::size_t()> sent;
        std::string row_state;  // SQL reading the attempt's mark
        std::string mark;
        std::string answer;        // in the first answer
        std::string recovery;      // in the recovery line
        std::string retry_answer;  // the answer to the retry
    };
    const std::vector<Case> cases = {
        {"card gateway sale", [&] { gateway_.script(held_form); }, [&] { gateway_.release(); },
         [&] { return sell(778); }, [&] { return sell(778); }, [&] { return gateway_.requests().size(); },
         "SELECT PaywResult AS \"V\" FROM Bancaria WHERE Ticket = 778 ORDER BY BancariaID", "U",
         "ERROR RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: HTTP request failed: timed out",
         "-> Bancaria - EstacionID: 1 | NoControl: 778 | ",
         "ERROR LA TARJETA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO"},
        {"cash back", [&] { gateway_.script(held_form); }, [&] { gateway_.release(); }, [&] { return cash_back(); },
         [&] { return cash_back(); }, [&] { return gateway_.requests().size(); },
         "SELECT PaywResult AS \"V\" FROM Bancaria WHERE Serie = 'CASHB' ORDER BY BancariaID", "U",
         "ERROR RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: HTTP request failed: timed out", "-> CashBack - ",
         "ERROR LA TARJETA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO"},
        {"airtime top-up", [&] { airtime_.script(held_airtime); }, [&] { airtime_.release(); },
         [&] { return top_up(); }, [&] { return top_up(); }, [&] { return airtime_.requests().size(); },
         "SELECT Desconocido AS \"V\" FROM TiempoAire ORDER BY TiempoAireID", "1",
         "RESULTADO DESCONOCIDO, CONCILIAR CON EL SERVICIO DE TIEMPO AIRE: HTTP request failed: timed out",
         "-> TiempoAire - EstacionID: 1 | ",
         "ERROR AL PROCESAR LA RECARGA DE TIEMPO AIRE [RECARGA ANTERIOR DE RESULTADO DESCONOCIDO, CONCILIAR CON EL "
         "SERVICIO DE TIEMPO AIRE]"},
        {"bank refund",
         [&] { bridge_.script_transaction({.behaviour = BankBridgeReply::Behaviour::hold, .status = 200,
                                           .body = BankBridgeStandIn::approved_answer()}); },
         [&] { bridge_.release(); }, [&] { return refund("D1"); }, [&] { return refund("D2"); },
         [&] { return bridge_.transactions().size(); },
         "SELECT PaywResult AS \"V\" FROM Bancaria WHERE NoControl = 'D1'", "U", "timed out",
         "-> Bancaria4 - EstacionID: 1 | NoControl: D1 | ",
         "LA TRANSACCION TIENE UNA DEVOLUCION O CANCELACION DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.hold();
        const std::string answer = c.call();
        c.release();
        EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
        EXPECT_EQ(text(c.row_state), c.mark);
        const std::string recovery = recovery_log();
        const std::size_t line = recovery.find(c.recovery);
        ASSERT_NE(line, std::string::npos) << recovery;
        EXPECT_NE(recovery.find("Resultado: U", line), std::string::npos) << recovery;
        EXPECT_NE(recovery.find("RESULTADO DESCONOCIDO, CONCILIAR", line), std::string::npos) << recovery;

        const std::size_t sent = c.sent();
        EXPECT_EQ(c.retry(), c.retry_answer);
        EXPECT_EQ(c.sent(), sent) << "the retry reached the service";
    }
    // The sale the refund may have reduced keeps its amount, and cannot be cancelled either.
    EXPECT_EQ(text("SELECT CASE WHEN Importe = 100 THEN 'kept' ELSE 'changed' END AS \"V\" FROM Bancaria "
                   "WHERE NoControl = 'V1'"),
              "kept");
    const auto cancellation = proxy().Bancaria4(bank("CANCELACION", "C1", "V1", 0));
    EXPECT_EQ(cancellation->Auth->Codigo, 14);
}

INSTANTIATE_TEST_SUITE_P(Drivers, UnknownOutcome, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments
