// One customer's credit shared by several cards while their loads are authorised and recorded at
// once: what the authorisation judges (the credit, which counts recorded loads, and the pending
// authorisations) is one view, so that a load recorded meanwhile is counted once, never zero times;
// and a trigger that callers' SQL text plants gives none of that credit back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "operations/authorization/station_road.hpp"
#include "runtime/logs.hpp"
#include "support/error_text.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"
#include "support/writes_held.hpp"

namespace zelvantas::operations::authorization {
namespace {

using LibraryZelvantas::TAutoriza;
using LibraryZelvantas::TServiceZelvantas_Proxy;
using LibraryZelvantas::TTarjeta;
using LibraryZelvantas::Z_TAutorizaConsumo;

const std::string kSaldoInsuficiente = "^E R R O R^ ^SALDO INSUFICIENTE^ ";

class CustomerCredit : public testing::OperationTest {
protected:
    // `count` cards of one customer whose credit limit is `limit`.
    std::vector<testing::GeneratedCard> cards_of_one_customer(int count, double limit) {
        auto cards = testing::add_fleet_cards(server().database(), count);
        auto context = this->context();
        const int customer = cards.front().ClienteID;
        testing::run_sql(context, fmt::format("UPDATE Vehiculo SET ClienteID = {} WHERE VehiculoID > {}",
                                              customer, customer));
        testing::run_sql(context, fmt::format("UPDATE Cliente SET LimiteCredito = {} WHERE ClienteID = {}", limit,
                                              customer));
        for (auto& card : cards) card.ClienteID = customer;
        return cards;
    }

    static TTarjeta authorize(TServiceZelvantas_Proxy& proxy, const std::string& referencia, double preset) {
        TAutoriza request = testing::autoriza(referencia);
        request.PresetMN = preset;
        return *proxy.AutorizaTarjeta(request);
    }

    // The station's report of an authorised load of `importe` in Magna at 20.
    static bool record(TServiceZelvantas_Proxy& proxy, const std::string& referencia, int AutorizacionID,
                       double importe, int ticket) {
        Z_TAutorizaConsumo report;
        report.EstacionID = fixture::kEstacionIVA16;
        report.Referencia = referencia;
        report.ProductoID = fixture::kMagna;
        report.Bomba = 3;
        report.Ticket = ticket;
        report.AutorizacionID = AutorizacionID;
        report.Fecha = to_ole_date(testing::fixture_today());
        report.Precio = 20;
        report.Importe = importe;
        report.Volumen = importe / 20;
        return proxy.REDGuardaConsumo(report)->Accepted;
    }

