#include "platform/data/sql_text_role.hpp"

#include "platform/data/errors.hpp"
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

// Whether the role exists, and whether it has rights beyond those it may have.
struct RoleState {
    bool exists = false;
    bool broad = false;
};

RoleState state_of(Session& session, const std::string& role) {
    const Result found = session.run(
        "SELECT (r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR r.rolreplication OR r.rolbypassrls OR "
        "EXISTS (SELECT 1 FROM pg_auth_members m WHERE m.member = r.oid))::int AS broad "
        "FROM pg_roles r WHERE r.rolname = $1",
        {Value(role)});
    if (found.rows.empty()) return {};
    return {true, value_as_integer(found.rows[0][0]) != 0};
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
                                   " LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOINHERIT NOREPLICATION NOBYPASSRLS" +
                                   (settings.sql_text_password.empty()
                                        ? std::string()
                                        : " PASSWORD " + quoted(settings.sql_text_password, '\'')));
            } catch (const Error&) {
                if (!state_of(session, role).exists) throw;  // not made by another server meanwhile
            }
        }
        if (state_of(session, role).broad)
            return "Reports and SQL text are refused: the role " + name +
                   " that SQLUser names has more rights than it may have (superuser, CREATEROLE, CREATEDB, "
                   "REPLICATION, BYPASSRLS or a member of another role)";
        session.run_script("CREATE SCHEMA IF NOT EXISTS " + name + "; GRANT USAGE, CREATE ON SCHEMA " + name +
                           " TO " + name + "; GRANT USAGE ON SCHEMA public TO " + name +
                           "; GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + name +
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
    Settings apart = settings;
    apart.user = settings.sql_text_user;
    apart.password = settings.sql_text_password;
    return apart;
}

}  // namespace zelvantas::data
