// The running totals of a vehicle: which totals a load counts in on the server's clock, products
// kept out by the customer, a record of another owner, and parallel updates of one vehicle.
#include "operations/consumption/running_totals.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "consumption_test_support.hpp"

namespace zelvantas::operations::consumption {
namespace {

namespace fixture = zelvantas::fixture;
using LibraryZelvantas::TConsumo;

TEST(Periods, WeeksBeginOnMonday) {
    const CivilTime monday{2026, 6, 15, 10, 30, 0, 0};
    const CivilTime friday_new_year{2027, 1, 1, 9, 0, 0, 0};
    // Month and week are decided separately: June 30 shares only the month with June 15, and
    // December 28, 2026 shares only the week with January 1, 2027. A date later than today still
    // counts if it falls in the same week or month, as June 21 does.
    const struct {
        const char* name;
        CivilTime carga, today;
        bool mes, semana, dia;
    } cases[] = {
        {"today", {2026, 6, 15, 0, 5, 0, 0}, monday, true, true, true},
        {"this Sunday", {2026, 6, 21, 23, 59, 0, 0}, monday, true, true, false},
        {"last Sunday", {2026, 6, 14, 23, 59, 0, 0}, monday, true, false, false},
        {"end of this month", {2026, 6, 30, 12, 0, 0, 0}, monday, true, false, false},
        {"end of last month", {2026, 5, 31, 12, 0, 0, 0}, monday, false, false, false},
        {"this month a year ago", {2025, 6, 15, 12, 0, 0, 0}, monday, false, false, false},
        {"Monday of a week across the new year", {2026, 12, 28, 8, 0, 0, 0}, friday_new_year, false, true, false},
        {"new year's day", {2027, 1, 1, 8, 0, 0, 0}, friday_new_year, true, true, true},
        {"Sunday before", {2026, 12, 27, 8, 0, 0, 0}, friday_new_year, false, false, false},
    };
    for (const auto& c : cases) {
        // Only the calendar date matters, not the hour: a load at 00:05 belongs to the same day as
        // a clock at 10:30.
        const Periods periodos = periods_of(c.carga, c.today);
        EXPECT_EQ(periodos.mes, c.mes) << c.name;
        EXPECT_EQ(periodos.semana, c.semana) << c.name;
        EXPECT_EQ(periodos.dia, c.dia) << c.name;
    }
}

// Shift, day, week and month in litres, then in money, then the day's loads.
using Totals = std::vector<double>;

// Reads a vehicle's counters so that tests can compare them before and after a load.
class RunningTotals : public testing::ConsumptionTest {
protected:
    Totals totals(std::int32_t vehiculo) const {
        auto context = this->context();
        auto row = context.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            "SELECT ActualLTTurno, ActualLTDia, ActualLTSemana, ActualLTMes, ActualMNTurno, ActualMNDia, "
            "ActualMNSemana, ActualMNMes, ActualCargas FROM Vehiculo WHERE VehiculoID = :VehiculoID"));
        row.param("VehiculoID", vehiculo).open();
        Totals found;
        // The order of this list is the order of Totals. The tests compare by position, so the
        // expected values must be rearranged with it.
        for (const char* field : {"ActualLTTurno", "ActualLTDia", "ActualLTSemana", "ActualLTMes", "ActualMNTurno",
                                  "ActualMNDia", "ActualMNSemana", "ActualMNMes", "ActualCargas"})
            found.push_back(row.as_double(field));
        return found;
    }

    // Starts from the common test sale and sets what decides whether and where it counts. The
    // owner must be kGasolineroID, because a record of another owner changes no total; product 1
    // stands for fuel in these tests.
    static TConsumo load(std::int32_t vehiculo, std::int32_t cliente, CivilTime carga, std::int32_t producto = 1) {
        TConsumo consumo = testing::sale();
        consumo.VehiculoID = vehiculo;
        consumo.ClienteID = cliente;
        consumo.GasolineroID = fixture::kGasolineroID;
        consumo.FechaCarga = to_ole_date(carga);
        consumo.ProductoID = producto;
        return consumo;
    }
};

