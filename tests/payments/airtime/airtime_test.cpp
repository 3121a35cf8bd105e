#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "payments/airtime/airtime.hpp"
#include "platform/data/connection.hpp"
#include "platform/system/text_file.hpp"
#include "standins/web_form_standin.hpp"
#include "support/injected_failure.hpp"
#include "support/killed_server.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"
#include "support/taken_places.hpp"
#include "support/writes_held.hpp"

namespace zelvantas::payments::airtime {
namespace {

using LibraryZelvantas::TTiempoAire;
using testing::WebFormReply;
using testing::WebFormStandIn;

constexpr std::int32_t kEstacion = fixture::kEstacionIVA16;       // group 5, with station 2
constexpr std::int32_t kEstacionSur = fixture::kEstacionIVA11;    // group 6
constexpr const char* kNotAccepted = "ERROR AL PROCESAR LA RECARGA DE TIEMPO AIRE";
constexpr const char* kNoCredit = "ERROR AL PROCESAR LA RECARGA DE TIEMPO AIRE [SALDO INSUFICIENTE]";

// Filled by position in rows(): the members must keep the order of the values listed there. Many
// neighbours share a type, so a swap would still compile and only show as wrong values.
struct StoredRow {
    std::int32_t TiempoAireID = 0, ProveedorID = 0, CajaID = 0, EstacionID = 0, BombaID = 0;
    std::string Telefono, TimeStampID, TransID, Trans, LLave;
    double Importe = 0;
    bool Accepted = false;
};

// Filled by position in consumptions(), under the same rule as StoredRow.
struct StoredConsumo {
    std::int32_t SecuenciaVenta = 0, EstacionID = 0, PosicionCarga = 0, ProductoID = 0, ClienteID = 0;
    std::string Serie, Tarjeta;
    double Cantidad = 0, Precio = 0, Importe = 0, ImpuestoPorcentaje = 0, ImpuestoImporte = 0;
};

class AirtimeTest : public testing::OperationTest {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions options = OperationTest::options();
        const std::string address = service_.address();
        options.prepare = [address](runtime::ServerEnvironment& environment) {
            environment.configuration->EscribeINI("TA_URL", address);
        };
        return options;
    }
    // A skip in the base class only ends the base's own SetUp, so it has to be asked for here,
    // before the first statement needs a server.
    void SetUp() override {
        OperationTest::SetUp();
        if (IsSkipped()) return;
        execute("UPDATE Estacion SET TiempoAireGrupoID = 5 WHERE EstacionID IN (1, 2)");
        execute("UPDATE Estacion SET TiempoAireGrupoID = 6 WHERE EstacionID = 3");
        // Group 5 bought 500 in two purchases; group 6 bought 99.99.
        execute("INSERT INTO tiempoairesaldo (TiempoAireSaldoID, TiempoAireGrupoID, Abono) VALUES "
                "(1, 5, 300), (2, 5, 200), (3, 6, 99.99)");
    }

    // Takes a context for this one statement and gives it back on return, so the calls that follow
    // do not compete with it.
    void execute(const std::string& sql) const {
        auto c = context();
        c.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }
    // Changes the configuration of the server already running; a test can therefore redirect or
    // re-key the service between two top-ups.
    void set_key(const std::string& key, const std::string& value) const {
        server().environment().configuration->EscribeINI(key, value);
    }
    // Pump 4, the telephone, till 2 and the key stay the same, so two calls with equal arguments
    // look like a top-up and its retry. That matters to the tests of unknown outcomes.
    TTiempoAire top_up(double importe, std::int32_t proveedor = 1, std::int32_t estacion = kEstacion) {
        return *proxy().TiempoAire(estacion, 4, "5512345678", proveedor, importe, 2, "LLAVE9");
    }
    // Runs the operation in the calling thread with a context of its own, so that concurrent calls
    // need not share the fixture's one proxy.
    TTiempoAire top_up_direct(double importe) const {
        auto c = context();
        return TiempoAire(c, kEstacion, 4, "5512345678", 1, importe, 2, "LLAVE9");
    }

