#include "runtime/key_generator.hpp"

#include "schema_names.hpp"

namespace zelvantas::runtime {

std::int32_t Folio(data::Connection& connection, std::string_view Campo, std::string_view Serie) {
    data::Dataset folio = connection.dataset(data::datasets::spFolio);
    folio.param("Campo", Campo).param("Serie", Serie).open();
    return folio.as_integer("Folio");
}

std::int32_t Folio(CallContext& context, const std::string& Campo, const std::string& Serie) {
    return Folio(context.connection(), Campo, Serie);
}

}  // namespace zelvantas::runtime
