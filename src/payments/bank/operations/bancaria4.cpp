#include "payments/bank/operations/bancaria4.hpp"

#include <optional>

#include "connectors/service_turn.hpp"
#include "payments/bank/operations/bank_operation_support.hpp"
#include "payments/bank/operations/station_settings.hpp"
#include "payments/bank/operations/tbanorte.hpp"
#include "payments/bank/protocol/bank_settings.hpp"
#include "payments/bank/protocol/ebanorte.hpp"
#include "payments/bank/rows/bancaria_rows.hpp"
#include "payments/bank/rows/sent_requests.hpp"
#include "payments/bank/rows/unknown_holds.hpp"
#include "payments/card_text.hpp"
#include "payments/write_ahead.hpp"
#include "platform/data/connection.hpp"
#include "platform/system/error.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/numeric_helpers.hpp"
#include "runtime/text_helpers.hpp"

namespace zelvantas::payments::bank {

namespace {

using LibraryZelvantas::TConsumo;
using LibraryZelvantas::Z_Bank_TBancariaRespuesta;
using LibraryZelvantas::Z_Gas_TParametrosBancaria;
using LibraryZelvantas::Z_Gas_TRespuestaBancaria2;

const char* message_of(std::int32_t code) {
    switch (code) {
        case 2: return "NO SE ENCONTRO ARCHIVO DE CONFIGURACION";
        case 5: return "NO SE ENCONTRO VENTA";
        case 6: return "LA TRANSACCION YA SE ENCUENTRA CANCELADA";
        case 7: return "LA TRANSACCION CORRESPONDE A UN TURNO PASADO";
        case 9: return "DECLINADA OFFLINE";
        case 10: return "EL IMPORTE EXCEDE EL MONTO DE LA VENTA";
        case 11: return "NO ES UNA VENTA VALIDA";
        case 12: return "LA TRANSACCION NO SE ENCUENTRA CERRADA";
        case 13: return "LA DEVOLICION NO PUEDE SER IGUAL AL MONTO DE LA VENTA";
        case 14: return kReversionDesconocida;
        case 15: return kCobroDesconocido;
        case 16: return kEnProceso;
        default: return nullptr;
    }
}

// The working values of one call.
struct Call {
    Z_Gas_TParametrosBancaria P;
    std::int32_t BancariaID = 0;
    std::int32_t RefBancariaID = 0;
    std::int32_t RefActBancariaID = 0;
    std::int32_t IntentoID = 0;  // the row marked before the request went out, 0 while none was
    std::optional<SentAttempt> before;  // the same request sent earlier: answered from it, not sent
    Z_Bank_TBancariaRespuesta answer;
    TConsumo consumo;
    std::int32_t code = 0;  // the result code so far: a later one replaces an earlier one
    Z_Gas_TRespuestaBancaria2 result;
};

// Checks the referenced transaction of a post-authorisation, cancellation or refund; the code, or
// the one the call had.
std::int32_t check_reference(runtime::CallContext& context, Call& call, std::int32_t code) {
    Z_Gas_TParametrosBancaria& P = call.P;
    const std::string tipo = P.TipoTransaccion;
    if (tipo == "POSTAUTORIZACION") {
        const auto row = find_bancaria(context, P.EstacionID, P.OrderID);
        const BancariaRow stored = row.value_or(BancariaRow{});
        P.Referencia = stored.Referencia;
        P.TurnoID = stored.TurnoID;
        P.Tarjeta = stored.Tarjeta;
        P.Despachador = stored.Despachador;
        call.RefBancariaID = stored.BancariaID;
        return row ? code : 5;
    }
    if (tipo == "CANCELACION") {
        auto row = find_bancaria(context, P.EstacionID, P.OrderID);
        if (row && row->TipoTransaccion == "POSTAUTORIZACION") {
            call.RefActBancariaID = row->BancariaID;
            row = find_bancaria(context, P.EstacionID, row->RefNoControl);
        }
        if (!row) return 5;
        if (const Hold hold = reversal_hold(context, P.EstacionID, P.OrderID, row->NoControl); hold != Hold::none)
            return held_code(tipo, hold);
        if (row->Cancelada) return 6;
        if (row->TurnoID != P.TurnoID) return 7;
        P.Referencia = row->Referencia;
        call.RefBancariaID = row->BancariaID;
        P.Total = row->Importe;
        P.TramaID = row->TramaID;
        P.TipoVenta = row->TipoVenta;
        P.Terminal = row->TerminalID;
        return code;
    }
    if (tipo == "DEVOLUCION") {
        const auto row = find_bancaria(context, P.EstacionID, P.OrderID);
        const BancariaRow stored = row.value_or(BancariaRow{});
        const bool sale = runtime::one_of(stored.TipoTransaccion, {"VENTA", "PREAUTORIZACION"});
        std::int32_t outcome = code;
        const Hold hold = row ? reversal_hold(context, P.EstacionID, P.OrderID, P.OrderID) : Hold::none;
        if (!row) outcome = 5;
        else if (hold != Hold::none) outcome = held_code(tipo, hold);
        else if (stored.Cancelada) outcome = 6;
        else if (stored.TurnoID != P.TurnoID) outcome = 7;
        else if (sale && !stored.Cerrada) outcome = 12;
        else if (stored.Importe < P.Total) outcome = 10;
        else if (!sale) outcome = stored.Importe == P.Total ? 13 : 11;
        P.Referencia = stored.Referencia;
        P.TurnoID = stored.TurnoID;
        P.Tarjeta = stored.Tarjeta;
        P.Despachador = stored.Despachador;
        P.TipoVenta = stored.TipoVenta;
        P.TramaID = stored.TramaID;
        P.Terminal = stored.TerminalID;
        P.Importe = stored.ImporteOriginal;
        call.RefBancariaID = stored.BancariaID;
        return outcome;
    }
    return code;
}

// The amounts of a sale's product lines: each line's price times quantity, except that the last
// fuel line (products 1 to 3) takes what the others leave of the charged total, so the lines add
// up to what the bank charged.
std::vector<double> line_amounts(const Z_Gas_TParametrosBancaria& P) {
    const auto& lines = *P.Productos;
    std::vector<double> amounts;
    std::optional<std::size_t> last_fuel;
    double others = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = *lines[i];
        amounts.push_back(runtime::Redondea(2, line.Precio * line.Cantidad));
        if (line.ProductoID >= 1 && line.ProductoID <= 3) last_fuel = i;
    }
    if (last_fuel) {
        for (std::size_t i = 0; i < amounts.size(); ++i)
            if (i != *last_fuel) others += amounts[i];
        amounts[*last_fuel] = runtime::Redondea(2, P.Total - others);
    }
    return amounts;
}

// The consumptions of an approved sale or post-authorisation, and the reversal of an approved
// cancellation.
void write_consumptions(runtime::CallContext& context, Call& call, bool cancelled) {
    Z_Gas_TParametrosBancaria& P = call.P;
    TConsumo& consumo = call.consumo;
    const std::string& tipo = P.TipoTransaccion;
    if (runtime::one_of(tipo, {"VENTA", "POSTAUTORIZACION"})) {
        start_bank_consumption(context, consumo, call.BancariaID);
        set_sale_of(P, consumo);
        const std::vector<double> amounts = line_amounts(P);
        for (std::size_t i = 0; i < amounts.size(); ++i) {
            const auto& line = *(*P.Productos)[i];
            if (P.TipoVenta == 2) consumo.SecuenciaVenta = runtime::Folio(context, "FolioOtrosID", "");
            consumo.ProductoID = line.ProductoID;
            consumo.Cantidad = line.Cantidad;
            consumo.Precio = line.Precio;
            consumo.IEPS = line.IEPS;
            consumo.Importe = amounts[i];
            record_consumption(context, consumo);
        }
    } else if (tipo == "CANCELACION" && cancelled) {
        // A cancelled post-authorisation's consumptions carry its own key.
        const std::int32_t sale = call.RefActBancariaID != 0 ? call.RefActBancariaID : call.RefBancariaID;
        auto rows = context.dataset(data::datasets::Bancaria_ConsultaConsumo2);
        rows.param("BancariaID", sale).param("EstacionID", P.EstacionID).open();
        start_bank_consumption(context, consumo, sale);
        for (; !rows.eof(); rows.next()) {
            set_reversal_of(rows, consumo);
            record_consumption(context, consumo);
        }
    }
}

BankAnswerUpdate answer_update(const Call& call) {
    BankAnswerUpdate u = answer_update_of(call.answer, call.BancariaID);
    if (call.result.Auth->Codigo > 0) {
        u.PaywResult = "E";
        u.TextResult = call.result.Auth->Mensaje;
    }
    u.TipoTransaccion = call.P.TipoTransaccion;
    u.TramaID = call.P.TramaID;
    u.Importe = runtime::Redondea(2, call.P.Total);
    u.RefBancariaID = call.RefBancariaID;
    u.RefNoControl = call.P.OrderID;
    u.ImporteOriginal = call.P.Importe;
    u.RefActBancariaID = call.RefActBancariaID;
    return u;
}

RecoveryEntry recovery_entry(const Call& call) {
    return {"Bancaria4", call.P.EstacionID, call.P.NoControl, call.IntentoID != 0 ? call.IntentoID : call.BancariaID,
            call.P.Tarjeta, call.answer.PaywResult, call.answer.AuthCode, call.P.Total};
}

void write_recovery_line(runtime::CallContext& context, const Call& call, const std::string& failure) {
    payments::write_recovery_line(context, recovery_entry(call), failure);
}

// What the bank charges or gives back is above zero; a cancellation takes its sale's total, and a
// transaction the terminal declined offline is only recorded.
std::optional<std::string> refused_at_door(const Z_Gas_TParametrosBancaria& P) {
    runtime::DoorCheck door = P.DeclinadaOffline ? check_total(P.TipoTransaccion, P.Total, {})
                                                 : check_total(P.TipoTransaccion, P.Total,
                                                               {"VENTA", "PREAUTORIZACION", "POSTAUTORIZACION", "DEVOLUCION"});
    door.amount("Importe", P.Importe).date("Fecha", P.Fecha);
    for (const auto& line : *P.Productos)
        door.amount("Precio", line->Precio)
            .amount("Cantidad", line->Cantidad)
            .amount("Importe", line->Importe)
            .amount("IEPS", line->IEPS);
    if (door) return std::nullopt;
    return door.refusal();
}

// The row, written before anything is sent; it commits on its own.
void insert_request_row(runtime::CallContext& context, Call& call) {
    const Z_Gas_TParametrosBancaria& P = call.P;
    if (!runtime::one_of(P.TipoTransaccion,
                         {"VENTA", "PREAUTORIZACION", "GET_KEY", "POSTAUTORIZACION", "CANCELACION", "DEVOLUCION"}))
        return;
    try {
        call.BancariaID = runtime::Folio(context, "BancariaID", "");
        BancariaRow row = request_row(call.BancariaID, P);
        row.TipoVenta = P.TipoVenta;
        row.Importe = runtime::Redondea(2, P.Total);
        row.TerminalID = P.Terminal;
        insert_bancaria(context, row);
    } catch (const std::exception& e) {
        context.log_error("Bancaria4: the request row", e.what());
        call.code = 1;
        call.result.Auth->Mensaje = e.what();
    }
}

// The request as its attempt's row holds it.
BancariaRow attempt_row(const Call& call) {
    BancariaRow row = request_row(0, call.P);
    row.TipoVenta = call.P.TipoVenta;
    row.TerminalID = call.P.Terminal;
    return row;
}

// From the check of the referenced transaction to the storing of the answer no other call of
// this server works on the same one; nor on the same charge (charge_key): a second sale waits for
// the first's answer.
// A call waiting for its turn holds no pooled connection (the one whose turn it is needs one)
// and one of the bank bridge's places, a little longer than the bank's time limit at most: over
// them, or past that, it fails as a send over them does.
void check_reference_in_turn(runtime::CallContext& context, Call& call, std::optional<connectors::ServiceTurn>& turn,
                             std::chrono::milliseconds bank_time_limit) {
    const Z_Gas_TParametrosBancaria& P = call.P;
    if (const auto key = turn_key(P, {"POSTAUTORIZACION", "CANCELACION", "DEVOLUCION"})) {
        context.release_connection();
        turn.emplace(*context.environment().call_locks, *key, context.environment().payment_services.bank_bridge,
                     bank_time_limit);
        if (!*turn) throw Error("EBanorte", kTooManyWaiting);
    }
    // A repeat of a request sent before is answered from it, whatever the checks would say now.
    if (!P.DeclinadaOffline) call.before = sent_before(context, attempt_row(call), call.BancariaID);
    if (!call.before) call.code = check_reference(context, call, call.code);
}

// The answer stored for the request's earlier attempt, as the bank's.
Z_Bank_TBancariaRespuesta answer_of(const SentAttempt& before) {
    Z_Bank_TBancariaRespuesta answer;
    answer.PaywResult = before.PaywResult;
    answer.PaywCode = before.PaywCode;
    answer.TextResult = before.TextResult;
    answer.AuthCode = before.AuthCode;
    answer.Referencia = before.Referencia;
    answer.BancoEmisor = before.BancoEmisor;
    answer.MarcaTarjeta = before.MarcaTarjeta;
    answer.TipoTarjeta = before.TipoTarjeta;
    return answer;
}

// Sends the transaction through the bank's secure library (a declined one is only written down
// there) and puts its answer and voucher into the result.
void send_to_bank(runtime::CallContext& context, Call& call, const BankSettings& settings,
                  const StationSettings& station, const std::string& working_folder) {
    Z_Gas_TParametrosBancaria& P = call.P;
    Z_Gas_TRespuestaBancaria2& result = call.result;
    // No pooled connection waits for the bank.
    context.release_connection();
    try {
        auto library = make_bridge_library(settings.bridge, LibraryKind::secure,
                                           context.environment().payment_services.bank_bridge,
                                           context.environment().stopping->get_token());
        TBanorte banorte(*library, "https://" + settings.gateway_host + "/InterredesSeguro", working_folder,
                         context.clock());
        if (station.has_header()) banorte.Encabezado = station.header_lines();
        banorte.MerchantID = station.line(0);
        banorte.TerminalID = P.Terminal;
        banorte.Usuario = station.line(1);
        banorte.Password = station.line(2);
        banorte.Modo = station.line(4);
        banorte.BancariaID = call.BancariaID;
        banorte.AsignaParametros(P);
        banorte.Bitacora = true;
        call.consumo.ClienteID = station.cliente_id();
        // A transaction declined offline is only written down by the library, never sent.
        if (!P.DeclinadaOffline && !call.before) {
            Marking marking;
            store_attempt(context, [&] {
                marking = mark_sent(context, call.BancariaID, attempt_row(call), P.OrderID, settings.bridge.timeout);
            });
            call.IntentoID = marking.IntentoID;
            call.before = std::move(marking.before);
            if (call.IntentoID == 0 && !call.before) {
                call.code = held_code(P.TipoTransaccion, marking.held);
                return;
            }
        }
        if (call.before) {
            if (call.before->unknown()) {
                call.code = held_code(P.TipoTransaccion, call.before->hold());
                return;
            }
            call.answer = answer_of(*call.before);
            banorte.Peticion.AgregaParametro("MERCHANT_ID", station.line(0));
            banorte.Peticion.AgregaParametro("TERMINAL_ID", P.Terminal);
            banorte.Respuesta = answer_pairs(*call.before);
        } else {
            call.answer = banorte.EjecutaTransaccion();
            if (!banorte.log_failure.empty()) write_recovery_line(context, call, banorte.log_failure);
            if (call.answer.PaywResult == kResultadoDesconocido) {
                call.answer.TextResult = unknown_outcome(call.answer.TextResult);
                write_recovery_line(context, call, call.answer.TextResult);
            }
        }
        result.NoControl = P.NoControl;
        result.OrderID = P.OrderID;
        result.Auth->Mensaje = call.answer.TextResult;
        if (call.answer.PaywResult == "A") {
            result.Auth->Accepted = true;
            result.AuthCode = call.answer.AuthCode;
            result.TipoVenta = P.TipoVenta;
            result.Key = call.answer.TextResult;
        }
        for (std::string& line : banorte.GeneraVoucher()) result.TicketFormato->push_back(std::move(line));
    } catch (const EBanorte& e) {
        throw Error("EBanorte", e.Mensaje());
    }
}

// The bank's answer and what it changes are written together with a sale's consumptions: all
// or none. A cancellation's answer and its mark commit first and its reversing consumptions
// after, so a reversal that cannot be written never lets a second VOID through.
void store_answer(runtime::CallContext& context, Call& call) {
    const std::string& tipo = call.P.TipoTransaccion;
    if (!runtime::one_of(tipo, {"VENTA", "PREAUTORIZACION", "POSTAUTORIZACION", "CANCELACION", "REVERSA", "GET_KEY",
                                "DEVOLUCION"}))
        return;
    // A call that sent nothing, refused or answered as its request's earlier attempt, changes
    // nothing but its own row.
    if (call.before || (call.code > 0 && call.IntentoID == 0)) {
        runtime::Transaction transaction(context);
        if (!call.before) spUpdateRespuestaBancaria(context, answer_update(call));
        settle_unsent(context, call.BancariaID, call.result.Auth->Mensaje);
        transaction.commit();
        return;
    }
    const bool approved = call.result.Auth->Accepted && call.code == 0;
    const bool reversal = tipo == "CANCELACION";
    AnswerEffects effects;
    const auto write = [&] {
        const BankAnswerUpdate update = answer_update(call);
        if (call.IntentoID != 0) settle_sent(context, call.IntentoID, update);
        effects = spUpdateRespuestaBancaria(context, update);
        if (approved && !reversal) write_consumptions(context, call, false);
    };
    if (call.IntentoID != 0) {
        // The bank has answered (or may have): the caller gets the answer, the recovery log what
        // was not written.
        if (!record_answer(context, recovery_entry(call), write)) return;
    } else {
        runtime::Transaction transaction(context);
        write();
        transaction.commit();
    }
    // Another server refunded the sale meanwhile: the bank refunded twice.
    if (approved && tipo == "DEVOLUCION" && !effects.reduced)
        write_recovery_line(context, call, "La devolucion no redujo el importe de la venta " + call.P.OrderID);
    if (approved && reversal && effects.cancelled) {
        try {
            runtime::Transaction transaction(context);
            write_consumptions(context, call, true);
            transaction.commit();
        } catch (const std::exception& e) {
            write_recovery_line(context, call, e.what());
        }
    }
}

}  // namespace

