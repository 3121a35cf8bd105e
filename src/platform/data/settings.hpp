#pragma once
// How the server reaches its database: the configuration keys Driver, Server, Database, User,
// Password, SQLUser and SQLPassword.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace zelvantas::data {

enum class Driver { SQLite, PostgreSQL };

// "SQLite" or "PostgreSQL".
std::string_view driver_name(Driver driver);
// The driver of a configuration value, ignoring letter case; anything else throws
// Error("EConvertError", ...).
Driver parse_driver(std::string_view text);

struct Settings {
    Driver driver = Driver::SQLite;
    // PostgreSQL: host[:port]; a host that begins with "/" is the folder of the server's socket.
    std::string server;
    // SQLite: the database file (relative to the working folder); PostgreSQL: the database name.
    std::string database;
    std::string user;
    // Never written to a log or into an error text.
    std::string password;
    // PostgreSQL: the role that reports and callers' SQL text connect as (sql_text_role.hpp), and
    // its password (never written to a log or into an error text either). Empty: they connect as
    // `user`.
    std::string sql_text_user;
    std::string sql_text_password;
    // PostgreSQL: how long a statement waits for a row lock another connection holds, past which
    // it fails (and its transaction with it): as long as a SQLite connection waits for the write
    // lock. Zero waits as long as the lock is held.
    std::chrono::milliseconds lock_timeout{10'000};
};

// Reads the database keys through `read` (key, default) -> value, the configuration helper that
// writes a missing key with its default, in this order and with these defaults:
//   Driver "SQLite", Server "127.0.0.1", Database "Zelvantas.db" with SQLite or "Zelvantas" with
//   PostgreSQL, User "sa", Password empty, SQLUser "zelvantas_sql", SQLPassword empty.
// Every key is read whatever the driver, so a new configuration file lists them all.
Settings read_settings(
    const std::function<std::string(std::string_view key, std::string_view default_value)>& read);

}  // namespace zelvantas::data
