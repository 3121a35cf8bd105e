#include "runtime/key_generator.hpp"

#include <optional>

#include "platform/system/error.hpp"
#include "runtime/door_checks.hpp"
#include "schema_names.hpp"

namespace zelvantas::runtime {

namespace {

// A counter's name and series are the table's key: longer ones are refused, nothing drawn.
constexpr std::size_t kFolioCampoLength = 50;
constexpr std::size_t kFolioSerieLength = 5;

// Draws `count` numbers, one with the statement the schema describes for the key generator: on the
// caller's connection, or apart from its open transaction on PostgreSQL. (A transaction that has
// itself updated a counter's row would make a draw from that counter wait for it: only the key
// generator writes the counters inside transactions.)
std::int32_t draw(data::Connection& connection, std::string_view Campo, std::string_view Serie, std::int32_t count) {
    DoorCheck().text("Campo", Campo, kFolioCampoLength).text("Serie", Serie, kFolioSerieLength).raise_if_refused();
    std::optional<data::Connection> apart;
    if (connection.driver() == data::Driver::PostgreSQL && connection.in_transaction()) apart.emplace(connection.apart());
    data::Connection& on = apart ? *apart : connection;
    data::Dataset folio = on.dataset(count == 1 ? data::datasets::spFolio : data::datasets::spFolioBloque);
    folio.param("Campo", Campo).param("Serie", Serie);
    if (count != 1) folio.param("Cantidad", count);
    folio.open();
    return folio.as_integer("Folio");
}

}  // namespace

std::int32_t Folio(data::Connection& connection, std::string_view Campo, std::string_view Serie) {
    return draw(connection, Campo, Serie, 1);
}

std::int32_t Folio(CallContext& context, const std::string& Campo, const std::string& Serie) {
    return Folio(context.connection(), Campo, Serie);
}

std::int32_t FolioBlock(data::Connection& connection, std::string_view Campo, std::string_view Serie,
                        std::int32_t count) {
    if (count < 1) throw Error("EArgumentException", "A block of keys holds at least one number");
    return draw(connection, Campo, Serie, count);
}

KeyAhead::KeyAhead(data::Connection& connection, std::string_view Campo) : connection_(connection), campo_(Campo) {
    DoorCheck().text("Campo", Campo, kFolioCampoLength).raise_if_refused();
    if (connection.driver() != data::Driver::PostgreSQL || connection.in_transaction()) return;
    ahead_.emplace(connection.dataset(data::datasets::spFolio));
    ahead_->param("Campo", Campo).param("Serie", "").send();
}

std::int32_t KeyAhead::get() {
    if (!ahead_) return Folio(connection_, campo_, "");
    return ahead_->as_integer("Folio");
}

}  // namespace zelvantas::runtime