Z_Gas_TRespuestaBancaria2 Bancaria4(runtime::CallContext& context, const Z_Gas_TParametrosBancaria& Parametros) {
    Call call;
    call.P = Parametros;
    Z_Gas_TRespuestaBancaria2& result = call.result;
    result.Auth->Accepted = false;
    result.Auth->Codigo = 0;
    if (auto refusal = refused_at_door(call.P)) {
        result.Auth->Mensaje = *refusal;
        return result;
    }
    const BankSettings settings = read_bank_settings(context.configuration());
    const std::string working_folder = context.logs().path_of("");

    insert_request_row(context, call);
    const auto station = StationSettings::read(StationSettings::path_for(working_folder, call.P.EstacionID));
    if (!station) call.code = 2;
    else if (call.P.DeclinadaOffline) call.code = 9;
    else if (call.code == 1) {
        result.Auth->Codigo = 1;
        return result;
    }
    std::optional<connectors::ServiceTurn> turn;
    check_reference_in_turn(context, call, turn, settings.bridge.timeout);
    if (call.code == 0 || call.code == 9) send_to_bank(context, call, settings, *station, working_folder);

    if (const char* message = message_of(call.code)) result.Auth->Mensaje = message;
    result.Auth->Codigo = call.code;
    store_answer(context, call);
    return result;
}

}  // namespace zelvantas::payments::bank
