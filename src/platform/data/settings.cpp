/*
 * Turns configuration text into Settings; the names from driver_name serve both as the default and
 * as what parse_driver accepts.
 */
#include "platform/data/settings.hpp"

#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {

std::string_view driver_name(Driver driver) {
    return driver == Driver::PostgreSQL ? "PostgreSQL" : "SQLite";
}

Driver parse_driver(std::string_view text) {
    // A new driver must join this list and driver_name, which answers "SQLite" for everything but
    // PostgreSQL.
    for (Driver d : {Driver::SQLite, Driver::PostgreSQL})
        if (text::iequals(text, driver_name(d))) return d;
    throw Error("EConvertError",
                "'" + std::string(text) + "' is not a valid database driver (SQLite or PostgreSQL)");
}

Settings read_settings(
    const std::function<std::string(std::string_view key, std::string_view default_value)>& read) {
    Settings s;
    // Comes first because the Database default depends on it; an unknown name throws before
    // another key is read.
    s.driver = parse_driver(read("Driver", driver_name(Driver::SQLite)));
    s.server = read("Server", "127.0.0.1");
    s.database = read("Database", s.driver == Driver::SQLite ? "Zelvantas.db" : "Zelvantas");
    s.user = read("User", "sa");
    s.password = read("Password", "");
    s.sql_text_user = read("SQLUser", "zelvantas_sql");
    s.sql_text_password = read("SQLPassword", "");
    // No key sets lock_timeout, so it keeps its 10 seconds.
    return s;
}

}  // namespace zelvantas::data
