#include "payments/bank/operations/library_operation.hpp"

#include <optional>

#include "connectors/service_turn.hpp"
#include "operations/lookups/lookups.hpp"
#include "payments/bank/operations/bank_operation_support.hpp"
#include "payments/bank/operations/station_settings.hpp"
#include "payments/bank/operations/tbanorte.hpp"
#include "payments/bank/protocol/bank_settings.hpp"
#include "payments/bank/protocol/ebanorte.hpp"
#include "payments/bank/protocol/number_text.hpp"
#include "payments/bank/rows/bancaria_rows.hpp"
#include "payments/bank/rows/sent_requests.hpp"
#include "payments/bank/rows/unknown_holds.hpp"
#include "payments/bank/voucher/emv_tags.hpp"
#include "payments/bank/voucher/voucher.hpp"
#include "payments/card_text.hpp"
#include "payments/payment_files.hpp"
#include "payments/write_ahead.hpp"
#include "platform/data/connection.hpp"
#include "platform/system/error.hpp"
#include "platform/system/folders.hpp"
#include "platform/system/text_file.hpp"
#include "runtime/key_generator.hpp"
#include "runtime/text_helpers.hpp"

namespace zelvantas::payments::bank {

namespace {

using LibraryZelvantas::TConsumo;
using LibraryZelvantas::Z_Bank_TBancariaRespuesta;
using LibraryZelvantas::Z_TBancariaParametros2;

constexpr double kCentavo = 0.01;

// The fixed message of a code; empty for the codes that carry their failure's own text.
std::string message_of(std::int32_t code) {
    switch (code) {
        case 3: return "ERROR: NO SE ENCONTRO ARCHIVO DE CONFIGURACION";
        case 5: return "ERROR: NO SE ENCONTRO VENTA";
        case 6: return "ERROR: LA TRANSACCION YA SE ENCUENTRA CANCELADA";
        case 7: return "ERROR: LA TRANSACCION CORRESPONDE A UN TURNO PASADO";
        case 9: return "ERROR: DECLINADA OFFLINE";
        case 14: return std::string("ERROR: ") + kReversionDesconocida;
        case 15: return std::string("ERROR: ") + kCobroDesconocido;
        case 16: return std::string("ERROR: ") + kEnProceso;
        default: return {};
    }
}

// The working values of one call.
struct Call {
    bool secure = false;
    LibraryKind kind = LibraryKind::plain;
    Z_TBancariaParametros2 P;
    // The row the answer goes to: the call's own, or (secure library) the referenced one.
    std::int32_t BancariaID = 0;
    std::int32_t RefBancariaID = 0;
    std::int32_t own_row = 0;    // the row written for the call before the checks, 0 when none
    std::int32_t IntentoID = 0;  // the row marked before the request went out, 0 while none was
    std::optional<SentAttempt> before;  // the same request sent earlier: answered from it, not sent
    BancariaRow stored;  // the referenced transaction, when found
    std::string station_path;
    std::optional<StationSettings> station;
    Z_Bank_TBancariaRespuesta answer;
    TConsumo consumo;
    NameValueList Peticion;
    NameValueList Respuesta;
    bool answered = false;  // the bank answered the request
    std::int32_t code = 0;  // the result code so far: a later one replaces an earlier one
    LibraryOperationResult result;

