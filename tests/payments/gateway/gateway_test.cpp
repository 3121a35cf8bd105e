#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "payments/gateway/gateway.hpp"
#include "platform/data/connection.hpp"
#include "platform/system/text.hpp"
#include "platform/system/text_file.hpp"
#include "standins/tls_form_standin.hpp"
#include "standins/web_form_standin.hpp"
#include "support/fixed_clock.hpp"
#include "support/injected_failure.hpp"
#include "support/operation_test.hpp"
#include "support/taken_places.hpp"
#include "support/own_proxy.hpp"
#include "support/temp_folder.hpp"
#include "support/writes_held.hpp"

namespace zelvantas::payments::gateway {
namespace {

using LibraryZelvantas::TBancaria;
using testing::WebFormReply;
using testing::WebFormStandIn;

constexpr std::int32_t kEstacion = fixture::kEstacionIVA16;
constexpr const char* kCard = "4000123412341234";
constexpr const char* kOtherCard = "4000999988887777";
// Listed as a test card by the options below, so it is decided without the gateway.
// GatewayDefaultsTest removes that list.
constexpr const char* kTestCard = "4242424242424242";

using testing::MovableClock;

// rows() fills this by position, so the fields must stay in the order of its SELECT.
struct StoredRow {
    std::int32_t BancariaID = 0;
    std::string Terminal, Supervisor, Tarjeta, Track1, Track2, Resultado, Serie, TxID, Type, CardType, BancoEmisor;
    double Importe = 0, Comision = 0;
    std::int32_t BombaID = 0, EstacionID = 0, Ticket = 0, GrupoCaja = 0, TipoBancariaID = 0;
    bool Aprobada = false;
};

// The defaults describe one ticket. Selling them twice on one day is refused as a card already
// used, and on a later day it is a replay, so tests change the ticket or the series when they need
// a separate sale.
struct Sale {
    std::string track1 = "B4000123412341234^PEREZ/JUAN ^2512";
    std::string track2 = std::string(kCard) + "=2512101";
    double importe = 100;
    std::int32_t ticket = 71;
    std::string serie = "A";
    double comision = 0;
    std::int32_t caja = 7;
};

// Puts the number in both tracks; with kCard the result equals the defaults of Sale.
Sale with_card(const std::string& card) {
    Sale s;
    s.track1 = "B" + card + "^PEREZ/JUAN ^2512";
    s.track2 = card + "=2512101";
    return s;
}

class GatewayTest : public testing::OperationTest {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions options = OperationTest::options();
        options.clock = clock_;
        // A test installation lists its test card.
        options.configure = [](runtime::TServerDataModule& module) { module.TarjetasPrueba = {kTestCard}; };
        // The address is copied into the function, which therefore does not reach back into the
        // fixture when the server is prepared.
        const std::string address = gateway_.address();
        options.prepare = [address](runtime::ServerEnvironment& environment) {
            environment.configuration->EscribeINI("BA_URL", address);
        };
        return options;
    }

    // Changes the settings of the running server. Tests that switch BA_URL between two sales rely
    // on the next sale reading the new value.
    void set_key(const std::string& key, const std::string& value) const {
        server().environment().configuration->EscribeINI(key, value);
    }

    TBancaria sell(const Sale& s) {
        return *proxy().Bancaria("T1", "SUP", 4, kEstacion, s.track1, s.track2, s.importe, s.ticket, s.serie, s.comision,
                                 1, s.caja);
    }
    // The operation on a context of its own (for calls on several threads).
    TBancaria sell_direct(const Sale& s) const {
        auto c = context();
        return Bancaria(c, "T1", "SUP", 4, kEstacion, s.track1, s.track2, s.importe, s.ticket, s.serie, s.comision, 1,
                        s.caja);
    }

    // Rows come in key order, so the last element is the newest attempt.
    std::vector<StoredRow> rows() const {
        auto c = context();
        auto found = c.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            "SELECT BancariaID, Terminal, Supervisor, Tarjeta, Track1, Track2, Resultado, Serie, TxID, Type, CardType, "
            "BancoEmisor, Importe, Comision, BombaID, EstacionID, Ticket, GrupoCaja, TipoBancariaID, Aprobada "
            "FROM Bancaria ORDER BY BancariaID"));
        found.open();
        std::vector<StoredRow> out;
        for (; !found.eof(); found.next())
            out.push_back({found.as_integer("BancariaID"), found.as_text("Terminal"), found.as_text("Supervisor"),
                           found.as_text("Tarjeta"), found.as_text("Track1"), found.as_text("Track2"),
                           found.as_text("Resultado"), found.as_text("Serie"), found.as_text("TxID"),
                           found.as_text("Type"), found.as_text("CardType"), found.as_text("BancoEmisor"),
                           found.as_double("Importe"), found.as_double("Comision"), found.as_integer("BombaID"),
                           found.as_integer("EstacionID"), found.as_integer("Ticket"), found.as_integer("GrupoCaja"),
                           found.as_integer("TipoBancariaID"), found.as_boolean("Aprobada")});
        return out;
    }
    // A missing file reads as empty text, so a test can check that nothing was logged without
    // looking for the file first.
    std::string home_file(const std::string& name) const {
        const std::string path = server().home().file(name);
        return std::filesystem::exists(path) ? text_file::read_all(path) : std::string();
    }

    // Shared with the server, so a test can move the server's day between two sales. It starts at
    // 10:30:00 on 15 June 2026, which is where the answers 103000 and 260615 come from.
    std::shared_ptr<MovableClock> clock_ = std::make_shared<MovableClock>(testing::fixture_today());
    // Approves with A12345 unless a test has scripted the next reply or set another default.
    WebFormStandIn gateway_{WebFormStandIn::gateway_approval()};
};

