#include "runtime/key_generator.hpp"

namespace zelvantas {

std::int32_t Folio(data::Connection& connection, std::string_view Campo, std::string_view Serie) {
    data::Dataset folio = connection.dataset("spFolio");
    folio.param("Campo", Campo).param("Serie", Serie).open();
    return folio.as_integer("Folio");
}

}  // namespace zelvantas