    const char* operation() const { return secure ? "Bancaria3" : "Bancaria2"; }
};

RecoveryEntry recovery_entry(const Call& call) {
    const std::int32_t row = call.IntentoID != 0 ? call.IntentoID : call.BancariaID;
    return {call.operation(), call.P.EstacionID, call.P.NoControl, row, call.P.Tarjeta,
            call.answer.PaywResult, call.answer.AuthCode, call.P.Total};
}

std::string command_of(const Call& call) {
    // Only the secure library knows the key request.
    if (!call.secure && call.P.TipoTransaccion == "GET_KEY") return {};
    return TBanorte::ComandoTransaccion(call.P.TipoTransaccion);
}

// Looks up the transaction a post-authorisation or cancellation refers to and takes its values,
// and holds back what a transaction of unknown outcome could have done already
// (unknown_holds.hpp); the code, or the one the call had.
std::int32_t check_reference(runtime::CallContext& context, Call& call, std::int32_t code) {
    Z_TBancariaParametros2& P = call.P;
    if (P.TipoTransaccion == "POSTAUTORIZACION") {
        const auto row = find_bancaria(context, P.EstacionID, P.OrderID);
        call.stored = row.value_or(BancariaRow{});
        P.Referencia = call.stored.Referencia;
        P.TurnoID = call.stored.TurnoID;
        P.Tarjeta = call.stored.Tarjeta;
        P.Despachador = call.stored.Despachador;
        call.RefBancariaID = call.stored.BancariaID;
        if (!row) return 5;
        if (call.secure) call.BancariaID = call.stored.BancariaID;
        return code;
    }
    if (P.TipoTransaccion == "CANCELACION") {
        const auto row = find_bancaria(context, P.EstacionID, P.OrderID);
        if (!row) return 5;
        if (const Hold hold = reversal_hold(context, P.EstacionID, P.OrderID, row->NoControl); hold != Hold::none)
            return held_code(P.TipoTransaccion, hold);
        if (row->Cancelada) return 6;
        if (row->TurnoID != P.TurnoID) return 7;
        call.stored = *row;
        P.Referencia = row->Referencia;
        P.Total = row->Importe;
        P.TramaID = row->TramaID;
        call.RefBancariaID = row->BancariaID;
        if (call.secure) call.BancariaID = row->BancariaID;
        // An open pre-authorisation is not voided but reversed.
        if (row->TipoTransaccion == "PREAUTORIZACION" && !row->Cerrada) P.TipoTransaccion = "REVERSA";
        return code;
    }
    if (P.TipoTransaccion == "DEVOLUCION") {
        if (const Hold hold = reversal_hold(context, P.EstacionID, P.OrderID, P.OrderID); hold != Hold::none)
            return held_code(P.TipoTransaccion, hold);
    }
    return code;
}

// The pairs after the station's: what the transaction is, and what its type needs.
void add_transaction_pairs(Call& call, const std::string& gateway_url) {
    const Z_TBancariaParametros2& P = call.P;
    NameValueList& request = call.Peticion;
    const std::string& tipo = P.TipoTransaccion;
    request.AgregaParametro("CONTROL_NUMBER", P.NoControl);
    request.AgregaParametro("CMD_TRANS", command_of(call));
    request.AgregaParametro("BANORTE_URL", gateway_url);
    request.AgregaParametro("RESPONSE_LANGUAGE", "EN");
    request.AgregaParametro("CUSTOMER_REF5", "Tavrin");
    if (P.PosEntryMode == "CHIP") request.AgregaParametro("EMV_TAGS", P.EMVTags);
    if (runtime::one_of(tipo, {"VENTA", "POSTAUTORIZACION"})) {
        request.AgregaParametro("CUSTOMER_REF4", std::to_string(P.TramaID));
        request.AgregaParametro("AMOUNT", general_number(P.Total));
    }
    if (runtime::one_of(tipo, {"VENTA", "PREAUTORIZACION"})) {
        request.AgregaParametro("ENTRY_MODE", P.PosEntryMode);
        request.AgregaParametro("TRACK2", P.Track2);
        request.AgregaParametro("GROUP", std::to_string(P.TurnoID));
        request.AgregaParametro("AMOUNT", general_number(P.Total));
    }
    if (runtime::one_of(tipo, {"POSTAUTORIZACION", "CANCELACION", "REVERSA"}))
        request.AgregaParametro("REFERENCE", P.Referencia);
    if (call.secure && tipo == "GET_KEY") request.AgregaParametro("SELECTOR", P.Track2);
}

bool logged(const Call& call) {
    return call.secure ? runtime::one_of(call.P.TipoTransaccion, {"POSTAUTORIZACION", "CANCELACION", "REVERSA", "GET_KEY",
                                                         "DEVOLUCION"})
                       : runtime::one_of(call.P.TipoTransaccion, {"VENTA", "PREAUTORIZACION", "POSTAUTORIZACION",
                                                         "CANCELACION", "REVERSA", "DEVOLUCION"});
}

// BitacoraBancaria/ddmmyyyy/Banorte_<OrderID>_<hhmmss>.txt: the request and answer pairs.
void write_log(runtime::CallContext& context, const Call& call, const std::string& working_folder) {
    const CivilTime now = context.now();
    const std::string folder = dated_folder(working_folder, "BitacoraBancaria", now);
    std::vector<std::string> lines{"PARAMETROS PETICION", ""};
    const auto add_pairs = [&lines](const NameValueList& list) {
        for (const auto& pair : list.pairs())
            lines.push_back(pair.name + " - " + logged_value(pair.name, pair.value.value_or(std::string())));
    };
    add_pairs(call.Peticion);
    lines.insert(lines.end(), {"", "PARAMETROS RESPUESTA", ""});
    add_pairs(call.Respuesta);
    write_lines(folders::join(folder, "Banorte_" + file_name_part(call.P.OrderID) + "_" + hhmmss(now) + ".txt"),
                lines);
}

BankAnswerUpdate answer_update(const Call& call) {
    BankAnswerUpdate u = answer_update_of(call.answer, call.BancariaID);
    u.TipoTransaccion = call.P.TipoTransaccion;
    u.TramaID = call.P.TramaID;
    u.Importe = call.P.Total;
    u.RefBancariaID = call.RefBancariaID;
    if (call.secure) {
        // The answer goes into the referenced row itself: it keeps its card and reference.
        u.Tarjeta = call.stored.Tarjeta;
        u.RefNoControl = call.stored.RefNoControl;
    } else {
        u.Tarjeta = truncate_card(call.P.Tarjeta);
        u.RefNoControl = call.P.OrderID;
        u.ImporteOriginal = call.P.Total;
    }
    return u;
}

// The consumption of an approved sale or post-authorisation, or the reversal of the sale's
// consumption by an approved cancellation that marked it cancelled.
void write_consumption(runtime::CallContext& context, Call& call, bool cancelled) {
    const Z_TBancariaParametros2& P = call.P;
    TConsumo& consumo = call.consumo;
    start_bank_consumption(context, consumo, 0);
    if (runtime::one_of(P.TipoTransaccion, {"VENTA", "POSTAUTORIZACION"})) {
        set_sale_of(P, consumo);
        consumo.Importe = P.Total;
        consumo.ProductoID = P.Consumo_ProductoID;
        consumo.Cantidad = P.Consumo_Cantidad;
        consumo.Precio = P.Consumo_Precio;
        consumo.IEPS = P.Consumo_IEPS;
        record_consumption(context, consumo);
    } else if (P.TipoTransaccion == "CANCELACION" && cancelled) {
        // The sale's own consumption: its sequence number, its amount and a load time within a
        // day of the sale's.
        auto sale = context.dataset(data::datasets::Bancaria_ConsultaConsumo);
        sale.param("TramaID", P.TramaID)
            .param("EstacionID", P.EstacionID)
            .param("ImporteDesde", P.Total - kCentavo / 2)
            .param("ImporteHasta", P.Total + kCentavo / 2)
            .param("Desde", data::DateTime{call.stored.Fecha - 1})
            .param("Hasta", data::DateTime{call.stored.Fecha + 1})
            .open();
        if (sale.eof()) {
            // Nothing to reverse: a consumption of zeros would only hide it.
            write_recovery_line(context,
                                recovery_entry(call),
                                "No se encontro el consumo de la venta " + std::to_string(P.TramaID));
            return;
        }
        set_reversal_of(sale, consumo);
        record_consumption(context, consumo);
    }
}


// A sale or pre-authorisation sent to the bank charges its total: above zero. One the terminal
// declined offline is only recorded, and a refund sends no total.
std::optional<LibraryOperationResult> refused_at_door(const Call& call) {
    const Z_TBancariaParametros2& P = call.P;
    runtime::DoorCheck door = call.secure && P.DeclinadaOffline
                                  ? check_total(P.TipoTransaccion, P.Total, {})
                                  : check_total(P.TipoTransaccion, P.Total, {"VENTA", "PREAUTORIZACION"});
    door.amount("Consumo_Cantidad", P.Consumo_Cantidad)
        .amount("Consumo_Precio", P.Consumo_Precio)
        .amount("Consumo_IEPS", P.Consumo_IEPS)
        .date("Fecha", P.Fecha);
    if (door) return std::nullopt;
    LibraryOperationResult refusal;
    refusal.Codigo = 2;
    refusal.Mensaje = "ERROR: " + door.refusal();
    return refusal;
}

// The row, written before anything is sent; it commits on its own.
void insert_request_row(runtime::CallContext& context, Call& call) {
    const Z_TBancariaParametros2& P = call.P;
    const bool own_row = call.secure ? runtime::one_of(P.TipoTransaccion, {"VENTA", "PREAUTORIZACION", "GET_KEY"})
                                     : runtime::one_of(P.TipoTransaccion, {"VENTA", "PREAUTORIZACION", "POSTAUTORIZACION",
                                                                  "CANCELACION"});
    if (!own_row) return;
    try {
        call.BancariaID = call.own_row = runtime::Folio(context, "BancariaID", "");
        insert_bancaria(context, request_row(call.BancariaID, P));
    } catch (const std::exception& e) {
        context.log_error("Bancaria: the request row", e.what());
        call.code = 2;
        call.result.Mensaje = e.what();
    }
}

// From the check of the referenced transaction to the storing of the answer no other call of
// this server works on the same one; nor on the same charge (charge_key): a second sale waits for
// the first's answer.
// A call waiting for its turn holds no pooled connection (the one whose turn it is needs one)
// and one of the bank bridge's places, a little longer than the bank's time limit at most: over
// them, or past that, it does not ask.
void check_reference_in_turn(runtime::CallContext& context, Call& call, std::optional<connectors::ServiceTurn>& turn,
                             std::chrono::milliseconds bank_time_limit) {
    const Z_TBancariaParametros2& P = call.P;
    if (const auto key = turn_key(P, {"POSTAUTORIZACION", "CANCELACION", "DEVOLUCION"})) {
        context.release_connection();
        turn.emplace(*context.environment().call_locks, *key, context.environment().payment_services.bank_bridge,
                     bank_time_limit);
    }
    if (turn && !*turn) {
        call.code = 4;
        call.result.Mensaje = kTooManyWaiting;
    } else {
        // A repeat of a request sent before is answered from it, whatever the checks would say now.
        if (!(call.secure && P.DeclinadaOffline)) call.before = sent_before(context, request_row(0, P), call.own_row);
        if (!call.before) call.code = check_reference(context, call, call.code);
    }
    if (call.secure && P.DeclinadaOffline) call.code = 9;
}

void read_station(Call& call) {
    call.station = StationSettings::read(call.station_path);
    if (!call.station) throw Error("EFOpenError", "Cannot open file \"" + call.station_path + "\"");
    if (call.station->has_header()) call.result.TicketFormatoCabecera = call.station->header();
}

// The secure library's request starts with the station's pairs; a key request names no terminal
// and no mode.
void add_secure_station_pairs(Call& call) {
    read_station(call);
    const StationSettings& station = *call.station;
    const bool key_request = call.P.TipoTransaccion == "GET_KEY";
    call.Peticion.AgregaParametro("MERCHANT_ID", station.line(0));
    if (!key_request) call.Peticion.AgregaParametro("TERMINAL_ID", station.line(3));
    call.Peticion.AgregaParametro("USER", station.line(1));
    call.Peticion.AgregaParametro("PASSWORD", station.line(2));
    if (!key_request) call.Peticion.AgregaParametro("MODE", station.line(4));
    call.consumo.ClienteID = station.cliente_id();
}

void add_plain_station_pairs(Call& call) {
    read_station(call);
    const StationSettings& station = *call.station;
    call.Peticion.AgregaParametro("MERCHANT_ID", station.line(0));
    call.Peticion.AgregaParametro("USER", station.line(1));
    call.Peticion.AgregaParametro("PASSWORD", station.line(2));
    call.Peticion.AgregaParametro("TERMINAL_ID", station.line(3));
    call.Peticion.AgregaParametro("MODE", station.line(4));
}

// What the voucher needs from the database, read before the bank is called.
std::string voucher_product(runtime::CallContext& context, const Call& call) {
    if ((call.code == 0 || call.code == 9) && runtime::one_of(call.P.TipoTransaccion, {"VENTA", "POSTAUTORIZACION"}))
        return operations::lookups::NombreProducto(context, call.P.Consumo_ProductoID);
    return {};
}

// Sends the request over the bank's library. A send that fails is code 4 with the library's text;
// one whose answer never came back is marked unknown, in the row and the recovery log.
void send_to_bank(runtime::CallContext& context, Call& call, const BankSettings& settings) {
    // No pooled connection waits for the bank.
    context.release_connection();
    std::string gateway_url = "https://" + settings.gateway_host;
    if (!call.secure) {
        gateway_url += "/payw2";
        add_plain_station_pairs(call);
    } else {
        gateway_url += "/InterredesSeguro";
    }
    add_transaction_pairs(call, gateway_url);
    if (call.before) return;
    auto library = make_bridge_library(settings.bridge, call.kind, context.environment().payment_services.bank_bridge,
                                       context.environment().stopping->get_token());
    try {
        if (call.secure) Vx810Segura{*library};
        else Vx810{*library};
    } catch (const EBanorte& e) {
        throw Error("EBanorte", e.Mensaje());
    }
    // A transaction without a row of its own (a refund, a reversal; over the secure library a
    // post-authorisation or cancellation) gets one for its attempt.
    Marking marking;
    store_attempt(context, [&] {
        marking = mark_sent(context, call.own_row, request_row(0, call.P), call.P.OrderID, settings.bridge.timeout);
    });
    call.IntentoID = marking.IntentoID;
    call.before = std::move(marking.before);
    if (call.IntentoID == 0 && !call.before) call.code = held_code(call.P.TipoTransaccion, marking.held);
    if (call.IntentoID == 0) return;
    try {
        enviarTransaccion(*library, call.Peticion, call.Respuesta);
        call.answered = true;
    } catch (const EBanorte& e) {
        context.log_error("Bancaria: the bank library", e.Mensaje());
        call.code = 4;
        call.result.Mensaje = e.Mensaje();
        if (e.outcome() == remoting::RequestOutcome::sent_without_answer) {
            // The bank may have approved it: the row says so and a person settles it.
            call.answer.PaywResult = kResultadoDesconocido;
            call.result.Mensaje = unknown_outcome(e.Mensaje());
            write_recovery_line(context, recovery_entry(call), call.result.Mensaje);
        }
    }
}

// A repeat of a request sent before gets the answer stored for it, or its hold while that one's
// outcome is unknown.
void answer_as_before(Call& call) {
    if (call.before->unknown()) {
        call.code = held_code(call.P.TipoTransaccion, call.before->hold());
        return;
    }
    call.Respuesta = answer_pairs(*call.before);
    call.answered = true;
}

// The bank's answer into the call's answer and result, and the log of the transaction.
void read_answer(runtime::CallContext& context, Call& call, const std::string& working_folder) {
    const NameValueList& answer = call.Respuesta;
    LibraryOperationResult& result = call.result;
    call.answer.PaywResult = answer.BuscaValor("PAYW_RESULT");
    call.answer.PaywCode = answer.BuscaValor("PAYW_CODE");
    call.answer.TextResult = answer.BuscaValor("TEXT");
    if (call.answer.PaywResult == "A") {
        call.answer.AuthCode = answer.BuscaValor("AUTH_CODE");
        call.answer.Referencia = answer.BuscaValor("REFERENCE");
        call.answer.BancoEmisor = answer.BuscaValor("ISSUING_BANK");
        call.answer.MarcaTarjeta = answer.BuscaValor("CARD_BRAND");
        call.answer.TipoTarjeta = answer.BuscaValor("CARD_TYPE");
        result.Accepted = true;
        result.AuthCode = call.answer.AuthCode;
        // A settings file without the customer's line gives no customer rather than losing
        // the approval.
        if (!call.secure) call.consumo.ClienteID = call.station->count() > 5 ? call.station->cliente_id() : 0;
        if (call.P.TipoTransaccion == "GET_KEY") {
            call.answer.TextResult.clear();
            result.Key = answer.BuscaValor("TEXT");
        }
    }
    if (logged(call) && !call.before) {
        try {
            write_log(context, call, working_folder);
        } catch (const std::exception& e) {
            // The bank has answered: a log that can't be written must not take the answer away.
            write_recovery_line(context,
                                recovery_entry(call),
                                e.what());
        }
    }
}

std::vector<std::string> voucher_of(runtime::CallContext& context, const Call& call, const std::string& producto,
                                    const CivilTime& fecha) {
    const Z_TBancariaParametros2& P = call.P;
    EmvTags tags(call.secure ? EmvTags::Table::secure : EmvTags::Table::plain);
    if (P.PosEntryMode == "CHIP") {
        tags.InicializaTags();
        tags.LeeTagsEMV(P.EMVTags);
    }
    LibraryVoucherInput voucher;
    set_transaction_of(P, voucher);
    voucher.secure = call.secure;
    voucher.EstacionID = P.EstacionID;
    voucher.TurnoID = P.TurnoID;
    voucher.BombaID = P.BombaID;
    voucher.NombreProducto = producto;
    voucher.Cantidad = P.Consumo_Cantidad;
    voucher.Precio = P.Consumo_Precio;
    voucher.Fecha = fecha;
    if (call.station && call.station->has_header()) voucher.Encabezado = call.station->header_lines();
    voucher.Peticion = &call.Peticion;
    voucher.Respuesta = &call.Respuesta;
    voucher.Tags = &tags;
    voucher.now = context.now();
    return GeneraVoucherLibreria(voucher);
}

void set_code(Call& call) {
    LibraryOperationResult& result = call.result;
    if (std::string message = message_of(call.code); !message.empty()) result.Mensaje = std::move(message);
    result.Codigo = call.code;
    if (call.answer.TextResult.empty()) call.answer.TextResult = result.Mensaje;
}

// The bank's answer and what it changes are written together with a sale's consumption: all
// or none. A cancellation's answer and its mark commit first and its reversing consumption
// after, so a reversal that cannot be written never lets a second VOID through.
void store_answer(runtime::CallContext& context, Call& call) {
    const Z_TBancariaParametros2& P = call.P;
    const bool accepted = call.result.Accepted;
    const bool stored = call.secure ? runtime::one_of(P.TipoTransaccion, {"VENTA", "PREAUTORIZACION", "POSTAUTORIZACION",
                                                                 "CANCELACION", "REVERSA", "GET_KEY"})
                                    : runtime::one_of(P.TipoTransaccion, {"VENTA", "PREAUTORIZACION", "POSTAUTORIZACION",
                                                                 "CANCELACION", "REVERSA"});
    // Over the secure library a post-authorisation or cancellation answers into the referenced
    // row itself: only an approval may replace what that row holds.
    const bool into_referenced = call.secure && runtime::one_of(P.TipoTransaccion, {"POSTAUTORIZACION", "CANCELACION"});
    const bool store = stored && (!into_referenced || accepted);
    const bool sent = call.IntentoID != 0;
    // A call that sent nothing, refused or answered as its request's earlier attempt, changes
    // nothing but its own row.
    if (call.before || (call.code > 0 && !sent)) {
        runtime::Transaction transaction(context);
        if (store && !call.before) spUpdateRespuestaBancaria(context, answer_update(call));
        settle_unsent(context, call.own_row, call.result.Mensaje);
        transaction.commit();
        return;
    }
    if (!store && !accepted && !sent) return;

    const bool reversal = P.TipoTransaccion == "CANCELACION";
    AnswerEffects effects;
    const auto write = [&] {
        const BankAnswerUpdate update = answer_update(call);
        if (sent) settle_sent(context, call.IntentoID, update);
        if (store) effects = spUpdateRespuestaBancaria(context, update);
        if (accepted && !reversal) write_consumption(context, call, false);
    };
    if (sent) {
        // The bank has answered (or may have): the caller gets the answer, the recovery log what
        // was not written.
        if (!record_answer(context, recovery_entry(call), write)) return;
    } else {
        runtime::Transaction transaction(context);
        write();
        transaction.commit();
    }
    if (accepted && reversal && effects.cancelled) {
        try {
            runtime::Transaction transaction(context);
            write_consumption(context, call, true);
            transaction.commit();
        } catch (const std::exception& e) {
            write_recovery_line(context, recovery_entry(call), e.what());
        }
    }
}

}  // namespace

LibraryOperationResult run_library_operation(runtime::CallContext& context, LibraryKind kind,
                                             const Z_TBancariaParametros2& Parametros) {
    Call call;
    call.kind = kind;
    call.secure = kind == LibraryKind::secure;
    call.P = Parametros;
    if (auto refusal = refused_at_door(call)) return *refusal;
    // Whatever can refuse the call is read before anything is written or sent: once the bank has
    // answered, nothing may fail. The terminal's date is the voucher's invoicing code.
    const CivilTime fecha = from_ole_date(call.P.Fecha);
    const BankSettings settings = read_bank_settings(context.configuration());
    const std::string working_folder = context.logs().path_of("");

    insert_request_row(context, call);
    call.station_path = StationSettings::path_for(working_folder, call.P.EstacionID);
    const bool station_exists = text_file::exists(call.station_path);
    if (!station_exists) call.code = 3;
    std::optional<connectors::ServiceTurn> turn;
    check_reference_in_turn(context, call, turn, settings.bridge.timeout);
    if (call.secure && station_exists) add_secure_station_pairs(call);
    const std::string producto = voucher_product(context, call);

    if (call.code == 0) send_to_bank(context, call, settings);
    if (call.before && call.code == 0) answer_as_before(call);
    if (call.answered) read_answer(context, call, working_folder);
    if (call.code == 0 || call.code == 9) call.result.TicketFormato = voucher_of(context, call, producto, fecha);
    set_code(call);
    store_answer(context, call);
    return std::move(call.result);
}

}  // namespace zelvantas::payments::bank