TEST_P(GatewayTest, AnApprovalByTheGatewayIsAnsweredStoredAndLogged) {
    Sale s;
    s.importe = 1234.5;
    s.comision = 25;
    const TBancaria result = sell(s);
    EXPECT_TRUE(result.Aprobada);
    EXPECT_EQ(result.Mensaje, "A12345");
    EXPECT_EQ(result.Autorizacion, "A12345");
    EXPECT_EQ(result.Tarjeta, kCard);  // the terminal prints them
    EXPECT_EQ(result.NombreCliente, "PEREZ/JUAN");
    EXPECT_EQ(result.Comision, 25);

    const auto requests = gateway_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/credit_debit/send_data_gateway.asp");
    // The gateway receives the sum, 1234.5 plus 25, while the row keeps the two apart.
    // Id_transaction is the key of the row, so the key must be drawn before the post.
    EXPECT_EQ(requests[0].body,
              "amount=1%2C259.50&tip=0&total=1%2C259.50&Id_transaction=" + std::to_string(result.ID) +
                  "&track2=4000123412341234%3D2512101&track1=B4000123412341234%5EPEREZ%2FJUAN%20%5E2512"
                  "&serial=001-001-007&ptid=00000007&operation_type=1");

    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    const StoredRow& row = stored[0];
    EXPECT_EQ(row.BancariaID, result.ID);
    // Only the first six and last four digits are stored, and the tracks are overwritten with
    // stars, although the terminal gets the full number back.
    EXPECT_EQ(row.Tarjeta, "400012******1234");
    EXPECT_EQ(row.Track1, "* * * * * * * * * *");
    EXPECT_EQ(row.Track2, "* * * * * * * * * *");
    EXPECT_EQ(row.Resultado, "A12345");
    EXPECT_TRUE(row.Aprobada);
    EXPECT_EQ(row.TxID, "TX-901");
    EXPECT_EQ(row.Type, "VENTA");
    EXPECT_EQ(row.CardType, "CREDITO");
    EXPECT_EQ(row.BancoEmisor, "BANCO UNO");
    EXPECT_EQ(row.Importe, 1234.5);
    EXPECT_EQ(row.Comision, 25);
    EXPECT_EQ(row.Terminal, "T1");
    EXPECT_EQ(row.Supervisor, "SUP");
    EXPECT_EQ(row.GrupoCaja, 1);
    EXPECT_EQ(row.TipoBancariaID, 1);
    EXPECT_EQ(row.Ticket, 71);
    EXPECT_EQ(row.BombaID, 4);

    // The log holds the header lines of the reply, one per line and in the order received. Neither
    // the request with its tracks nor the reply's body is in it.
    EXPECT_EQ(home_file(kGatewayLog),
              "Connection: close\r\nServer: ServerZelvantas\r\nContent-Type: text/xml; charset=utf-8\r\n"
              "response_message: TRANSACCION APROBADA\r\nauthorization_number: A12345\r\nid_tx: TX-901\r\n"
              "CardType: CREDITO\r\nOperType: VENTA\r\nIssuingBank: BANCO UNO\r\nContent-Length: 15\r\n");
}

TEST_P(GatewayTest, EmptyFieldsAreLeftOutAndTheStoreIsSent) {
    set_key("BA_id_store", "TIENDA 9");
    Sale s = with_card(kCard);
    s.track1 = "";
    s.caja = 0;
    s.importe = 0.5;
    sell(s);
    ASSERT_EQ(gateway_.bodies().size(), 1u);
    // The comparison stops at 60 characters, just before the transaction number, which is not
    // fixed.
    EXPECT_EQ(gateway_.bodies()[0].substr(0, 60), "id_store=TIENDA%209&amount=0.50&tip=0&total=0.50&Id_transact");
    // track2 is followed directly by serial, which shows that the empty track1 was left out and
    // not sent without a value.
    EXPECT_NE(gateway_.bodies()[0].find("&track2=4000123412341234%3D2512101&serial=001-001-000&ptid=00000000&"),
              std::string::npos);
    // An empty track is stored empty; the stars replace only a track that had content.
    EXPECT_EQ(rows()[0].Track1, "");
}

