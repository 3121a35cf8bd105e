// The coupon operations of customers' own systems over HTTP through the generated proxy, on both
// databases: the codes of every refusal, the issue, the query, the batch cancellation and the
// period list; and parallel issues that must neither duplicate a folio nor overrun the credit.
#include "operations/coupon_ws/web_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "operations/coupons/coupon_tests.hpp"
#include "platform/system/ole_date.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::operations::coupon_ws {
namespace {

namespace fixture = zelvantas::fixture;
using testing::count_of;

// Drives the coupon service as a remote customer system would: a test calls the server through
// proxy(), looks at the Auth block of the reply, and then often reads the database by SQL to see
// what was really stored. Auth carries the acceptance flag, a numeric code and a text, and the
// case table compares them together as one Outcome. The expected values rest on the fixture's
// customers, batches and coupons and on a server clock standing at 2026-06-15 10:30. The two
// parallel tests count replies by kind and then confirm the totals against the Cupon table.
constexpr const char* kNoConfigurado = "EL CLIENTEID ESPECIFICADO NO EXISTE O NO SE ENCUENTRA CONFIGURADO";
constexpr const char* kInactivo = "EL CLIENTE NO SE ENCUENTRA ACTIVO";
constexpr const char* kSinSaldo = "EL CLIENTE NO TIENE SALDO DISPONIBLE";
constexpr const char* kFolioExiste = "EL FOLIO ESPECIFICADO YA EXISTE";
constexpr const char* kFolioNoExiste = "EL FOLIO ESPECIFICADO NO EXISTE";
constexpr const char* kCuponInactivo = "EL CUPON NO SE ENCUENTRA ACTIVO";

// Seconds and milliseconds are zero, and without an hour the result is midnight, so ole(2026, 6,
// 30) is the first instant of the 30th and not its end.
double ole(int year, int month, int day, int hour = 0, int minute = 0) {
    return to_ole_date(CivilTime{year, month, day, hour, minute, 0, 0});
}

class CouponWebService : public testing::OperationTest {
protected:
    void execute(const std::string& sql) {
        auto context = this->context();
        context.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }
    // Customer 101 ("I") opened to outside access, so that its status is what refuses it.
    void open_inactive_customer() { execute("UPDATE Cliente SET Externos = '1' WHERE ClienteID = 101"); }
};

// The whole Auth block as one value: the defaulted comparison covers flag, code and text, so a
// refusal with the right code and the wrong text still fails the case.
struct Outcome {
    bool accepted;
    int codigo;
    std::string mensaje;
    bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << o.accepted << "/" << o.codigo << "/\"" << o.mensaje << "\"";
}
template <typename Auth>
Outcome outcome_of(const Auth& auth) {
    return {auth.Accepted, auth.Codigo, auth.Mensaje};
}

TEST_P(CouponWebService, CodesOfEveryOperation) {
    // Must come first: with Externos other than '1' a customer is answered 30, as the second case
    // shows, and the four "inactive" cases would not reach code 31.
    open_inactive_customer();
    const int credito_bajo = fixture::kClienteCreditoBajo;  // available credit 300
    struct Case {
        const char* what;
        std::function<Outcome(LibraryZelvantas::TServiceZelvantas_Proxy&)> call;
        Outcome expected;
    };
    const double junio = ole(2026, 6, 1), fin = ole(2026, 6, 30);
    // The order of the issue cases matters. The refusals of 300.01 and of folio 9001 must leave
    // the 300 untouched, then the full 300 is accepted, and only after that does one cent more
    // give 32. Folio 1 then belongs to the low-credit customer, yet the query and the cancellation
    // of folio 1 by kClienteActivo still answer 35, because a folio is looked up within its
    // customer. Folio 9001 is tried with an amount of 1, which the credit covers, so that the
    // refusal comes from the folio.
    const std::vector<Case> cases = {
        {"issue: no customer", [](auto& p) { return outcome_of(*p.WS_CuponAlta(999, 1, 10, "R")->Auth); },
         {false, 30, kNoConfigurado}},
        {"issue: Externos not '1'",
         [](auto& p) { return outcome_of(*p.WS_CuponAlta(fixture::kClienteCupones, 1, 10, "R")->Auth); },
         {false, 30, kNoConfigurado}},
        {"issue: inactive", [](auto& p) { return outcome_of(*p.WS_CuponAlta(101, 1, 10, "R")->Auth); },
         {false, 31, kInactivo}},
        {"issue: one cent above the credit",
         [&](auto& p) { return outcome_of(*p.WS_CuponAlta(credito_bajo, 1, 300.01, "R")->Auth); },
         {false, 32, kSinSaldo}},
        {"issue: folio taken",
         [&](auto& p) { return outcome_of(*p.WS_CuponAlta(credito_bajo, 9001, 1, "R")->Auth); },
         {false, 34, kFolioExiste}},
        {"issue: the whole credit",
         [&](auto& p) { return outcome_of(*p.WS_CuponAlta(credito_bajo, 1, 300, "R")->Auth); }, {true, 0, ""}},
        {"issue: nothing left", [&](auto& p) { return outcome_of(*p.WS_CuponAlta(credito_bajo, 2, 0.01, "R")->Auth); },
         {false, 32, kSinSaldo}},
        {"query: no customer", [](auto& p) { return outcome_of(*p.WS_CuponConsulta(999, 7001)->Auth); },
         {false, 30, kNoConfigurado}},
        {"query: inactive", [](auto& p) { return outcome_of(*p.WS_CuponConsulta(101, 7001)->Auth); },
         {false, 31, kInactivo}},
        {"query: unknown folio",
         [](auto& p) { return outcome_of(*p.WS_CuponConsulta(fixture::kClienteActivo, 1)->Auth); },
         {false, 35, kFolioNoExiste}},
        {"query: another customer's folio",
         [](auto& p) { return outcome_of(*p.WS_CuponConsulta(fixture::kClienteCreditoBajo, 7001)->Auth); },
         {false, 35, kFolioNoExiste}},
        {"cancel: no customer", [](auto& p) { return outcome_of(*p.WS_CuponCancela(999, 7001)->Auth); },
         {false, 30, kNoConfigurado}},
        {"cancel: inactive", [](auto& p) { return outcome_of(*p.WS_CuponCancela(101, 7001)->Auth); },
         {false, 31, kInactivo}},
        {"cancel: unknown folio",
         [](auto& p) { return outcome_of(*p.WS_CuponCancela(fixture::kClienteActivo, 1)->Auth); },
         {false, 35, kFolioNoExiste}},
        {"cancel: consumed coupon",
         [](auto& p) { return outcome_of(*p.WS_CuponCancela(fixture::kClienteActivo, 7002)->Auth); },
         {false, 36, kCuponInactivo}},
        {"cancel: cancelled coupon",
         [](auto& p) { return outcome_of(*p.WS_CuponCancela(fixture::kClienteCreditoBajo, 9001)->Auth); },
         {false, 36, kCuponInactivo}},
        {"list: no customer",
         [&](auto& p) { return outcome_of(*p.WS_CuponMovimientos(999, junio, fin)->Auth); },
         {false, 30, kNoConfigurado}},
        {"list: inactive", [&](auto& p) { return outcome_of(*p.WS_CuponMovimientos(101, junio, fin)->Auth); },
         {false, 31, kInactivo}},
        {"list: nothing in the period",
         [&](auto& p) {
             // A year without batches of this customer. The code is the 35 of an unknown folio, so
             // only the text tells an empty period from it.
             return outcome_of(*p.WS_CuponMovimientos(fixture::kClienteActivo, ole(2020, 1, 1), ole(2020, 12, 31))->Auth);
         },
         {false, 35, "SIN MOVIMIENTOS"}},
        {"list: the start date on success",
         [&](auto& p) { return outcome_of(*p.WS_CuponMovimientos(fixture::kClienteActivo, junio, fin)->Auth); },
         {true, 0, "01/06/2026"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(proxy()), c.expected) << c.what;
}

TEST_P(CouponWebService, IssueAnswersTheBatchAndWritesOneActiveCoupon) {
    const auto answer = proxy().WS_CuponAlta(fixture::kClienteActivo, 8100, 250.5, "VALE WEB");
    ASSERT_TRUE(answer->Auth->Accepted);
    EXPECT_EQ(answer->ID, 0);
    EXPECT_EQ(answer->Folio, fixture::kPrimerFolio);  // the new batch, not the folio sent
    // The barcode is built from the new coupon's number, which here equals the batch number
    // because both start at kPrimerFolio.
    EXPECT_EQ(answer->CuponBarras, fixture::barras_de(fixture::kPrimerFolio));

    const auto cupon = proxy().WS_CuponConsulta(fixture::kClienteActivo, 8100);
    ASSERT_TRUE(cupon->Auth->Accepted);
    EXPECT_EQ(cupon->LoteID, answer->Folio);
    EXPECT_EQ(cupon->CuponID, fixture::kPrimerFolio);
    EXPECT_EQ(cupon->Folio, 8100);
    EXPECT_EQ(cupon->Importe, 250.5);
    EXPECT_EQ(cupon->Estatus, "A");
    EXPECT_EQ(cupon->Referencia, "VALE WEB");
    EXPECT_EQ(cupon->FechaConsumo, 0);
    EXPECT_EQ(format_iso(from_ole_date(cupon->Fecha)), "2026-06-15 10:30:00.000");

    auto context = this->context();
    // A batch made by the web service has station 0 and user -1, and its total is the amount of
    // its single coupon.
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM LoteCupon WHERE LoteCuponID = 1000 AND EstacionID = 0 AND "
                                "UsuarioID = -1 AND ClienteID = 100 AND Status = 'A' AND Total = 250.5"),
              1);
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Cupon WHERE LoteCuponID = 1000"), 1);
}

// A spent coupon is still answered as accepted, code 0; that it is spent shows in Estatus and in
// the date, station and amount of its consumption.
TEST_P(CouponWebService, QueryOfAConsumedCoupon) {
    const auto cupon = proxy().WS_CuponConsulta(fixture::kClienteActivo, 7002);
    ASSERT_TRUE(cupon->Auth->Accepted);
    EXPECT_EQ(cupon->Auth->Codigo, 0);
    EXPECT_EQ(cupon->CuponID, fixture::kCuponConsumido);
    EXPECT_EQ(cupon->LoteID, fixture::kLoteActivo);
    EXPECT_EQ(cupon->Estatus, "C");
    EXPECT_EQ(format_iso(from_ole_date(cupon->FechaConsumo)), "2026-06-15 09:30:00.000");
    EXPECT_EQ(cupon->EstacionID, 1);
    EXPECT_EQ(cupon->TramaID, 801);
    EXPECT_EQ(cupon->ConsumoImporte, 100);
}

// Goes through three states of batch 1: refused while a coupon is held, cancelled whole once the
// hold is gone, and refused again because it is already cancelled.
TEST_P(CouponWebService, CancelTakesTheWholeBatchOfTheCustomer) {
    // Coupon 12 of the batch is held by a pending load (group 57): its burn needs it active, so
    // the batch stays as it is until the load ends.
    const auto held = proxy().WS_CuponCancela(fixture::kClienteActivo, fixture::kFolioCuponActivo);
    EXPECT_EQ(outcome_of(*held->Auth), (Outcome{false, 37, "CUPON EN PROCESO DE CARGA"}));
    {
        auto context = this->context();
        // Coupon 13 was cancelled in the fixture; a count still at 1 shows that the refusal came
        // without a partial cancellation.
        EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Cupon WHERE LoteCuponID = 1 AND Status = 'X'"), 1);  // 13
        EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM LoteCupon WHERE LoteCuponID = 1 AND Status = 'A'"), 1);
    }
    // Ends the pending load, which frees its coupon; the cancellation below would meet code 37
    // again without it.
    ASSERT_TRUE(proxy().CancelaGrupo(fixture::kGrupoCupon));

    const auto answer = proxy().WS_CuponCancela(fixture::kClienteActivo, fixture::kFolioCuponActivo);
    EXPECT_TRUE(answer->Auth->Accepted);
    EXPECT_EQ(answer->Auth->Codigo, 0);
    EXPECT_EQ(answer->Folio, "");
    auto context = this->context();
    // Coupons 10 to 14, the consumed 11 and the already cancelled 13 included; the server's clock.
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Cupon WHERE LoteCuponID = 1 AND Status = 'X' AND "
                                "FechaCancelo = '2026-06-15 10:30:00.000'"),
              5);
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM LoteCupon WHERE LoteCuponID = 1 AND Status = 'X' AND "
                                "FechaCancelo = '2026-06-15 10:30:00.000'"),
              1);
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Cupon WHERE LoteCuponID <> 1 AND Status = 'X'"), 1);  // 40
    EXPECT_EQ(proxy().WS_CuponCancela(fixture::kClienteActivo, fixture::kFolioCuponActivo)->Auth->Codigo, 36);
}

