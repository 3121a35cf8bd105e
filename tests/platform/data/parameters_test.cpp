#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/connection.hpp"
#include "platform/data/schema.hpp"

namespace zelvantas::data {
namespace {

const SchemaItem& command_of(const Schema& schema) { return schema.command("Fija"); }

Schema parse_command(std::string_view text) {
    const std::string file = "-- @command Fija\n" + std::string(text) + "\n";
    const std::vector<SchemaFile> files{{"test.sql", file}};
    return Schema::parse(files);
}

const Value kA{std::int64_t{1}};
const Value kB{std::string("x")};

// Each driver's placeholders take their parameters' values, whichever order the names first
// appear in and the parameters were set in, also where a driver's text leaves some out.
TEST(Parameters, EachDriversPlaceholdersTakeTheirParametersValues) {
    struct Case {
        std::string_view text;
        std::vector<Value> sqlite;
        std::vector<Value> postgresql;
    };
    const Case cases[] = {
        {"UPDATE T SET A = :A, B = :B", {kA, kB}, {kA, kB}},
        {"UPDATE T SET B = :B, A = :a WHERE B <> :b", {kB, kA}, {kB, kA}},
        {"-- @dialect sqlite\nUPDATE T SET A = :A, B = :B\n-- @dialect postgresql\nUPDATE T SET B = :B, A = :A",
         {kA, kB}, {kB, kA}},
        {"-- @dialect sqlite\nUPDATE T SET B = :B\n-- @dialect postgresql\nUPDATE T SET A = :A, B = :B",
         {kB}, {kA, kB}},
    };
    for (const Case& c : cases) {
        const Schema schema = parse_command(c.text);
        Parameters parameters(command_of(schema));
        parameters.set("b", kB);
        parameters.set("A", kA);
        EXPECT_EQ(parameters.bound(Driver::SQLite), c.sqlite) << c.text;
        EXPECT_EQ(parameters.bound(Driver::PostgreSQL), c.postgresql) << c.text;
    }
}

// A statement run again after a parameter is set anew binds the newest value, on both drivers,
// and a parameter not set is NULL.
TEST(Parameters, ValuesSetAgainAreBoundAgain) {
    const Schema schema = parse_command(
        "-- @dialect sqlite\nUPDATE T SET A = :A, B = :B\n-- @dialect postgresql\nUPDATE T SET B = :B, A = :A");
    Parameters parameters(command_of(schema));
    parameters.set("A", kA);
    EXPECT_EQ(parameters.bound(Driver::SQLite), (std::vector<Value>{kA, Value{}}));
    EXPECT_EQ(parameters.bound(Driver::PostgreSQL), (std::vector<Value>{Value{}, kA}));
    parameters.set("B", kB);
    parameters.set("a", Value{2.5});
    EXPECT_EQ(parameters.bound(Driver::SQLite), (std::vector<Value>{Value{2.5}, kB}));
    EXPECT_EQ(parameters.bound(Driver::PostgreSQL), (std::vector<Value>{kB, Value{2.5}}));
}

}  // namespace
}  // namespace zelvantas::data
