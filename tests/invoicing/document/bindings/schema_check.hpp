#pragma once
// Validates a document in-process against one of the tax authority's schemas in the test data.
#include <libxml/xmlschemas.h>

#include <memory>
#include <string>

#include "invoicing/document/bindings/xml_document.hpp"
#include "support/test_data.hpp"

namespace zelvantas::testing {

// The validator's messages, one a line; empty when `document` is valid against the schema at
// `schema` (a path under the test data, for instance "sat/wrappers/cfdv32-all.xsd").
inline std::string schema_errors(const invoicing::XmlDocument& document, const std::string& schema) {
    std::string errors;
    const auto collect = [](void* sink, xmlErrorPtr error) {
        if (error && error->message) *static_cast<std::string*>(sink) += error->message;
    };
    const std::string path = test_data_file(schema);
    std::unique_ptr<xmlSchemaParserCtxt, decltype(&xmlSchemaFreeParserCtxt)> parser(
        xmlSchemaNewParserCtxt(path.c_str()), xmlSchemaFreeParserCtxt);
    xmlSchemaSetParserStructuredErrors(parser.get(), collect, &errors);
    std::unique_ptr<xmlSchema, decltype(&xmlSchemaFree)> parsed(xmlSchemaParse(parser.get()), xmlSchemaFree);
    if (!parsed) return "cannot read the schema " + path + ": " + errors;
    std::unique_ptr<xmlSchemaValidCtxt, decltype(&xmlSchemaFreeValidCtxt)> validator(
        xmlSchemaNewValidCtxt(parsed.get()), xmlSchemaFreeValidCtxt);
    xmlSchemaSetValidStructuredErrors(validator.get(), collect, &errors);
    const int result = xmlSchemaValidateDoc(validator.get(), document.handle());
    if (result != 0 && errors.empty()) errors = "invalid (" + std::to_string(result) + ")";
    return errors;
}

}  // namespace zelvantas::testing