TEST_P(CouponWebService, ListIncludesBothEndsInCouponOrder) {
    // Batch 2 was issued 2026-05-01 09:00 and batch 1 2026-06-15 09:00: exactly the two ends.
    const auto lista = proxy().WS_CuponMovimientos(fixture::kClienteActivo, ole(2026, 5, 1, 9), ole(2026, 6, 15, 9));
    ASSERT_TRUE(lista->Auth->Accepted);
    EXPECT_EQ(lista->Auth->Mensaje, "01/05/2026");
    std::vector<std::tuple<int, int, std::string, int>> rows;
    for (const auto& c : *lista->Cupones) rows.emplace_back(c->CuponID, c->LoteID, c->Estatus, c->Folio);
    // The order is by coupon number and not by date: coupon 20 is the oldest, issued on 1 May, and
    // comes last. Spent, cancelled and 'I' coupons are listed with the active ones.
    EXPECT_EQ(rows, (std::vector<std::tuple<int, int, std::string, int>>{{10, 1, "A", 7001},
                                                                         {11, 1, "C", 7002},
                                                                         {12, 1, "A", 7003},
                                                                         {13, 1, "X", 7004},
                                                                         {14, 1, "A", 7005},
                                                                         {20, 2, "I", 7006}}));
    const auto& consumido = *(*lista->Cupones)[1];
    EXPECT_EQ(consumido.ConsumoBombaID, 2);
    EXPECT_EQ(consumido.ConsumoTramaID, 801);
    EXPECT_EQ(consumido.ConsumoEstacionID, 1);
    EXPECT_EQ(consumido.ConsumoImporte, 100);
    EXPECT_EQ(consumido.ConsumoCantidad, 0);
    EXPECT_EQ(format_iso(from_ole_date(consumido.ConsumoFecha)), "2026-06-15 09:30:00.000");
    EXPECT_EQ(format_iso(from_ole_date(consumido.Fecha)), "2026-06-15 09:00:00.000");

    // Ending at 08:00 leaves out batch 1, issued at 09:00, and its five coupons.
    const auto antes = proxy().WS_CuponMovimientos(fixture::kClienteActivo, ole(2026, 5, 1, 9), ole(2026, 6, 15, 8));
    EXPECT_EQ(antes->Cupones->size(), 1u);  // only coupon 20
}

