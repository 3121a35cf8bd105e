#pragma once
// Users of the administrative clients: sign-in with the user's options, and the options granted
// to a user. The server keeps no sign-in state; the clients apply the options themselves.
// Passwords are stored hashed (password_storage.hpp) and never written to a log.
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
LibraryZelvantas::TLoginInfoZ Login(CallContext& context, const std::string& Usuario, const std::string& Clave);

// Replaces the user's own options by those of `Lista`, one OpcionID per line (blanks around a
// number and blank lines ignored). A line that is no number fails the call and changes nothing;
// otherwise the old options go and the new ones come in one transaction. Group options are not
// touched.
void GuardaAccesos(CallContext& context, std::int32_t UsuarioID, const std::string& Lista);

}  // namespace zelvantas::operations::users
