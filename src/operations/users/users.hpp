#pragma once
// Users of the administrative clients: sign-in with the user's options, and the options granted
// to a user. The server keeps no sign-in state; the clients apply the options themselves.
// Passwords are stored hashed (password_storage.hpp) and never written to a log.
#include <cstddef>
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::users {

using runtime::CallContext;

// Checks a user name and password (letter case and trailing blanks of both ignored). Of several
// users of one name, the lowest UsuarioID whose password matches signs in; Activo is not looked
// at. The answer lists the user's own options and those of its groups, each once, by OpcionID. A
// wrong name or password answers Valida False with no options. A password still kept as clear
// text is replaced by its hash when it matched.
// The password is hashed with no pooled connection held, in one of the environment's
// password_checks places; a sign-in that finds none within its wait fails with "Too many sign-ins
// at once, try again later". An unknown name costs the same hashing as a wrong password.
LibraryZelvantas::TLoginInfoZ Login(CallContext& context, const std::string& Usuario, const std::string& Clave);

// Replaces every password still kept as clear text (left by an older server, or written by a
// client) by its hash; the number replaced. The server does this at start, so no clear text
// waits for its user's next sign-in.
std::size_t hash_clear_text_passwords(data::Connection& connection);

// Replaces the user's own options by those of `Lista`, one OpcionID per line (blanks around a
// number and blank lines ignored). A line that is no number fails the call and changes nothing;
// otherwise the old options go and the new ones come in one transaction. Group options are not
// touched.
void GuardaAccesos(CallContext& context, std::int32_t UsuarioID, const std::string& Lista);

}  // namespace zelvantas::operations::users
