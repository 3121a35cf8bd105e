#pragma once
// The operations of the server's services as the service definition states them: for each one,
// the types of the parameters that a request carries (In and InOut, in definition order), and the
// list and enumeration types those name. Read from the definition text built into the server, so
// an operation added to the definition is fuzzed without a change here.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelvantas::fuzzing {

struct ParameterSignature {
    std::string name;
    std::string type;  // the DataType as the definition spells it
};

struct OperationSignature {
    std::string service;
    std::string name;
    std::vector<ParameterSignature> request;  // In and InOut parameters, in definition order
};

struct ServiceCatalogue {
    // Every operation of every service that is not abstract, the ancestors' operations included.
    std::vector<OperationSignature> operations;
    // List type -> its element type; enumeration type -> its number of values. Keys in upper case.
    std::map<std::string, std::string> list_elements;
    std::map<std::string, int> enum_sizes;
};

// Reads `definition` (the XML of a service definition); a document it cannot read throws.
ServiceCatalogue read_service_catalogue(std::string_view definition);

// `name` in upper case (ASCII letters only), as the catalogue keys types.
std::string type_key(std::string_view name);

}  // namespace zelvantas::fuzzing