// The shift totals grow with every load, even one dated a year ago, while day, week and month grow
// only when the date falls in them. The count of loads follows the day: of these cases, only the
// load of today adds 1.
TEST_P(RunningTotals, ALoadCountsInThePeriodsItFallsIn) {
    const double l = 20.063, m = 100.13;  // 20.0625 and 100.125 rounded
    const struct {
        const char* name;
        CivilTime carga;
        Totals added;
    } cases[] = {
        {"today", {2026, 6, 15, 8, 0, 0, 0}, {l, l, l, l, m, m, m, m, 1}},
        {"this Sunday", {2026, 6, 21, 8, 0, 0, 0}, {l, 0, l, l, m, 0, m, m, 0}},
        {"last Sunday", {2026, 6, 14, 8, 0, 0, 0}, {l, 0, 0, l, m, 0, 0, m, 0}},
        {"end of the month", {2026, 6, 30, 8, 0, 0, 0}, {l, 0, 0, l, m, 0, 0, m, 0}},
        {"end of last month", {2026, 5, 31, 8, 0, 0, 0}, {l, 0, 0, 0, m, 0, 0, 0, 0}},
        {"a year ago", {2025, 6, 15, 8, 0, 0, 0}, {l, 0, 0, 0, m, 0, 0, 0, 0}},
    };
    // Puts a text in Mensaje first, so that the check at the end can see it being cleared.
    execute("UPDATE Vehiculo SET Mensaje = 'LIMITE' WHERE VehiculoID = 1014");
    auto context = this->context();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases load the same vehicle one after another, so its totals pile up and each case
        // is judged by the difference it makes.
        const Totals before = totals(fixture::kVehiculoConLimites);
        ActualizaHistorial(context, load(fixture::kVehiculoConLimites, fixture::kClienteActivo, c.carga));
        const Totals after = totals(fixture::kVehiculoConLimites);
        // Subtracting sums of decimal values leaves tiny binary remainders, hence the tolerance.
        for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i] - before[i], c.added[i], 1e-9) << i;
    }
    auto mensaje = context.connection().dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "test", "SELECT Mensaje FROM Vehiculo WHERE VehiculoID = 1014"));
    mensaje.open();
    EXPECT_EQ(mensaje.as_text("Mensaje"), "");  // cleared by the load of today
    EXPECT_EQ(log(kErrorLog), "");
}

TEST_P(RunningTotals, OtherProductsAndOtherOwnersChangeNothing) {
    const CivilTime hoy{2026, 6, 15, 8, 0, 0, 0};
    // The first two cases share vehicle, customer and date and differ only in the product, so the
    // product alone decides. The same oil does count for a customer that does not keep it out.
    const struct {
        const char* name;
        TConsumo consumo;
        bool changes;
    } cases[] = {
        {"oil of a customer that keeps it out",
         load(fixture::kVehiculoAfectaHistorico, fixture::kClienteAfectaHistorico, hoy, fixture::kAceite), false},
        {"fuel of that customer", load(fixture::kVehiculoAfectaHistorico, fixture::kClienteAfectaHistorico, hoy), true},
        {"oil of any other customer", load(fixture::kVehiculoActivo, fixture::kClienteActivo, hoy, fixture::kAceite), true},
        {"a record of another owner",
         [&] {
             // load() sets the accepted owner, so this case replaces it afterwards.
             TConsumo otro = load(fixture::kVehiculoActivo, fixture::kClienteActivo, hoy);
             otro.GasolineroID = fixture::kOtroGasolineroID;
             return otro;
         }(),
         false},
    };
    auto context = this->context();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Totals before = totals(c.consumo.VehiculoID);
        proxy().ActualizaHistorial(c.consumo);
        // Compares all nine counters at once: a load that is kept out may not move a single one,
        // not even the shift totals.
        EXPECT_EQ(totals(c.consumo.VehiculoID) != before, c.changes);
    }
    // Leaving a record out is a normal outcome and must not be logged as an error.
    EXPECT_EQ(log(kErrorLog), "");
}

TEST_P(RunningTotals, InsideACallersTransactionItGoesWithIt) {
    const TConsumo consumo = load(fixture::kVehiculoActivo, fixture::kClienteActivo, {2026, 6, 15, 8, 0, 0, 0});
    const Totals before = totals(fixture::kVehiculoActivo);
    auto context = this->context();
    {
        // Never committed, so it is rolled back at the end of the block. The update made inside
        // must vanish with it, which shows that ActualizaHistorial does not commit on its own when
        // the caller has a transaction open.
        runtime::Transaction undone(context);
        ActualizaHistorial(context, consumo);
    }
    EXPECT_EQ(totals(fixture::kVehiculoActivo), before);
    runtime::Transaction kept(context);
    ActualizaHistorial(context, consumo);
    kept.commit();
    // Position 0 is the litres of the shift: the 20.0625 loaded are kept as 20.063. Only the
    // committed call counts; had the first one survived too, the difference would be 40.126.
    EXPECT_NEAR(totals(fixture::kVehiculoActivo)[0] - before[0], 20.063, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RunningTotals, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::consumption
