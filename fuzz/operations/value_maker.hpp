#pragma once
// Writes a request's arguments from the fuzzer's bytes: one well-typed value per parameter, walked
// from the parameter's type in the service definition (records field by field in wire order, lists
// element by element). Integers and texts are often taken from the fleet fixture's own values, so
// that calls reach its customers, vehicles, cards and stations rather than only missing rows.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/remoting/message_writer.hpp"
#include "service_catalogue.hpp"

namespace zelvantas::fuzzing {

// The numbers and quoted texts of the fixture's SQL.
struct FixtureValues {
    std::vector<std::int64_t> numbers;
    std::vector<double> amounts;
    std::vector<std::string> texts;
};
FixtureValues read_fixture_values(std::string_view sql);

class ValueMaker {
public:
    ValueMaker(const ServiceCatalogue& catalogue, const FixtureValues& fixture, FuzzedDataProvider& input)
        : catalogue_(catalogue), fixture_(fixture), input_(input) {}

    // Writes a value of the definition type `type`.
    void write(remoting::MessageWriter& writer, std::string_view type, int depth = 0);

private:
    std::int64_t integer(std::int64_t low, std::int64_t high);
    double amount();
    double date();
    std::string text();
    void write_variant(remoting::MessageWriter& writer);

    const ServiceCatalogue& catalogue_;
    const FixtureValues& fixture_;
    FuzzedDataProvider& input_;
};

}  // namespace zelvantas::fuzzing
