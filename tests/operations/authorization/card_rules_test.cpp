/*
 * Checks the card rules engine on its own, with no server or database: a CardRulesInput and a
 * settable clock go in, a status code and a CardRulesResult come out. Many tests start from
 * valid_card(), change a few fields and run Procesa(), which judges the card, or
 * CalculaDisponible(), which only works out the quantity. The fixture builds a fresh engine for
 * each run from its card and reloj members, so both must be set before the call and the result
 * read after it. Edits to card last until the test assigns a new one, which some tests use to pile
 * up refusals.
 */
#include "operations/authorization/card_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "operations/authorization/status_messages.hpp"

namespace zelvantas::operations::authorization {
namespace {

// Answers whatever a test put into time, so the hour, weekday and expiry checks do not depend on
// the real date. The default is a Tuesday at 10:30, so Martes is the schedule consulted unless a
// test moves the clock.
class FixedClock : public Clock {
public:
    CivilTime time{2017, 5, 9, 10, 30, 0, 0};  // a Tuesday
    CivilTime now() const override { return time; }
};

// One character per hour, index 0 for midnight to 00:59; '0' closes the hour.
const std::string kOpenAllDay(24, '1');

// A card that every rule lets through: no limits, all products, ample credit.
CardRulesInput valid_card() {
    CardRulesInput c;
    c.Estatus = "A";
    c.EstatusCliente = "A";
    c.FechaExpira = to_ole_date({2030, 1, 1});
    c.NIP = "1234";
    c.NIPCapturado = "1234";
    c.DigitoSeguridad = 7;
    c.DigitoCapturado = 7;
    c.Lunes = c.Martes = c.Miercoles = c.Jueves = c.Viernes = c.Sabado = c.Domingo = kOpenAllDay;
    c.ProductoAutorizado = "123";
    c.Magna = 20;
    c.Premium = 22;
    c.Diesel = 21;
    c.CargasMaximas = 5;
    c.Saldo = 20000;
    c.TopeLT = 700;
    c.TopeMN = 9500;
    return c;
}

class CardRules : public ::testing::Test {
protected:
    // Builds a new engine for the current card and clock. The previous one is destroyed, so
    // references taken from engine() or result() do not survive a further run.
    int procesa() {
        engine_.emplace(card, reloj);
        return engine_->Procesa();
    }
    int calcula_disponible() {
        engine_.emplace(card, reloj);
        return engine_->CalculaDisponible();
    }
    // Needs a run before it: the optional starts empty, and dereferencing it then is undefined.
    // The same holds for result().
    const TProcesaTarjeta& engine() const { return *engine_; }
    const CardRulesResult& result() const { return engine_->result(); }