    // Sorted by key, and keys are drawn upwards, so back() is the row of the latest top-up.
    std::vector<StoredRow> rows() const {
        auto c = context();
        auto found = c.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            "SELECT TiempoAireID, ProveedorID, CajaID, EstacionID, BombaID, Telefono, TimeStampID, TransID, Trans, "
            "LLave, Importe, Accepted FROM TiempoAire ORDER BY TiempoAireID"));
        found.open();
        std::vector<StoredRow> out;
        for (; !found.eof(); found.next())
            out.push_back({found.as_integer("TiempoAireID"), found.as_integer("ProveedorID"),
                           found.as_integer("CajaID"), found.as_integer("EstacionID"), found.as_integer("BombaID"),
                           found.as_text("Telefono"), found.as_text("TimeStampID"), found.as_text("TransID"),
                           found.as_text("Trans"), found.as_text("LLave"), found.as_double("Importe"),
                           found.as_boolean("Accepted")});
        return out;
    }
    // Only series TA is read, so consumptions of another series in the table do not disturb the
    // counts.
    std::vector<StoredConsumo> consumptions() const {
        auto c = context();
        auto found = c.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            "SELECT SecuenciaVenta, EstacionID, PosicionCarga, ProductoID, ClienteID, Serie, Tarjeta, Cantidad, Precio, "
            "Importe, ImpuestoPorcentaje, ImpuestoImporte FROM Consumo WHERE Serie = 'TA' ORDER BY ConsumoID"));
        found.open();
        std::vector<StoredConsumo> out;
        for (; !found.eof(); found.next())
            out.push_back({found.as_integer("SecuenciaVenta"), found.as_integer("EstacionID"),
                           found.as_integer("PosicionCarga"), found.as_integer("ProductoID"),
                           found.as_integer("ClienteID"), found.as_text("Serie"), found.as_text("Tarjeta"),
                           found.as_double("Cantidad"), found.as_double("Precio"), found.as_double("Importe"),
                           found.as_double("ImpuestoPorcentaje"), found.as_double("ImpuestoImporte")});
        return out;
    }
    // Desconocido = 1 marks a top-up that may have been sold: written before the post and not
    // settled since.
    std::int64_t unknown_top_ups() const {
        auto c = context();
        auto found = c.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test", "SELECT COUNT(*) AS Total FROM TiempoAire WHERE Desconocido = 1"));
        found.open();
        return found.as_integer("Total");
    }
    // A file that does not exist reads as empty text, so a log that was never written fails the
    // comparison instead of throwing here.
    std::string home_file(const std::string& name) const {
        const std::string path = server().home().file(name);
        return std::filesystem::exists(path) ? text_file::read_all(path) : std::string();
    }

    // The reply given here is the standing one, an acceptance. A reply passed to script() serves
    // one request, after which the tests count on this one again.
    WebFormStandIn service_{WebFormStandIn::airtime_reply("True")};
};

