/*
 * Keeps one parsed schema for the process; a parse that throws is tried again at the next call.
 */
#include "platform/data/embedded_schema.hpp"

namespace zelvantas::data {

const Schema& embedded_schema() {
    static const Schema schema = Schema::parse(embedded_schema_files());
    return schema;
}

}  // namespace zelvantas::data
