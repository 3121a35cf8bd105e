#include "operations/users/users.hpp"

#include <optional>
#include <vector>

#include "operations/users/password_storage.hpp"
#include "platform/system/error.hpp"
#include "platform/system/low_priority.hpp"
#include "platform/system/text.hpp"
#include "runtime/line_lists.hpp"

namespace zelvantas::operations::users {

namespace datasets = data::datasets;
namespace commands = data::commands;
using namespace LibraryZelvantas;

namespace {

struct User {
    std::int32_t UsuarioID = 0;
    std::string Nombre;
    std::string Clave;  // as stored: a hash or clear text
};

// Stores the hash of a password that matched as clear text. A failure here must not refuse a
// user whose password was right: the clear text stays and is replaced at a later sign-in.
void store_hash(CallContext& context, std::int32_t UsuarioID, const std::string& stored, const std::string& hash) {
    context.try_step("Login: storing the password hash", [&] {
        context.command(commands::spGuardaClave)
            .param("Clave", hash)
            .param("UsuarioID", UsuarioID)
            .param("ClaveAnterior", stored)
            .execute();
    });
}

// A hash that no password is checked against except when no user's stored hash was: a name
// that does not exist costs the same time as a wrong password, so the time of the answer does
// not tell which names exist.
const std::string& unknown_user_hash() {
    static const std::string hash = hash_password("");
    return hash;
}

}  // namespace

TLoginInfoZ Login(CallContext& context, const std::string& Usuario, const std::string& Clave) {
    TLoginInfoZ info;
    std::vector<User> users;
    {
        auto usuario = context.dataset(datasets::spValidaUsuario);
        for (usuario.param("Usuario", Usuario).open(); !usuario.eof(); usuario.next())
            users.push_back({usuario.as_integer("UsuarioID"), usuario.as_text("Nombre"), usuario.as_text("Clave")});
    }

    // A hash takes a sizeable fraction of a second of one core: no pooled connection waits for
    // it, only so many are computed at once (WorkPlaces), and at a low priority, so that a flood
    // of sign-ins leaves the cores to the short calls first.
    context.release_connection();
    const User* match = nullptr;
    std::string new_hash;
    {
        const runtime::WorkPlaces::Place place =
            context.environment().password_checks->take_or_refuse("Too many sign-ins at once, try again later",
                                                                  context.client_address());
        at_low_priority([&] {
            bool hashed = false;
            for (const User& user : users) {
                hashed = hashed || is_password_hash(user.Clave);
                if (password_matches(user.Clave, Clave)) {
                    match = &user;
                    break;
                }
            }
            if (!hashed) password_matches(unknown_user_hash(), Clave);
            if (match && !is_password_hash(match->Clave)) new_hash = hash_password(Clave);
        });
    }
    if (!match) return info;
    info.Valida = true;
    info.EmpleadoID = match->UsuarioID;
    info.NombreEmpleado = match->Nombre;
    if (!new_hash.empty()) store_hash(context, match->UsuarioID, match->Clave, new_hash);

    ArrayOpcionZ& accesos = *info.Accesos;
    auto opcion = context.dataset(datasets::spAccesos);
    for (opcion.param("UsuarioID", info.EmpleadoID).open(); !opcion.eof(); opcion.next()) {
        TOpcionZ item;
        item.OpcionID = opcion.as_integer("OpcionID");
        item.Nombre = opcion.as_text("Descripcion");
        accesos.push_back(std::move(item));
    }
    return info;
}

std::size_t hash_clear_text_passwords(data::Connection& connection) {
    std::vector<User> clear;
    auto claves = connection.dataset(datasets::spClavesUsuarios);
    for (claves.open(); !claves.eof(); claves.next())
        if (!is_password_hash(claves.as_text("Clave")))
            clear.push_back({claves.as_integer("UsuarioID"), "", claves.as_text("Clave")});
    std::size_t hashed = 0;
    for (const User& user : clear) {
        hashed += std::size_t(connection.command(commands::spGuardaClave)
                                  .param("Clave", hash_password(user.Clave))
                                  .param("UsuarioID", user.UsuarioID)
                                  .param("ClaveAnterior", user.Clave)
                                  .execute());
    }
    return hashed;
}

void GuardaAccesos(CallContext& context, std::int32_t UsuarioID, const std::string& Lista) {
    std::vector<std::int32_t> opciones;
    for (const std::string& line : runtime::split_lines(Lista)) {
        if (text::trim(line).empty()) continue;
        const std::optional<std::int32_t> opcion = runtime::line_number(line);
        if (!opcion) throw Error("EConvertError", "'" + zelvantas::text::quote_prefix(line) + "' is not a valid integer value");
        opciones.push_back(*opcion);
    }
    runtime::Transaction transaction(context);
    context.command(commands::AccesosEliminar).param("UsuarioID", UsuarioID).execute();
    for (const std::int32_t opcion : opciones)
        context.command(commands::AccesosInsertar).param("OpcionID", opcion).param("UsuarioID", UsuarioID).execute();
    transaction.commit();
}

}  // namespace zelvantas::operations::users
