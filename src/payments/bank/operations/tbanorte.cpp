/*
 * Carries one card transaction from parameters to request pairs, bank answer, log file and
 * voucher, with Peticion, Respuesta and Tags as the state its steps share. The caller fills
 * Parametros, the merchant and terminal fields and Modo before EjecutaTransaccion, because the
 * request is built from them at its start. GeneraVoucher comes after it, since it reads the pairs
 * and chip tags that run leaves behind.
 */
#include "payments/bank/operations/tbanorte.hpp"

#include "payments/bank/protocol/ebanorte.hpp"
#include "payments/bank/protocol/number_text.hpp"
#include "payments/bank/rows/bancaria_rows.hpp"
#include "payments/bank/voucher/voucher.hpp"
#include "payments/card_text.hpp"
#include "payments/payment_files.hpp"
#include "platform/system/folders.hpp"

namespace zelvantas::payments::bank {

TBanorte::TBanorte(BankLibrary& library, std::string gateway_url, std::string working_folder, const Clock& clock)
    : library_(library), working_folder_(std::move(working_folder)), clock_(clock) {
    Vx810Segura pad(library_);  // only so that the library speaks English
    Peticion.AgregaParametro("BANORTE_URL", std::move(gateway_url));
    Peticion.AgregaParametro("RESPONSE_LANGUAGE", "EN");
    Peticion.AgregaParametro("CUSTOMER_REF5", "Tavrin");
}

// The two records are different types, so a new parameter has to be copied here by hand before the
// request or the voucher can use it.
void TBanorte::AsignaParametros(const LibraryZelvantas::Z_Gas_TParametrosBancaria& p) {
    Parametros.Total = p.Total;
    Parametros.Track2 = p.Track2;
    Parametros.EMVTags = p.EMVTags;
    Parametros.PosEntryMode = p.PosEntryMode;
    Parametros.NoControl = p.NoControl;
    Parametros.TipoTransaccion = p.TipoTransaccion;
    Parametros.DeclinadaOffline = p.DeclinadaOffline;
    Parametros.DeclinadaEMV = p.DeclinadaEMV;
    Parametros.TramaID = p.TramaID;
    Parametros.TurnoID = p.TurnoID;
    Parametros.Despachador = p.Despachador;
    Parametros.Referencia = p.Referencia;
}

// Matching is exact, including case, and an unknown type yields an empty command instead of an
// error.
std::string TBanorte::ComandoTransaccion(const std::string& tipo) {
    if (tipo == "VENTA") return "AUTH";
    if (tipo == "CANCELACION") return "VOID";
    if (tipo == "PREAUTORIZACION") return "PREAUTH";
    if (tipo == "POSTAUTORIZACION") return "POSTAUTH";
    if (tipo == "DEVOLUCION") return "REFUND";
    if (tipo == "REVERSA") return "REVERSAL";
    if (tipo == "GET_KEY") return "GET_KEY";
    return {};
}

// Sorts the types into three shapes: 1 for a sale or pre-authorisation, which sends card data; 3
// for a key request; 2 for the rest, which point to an earlier transaction. DEVOLUCION, for
// example, is kind 2 and sends MODE, AMOUNT and REFERENCE, while CANCELACION sends no AMOUNT. An
// unknown type also falls into kind 2.
void TBanorte::ArmaPeticion() {
    const std::string& tipo = Parametros.TipoTransaccion;
    const int kind = tipo == "VENTA" || tipo == "PREAUTORIZACION" ? 1 : tipo == "GET_KEY" ? 3 : 2;
    Peticion.AgregaParametro("MERCHANT_ID", MerchantID);
    Peticion.AgregaParametro("TERMINAL_ID", TerminalID);
    Peticion.AgregaParametro("USER", Usuario);
    Peticion.AgregaParametro("PASSWORD", Password);
    Peticion.AgregaParametro("CONTROL_NUMBER", Parametros.NoControl);
    Peticion.AgregaParametro("CMD_TRANS", ComandoTransaccion(tipo));
    if (kind != 3) Peticion.AgregaParametro("MODE", Modo);
    if (kind == 1) {
        if (Parametros.PosEntryMode == "CHIP") Peticion.AgregaParametro("EMV_TAGS", Parametros.EMVTags);
        Peticion.AgregaParametro("ENTRY_MODE", Parametros.PosEntryMode);
        Peticion.AgregaParametro("TRACK2", Parametros.Track2);
        Peticion.AgregaParametro("GROUP", std::to_string(Parametros.TurnoID));
    }
    if (kind == 1 || (kind == 2 && (tipo == "POSTAUTORIZACION" || tipo == "DEVOLUCION")))
        Peticion.AgregaParametro("AMOUNT", general_number(Parametros.Total));
    if (kind == 1) Peticion.AgregaParametro("CUSTOMER_REF4", std::to_string(Parametros.TramaID));
    if (kind == 2) Peticion.AgregaParametro("REFERENCE", Parametros.Referencia);
    // Referencia has a second role here: for a key request it travels as SELECTOR, not as
    // REFERENCE.
    if (kind == 3) Peticion.AgregaParametro("SELECTOR", Parametros.Referencia);
}

LibraryZelvantas::Z_Bank_TBancariaRespuesta TBanorte::EjecutaTransaccion() {
    LibraryZelvantas::Z_Bank_TBancariaRespuesta answer;
    // Stands outside the try block, so a failure while building the request reaches the caller
    // before anything is sent.
    ArmaPeticion();
    try {
        // An offline decline skips the send but still goes through the chip tags, the answer
        // fields and the log, so the voucher has its data.
        if (!Parametros.DeclinadaOffline) enviarTransaccion(library_, Peticion, Respuesta);
        // Runs after the send, so a send that throws leaves Tags as they were.
        if (Parametros.PosEntryMode == "CHIP") {
            Tags.InicializaTags();
            Tags.LeeTagsEMV(Parametros.EMVTags);
        }
        answer.AuthCode = Respuesta.BuscaValor("AUTH_CODE");
        answer.Referencia = Respuesta.BuscaValor("REFERENCE");
        answer.BancoEmisor = Respuesta.BuscaValor("ISSUING_BANK");
        answer.MarcaTarjeta = Respuesta.BuscaValor("CARD_BRAND");
        answer.TipoTarjeta = Respuesta.BuscaValor("CARD_TYPE");
        answer.PaywCode = Respuesta.BuscaValor("PAYW_CODE");
        answer.PaywResult = Respuesta.BuscaValor("PAYW_RESULT");
        answer.TextResult = Respuesta.BuscaValor("TEXT");
        answer.AuthResult = Respuesta.BuscaValor("AUTH_RESULT");
        answer.NoControl = Respuesta.BuscaValor("CONTROL_NUMBER");
        answer.MerchantID = Respuesta.BuscaValor("MERCHANT_ID");
        // The card number is shortened before it enters the result, so callers get the truncated
        // form.
        answer.Tarjeta = truncate_card(Respuesta.BuscaValor("REFERRED_CARD"));
    } catch (const EBanorte& e) {
        // Separates a send whose outcome is unknown from a plain failure, because repeating the
        // first could charge the card twice. Answer fields not yet assigned keep their defaults.
        answer.PaywResult =
            e.outcome() == remoting::RequestOutcome::sent_without_answer ? kResultadoDesconocido : "E";
        answer.TextResult = e.Mensaje();
    }
    // The bank's outcome is already settled here, so a disk error must not replace it; letting it
    // escape would lose the authorisation code.
    try {
        GuardaBitacora();
    } catch (const std::exception& e) {
        log_failure = e.what();
    }
    return answer;
}

void TBanorte::GuardaBitacora() const {
    if (!Bitacora) return;
    const std::string folder = dated_folder(working_folder_, "Bitacoras", clock_.now(), "Bancaria");
    std::vector<std::string> lines{"Peticion Entrada"};
    // Values pass through logged_value together with their names, which keeps secrets masked;
    // writing pair.value directly would put them in the file. A pair without a value is logged as
    // empty text.
    const auto add_pairs = [&lines](const NameValueList& list) {
        for (const auto& pair : list.pairs())
            lines.push_back(pair.name + " - " + logged_value(pair.name, pair.value.value_or(std::string())));
    };
    add_pairs(Peticion);
    lines.emplace_back();
    lines.emplace_back("Peticion Salida");
    add_pairs(Respuesta);
    write_lines(folders::join(folder, "NoControl-" + file_name_part(Parametros.NoControl) + "_" +
                                          std::to_string(BancariaID) + ".txt"),
                lines);
}

std::vector<std::string> TBanorte::GeneraVoucher() const {
    VoucherInput input;
    set_transaction_of(Parametros, input);
    input.Referencia = Parametros.Referencia;
    input.Encabezado = Encabezado;
    // These are pointers into this object, not copies, so the input must not outlive it.
    input.Peticion = &Peticion;
    input.Respuesta = &Respuesta;
    input.Tags = &Tags;
    input.now = clock_.now();
    // The bank:: prefix is needed because the member of the same name hides the free function.
    return bank::GeneraVoucher(input);
}

}  // namespace zelvantas::payments::bank
