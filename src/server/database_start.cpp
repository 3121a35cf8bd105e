#include "server/database_start.hpp"

#include <fmt/format.h>

#include <exception>
#include <string>

#include "platform/system/error.hpp"
#include "schema_names.hpp"

namespace zelvantas::server {
namespace {

// The cards with more than one pending card authorisation, one line per card; empty when there
// is none (or the table cannot be read).
std::string cards_held_twice(data::Connection& connection) {
    std::string cards;
    try {
        auto rows = connection.dataset(data::datasets::spAutorizacionesTarjetaRepetidas);
        std::string card, keys;
        const auto flush = [&] {
            if (!card.empty()) cards += fmt::format("\n  {}: AutorizacionID {}", card, keys);
        };
        for (rows.open(); !rows.eof(); rows.next()) {
            const std::string this_card =
                fmt::format("ClienteID {}, VehiculoID {}, GasolineroID {}", rows.as_integer("ClienteID"),
                            rows.as_integer("VehiculoID"), rows.as_integer("GasolineroID"));
            if (this_card != card) {
                flush();
                card = this_card;
                keys.clear();
            }
            keys += (keys.empty() ? "" : ", ") + std::to_string(rows.as_integer("AutorizacionID"));
        }
        flush();
    } catch (const std::exception&) {
        return {};
    }
    return cards;
}

}  // namespace

std::string prepare_database(data::Pool& pool) {
    data::Connection connection = pool.acquire();
    try {
        connection.create_missing_tables();
    } catch (const std::exception&) {
        const std::string cards = cards_held_twice(connection);
        if (cards.empty()) throw;
        throw Error(
            "The table Autorizacion holds more than one pending card authorisation (Tipo 1) of one card, "
            "which the unique index Autorizacion_TarjetaPendiente does not allow:" +
            cards +
            "\nKeep one row of each card (or none, when the loads were recorded or given up), delete the others, "
            "then start the server again.");
    }
    return connection.prepare_sql_text_role();
}

}  // namespace zelvantas::server
