// An amount with a fraction of a cent, on every path that sends money: refused before a key is
// drawn, a row is written or anything is sent, so what a bank or service is sent is always what
// is stored. An amount that would round to zero is such an amount too.
#include <gtest/gtest.h>

#include <functional>

#include "payments/unknown/money_services.hpp"

namespace zelvantas::payments {
namespace {

class AmountInCents : public MoneyServicesTest {
protected:
    std::string rows() const {
        return text("SELECT (SELECT COUNT(*) FROM Bancaria) || '/' || (SELECT COUNT(*) FROM TiempoAire) AS \"V\"");
    }
};

TEST_P(AmountInCents, AFractionOfACentIsRefusedBeforeAnythingIsStoredOrSent) {
    // The sale the refund refers to.
    ASSERT_TRUE(proxy().Bancaria4(bank("VENTA", "V1", "", 100))->Auth->Accepted);
    struct Case {
        const char* what;
        std::function<std::string()> call;
        std::string answer;
    };
    const Case cases[] = {
        {"Bancaria4 sale", [&] { return bancaria4(bank("VENTA", "S1", "", 39.995)); },
         "0 Total 39.995 has more than two decimals"},
        {"Bancaria4 sale that would round to zero", [&] { return bancaria4(bank("VENTA", "S2", "", 0.001)); },
         "0 Total 0.001 has more than two decimals"},
        {"Bancaria4 refund", [&] { return bancaria4(bank("DEVOLUCION", "S3", "V1", 39.995)); },
         "0 Total 39.995 has more than two decimals"},
        {"Bancaria2 sale", [&] { return library(false, "VENTA", "S4", "", 39.995); },
         "2 ERROR: Total 39.995 has more than two decimals"},
        {"Bancaria3 refund", [&] { return library(true, "DEVOLUCION", "S5", "V1", 100.005); },
         "2 ERROR: Total 100.005 has more than two decimals"},
        {"Bancaria3 sale that would round to zero", [&] { return library(true, "VENTA", "S6", "", 0.001); },
         "2 ERROR: Total 0.001 has more than two decimals"},
        {"card gateway sale",
         [&] { return proxy().Bancaria("T1", "SUP", 4, kEstacion, kTrack1, kTrack2, 100.005, 9, "A", 0, 1, 7)
                      ->Mensaje; },
         "ERROR Importe 100.005 has more than two decimals"},
        {"card gateway commission",
         [&] { return proxy().Bancaria("T1", "SUP", 4, kEstacion, kTrack1, kTrack2, 100, 9, "A", 0.005, 1, 7)
                      ->Mensaje; },
         "ERROR Comision 0.005 has more than two decimals"},
        {"cash back",
         [&] { return proxy().CashBack(kEstacion, 4, "T1", kTrack1, kTrack2, 100.005, "LLAVE", 7)->Mensaje; },
         "ERROR Importe 100.005 has more than two decimals"},
        {"airtime top-up",
         [&] { return proxy().TiempoAire(kEstacion, 4, "5512345678", 1, 50.005, 2, "LLAVE9")->Notes; },
         "ERROR AL PROCESAR LA RECARGA DE TIEMPO AIRE"},
    };
    const std::string stored = rows();
    const std::size_t bank = bridge_.transactions().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.answer);
        EXPECT_EQ(rows(), stored);
        EXPECT_EQ(bridge_.transactions().size(), bank);
        EXPECT_TRUE(gateway_.requests().empty());
        EXPECT_TRUE(airtime_.requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, AmountInCents, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments
