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

// Whether relation `c` is one of the tables the database's triggers keep.
std::string kept_table_test() {
    std::string list;
    for (const char* table : kTablesKeptByTriggers)
        list += (list.empty() ? "" : ", ") + std::string("to_regclass('public.") + table + "')";
    return "c.oid IN (" + list + ")";
}

// Whether role `r` holds, itself or through PUBLIC and whoever granted it, a right on the objects
// of the schema "public" beyond those the server grants it:
// - on a table more than reading and writing its rows (on a table the triggers keep, more than
//   reading them), on a sequence more than using it, or any of these with the right to grant it on
//   (relations granted alike are read once);
// - the same on a column, which the table's own rights do not show;
// - a routine there that runs with its owner's rights and that it may run (routines numbered below
//   16384 are PostgreSQL's own and are not read);
// - an object there that it owns: a relation or routine, read with their rights, or any other (a
//   domain, a collation), found among the owners the database records, where the relations and
//   routines the role made in its own schema are passed over unread.
std::string ungranted_rights_condition() {
    const std::string relations =
        "c.relnamespace = 'public'::regnamespace AND c.relkind IN ('r', 'p', 'v', 'm', 'f', 'S')";
    const std::string kept = kept_table_test();
    return "EXISTS (SELECT 1 FROM (SELECT DISTINCT c.relacl AS acl, CASE WHEN c.relkind = 'S' THEN "
           "'{USAGE,SELECT,UPDATE}'::text[] WHEN " + kept + " THEN '{SELECT}'::text[] ELSE "
           "'{SELECT,INSERT,UPDATE,DELETE}'::text[] END AS allowed FROM pg_class c WHERE " + relations + ") t, "
           "aclexplode(t.acl) a WHERE a.grantee IN (0, r.oid) AND "
           "(a.is_grantable OR a.privilege_type <> ALL (t.allowed))) OR "
           "EXISTS (SELECT 1 FROM pg_class c WHERE " + relations + " AND (c.relowner = r.oid OR "
           "c.relkind <> 'S' AND has_any_column_privilege(r.oid, c.oid, CASE WHEN " + kept + " THEN "
           "'INSERT, UPDATE, REFERENCES, SELECT WITH GRANT OPTION' ELSE "
           "'REFERENCES, SELECT WITH GRANT OPTION, INSERT WITH GRANT OPTION, UPDATE WITH GRANT OPTION' END))) OR "
           "EXISTS (SELECT 1 FROM pg_proc p WHERE p.oid >= 16384 AND p.pronamespace = 'public'::regnamespace AND "
           "(p.proowner = r.oid OR p.prosecdef AND has_function_privilege(r.oid, p.oid, 'EXECUTE'))) OR "
           "EXISTS (SELECT 1 FROM pg_shdepend d, pg_identify_object(d.classid, d.objid, d.objsubid) o "
           "WHERE d.refclassid = 'pg_authid'::regclass AND d.refobjid = r.oid AND d.deptype = 'o' AND "
           "d.dbid = (SELECT oid FROM pg_database WHERE datname = current_database()) AND "
           "d.classid NOT IN ('pg_class'::regclass, 'pg_proc'::regclass) AND o.schema = 'public')";
}

// Whether the role exists, whether it has rights beyond those it may have (making objects in the
// schema of the server's tables among them), whether it holds rights on the server's objects
// that the server does not grant it, and whether settings of its own are stored for it (ALTER
// ROLE ... SET), in this database or in all.
struct RoleState {
    bool exists = false;
    bool broad = false;
    bool holds_ungranted_rights = false;
    bool has_settings = false;
};

RoleState state_of(Session& session, const std::string& role) {
    static const std::string query =
        "SELECT (r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR r.rolreplication OR r.rolbypassrls OR "
        "EXISTS (SELECT 1 FROM pg_auth_members m WHERE m.member = r.oid) OR "
        "has_schema_privilege(r.oid, 'public', 'CREATE'))::int AS broad, "
        "(" + ungranted_rights_condition() + ")::int AS holds_ungranted_rights, "
        "EXISTS (SELECT 1 FROM pg_db_role_setting s WHERE s.setrole = r.oid AND s.setdatabase IN "
        "(0, (SELECT oid FROM pg_database WHERE datname = current_database())))::int AS has_settings "
        "FROM pg_roles r WHERE r.rolname = $1";
    const Result found = session.run(query, {Value(role)});
    if (found.rows.empty()) return {};
    const std::vector<Value>& row = found.rows[0];
    return {true, value_as_integer(row[0]) != 0, value_as_integer(row[1]) != 0, value_as_integer(row[2]) != 0};
}

// The role's sign-in as the server made it: its password that of the settings.
std::string sign_in_of(const Settings& settings) {
    return " LOGIN PASSWORD " +
           (settings.sql_text_password.empty() ? std::string("NULL") : quoted(settings.sql_text_password, '\''));
}

// Takes back every right the role holds on the objects of the schema "public" that the server's
// login may take back: on the tables and their columns, the sequences, and the routines that the
// role holds a right on and whose owner's rights the login has (REVOKE ... ALL ROUTINES would fail
// on a routine of another owner that PUBLIC may not run). Rights the role granted on to others go
// with them.
std::string revocations(Session& session, const std::string& role) {
    const std::string name = name_of(role);
    std::string script = "REVOKE ALL ON ALL TABLES IN SCHEMA public FROM " + name +
                         " CASCADE; REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM " + name + " CASCADE";
    const Result routines = session.run(
        "SELECT DISTINCT p.oid::regprocedure::text AS routine FROM pg_proc p, aclexplode(p.proacl) a "
        "WHERE p.pronamespace = 'public'::regnamespace AND pg_has_role(p.proowner, 'USAGE') AND "
        "a.grantee = (SELECT oid FROM pg_roles WHERE rolname = $1)",
        {Value(role)});
    for (const std::vector<Value>& routine : routines.rows)
        script += "; REVOKE ALL ON ROUTINE " + value_as_text(routine[0]) + " FROM " + name + " CASCADE";
    return script;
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
                           " TO " + name + "; GRANT USAGE ON SCHEMA public TO " + name + "; " +
                           revocations(session, role) + "; " + table_rights(session, name) +
                           "; GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO " + name);
        if (state_of(session, role).holds_ungranted_rights)
            return "Reports and SQL text are refused: the role " + name +
                   " that SQLUser names holds rights on the objects of the schema public that the server does not "
                   "grant it and cannot take back (granted by another role or to PUBLIC: on a table, a column or a "
                   "sequence, or to run a function with its owner's rights; or an object there that it owns)";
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
    if (role.holds_ungranted_rights)
        throw Error(std::string(kDatabaseError),
                    "The role that SQLUser names holds rights on the objects of the schema public that the server "
                    "does not grant it");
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
