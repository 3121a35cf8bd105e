// Every service that moves money, answering after its time limit: the attempt is stored as of
// unknown outcome with a recovery line, the caller is told so, and the same work is not sent again.
#include <gtest/gtest.h>

#include <functional>

#include "payments/unknown/money_services.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::payments {
namespace {

class UnknownOutcome : public MoneyServicesTest {};

TEST_P(UnknownOutcome, AnAnswerAfterTheTimeLimitIsStoredAsUnknownAndNeverSentAgain) {
    // The transactions the reversals below refer to, each approved: sales of 100 (V1 closed, the
    // others for the two libraries), and a pre-authorisation P1 closed by its post-authorisation Q1.
    for (const char* sale : {"V1", "V2", "V3", "V4", "V5"})
        ASSERT_TRUE(proxy().Bancaria4(bank("VENTA", sale, "", 100))->Auth->Accepted) << sale;
    // Closing P1 for 80 out of 100 gives the last case a finished post-authorisation, Q1, to
    // cancel.
    ASSERT_TRUE(proxy().Bancaria4(bank("PREAUTORIZACION", "P1", "", 100))->Auth->Accepted);
    ASSERT_TRUE(proxy().Bancaria4(bank("POSTAUTORIZACION", "Q1", "P1", 80))->Auth->Accepted);
    // Pre-authorisations P2 and P3 whose post-authorisations will be of unknown outcome.
    ASSERT_TRUE(proxy().Bancaria4(bank("PREAUTORIZACION", "P2", "", 100))->Auth->Accepted);
    // P2 and P3 can't be one transaction: once a post-authorisation of unknown outcome stands
    // against P2, another is refused before it is sent, so the later case would never get its own
    // held request.
    ASSERT_TRUE(proxy().Bancaria4(bank("PREAUTORIZACION", "P3", "", 100))->Auth->Accepted);
    // A sale of another sequence, whose charge will be of unknown outcome.
    Z_Gas_TParametrosBancaria sale = bank("VENTA", "N1", "", 75);
    // The two sales differ in nothing but the control number. The refusal of N2 therefore has to
    // come from the sale itself, here its sequence 777, and not from a repeated control number.
    sale.TramaID = 777;
    Z_Gas_TParametrosBancaria new_control = sale;
    new_control.NoControl = "N2";

    // The held replies are approvals. A request that times out was thus not declined, which is the
    // situation where sending it again could charge twice.
    WebFormReply held_form = WebFormStandIn::gateway_approval();
    held_form.behaviour = WebFormReply::Behaviour::hold;
    WebFormReply held_airtime = WebFormStandIn::airtime_reply("True");
    held_airtime.behaviour = WebFormReply::Behaviour::hold;
    const auto hold_bank = [&] {
        bridge_.script_transaction({.behaviour = BankBridgeReply::Behaviour::hold, .status = 200,
                                    .body = BankBridgeStandIn::approved_answer()});
    };
    const auto release_bank = [&] { bridge_.release(); };
    // Counts anew at every call, so the same function serves for the figure before a case and for
    // those after it.
    const auto bank_sent = [&] { return bridge_.transactions().size(); };
    const std::string unknown_bank = "RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: ";
    const std::string held_reversal =
        "LA TRANSACCION TIENE UNA DEVOLUCION O CANCELACION DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO";
    // Returns the query and not the mark, so a case can append an ORDER BY to it. The quotes
    // around V keep its capital on PostgreSQL, which folds unquoted names to lower case.
    const auto mark_of = [](const std::string& no_control) {
        return "SELECT PaywResult AS \"V\" FROM Bancaria WHERE NoControl = '" + no_control + "'";
    };
    // Calls are kept as functions so that nothing is sent while the table is built; the loop
    // decides when each one runs. They capture the test's locals by reference, which works because
    // those outlive the table.
    struct Case {
        const char* what;
        std::function<void()> hold;
        std::function<void()> release;
        std::function<std::string()> call;
        std::vector<std::function<std::string()>> retries;
        std::function<std::size_t()> sent;
        std::string row_state;  // SQL reading the attempt's mark
        std::string mark;
        // Searched for inside the first answer, since the error text that follows the fixed part
        // may vary. The retry answer further down is compared whole.
        std::string answer;        // in the first answer
        std::string recovery;      // in the recovery line
        std::string retry_answer;  // the answer to each retry
    };
    // The cases share one database and run in order, and the marks they leave stay. Each reversal
    // or post-authorisation therefore needs a transaction that no earlier case has left in doubt:
    // V2 to V5 go one each to the library cases, and P2, P3 and Q1 to one case each.
    const std::vector<Case> cases = {
        {"card gateway sale", [&] { gateway_.script(held_form); }, [&] { gateway_.release(); },
         [&] { return sell(778); }, {[&] { return sell(778); }}, [&] { return gateway_.requests().size(); },
         "SELECT PaywResult AS \"V\" FROM Bancaria WHERE Ticket = 778 ORDER BY BancariaID", "U",
         "ERROR RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: HTTP request failed: timed out",
         "-> Bancaria - EstacionID: 1 | NoControl: 778 | ",
         "ERROR LA TARJETA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO"},
        {"cash back", [&] { gateway_.script(held_form); }, [&] { gateway_.release(); }, [&] { return cash_back(); },
         {[&] { return cash_back(); }}, [&] { return gateway_.requests().size(); },
         "SELECT PaywResult AS \"V\" FROM Bancaria WHERE Serie = 'CASHB' ORDER BY BancariaID", "U",
         "ERROR RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: HTTP request failed: timed out", "-> CashBack - ",
         "ERROR LA TARJETA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO"},
        {"airtime top-up", [&] { airtime_.script(held_airtime); }, [&] { airtime_.release(); },
         [&] { return top_up(); }, {[&] { return top_up(); }}, [&] { return airtime_.requests().size(); },
         "SELECT Desconocido AS \"V\" FROM TiempoAire ORDER BY TiempoAireID", "1",
         "RESULTADO DESCONOCIDO, CONCILIAR CON EL SERVICIO DE TIEMPO AIRE: HTTP request failed: timed out",
         "-> TiempoAire - EstacionID: 1 | ",
         "ERROR AL PROCESAR LA RECARGA DE TIEMPO AIRE [RECARGA ANTERIOR DE RESULTADO DESCONOCIDO, CONCILIAR CON EL "
         "SERVICIO DE TIEMPO AIRE]"},
        {"bank refund", hold_bank, release_bank, [&] { return refund("D1"); }, {[&] { return refund("D2"); }},
         bank_sent, mark_of("D1"), "U", unknown_bank, "-> Bancaria4 - EstacionID: 1 | NoControl: D1 | ",
         held_reversal},
        {"bank sale, retried with its control number and with a new one", hold_bank, release_bank,
         [&] { return bancaria4(sale); }, {[&] { return bancaria4(sale); }, [&] { return bancaria4(new_control); }},
         bank_sent, mark_of("N1") + " ORDER BY BancariaID", "U", "0 " + unknown_bank,
         "-> Bancaria4 - EstacionID: 1 | NoControl: N1 | ",
         "15 LA VENTA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO"},
        {"post-authorisation, retried", hold_bank, release_bank,
         [&] { return bancaria4(bank("POSTAUTORIZACION", "R1", "P2", 80)); },
         {[&] { return bancaria4(bank("POSTAUTORIZACION", "R2", "P2", 80)); }}, bank_sent, mark_of("R1"), "U",
         "0 " + unknown_bank, "-> Bancaria4 - EstacionID: 1 | NoControl: R1 | ",
         "15 LA VENTA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO"},
        {"post-authorisation, then its pre-authorisation cancelled or refunded", hold_bank, release_bank,
         [&] { return bancaria4(bank("POSTAUTORIZACION", "R3", "P3", 80)); },
         {[&] { return bancaria4(bank("CANCELACION", "R4", "P3", 0)); },
          [&] { return bancaria4(bank("DEVOLUCION", "R5", "P3", 50)); }},
         bank_sent, mark_of("R3"), "U", "0 " + unknown_bank, "-> Bancaria4 - EstacionID: 1 | NoControl: R3 | ",
         "14 " + held_reversal},
        {"refund over the plain library", hold_bank, release_bank,
         [&] { return library(false, "DEVOLUCION", "E1", "V2"); },
         {[&] { return library(false, "DEVOLUCION", "E2", "V2"); }}, bank_sent, mark_of("E1"), "U", "4 " + unknown_bank,
         "-> Bancaria2 - EstacionID: 1 | NoControl: E1 | ", "14 ERROR: " + held_reversal},
        {"cancellation over the plain library", hold_bank, release_bank,
         [&] { return library(false, "CANCELACION", "F1", "V3"); },
         {[&] { return library(false, "CANCELACION", "F2", "V3"); }}, bank_sent, mark_of("F1"), "U",
         "4 " + unknown_bank, "-> Bancaria2 - EstacionID: 1 | NoControl: F1 | ", "14 ERROR: " + held_reversal},
        {"refund over the secure library", hold_bank, release_bank,
         [&] { return library(true, "DEVOLUCION", "G1", "V4"); },
         {[&] { return library(true, "DEVOLUCION", "G2", "V4"); }}, bank_sent, mark_of("G1"), "U", "4 " + unknown_bank,
         "-> Bancaria3 - EstacionID: 1 | NoControl: G1 | ", "14 ERROR: " + held_reversal},
        {"cancellation over the secure library", hold_bank, release_bank,
         [&] { return library(true, "CANCELACION", "H1", "V5"); },
         {[&] { return library(true, "CANCELACION", "H2", "V5"); }}, bank_sent, mark_of("H1"), "U",
         "4 " + unknown_bank, "-> Bancaria3 - EstacionID: 1 | NoControl: H1 | ", "14 ERROR: " + held_reversal},
        {"cancellation of a post-authorisation, then its pre-authorisation refunded or cancelled", hold_bank,
         release_bank, [&] { return bancaria4(bank("CANCELACION", "K1", "Q1", 0)); },
         {[&] { return bancaria4(bank("DEVOLUCION", "K2", "P1", 50)); },
          [&] { return bancaria4(bank("CANCELACION", "K3", "P1", 0)); }},
         bank_sent, mark_of("K1"), "U", "0 " + unknown_bank, "-> Bancaria4 - EstacionID: 1 | NoControl: K1 | ",
         "14 " + held_reversal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken per case because the bank cases add to the same count. With 9 requests before a
        // case, there must be 10 after the call and still 10 after its retries.
        const std::size_t before = c.sent();
        c.hold();
        const std::string answer = c.call();
        // Comes after the call has returned, so the answer checked below can't have been drawn
        // from the released reply. The mark is read later still and must be U even though the
        // reply was an approval.
        c.release();
        EXPECT_EQ(c.sent(), before + 1);
        EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
        EXPECT_EQ(text(c.row_state), c.mark);
        const std::string recovery = recovery_log();
        // The next two searches start from this position, so text written earlier in the log can't
        // satisfy them. The assertion stops the test if the line is absent, as a search from npos
        // would find nothing.
        const std::size_t line = recovery.find(c.recovery);
        ASSERT_NE(line, std::string::npos) << recovery;
        EXPECT_NE(recovery.find("Resultado: U", line), std::string::npos) << recovery;
        EXPECT_NE(recovery.find("RESULTADO DESCONOCIDO, CONCILIAR", line), std::string::npos) << recovery;

        for (const auto& retry : c.retries) EXPECT_EQ(retry(), c.retry_answer);
        // The one extra request is the first call's own.
        EXPECT_EQ(c.sent(), before + 1) << "a retry reached the service";
    }
    // The sale the refund may have reduced keeps its amount, and cannot be cancelled either.
    EXPECT_EQ(text("SELECT CASE WHEN Importe = 100 THEN 'kept' ELSE 'changed' END AS \"V\" FROM Bancaria "
                   "WHERE NoControl = 'V1'"),
              "kept");
    // The refund D1 is still in doubt, so V1 gets the same code 14 as the other reversals refused
    // for that reason.
    const auto cancellation = proxy().Bancaria4(bank("CANCELACION", "C1", "V1", 0));
    EXPECT_EQ(cancellation->Auth->Codigo, 14);
}

// Identical sales arriving together, half of them at a second server sharing the database, while
// the bank holds every answer past the time limit: one reaches the bank; the others wait for its
// outcome, or find its mark, and are refused: at the server that did not send it, while the
// request is still out, as in progress.
TEST_P(UnknownOutcome, IdenticalSalesArrivingTogetherReachTheBankOnce) {
    testing::ServerOptions second_options = options();
    // Sharing the database is what lets one server see the other's attempt.
    second_options.database = server().database();
    testing::RunningServer second(GetParam(), second_options);
    // The second server has its own home directory, so the station's bank file has to be copied
    // there before it serves a sale.
    text_file::write_atomically(second.home().file("Banorte_" + std::to_string(kEstacion) + ".txt"),
                                text_file::read_all(server().home().file("Banorte_" + std::to_string(kEstacion) + ".txt")));
    // Set as the default and not scripted once, so a second request that slipped through would be
    // held as well and show up in the count.
    bridge_.set_default_transaction({.behaviour = BankBridgeReply::Behaviour::hold, .status = 200,
                                     .body = BankBridgeStandIn::approved_answer()});
    constexpr int kSales = 8;
    // Sized beforehand: each worker writes only its own element, so the vector never grows while
    // they run and needs no lock.
    std::vector<std::string> answers(kSales);
    testing::all_at_once(server().port(), kSales, [&](LibraryZelvantas::TServiceZelvantas_Proxy& own, int i) {
        // Control numbers S0 to S7 all differ; the shared sequence 888 is what makes the sales
        // identical.
        Z_Gas_TParametrosBancaria sale = bank("VENTA", "S" + std::to_string(i), "", 75);
        sale.TramaID = 888;
        testing::OwnProxy at_second(second.port());
        // Even numbers go to the first server and odd ones to the second, four sales each.
        auto& client = i % 2 == 0 ? own : at_second.proxy;
        const auto answer = client.Bancaria4(sale);
        answers[i] = std::to_string(answer->Auth->Codigo) + " " + answer->Auth->Mensaje;
    });
    bridge_.release();

    EXPECT_EQ(bridge_.transactions().size(), 1u);
    // A refusal has two valid forms, depending on timing: code 15 once the unknown mark is found,
    // code 16 while the request is still out. Their split isn't fixed, so they are counted
    // together.
    int unknown = 0, refused = 0;
    for (const std::string& answer : answers) {
        if (answer.starts_with("0 RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: ")) ++unknown;
        else if (answer == "15 LA VENTA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO") ++refused;
        else if (answer == "16 LA TRANSACCION ESTA EN PROCESO CON EL BANCO, INTENTE DE NUEVO") ++refused;
        else ADD_FAILURE() << answer;
    }
    // One unknown and seven refused account for all eight sales; any other answer has already
    // failed above.
    EXPECT_EQ(unknown, 1);
    EXPECT_EQ(refused, kSales - 1);
    // The refused sales must not leave unknown marks of their own, or one charge would have to be
    // reconciled several times.
    EXPECT_EQ(text("SELECT COUNT(*) AS \"V\" FROM Bancaria WHERE TramaID = 888 AND PaywResult = 'U'"), "1");
}

// Runs both tests once per driver; the driver reaches the second server through GetParam().
INSTANTIATE_TEST_SUITE_P(Drivers, UnknownOutcome, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments
