// GetSchema, GetTableSchema, GetCommandSchema and GetDatasetScripts on both drivers.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>

#include "generic_fixture.hpp"
#include "platform/data/generic_operations.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

using SchemaDescription = GenericTest;

// Asks the schema operations for their XML on a pooled connection and compares the names,
// parameters and fields in it with the fixture's schema. Each test passes the returned text
// through parse, which checks the root element and its version, and then turns the nodes into
// plain lists with names_of and fields_of. A pugixml node is only a handle into its document, so
// the caller owns the document and must keep it alive while it uses the nodes.
pugi::xml_node parse(pugi::xml_document& doc, const std::string& xml, const char* root) {
    const pugi::xml_parse_result parsed = doc.load_string(xml.c_str());
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros need a function that returns void.
    // If the root is missing, the null node reads as an empty Version, so the next check fails
    // without a crash.
    EXPECT_TRUE(parsed) << parsed.description() << "\n" << xml;
    const pugi::xml_node node = doc.child(root);
    EXPECT_STREQ(node.attribute("Version").value(), "1");
    return node;
}

// Takes direct children only, in document order, so comparisons also check the order. A null
// parent gives an empty list.
std::vector<std::string> names_of(pugi::xml_node parent, const char* element) {
    std::vector<std::string> names;
    for (pugi::xml_node node : parent.children(element)) names.push_back(node.attribute("Name").value());
    return names;
}

std::vector<Column> fields_of(pugi::xml_node dataset) {
    std::vector<Column> fields;
    for (pugi::xml_node f : dataset.child("Fields").children("Field")) {
        FieldType type = FieldType::Text;
        // Finds the type by naming each code from 1 to 7 and comparing. A new field type needs a
        // higher bound here, as a name that matches none leaves Text.
        for (int code = 1; code <= 7; ++code)
            if (field_type_name(FieldType(code)) == f.attribute("Type").value()) type = FieldType(code);
        fields.push_back({f.attribute("Name").value(), type, f.attribute("Size").as_int()});
    }
    return fields;
}

TEST_P(SchemaDescription, TableSchemaGivesParametersAndFields) {
    Connection c = pool_->acquire();
    const std::vector<std::string> names = {"tipos", "dbo Reporte"};
    pugi::xml_document doc;
    const pugi::xml_node root = parse(doc, generic::GetTableSchema(c, names), "Schema");
    EXPECT_FALSE(root.child("Commands"));
    const pugi::xml_node datasets = root.child("Datasets");
    // Names are matched without regard to case but come back in the schema's spelling, in the
    // order of the request. The first_child and next_sibling steps below rely on that order.
    EXPECT_EQ(names_of(datasets, "Dataset"), (std::vector<std::string>{"Tipos", "dbo Reporte"}));
    const pugi::xml_node tipos = datasets.first_child();
    EXPECT_EQ(names_of(tipos.child("Parameters"), "Parameter"), std::vector<std::string>{"Desde"});
    EXPECT_EQ(fields_of(tipos), type_columns());
    EXPECT_EQ(fields_of(tipos.next_sibling()),
              (std::vector<Column>{{"Nombre", FieldType::Text, 0},
                                   {"SQL1", FieldType::Text, 0},
                                   {"SQL2", FieldType::Text, 0},
                                   {"Template", FieldType::Text, 0},
                                   {"CampoJoin", FieldType::Text, 30}}));
}

TEST_P(SchemaDescription, CommandSchemaGivesParameters) {
    Connection c = pool_->acquire();
    const std::vector<std::string> names = {"Update_dbo Reporte"};
    pugi::xml_document doc;
    const pugi::xml_node root = parse(doc, generic::GetCommandSchema(c, names), "Schema");
    EXPECT_FALSE(root.child("Datasets"));
    const pugi::xml_node command = root.child("Commands").child("Command");
    EXPECT_STREQ(command.attribute("Name").value(), "Update_dbo Reporte");
    EXPECT_EQ(names_of(command.child("Parameters"), "Parameter"),
              (std::vector<std::string>{"Nombre", "SQL1", "SQL2", "Template", "CampoJoin", "Old_Nombre"}));
}