TEST_P(AirtimeTest, AnAcceptedTopUpIsPostedStoredAndRecorded) {
    set_key("TA_eUser", "usuario");
    set_key("TA_ePassword", "cl@ve 1");
    set_key("TA_serial", "SER9");
    set_key("TA_idMaster", "M1");
    const TTiempoAire result = top_up(116);
    EXPECT_TRUE(result.Accepted);
    EXPECT_EQ(result.Proveedor, 1);
    EXPECT_EQ(result.Telefono, "5512345678");
    EXPECT_EQ(result.Importe, 116);
    EXPECT_EQ(result.TransID, "T-77");
    EXPECT_EQ(result.idTrans, "ID-88");
    EXPECT_EQ(result.Notes, "RECARGA EXITOSA");
    EXPECT_EQ(result.Instructions, "SIN INSTRUCCIONES");

    // The body is compared as one string, so the order of the fields counts as well as the
    // escaping: in the password, @ becomes %40 and the blank %20, not a plus sign.
    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/TelcoWS/service1.asmx/TopUpPurchase");
    // The fixture's today, 10:30:00.000; ptid and tellerLogin are empty and left out.
    EXPECT_EQ(requests[0].body,
              "eUser=usuario&ePassword=cl%40ve%201&serial=SER9&idMaster=M1&idProvider=1&topUpTelephone=5512345678"
              "&amount=116&posTimeStamp=20260615103000_00000");

    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].Accepted);
    EXPECT_EQ(stored[0].TimeStampID, "20260615103000_00000");
    // The names cross over: the reply's idTrans is stored in Trans, while its transID goes to
    // TransID.
    EXPECT_EQ(stored[0].Trans, "ID-88");
    EXPECT_EQ(stored[0].TransID, "T-77");
    EXPECT_EQ(stored[0].LLave, "LLAVE9");
    EXPECT_EQ(stored[0].CajaID, 2);
    EXPECT_EQ(stored[0].BombaID, 4);
    EXPECT_EQ(stored[0].Importe, 116);

    const auto recorded = consumptions();
    ASSERT_EQ(recorded.size(), 1u);
    // Provider 1 is recorded as product 1001. A later test finds 1003 for provider 3, and 0 for
    // provider 4, which has no product.
    EXPECT_EQ(recorded[0].ProductoID, 1001);
    EXPECT_EQ(recorded[0].ClienteID, 4);
    EXPECT_EQ(recorded[0].Tarjeta, "5512345678");
    EXPECT_EQ(recorded[0].PosicionCarga, 4);
    EXPECT_EQ(recorded[0].Cantidad, 1);
    EXPECT_EQ(recorded[0].Precio, 116);
    EXPECT_EQ(recorded[0].Importe, 116);
    EXPECT_EQ(recorded[0].ImpuestoPorcentaje, 15);  // not the station's 16
    // The tax is contained in the amount, not added to it: 116 - 116 / 1.15 = 15.13 after
    // rounding. At the station's 16 percent it would be 16.00.
    EXPECT_EQ(recorded[0].ImpuestoImporte, 15.13);
    EXPECT_NE(recorded[0].SecuenciaVenta, 0);

    EXPECT_EQ(home_file(kAirtimeLog),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TopUpResponse>\r\n  <accepted>True</accepted>\r\n"
              "  <transID>T-77</transID>\r\n  <idTrans>ID-88</idTrans>\r\n  <notes>RECARGA EXITOSA</notes>\r\n"
              "  <instructions>SIN INSTRUCCIONES</instructions>\r\n</TopUpResponse>\r\n");
}

TEST_P(AirtimeTest, TheGroupsCreditBounds) {
    // Group 5: 500 bought; the top-up of station 2 lowers the credit of station 1 too.
    ASSERT_TRUE(top_up(300, 2, fixture::kEstacionIVA8).Accepted);
    // 500 - 300 leaves 200, so 201 is one too many. The next top-up takes the 200 and leaves
    // nothing, not even for 1.
    EXPECT_EQ(top_up(201).Notes, kNoCredit);
    EXPECT_TRUE(top_up(200).Accepted);  // equal to the credit
    EXPECT_EQ(top_up(1).Notes, kNoCredit);
    // Group 6: 99.99 bought, one cent short of 100.
    EXPECT_EQ(top_up(100, 1, kEstacionSur).Notes, kNoCredit);
    EXPECT_TRUE(top_up(99, 1, kEstacionSur).Accepted);
    // The three accepted top-ups (300, 200 and 99) account for every request and row: a refusal
    // for lack of credit neither posts nor writes.
    EXPECT_EQ(service_.requests().size(), 3u);
    EXPECT_EQ(rows().size(), 3u);
    // A station without a row has no credit.
    EXPECT_EQ(top_up(1, 1, fixture::kEstacionInexistente).Notes, kNoCredit);
}

TEST_P(AirtimeTest, ATopUpOfUnknownOutcomeCountsAgainstTheCreditUntilSettled) {
    // Group 5: 500 bought. The connection drops after the 300 went out: it may have been sold.
    WebFormReply dropped = WebFormStandIn::airtime_reply("True");
    dropped.behaviour = WebFormReply::Behaviour::drop;
    service_.script(dropped);
    EXPECT_ANY_THROW(top_up(300));
    // The dropped 300 still counts, so 200 is left: 201 is refused and 200 uses up the rest.
    EXPECT_EQ(top_up(201).Notes, kNoCredit);
    EXPECT_TRUE(top_up(200).Accepted);
    // Its retry, with no credit left, is told of the top-up of unknown outcome, not of the credit.
    EXPECT_EQ(top_up(300).Notes, "ERROR AL PROCESAR LA RECARGA DE TIEMPO AIRE [RECARGA ANTERIOR DE RESULTADO "
                                 "DESCONOCIDO, CONCILIAR CON EL SERVICIO DE TIEMPO AIRE]");
    // Settled as not sold: the credit is back.
    execute("UPDATE TiempoAire SET Desconocido = 0 WHERE Importe = 300");
    // With the 300 no longer counted, 500 - 200 leaves exactly the 300 asked for. The same
    // telephone and amount are posted again because no unknown outcome stands in the way.
    EXPECT_TRUE(top_up(300).Accepted);
    EXPECT_EQ(service_.requests().size(), 3u);
}