TEST_P(GatewayTest, WhatTheGatewayDoesNotApproveIsAnErrorRowAndNoLog) {
    WebFormReply other_case = WebFormStandIn::gateway_approval("B1");
    other_case.headers = {{"RESPONSE_MESSAGE", "APROBADA"}, {"Authorization_Number", "B1"}};
    WebFormReply server_error;
    server_error.status = 500;
    // This reply still carries the approval headers, so the case shows that a 302 is an error
    // whatever they say.
    WebFormReply redirect = WebFormStandIn::gateway_approval();
    redirect.status = 302;
    WebFormReply dropped;
    dropped.behaviour = WebFormReply::Behaviour::drop;
    WebFormReply no_authorization = WebFormStandIn::gateway_message("APROBADA");
    struct Case {
        const char* what;
        WebFormReply reply;
        std::string mensaje;  // a prefix of it
        bool approved;
    };
    const std::vector<Case> cases = {
        {"not approved", WebFormStandIn::gateway_message("NO APROBADA"), "ERROR NO APROBADA", false},
        {"lower case", WebFormStandIn::gateway_message("aprobada"), "ERROR aprobada", false},
        {"no authorization number", no_authorization, "ERROR APROBADA", false},
        {"no answer header", WebFormReply{}, "ERROR ", false},
        // A server error or a connection dropped after the post may come after a charge.
        {"status 500", server_error,
         "ERROR RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: HTTP/1.1 500 Internal Server Error", false},
        {"a redirect is not followed", redirect, "ERROR HTTP/1.1 302 Found", false},
        {"connection dropped", dropped, "ERROR RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: HTTP request failed: ",
         false},
        {"header names in other letter case", other_case, "B1", true},
    };
    std::int32_t ticket = 100;
    for (const auto& c : cases) {
        gateway_.script(c.reply);
        Sale s = with_card(kCard);
        // Each case gets its own ticket and series, S101, S102 and so on, so none of them is a
        // replay of an earlier one.
        s.ticket = ++ticket;
        s.serie = std::string("S") + std::to_string(ticket);  // no daily test between the cases
        const TBancaria result = sell(s);
        EXPECT_EQ(result.Mensaje.substr(0, c.mensaje.size()), c.mensaje) << c.what << ": " << result.Mensaje;
        // As a prefix, "ERROR " would match any error, so the case without answer headers is
        // compared in full.
        if (c.mensaje == "ERROR ") {
            EXPECT_EQ(result.Mensaje, "ERROR ") << c.what;
        }
        EXPECT_EQ(result.Aprobada, c.approved) << c.what;
        // A sale that is not approved answers ID 0, although its row exists and has a key.
        EXPECT_EQ(result.ID != 0, c.approved) << c.what;
        const auto stored = rows();
        ASSERT_FALSE(stored.empty());
        // The data layer drops the trailing blank of "ERROR " with an empty message.
        EXPECT_EQ(stored.back().Resultado, std::string(text::trim_right(result.Mensaje))) << c.what;
        EXPECT_EQ(stored.back().Aprobada, c.approved) << c.what;
        if (!c.approved) {
            EXPECT_EQ(stored.back().TxID, "") << c.what;
        }
        // The log stays once it has been written, so the one approved case has to be the last in
        // the table. Any case after it would find the file filled.
        EXPECT_EQ(home_file(kGatewayLog).empty(), !c.approved) << c.what;
    }
}

TEST_P(GatewayTest, RefusedConnectionAndTimeoutAreErrorRows) {
    // Nothing is expected to listen on port 1 of this machine, so the connection is refused at
    // once.
    set_key("BA_URL", "http://127.0.0.1:1");
    TBancaria result = sell(with_card(kCard));
    EXPECT_FALSE(result.Aprobada);
    // The station is told what failed; where the gateway is goes to the server's failure log.
    EXPECT_EQ(result.Mensaje, "ERROR HTTP request failed: Connection refused");
    EXPECT_NE(home_file("ZelvantasErrores.txt").find("-> Bancaria ( EHttpClientError: HTTP request to 127.0.0.1:1/"),
              std::string::npos)
        << home_file("ZelvantasErrores.txt");

    set_key("BA_URL", gateway_.address());
    set_key("BA_Timeout", "1");
    WebFormReply held;
    held.behaviour = WebFormReply::Behaviour::hold;
    gateway_.script(held);
    Sale s = with_card(kCard);
    s.ticket = 72;
    result = sell(s);
    // Called after the sale has returned, so the released reply cannot be what ended it.
    gateway_.release();
    EXPECT_FALSE(result.Aprobada);
    EXPECT_EQ(result.Mensaje.substr(0, 6), "ERROR ") << result.Mensaje;
    const auto stored = rows();
    // The refused connection did not use up the card for the day: the same card in the same series
    // went on to the gateway and got its own row.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].Resultado, result.Mensaje);
}

TEST_P(GatewayTest, SalesOverTheWaitingBoundAreRefusedWithoutAsking) {
    // A reference to the server's own bound and not a bound of the test, so the places taken here
    // are the ones the sale competes for.
    const runtime::WaitingBound& bound = server().environment().payment_services.card_gateway;
    testing::TakenPlaces held(bound, bound.max_waiting);
    TBancaria result = sell(with_card(kCard));
    EXPECT_FALSE(result.Aprobada);
    EXPECT_EQ(result.Mensaje, "ERROR Too many calls are waiting for the card gateway");
    EXPECT_TRUE(gateway_.requests().empty());
    held.give_one_back();
    Sale s = with_card(kCard);
    // The card and the series are unchanged, so this approval also shows that the refusal for lack
    // of places does not count as a use of the card.
    s.ticket = 73;
    EXPECT_TRUE(sell(s).Aprobada);
    EXPECT_EQ(gateway_.requests().size(), 1u);
}

