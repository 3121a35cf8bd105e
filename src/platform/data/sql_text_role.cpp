#include "platform/data/sql_text_role.hpp"

#include "platform/data/errors.hpp"
#include "platform/data/kept_tables.hpp"
#include "platform/data/session.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::data {
namespace {

std::string quoted(const std::string& text, char quote) {
    std::string out(1, quote);
    for (const char c : text) out += c == quote ? std::string(2, c) : std::string(1, c);
    return out + quote;
}

std::string name_of(const std::string& role) { return quoted(role, '"'); }

// Whether the role exists, whether it has rights beyond those it may have (making objects in the
// schema of the server's tables among them), and whether settings of its own are stored for it
// (ALTER ROLE ... SET), in this database or in all.
struct RoleState {
    bool exists = false;
    bool broad = false;
    bool has_settings = false;
};

RoleState state_of(Session& session, const std::string& role) {
    const Result found = session.run(
        "SELECT (r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR r.rolreplication OR r.rolbypassrls OR "
        "EXISTS (SELECT 1 FROM pg_auth_members m WHERE m.member = r.oid) OR "
        "has_schema_privilege(r.oid, 'public', 'CREATE'))::int AS broad, "
        "EXISTS (SELECT 1 FROM pg_db_role_setting s WHERE s.setrole = r.oid AND s.setdatabase IN "
        "(0, (SELECT oid FROM pg_database WHERE datname = current_database())))::int AS has_settings "
        "FROM pg_roles r WHERE r.rolname = $1",
        {Value(role)});
    if (found.rows.empty()) return {};
    return {true, value_as_integer(found.rows[0][0]) != 0, value_as_integer(found.rows[0][1]) != 0};
}

// The role's sign-in as the server made it: its password that of the settings.
std::string sign_in_of(const Settings& settings) {
    return " LOGIN PASSWORD " +
           (settings.sql_text_password.empty() ? std::string("NULL") : quoted(settings.sql_text_password, '\''));
}

// The role's rights on the tables of the schema "public": every table's rows to read and write,
// but those of the tables the database's triggers keep (kept_tables.hpp) to read only.
std::string table_rights(Session& session, const std::string& name) {
    std::string script = "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + name;
    for (const char* table : kTablesKeptByTriggers) {
        const Result found =
            session.run("SELECT (to_regclass($1) IS NOT NULL)::int AS found", {Value("public." + std::string(table))});
        if (value_as_integer(found.rows[0][0]) != 0)
            script += "; REVOKE INSERT, UPDATE, DELETE ON public." + std::string(table) + " FROM " + name;
    }
    return script;
}

bool runs_apart(const Settings& settings) {
    return settings.driver == Driver::PostgreSQL && !settings.sql_text_user.empty() &&
           settings.sql_text_user != settings.user;
}

}  // namespace

std::string prepare_sql_text_role(Session& session, const Settings& settings) {
    if (settings.driver != Driver::PostgreSQL) return "";
    const std::string& role = settings.sql_text_user;
    if (!runs_apart(settings))
        return "Reports and SQL text run with the server's own rights: SQLUser names no role of their own";
    const std::string name = name_of(role);
    try {
        if (!state_of(session, role).exists) {
            try {
                session.run_script("CREATE ROLE " + name +
                                   " NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOREPLICATION NOBYPASSRLS" +
                                   sign_in_of(settings));
            } catch (const Error&) {
                if (!state_of(session, role).exists) throw;  // not made by another server meanwhile
            }
        }
        if (state_of(session, role).broad)
            return "Reports and SQL text are refused: the role " + name +
                   " that SQLUser names has more rights than it may have (superuser, CREATEROLE, CREATEDB, "
                   "REPLICATION, BYPASSRLS, a member of another role, or CREATE on the schema public)";
        session.run_script("CREATE SCHEMA IF NOT EXISTS " + name + "; GRANT USAGE, CREATE ON SCHEMA " + name +
                           " TO " + name + "; GRANT USAGE ON SCHEMA public TO " + name +
                           "; " + table_rights(session, name) +
                           "; GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO " + name);
    } catch (const Error& e) {
        return "Reports and SQL text run with the server's own rights: the role " + name +
               " that SQLUser names cannot be made or granted its rights (" + e.what() + ")";
    }
    try {
        open_postgresql(sql_text_settings(session, settings));
    } catch (const Error& e) {
        return "Reports and SQL text fail until the role " + name +
               " that SQLUser names can sign in: set its password in SQLPassword (" + e.what() + ")";
    }
    return "";
}

Settings sql_text_settings(Session& session, const Settings& settings) {
    if (!runs_apart(settings)) return settings;
    const RoleState role = state_of(session, settings.sql_text_user);
    if (!role.exists) return settings;
    if (role.broad)
        throw Error(std::string(kDatabaseError), "The role that SQLUser names has more rights than it may have");
    if (role.has_settings) {
        const std::string name = name_of(settings.sql_text_user);
        session.run_script("ALTER ROLE " + name + " RESET ALL; ALTER ROLE " + name + " IN DATABASE " +
                           name_of(settings.database) + " RESET ALL");
    }
    Settings apart = settings;
    apart.user = settings.sql_text_user;
    apart.password = settings.sql_text_password;
    return apart;
}

void restore_sql_text_sign_in(Session& session, const Settings& settings) {
    if (runs_apart(settings))
        session.run_script("ALTER ROLE " + name_of(settings.sql_text_user) + sign_in_of(settings));
}

}  // namespace zelvantas::data
