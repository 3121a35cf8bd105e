/*
 * Checks the tests that arguments go through before they are used: amounts, whole cents, dates,
 * and text lengths. Plain functions answer for a single value, while DoorCheck chains several
 * checks and remembers the first refusal as a message. It converts to true as long as nothing was
 * refused, and throws when raise_if_refused is called on a refusal.
 */
#include "runtime/door_checks.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::runtime {
namespace {

// NaN compares false with every number, so a check that merely looks for values beyond a limit
// would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DoorChecks, AmountsFitAMoneyColumn) {
    struct Case { double value; bool amount; bool positive; };
    // The limit holds for both signs, and fifteen digits before the point are the most that pass.
    // Zero, also as -0.0, is an amount without being a positive one.
    const Case cases[] = {
        {kNaN, false, false},
        {kInf, false, false},
        {-kInf, false, false},
        {1e20, false, false},
        {-1e20, false, false},
        {1e15, false, false},               // 16 digits before the point
        {999'999'999'999'999.0, true, true},
        {-999'999'999'999'999.0, true, false},
        {0, true, false},
        {-0.0, true, false},
        {-5, true, false},
        {0.0001, true, true},
        {1000, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_amount(c.value), c.amount) << c.value;
        EXPECT_EQ(is_positive_amount(c.value), c.positive) << c.value;
    }
}