// Both ends stay included when another program wrote the batches' dates without milliseconds.
TEST_P(CouponWebService, ListEndsHoldForDatesWrittenWithoutMilliseconds) {
    // Compared as plain text, '2026-05-01 09:00:00' sorts before '2026-05-01 09:00:00.000', so a
    // start limit written with milliseconds would lose batch 2. Both ends are rewritten, and the
    // list must still be complete.
    execute("UPDATE LoteCupon SET Fecha = '2026-05-01 09:00:00' WHERE LoteCuponID = 2");
    execute("UPDATE LoteCupon SET Fecha = '2026-06-15 09:00:00' WHERE LoteCuponID = 1");
    const auto lista = proxy().WS_CuponMovimientos(fixture::kClienteActivo, ole(2026, 5, 1, 9), ole(2026, 6, 15, 9));
    std::vector<int> coupons;
    for (const auto& c : *lista->Cupones) coupons.push_back(c->CuponID);
    EXPECT_EQ(coupons, (std::vector<int>{10, 11, 12, 13, 14, 20}));
}

// Fifty calls ask for the same folio at once. Looking for the folio and then inserting it must act
// as one step, or two calls could both find it free.
TEST_P(CouponWebService, ParallelIssuesOfOneFolioGiveOneCoupon) {
    // Atomic because the callback runs in parallel; each call adds to exactly one of the three.
    std::atomic<int> accepted{0}, taken{0}, other{0};
    testing::all_at_once(server().port(), 50, [&](auto& proxy, int) {
        // An exception is counted as other and kept inside the callback, so a broken call shows up
        // in the totals.
        try {
            const auto answer = proxy.WS_CuponAlta(fixture::kClienteActivo, 8200, 10, "R");
            if (answer->Auth->Accepted) ++accepted;
            else if (answer->Auth->Codigo == 34) ++taken;
            else ++other;
        } catch (const std::exception&) {
            ++other;
        }
    });
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(taken.load(), 49);
    EXPECT_EQ(other.load(), 0);
    auto context = this->context();
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Cupon WHERE ClienteID = 100 AND Folio = 8200"), 1);
}

