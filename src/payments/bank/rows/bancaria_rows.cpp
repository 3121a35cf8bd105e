/*
 * Moves bank transactions between memory and the table Bancaria. A row is inserted before its
 * request goes out; when the answer comes, answer_update_of copies it into an update, the caller
 * completes that with the request's data, and spUpdateRespuestaBancaria picks the commands to run
 * from the transaction type and the result letter. One answer can touch up to three rows: its own,
 * the referenced one and a further one undone with it. settle_sent is the separate, unconditional
 * way to put an answer on a marked row.
 */
#include "payments/bank/rows/bancaria_rows.hpp"

#include "platform/data/connection.hpp"

namespace zelvantas::payments::bank {

namespace datasets = data::datasets;
namespace commands = data::commands;

void insert_bancaria(runtime::CallContext& context, const BancariaRow& row) {
    // Referencia, AuthCode and RefNoControl are not part of the insert; they reach the row through
    // the later updates.
    context.command(commands::Insert_dbo_Bancaria)
        .param("BancariaID", row.BancariaID)
        .param("Fecha", data::DateTime{row.Fecha})
        .param("EstacionID", row.EstacionID)
        .param("TramaID", row.TramaID)
        .param("NoControl", row.NoControl)
        .param("BombaID", row.BombaID)
        .param("ImporteOriginal", row.ImporteOriginal)
        .param("Importe", row.Importe)
        .param("PostEntryMode", row.PostEntryMode)
        .param("TipoTransaccion", row.TipoTransaccion)
        .param("Cancelada", row.Cancelada)
        .param("Cerrada", row.Cerrada)
        .param("Despachador", row.Despachador)
        .param("DespachadorID", row.DespachadorID)
        .param("TurnoID", row.TurnoID)
        .param("Tarjeta", row.Tarjeta)
        .param("TerminalID", row.TerminalID)
        .param("TipoVenta", row.TipoVenta)
        .execute();
}

std::optional<BancariaRow> find_bancaria(runtime::CallContext& context, std::int32_t EstacionID,
                                         const std::string& NoControl) {
    auto found = context.dataset(datasets::Bancaria_CierreTransaccion);
    found.param("EstacionID", EstacionID).param("NoControl", NoControl).open();
    if (found.eof()) return std::nullopt;
    // BombaID, PostEntryMode and DespachadorID are not read back and keep their defaults, so a row
    // found here is not a full copy of the one inserted.
    BancariaRow row;
    row.BancariaID = found.as_integer("BancariaID");
    row.Fecha = found.as_date_time("Fecha");
    row.EstacionID = found.as_integer("EstacionID");
    row.TurnoID = found.as_integer("TurnoID");
    row.NoControl = found.as_text("NoControl");
    row.TipoTransaccion = found.as_text("TipoTransaccion");
    row.Cancelada = found.as_boolean("Cancelada");
    row.Cerrada = found.as_boolean("Cerrada");
    row.Referencia = found.as_text("Referencia");
    row.AuthCode = found.as_text("AuthCode");
    row.Tarjeta = found.as_text("Tarjeta");
    row.Importe = found.as_double("Importe");
    row.TramaID = found.as_integer("TramaID");
    row.Despachador = found.as_text("Despachador");
    row.TipoVenta = found.as_integer("TipoVenta");
    row.TerminalID = found.as_text("TerminalID");
    row.ImporteOriginal = found.as_double("ImporteOriginal");
    row.RefNoControl = found.as_text("RefNoControl");
    return row;
}

// The two chains are independent, so one answer may run a branch in each: an approved CANCELACION
// first marks the referenced row and then stores the answer on its own row. A type and letter that
// match no branch, such as VENTA with "E", write nothing and leave both effects false.
AnswerEffects spUpdateRespuestaBancaria(runtime::CallContext& context, const BankAnswerUpdate& u) {
    const bool approved = u.PaywResult == "A";
    const std::string& tipo = u.TipoTransaccion;
    const bool sale = tipo == "VENTA";
    const bool preauthorisation = tipo == "PREAUTORIZACION";
    AnswerEffects effects;
    // Binds the key and the five answer columns that several commands share, but does not execute:
    // each branch must add its own parameters and then call execute().
    const auto answer_columns = [&](std::string_view name, std::int32_t id) -> data::Command {
        data::Command command = context.command(name);
        command.param("BancariaID", id)
            .param("AuthCode", u.AuthCode)
            .param("Referencia", u.Referencia)
            .param("PaywCode", u.PaywCode)
            .param("PaywResult", u.PaywResult)
            .param("TextResult", u.TextResult);
        return command;
    };
    // True only when the command changed a row, which is how the caller learns that the
    // cancellation took effect now.
    const auto cancel = [&](std::int32_t id) {
        return context.command(commands::spUpdateRespuestaBancaria_Cancela).param("BancariaID", id).execute() > 0;
    };

    // First chain.
    if (approved && (sale || preauthorisation)) {
        // Only a sale passes Cerrada; a pre-authorisation stays open for the post-authorisation
        // that closes it in the second chain.
        auto command = answer_columns(sale ? commands::spUpdateRespuestaBancaria_Venta
                                           : commands::spUpdateRespuestaBancaria_Preautorizacion,
                                      u.BancariaID);
        command.param("BancoEmisor", u.BancoEmisor).param("MarcaTarjeta", u.MarcaTarjeta).param("TipoTarjeta", u.TipoTarjeta);
        if (sale) command.param("Cerrada", u.Cerrada);
        command.execute();
    } else if (tipo == "POSTAUTORIZACION") {
        // Runs whatever the result letter, so a declined post-authorisation also gets its answer
        // stored; approval matters only in the second chain.
        answer_columns(commands::spUpdateRespuestaBancaria_Postautorizacion, u.BancariaID)
            .param("RefNoControl", u.RefNoControl)
            .param("Tarjeta", u.Tarjeta)
            .param("Cerrada", u.Cerrada)
            .execute();
    } else if (approved && (tipo == "CANCELACION" || tipo == "REVERSA")) {
        // The row marked is the referenced one. For REVERSA this is the only write, since the
        // second chain has no branch for it.
        effects.cancelled = cancel(u.RefBancariaID);
    } else if (tipo == "GET_KEY") {
        context.command(commands::spUpdateRespuestaBancaria_Llave)
            .param("BancariaID", u.BancariaID)
            .param("PaywResult", u.PaywResult)
            .param("Cerrada", u.Cerrada)
            .execute();
    } else if ((u.PaywResult == "D" || u.PaywResult == "R" || u.PaywResult == kResultadoDesconocido) &&
               (sale || preauthorisation)) {
        // An unknown outcome is stored like a decline, with its own letter, but without AuthCode
        // and Referencia.
        context.command(commands::spUpdateRespuestaBancaria_Declinada)
            .param("BancariaID", u.BancariaID)
            .param("PaywCode", u.PaywCode)
            .param("PaywResult", u.PaywResult)
            .param("TextResult", u.TextResult)
            .execute();
    } else if (approved && tipo == "DEVOLUCION") {
        // The key is that of the refunded transaction, not of the refund; the refund's own row is
        // written in the second chain.
        effects.reduced = context.command(commands::spUpdateRespuestaBancaria_Devolucion)
                              .param("BancariaID", u.RefBancariaID)
                              .param("ImporteOriginal", u.ImporteOriginal)
                              .param("Importe", u.Importe)
                              .execute() > 0;
    }

    // Second chain.
    if (tipo == "CANCELACION") {
        // Stored for approved and refused cancellations alike, so the row shows the bank's answer
        // in both cases.
        answer_columns(commands::spUpdateRespuestaBancaria_Respuesta, u.BancariaID)
            .param("Tarjeta", u.Tarjeta)
            .param("Cerrada", u.Cerrada)
            .param("Importe", u.Importe)
            .param("RefNoControl", u.RefNoControl)
            .execute();
        // The post-authorisation that the cancellation undid is cancelled with its
        // pre-authorisation, and only when the bank approved.
        if (approved && u.RefActBancariaID != 0) cancel(u.RefActBancariaID);
    } else if (tipo == "DEVOLUCION") {
        answer_columns(commands::spUpdateRespuestaBancaria_RespuestaDevolucion, u.BancariaID)
            .param("Cerrada", u.Cerrada)
            .param("Tarjeta", u.Tarjeta)
            .param("RefNoControl", u.RefNoControl)
            .execute();
    } else if (approved && tipo == "POSTAUTORIZACION") {
        // Closes the referenced pre-authorisation with the TramaID and amount of the
        // post-authorisation; a refused one leaves it untouched.
        context.command(commands::spUpdateRespuestaBancaria_CierraPreautorizacion)
            .param("BancariaID", u.RefBancariaID)
            .param("TramaID", u.TramaID)
            .param("Importe", u.Importe)
            .execute();
    }
    return effects;
}

void settle_sent(runtime::CallContext& context, std::int32_t IntentoID, const BankAnswerUpdate& update) {
    context.command(commands::Bancaria_RespuestaIntento)
        .param("BancariaID", IntentoID)
        .param("AuthCode", update.AuthCode)
        .param("Referencia", update.Referencia)
        .param("PaywCode", update.PaywCode)
        .param("PaywResult", update.PaywResult.empty() ? "E" : update.PaywResult)
        .param("TextResult", update.TextResult)
        .execute();
}

BankAnswerUpdate answer_update_of(const LibraryZelvantas::Z_Bank_TBancariaRespuesta& answer,
                                  std::int32_t BancariaID) {
    // TipoTransaccion, the references, the amounts and TramaID stay at their defaults. The caller
    // must set at least TipoTransaccion before spUpdateRespuestaBancaria, because an empty type
    // matches no branch there and nothing would be stored.
    BankAnswerUpdate u;
    u.BancariaID = BancariaID;
    u.AuthCode = answer.AuthCode;
    u.Referencia = answer.Referencia;
    u.BancoEmisor = answer.BancoEmisor;
    u.MarcaTarjeta = answer.MarcaTarjeta;
    u.TipoTarjeta = answer.TipoTarjeta;
    u.PaywCode = answer.PaywCode;
    u.PaywResult = answer.PaywResult;
    u.TextResult = answer.TextResult;
    u.Tarjeta = answer.Tarjeta;
    u.Cerrada = answer.PaywResult == "A";
    return u;
}

// `sale` must stand on a row. An amount of 500 and a quantity of 20 become -500 and -20, while
// price and IEPS keep their sign; fields of `consumo` not assigned here keep what they held.
void set_reversal_of(const data::Dataset& sale, LibraryZelvantas::TConsumo& consumo) {
    consumo.Importe = -sale.as_double("Importe");
    consumo.Cantidad = -sale.as_double("Cantidad");
    consumo.EstacionID = sale.as_integer("EstacionID");
    consumo.PosicionCarga = sale.as_integer("PosicionCarga");
    consumo.Turno = sale.as_integer("Turno");
    consumo.SecuenciaVenta = sale.as_integer("SecuenciaVenta");
    consumo.Tarjeta = sale.as_text("Tarjeta");
    consumo.ProductoID = sale.as_integer("ProductoID");
    consumo.Precio = sale.as_double("Precio");
    consumo.IEPS = sale.as_double("IEPS");
}

}  // namespace zelvantas::payments::bank
