#pragma once
// On PostgreSQL, reports and callers' SQL text connect as a role of their own (Settings::
// sql_text_user), never with the server's rights: a role that owns no table of the server, cannot
// make roles or databases, is no superuser and no member of another role (so it cannot signal
// the server's connections), and holds SELECT, INSERT, UPDATE and DELETE on the tables of the
// schema "public" (SELECT alone on those the triggers keep, kept_tables.hpp) with nothing more
// there, whoever granted it. Tables, views and functions a caller makes go to a
// schema named as the role, named in full: no connection of the server searches it. What the
// database refuses that role, no SQL text can do, however it is spelt. What the role may still
// change of itself (settings stored with ALTER ROLE, its password) is set back by the server
// before the next call needs it.
#include <string>

#include "platform/data/settings.hpp"

namespace zelvantas::data {

class Session;

// Makes the role when it does not exist (with the password of the settings), its schema, takes
// back every right the role holds on the schema "public"'s objects that the server's login can take
// back and grants it its rights on the tables now in the database, then signs in as the role once.
// Empty when done (and always on SQLite); otherwise the one line the start writes: reports and SQL
// text then run with the server's rights, or fail while the role has rights beyond its own (granted
// by another role or to PUBLIC) or cannot sign in.
std::string prepare_sql_text_role(Session& session, const Settings& settings);

// The settings a statement from outside the schema connects with, read on `session` (the
// server's connection): the role's when it exists, the server's own when it does not or has no
// name. Settings a call stored for the role are reset on the way. A role with more rights than it
// may have, on the database or on the schema "public"'s objects, fails the statement (Error
// kDatabaseError).
Settings sql_text_settings(Session& session, const Settings& settings);

// Gives the role back the sign-in it was made with (its password from the settings), on
// `session`, the server's connection.
void restore_sql_text_sign_in(Session& session, const Settings& settings);

}  // namespace zelvantas::data
