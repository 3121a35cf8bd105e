// A server killed (kill -9) while the bank bridge holds a transaction it sent: the attempt was
// stored and committed before the request went out, so after the restart the terminal's retry
// finds it of unknown outcome and is refused without reaching the bank again, though the request
// is the same one (its control number). Each of the three bank operations with a charge (a sale),
// refunds and a post-authorisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "bank_operation_test.hpp"
#include "support/killed_server.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::payments::bank {
namespace {

using LibraryZelvantas::TServiceZelvantas_Proxy;
using LibraryZelvantas::Z_Gas_TParametrosBancaria;
using LibraryZelvantas::Z_TBancariaParametros;
using LibraryZelvantas::Z_TBancariaParametros2;
using testing::BankBridgeReply;
using testing::BankBridgeStandIn;

constexpr const char* kCobroDesconocido = "LA VENTA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO";
constexpr const char* kReversionDesconocida =
    "LA TRANSACCION TIENE UNA DEVOLUCION O CANCELACION DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO";

// "<code> <message>" of an operation's answer.
template <class Answer>
std::string code_and_message(const Answer& answer) {
    return std::to_string(answer->Auth->Codigo) + " " + answer->Auth->Mensaje;
}

class BankCrash : public BankOperationTest {
protected:
    // A transaction of the tests' standard card with a sequence of its own, so that what one
    // case's attempt holds back leaves the other cases alone; a library's names its product.
    template <class Params>
    static Params transaction(const char* tipo, const char* no_control, std::int32_t trama) {
        auto p = request<Params>(tipo, no_control, 75);
        p.TramaID = trama;
        p.Terminal = "TERM1";
        if constexpr (!std::is_same_v<Params, Z_Gas_TParametrosBancaria>) {
            p.Consumo_ProductoID = fixture::kMagna;
            p.Consumo_Cantidad = 3;
            p.Consumo_Precio = 25;
        }
        return p;
    }

    // The options of a server on this test's database in a home of its own, with the station's
    // settings file of the fixture's server.
    testing::ServerOptions on_the_same_database() const {
        testing::ServerOptions same = options();
        same.database = server().database();
        const std::string name = "Banorte_" + std::to_string(kEstacion) + ".txt";
        const std::string station = home_file(name);
        same.prepare = [configure = same.prepare, name, station](runtime::ServerEnvironment& environment) {
            configure(environment);
            text_file::write_atomically(environment.logs->path_of(name), station);
        };
        return same;
    }

    // The bank's answers (PaywResult) stored under a control number, oldest first.
    std::vector<std::string> results_of(const std::string& no_control) const {
        std::vector<std::string> results;
        for (const StoredBancaria& row : rows())
            if (row.NoControl == no_control) results.push_back(row.PaywResult);
        return results;
    }
};

TEST_P(BankCrash, ARetryAfterTheServerWasKilledWhileTheBankHadTheRequestIsNotSent) {
    struct Case {
        const char* what;
        const char* no_control;
        std::function<std::string(TServiceZelvantas_Proxy&)> call;  // "<code> <message>"
        std::string retry_answer;
    };
    const std::vector<Case> cases = {
        {"sale (Bancaria4)", "N4",
         [](TServiceZelvantas_Proxy& proxy) {
             return code_and_message(proxy.Bancaria4(transaction<Z_Gas_TParametrosBancaria>("VENTA", "N4", 604)));
         },
         std::string("15 ") + kCobroDesconocido},
        {"sale over the secure library (Bancaria3)", "N3",
         [](TServiceZelvantas_Proxy& proxy) {
             return code_and_message(proxy.Bancaria3(transaction<Z_TBancariaParametros2>("VENTA", "N3", 603)));
         },
         std::string("15 ERROR: ") + kCobroDesconocido},
        {"sale over the plain library (Bancaria2)", "N2",
         [](TServiceZelvantas_Proxy& proxy) {
             return code_and_message(proxy.Bancaria2(transaction<Z_TBancariaParametros>("VENTA", "N2", 602)));
         },
         std::string("15 ERROR: ") + kCobroDesconocido},
        {"refund (Bancaria4)", "D4",
         [](TServiceZelvantas_Proxy& proxy) {
             auto p = transaction<Z_Gas_TParametrosBancaria>("DEVOLUCION", "D4", 614);
             p.OrderID = "SALE4";
             return code_and_message(proxy.Bancaria4(p));
         },
         std::string("14 ") + kReversionDesconocida},
        {"post-authorisation over the secure library (Bancaria3)", "Q3",
         [](TServiceZelvantas_Proxy& proxy) {
             auto p = transaction<Z_TBancariaParametros2>("POSTAUTORIZACION", "Q3", 613);
             p.OrderID = "PRE3";
             return code_and_message(proxy.Bancaria3(p));
         },
         std::string("15 ERROR: ") + kCobroDesconocido},
        {"refund over the plain library (Bancaria2)", "E2",
         [](TServiceZelvantas_Proxy& proxy) {
             auto p = transaction<Z_TBancariaParametros>("DEVOLUCION", "E2", 612);
             p.OrderID = "V2";
             return code_and_message(proxy.Bancaria2(p));
         },
         std::string("14 ERROR: ") + kReversionDesconocida},
    };
    // The approved sale and pre-authorisation that the refund and the post-authorisation refer to.
    for (const char* approved : {"90001, 'SALE4', 'VENTA', 1, 614", "90002, 'PRE3', 'PREAUTORIZACION', 0, 613"})
        execute(std::string("INSERT INTO Bancaria (BancariaID, NoControl, TipoTransaccion, Cerrada, TramaID, "
                            "EstacionID, PaywResult, Cancelada, TurnoID, Importe, ImporteOriginal, Tarjeta, "
                            "Referencia) VALUES (") +
                approved + ", " + std::to_string(kEstacion) + ", 'A', 0, 3, 75, 75, '411111******1111', 'REF9')");
    stop_server();
    const testing::ServerOptions same_database = on_the_same_database();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = bridge_.transactions().size();
        bridge_.script_transaction({.behaviour = BankBridgeReply::Behaviour::hold, .status = 200,
                                    .body = BankBridgeStandIn::approved_answer()});
        const bool out = testing::server_killed_while_out(
            GetParam(), same_database, [&](TServiceZelvantas_Proxy& proxy) { c.call(proxy); },
            [&] { return testing::eventually([&] { return bridge_.transactions().size() == before + 1; }); });
        bridge_.release();
        ASSERT_TRUE(out) << "the transaction never reached the bank";

        const testing::RunningServer restarted(GetParam(), same_database);
        testing::OwnProxy client(restarted.port());
        EXPECT_EQ(c.call(client.proxy), c.retry_answer);
        EXPECT_EQ(bridge_.transactions().size(), before + 1) << "the retry was sent to the bank";
        const std::vector<std::string> results = results_of(c.no_control);
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.front(), "U");  // the attempt as stored before the request went out
        EXPECT_EQ(std::count(results.begin(), results.end(), "U"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, BankCrash, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments::bank