TEST_P(GatewayTest, SalesWaitingAtTheGatewayLeaveTheWorkersToTheOtherCalls) {
    // As many sales as the test server has worker threads wait at a gateway that does not answer,
    // each on a card of its own; a call that needs only the database is answered meanwhile, not
    // after the gateway's time limit.
    const int waiting = server().environment().payment_services.card_gateway.max_waiting;
    WebFormReply held = WebFormStandIn::gateway_approval();
    held.behaviour = WebFormReply::Behaviour::hold;
    // A default and not a script, because every one of the sales has to be held and not just the
    // next one.
    gateway_.set_default(held);
    std::vector<std::future<bool>> sales;
    for (int i = 0; i < waiting; ++i)
        sales.push_back(std::async(std::launch::async, [this, i] {
            char card[17];
            // Eight fixed digits and eight from the counter make 16, plus the closing null: sale 3
            // uses 4000999900000003. Different cards keep the sales from waiting for each other's
            // turn.
            std::snprintf(card, sizeof card, "40009999%08d", i);
            const Sale s = with_card(card);
            // Each thread calls through a connection of its own, so the sales really are out at
            // the same time.
            testing::OwnProxy own(server().port());
            return own.proxy
                .Bancaria("T1", "SUP", 4, kEstacion, s.track1, s.track2, s.importe, 100 + i, s.serie, s.comision, 1,
                          s.caja)
                ->Aprobada;
        }));
    // All the sales must be at the gateway before the other call is made; otherwise an idle worker
    // could answer it and the test would prove nothing.
    const bool all_held = gateway_.wait_for_held(std::size_t(waiting));
    // EXPECT and not ASSERT: leaving the test here would destroy the futures, whose destructors
    // wait for sales that nobody had released yet.
    EXPECT_TRUE(all_held);
    if (all_held) {
        EXPECT_EQ(proxy().Folio("ConsumoID", ""), fixture::kPrimerFolio);
    }
    // The default changes before the release, so a sale that reaches the gateway late is answered
    // and not held again.
    gateway_.set_default(WebFormStandIn::gateway_approval());
    gateway_.release();
    for (auto& sale : sales) EXPECT_TRUE(sale.get());
}

TEST_P(GatewayTest, TestCardsApproveWithoutTheGatewayOncePerDay) {
    const Sale s = with_card(kTestCard);
    const TBancaria first = sell(s);
    EXPECT_TRUE(first.Aprobada);
    // The authorization of a test card is the time of the server's clock, 10:30:00.
    EXPECT_EQ(first.Mensaje, "103000");
    // The answer carries no key, although the approval is stored as a row like any other.
    EXPECT_EQ(first.ID, 0);
    Sale again = s;
    // Another ticket, so the refusal comes from the card's use that day and not from the ticket
    // being repeated.
    again.ticket = 72;
    const TBancaria second = sell(again);
    EXPECT_FALSE(second.Aprobada);
    EXPECT_EQ(second.Mensaje, "ERROR LA TARJETA YA FUE UTILIZADA ESTE DIA");
    EXPECT_TRUE(gateway_.requests().empty());
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    // TxID is the date of the sale as year, month and day: 15 June 2026.
    EXPECT_EQ(stored[0].TxID, "260615");
    EXPECT_EQ(stored[0].Tarjeta, "424242******4242");
    EXPECT_TRUE(stored[0].Aprobada);
    // The refused attempt leaves a row of its own, with the refusal as its result.
    EXPECT_EQ(stored[1].Resultado, "ERROR LA TARJETA YA FUE UTILIZADA ESTE DIA");
    // Another series is another day's count.
    Sale other_series = s;
    other_series.serie = "B";
    EXPECT_TRUE(sell(other_series).Aprobada);
}

