#pragma once
// A plain SQLite connection to a test's database, as another program opens it, and the values it
// binds and reads back exactly (storage class and bits), for tests of what the server's triggers
// store whoever writes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>

namespace zelvantas::data {

// A value as a program binds it: NULL, an integer, a double, a text or a blob (held as bytes).
struct Blob {
    std::string bytes;
};
using Written = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// What a row holds, exactly: SQLite's storage class and the value's bits or bytes.
struct Stored {
    int type = SQLITE_NULL;
    std::uint64_t bits = 0;
    std::string bytes;
    bool operator==(const Stored&) const = default;
};

inline void PrintTo(const Stored& s, std::ostream* out) {
    static const char* const kTypes[] = {"", "integer", "real", "text", "blob", "NULL"};
    *out << kTypes[s.type];
    if (s.type == SQLITE_INTEGER || s.type == SQLITE_FLOAT) *out << " bits " << std::hex << s.bits << std::dec;
    if (s.type == SQLITE_TEXT || s.type == SQLITE_BLOB) *out << " '" << s.bytes << "'";
}

inline std::string describe(const Written& w) {
    if (const auto* i = std::get_if<std::int64_t>(&w)) return "integer " + std::to_string(*i);
    if (const auto* d = std::get_if<double>(&w)) {
        char text[40];
        std::snprintf(text, sizeof text, "real %.17g", *d);
        return text;
    }
    if (const auto* t = std::get_if<std::string>(&w)) return "text '" + *t + "'";
    if (std::holds_alternative<Blob>(w)) return "blob";
    return "NULL";
}

// A plain SQLite connection to the test's database, as another program opens it.
class PlainConnection {
public:
    explicit PlainConnection(const std::string& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    }
    ~PlainConnection() {
        for (const auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close_v2(db_);
    }
    PlainConnection(const PlainConnection&) = delete;
    PlainConnection& operator=(const PlainConnection&) = delete;

    void run(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "failed";
            sqlite3_free(error);
            throw std::runtime_error(message + ": " + sql);
        }
    }
    // Runs `sql` with `value` bound to ?1 and `key` to ?2.
    void write(const std::string& sql, const Written& value, std::int64_t key) {
        sqlite3_stmt* s = prepared(sql);
        bind(s, value);
        sqlite3_bind_int64(s, 2, key);
        const int step = sqlite3_step(s);
        sqlite3_reset(s);
        if (step != SQLITE_DONE) throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + ": " + sql);
    }
    // The first column of the first row of `sql`, with `key` bound to ?1.
    Stored read(const std::string& sql, std::int64_t key) {
        sqlite3_stmt* s = prepared(sql);
        sqlite3_bind_int64(s, 1, key);
        Stored out;
        if (sqlite3_step(s) == SQLITE_ROW) {
            out.type = sqlite3_column_type(s, 0);
            if (out.type == SQLITE_INTEGER) out.bits = static_cast<std::uint64_t>(sqlite3_column_int64(s, 0));
            if (out.type == SQLITE_FLOAT) {
                const double d = sqlite3_column_double(s, 0);
                std::memcpy(&out.bits, &d, sizeof d);
            }
            if (out.type == SQLITE_TEXT || out.type == SQLITE_BLOB) {
                const void* bytes = sqlite3_column_blob(s, 0);
                out.bytes.assign(static_cast<const char*>(bytes), sqlite3_column_bytes(s, 0));
            }
        }
        sqlite3_reset(s);
        return out;
    }
    std::string text(const std::string& sql) {
        sqlite3_stmt* s = prepared(sql);
        std::string out;
        if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_reset(s);
        return out;
    }

private:
    // Kept by its text, as the same few statements run for every value.
    sqlite3_stmt* prepared(const std::string& sql) {
        sqlite3_stmt*& s = statements_[sql];
        if (!s && sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + ": " + sql);
        return s;
    }
    static void bind(sqlite3_stmt* s, const Written& w) {
        if (std::holds_alternative<std::monostate>(w)) sqlite3_bind_null(s, 1);
        if (const auto* i = std::get_if<std::int64_t>(&w)) sqlite3_bind_int64(s, 1, *i);
        if (const auto* d = std::get_if<double>(&w)) sqlite3_bind_double(s, 1, *d);
        if (const auto* t = std::get_if<std::string>(&w)) sqlite3_bind_text(s, 1, t->data(), int(t->size()), SQLITE_TRANSIENT);
        if (const auto* b = std::get_if<Blob>(&w))
            sqlite3_bind_blob(s, 1, b->bytes.data(), int(b->bytes.size()), SQLITE_TRANSIENT);
    }

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

// A plain connection to `file` with a twin of the server's table beside it: `create` makes the
// twin, `triggers` put the plain triggers on it.
inline std::unique_ptr<PlainConnection> connection_with_twin(const std::string& file, const std::string& create,
                                                             std::initializer_list<std::string> triggers) {
    auto db = std::make_unique<PlainConnection>(file);
    db->run(create);
    for (const std::string& trigger : triggers) db->run(trigger);
    return db;
}

// Writes `value` into `column` of `table` and of `twin` (a table of the same columns under other
// triggers) as row `key` by an insert, and as row `key` + 1 by an update of a row inserted with
// `before`, and expects each row of `table` to hold exactly what the same row of `twin` holds.
inline void expect_stored_alike(PlainConnection& db, const std::string& table, const std::string& twin,
                                const std::string& column, const Written& before, const Written& value,
                                std::int64_t key) {
    for (const std::string& t : {table, twin}) {
        db.write("INSERT INTO " + t + " (" + column + ", Clave) VALUES (?1, ?2)", value, key);
        db.write("INSERT INTO " + t + " (" + column + ", Clave) VALUES (?1, ?2)", before, key + 1);
        db.write("UPDATE " + t + " SET " + column + " = ?1 WHERE Clave = ?2", value, key + 1);
    }
    for (const std::int64_t k : {key, key + 1}) {
        const std::string read = "SELECT " + column + " FROM ";
        EXPECT_EQ(db.read(read + table + " WHERE Clave = ?1", k), db.read(read + twin + " WHERE Clave = ?1", k))
            << describe(value) << (k == key ? " inserted" : " updated");
    }
}

// The type, name and text of every trigger and view whose name begins with `prefix`, in name
// order, as one text: what a start made for a table's triggers.
inline std::string items_named(PlainConnection& db, const std::string& prefix) {
    return db.text("SELECT group_concat(type || ' ' || name || ': ' || sql, '; ') FROM (SELECT type, name, sql "
                   "FROM sqlite_schema WHERE type IN ('trigger', 'view') AND substr(name, 1, " +
                   std::to_string(prefix.size()) + ") = '" + prefix + "' ORDER BY name)");
}

// Brings trigger `name` back to the form earlier builds made, `plain` (its UPDATE in its own body,
// no view), as in a database that such a build made.
inline void make_plain(PlainConnection& db, const std::string& name, const std::string& plain) {
    db.run("DROP VIEW IF EXISTS \"" + name + " row\"; DROP TRIGGER IF EXISTS \"" + name + "\"; " + plain);
}

}  // namespace zelvantas::data
