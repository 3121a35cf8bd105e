/*
 * Checks how the value_as functions read a Value as text, integer, double, boolean or date. The
 * first test feeds them the same data as text and as typed values, the second a null, and the
 * third input they must refuse with an EConvertError. The tests share no state.
 */
#include "platform/data/value.hpp"

#include <gtest/gtest.h>

#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::data {
namespace {

// PostgreSQL hands every field over as text, SQLite as typed values: both must read alike.
TEST(Value, TextAndTypedValuesReadAlike) {
    EXPECT_EQ(value_as_integer(Value(std::string(" 42 "))), 42);
    EXPECT_EQ(value_as_integer(Value(std::int64_t{42})), 42);
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where rounding to even would
    // give 2 and -2.
    EXPECT_EQ(value_as_integer(Value(std::string("2.5"))), 3);
    EXPECT_EQ(value_as_integer(Value(-2.5)), -3);
    EXPECT_DOUBLE_EQ(value_as_double(Value(std::string("1234.5678"))), 1234.5678);
    EXPECT_DOUBLE_EQ(value_as_double(Value(std::int64_t{7})), 7.0);
    EXPECT_EQ(value_as_text(Value(0.1)), "0.1");
    EXPECT_EQ(value_as_text(Value(std::int64_t{-9})), "-9");
    EXPECT_TRUE(value_as_boolean(Value(std::string("1"))));
    EXPECT_FALSE(value_as_boolean(Value(std::int64_t{0})));
    const double ole = to_ole_date({2024, 2, 29, 13, 45, 30, 250});
    // The digits after the point are a fraction of a second, so .25 and .250000 both mean 250
    // milliseconds.
    EXPECT_DOUBLE_EQ(value_as_date_time(Value(std::string("2024-02-29 13:45:30.25"))), ole);
    EXPECT_DOUBLE_EQ(value_as_date_time(Value(std::string("2024-02-29 13:45:30.250000"))), ole);
}

// A default-constructed Value is null, and reading it yields the empty or zero value of the type
// asked for instead of an error.
TEST(Value, NullReadsAsEmpty) {
    const Value null;
    EXPECT_EQ(value_as_text(null), "");
    EXPECT_EQ(value_as_integer(null), 0);
    EXPECT_EQ(value_as_double(null), 0.0);
    EXPECT_EQ(value_as_date_time(null), 0.0);
    EXPECT_FALSE(value_as_boolean(null));
}

TEST(Value, WhatIsNoNumberOrDateIsAConversionError) {
    struct Case {
        std::function<void()> read;
        std::string message;
    };
    // 3000000000 is a well-formed number but exceeds 2147483647, the largest 32-bit signed
    // integer, and is refused with the same wording as "12a".
    const Case cases[] = {
        {[] { value_as_integer(Value(std::string("12a"))); }, "'12a' is not a valid integer value"},
        {[] { value_as_integer(Value(std::int64_t{3'000'000'000})); }, "'3000000000' is not a valid integer value"},
        {[] { value_as_double(Value(std::string("x"))); }, "'x' is not a valid floating point value"},
        {[] { value_as_date_time(Value(std::string("ayer"))); }, "'ayer' is not a valid date and time"},
    };
    for (const Case& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EConvertError");
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace zelvantas::data
