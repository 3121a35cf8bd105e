// One customer's credit shared by several cards while their loads are authorised and recorded at
// once: what the authorisation judges (the credit, which counts recorded loads, and the pending
// authorisations) is one view, so that a load recorded meanwhile is counted once, never zero times.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "operations/authorization/station_road.hpp"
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

INSTANTIATE_TEST_SUITE_P(Drivers, CustomerCredit, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::authorization
