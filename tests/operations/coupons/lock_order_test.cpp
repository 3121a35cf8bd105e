// The coupon transactions that move two customers' kept sums, beside another writer of the same
// two on PostgreSQL, where each customer's sums (SaldoCliente) are a row locked from the write that
// moves them to the commit: each transaction must take its customers' rows in the order one
// statement takes them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "operations/coupons/burning.hpp"
#include "operations/coupons/cancellation.hpp"
#include "operations/coupons/coupon_tests.hpp"
#include "runtime/logs.hpp"
#include "support/customer_sums_rival.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::operations::coupons {
namespace {

namespace fixture = zelvantas::fixture;
using testing::run_sql;

// Customer 100 owns the coupons of batch 1 and the coupons reserved below; customer 110 those of
// batches 5 and 6, of which batch 6 expired yesterday.
constexpr int kLower = fixture::kClienteActivo;
constexpr int kHigher = 110;
constexpr int kEstacion = 1, kBomba = 3;

std::string barcode(int CuponID) { return fmt::format("00059000{:08d}", CuponID); }
int group_of(int CuponID) { return 600 + CuponID; }

class CouponLockOrder : public testing::OperationTest {
protected:
    testing::ServerOptions options() const override {
        auto options = OperationTest::options();
        // The expired coupons are credited to customer 100.
        options.configure = [](runtime::TServerDataModule& module) { module.ClienteVale = kLower; };
        return options;
    }

    // Coupon `CuponID` (100) of customer 100, reserved alone by its group at station 1, pump 3.
    void reserve(int CuponID) {
        auto context = this->context();
        run_sql(context, fmt::format("INSERT INTO Cupon (CuponID, Importe, Status, Barras, ClienteID, EstacionID, "
                                     "LoteCuponID) VALUES ({}, 100, 'A', '{}', {}, {}, 1)",
                                     CuponID, barcode(CuponID), kLower, kEstacion));
        run_sql(context, fmt::format("INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, PosicionCarga, "
                                     "Referencia, EstacionID, VehiculoID, ClienteID, GasolineroID, Tipo) VALUES "
                                     "({}, '2026-06-15 10:00:00.000', 100, {}, '{}', {}, {}, {}, 9000, 2)",
                                     5000 + CuponID, kBomba, barcode(CuponID), kEstacion, CuponID,
                                     group_of(CuponID)));
    }

    // A load of 100 at station 1, pump 3, of customer 110, paid with coupons.
    static LibraryZelvantas::TConsumo load(int ticket) {
        LibraryZelvantas::TConsumo consumo = testing::fuel_load(ticket, "CV", kBomba, "0005900000000000");
        consumo.ClienteID = kHigher;
        return consumo;
    }

    // Only batch 6 is expired: customer 100's expired batch 3 would be closed first, alone.
    void leave_only_batch_6_expired() {
        auto context = this->context();
        run_sql(context, "UPDATE LoteCupon SET FechaValido = '2027-06-10 00:00:00.000' WHERE LoteCuponID = 3");
    }

    // Today's expiry run: whether it was accepted.
    static bool expire_today(runtime::CallContext& context) {
        const double today = to_ole_date(CivilTime{fixture::kHoyAnio, fixture::kHoyMes, fixture::kHoyDia});
        return CaducaCupones(context, today, 3).Accepted;
    }

    std::string statuses(const std::string& ids) {
        auto context = this->context();
        auto rows = context.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test", "SELECT Status FROM Cupon WHERE CuponID IN (" + ids + ") ORDER BY CuponID"));
        std::string result;
        for (rows.open(); !rows.eof(); rows.next()) result += (result.empty() ? "" : ";") + rows.as_text("Status");
        return result;
    }
};

// Each operation moves customer 110 in a statement of its own before one that moves customer 100,
// unless it takes their rows in ClienteID order first: taken the other way, it would deadlock with
// the other transaction (customer_sums_rival.hpp).
TEST_P(CouponLockOrder, EachTakesItsCustomersInTheOrderOfOneStatement) {
    leave_only_batch_6_expired();
    const struct {
        const char* name;
        int reserved;  // a coupon of customer 100 reserved by its group for the case (0: none)
        std::function<bool(runtime::CallContext&)> run;
        const char* coupons;   // the coupons the operation changes
        const char* statuses;  // and their statuses after it
    } cases[] = {
        {"a group burn of another customer's coupons (QuemarCupon)", 701,
         [](runtime::CallContext& context) { return QuemarCupon(context, load(8701), std::to_string(group_of(701))); }, "701", "C"},
        {"the same at the cash desk (QuemarCupon_Manual)", 702,
         [](runtime::CallContext& context) { return QuemarCupon_Manual(context, load(8702), std::to_string(group_of(702))); }, "702", "C"},
        {"the burn of the coupons reserved at the pump (QuemarCupon2)", 703,
         [](runtime::CallContext& context) { return QuemarCupon2(context, load(8703), group_of(703)).Auth->Accepted; }, "703",
         "C"},
        {"customer 110's expiry, credited to customer 100 (CaducaCupones)", 0,
         expire_today, "60", "C"},
        {"a list of customer 110's coupon, then customer 100's (CancelarCupones)", 0,
         [](runtime::CallContext& context) {
             return CancelarCupones(context, barcode(50) + "\n" + barcode(10), 5) ==
                    "Los cupones fueron cancelados correctamente.";
         },
         "10, 50", "X;X"},
    };
    testing::CustomerSumsRival rival([this] { return context(); }, 9000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reserved != 0) reserve(c.reserved);
        EXPECT_TRUE(rival.beside(kLower, kHigher, c.run));
        EXPECT_EQ(statuses(c.coupons), c.statuses);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponLockOrder, ::testing::Values(data::Driver::PostgreSQL),
                         testing::driver_case_name);

// The coupons' account, customer 95, is made after the start and its sums have never moved: the
// expiry's movement is the first write of its rows, after those of customer 110's coupons.
constexpr int kCuentaNueva = 95;

class NewCouponAccountLockOrder : public CouponLockOrder {
protected:
    testing::ServerOptions options() const override {
        auto options = CouponLockOrder::options();
        options.configure = [](runtime::TServerDataModule& module) { module.ClienteVale = kCuentaNueva; };
        return options;
    }
};

// Customer 110's expiry credited to an account of a lower ClienteID whose sums never moved: the
// expiry must still take the account's kept row before customer 110's, or it deadlocks with the
// other transaction (customer_sums_rival.hpp), which moves the account first.
TEST_P(NewCouponAccountLockOrder, AnExpiryTakesAnAccountWhoseSumsNeverMovedInOrder) {
    {
        auto context = this->context();
        run_sql(context, fmt::format("INSERT INTO Cliente (ClienteID, Nombre) VALUES ({}, 'CUENTA DE CUPONES')",
                                     kCuentaNueva));
    }
    leave_only_batch_6_expired();
    testing::CustomerSumsRival rival([this] { return context(); }, 9000);
    EXPECT_TRUE(rival.beside(kCuentaNueva, kHigher, expire_today));
    // A customer whose expiry failed is logged, and the run goes on.
    EXPECT_EQ(testing::read_text(server().home().file(runtime::kServerErrorLog)), "");
    EXPECT_EQ(statuses("60"), "C");
}

INSTANTIATE_TEST_SUITE_P(Drivers, NewCouponAccountLockOrder, ::testing::Values(data::Driver::PostgreSQL),
                         testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::coupons