// Only the exact text True accepts. For any other reply the caller gets the fixed refusal text,
// and neither the service's own notes nor its transaction number is passed on or stored.
TEST_P(AirtimeTest, RepliesThatDoNotAccept) {
    WebFormReply without;
    without.body = "<r><transID>T1</transID><notes>SIN SALDO</notes></r>";
    struct Case {
        const char* what;
        WebFormReply reply;
    };
    const std::vector<Case> cases = {
        {"lower case", WebFormStandIn::airtime_reply("true")},
        {"false", WebFormStandIn::airtime_reply("False")},
        {"no accepted element", without},
        {"not XML", WebFormReply{.body = "ok"}},
    };
    for (const auto& c : cases) {
        service_.script(c.reply);
        const TTiempoAire result = top_up(10);
        EXPECT_FALSE(result.Accepted) << c.what;
        EXPECT_EQ(result.Notes, kNotAccepted) << c.what;
        EXPECT_EQ(result.TransID, "") << c.what;
        EXPECT_FALSE(rows().back().Accepted) << c.what;
        EXPECT_EQ(rows().back().TransID, "") << c.what;
    }
    // Unlike a refusal for credit, these top-ups were posted, so each keeps its row; none is
    // recorded as a consumption.
    EXPECT_EQ(rows().size(), cases.size());
    EXPECT_TRUE(consumptions().empty());
}

TEST_P(AirtimeTest, ProvidersWithoutProductsAndWholeAmountsOnly) {
    EXPECT_TRUE(top_up(20, 4).Accepted);
    const auto recorded = consumptions();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].ProductoID, 0);
    const std::int32_t first = rows()[0].TiempoAireID;
    // 10.5 and 0.01 are not whole, 0 and -5 are not positive. All are refused before the post and
    // before a row is written.
    for (const double importe : {10.5, 0.0, -5.0, 0.01}) {
        const TTiempoAire refused = top_up(importe);
        EXPECT_FALSE(refused.Accepted) << importe;
        EXPECT_EQ(refused.Notes, kNotAccepted) << importe;
    }
    EXPECT_EQ(service_.requests().size(), 1u);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(top_up(30, 3).Accepted);
    EXPECT_EQ(rows().back().TiempoAireID, first + 1);  // no key drawn by the refusals
    EXPECT_EQ(consumptions().back().ProductoID, 1003);
}

TEST_P(AirtimeTest, AFailedPostIsARowAndThenAnError) {
    // A refusal of the request ran nothing (a server error may have: an unknown outcome).
    WebFormReply not_found;
    not_found.status = 404;
    service_.script(not_found);
    try {
        top_up(10);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("HTTP/1.1 404 Not Found"), std::string::npos) << e.what();
    }
    set_key("TA_URL", "http://127.0.0.1:1");
    // An error here also shows that the 404 before it was settled as not sold: left unknown, it
    // would have turned this equal top-up into an answered refusal without a post.
    EXPECT_ANY_THROW(top_up(10));
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& row : stored) EXPECT_FALSE(row.Accepted);
    EXPECT_TRUE(consumptions().empty());
}