TEST(DoorChecks, AmountsSentToABankAreWholeCents) {
    // Decimal amounts as a double holds them: 0.07 * 100 is 7.000000000000001, 1234.56 * 100 is
    // 123455.99999999999, and each is still whole cents.
    struct Case { double value; bool cents; };
    // The check needs a tolerance that is neither too tight nor too wide. Near 1e12 neighbouring
    // doubles lie about 0.0001 apart, so 999'999'999'999.99 may be off by a small part of a cent
    // and must pass, while 12.3401, just a hundredth of a cent away from 1234 cents, must not.
    const Case cases[] = {
        {0.07, true},     {0.29, true},          {39.99, true},   {1234.56, true},
        {0, true},        {-12.34, true},        {999'999'999'999.99, true},
        {39.995, false},  {100.005, false},      {0.001, false},  {0.009, false},
        {-0.005, false},  {12.3401, false},      {999'999'999'999.995, false}, {kNaN, false},
    };
    for (const Case& c : cases) {
        const DoorCheck door = DoorCheck().cents("Total", c.value);
        EXPECT_EQ(static_cast<bool>(door), c.cents) << c.value << " " << door.refusal();
    }
    EXPECT_EQ(DoorCheck().cents("Total", 39.995).refusal(), "Total 39.995 has more than two decimals");
}

TEST(DoorChecks, StoredDatesLieInTheYearsOneToNineThousandNineHundredNinetyNine) {
    // The last millisecond of the year must still pass, so the upper bound is the next whole day,
    // 2958466, with that day itself excluded.
    const double last = to_ole_date({.year = 9999, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 59,
                                     .millisecond = 999});
    // Days count from 1899-12-30, which makes this -693593. Below zero the whole part names the
    // day and the size of the fraction gives the time, so -693593.999 is still 1 January. A plain
    // comparison with this value would refuse every later time of that day.
    const double first = to_ole_date({.year = 1, .month = 1, .day = 1});
    struct Case { double ole; bool stored; };
    const Case cases[] = {
        {0, true},                 // 1899-12-30, the empty date of the records
        {45000.5, true},
        {2958465, true},           // 9999-12-31
        {last, true},
        {2958466, false},          // 10000-01-01
        {first, true},
        {first - 0.999, true},     // 0001-01-01 23:58: the time of a date before 1899 runs forward
        {first - 1, false},        // the last day of the year 0
        {1e10, false},
        {-1e10, false},
        {kNaN, false},
        {kInf, false},
        {-kInf, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_stored_date(c.ole), c.stored) << c.ole;
}

TEST(DoorChecks, TextsAreCountedAndCutByCharacters) {
    // 21 characters in 41 bytes. A cut after 16 bytes would split the eighth ñ in two and leave
    // invalid UTF-8.
    std::string a_and_20_enes = "A";
    for (int i = 0; i < 20; ++i) a_and_20_enes += "ñ";
    struct Case { std::string text; std::size_t cut; std::size_t characters; std::string first; };
    // A limit of zero gives an empty text, and one beyond the length returns the text whole.
    const Case cases[] = {
        {"", 16, 0, ""},
        {"1234567890123456789", 16, 19, "1234567890123456"},
        {a_and_20_enes, 16, 21, "Añññññññññññññññ"},
        {"ñ€𝄞x", 3, 4, "ñ€𝄞"},          // two, three and four bytes
        {"ñ€𝄞x", 2, 4, "ñ€"},
        {"abc", 0, 3, ""},
        {"abc", 10, 3, "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(character_count(c.text), c.characters) << c.text;
        EXPECT_EQ(first_characters(c.text, c.cut), c.first) << c.text;
    }
}

TEST(DoorChecks, TheFirstFailingArgumentIsTheRefusal) {
    struct Case { DoorCheck check; std::string refusal; };
    // Order decides the message: in the second row both arguments are wrong, yet Cargo alone is
    // reported. Within one check the range comes before the sign, so 1e20 and -inf are refused as
    // invalid amounts. Text limits are inclusive and count characters: five ñ fit in 5. The last
    // row shows that a fourth argument to column replaces the column's name in the message.
    const Case cases[] = {
        {DoorCheck().amount("Cargo", 12.5).positive("Importe", 3).date("Fecha", 45000).text("Serie", "AB", 5), ""},
        {DoorCheck().amount("Cargo", kNaN).positive("Importe", -5), "Cargo nan is not a valid amount"},
        {DoorCheck().amount("Abono", kInf), "Abono inf is not a valid amount"},
        {DoorCheck().amount("Cargo", 0).positive("Importe", -5), "Importe -5 is not greater than zero"},
        {DoorCheck().positive("Importe", 0), "Importe 0 is not greater than zero"},
        {DoorCheck().positive("Importe", 1e20), "Importe 1e+20 is not a valid amount"},
        {DoorCheck().not_negative("Saldo", 0).not_negative("Saldo", -0.01), "Saldo -0.01 is less than zero"},
        {DoorCheck().not_negative("Saldo", -kInf), "Saldo -inf is not a valid amount"},
        {DoorCheck().date("FechaCarga", 2958466),
         "FechaCarga 2958466 is not a date between 0001-01-01 and 9999-12-31"},
        {DoorCheck().text("Campo", std::string(51, 'x'), 50), "Campo has 51 characters, more than the 50 it may have"},
        {DoorCheck().text("Serie", "ñññññ", 5), ""},
        // A column's size is the one its table declares (Movimiento.Referencia VARCHAR(100)).
        {DoorCheck().column("Movimiento", "Referencia", std::string(100, 'x')), ""},
        {DoorCheck().column("Movimiento", "Referencia", std::string(101, 'x')),
         "Referencia has 101 characters, more than the 100 it may have"},
        {DoorCheck().column("Cupon", "Referencia", std::string(51, 'x'), "ReferenciaCupon"),
         "ReferenciaCupon has 51 characters, more than the 50 it may have"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.check.refusal(), c.refusal);
        EXPECT_EQ(static_cast<bool>(c.check), c.refusal.empty()) << c.refusal;
    }
}

TEST(DoorChecks, ColumnsAreNamedByTableAndCutToTheirSize) {
    EXPECT_EQ(column_size("Bitacora", "Tabla"), 50u);
    // 49 x and two ñ make 51 characters; the cut at 50 keeps one whole ñ, although the result
    // takes 51 bytes.
    EXPECT_EQ(fit_to_column("Factura", "NumCtaPago", std::string(49, 'x') + "ññ"), std::string(49, 'x') + "ñ");
    // A column of no declared size is a mistake of the code that names it.
    EXPECT_THROW(DoorCheck().column("Folio", "Campo", "x"), Error);
}

TEST(DoorChecks, ARefusalRaisesOnlyWhenAsked) {
    EXPECT_NO_THROW(DoorCheck().amount("Cargo", 1).raise_if_refused());
    try {
        // The chain itself does not throw on NaN; it records the refusal, and the error raised
        // here carries that same text.
        DoorCheck().amount("Cargo", kNaN).raise_if_refused();
        FAIL() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EArgumentException");
        EXPECT_STREQ(e.what(), "Cargo nan is not a valid amount");
    }
}

}  // namespace
}  // namespace zelvantas::runtime