// Here the folios differ and the credit is what the calls compete for: checking it and taking the
// amount must not be split by another issue.
TEST_P(CouponWebService, ParallelIssuesNeverOverrunTheCredit) {
    // 300 of credit, 20 coupons of 40 on different folios: 7 fit (280), the rest are refused.
    std::atomic<int> accepted{0}, refused{0}, other{0};
    testing::all_at_once(server().port(), 20, [&](auto& proxy, int i) {
        try {
            const auto answer = proxy.WS_CuponAlta(fixture::kClienteCreditoBajo, 8300 + i, 40, "R");
            if (answer->Auth->Accepted) ++accepted;
            else if (answer->Auth->Codigo == 32) ++refused;
            else ++other;
        } catch (const std::exception&) {
            ++other;
        }
    });
    // An eighth coupon would bring the total to 320. Fewer than 7 would mean that a call was
    // refused while credit was left.
    EXPECT_EQ(accepted.load(), 7);
    EXPECT_EQ(refused.load(), 13);
    EXPECT_EQ(other.load(), 0);
    auto context = this->context();
    // Counts the customer's active coupons without a folio filter, which works because it has none
    // before the test.
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Cupon WHERE ClienteID = 104 AND Status = 'A'"), 7);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponWebService, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::coupon_ws