TEST_P(AirtimeTest, TopUpsOverTheWaitingBoundAreRefusedWithoutAsking) {
    // The reference is to the running server's own bound, so the places taken here are the ones
    // its calls ask for.
    const runtime::WaitingBound& bound = server().environment().payment_services.airtime;
    testing::TakenPlaces held(bound, bound.max_waiting);
    try {
        top_up(10);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Too many calls are waiting for the airtime service"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(service_.requests().empty());
    // One free place is enough for the next call, which shows that the refusal came from the bound
    // alone and left nothing behind.
    held.give_one_back();
    EXPECT_TRUE(top_up(10).Accepted);
    EXPECT_EQ(service_.requests().size(), 1u);
}

// Once the service has sold the top-up, a failure of the database must not turn the answer into a
// refusal: the customer has the airtime. What could not be stored goes to the recovery file
// instead.
TEST_P(AirtimeTest, AnAcceptedTopUpWhoseWritesFailIsStillAnsweredAndLogged) {
    {
        auto c = context();
        testing::inject_failure(c, "INSERT", "Consumo", "NEW.Serie = 'TA'");
    }
    const TTiempoAire result = top_up(50);
    EXPECT_TRUE(result.Accepted);
    // The row stays as written before the post, of unknown outcome, for the person reconciling.
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    // The insert into Consumo is what fails, yet the row is not marked accepted either: both
    // writes are undone together.
    EXPECT_FALSE(stored[0].Accepted);
    EXPECT_EQ(unknown_top_ups(), 1);
    EXPECT_TRUE(consumptions().empty());
    const std::string recovery = home_file("ZelvantasErrorPagos.txt");
    EXPECT_NE(recovery.find("-> TiempoAire - EstacionID: 1 | NoControl: 20260615103000_00000 | BancariaID: "),
              std::string::npos)
        << recovery;
    EXPECT_NE(recovery.find(" | Tarjeta: 5512345678 | Resultado: A | AuthCode: ID-88 | Importe: 50.00 ("),
              std::string::npos)
        << recovery;
    // One line per lost top-up, carrying the station, the control number, the authorization (the
    // reply's idTrans) and the amount with two decimals.
    EXPECT_EQ(std::count(recovery.begin(), recovery.end(), '\n'), 1);
}

// A reply log that cannot be written (here a folder stands in its place) changes nothing of the
// answer or the rows; its cause goes to the server's error log.
TEST_P(AirtimeTest, AReplyLogThatCannotBeWrittenLeavesItsCauseInTheErrorLog) {
    // A folder with the log's name makes opening the file for writing fail on either system of
    // permissions, while the rest of the home stays writable.
    std::filesystem::create_directories(server().home().file(kAirtimeLog));
    const TTiempoAire result = top_up(116);
    EXPECT_TRUE(result.Accepted);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(consumptions().size(), 1u);
    const std::string errors = home_file(runtime::kServerErrorLog);
    EXPECT_NE(errors.find(" -> TiempoAire: the reply log ( "), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// Group 5 has 500, enough for one 300 but not for two. The first call is known to be at the
// service before the second starts, and the second to be queued before the reply is released;
// otherwise they might simply run one after the other.
TEST_P(AirtimeTest, TwoTopUpsWithCreditForOnePostOnce) {
    WebFormReply held = WebFormStandIn::airtime_reply("True");
    held.behaviour = WebFormReply::Behaviour::hold;
    service_.script(held);
    auto first = std::async(std::launch::async, [&] { return top_up_direct(300); });
    ASSERT_TRUE(service_.wait_for_held(1));
    auto second = std::async(std::launch::async, [&] { return top_up_direct(300); });
    // The second waits for the first's turn: it cannot pass the credit check before the first's row.
    ASSERT_TRUE(calls_queued(1));
    service_.release();
    EXPECT_TRUE(first.get().Accepted);
    // Same telephone and amount as the first, but that one is settled by now, so the refusal is
    // for the 200 left and not for an unknown outcome.
    EXPECT_EQ(second.get().Notes, kNoCredit);
    EXPECT_EQ(service_.requests().size(), 1u);
}

// Two servers sharing one database decide on one group's credit one after the other there: one
// top-up is posted, though both calls read the credit before either wrote its row.
TEST_P(AirtimeTest, TwoServersSharingTheDatabasePostOnceWithCreditForOne) {
    if (GetParam() != data::Driver::PostgreSQL) GTEST_SKIP() << "an SQLite database has one server";
    WebFormReply held = WebFormStandIn::airtime_reply("True");
    held.behaviour = WebFormReply::Behaviour::hold;
    service_.script(held);
    testing::ServerOptions shared = options();
    shared.database = server().database();
    // Declared before the futures, so it is still running when they are destroyed and their calls
    // have ended.
    const testing::RunningServer second(GetParam(), shared);

    // Holds back writes to TiempoAire until both calls are waiting to write, which puts both past
    // their first reading of the credit.
    testing::WritesHeld writes(server().database(), "TiempoAire");
    auto on_first = std::async(std::launch::async, [&] { return top_up_direct(300); });
    auto on_second = std::async(std::launch::async, [&] {
        auto c = second.context();
        // Another telephone: not a repeat of the first top-up, held back by the credit alone.
        return TiempoAire(c, kEstacion, 4, "5587654321", 1, 300, 2, "LLAVE9");
    });
    EXPECT_TRUE(writes.awaited(2));
    writes.release();

    ASSERT_TRUE(service_.wait_for_held(1));
    // The refused call has to end while the other's post is still held: it is decided by the
    // committed row, not by the service's reply.
    EXPECT_TRUE(testing::either_ends(on_first, on_second));
    service_.release();
    const TTiempoAire first = on_first.get(), other = on_second.get();
    // Either server may win, so the test asks only that exactly one is accepted and then looks at
    // the notes of the other.
    EXPECT_NE(first.Accepted, other.Accepted);
    EXPECT_EQ((first.Accepted ? other : first).Notes, kNoCredit);
    EXPECT_EQ(service_.requests().size(), 1u);
}

TEST_P(AirtimeTest, CallsWaitingForTheirTurnHoldNoPooledConnection) {
    // More calls of one group than the server has pooled connections, all at once: each waits for
    // the one before it without a connection, so every one of them is served.
    constexpr int kCalls = 14;
    WebFormReply held = WebFormStandIn::airtime_reply("True");
    held.behaviour = WebFormReply::Behaviour::hold;
    service_.script(held);
    // Goes over HTTP with a client of its own, so that the calls pass through the server's pool.
    // 14 top-ups of 10 make 140, well within the credit of 500, and equal top-ups are accepted
    // again once the one before is settled.
    const auto call = [this] {
        testing::OwnProxy own(server().port());
        return own.proxy.TiempoAire(kEstacion, 4, "5512345678", 1, 10, 2, "LLAVE9")->Accepted;
    };
    std::vector<std::future<bool>> calls;
    calls.push_back(std::async(std::launch::async, call));
    ASSERT_TRUE(service_.wait_for_held(1));
    for (int i = 1; i < kCalls; ++i) calls.push_back(std::async(std::launch::async, call));
    // Every other call lines up behind the held one, none holding a pooled connection meanwhile.
    ASSERT_TRUE(calls_queued(kCalls - 1));
    service_.release();
    for (auto& accepted : calls) EXPECT_TRUE(accepted.get());
    EXPECT_EQ(rows().size(), static_cast<std::size_t>(kCalls));
}

// A server killed (kill -9) while a top-up is out: its row was committed before the post, so after
// the restart the station's retry finds it of unknown outcome and is refused without a second post.
TEST_P(AirtimeTest, ARetryAfterTheServerWasKilledDuringThePostIsNotPosted) {
    WebFormReply held = WebFormStandIn::airtime_reply("True");
    held.behaviour = WebFormReply::Behaviour::hold;
    service_.script(held);
    // The fixture's server gives way first, as the server to be killed and the restarted one use
    // its database in turn.
    stop_server();
    testing::ServerOptions same_database = options();
    same_database.database = server().database();
    const bool posted = testing::server_killed_while_out(
        GetParam(), same_database,
        [](LibraryZelvantas::TServiceZelvantas_Proxy& proxy) {
            proxy.TiempoAire(kEstacion, 4, "5512345678", 1, 50, 2, "LLAVE9");
        },
        [&] { return service_.wait_for_held(1); });
    service_.release();
    ASSERT_TRUE(posted) << "the top-up never reached the service";

    testing::RunningServer restarted(GetParam(), same_database);
    testing::OwnProxy client(restarted.port());
    const auto retry = client.proxy.TiempoAire(kEstacion, 4, "5512345678", 1, 50, 2, "LLAVE9");
    EXPECT_FALSE(retry->Accepted);
    // 50 is far below the group's credit, so only the row left by the killed server can cause this
    // refusal.
    EXPECT_EQ(retry->Notes, "ERROR AL PROCESAR LA RECARGA DE TIEMPO AIRE [RECARGA ANTERIOR DE RESULTADO "
                            "DESCONOCIDO, CONCILIAR CON EL SERVICIO DE TIEMPO AIRE]");
    EXPECT_EQ(service_.requests().size(), 1u) << "the retry was posted";
    EXPECT_EQ(unknown_top_ups(), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, AirtimeTest, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments::airtime