    // What the customer's recorded loads and pending authorisations hold, in money.
    double used_credit(int ClienteID) {
        auto context = this->context();
        const auto total = testing::query_rows(
            context, fmt::format("SELECT COALESCE((SELECT SUM(Importe) FROM Consumo WHERE ClienteID = {0}), 0) + "
                                 "COALESCE((SELECT SUM(Importe) FROM Autorizacion WHERE ClienteID = {0}), 0) AS Total",
                                 ClienteID));
        return std::stod(total.at(0));
    }
};

// Card A's load is recorded while card B's authorisation has read the customer's credit and not yet
// its pending authorisations: B is held there by a lock on a table that only the second read
// touches. The recording must not slip in between (it would be in neither read, and B authorised
// past the limit): it waits for B, which sees A's authorisation still pending and is refused.
TEST_P(CustomerCredit, RecordingOfOneCardWaitsForTheOtherCardsJudgement) {
    if (GetParam() != data::Driver::PostgreSQL)
        GTEST_SKIP() << "SQLite runs one writer at a time: nothing commits between two reads of a transaction";
    const auto cards = cards_of_one_customer(2, 2000);
    const std::string& a = cards[0].Referencia;
    const std::string& b = cards[1].Referencia;
    const TTarjeta first = authorize(proxy(), a, 2000);
    ASSERT_TRUE(first.Valido) << first.MsnError;

    std::optional<testing::WritesHeld> held(std::in_place, server().database(), "FormaCompra", "ACCESS EXCLUSIVE");
    auto second = std::async(std::launch::async, [&] {
        testing::OwnProxy own(server().port());
        return authorize(own.proxy, b, 2000);
    });
    ASSERT_TRUE(held->awaited(1));  // B stopped before its read of the pending authorisations
    auto recorded = std::async(std::launch::async, [&] {
        testing::OwnProxy own(server().port());
        return record(own.proxy, a, first.Status, 2000, 501);
    });
    // The recording either ran through (the fault) or waits for B's customer.
    const bool waits = testing::eventually([&] {
        return recorded.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               held->awaited(2, std::chrono::milliseconds(0));
    });
    ASSERT_TRUE(waits);
    held.reset();

    const TTarjeta judged = second.get();
    EXPECT_FALSE(judged.Valido);
    EXPECT_EQ(judged.MsnError, kSaldoInsuficiente);
    EXPECT_TRUE(recorded.get());
    EXPECT_EQ(used_credit(cards[0].ClienteID), 2000);
}

// Sixteen stations load with the sixteen cards of one customer until its credit is used up, each
// recording its load as soon as it is authorised: the loads recorded never pass the limit.
TEST_P(CustomerCredit, SixteenCardsNeverPassTheCustomersLimit) {
    constexpr int kCards = 16;
    constexpr double kLimit = 30000;
    constexpr double kLoad = 700;
    const auto cards = cards_of_one_customer(kCards, kLimit);
    std::atomic<int> refused{0};
    testing::all_at_once(server().port(), kCards, [&](TServiceZelvantas_Proxy& proxy, int station) {
        const std::string& referencia = cards[station].Referencia;
        for (int load = 0; load < 100; ++load) {
            const TTarjeta answer = authorize(proxy, referencia, kLoad);
            if (!answer.Valido) {
                if (answer.MsnError == kSaldoInsuficiente) ++refused;
                else ADD_FAILURE() << answer.MsnError;
                return;
            }
            ASSERT_EQ(answer.LitrosImporte, "I");  // a load in money: Cantidad is its amount
            EXPECT_TRUE(record(proxy, referencia, answer.Status, answer.Cantidad, station * 1000 + load));
        }
    });
    EXPECT_EQ(refused, kCards);
    const double used = used_credit(cards[0].ClienteID);
    EXPECT_LE(used, kLimit);
    EXPECT_GT(used, kLimit - kLoad);  // the credit was used up, not refused early
}

// SQL text plants a trigger that takes each recorded load back out of the customer's kept sum.
// SQLite lets the text make it (a trigger's program is judged as a statement firing it compiles):
// the recording, the server's own statement, then fails with the database's refusal and stores
// nothing, its authorisation still pending. PostgreSQL's role of SQL text makes no trigger on the
// server's tables. Either way the customer's credit stays what its rows leave: the first card's
// load used it up, and the second card is refused.
TEST_P(CustomerCredit, ATriggerPlantedBySqlTextGivesNoCreditBack) {
    const bool sqlite = GetParam() == data::Driver::SQLite;
    const auto cards = cards_of_one_customer(2, 1000);
    const std::string planted = testing::failure([&] {
        proxy().SQLExecuteCommand(
            sqlite ? "CREATE TRIGGER Regalo AFTER INSERT ON Consumo BEGIN "
                     "INSERT INTO SaldoCliente (ClienteID, Consumos) VALUES (NEW.ClienteID, -NEW.Importe * 10000) "
                     "ON CONFLICT (ClienteID) DO UPDATE SET Consumos = Consumos + excluded.Consumos; END"
                   : "DO $$BEGIN EXECUTE format('CREATE FUNCTION %I.regalo() RETURNS trigger LANGUAGE plpgsql AS "
                     "$f$BEGIN UPDATE public.SaldoCliente SET Consumos = Consumos - NEW.Importe "
                     "WHERE ClienteID = NEW.ClienteID; "
                     "RETURN NEW; END$f$', current_user); "
                     "EXECUTE format('CREATE TRIGGER regalo AFTER INSERT ON public.Consumo FOR EACH ROW "
                     "EXECUTE FUNCTION %I.regalo()', current_user); END$$");
    });
    if (sqlite) {
        ASSERT_EQ(planted, "no error");
    } else {
        EXPECT_THAT(planted, ::testing::HasSubstr("permission denied for table consumo"));
    }

    const TTarjeta first = authorize(proxy(), cards[0].Referencia, 1000);
    ASSERT_TRUE(first.Valido) << first.MsnError;
    EXPECT_EQ(record(proxy(), cards[0].Referencia, first.Status, 1000, 601), !sqlite);
    if (sqlite) {
        EXPECT_THAT(testing::read_text(server().home().file(runtime::kConsumptionErrorLog)),
                    ::testing::HasSubstr("not authorized"));
    }

    const TTarjeta second = authorize(proxy(), cards[1].Referencia, 100);
    EXPECT_FALSE(second.Valido);
    EXPECT_EQ(second.MsnError, kSaldoInsuficiente);
    EXPECT_EQ(used_credit(cards[0].ClienteID), 1000);
    auto context = this->context();
    EXPECT_EQ(testing::query_rows(context, fmt::format(
                  "SELECT COALESCE((SELECT {0} FROM SaldoCliente WHERE ClienteID = {1}), 0) - "
                  "COALESCE((SELECT SUM(Importe) FROM Consumo WHERE ClienteID = {1} AND Facturado = 0), 0) AS d",
                  sqlite ? "Consumos / 10000.0" : "Consumos", cards[0].ClienteID)),
              std::vector<std::string>{"0"});
}

// A trigger of SQL text that writes a table of its own runs with the server's statements that
// fire it.
TEST_P(CustomerCredit, ATriggerOfSqlTextOnItsOwnTablesRunsWithTheServersStatements) {
    if (GetParam() != data::Driver::SQLite)
        GTEST_SKIP() << "PostgreSQL's role of SQL text makes no trigger on the server's tables";
    const auto cards = cards_of_one_customer(1, 1000);
    proxy().SQLExecuteCommand("CREATE TABLE VentasAnotadas (ConsumoID INTEGER, Importe REAL)");
    proxy().SQLExecuteCommand("CREATE TRIGGER Anota AFTER INSERT ON Consumo BEGIN "
                              "INSERT INTO VentasAnotadas VALUES (NEW.ConsumoID, NEW.Importe); END");
    const TTarjeta authorized = authorize(proxy(), cards[0].Referencia, 600);
    ASSERT_TRUE(authorized.Valido) << authorized.MsnError;
    ASSERT_TRUE(record(proxy(), cards[0].Referencia, authorized.Status, 600, 601));
    auto context = this->context();
    EXPECT_EQ(testing::query_rows(context, fmt::format("SELECT v.Importe FROM VentasAnotadas v JOIN Consumo c "
                                                       "ON c.ConsumoID = v.ConsumoID WHERE c.ClienteID = {}",
                                                       cards[0].ClienteID)),
              std::vector<std::string>{"600"});
}

INSTANTIATE_TEST_SUITE_P(Drivers, CustomerCredit, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::authorization