// Both calls are identical, so the replay rule would match as well. Were it asked first, the
// second call would be approved with A12345 and leave no second row.
TEST_P(GatewayTest, TheDailyTestComesBeforeTheReplay) {
    ASSERT_TRUE(sell(with_card(kCard)).Aprobada);
    // The same ticket again today: the card was used today in the series.
    const TBancaria again = sell(with_card(kCard));
    EXPECT_FALSE(again.Aprobada);
    EXPECT_EQ(again.Mensaje, "ERROR LA TARJETA YA FUE UTILIZADA ESTE DIA");
    EXPECT_EQ(gateway_.requests().size(), 1u);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_P(GatewayTest, AnEarlierDaysTicketIsReplayedOnlyForTheSameCardAndAmount) {
    CivilTime yesterday = testing::fixture_today();
    // Plain subtraction on the day is enough because the fixture's date is the 15th; on the first
    // of a month it would give day 0.
    yesterday.day -= 1;
    clock_->set(yesterday);
    const TBancaria earlier = sell(with_card(kCard));
    ASSERT_TRUE(earlier.Aprobada);
    clock_->set(testing::fixture_today());

    // Same ticket, series, card and amount on a later day: the stored authorization is answered
    // again with ID 0, and nothing is posted.
    const TBancaria replay = sell(with_card(kCard));
    EXPECT_TRUE(replay.Aprobada);
    EXPECT_EQ(replay.Mensaje, "A12345");
    EXPECT_EQ(replay.ID, 0);
    EXPECT_EQ(gateway_.requests().size(), 1u);
    EXPECT_EQ(rows().size(), 1u);  // no new row, but a key was drawn

    Sale other_amount = with_card(kCard);
    // Ticket 71 again, but for 150 and not 100, so it is treated as a new sale and goes to the
    // gateway.
    other_amount.importe = 150;
    gateway_.script(WebFormStandIn::gateway_message("NO APROBADA"));
    EXPECT_FALSE(sell(other_amount).Aprobada);

    gateway_.script(WebFormStandIn::gateway_approval("C9"));
    const TBancaria other_card = sell(with_card(kOtherCard));
    EXPECT_TRUE(other_card.Aprobada);
    EXPECT_EQ(other_card.Mensaje, "C9");
    // Yesterday's sale, the other amount and the other card were posted; the replay was not.
    EXPECT_EQ(gateway_.requests().size(), 3u);
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 3u);
    // If yesterday's key is n, the replay drew n + 1 without storing a row, so the sale with the
    // other amount has n + 2.
    EXPECT_EQ(stored[1].BancariaID, stored[0].BancariaID + 2);  // the replay drew one
    EXPECT_EQ(stored[2].Tarjeta, "400099******7777");
}

TEST_P(GatewayTest, AnApprovalWhoseRowCannotBeWrittenIsStillAnsweredAndLogged) {
    {
        auto c = context();
        // Only updates fail, so the row is inserted before the post as usual and it is the write
        // after the reply that breaks.
        testing::inject_failure(c, "UPDATE", "Bancaria");
    }
    const TBancaria result = sell(with_card(kCard));
    // The gateway has already approved by then, so the terminal must hear of the approval even
    // though the row could not record it.
    EXPECT_TRUE(result.Aprobada);
    EXPECT_EQ(result.Mensaje, "A12345");
    // The row keeps what was written before the post: of unknown outcome, for the person reconciling.
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored[0].Aprobada);
    // The row left with an unknown outcome blocks the card: the second sale is refused and the
    // gateway still has one request.
    EXPECT_EQ(sell(with_card(kCard)).Mensaje,
              "ERROR LA TARJETA TIENE UN COBRO DE RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO");
    EXPECT_EQ(gateway_.requests().size(), 1u);
    const std::string recovery = home_file("ZelvantasErrorPagos.txt");
    // With its row unfinished, this line is where the approval is recorded: it names the row, the
    // authorization and the amount, and shows the card masked.
    EXPECT_NE(recovery.find("-> Bancaria - EstacionID: 1 | NoControl: 71 | BancariaID: " + std::to_string(result.ID) +
                            " | Tarjeta: 400012******1234 | Resultado: A | AuthCode: A12345 | Importe: 100.00 ("),
              std::string::npos)
        << recovery;
    EXPECT_NE(recovery.find(testing::kInjectedFailure), std::string::npos);
    // The whole record, including the database's message, must fit on one line.
    EXPECT_EQ(std::count(recovery.begin(), recovery.end(), '\n'), 1);
}

TEST_P(GatewayTest, ARowThatCannotBeWrittenBeforeThePostStopsTheSale) {
    {
        auto c = context();
        // Here the insert fails, which comes before the post: without a stored row the sale must
        // not go out, since a crash would then leave no trace of it.
        testing::inject_failure(c, "INSERT", "Bancaria");
    }
    // The failure reaches the caller as an exception and not as an answer starting with ERROR.
    EXPECT_ANY_THROW(sell(with_card(kCard)));
    EXPECT_ANY_THROW(sell(with_card(kTestCard)));  // decided without the gateway, the same
    EXPECT_TRUE(gateway_.requests().empty());
}

