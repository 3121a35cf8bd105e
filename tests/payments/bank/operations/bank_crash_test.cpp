// A server killed (kill -9) while the bank bridge holds a transaction it sent: the attempt was
// stored and committed before the request went out, so after the restart the terminal's retry
// finds it of unknown outcome and is refused without reaching the bank again, though the request
// is the same one (its control number). Each of the three bank operations with a charge (a sale),
// refunds and a post-authorisation. While the server that sent it still waits for the bank, a
// retry is told to try again instead, until the request's time limit has passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "bank_operation_test.hpp"
#include "support/eventually.hpp"
#include "support/fixed_clock.hpp"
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
constexpr const char* kEnProceso = "LA TRANSACCION ESTA EN PROCESO CON EL BANCO, INTENTE DE NUEVO";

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

// The server that sent a transaction waits for the bank's answer (the bridge holds it): a retry,
// under the same control number or another, at another server of the database (or, for a refund
// of a transaction whose post-authorisation is being cancelled, at the same server) is told that
// the transaction is in progress; at a server whose clock is past the request's time limit it is
// of unknown outcome, as after a kill (the test above). Neither reaches the bank, and the first
// call still gets the bank's answer.
TEST_P(BankCrash, ARetryWhileTheRequestIsOutIsInProgressAndPastItsTimeLimitOfUnknownOutcome) {
    using Call = std::function<std::string(TServiceZelvantas_Proxy&)>;
    const auto bancaria4 = [](const char* tipo, const char* no_control, const char* order, std::int32_t trama) {
        return Call([=](TServiceZelvantas_Proxy& proxy) {
            auto p = transaction<Z_Gas_TParametrosBancaria>(tipo, no_control, trama);
            p.OrderID = order;
            return code_and_message(proxy.Bancaria4(p));
        });
    };
    const auto bancaria2 = [](const char* tipo, const char* no_control, const char* order, std::int32_t trama) {
        return Call([=](TServiceZelvantas_Proxy& proxy) {
            auto p = transaction<Z_TBancariaParametros>(tipo, no_control, trama);
            p.OrderID = order;
            return code_and_message(proxy.Bancaria2(p));
        });
    };
    const auto bancaria3 = [](const char* tipo, const char* no_control, const char* order, std::int32_t trama) {
        return Call([=](TServiceZelvantas_Proxy& proxy) {
            auto p = transaction<Z_TBancariaParametros2>(tipo, no_control, trama);
            p.OrderID = order;
            return code_and_message(proxy.Bancaria3(p));
        });
    };
    // The approved transactions that the reversals and the post-authorisation refer to.
    for (const auto& approved : {bancaria4("VENTA", "SALE4", "", 720), bancaria2("VENTA", "SALE2", "", 721),
                                 bancaria3("PREAUTORIZACION", "PRE3", "", 722),
                                 bancaria4("PREAUTORIZACION", "PRE4", "", 723),
                                 bancaria4("POSTAUTORIZACION", "POST4", "PRE4", 723)})
        ASSERT_EQ(approved(proxy()).substr(0, 2), "0 ");

    struct Case {
        const char* what;
        Call first;                // held by the bank
        std::vector<Call> retries;
        bool at_the_same_server;  // else at another server of the database
        std::string in_progress;  // the answer to each retry while the request is out
        std::string unknown;      // and past its time limit
    };
    const std::string library_in_progress = std::string("16 ERROR: ") + kEnProceso;
    const std::vector<Case> cases = {
        {"sale (Bancaria4)", bancaria4("VENTA", "N4", "", 704),
         {bancaria4("VENTA", "N4", "", 704), bancaria4("VENTA", "N4b", "", 704)}, false,
         std::string("16 ") + kEnProceso, std::string("15 ") + kCobroDesconocido},
        {"sale over the plain library (Bancaria2)", bancaria2("VENTA", "N2", "", 702),
         {bancaria2("VENTA", "N2", "", 702), bancaria2("VENTA", "N2b", "", 702)}, false, library_in_progress,
         std::string("15 ERROR: ") + kCobroDesconocido},
        {"sale over the secure library (Bancaria3)", bancaria3("VENTA", "N3", "", 703),
         {bancaria3("VENTA", "N3", "", 703), bancaria3("VENTA", "N3b", "", 703)}, false, library_in_progress,
         std::string("15 ERROR: ") + kCobroDesconocido},
        {"post-authorisation over the secure library (Bancaria3)", bancaria3("POSTAUTORIZACION", "Q3", "PRE3", 722),
         {bancaria3("POSTAUTORIZACION", "Q3", "PRE3", 722), bancaria3("POSTAUTORIZACION", "Q3b", "PRE3", 722)},
         false, library_in_progress, std::string("15 ERROR: ") + kCobroDesconocido},
        {"refund (Bancaria4)", bancaria4("DEVOLUCION", "D4", "SALE4", 720),
         {bancaria4("DEVOLUCION", "D4", "SALE4", 720), bancaria4("DEVOLUCION", "D4b", "SALE4", 720)}, false,
         std::string("16 ") + kEnProceso, std::string("14 ") + kReversionDesconocida},
        {"cancellation over the plain library (Bancaria2)", bancaria2("CANCELACION", "C2", "SALE2", 721),
         {bancaria2("CANCELACION", "C2b", "SALE2", 721), bancaria2("DEVOLUCION", "D2", "SALE2", 721)}, false,
         library_in_progress, std::string("14 ERROR: ") + kReversionDesconocida},
        {"cancellation of a post-authorisation, then its pre-authorisation refunded (Bancaria4)",
         bancaria4("CANCELACION", "K4", "POST4", 723), {bancaria4("DEVOLUCION", "K4b", "PRE4", 723)}, true,
         std::string("16 ") + kEnProceso, std::string("14 ") + kReversionDesconocida},
    };
    testing::RunningServer other(GetParam(), on_the_same_database());
    testing::ServerOptions late_options = on_the_same_database();
    late_options.clock = std::make_shared<testing::FixedClock>(add_days(testing::fixture_today(), 1));
    testing::RunningServer late(GetParam(), late_options);
    testing::OwnProxy at_other(other.port()), at_late(late.port()), at_same(server().port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = bridge_.transactions().size();
        bridge_.script_transaction({.behaviour = BankBridgeReply::Behaviour::hold, .status = 200,
                                    .body = BankBridgeStandIn::approved_answer()});
        std::string first;
        std::thread sending([&] {
            testing::OwnProxy client(server().port());
            first = c.first(client.proxy);
        });
        const bool out = testing::eventually([&] { return bridge_.transactions().size() == before + 1; });
        for (const Call& retry : c.retries) {
            if (!out) break;
            EXPECT_EQ(retry(c.at_the_same_server ? at_same.proxy : at_other.proxy), c.in_progress);
            EXPECT_EQ(retry(at_late.proxy), c.unknown);
        }
        bridge_.release();
        sending.join();
        ASSERT_TRUE(out) << "the transaction never reached the bank";
        EXPECT_EQ(first.substr(0, 2), "0 ") << first;
        EXPECT_EQ(bridge_.transactions().size(), before + 1) << "a retry was sent to the bank";
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, BankCrash, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments::bank
