// The type registry, the Guid text form and the members created on first access.
#include <set>

#include <gtest/gtest.h>

#include "LibraryTest_types.hpp"
#include "platform/remoting/guid.hpp"
#include "platform/remoting/type_registry.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::remoting {
namespace {

using namespace zelvantas::LibraryTest;

TEST(TypeRegistry, LookupIgnoresCaseAndFindsTheFirstRegistered) {
    unregister_types();  // other tests of this process may have registered them
    EXPECT_EQ(find_type("TPerson"), nullptr);
    // The twin differs from TPerson in case alone, so a lookup that ignores case has two
    // candidates, and the one registered earlier must win.
    const TypeInfo twin{"TPERSON", TypeKind::record, {}, {}};
    register_type(twin);
    register_types();
    register_types();  // already listed: nothing changes
    EXPECT_EQ(find_type("tperson"), &twin);
    EXPECT_EQ(find_type("AAddress"), &AAddress::remoting_type);
    // The registry hands back the address of this local, so it must be taken out before the test
    // returns. The same spelling then reaches TPerson, which was listed behind it.
    unregister_type(twin);
    EXPECT_EQ(find_type("TPERSON"), &TPerson::remoting_type);
    unregister_types();
    // One unregister_types() is enough after two register_types(): a second listing left behind
    // would still be found here.
    for (const auto* type : types()) EXPECT_EQ(find_type(type->name), nullptr) << type->name;
}

TEST(TypeRegistry, RecordsThenListsInDefinitionOrder) {
    std::vector<std::string_view> names;
    for (const auto* type : types()) names.push_back(type->name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"TAddress", "TPerson", "TAllTypes", "TOrdering", "TEmpty",
                                                    "AAddress", "AIntegers", "AStrings", "APeople"}));
}

TEST(TypeRegistry, FieldTablesKeepBothOrders) {
    const TypeInfo& t = TOrdering::remoting_type;
    std::vector<std::string_view> definition, wire;
    for (const auto& f : t.fields) definition.push_back(f.name);
    // wire_order holds indices into fields, so a single table of fields serves both orders.
    for (auto i : t.wire_order) wire.push_back(t.fields[i].name);
    EXPECT_EQ(definition, (std::vector<std::string_view>{"IVA", "Impuesto", "Note_A", "NoteB", "Venc1", "Venc0",
                                                         "FechaImpresion", "Fecha", "idTrans", "Accepted"}));
    // The expected order is that of the names folded to upper case. Impuesto precedes IVA because
    // M comes before V, and NoteB precedes Note_A because 'B' (0x42) is below '_' (0x5F); folding
    // to lower case would swap those two, as 'b' is 0x62.
    EXPECT_EQ(wire, (std::vector<std::string_view>{"Accepted", "Fecha", "FechaImpresion", "idTrans", "Impuesto",
                                                   "IVA", "NoteB", "Note_A", "Venc0", "Venc1"}));
    EXPECT_EQ(TPerson::remoting_type.fields[1].type_name, "TAddress");
}

TEST(Guid, TextFormAndWireLayout) {
    const Guid g = Guid::parse("{5730396e-2B5F-44B2-93E0-E78CC6C4624D}");
    // The first three groups are stored low byte first, so 5730396E becomes 6E 39 30 57 and 2B5F
    // becomes 5F 2B. The last two groups keep the order of the text.
    EXPECT_EQ(g.bytes, (std::array<std::uint8_t, 16>{0x6E, 0x39, 0x30, 0x57, 0x5F, 0x2B, 0xB2, 0x44, 0x93, 0xE0,
                                                     0xE7, 0x8C, 0xC6, 0xC4, 0x62, 0x4D}));
    EXPECT_EQ(g.to_string(), "{5730396E-2B5F-44B2-93E0-E78CC6C4624D}");
    EXPECT_TRUE(Guid{}.is_null());
    EXPECT_EQ(Guid{}.to_string(), "{00000000-0000-0000-0000-000000000000}");
    // In turn: no text, no braces, two digits short, a wrong separator and a digit that is not
    // hex.
    for (const char* bad : {"", "5730396E-2B5F-44B2-93E0-E78CC6C4624D", "{5730396E-2B5F-44B2-93E0-E78CC6C4624}",
                            "{5730396E+2B5F-44B2-93E0-E78CC6C4624D}", "{5730396G-2B5F-44B2-93E0-E78CC6C4624D}"}) {
        try {
            Guid::parse(bad);
            ADD_FAILURE() << bad;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EConvertError");
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid GUID value");
        }
    }
}

TEST(Guid, GeneratedAreRandomVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const Guid g = Guid::generate();
        EXPECT_FALSE(g.is_null());
        // Index 15 is the first digit of the third group, which holds the version: one brace,
        // eight digits, a dash, four digits and a dash come before it.
        EXPECT_EQ(g.to_string()[15], '4');
        EXPECT_EQ(Guid::parse(g.to_string()), g);
        seen.insert(g.to_string());
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(Nested, AbsentUntilCreatedAndCopiedDeeply) {
    TPerson a;
    const TPerson& view = a;
    EXPECT_EQ(view.Home->Number, 0);  // reading does not create
    EXPECT_FALSE(a.Home.has_value());
    a.Home->Number = 7;  // the first access through a non-const record creates it
    a.Addresses->push_back(TAddress{"N", 1});
    EXPECT_TRUE(a.Home.has_value());

    TPerson b = a;
    EXPECT_EQ(a, b);
    b.Home->Number = 8;
    (*b.Addresses)[0]->Street = "S";
    EXPECT_EQ(a.Home->Number, 7);
    EXPECT_EQ((*a.Addresses)[0]->Street, "N");
    EXPECT_NE(a, b);

    // Absent and present-but-empty are different values.
    TPerson c, d;
    // On a non-const record get() creates the member even though its result is dropped, so d now
    // holds a default Home where c has none.
    d.Home.get();
    EXPECT_NE(c, d);
    d.Home.reset();
    EXPECT_EQ(c, d);
}

}  // namespace
}  // namespace zelvantas::remoting
