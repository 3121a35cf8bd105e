/*
 * Checks the pure functions behind a gateway sale, with no server or database: reading the card
 * number and holder from the tracks, building the form body, and judging the answer. The bodies
 * are compared byte for byte, so field order, escaping and padding are all fixed here. The time
 * stamp used for airtime is checked as well.
 */
#include <gtest/gtest.h>

#include "payments/airtime/airtime.hpp"
#include "payments/gateway/card_tracks.hpp"
#include "payments/gateway/gateway_form.hpp"
#include "payments/gateway/web_form.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::payments::gateway {
namespace {

TEST(CardTracks, CardNumberAndHolder) {
    struct Case {
        const char* what;
        std::string track1, track2, card, holder;
    };
    // Track 2 gives the number once it has at least 16 characters, starting after a semicolon if
    // there is one. With 15 or fewer, track 1 is used, skipping its first character.
    const Case cases[] = {
        {"track 2 of 15: from track 1's second character", "B4000123412341234^PEREZ/JUAN ^2512",
         "400012341234123", "4000123412341234", "PEREZ/JUAN"},
        {"track 2 with ';'", "", "xx;4000123412341234=2512101", "4000123412341234", ""},
        {"track 2 of 20 without ';'", "", "40001234123412349999", "4000123412341234", ""},
        {"track 2 of exactly 16", "", "4000123412341234", "4000123412341234", ""},
        {"';' near the end gives what is left", "", "4000123412341234;12", "12", ""},
        {"short track 1 and no track 2", "B40001", "", "40001", ""},
        {"one '^': the whole rest, untrimmed", "B4000123412341234^ PEREZ/JUAN ", "", "4000123412341234",
         " PEREZ/JUAN "},
        {"two '^': trimmed between them", "B4000^  GOMEZ/ANA  ^2512", "4000123412341234", "4000123412341234",
         "GOMEZ/ANA"},
        {"no '^'", "B4000123412341234", "4000123412341234", "4000123412341234", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(card_from_tracks(c.track1, c.track2), c.card) << c.what;
        EXPECT_EQ(holder_from_track1(c.track1), c.holder) << c.what;
    }
}

TEST(GatewayForm, BodiesByteForByte) {
    struct Case {
        const char* what;
        SaleForm form;
        std::string body;
    };
    const std::string tracks = "&track2=4000123412341234%3D2512&track1=B4000%5EPEREZ";
    // The commission is added to the amount and not sent as a tip: 1234.5 plus 25 gives 1,259.50.
    // CajaID 7 is padded to 007 in serial and 00000007 in ptid, and a longer number is not cut. An
    // empty store or track drops its field.
    const Case cases[] = {
        {"grouped amount, CajaID 7", {"", 1234.5, 25, 41, "B4000^PEREZ", "4000123412341234=2512", 7},
         "amount=1%2C259.50&tip=0&total=1%2C259.50&Id_transaction=41" + tracks + "&serial=001-001-007&ptid=00000007"
         "&operation_type=1"},
        {"store, half, CajaID 0", {"TIENDA 9", 0.5, 0, 1, "", "", 0},
         "id_store=TIENDA%209&amount=0.50&tip=0&total=0.50&Id_transaction=1&serial=001-001-000&ptid=00000000"
         "&operation_type=1"},
        {"millions rounded, wide CajaID", {"", 1234567.891, 0, 7, "", "4000123412341234", 123456789},
         "amount=1%2C234%2C567.89&tip=0&total=1%2C234%2C567.89&Id_transaction=7&track2=4000123412341234"
         "&serial=001-001-123456789&ptid=123456789&operation_type=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(sale_form_body(c.form), c.body) << c.what;
    // Rounding comes before grouping, so the thousands comma appears although 999.999 is below a
    // thousand.
    EXPECT_EQ(grouped_amount(999.999), "1,000.00");
    EXPECT_EQ(grouped_amount(100), "100.00");
    EXPECT_EQ(grouped_amount(-1234.5), "-1,234.50");
    // The width counts digits only; the sign is put in front of them.
    EXPECT_EQ(zero_padded(-7, 3), "-007");
}

TEST(GatewayForm, ApprovalRule) {
    struct Case {
        std::string message, authorization;
        bool approved;
    };
    // Approval needs APROBADA in capitals, not preceded by NO, and an authorization number as
    // well.
    const Case cases[] = {
        {"APROBADA", "A1", true},
        {"TRANSACCION APROBADA", "A1", true},
        {"NO APROBADA", "A1", false},
        {"TRANSACCION NO APROBADA", "A1", false},
        {"aprobada", "A1", false},
        {"APROBADA", "", false},
        {"", "A1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(approved_answer(c.message, c.authorization), c.approved) << c.message << "/" << c.authorization;
}

TEST(AirtimeTimeStamp, TwentyCharacters) {
    // The 45 milliseconds become 045 and two zeros follow: 8 digits of date, 6 of time, an
    // underscore and 5 more make 20.
    EXPECT_EQ(airtime::time_stamp({2026, 6, 5, 7, 8, 9, 45}), "20260605070809_04500");
    EXPECT_EQ(airtime::time_stamp({2026, 12, 31, 23, 59, 59, 999}).size(), 20u);
}

}  // namespace
}  // namespace zelvantas::payments::gateway