    FixedClock reloj;
    CardRulesInput card = valid_card();

private:
    std::optional<TProcesaTarjeta> engine_;
};

// A limit of 0 means no limit, and its remainder reads 99999. At Premium's price of 22, 99999
// litres cost more than 99999 in money, so money binds; the credit lowers it to 20000 and the cap
// to 9500.
TEST_F(CardRules, ValidCardIsAuthorisedUpToTheMoneyCap) {
    EXPECT_EQ(procesa(), status::kAuthorized);
    for (double r : {result().RestanteLTTurno, result().RestanteLTDia, result().RestanteLTSemana,
                     result().RestanteLTMes, result().RestanteMNTurno, result().RestanteMNDia,
                     result().RestanteMNSemana, result().RestanteMNMes})
        EXPECT_EQ(r, 99999);
    EXPECT_EQ(result().SaldoDisponible, 20000);
    EXPECT_EQ(result().LitrosImporte, "I");
    EXPECT_EQ(result().Cantidad, 9500);
    EXPECT_EQ(result().Mensaje, "^A U T O R I Z A D A^IMPORTE: 9500.00^TODOS LOS PRODUCTOS^ ");
    EXPECT_EQ(engine().input().ProductoAutorizado, "123");
}

// Pointers to members let a single loop set the limit and the usage of a period and read back its
// remainder, whichever of the eight periods it is.
struct PeriodCase {
    double CardRulesInput::*limite;
    double CardRulesInput::*actual;
    double CardRulesResult::*restante;
    int exhausted;
    const char* unit;  // unit of the quantity when this period binds
};

const PeriodCase kPeriods[] = {
    {&CardRulesInput::LimiteLTTurno, &CardRulesInput::ActualLTTurno, &CardRulesResult::RestanteLTTurno, 139, "V"},
    {&CardRulesInput::LimiteLTDia, &CardRulesInput::ActualLTDia, &CardRulesResult::RestanteLTDia, 121, "V"},
    {&CardRulesInput::LimiteLTSemana, &CardRulesInput::ActualLTSemana, &CardRulesResult::RestanteLTSemana, 122, "V"},
    {&CardRulesInput::LimiteLTMes, &CardRulesInput::ActualLTMes, &CardRulesResult::RestanteLTMes, 123, "V"},
    {&CardRulesInput::LimiteMNTurno, &CardRulesInput::ActualMNTurno, &CardRulesResult::RestanteMNTurno, 124, "I"},
    {&CardRulesInput::LimiteMNDia, &CardRulesInput::ActualMNDia, &CardRulesResult::RestanteMNDia, 125, "I"},
    {&CardRulesInput::LimiteMNSemana, &CardRulesInput::ActualMNSemana, &CardRulesResult::RestanteMNSemana, 126, "I"},
    {&CardRulesInput::LimiteMNMes, &CardRulesInput::ActualMNMes, &CardRulesResult::RestanteMNMes, 127, "I"},
};

TEST_F(CardRules, EachLimitPeriodBindsTheQuantityAndRefusesWhenExhausted) {
    // The quantity column has two special values: 0 goes with a refusal, and -1 stands for the
    // money cap of 9500, as a period without a limit does not bind. With limit 100 and 130 used,
    // the remainder is reported as -30, not cut to 0.
    struct Case { double limite; double actual; int code; double restante; double cantidad; };
    for (const auto& p : kPeriods) {
        const Case cases[] = {
            {100, 40, 0, 60, 60},          // what is left is authorised, in the period's unit
            {100, 100, p.exhausted, 0, 0},  // exactly used up
            {100, 130, p.exhausted, -30, 0},
            {0, 500, 0, 99999, -1},         // no limit (quantity: the money cap)
            {-5, 500, 0, 99999, -1},
        };
        for (const auto& c : cases) {
            card = valid_card();
            card.*p.limite = c.limite;
            card.*p.actual = c.actual;
            SCOPED_TRACE(testing::Message() << p.exhausted << " limit " << c.limite << " used " << c.actual);
            EXPECT_EQ(procesa(), c.code);
            EXPECT_EQ(result().*p.restante, c.restante);
            if (c.code != 0) {
                EXPECT_EQ(result().LitrosImporte, "");
                EXPECT_EQ(result().Mensaje, "");
            } else if (c.cantidad > 0) {
                EXPECT_EQ(result().LitrosImporte, p.unit);
                EXPECT_EQ(result().Cantidad, c.cantidad);
            } else {
                EXPECT_EQ(result().Cantidad, 9500);
            }
        }
    }
}

TEST_F(CardRules, LastExhaustedPeriodInOrderIsReported) {
    // The card is not reset between the runs, so the exhausted limits add up. A later exhausted
    // period overwrites the code of an earlier one: with shift (139) and day (121) both used up
    // the answer stays 121, and month money, the last in order, gives 127.
    card.LimiteLTDia = 100;
    card.ActualLTDia = 100;
    EXPECT_EQ(procesa(), 121);
    card.LimiteLTTurno = 10;
    card.ActualLTTurno = 10;
    EXPECT_EQ(procesa(), 121);  // shift comes before day
    card.LimiteMNMes = 1000;
    card.ActualMNMes = 1000;
    EXPECT_EQ(procesa(), 127);
}

TEST_F(CardRules, PendingAuthorisationsAndPresetsNarrowWhatIsAvailable) {
    // Pending amounts are taken off what the limits leave: 100 - 50 - 50 = 0 litres refuses with
    // 134, 100 - 50 - 20 leaves 30. Without limits the 99999 is reduced in the same way, so
    // pending money of 99999 leaves nothing. A preset only narrows, as 20 does under a limit of
    // 35, and code 134 does not replace an earlier refusal such as 125.
    struct Case { const char* name; std::function<void(CardRulesInput&)> set; int code; const char* unit; double cantidad; };
    const Case cases[] = {
        {"pending litres use up the day", [](CardRulesInput& c) { c.LimiteLTDia = 100; c.ActualLTDia = 50; c.PendienteLT = 50; }, 134, "", 0},
        {"pending litres leave some", [](CardRulesInput& c) { c.LimiteLTDia = 100; c.ActualLTDia = 50; c.PendienteLT = 20; }, 0, "V", 30},
        {"pending money without limits", [](CardRulesInput& c) { c.PendienteMN = 99999; }, 134, "", 0},
        {"pending money leaves some", [](CardRulesInput& c) { c.LimiteMNDia = 1000; c.PendienteMN = 400; }, 0, "I", 600},
        {"litre preset", [](CardRulesInput& c) { c.PresetLT = 20; c.LimiteLTDia = 35; }, 0, "V", 20},
        {"money preset", [](CardRulesInput& c) { c.PresetMN = 250; }, 0, "I", 250},
        {"negative preset refuses", [](CardRulesInput& c) { c.PresetLT = -1; }, 134, "", 0},
        {"exhausted limit is not replaced by 134", [](CardRulesInput& c) { c.LimiteMNDia = 10; c.ActualMNDia = 10; c.PendienteLT = 1e6; }, 125, "", 0},
    };
    for (const auto& c : cases) {
        card = valid_card();
        c.set(card);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(procesa(), c.code);
        EXPECT_EQ(result().LitrosImporte, c.unit);
        EXPECT_EQ(result().Cantidad, c.cantidad);
    }
}

// Each refusal in turn, weakest first: every later check overwrites the earlier code.
TEST_F(CardRules, LaterChecksOverwriteEarlierRefusals) {
    struct Step { const char* name; std::function<void(CardRulesInput&, FixedClock&)> set; int code; };
    // The steps stand in the order in which the engine checks, and the card is not reset between
    // them. After the third step the day litres, the products and the loads all refuse at once,
    // and 128 is the code left standing. A new rule needs its step at the matching place: listed
    // too late, its code would be hidden by a check that already fails.
    const Step steps[] = {
        {"day litres used up", [](CardRulesInput& c, FixedClock&) { c.LimiteLTDia = 100; c.ActualLTDia = 100; }, 121},
        {"no product in common", [](CardRulesInput& c, FixedClock&) { c.ProductoAutorizado = "12"; c.SeleccionDeProducto = "3"; }, 135},
        {"loads used up", [](CardRulesInput& c, FixedClock&) { c.ActualCargas = 5; }, 128},
        {"odometer missing", [](CardRulesInput& c, FixedClock&) { c.RequiereOdometro = true; c.Odometro = -1; }, 112},
        {"wrong PIN", [](CardRulesInput& c, FixedClock&) { c.NIPCapturado = "9999"; }, 104},
        {"wrong security digit", [](CardRulesInput& c, FixedClock&) { c.DigitoCapturado = 3; }, 105},
        {"out of hours", [](CardRulesInput& c, FixedClock&) { c.Martes = std::string(24, '0'); }, 133},
        {"no credit", [](CardRulesInput& c, FixedClock&) { c.Saldo = 0; }, 100},
        {"card inactive", [](CardRulesInput& c, FixedClock&) { c.Estatus = "I"; }, 129},
        {"customer closed", [](CardRulesInput& c, FixedClock&) { c.EstatusCliente = "B"; }, 138},
        {"card expired", [](CardRulesInput& c, FixedClock&) { c.FechaExpira = to_ole_date({2017, 5, 8}); }, 132},
    };
    for (const auto& s : steps) {
        s.set(card, reloj);
        EXPECT_EQ(procesa(), s.code) << s.name;
        EXPECT_EQ(result().Mensaje, "") << s.name;
    }
}

TEST_F(CardRules, EachCheckAloneRefusesWithItsCode) {
    struct Case { const char* name; std::function<void(CardRulesInput&)> set; int code; };
    // The letters I, C and B refuse; an empty or lower-case card status passes, as does an unknown
    // letter for the customer. A captured PIN of "0" and a captured digit of 0 skip their checks,
    // while an empty PIN is compared and fails. Odometro -1 counts as missing, 0 as a reading. Of
    // 5 loads allowed, 4 used still passes and 5 used refuses.
    const Case cases[] = {
        {"card inactive", [](CardRulesInput& c) { c.Estatus = "I"; }, 129},
        {"card cancelled", [](CardRulesInput& c) { c.Estatus = "C"; }, 130},
        {"card blocked", [](CardRulesInput& c) { c.Estatus = "B"; }, 131},
        {"card status empty", [](CardRulesInput& c) { c.Estatus = ""; }, 0},
        {"card status lower case", [](CardRulesInput& c) { c.Estatus = "i"; }, 0},
        {"customer inactive", [](CardRulesInput& c) { c.EstatusCliente = "I"; }, 136},
        {"customer cancelled", [](CardRulesInput& c) { c.EstatusCliente = "C"; }, 137},
        {"customer closed", [](CardRulesInput& c) { c.EstatusCliente = "B"; }, 138},
        {"customer other letter", [](CardRulesInput& c) { c.EstatusCliente = "X"; }, 0},
        {"PIN 0 is not checked", [](CardRulesInput& c) { c.NIPCapturado = "0"; }, 0},
        {"empty PIN is compared", [](CardRulesInput& c) { c.NIPCapturado = ""; }, 104},
        {"PIN compared exactly", [](CardRulesInput& c) { c.NIP = "ABCD"; c.NIPCapturado = "abcd"; }, 104},
        {"PIN with trailing blank", [](CardRulesInput& c) { c.NIPCapturado = "1234 "; }, 104},
        {"digit 0 is not checked", [](CardRulesInput& c) { c.DigitoCapturado = 0; }, 0},
        {"wrong digit", [](CardRulesInput& c) { c.DigitoCapturado = 8; }, 105},
        {"odometer -1 required", [](CardRulesInput& c) { c.RequiereOdometro = true; c.Odometro = -1; }, 112},
        {"odometer 0 required", [](CardRulesInput& c) { c.RequiereOdometro = true; c.Odometro = 0; }, 0},
        {"odometer -1 not required", [](CardRulesInput& c) { c.Odometro = -1; }, 0},
        {"no loads allowed", [](CardRulesInput& c) { c.CargasMaximas = 0; }, 128},
        {"loads used up", [](CardRulesInput& c) { c.ActualCargas = 5; }, 128},
        {"last load left", [](CardRulesInput& c) { c.ActualCargas = 4; }, 0},
        {"credit 0.99", [](CardRulesInput& c) { c.Saldo = 0.99; }, 100},
        {"credit 1.5", [](CardRulesInput& c) { c.Saldo = 1.5; }, 0},
        {"negative credit", [](CardRulesInput& c) { c.Saldo = -50; }, 100},
    };
    for (const auto& c : cases) {
        card = valid_card();
        c.set(card);
        EXPECT_EQ(procesa(), c.code) << c.name;
    }
}

TEST_F(CardRules, CreditJustAboveTheMinimumPassesTheCreditCheck) {
    card.Saldo = 0.99;
    EXPECT_EQ(procesa(), 100);
    EXPECT_EQ(result().LitrosImporte, "");  // refused by the credit check
    // 0.995 passes the check; the quantity (0.995) then falls below one unit.
    card.Saldo = 0.995;
    EXPECT_EQ(procesa(), 100);
    // Code 100 comes from two places, and the unit tells them apart: it is empty when the credit
    // check refused and "I" when a quantity was worked out first.
    EXPECT_EQ(result().LitrosImporte, "I");
    EXPECT_DOUBLE_EQ(result().Cantidad, 0.995);
    EXPECT_EQ(result().Mensaje, "");
}

TEST_F(CardRules, CardIsValidThroughItsExpiryDay) {
    struct Case { CivilTime now; double expira; int code; };
    // Whole days are compared, not moments: a card stored with midnight or 15:00 of a day is good
    // throughout that day, while one that expired a second before midnight is refused at 00:00. An
    // expiry of 0 is the OLE epoch, 30 December 1899, and so long past.
    const Case cases[] = {
        {{2017, 5, 9, 23, 59, 59, 999}, to_ole_date({2017, 5, 9}), 0},
        {{2017, 5, 9, 0, 0, 0, 0}, to_ole_date({2017, 5, 9, 15, 0, 0, 0}), 0},
        {{2017, 5, 9, 0, 0, 0, 0}, to_ole_date({2017, 5, 8, 23, 59, 59, 0}), 132},
        {{2017, 5, 9, 10, 0, 0, 0}, to_ole_date({2017, 5, 8}), 132},
        {{2017, 5, 9, 10, 0, 0, 0}, 0, 132},  // no expiry date stored
    };
    for (const auto& c : cases) {
        reloj.time = c.now;
        card.FechaExpira = c.expira;
        EXPECT_EQ(procesa(), c.code) << format_iso(c.now) << " " << c.expira;
    }
}

TEST_F(CardRules, ScheduleOpensTheHoursOfTheDay) {
    // Tuesday open 08:00 to 17:59.
    card.Martes = std::string(8, '0') + std::string(10, '1') + std::string(6, '0');
    struct Case { int hour, minute, second; int code; };
    // Only the hour picks the character: 07:59:59 reads index 7, a '0', and 17:59:59 reads index
    // 17, the last '1'.
    const Case cases[] = {
        {0, 0, 0, 133}, {7, 30, 0, 133}, {7, 59, 59, 133}, {8, 0, 0, 0}, {8, 10, 0, 0},
        {17, 59, 59, 0}, {18, 0, 0, 133}, {23, 59, 59, 133},
    };
    for (const auto& c : cases) {
        reloj.time = {2017, 5, 9, c.hour, c.minute, c.second, 0};
        EXPECT_EQ(procesa(), c.code) << c.hour << ":" << c.minute;
    }
}

TEST_F(CardRules, ScheduleClosesOnlyADigitZero) {
    struct Case { std::string martes; int code; };
    // The clock stays at 10:30, so index 10 decides. A ten-character string ends at index 9 and
    // must be treated as open rather than read past its end.
    const Case cases[] = {
        {std::string(10, '0') + " " + std::string(13, '0'), 0},  // blank at 10:00
        {std::string(10, '0') + "X" + std::string(13, '0'), 0},
        {std::string(24, '0'), 133},
        {std::string(10, '1') + "0" + std::string(13, '1'), 133},
        {std::string(10, '0'), 0},  // shorter than the hour: open
        {"", 0},
    };
    for (const auto& c : cases) {
        card.Martes = c.martes;
        EXPECT_EQ(procesa(), c.code) << "'" << c.martes << "'";
    }
}

TEST_F(CardRules, EachWeekdayReadsItsOwnSchedule) {
    // Starts with Sunday so that index i matches the date 7 + i of May 2017. Reordering the list
    // would break the comparison d == i.
    std::string CardRulesInput::*const days[] = {
        &CardRulesInput::Domingo, &CardRulesInput::Lunes,   &CardRulesInput::Martes,
        &CardRulesInput::Miercoles, &CardRulesInput::Jueves, &CardRulesInput::Viernes,
        &CardRulesInput::Sabado,
    };
    for (int i = 0; i < 7; ++i) {
        card = valid_card();
        card.*days[i] = std::string(24, '0');
        for (int d = 0; d < 7; ++d) {
            reloj.time = {2017, 5, 7 + d, 12, 0, 0, 0};  // 2017-05-07 is a Sunday
            const TProcesaTarjeta engine(card, reloj);
            EXPECT_EQ(engine.FueraDeHorario(), d == i) << "closed day " << i << ", date " << 7 + d;
        }
    }
}

TEST_F(CardRules, ProductFilterKeepsWhatThePumpOffers) {
    struct Case { const char* autorizado; const char* seleccion; bool kept; const char* left; double precio; const char* texto; };
    const Case cases[] = {
        {"123", "", true, "123", 22, "TODOS LOS PRODUCTOS"},
        {"123", "2", true, "2", 22, " PREMIUM"},
        {"123", "13", true, "13", 20, " MAGNA DIESEL"},
        {"321", "", true, "321", 22, " MAGNA PREMIUM DIESEL"},
        {"321", "123", true, "321", 22, " MAGNA PREMIUM DIESEL"},
        {"12", "3", false, "", 21, ""},
        {"", "1", false, "", 21, ""},
        {"", "", true, "", 21, ""},
        {"3", "", true, "3", 21, " DIESEL"},
        {"1", "1", true, "1", 20, " MAGNA"},
        {"131", "3", true, "3", 21, " DIESEL"},
    };
    for (const auto& c : cases) {
        card.ProductoAutorizado = c.autorizado;
        card.SeleccionDeProducto = c.seleccion;
        TProcesaTarjeta engine(card, reloj);
        SCOPED_TRACE(testing::Message() << c.autorizado << " / " << c.seleccion);
        // Must run before the three checks below: it narrows the engine's own input, and price and
        // text are taken from what it leaves. The text shows 0.00 litres because no quantity has
        // been worked out.
        EXPECT_EQ(engine.FiltraProductos(), c.kept);
        EXPECT_EQ(engine.input().ProductoAutorizado, c.left);
        EXPECT_EQ(engine.PrecioProductoAutorizado(), c.precio);
        EXPECT_EQ(engine.TextoAutorizacion(), std::string("^A U T O R I Z A D A^LITROS: 0.00^") + c.texto + "^ ");
    }
}

TEST_F(CardRules, NoProductInCommonRefusesButStillNarrows) {
    card.ProductoAutorizado = "12";
    card.SeleccionDeProducto = "3";
    EXPECT_EQ(procesa(), 135);
    card = valid_card();
    card.SeleccionDeProducto = "2";
    // Expiry overwrites the code but does not stop the product filter, so the input is narrowed
    // even for a refused card.
    card.FechaExpira = 0;
    EXPECT_EQ(procesa(), 132);
    EXPECT_EQ(engine().input().ProductoAutorizado, "2");
}

TEST_F(CardRules, QuantityTakesTheUnitThatBindsThenCreditThenCap) {
    // Worked at 20 per litre: 30 litres cost 600, more than 500, so money binds and the credit
    // lowers it to 300. 10 litres cost 200, less than 500, so litres bind; a credit of 150 does
    // not cover 200 and turns the result into money. 25 litres cost exactly 500, and the tie goes
    // to litres. The caps apply last, and a cap of 0 is taken literally: it leaves a quantity of
    // 0.
    struct Case {
        const char* name; std::function<void(CardRulesInput&)> set; int code; const char* unit; double cantidad;
        const char* mensaje;
    };
    // Magna only at 20 per litre.
    const Case cases[] = {
        {"money binds, lowered by credit",
         [](CardRulesInput& c) { c.LimiteLTDia = 30; c.LimiteMNDia = 500; c.Saldo = 300; }, 0, "I", 300,
         "^A U T O R I Z A D A^IMPORTE: 300.00^ MAGNA^ "},
        {"litres bind, credit turns them into money",
         [](CardRulesInput& c) { c.LimiteLTDia = 10; c.LimiteMNDia = 500; c.Saldo = 150; }, 0, "I", 150,
         "^A U T O R I Z A D A^IMPORTE: 150.00^ MAGNA^ "},
        {"litres bind within credit",
         [](CardRulesInput& c) { c.LimiteLTDia = 10; c.LimiteMNDia = 500; }, 0, "V", 10,
         "^A U T O R I Z A D A^LITROS: 10.00^ MAGNA^ "},
        {"litres and money equal: litres",
         [](CardRulesInput& c) { c.LimiteLTDia = 25; c.LimiteMNDia = 500; }, 0, "V", 25,
         "^A U T O R I Z A D A^LITROS: 25.00^ MAGNA^ "},
        {"litre cap", [](CardRulesInput& c) { c.LimiteLTDia = 800; c.Magna = 1; }, 0, "V", 700,
         "^A U T O R I Z A D A^LITROS: 700.00^ MAGNA^ "},
        {"money cap", [](CardRulesInput& c) { c.LimiteMNDia = 12000; }, 0, "I", 9500,
         "^A U T O R I Z A D A^IMPORTE: 9500.00^ MAGNA^ "},
        {"fraction rounds in the text only",
         [](CardRulesInput& c) { c.LimiteLTDia = 12.345678; }, 0, "V", 12.345678,
         "^A U T O R I Z A D A^LITROS: 12.35^ MAGNA^ "},
        {"available credit below one unit",
         [](CardRulesInput& c) { c.Saldo = 100; c.PendienteClienteMN = 99.5; }, 100, "I", 0.5, ""},
        {"quantity below one litre",
         [](CardRulesInput& c) { c.LimiteLTDia = 10; c.ActualLTDia = 9.5; }, 100, "V", 0.5, ""},
        {"no cap set", [](CardRulesInput& c) { c.TopeMN = 0; }, 100, "I", 0, ""},
    };
    for (const auto& c : cases) {
        card = valid_card();
        card.ProductoAutorizado = "1";
        c.set(card);
        SCOPED_TRACE(c.name);
        // Quantities under one unit are refused with 100 whatever they are worth: half a litre
        // costs 10 but still falls short. Unit and quantity stay filled then, the text does not.
        EXPECT_EQ(procesa(), c.code);
        EXPECT_EQ(result().LitrosImporte, c.unit);
        EXPECT_DOUBLE_EQ(result().Cantidad, c.cantidad);
        EXPECT_EQ(result().Mensaje, c.mensaje);
    }
}

TEST_F(CardRules, AuthorisedLoadInBothUnits) {
    card.ProductoAutorizado = "1";
    card.LimiteMNDia = 500;
    ASSERT_EQ(procesa(), 0);
    EXPECT_EQ(result().LitrosImporte, "I");
    EXPECT_EQ(engine().authorized_load().money, 500);
    EXPECT_EQ(engine().authorized_load().litres, 25);

    // The money limit has to be lifted first: 500 buys 25 litres at 20, which would still bind
    // before the 40.
    card.LimiteMNDia = 0;
    card.LimiteLTDia = 40;
    ASSERT_EQ(procesa(), 0);
    EXPECT_EQ(result().LitrosImporte, "V");
    EXPECT_EQ(engine().authorized_load().litres, 40);
    EXPECT_EQ(engine().authorized_load().money, 800);
}

// A product without a price must never produce an infinite or undefined quantity or amount.
TEST_F(CardRules, PriceZeroStaysFinite) {
    struct Case {
        const char* name; bool judge; std::function<void(CardRulesInput&)> set; int code; const char* unit;
        double cantidad; double litres; double money;
    };
    // At price 0, 99999 litres cost nothing, so litres bind and the cap leaves 700, worth 0 in
    // money. When money binds, the litres cannot be had by dividing by the price; the amount
    // itself is given for both, as in 100 - 150 = -50 for the overdrawn credit or 99999 - 100000 =
    // -1 for the overdrawn pending money.
    const Case cases[] = {
        {"authorised in litres", true, [](CardRulesInput&) {}, 0, "V", 700, 700, 0},
        {"credit held, litres still worked out", true,
         [](CardRulesInput& c) { c.Saldo = 100; c.PendienteClienteMN = 99.5; }, 134, "V", 700, 700, 0},
        {"credit overdrawn", true, [](CardRulesInput& c) { c.Saldo = 100; c.PendienteClienteMN = 150; }, 100,
         "I", -50, -50, -50},
        {"balance query", false, [](CardRulesInput&) {}, 0, "V", 700, 700, 0},
        {"balance query, money overdrawn", false, [](CardRulesInput& c) { c.PendienteMN = 100000; }, 0, "I", -1,
         -1, -1},
        {"balance query, nothing at all", false, [](CardRulesInput& c) { c = CardRulesInput{}; }, 0, "V", 0, 0, 0},
    };
    for (const auto& c : cases) {
        card = valid_card();
        card.Magna = card.Premium = card.Diesel = 0;
        c.set(card);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.judge ? procesa() : calcula_disponible(), c.code);
        EXPECT_EQ(result().LitrosImporte, c.unit);
        EXPECT_EQ(result().Cantidad, c.cantidad);
        const AuthorizedLoad load = engine().authorized_load();
        EXPECT_EQ(load.litres, c.litres);
        EXPECT_EQ(load.money, c.money);
        for (double v : {result().Cantidad, result().SaldoDisponible, load.litres, load.money})
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_EQ(result().Mensaje.find("NAN"), std::string::npos);
        EXPECT_EQ(result().Mensaje.find("INF"), std::string::npos);
    }
}

TEST_F(CardRules, BalanceQueryJudgesNothing) {
    // The table has no status code because the query must return 0 throughout, even for a
    // cancelled and expired card. A limit overdrawn by 60 gives a quantity of 0, not -60.
    struct Case { const char* name; std::function<void(CardRulesInput&)> set; const char* unit; double cantidad; };
    // Balance query caps and the diesel price, as the callers hand them.
    const Case cases[] = {
        {"money cap", [](CardRulesInput&) {}, "I", 9999},
        {"customer credit", [](CardRulesInput& c) { c.Saldo = 300; }, "I", 300},
        {"no credit", [](CardRulesInput& c) { c.Saldo = 0; }, "I", 0},
        {"refused card", [](CardRulesInput& c) { c.Estatus = "C"; c.FechaExpira = 0; c.CargasMaximas = 0; }, "I", 9999},
        {"litres limit", [](CardRulesInput& c) { c.LimiteLTMes = 100; c.ActualLTMes = 60; }, "V", 40},
        {"exhausted limit", [](CardRulesInput& c) { c.LimiteLTMes = 100; c.ActualLTMes = 160; }, "V", 0},
    };
    for (const auto& c : cases) {
        // Starts from an empty input instead of valid_card(). With no product named, the price
        // falls to Diesel's, which is why Diesel is the one price set.
        card = CardRulesInput{};
        card.Saldo = 20000;
        card.Diesel = 21;
        card.TopeLT = 999;
        card.TopeMN = 9999;
        c.set(card);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(calcula_disponible(), 0);
        EXPECT_EQ(engine().PrecioProductoAutorizado(), 21);
        EXPECT_EQ(result().LitrosImporte, c.unit);
        EXPECT_EQ(result().Cantidad, c.cantidad);
        EXPECT_NE(result().Mensaje, "");
    }
}

TEST_F(CardRules, BalanceQueryReportsNegativeRemainders) {
    card.LimiteMNSemana = 1000;
    card.ActualMNSemana = 1200;
    EXPECT_EQ(calcula_disponible(), 0);
    EXPECT_EQ(result().RestanteMNSemana, -200);
    EXPECT_EQ(result().RestanteMNDia, 99999);
}

// Uses the engine directly, without the fixture. The money limit of 300 binds, so the text says
// IMPORTE, and the single product left is named with a leading blank.
TEST(TextoAutorizacion, FormatsTheQuantityWithTwoDecimals) {
    FixedClock reloj;
    CardRulesInput card = valid_card();
    card.ProductoAutorizado = "2";
    card.LimiteMNDia = 300;
    TProcesaTarjeta engine(card, reloj);
    ASSERT_EQ(engine.Procesa(), 0);
    EXPECT_EQ(engine.result().Mensaje, "^A U T O R I Z A D A^IMPORTE: 300.00^ PREMIUM^ ");
}

}  // namespace
}  // namespace zelvantas::operations::authorization
