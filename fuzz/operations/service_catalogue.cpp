/*
 * Turns the XML service definition into flat tables that the fuzzer can draw from.
 * read_service_catalogue() first records the list and enumeration types, then indexes the services
 * by name, and last walks each concrete service's ancestor chain, where add_operations() appends
 * one signature per operation. Type and service names are looked up through type_key(), so a
 * difference in letter case does not matter.
 */
#include "service_catalogue.hpp"

#include <pugixml.hpp>

#include <stdexcept>

namespace zelvantas::fuzzing {

// Changes only a to z, whatever the locale: "AnsiString" becomes "ANSISTRING", and bytes outside
// ASCII stay as they are.
std::string type_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

namespace {

// The request parameters of `service`'s own operations, added to `out`.
void add_operations(const pugi::xml_node& service, const std::string& service_name,
                    std::vector<OperationSignature>& out) {
    // A missing element gives pugixml's null node, which has no children, so the loops simply do
    // not run.
    for (const pugi::xml_node& interface : service.child("Interfaces").children("Interface")) {
        for (const pugi::xml_node& operation : interface.child("Operations").children("Operation")) {
            // An inherited operation is filed under the concrete service being listed, not under
            // the ancestor that declares it.
            OperationSignature signature{service_name, operation.attribute("Name").value(), {}};
            for (const pugi::xml_node& parameter : operation.child("Parameters").children("Parameter")) {
                const std::string_view flag = parameter.attribute("Flag").value();
                if (flag == "In" || flag == "InOut")
                    signature.request.push_back(
                        {parameter.attribute("Name").value(), parameter.attribute("DataType").value()});
            }
            out.push_back(std::move(signature));
        }
    }
}

}  // namespace

ServiceCatalogue read_service_catalogue(std::string_view definition) {
    pugi::xml_document document;
    if (!document.load_buffer(definition.data(), definition.size()))
        throw std::runtime_error("the service definition is not well-formed XML");
    const pugi::xml_node library = document.child("Library");
    ServiceCatalogue catalogue;
    for (const pugi::xml_node& list : library.child("Arrays").children("Array"))
        catalogue.list_elements[type_key(list.attribute("Name").value())] =
            list.child("ElementType").attribute("DataType").value();
    for (const pugi::xml_node& enumeration : library.child("Enums").children("Enum")) {
        // Only the count is kept: three values give 3, which ValueMaker turns into the ordinals 0
        // to 2.
        int values = 0;
        for ([[maybe_unused]] const pugi::xml_node& value : enumeration.child("EnumValues").children("EnumValue")) ++values;
        catalogue.enum_sizes[type_key(enumeration.attribute("Name").value())] = values;
    }

    // All services are indexed before any chain is walked, so an ancestor may be abstract or stand
    // later in the document.
    std::map<std::string, pugi::xml_node> services;
    for (const pugi::xml_node& service : library.child("Services").children("Service"))
        services[type_key(service.attribute("Name").value())] = service;
    for (const pugi::xml_node& service : library.child("Services").children("Service")) {
        if (service.attribute("Abstract").as_bool()) continue;
        const std::string name = service.attribute("Name").value();
        // The ancestors' operations first, as the service's interface lists them.
        std::vector<pugi::xml_node> chain{service};
        // A service without the attribute yields a null pointer, which ends the walk; an ancestor
        // that is not in the index ends it too.
        while (const char* ancestor = chain.front().attribute("Ancestor").as_string(nullptr)) {
            const auto found = services.find(type_key(ancestor));
            if (found == services.end()) break;
            // Inserting at the front puts the farthest ancestor first: for C derived from B
            // derived from A, the chain ends as A, B, C.
            chain.insert(chain.begin(), found->second);
        }
        for (const pugi::xml_node& link : chain) add_operations(link, name, catalogue.operations);
    }
    return catalogue;
}

}  // namespace zelvantas::fuzzing
