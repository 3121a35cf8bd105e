// One reserved coupon burnt by many stations at once through every way of burning a coupon, on
// both databases: one burn succeeds, with one consumption, and the coupon is consumed once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "operations/coupons/coupon_tests.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::operations::coupons {
namespace {

namespace fixture = zelvantas::fixture;
using testing::count_of;
using testing::run_sql;

// Reserves coupon 10 for group 700, then lets 100 parallel calls compete for it, twenty through
// each of five operations. Two of them name the group and three the barcode, so the server must
// recognise the same coupon by either route. Each reply is reduced to a yes or no, and the tables
// are read at the end to confirm the count.
constexpr int kCalls = 100;
constexpr int kGrupo = 700;
constexpr const char* kBarras = "0005900000000010";

class CouponBurnRaces : public testing::OperationTest {};

LibraryZelvantas::TConsumo load(int ticket) {
    LibraryZelvantas::TConsumo consumo = testing::fuel_load(ticket, "CV", 3, kBarras);
    consumo.Turno = 1;
    consumo.Referencia = kBarras;
    return consumo;
}

TEST_P(CouponBurnRaces, OneBurnWhateverTheWay) {
    {
        auto context = this->context();
        // Coupon 10 reserved in group 700 at station 1, pump 3.
        run_sql(context, "INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, Cantidad, ImporteCantidad, "
                         "PosicionCarga, Referencia, EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo, Odometro) "
                         "VALUES (5010, '2026-06-15 10:00:00.000', 100, 0, 'I', 3, '0005900000000010', 1, 10, 700, 0, "
                         "2, 0)");
    }
    std::atomic<int> succeeded{0}, other{0};
    testing::all_at_once(server().port(), kCalls, [&](auto& proxy, int i) {
        try {
            bool ok = false;
            // A ticket of its own for each call, 9000 to 9099: QuemarCupon answers true to a
            // ticket it already recorded, so shared tickets would count as extra successes.
            const int ticket = 9000 + i;
            switch (i % 5) {
            case 0: ok = proxy.QuemarCupon(load(ticket), std::to_string(kGrupo)); break;
            case 1: ok = proxy.QuemarCupon2(load(ticket), kGrupo)->Auth->Accepted; break;
            case 2: {
                LibraryZelvantas::Z_CuponManual_AListaConsumo list;
                list.push_back(load(ticket));
                ok = (*proxy.QuemarCupon_Manual2(list))[0]->Accepted;
                break;
            }
            case 3: ok = proxy.QuemaCupon2(kBarras, 1, 1)->Auth->Accepted; break;
            default: ok = proxy.CuponManual(1, 1, 3, kBarras)->Valido; break;
            }
            if (ok) ++succeeded;
        } catch (const std::exception&) {
            // An error is a failure here, not a lost race: losers must get a normal refusal.
            ++other;
        }
    });
    EXPECT_EQ(succeeded.load(), 1);
    EXPECT_EQ(other.load(), 0);
    auto context = this->context();
    // QuemaCupon2 is given no ticket and records under series 'CM', so a search by ticket alone
    // would miss its consumption.
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta >= 9000 OR Serie = 'CM'"), 1);
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Cupon WHERE CuponID = 10 AND Status = 'C'"), 1);
    // Reservations keep the group number in ClienteID; none may remain once the coupon is spent.
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Autorizacion WHERE ClienteID = 700"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponBurnRaces, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::coupons