// A reply log that cannot be written (here a folder stands in its place) changes nothing of the
// approval or its row; its cause goes to the server's error log.
TEST_P(GatewayTest, AReplyLogThatCannotBeWrittenLeavesItsCauseInTheErrorLog) {
    // A folder at the path of the log makes opening it for writing fail, without any change to
    // permissions.
    std::filesystem::create_directories(server().home().file(kGatewayLog));
    const TBancaria result = sell(with_card(kCard));
    EXPECT_TRUE(result.Aprobada);
    EXPECT_EQ(result.Mensaje, "A12345");
    // The row was stored in spite of the log, so a failing log cannot undo a sale.
    EXPECT_EQ(rows().size(), 1u);
    const std::string errors = home_file(runtime::kServerErrorLog);
    EXPECT_NE(errors.find(" -> Bancaria: the reply log ( "), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

TEST_P(GatewayTest, TwoCallsForOneCardAndSeriesPostOnce) {
    WebFormReply held = WebFormStandIn::gateway_approval();
    held.behaviour = WebFormReply::Behaviour::hold;
    gateway_.script(held);
    auto first = std::async(std::launch::async, [&] { return sell_direct(with_card(kCard)); });
    // Waits until the first sale is at the gateway; only then is it certain that it has the card's
    // turn when the second one starts.
    ASSERT_TRUE(gateway_.wait_for_held(1));
    Sale other_ticket = with_card(kCard);
    // A different ticket, so what makes the two calls wait for each other is the card and the
    // series.
    other_ticket.ticket = 72;
    auto second = std::async(std::launch::async, [&] { return sell_direct(other_ticket); });
    // The second waits for the first's turn: it cannot pass the daily test before the first's row.
    ASSERT_TRUE(calls_queued(1));
    gateway_.release();
    // The second call decides only after the first has stored its approval, so it meets the daily
    // test and not the rule on unknown outcomes.
    EXPECT_TRUE(first.get().Aprobada);
    const TBancaria refused = second.get();
    EXPECT_FALSE(refused.Aprobada);
    EXPECT_EQ(refused.Mensaje, "ERROR LA TARJETA YA FUE UTILIZADA ESTE DIA");
    EXPECT_EQ(gateway_.requests().size(), 1u);
}

// Two servers sharing one database decide on one card one after the other there: the card is
// posted once, though both calls read the card's attempts before either wrote its row.
TEST_P(GatewayTest, TwoServersSharingTheDatabasePostOneCardOnce) {
    if (GetParam() != data::Driver::PostgreSQL) GTEST_SKIP() << "an SQLite database has one server";
    WebFormReply held = WebFormStandIn::gateway_approval();
    held.behaviour = WebFormReply::Behaviour::hold;
    gateway_.script(held);
    testing::ServerOptions shared = options();
    // Both servers run on one database, so a lock inside one process could not keep their calls
    // apart.
    shared.database = server().database();
    const testing::RunningServer second(GetParam(), shared);

    // Stops writes to Bancaria until release(), so both calls have finished their reads and stand
    // at their insert together.
    testing::WritesHeld writes(server().database(), "Bancaria");
    auto on_first = std::async(std::launch::async, [&] { return sell_direct(with_card(kCard)); });
    auto on_second = std::async(std::launch::async, [&] {
        auto c = second.context();
        return Bancaria(c, "T2", "SUP", 5, kEstacion, with_card(kCard).track1, with_card(kCard).track2, 100, 72,
                        "A", 0, 1, 7);
    });
    // Both calls are now waiting to write. Releasing earlier could let one finish before the other
    // had read, and the race would not be tested.
    EXPECT_TRUE(writes.awaited(2));
    writes.release();

    ASSERT_TRUE(gateway_.wait_for_held(1));
    // The other call finds the first one's row of unknown outcome and is refused without a post.
    EXPECT_TRUE(testing::either_ends(on_first, on_second));
    // Released only after one call has ended, which shows that the refusal did not have to wait
    // for the other call's reply.
    gateway_.release();
    // Either server may win, so the test only asks that one sale is approved and the other is not.
    EXPECT_NE(on_first.get().Aprobada, on_second.get().Aprobada);
    EXPECT_EQ(gateway_.requests().size(), 1u);
}

TEST_P(GatewayTest, HttpsGatewayTrustedThroughCertificadosCA) {
    testing::TempFolder folder;
    testing::TlsFormStandIn tls(folder.path(), WebFormStandIn::gateway_approval("S1"));
    // The certificate is made with the openssl tool when the test runs; without that tool there is
    // nothing to connect to.
    if (!tls.available()) GTEST_SKIP() << "no openssl tool to make the stand-in's certificate";
    set_key("BA_URL", tls.address());
    // Without the stand-in's certificate the peer is not trusted: an error row, no sale.
    const TBancaria untrusted = sell(with_card(kCard));
    EXPECT_FALSE(untrusted.Aprobada);
    EXPECT_EQ(untrusted.Mensaje.substr(0, 6), "ERROR ") << untrusted.Mensaje;
    // The connection fails before the form is sent, so no card data reaches a peer whose
    // certificate was not accepted.
    EXPECT_TRUE(tls.bodies().empty());

    // The setting is read again for the next sale; the server is not restarted.
    set_key("CertificadosCA", tls.certificate_file());
    Sale s = with_card(kCard);
    s.ticket = 72;
    const TBancaria trusted = sell(s);
    EXPECT_TRUE(trusted.Aprobada) << trusted.Mensaje;
    EXPECT_EQ(trusted.Mensaje, "S1");
    ASSERT_EQ(tls.bodies().size(), 1u);
    EXPECT_NE(tls.bodies()[0].find("&track2=4000123412341234%3D2512101&"), std::string::npos);
    const auto stored = rows();
    // The failed connection has its row too, and it did not stop the second sale of the same card
    // that day.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].Resultado, untrusted.Mensaje);
    EXPECT_TRUE(stored[1].Aprobada);
}

TEST_P(GatewayTest, TwoCardsSharingTheirVisibleDigitsAreNeverTakenForOne) {
    // It shares the first six and the last four digits with kCard, so the stored display form
    // cannot tell the two cards apart.
    constexpr const char* kTwin = "4000129999991234";  // 400012******1234 as well
    // An earlier day's ticket of the first card: the other card's same ticket is no replay.
    CivilTime yesterday = testing::fixture_today();
    yesterday.day -= 1;
    clock_->set(yesterday);
    ASSERT_TRUE(sell(with_card(kCard)).Aprobada);
    clock_->set(testing::fixture_today());
    gateway_.script(WebFormStandIn::gateway_approval("T2"));
    // Ticket, series and amount are those of yesterday's sale. Comparing masked numbers would
    // replay A12345, so T2 proves that the sale was posted.
    EXPECT_EQ(sell(with_card(kTwin)).Mensaje, "T2");

    // The first card used today in a series: the other card has not been.
    Sale first = with_card(kCard);
    first.ticket = 80;
    first.serie = "B";
    ASSERT_TRUE(sell(first).Aprobada);
    Sale twin = with_card(kTwin);
    // A ticket of its own rules out a replay, so in this half only the daily test could stop the
    // sale.
    twin.ticket = 81;
    twin.serie = "B";
    gateway_.script(WebFormStandIn::gateway_approval("T3"));
    const TBancaria twin_today = sell(twin);
    EXPECT_TRUE(twin_today.Aprobada);
    EXPECT_EQ(twin_today.Mensaje, "T3");

    // Two sales of each card, and all four were posted.
    EXPECT_EQ(gateway_.requests().size(), 4u);
    for (const auto& row : rows()) EXPECT_EQ(row.Tarjeta, "400012******1234");  // the display form stays
    auto c = context();
    // The cards are told apart by a fingerprint kept in a table of its own, next to rows that show
    // the same masked number.
    auto fingerprints = c.connection().dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "test", "SELECT DISTINCT Huella FROM BancariaHuella"));
    fingerprints.open();
    int distinct = 0;
    for (; !fingerprints.eof(); fingerprints.next(), ++distinct)
        EXPECT_EQ(fingerprints.as_text("Huella").size(), 64u);  // never the number itself
    // Four sales gave two values, so one card keeps the same fingerprint from sale to sale and the
    // two cards differ.
    EXPECT_EQ(distinct, 2);
}

