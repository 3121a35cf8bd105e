#include "operations/users/users.hpp"

#include <optional>
#include <vector>

#include "operations/users/password_storage.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"
#include "runtime/line_lists.hpp"

namespace zelvantas::operations::users {

namespace datasets = data::datasets;
namespace commands = data::commands;
using namespace LibraryZelvantas;

namespace {

// Stores the hash of a password that matched as clear text. A failure here must not refuse a
// user whose password was right: the clear text stays and is replaced at a later sign-in.
void store_hash(CallContext& context, std::int32_t UsuarioID, const std::string& stored, const std::string& Clave) {
    context.try_step("Login: storing the password hash", [&] {
        context.command(commands::spGuardaClave)
            .param("Clave", hash_password(Clave))
            .param("UsuarioID", UsuarioID)
            .param("ClaveAnterior", stored)
            .execute();
    });
}

}  // namespace

TLoginInfoZ Login(CallContext& context, const std::string& Usuario, const std::string& Clave) {
    TLoginInfoZ info;
    ArrayOpcionZ& accesos = *info.Accesos;
    auto usuario = context.dataset(datasets::spValidaUsuario);
    usuario.param("Usuario", Usuario).open();
    for (; !usuario.eof(); usuario.next()) {
        const std::string stored = usuario.as_text("Clave");
        if (!password_matches(stored, Clave)) continue;
        info.Valida = true;
        info.EmpleadoID = usuario.as_integer("UsuarioID");
        info.NombreEmpleado = usuario.as_text("Nombre");
        if (!is_password_hash(stored)) store_hash(context, info.EmpleadoID, stored, Clave);
        break;
    }
    if (!info.Valida) return info;
    auto opcion = context.dataset(datasets::spAccesos);
    for (opcion.param("UsuarioID", info.EmpleadoID).open(); !opcion.eof(); opcion.next()) {
        TOpcionZ item;
        item.OpcionID = opcion.as_integer("OpcionID");
        item.Nombre = opcion.as_text("Descripcion");
        accesos.push_back(std::move(item));
    }
    return info;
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
