// The generated wire order of every record against the orders written out by hand beside this
// test (copied from the record descriptions, not computed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "LibraryZelvantas_types.hpp"
#include "platform/remoting/type_registry.hpp"

namespace zelvantas {
namespace {

std::vector<std::string> generated_wire_order(const remoting::TypeInfo& type) {
    std::vector<std::string> names;
    for (std::uint16_t index : type.wire_order) names.emplace_back(type.fields[index].name);
    return names;
}

const remoting::TypeInfo* generated_type(const std::string& name) {
    for (const remoting::TypeInfo* type : LibraryZelvantas::types())
        if (type->name == name) return type;
    return nullptr;
}

TEST(WireOrder, GeneratedOrderIsTheStatedOrderOfEveryRecord) {
    const char* source = std::getenv("ZELVANTAS_TEST_SOURCE");
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/tests/interface/stated_wire_orders.txt");
    ASSERT_TRUE(in) << "stated_wire_orders.txt not found";
    int records = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') continue;
        const auto colon = line.find(':');
        ASSERT_NE(colon, std::string::npos) << line;
        const std::string name = line.substr(0, colon);
        std::istringstream fields(line.substr(colon + 1));
        std::vector<std::string> stated;
        for (std::string field; fields >> field;) stated.push_back(field);
        const remoting::TypeInfo* type = generated_type(name);
        ASSERT_NE(type, nullptr) << name;
        EXPECT_EQ(generated_wire_order(*type), stated) << name;
        ++records;
    }
    EXPECT_GT(records, 70);
}

TEST(WireOrder, CaseInsensitiveOrderPutsImpuestoBeforeIVA) {
    const auto order = generated_wire_order(*generated_type("TFactura"));
    const auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    EXPECT_LT(at("Impuesto"), at("IVA"));
    EXPECT_LT(at("Fecha"), at("FechaImpresion"));
}

TEST(WireOrder, RegistrationFindsTypesIgnoringCase) {
    LibraryZelvantas::register_types();
    const remoting::TypeInfo* type = remoting::find_type("tconsumo");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->name, "TConsumo");
    EXPECT_EQ(LibraryZelvantas::types().size(), 88u + 23u + 6u);
    LibraryZelvantas::unregister_types();
    EXPECT_EQ(remoting::find_type("TConsumo"), nullptr);
}

}  // namespace
}  // namespace zelvantas