// A server with the default settings: no test cards listed.
class GatewayDefaultsTest : public GatewayTest {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions options = GatewayTest::options();
        // Drops the function that lists kTestCard but keeps the clock and the gateway's address
        // set by the parent class.
        options.configure = nullptr;
        return options;
    }
};

TEST_P(GatewayDefaultsTest, APublicTestNumberIsChargedThroughTheGateway) {
    const Sale s = with_card("4111111111111111");
    const TBancaria sale = sell(s);
    EXPECT_TRUE(sale.Aprobada);
    EXPECT_EQ(sale.Mensaje, "A12345");  // the gateway's authorisation, not the time of day
    // The same card on the same day is accepted because withdrawals are stored under the series
    // CASHB, and the daily test counts each series by itself.
    const TBancaria withdrawal = *proxy().CashBack(kEstacion, 5, "T2", s.track1, s.track2, 2000, "LLAVE1", 3);
    EXPECT_TRUE(withdrawal.Aprobada);
    EXPECT_EQ(withdrawal.Mensaje, "A12345");
    EXPECT_EQ(gateway_.requests().size(), 2u);
}

// Filled by position in withdrawals(), so the fields must stay in the order of its SELECT.
struct StoredConsumo {
    std::int32_t SecuenciaVenta = 0, EstacionID = 0, PosicionCarga = 0, ProductoID = 0, ClienteID = 0,
                 VehiculoID = 0, GasolineroID = 0, Turno = 0;
    std::string Serie, Tarjeta, ManualAutomatico;
    double Cantidad = 0, Precio = 0, Importe = 0, ImpuestoPorcentaje = 0, ImpuestoImporte = 0;
};

class CashBackTest : public GatewayTest {
protected:
    // Reads the consumption rows that withdrawals leave, picked out by their series; card attempts
    // are read with rows().
    std::vector<StoredConsumo> withdrawals() const {
        auto c = context();
        auto found = c.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            "SELECT SecuenciaVenta, EstacionID, PosicionCarga, ProductoID, ClienteID, VehiculoID, GasolineroID, Turno, "
            "Serie, Tarjeta, ManualAutomatico, Cantidad, Precio, Importe, ImpuestoPorcentaje, ImpuestoImporte "
            "FROM Consumo WHERE Serie = 'CASHB' ORDER BY ConsumoID"));
        found.open();
        std::vector<StoredConsumo> out;
        for (; !found.eof(); found.next())
            out.push_back({found.as_integer("SecuenciaVenta"), found.as_integer("EstacionID"),
                           found.as_integer("PosicionCarga"), found.as_integer("ProductoID"),
                           found.as_integer("ClienteID"), found.as_integer("VehiculoID"),
                           found.as_integer("GasolineroID"), found.as_integer("Turno"), found.as_text("Serie"),
                           found.as_text("Tarjeta"), found.as_text("ManualAutomatico"), found.as_double("Cantidad"),
                           found.as_double("Precio"), found.as_double("Importe"),
                           found.as_double("ImpuestoPorcentaje"), found.as_double("ImpuestoImporte")});
        return out;
    }
    // Passes neither ticket nor series, as the operation sets both itself. LLAVE1 ends up in the
    // row's Supervisor column.
    TBancaria withdraw(const std::string& card, double importe) {
        const Sale s = with_card(card);
        return *proxy().CashBack(kEstacion, 5, "T2", s.track1, s.track2, importe, "LLAVE1", 3);
    }
};

