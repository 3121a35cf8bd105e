#include "runtime/key_generator.hpp"

#include "runtime/door_checks.hpp"
#include "schema_names.hpp"

namespace zelvantas::runtime {

namespace {

// A counter's name and series are the table's key: longer ones are refused, nothing drawn.
constexpr std::size_t kFolioCampoLength = 50;
constexpr std::size_t kFolioSerieLength = 5;

}  // namespace

std::int32_t Folio(data::Connection& connection, std::string_view Campo, std::string_view Serie) {
    DoorCheck().text("Campo", Campo, kFolioCampoLength).text("Serie", Serie, kFolioSerieLength).raise_if_refused();
    data::Dataset folio = connection.dataset(data::datasets::spFolio);
    folio.param("Campo", Campo).param("Serie", Serie).open();
    return folio.as_integer("Folio");
}

std::int32_t Folio(CallContext& context, const std::string& Campo, const std::string& Serie) {
    return Folio(context.connection(), Campo, Serie);
}

}  // namespace zelvantas::runtime
