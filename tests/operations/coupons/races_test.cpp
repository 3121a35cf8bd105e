// One coupon presented by many stations at once, on both databases: it is reserved once, or
// burnt once with one consumption.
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

constexpr int kCalls = 100;

class CouponRaces : public testing::OperationTest {
protected:
    // Runs `call` from kCalls threads at once; counts the answers Valido, the refusals with
    // `refusal`, and anything else.
    struct Outcome {
        // Atomic because the calling threads add to them at the same time.
        std::atomic<int> valid{0}, refused{0}, other{0};
    };
    // Each call adds to exactly one counter, so the three sum to kCalls. An exception is caught
    // inside the thread and counted as other, which keeps it from passing for a refusal.
    template <typename Call>
    void race(Outcome& outcome, const std::string& refusal, Call call) {
        testing::all_at_once(server().port(), kCalls, [&](auto& proxy, int i) {
            try {
                const auto answer = call(proxy, i);
                if (answer->Valido) ++outcome.valid;
                else if (answer->MsnError == refusal) ++outcome.refused;
                else ++outcome.other;
            } catch (const std::exception&) {
                ++outcome.other;
            }
        });
    }
};

TEST_P(CouponRaces, OneReservation) {
    Outcome outcome;
    // The calls spread over pumps 1 to 8 (call 9 uses pump 2), so the coupon must be held against
    // other pumps as well as its own.
    race(outcome, "CUPON EN PROCESO DE CARGA", [](auto& proxy, int i) {
        LibraryZelvantas::TAutoriza autoriza;
        autoriza.EstacionID = 1;
        autoriza.PosicionCarga = 1 + i % 8;
        return proxy.ObtenCuponValido(fixture::barras_de(fixture::kCuponActivo), 0, autoriza);
    });
    EXPECT_EQ(outcome.valid.load(), 1);
    // With one valid answer, 99 refusals leave none for other, so no call failed in another way.
    EXPECT_EQ(outcome.refused.load(), kCalls - 1);
    auto context = this->context();
    // A coupon's reservation is an authorisation of Tipo 2 with the coupon's number in VehiculoID,
    // here 10.
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Autorizacion WHERE Tipo = 2 AND VehiculoID = 10"), 1);
}

TEST_P(CouponRaces, OneBurn) {
    Outcome outcome;
    race(outcome, "ESTE CUPON YA FUE CONSUMIDO",
         [](auto& proxy, int i) { return proxy.CuponManual(1, 1, 1 + i % 8, fixture::barras_de(fixture::kCuponActivo)); });
    EXPECT_EQ(outcome.valid.load(), 1);
    EXPECT_EQ(outcome.refused.load(), kCalls - 1);
    auto context = this->context();
    // The answers alone do not prove a single burn; the stored consumption must also be one.
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Consumo WHERE Serie = 'CM'"), 1);
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Cupon WHERE CuponID = 10 AND Status = 'C'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponRaces, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::coupons
