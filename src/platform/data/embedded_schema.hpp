#pragma once
// The schema built into the executable from schema/*.sql.
#include <span>

#include "platform/data/schema.hpp"

namespace zelvantas::data {

// The files as they were at build time: "tables.sql" first, then the others by name.
std::span<const SchemaFile> embedded_schema_files();
// Those files parsed, once, on first use.
const Schema& embedded_schema();

}  // namespace zelvantas::data
