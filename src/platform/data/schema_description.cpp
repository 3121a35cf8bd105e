// GetSchema, GetTableSchema, GetCommandSchema and GetDatasetScripts: XML descriptions of the
// schema's items. The schema files name parameters but not their types, and declare no fields:
// the fields of a dataset are what the database describes for its statement.
#include <pugixml.hpp>

#include <algorithm>
#include <sstream>
#include <unordered_set>

#include "platform/data/generic_operations.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data::generic {
namespace {

constexpr int kDescriptionVersion = 1;

// The names of a request, each once: the first of those equal but for letter case, which name the
// same item. An item named over and over would otherwise be described each time, on the database
// too, and a short request could ask for a description many times the size of the schema.
std::vector<std::string> distinct_names(std::span<const std::string> names) {
    std::unordered_set<std::string_view, text::CaselessHash, text::CaselessEqual> seen;
    std::vector<std::string> out;
    for (const std::string& name : names)
        if (seen.insert(name).second) out.push_back(name);
    return out;
}

// The names of a comma-separated list, trimmed, each once.
std::vector<std::string> split_names(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view name = text::trim(list.substr(0, comma));
        if (!name.empty()) names.emplace_back(name);
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
    return distinct_names(names);
}

pugi::xml_node document_root(pugi::xml_document& doc, const char* name) {
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "utf-8";
    pugi::xml_node root = doc.append_child(name);
    root.append_attribute("Version") = kDescriptionVersion;
    return root;
}

std::string text_of(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

void add_parameters(pugi::xml_node parent, const SchemaItem& item) {
    pugi::xml_node parameters = parent.append_child("Parameters");
    for (const std::string& name : item.parameters())
        parameters.append_child("Parameter").append_attribute("Name") = name.c_str();
}

class Description {
public:
    explicit Description(Connection& connection) : connection_(connection) {
        root_ = document_root(doc_, "Schema");
    }

    void add_dataset(const SchemaItem& item) {
        if (!datasets_) datasets_ = root_.append_child("Datasets");
        pugi::xml_node node = datasets_.append_child("Dataset");
        node.append_attribute("Name") = item.name().c_str();
        add_parameters(node, item);
        pugi::xml_node fields = node.append_child("Fields");
        for (const Column& column : connection_.dataset(item.name()).describe()) {
            pugi::xml_node field = fields.append_child("Field");
            field.append_attribute("Name") = column.name.c_str();
            field.append_attribute("Type") = std::string(field_type_name(column.type)).c_str();
            field.append_attribute("Size") = column.size;
        }
    }

    void add_command(const SchemaItem& item) {
        if (!commands_) commands_ = root_.append_child("Commands");
        pugi::xml_node node = commands_.append_child("Command");
        node.append_attribute("Name") = item.name().c_str();
        add_parameters(node, item);
    }

    std::string text() const { return text_of(doc_); }

private:
    Connection& connection_;
    pugi::xml_document doc_;
    pugi::xml_node root_, datasets_, commands_;
};

}  // namespace

std::string GetSchema(Connection& connection, std::string_view filter) {
    const Schema& schema = connection.schema();
    Description description(connection);
    const std::vector<std::string> names = split_names(filter);
    if (names.empty()) {
        for (const SchemaItem* item : schema.datasets()) description.add_dataset(*item);
        for (const SchemaItem* item : schema.commands()) description.add_command(*item);
        return description.text();
    }
    // A name may be a dataset, a command or both; it must be one of them.
    const std::vector<const SchemaItem*> all_datasets = schema.datasets();
    const std::vector<const SchemaItem*> all_commands = schema.commands();
    const auto named = [](const std::vector<const SchemaItem*>& items, std::string_view name) {
        const auto found = std::find_if(items.begin(), items.end(), [&](const SchemaItem* item) {
            return text::iequals(item->name(), name);
        });
        return found == items.end() ? nullptr : *found;
    };
    std::vector<const SchemaItem*> datasets, commands;
    for (const std::string& name : names) {
        const SchemaItem* dataset = named(all_datasets, name);
        const SchemaItem* command = named(all_commands, name);
        if (!dataset && !command) schema.dataset(name);  // throws the not-found error
        if (dataset) datasets.push_back(dataset);
        if (command) commands.push_back(command);
    }
    for (const SchemaItem* item : datasets) description.add_dataset(*item);
    for (const SchemaItem* item : commands) description.add_command(*item);
    return description.text();
}

std::string GetTableSchema(Connection& connection, std::span<const std::string> names) {
    Description description(connection);
    for (const std::string& name : distinct_names(names)) description.add_dataset(connection.schema().dataset(name));
    return description.text();
}

std::string GetCommandSchema(Connection& connection, std::span<const std::string> names) {
    Description description(connection);
    for (const std::string& name : distinct_names(names)) description.add_command(connection.schema().command(name));
    return description.text();
}

std::string GetDatasetScripts(Connection& connection, std::string_view names) {
    pugi::xml_document doc;
    pugi::xml_node root = document_root(doc, "DatasetScripts");
    for (const std::string& name : split_names(names))
        root.append_child("Dataset").append_attribute("Name") =
            connection.schema().dataset(name).name().c_str();
    return text_of(doc);
}

}  // namespace zelvantas::data::generic