TEST_P(CashBackTest, AnApprovedWithdrawalChargesTheCommissionAndRecordsTheAmount) {
    const TBancaria result = withdraw(kCard, 500);
    EXPECT_TRUE(result.Aprobada);
    EXPECT_EQ(result.Comision, 25);
    EXPECT_NE(result.ID, 0);
    ASSERT_EQ(gateway_.bodies().size(), 1u);
    // The commission of 25 is added to the 500 withdrawn for the charge. The comparison ends
    // before the transaction number.
    EXPECT_EQ(gateway_.bodies()[0].substr(0, 34), "amount=525.00&tip=0&total=525.00&I");
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Serie, "CASHB");
    // A withdrawal has no ticket from outside, so it uses the key of its own row as its ticket.
    EXPECT_EQ(stored[0].Ticket, result.ID);
    EXPECT_EQ(stored[0].Supervisor, "LLAVE1");
    EXPECT_EQ(stored[0].TipoBancariaID, 2);
    EXPECT_EQ(stored[0].Importe, 500);
    EXPECT_EQ(stored[0].Comision, 25);
    const auto consumptions = withdrawals();
    ASSERT_EQ(consumptions.size(), 1u);
    const StoredConsumo& c = consumptions[0];
    // The consumption carries the same number, which ties it to its card attempt.
    EXPECT_EQ(c.SecuenciaVenta, result.ID);
    EXPECT_EQ(c.EstacionID, kEstacion);
    EXPECT_EQ(c.PosicionCarga, 5);
    EXPECT_EQ(c.ProductoID, 1000);
    EXPECT_EQ(c.ClienteID, 1);
    EXPECT_EQ(c.VehiculoID, 0);
    EXPECT_EQ(c.GasolineroID, fixture::kGasolineroID);
    EXPECT_EQ(c.Tarjeta, "400012******1234");
    EXPECT_EQ(c.ManualAutomatico, "A");
    // The amount is recorded as a quantity of 500 at a price of 1, so that quantity times price
    // gives the money handed out.
    EXPECT_EQ(c.Cantidad, 500);
    EXPECT_EQ(c.Precio, 1);
    EXPECT_EQ(c.Importe, 500);  // the commission is charged, not recorded
    EXPECT_EQ(c.ImpuestoPorcentaje, 16);
    // The tax is contained in the amount: 500 less 500 / 1.16 is 68.9655, to four decimals.
    EXPECT_EQ(c.ImpuestoImporte, 68.9655);
}

TEST_P(CashBackTest, ARefusedWithdrawalHasItsKeyAndNoConsumption) {
    gateway_.script(WebFormStandIn::gateway_message("NO APROBADA"));
    const TBancaria refused = withdraw(kCard, 500);
    EXPECT_FALSE(refused.Aprobada);
    // Unlike a refused sale, which answers ID 0, a refused withdrawal returns its key.
    EXPECT_NE(refused.ID, 0);
    EXPECT_TRUE(withdrawals().empty());
    // Never a replay: each withdrawal is a new ticket (and the card is now free for the day).
    const TBancaria next = withdraw(kCard, 500);
    EXPECT_TRUE(next.Aprobada);
    // The keys follow each other directly, so a withdrawal draws exactly one and uses it for both
    // the row and the ticket.
    EXPECT_EQ(next.ID, refused.ID + 1);
    EXPECT_EQ(gateway_.requests().size(), 2u);
}

TEST_P(CashBackTest, AWithdrawalWhoseConsumptionFailsKeepsItsRowUnknownAndIsLogged) {
    {
        auto c = context();
        // The condition limits the failure to the consumption of withdrawals; the card attempt
        // itself can still be written.
        testing::inject_failure(c, "INSERT", "Consumo", "NEW.Serie = 'CASHB'");
    }
    const TBancaria result = withdraw(kCard, 200);
    EXPECT_TRUE(result.Aprobada);
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);  // as written before the post, of unknown outcome
    // The approval is not left on the row when the consumption fails: both are kept or neither is.
    // The row stays as it was before the post, with its outcome open.
    EXPECT_FALSE(stored[0].Aprobada);
    EXPECT_TRUE(withdrawals().empty());
    const std::string recovery = home_file("ZelvantasErrorPagos.txt");
    // NoControl is the withdrawal's own key here, as that key is also its ticket.
    EXPECT_NE(recovery.find("-> CashBack - EstacionID: 1 | NoControl: " + std::to_string(result.ID)), std::string::npos)
        << recovery;
}

// Each fixture class is a suite of its own: the derived ones run only the tests written for them,
// not those of GatewayTest again, and each needs its own line to run on both databases.
INSTANTIATE_TEST_SUITE_P(Drivers, GatewayTest, testing::kBothDrivers, testing::driver_case_name);
INSTANTIATE_TEST_SUITE_P(Drivers, CashBackTest, testing::kBothDrivers, testing::driver_case_name);
INSTANTIATE_TEST_SUITE_P(Drivers, GatewayDefaultsTest, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments::gateway
