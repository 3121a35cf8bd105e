#pragma once
// The services that move money, each a loopback stand-in that answers after the server's time
// limit of one second when a test holds its answer: the card gateway (Bancaria, CashBack), the
// airtime service (TiempoAire) and the bank bridge (Bancaria2, Bancaria3, Bancaria4), with a
// station that has its bank settings file and an airtime group with credit 500.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "payments/recovery_log.hpp"
#include "platform/data/connection.hpp"
#include "platform/system/text_file.hpp"
#include "standins/bank_bridge_standin.hpp"
#include "standins/web_form_standin.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::payments {

using LibraryZelvantas::Z_Gas_TParametrosBancaria;
using LibraryZelvantas::Z_TBancariaParametros;
using LibraryZelvantas::Z_TBancariaParametros2;
using testing::BankBridgeReply;
using testing::BankBridgeStandIn;
using testing::WebFormReply;
using testing::WebFormStandIn;

// Ties the setup to the requests: the settings file name, the airtime group update and the calls
// below all use this station, so they must change together.
inline constexpr std::int32_t kEstacion = fixture::kEstacionIVA16;
inline constexpr const char* kTrack1 = "B4000123412341234^PEREZ/JUAN ^2512";
inline constexpr const char* kTrack2 = "4000123412341234=2512101";

class MoneyServicesTest : public testing::OperationTest {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions options = OperationTest::options();
        // Copied into local strings so that the lambda, which captures by value, holds the
        // addresses itself and does not reach back into the fixture when it runs.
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
        // A skip in the base SetUp() only returns from that function, so without this check the
        // steps below would still run for a skipped test.
        if (IsSkipped()) return;
        text_file::write_atomically(server().home().file("Banorte_" + std::to_string(kEstacion) + ".txt"),
                                    "7001\r\nusuario\r\nclave\r\nT9\r\nPRD\r\n900\r\n");
        execute("UPDATE Estacion SET TiempoAireGrupoID = 5 WHERE EstacionID = " + std::to_string(kEstacion));
        // The 5 must match the group given to the station just above, or the credit would belong
        // to a group the station is not in. The 500 covers the 50 that top_up() asks for.
        execute("INSERT INTO tiempoairesaldo (TiempoAireSaldoID, TiempoAireGrupoID, Abono) VALUES (1, 5, 500)");
    }

    void execute(const std::string& sql) const {
        auto c = context();
        c.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }
    // The column V of the first row.
    std::string text(const std::string& sql) const {
        // Kept in a variable because the dataset works on this context's connection until the
        // value has been read.
        auto c = context();
        auto found = c.connection().dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "test", sql));
        found.open();
        // The marker tells a query without rows apart from a row whose V is empty. The query must
        // name its column V, as in COUNT(*) AS "V".
        return found.eof() ? "<no row>" : found.as_text("V");
    }
    // A log that does not exist reads as an empty string, the same as one with nothing in it.
    std::string recovery_log() const {
        const std::string path = server().home().file(kRecoveryLog);
        return std::filesystem::exists(path) ? text_file::read_all(path) : std::string();
    }

    Z_Gas_TParametrosBancaria bank(std::string tipo, std::string no_control, std::string order, double total) const {
        Z_Gas_TParametrosBancaria p;
        p.TipoTransaccion = std::move(tipo);
        p.NoControl = std::move(no_control);
        p.OrderID = std::move(order);
        // Passed on unrounded, so an amount such as 39.995 reaches the server with its fraction of
        // a cent.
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
    // Only the ticket varies, so two calls with the same number send the same sale twice.
    std::string sell(std::int32_t ticket) {
        return proxy().Bancaria("T1", "SUP", 4, kEstacion, kTrack1, kTrack2, 100, ticket, "A", 0, 1, 7)->Mensaje;
    }
    std::string cash_back() {
        return proxy().CashBack(kEstacion, 4, "T1", kTrack1, kTrack2, 200, "LLAVE", 7)->Mensaje;
    }
    std::string top_up() {
        // An exception becomes its text, so a test can compare a failed call in the same way as an
        // answer. The other helpers let exceptions through.
        try {
            return proxy().TiempoAire(kEstacion, 4, "5512345678", 1, 50, 2, "LLAVE9")->Notes;
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Refunds 60 against order V1 and does not make that sale itself; a test that needs it must
    // first send a VENTA with control number V1.
    std::string refund(const std::string& no_control) {
        return proxy().Bancaria4(bank("DEVOLUCION", no_control, "V1", 60))->Auth->Mensaje;
    }
    // A transaction of Bancaria4: "<code> <message>".
    std::string bancaria4(const Z_Gas_TParametrosBancaria& p) {
        const auto answer = proxy().Bancaria4(p);
        return std::to_string(answer->Auth->Codigo) + " " + answer->Auth->Mensaje;
    }
    // A request of Bancaria2 (Z_TBancariaParametros) or Bancaria3 (Z_TBancariaParametros2), as
    // bank() makes one.
    template <class Params>
    Params library_request(std::string tipo, std::string no_control, std::string order, double total) const {
        // The parameter types are separate but share these field names, so the values are copied
        // one by one. A field added to bank() must be added here too, or Bancaria2 and Bancaria3
        // would go without it.
        const Z_Gas_TParametrosBancaria b = bank(std::move(tipo), std::move(no_control), std::move(order), total);
        Params p;
        p.TipoTransaccion = b.TipoTransaccion;
        p.NoControl = b.NoControl;
        p.OrderID = b.OrderID;
        p.Total = b.Total;
        p.EstacionID = b.EstacionID;
        p.Terminal = b.Terminal;
        p.Track2 = b.Track2;
        p.PosEntryMode = b.PosEntryMode;
        p.TramaID = b.TramaID;
        p.TurnoID = b.TurnoID;
        p.BombaID = b.BombaID;
        p.Tarjeta = b.Tarjeta;
        p.Fecha = b.Fecha;
        return p;
    }
    // The same transaction through the plain library (Bancaria2) or the secure one (Bancaria3):
    // "<code> <message>".
    std::string library(bool secure, std::string tipo, std::string no_control, std::string order, double total = 0) {
        // Generic because the two calls need not return the same type. A refusal over decimals
        // gives "2 ERROR: Total 39.995 has more than two decimals" here, while bancaria4() gives
        // code 0 and no "ERROR:".
        const auto answer_of = [](const auto& answer) {
            return std::to_string(answer->Auth->Codigo) + " " + answer->Auth->Mensaje;
        };
        // Just one of the two returns runs, so the strings are moved from once.
        if (secure)
            return answer_of(proxy().Bancaria3(library_request<Z_TBancariaParametros2>(
                std::move(tipo), std::move(no_control), std::move(order), total)));
        return answer_of(proxy().Bancaria2(
            library_request<Z_TBancariaParametros>(std::move(tipo), std::move(no_control), std::move(order), total)));
    }

    WebFormStandIn gateway_{WebFormStandIn::gateway_approval()};
    WebFormStandIn airtime_{WebFormStandIn::airtime_reply("True")};
    BankBridgeStandIn bridge_;
};

}  // namespace zelvantas::payments
