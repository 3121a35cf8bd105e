/*
 * Writes, finds and deletes the rows of pending authorisations through the named commands and
 * datasets of the call's context. The plain functions let a failure raise, so that a caller's
 * transaction can fail as a whole; two wrappers run the same functions inside try_step and answer
 * with a bool instead. The insert is built in one place, so a stored record has the same columns
 * whichever way it came. The two searches read no column and report only whether a row was found.
 */
#include "operations/authorization/pending_authorizations.hpp"

#include "runtime/door_checks.hpp"

namespace zelvantas::operations::authorization {

namespace commands = data::commands;
namespace datasets = data::datasets;

namespace {

// The coupon barcodes are compared as the text of 300 characters they were declared with.
constexpr std::size_t kBarrasLength = 300;

}  // namespace

void hold_customer(CallContext& context, std::int32_t ClienteID) {
    context.dataset(datasets::spBloqueaCliente).param("ClienteID", ClienteID).send();
}

data::Command authorization_insert(CallContext& context, const LibraryZelvantas::TAutoriza& Autorizacion) {
    auto insert = context.command(commands::spInsertarAutorizacion);
    // Values are bound by name, so the names count and not the order. Fecha is kept in the record
    // as an OLE date number (TRAXO_Autoriza fills it with to_ole_date); the DateTime wrapper binds
    // it as a date.
    insert.param("AutorizacionID", Autorizacion.AutorizacionID)
        .param("Fecha", data::DateTime{Autorizacion.Fecha})
        .param("Importe", Autorizacion.Importe)
        .param("Cantidad", Autorizacion.Cantidad)
        .param("ImporteCantidad", Autorizacion.ImporteCantidad)
        .param("PosicionCarga", Autorizacion.PosicionCarga)
        .param("Referencia", Autorizacion.Referencia)
        .param("EstacionID", Autorizacion.EstacionID)
        .param("VehiculoID", Autorizacion.VehiculoID)
        .param("ClienteID", Autorizacion.ClienteID)
        .param("GasolineroID", context.settings().GasolineroID)
        .param("Tipo", Autorizacion.Tipo)
        .param("Odometro", Autorizacion.Odometro);
    return insert;
}

void store_authorization(CallContext& context, const LibraryZelvantas::TAutoriza& Autorizacion) {
    authorization_insert(context, Autorizacion).execute();
}

bool GuardaAutorizacion(CallContext& context, const LibraryZelvantas::TAutoriza& Autorizacion) {
    // Runs ahead of the database step: a refused amount or date answers false and no insert is
    // tried.
    if (!runtime::DoorCheck()
             .amount("Importe", Autorizacion.Importe)
             .amount("Cantidad", Autorizacion.Cantidad)
             .date("Fecha", Autorizacion.Fecha))
        return false;
    return context.try_step("GuardaAutorizacion", [&] { store_authorization(context, Autorizacion); });
}

bool BuscaAutorizacionTajeta(CallContext& context, std::int32_t ClienteID, std::int32_t VehiculoID,
                             std::int32_t GasolineroID) {
    auto pendiente = context.dataset(datasets::spBuscaAutorizacionTarjeta);
    pendiente.param("ClienteID", ClienteID).param("GasolineroID", GasolineroID).param("VehiculoID", VehiculoID).open();
    return !pendiente.eof();
}

bool BuscaAutorizacion(CallContext& context, const std::string& Barras) {
    auto pendiente = context.dataset(datasets::spBuscaAutorizacion);
    // A longer text is cut before the comparison: of 310 characters the first 300 are sent, so two
    // texts that differ only after them find the same row.
    pendiente.param("Barras", runtime::first_characters(Barras, kBarrasLength)).open();
    return !pendiente.eof();
}

void EliminaAutorizacion(CallContext& context, std::int32_t AutorizacionID) {
    // The outcome of execute is not read, so the caller gets no sign whether a row was there.
    context.command(commands::AutorizacionEliminar).param("AutorizacionID", AutorizacionID).execute();
}

void delete_vehicle_authorizations(CallContext& context, std::int32_t ClienteID, std::int32_t VehiculoID,
                                   std::int32_t GasolineroID) {
    // Starts no transaction and catches nothing, so the deletion stands or falls with the caller's
    // own transaction.
    context.command(commands::spAutorizacionEliminarTarjeta)
        .param("ClienteID", ClienteID)
        .param("VehiculoID", VehiculoID)
        .param("GasolineroID", GasolineroID)
        .execute();
}

bool EliminaAutorizacionVehiculo(CallContext& context, std::int32_t ClienteID, std::int32_t VehiculoID,
                                 std::int32_t GasolineroID) {
    return context.try_step("EliminaAutorizacionVehiculo",
                            [&] { delete_vehicle_authorizations(context, ClienteID, VehiculoID, GasolineroID); });
}

}  // namespace zelvantas::operations::authorization
