// The generated wire order of every record against the orders written out by hand beside this
// test (copied from the record descriptions, not computed).
#include <gtest/gtest.h>

#include <algorithm>

#include "LibraryZelvantas_types.hpp"
#include "platform/remoting/type_registry.hpp"
#include "support/stated_wire_orders.hpp"

namespace zelvantas {
namespace {

// The name has to match exactly, unlike in the registry's lookup. The result is null for an
// unknown name.
const remoting::TypeInfo* generated_type(const std::string& name) {
    for (const remoting::TypeInfo* type : LibraryZelvantas::types())
        if (type->name == name) return type;
    return nullptr;
}

TEST(WireOrder, GeneratedOrderIsTheStatedOrderOfEveryRecord) {
    const auto orders = testing::read_stated_wire_orders("interface/stated_wire_orders.txt");
    // An empty or cut-off file would let the loop below pass without comparing much.
    EXPECT_GT(orders.size(), 70u);
    for (const auto& order : orders) {
        const remoting::TypeInfo* type = generated_type(order.record);
        ASSERT_NE(type, nullptr) << order.record;
        EXPECT_EQ(testing::generated_wire_order(*type), order.fields) << order.record;
    }
}

// Ignoring case, "Impuesto" precedes "IVA" because M comes before V; by byte value the capital V
// (0x56) would precede the small m (0x6D). "Fecha" is a prefix of "FechaImpresion", and the
// shorter name goes first.
TEST(WireOrder, CaseInsensitiveOrderPutsImpuestoBeforeIVA) {
    const auto order = testing::generated_wire_order(*generated_type("TFactura"));
    const auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    EXPECT_LT(at("Impuesto"), at("IVA"));
    EXPECT_LT(at("Fecha"), at("FechaImpresion"));
}

TEST(WireOrder, RegistrationFindsTypesIgnoringCase) {
    LibraryZelvantas::register_types();
    const remoting::TypeInfo* type = remoting::find_type("tconsumo");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->name, "TConsumo");
    // The sum is 88 records, 23 lists and the 6 data service types, 117 in all.
    EXPECT_EQ(LibraryZelvantas::types().size(), 88u + 23u + 6u);
    // The registry outlives this test, so the types are taken out again.
    LibraryZelvantas::unregister_types();
    EXPECT_EQ(remoting::find_type("TConsumo"), nullptr);
}

}  // namespace
}  // namespace zelvantas
