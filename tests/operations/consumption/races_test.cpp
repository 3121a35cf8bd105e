// Parallel calls over HTTP: consumptions recorded at once get keys and tickets of their own, and
// parallel loads of one vehicle add up exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "consumption_test_support.hpp"
#include "operations/consumption/running_totals.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::operations::consumption {
namespace {

namespace fixture = zelvantas::fixture;
using LibraryZelvantas::TConsumo;

// The expected sums 2112 and 656 below are worked out for 64 calls and must change with this
// number.
constexpr int kCalls = 64;

class ConsumptionRaces : public testing::ConsumptionTest {};

TEST_P(ConsumptionRaces, ParallelSalesGetKeysAndTicketsOfTheirOwn) {
    std::atomic<int> recorded = 0;
    testing::all_at_once(server().port(), kCalls, [&](LibraryZelvantas::TServiceZelvantas_Proxy& proxy, int) {
        TConsumo consumo = testing::sale();
        // With -1 as the ticket, the numbering is left to the server; the checks below expect a
        // different ticket for every call.
        consumo.SecuenciaVenta = -1;
        if (proxy.GuardarConsumo(consumo)) ++recorded;
    });
    EXPECT_EQ(recorded, kCalls);
    const auto rows = new_consumptions();
    // Sets drop duplicates, so a set as large as the number of calls proves that no key or ticket
    // was given twice.
    std::set<std::int32_t> keys, tickets;
    for (const auto& row : rows) {
        keys.insert(row.ConsumoID);
        tickets.insert(row.SecuenciaVenta);
    }
    // The sets are dereferenced below, which needs at least one row.
    ASSERT_EQ(rows.size(), std::size_t(kCalls));
    EXPECT_EQ(keys.size(), std::size_t(kCalls));
    EXPECT_EQ(tickets.size(), std::size_t(kCalls));
    EXPECT_EQ(*keys.begin(), fixture::kPrimerFolio);
    // 64 different keys between the first and first + 63 leave no room for a gap.
    EXPECT_EQ(*keys.rbegin(), fixture::kPrimerFolio + kCalls - 1);
    EXPECT_EQ(*tickets.rbegin(), fixture::kPrimerFolio + kCalls - 1);
}

TEST_P(ConsumptionRaces, ParallelLoadsOfOneVehicleAddUpExactly) {
    testing::all_at_once(server().port(), kCalls, [&](LibraryZelvantas::TServiceZelvantas_Proxy& proxy, int i) {
        TConsumo consumo = testing::sale();
        // A load dated today counts in the day and month totals as well as in the shift.
        consumo.FechaCarga = to_ole_date(testing::fixture_today());
        consumo.Cantidad = 1.5 + i;  // 64 * 1.5 + 0 + 1 + ... + 63 = 2112
        // 64 * 10.25 = 656. Quarters and halves are exact in binary, so the sums can be compared
        // without a tolerance, and one lost update would show.
        consumo.Importe = 10.25;
        consumo.GasolineroID = fixture::kGasolineroID;
        proxy.ActualizaHistorial(consumo);
    });
    auto context = this->context();
    auto row = context.connection().dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "test",
        "SELECT ActualLTTurno, ActualLTDia, ActualMNMes, ActualCargas FROM Vehiculo WHERE VehiculoID = 1001"));
    row.open();
    EXPECT_EQ(row.as_double("ActualLTTurno"), 2112);
    EXPECT_EQ(row.as_double("ActualLTDia"), 2112);
    EXPECT_EQ(row.as_double("ActualMNMes"), 656);
    EXPECT_EQ(row.as_integer("ActualCargas"), kCalls);
    EXPECT_EQ(log(kErrorLog), "");
}

INSTANTIATE_TEST_SUITE_P(Drivers, ConsumptionRaces, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::consumption
