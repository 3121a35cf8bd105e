#pragma once
// The wire orders written out by hand beside the tests ("Record: Field1 Field2 ..."), copied from
// the record descriptions, and the order the generator computed for a registered type.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/remoting/type_registry.hpp"
#include "support/test_data.hpp"

namespace zelvantas::testing {

struct StatedWireOrder {
    std::string record;
    std::vector<std::string> fields;
};

// Reads tests/<relative> below the source root that CTest names in ZELVANTAS_TEST_SOURCE.
inline std::vector<StatedWireOrder> read_stated_wire_orders(const std::string& relative) {
    std::ifstream in(source_file("tests/" + relative));
    if (!in) throw std::runtime_error(relative + " not found");
    std::vector<StatedWireOrder> orders;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) throw std::runtime_error("no ':' in " + line);
        StatedWireOrder order{line.substr(0, colon), {}};
        std::istringstream words(line.substr(colon + 1));
        for (std::string field; words >> field;) order.fields.push_back(field);
        orders.push_back(std::move(order));
    }
    return orders;
}

inline std::vector<std::string> generated_wire_order(const remoting::TypeInfo& type) {
    std::vector<std::string> names;
    for (std::uint16_t index : type.wire_order) names.emplace_back(type.fields[index].name);
    return names;
}

}  // namespace zelvantas::testing
