/*
 * Builds a printed voucher as a list of lines, appended in the order they appear on paper.
 * GeneraVoucher first settles which one of four layouts applies, writes the heading common to
 * them, then that layout's body, and closes with blocks chosen by transaction type and the control
 * number. The bank's PAYW_RESULT decides the verdict and the lines kept for approvals. Text
 * between percent signs is left as it stands for the terminal to fill in.
 */
#include "payments/bank/voucher.hpp"

#include "payments/bank/bank_files.hpp"
#include "payments/bank/card_text.hpp"
#include "platform/system/numbers.hpp"

namespace zelvantas::payments::bank {

namespace {

constexpr const char* kCentro = "#CENTRO#~";
constexpr const char* kIzquierda = "#IZQUIERDA#~";
constexpr const char* kLlenar = "#LLENAR#~";

bool one_of(const std::string& value, std::initializer_list<const char*> options) {
    for (const char* option : options)
        if (value == option) return true;
    return false;
}

// The size test comes first because size() - 4 is unsigned and would wrap for shorter text, making
// substr throw; a text of up to four characters is returned whole.
std::string last_four(const std::string& text) { return text.size() <= 4 ? text : text.substr(text.size() - 4); }

// The application name: tag 9F12, or tag 50 when 9F12 is empty.
std::string application_name(const EmvTags& tags) {
    const std::string preferred = tags.ObtenTag("9F12", false);
    return HexATexto(preferred.empty() ? tags.ObtenTag("50", false) : preferred);
}

}  // namespace

std::string amount_text(double Total) { return "IMPORTE: $" + numbers::format_fixed(Total, 2); }

std::vector<std::string> GeneraVoucher(const VoucherInput& in) {
    // The empty objects live as long as the function because the references below may bind to
    // them. An EmvTags that was never initialised returns an empty string for each tag.
    const EmvTags empty_tags;
    const NameValueList empty_list;
    const EmvTags& tags = in.Tags ? *in.Tags : empty_tags;
    const NameValueList& request = in.Peticion ? *in.Peticion : empty_list;
    const NameValueList& answer = in.Respuesta ? *in.Respuesta : empty_list;
    const std::string& tipo = in.TipoTransaccion;
    const std::string result = answer.BuscaValor("PAYW_RESULT");
    const bool approved = result == "A";
    const bool sale = one_of(tipo, {"VENTA", "PREAUTORIZACION"});
    const bool chip = in.PosEntryMode == "CHIP";
    // Each flag excludes those before it, so exactly one of the four kinds is true. With both
    // decline flags set the voucher is an offline decline, and a GET_KEY with either flag set is
    // printed as a decline.
    const bool offline = in.DeclinadaOffline;
    const bool declined_emv = !offline && in.DeclinadaEMV;
    const bool key_request = !offline && !declined_emv && tipo == "GET_KEY";
    const bool normal = !offline && !declined_emv && !key_request;
    const std::string when = voucher_time(in.now);

    std::vector<std::string> v;
    const auto add = [&v](std::string line) { v.push_back(std::move(line)); };
    // kCentro is a plain pointer, so it must become a std::string before a literal can be
    // appended; where the other operand is already a std::string the pointer is used as it is.
    add(std::string(kCentro) + "BANORTE");
    add(kCentro + tipo);
    add(kLlenar);
    for (const std::string& line : in.Encabezado) add(kCentro + line);
    add(kLlenar);
    add(std::string(kIzquierda) + "AFILIACION: " + request.BuscaValor("MERCHANT_ID"));
    add(std::string(kIzquierda) + "TERMINALID: " + request.BuscaValor("TERMINAL_ID"));
    if (!key_request) {
        add(kLlenar);
        add(std::string(kCentro) + "%VOUCHERORIGINALCOPIA%");
        add(kLlenar);
    }

    if (normal) {
        if (sale) {
            add(std::string(kIzquierda) + "NUMERO DE TARJETA: **** **** **** %CARD_NUMBER%");
            add(std::string(kIzquierda) + "VIGENCIA: %CARD_EXP%");
        } else {
            // Here the number comes from the bank's answer and is cut to its last four characters
            // before it enters the voucher.
            add(std::string(kIzquierda) + "NUMERO DE TARJETA: **** **** **** " +
                last_four(answer.BuscaValor("REFERRED_CARD")));
        }
        add(kLlenar);
        // A result other than A, D or R prints no verdict, only the fill lines around it.
        if (result == "A") {
            add(std::string(kCentro) + "- A P R O B A D A -");
        } else if (result == "D") {
            add(std::string(kCentro) + "- D E C L I N A D A -");
            add(kCentro + answer.BuscaValor("TEXT"));
        } else if (result == "R") {
            add(std::string(kCentro) + "- R E C H A Z A D A -");
            add(kCentro + answer.BuscaValor("TEXT"));
        }
        add(kLlenar);
        if (sale) {
            add(std::string(kIzquierda) + "TIPO DE TARJETA: " + answer.BuscaValor("CARD_BRAND"));
            add(std::string(kIzquierda) + "TIPO: " + answer.BuscaValor("CARD_TYPE"));
            add(std::string(kIzquierda) + "BANCO EMISOR: " + answer.BuscaValor("ISSUING_BANK"));
            add(kLlenar);
        }
        if (approved) add(std::string(kIzquierda) + "CODIGO DE AUTORIZACION: " + answer.BuscaValor("AUTH_CODE"));
        if (chip && sale) add(std::string(kIzquierda) + "ARQC: %ARQC%");
        add(kLlenar);
        add("#DERECHA#~" + amount_text(in.Total));
        add(kLlenar);
        add(kLlenar);
        if (approved) {
            add("#LLENAR#~_");
            add(std::string(kCentro) + "%CARD_HOLDER%");
            add(kLlenar);
        }
        add(kLlenar);
        add(std::string(kCentro) + "FECHA: " + when);
        add(kLlenar);
        if (approved) add(std::string(kIzquierda) + "REFERENCIA: " + answer.BuscaValor("REFERENCE"));
        if (one_of(tipo, {"CANCELACION", "POSTAUTORIZACION", "DEVOLUCION", "REVERSA"})) {
            add(std::string(kIzquierda) + "REFERENCIA ORIGINAL: " + in.Referencia);
            add(kLlenar);
        }
        if (chip && sale) {
            add(kLlenar);
            add(std::string(kIzquierda) + "AID: " + tags.ObtenTag("4F", false));
            add(std::string(kIzquierda) + "TVR: %TVR%");
            add(std::string(kIzquierda) + "TSI: %TSI%");
            add(std::string(kIzquierda) + "APN: " + application_name(tags));
            add(kLlenar);
        }
    } else if (key_request) {
        add(kLlenar);
        add(std::string(kCentro) + "FECHA: " + when);
        add(kLlenar);
        add(std::string(kIzquierda) + "USUARIO: " + in.Despachador);
        add("#LLENAR#~ ");
    } else {
        add(std::string(kCentro) + "FECHA: " + when);
        add(kLlenar);
        add(std::string(kCentro) + (offline ? "DECLINADA OFFLINE" : "DECLINADA EMV"));
        add(kLlenar);
        add(std::string(kIzquierda) + "AID: " + tags.ObtenTag("4F", false));
        add(std::string(kIzquierda) + "APN: " + application_name(tags));
        add(kLlenar);
        // The first two characters are the length and stay readable, while the value goes through
        // EnmascaraTarjeta. With tag 5A missing the text is empty, and substr(0, 2) of an empty
        // string is still valid.
        const std::string with_length = tags.ObtenTag("5A", true);
        add(std::string(kIzquierda) + "    5A " + with_length.substr(0, 2) + " " +
            EnmascaraTarjeta(tags.ObtenTag("5A", false)));
        // Length and value are printed together: 9F02 with length 06 and value 000000015000 gives
        // 9F02 06000000015000. A tag without data still prints its name.
        for (const char* tag : {"82", "95", "9A", "9C", "5F2A", "5F34", "9F02", "9F03", "9F10", "9F1A", "9F26",
                                "9F27", "9F33", "9F34", "9F36", "9F37"})
            add(std::string(kIzquierda) + "    " + tag + " " + tags.ObtenTag(tag, true));
        add(kLlenar);
    }

    if (approved && one_of(tipo, {"VENTA", "POSTAUTORIZACION", "PREAUTORIZACION"})) add("<TEXTO></TEXTO>");
    // This test looks only at the type, so a declined sale names its user too. GET_KEY has to stay
    // out of the list, as its own branch has already printed the line.
    if (one_of(tipo, {"VENTA", "POSTAUTORIZACION", "PREAUTORIZACION", "CANCELACION"})) {
        add(std::string(kIzquierda) + "USUARIO: " + in.Despachador);
        add("#LLENAR#~ ");
    }
    // A pre-authorisation gets no folio, even when approved.
    if (normal && approved && one_of(tipo, {"VENTA", "POSTAUTORIZACION"})) {
        add(std::string(kIzquierda) + "FOLIO DE VENTA: " + std::to_string(in.TramaID));
        add("#BARRAS#~" + std::to_string(in.TramaID));
        add(kLlenar);
    }
    add(std::string(kIzquierda) + "NUMERO DE CONTROL: " + in.NoControl);
    add("#BARRAS#~" + in.NoControl);
    add(std::string(kCentro) + "- = Q U E L M O R I A = -");
    add("#CORTAR#");
    add("#TERMINAR#");
    return v;
}

}  // namespace zelvantas::payments::bank