TEST_P(SchemaDescription, SchemaListsEveryItemOrThoseOfTheFilter) {
    Connection c = pool_->acquire();
    pugi::xml_document all;
    const pugi::xml_node root = parse(all, generic::GetSchema(c, ""), "Schema");
    // Counts are compared with the schema itself, so items added to the fixture need no change
    // here.
    EXPECT_EQ(names_of(root.child("Datasets"), "Dataset").size(), schema().datasets().size());
    EXPECT_EQ(names_of(root.child("Commands"), "Command").size(), schema().commands().size());

    pugi::xml_document some;
    // The filter is split at commas: blanks around a name are dropped, the one inside it is kept,
    // and the empty entry after the last comma is ignored. One list selects both datasets and
    // commands.
    const pugi::xml_node filtered = parse(some, generic::GetSchema(c, " delete_dbo reporte ,Tipos,"), "Schema");
    EXPECT_EQ(names_of(filtered.child("Datasets"), "Dataset"), std::vector<std::string>{"Tipos"});
    EXPECT_EQ(names_of(filtered.child("Commands"), "Command"), std::vector<std::string>{"Delete_dbo Reporte"});
}

TEST_P(SchemaDescription, DatasetScriptsListTheDatasetsWithoutScripts) {
    Connection c = pool_->acquire();
    pugi::xml_document doc;
    const pugi::xml_node root = parse(doc, generic::GetDatasetScripts(c, "dbo reporte, Tipos"), "DatasetScripts");
    EXPECT_EQ(names_of(root, "Dataset"), (std::vector<std::string>{"dbo Reporte", "Tipos"}));
    // The Dataset element must have no content at all, so its first child is a null node.
    EXPECT_TRUE(root.first_child().first_child().empty());
}

// A request naming an item over and over would otherwise make a description many times the size of
// the schema, and describe the dataset's fields on the database each time.
TEST_P(SchemaDescription, AnItemNamedAgainIsDescribedOnce) {
    Connection c = pool_->acquire();
    // Repeats differ in case only, so they must be recognised by the same comparison that finds
    // the item. The first mention sets the place in the result.
    const std::vector<std::string> datasets = {"Tipos", "dbo Reporte", "tipos", "TIPOS"};
    const std::vector<std::string> commands = {"Update_dbo Reporte", "update_dbo reporte"};
    const std::vector<std::string> both = {"Tipos", "dbo Reporte"};
    // One document for each answer: loading another text into a document discards its tree, and
    // with it the nodes taken from it.
    pugi::xml_document schema, tables, command, scripts;
    const pugi::xml_node filtered =
        parse(schema, generic::GetSchema(c, "Tipos, tipos,delete_dbo reporte,Delete_dbo Reporte"), "Schema");
    EXPECT_EQ(names_of(filtered.child("Datasets"), "Dataset"), std::vector<std::string>{"Tipos"});
    EXPECT_EQ(names_of(filtered.child("Commands"), "Command"), std::vector<std::string>{"Delete_dbo Reporte"});
    EXPECT_EQ(names_of(parse(tables, generic::GetTableSchema(c, datasets), "Schema").child("Datasets"), "Dataset"),
              both);
    EXPECT_EQ(names_of(parse(command, generic::GetCommandSchema(c, commands), "Schema").child("Commands"), "Command"),
              std::vector<std::string>{"Update_dbo Reporte"});
    EXPECT_EQ(names_of(parse(scripts, generic::GetDatasetScripts(c, "Tipos,dbo reporte,tipos"), "DatasetScripts"),
                       "Dataset"),
              both);
}

TEST_P(SchemaDescription, UnknownNamesAreNotFound) {
    Connection c = pool_->acquire();
    const std::vector<std::string> unknown = {"Nada"};
    // The two filter and name-list forms are both covered. GetSchema also gets a known name before
    // the unknown one, so a single miss must refuse the whole request instead of describing the
    // rest.
    const std::vector<std::function<void()>> calls = {
        [&] { generic::GetSchema(c, "Tipos, Nada"); },
        [&] { generic::GetTableSchema(c, unknown); },
        [&] { generic::GetCommandSchema(c, unknown); },
        [&] { generic::GetDatasetScripts(c, "Nada"); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "described";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EDAException");
            EXPECT_NE(std::string(e.what()).find("\"Nada\" not found in the schema"), std::string::npos) << e.what();
        }
    }
}

// GoogleTest runs a TEST_P only through an instantiation. The alias gives these tests a suite name
// of their own on the shared fixture.
INSTANTIATE_TEST_SUITE_P(Drivers, SchemaDescription, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
