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

// SQLite's draw: the counter moved on, then read, or made when there was none, in one transaction
// (the caller's, or one of its own) so that no other draw comes between. spFolio's RETURNING would
// have SQLite gather its row in a temporary b-tree, which costs the writer more than the update and
// the read together, inside the hold that every write of the server waits for.
std::int32_t draw_on_sqlite(data::Connection& connection, std::string_view Campo, std::string_view Serie,
                            std::int32_t count) {
    std::optional<data::Transaction> own;
    if (!connection.in_transaction()) own.emplace(connection);
    std::int32_t first = 1;
    const auto counter = [&](auto statement) {
        statement.param("Campo", Campo).param("Serie", Serie).param("Cantidad", count);
        return statement;
    };
    if (counter(connection.command(data::commands::FolioAvanza)).execute() == 0) {
        counter(connection.command(data::commands::FolioNuevo)).execute();
    } else {
        data::Dataset drawn = counter(connection.dataset(data::datasets::FolioAvanzado));
        drawn.open();
        first = drawn.as_integer("Folio");
    }
    if (own) own->commit();
    return first;
}

// Draws `count` numbers. On PostgreSQL with the statement the schema describes for the key
// generator: on the caller's connection, or apart from its open transaction. (A transaction that
// has itself updated a counter's row would make a draw from that counter wait for it: only the key
// generator writes the counters inside transactions.)
std::int32_t draw(data::Connection& connection, std::string_view Campo, std::string_view Serie, std::int32_t count) {
    DoorCheck().text("Campo", Campo, kFolioCampoLength).text("Serie", Serie, kFolioSerieLength).raise_if_refused();
    if (connection.driver() == data::Driver::SQLite) return draw_on_sqlite(connection, Campo, Serie, count);
    std::optional<data::Connection> apart;
    if (connection.in_transaction()) apart.emplace(connection.apart());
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
