#include "server/database_start.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <exception>
#include <string>
#include <thread>

#include "platform/system/error.hpp"
#include "schema_names.hpp"

namespace zelvantas::server {
namespace {

// A new SQLite database is readable by the server's account only: SQLite makes its -wal and -shm
// files with the mode of the database file.
void make_private_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);  // else it exists, or SQLite reports why it cannot be made
}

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

// The first line of a failure's cause (the database client's messages run on with hints).
std::string first_line(const Error& failure) {
    const std::string& cause = failure.detail().empty() ? std::string(failure.what()) : failure.detail();
    return cause.substr(0, cause.find('\n'));
}

// Whether a connection failed because the database server does not accept connections yet: not
// listening (its socket missing, or refused), or starting up.
bool not_accepting_yet(const Error& failure) {
    for (const char* cause : {"Connection refused", "No such file or directory", "the database system is starting up",
                              "the database system is not yet accepting connections"})
        if (failure.detail().find(cause) != std::string::npos) return true;
    return false;
}

// The first connection, once the database server accepts connections or `start.wait` has passed.
data::Connection first_connection(data::Pool& pool, const data::Settings& settings, const DatabaseStartOptions& start) {
    const auto give_up_at = std::chrono::steady_clock::now() + start.wait;
    for (;;) {
        try {
            return pool.acquire();
        } catch (const Error& failure) {
            const std::string cause = first_line(failure);
            if (!not_accepting_yet(failure) || std::chrono::steady_clock::now() + start.between_tries > give_up_at)
                throw Error(failure.kind(), "Cannot connect to the database " + database_name(settings) + ": " + cause);
            start.report(fmt::format("Database {} does not accept connections yet ({}): trying again in {:g} s",
                                     database_name(settings), cause, double(start.between_tries.count()) / 1000));
            std::this_thread::sleep_for(start.between_tries);
        }
    }
}

}  // namespace

std::string database_name(const data::Settings& settings) {
    if (settings.driver == data::Driver::SQLite) return "SQLite " + settings.database;
    return fmt::format("PostgreSQL {} at {} as {}", settings.database, settings.server, settings.user);
}

std::string prepare_database(data::Pool& pool, const data::Settings& settings, const DatabaseStartOptions& start) {
    if (settings.driver == data::Driver::SQLite) make_private_file(settings.database);
    data::Connection connection = first_connection(pool, settings, start);
    try {
        connection.create_missing_tables(start.report);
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
    const std::string line = connection.prepare_sql_text_role();
    if (!line.empty()) start.report(line);
    return line;
}

}  // namespace zelvantas::server
