#include "payments/bank/voucher/voucher.hpp"

#include "payments/card_text.hpp"
#include "payments/payment_files.hpp"
#include "platform/system/numbers.hpp"
#include "runtime/text_helpers.hpp"

namespace zelvantas::payments::bank {

namespace {

constexpr const char* kCentro = "#CENTRO#~";
constexpr const char* kIzquierda = "#IZQUIERDA#~";
constexpr const char* kLlenar = "#LLENAR#~";

std::string last_four(const std::string& text) { return text.size() <= 4 ? text : text.substr(text.size() - 4); }

// The application name: tag 9F12, or tag 50 when 9F12 is empty.
std::string application_name(const EmvTags& tags) {
    const std::string preferred = tags.ObtenTag("9F12", false);
    return HexATexto(preferred.empty() ? tags.ObtenTag("50", false) : preferred);
}

// The lines of a card declined offline or by the chip: the time, the kind of decline and the
// chip's tags that tell why, the card number masked.
void add_declined_lines(std::vector<std::string>& v, const EmvTags& tags, bool offline, const std::string& when) {
    v.push_back(std::string(kCentro) + "FECHA: " + when);
    v.push_back(kLlenar);
    v.push_back(std::string(kCentro) + (offline ? "DECLINADA OFFLINE" : "DECLINADA EMV"));
    v.push_back(kLlenar);
    v.push_back(std::string(kIzquierda) + "AID: " + tags.ObtenTag("4F", false));
    v.push_back(std::string(kIzquierda) + "APN: " + application_name(tags));
    v.push_back(kLlenar);
    const std::string with_length = tags.ObtenTag("5A", true);
    v.push_back(std::string(kIzquierda) + "    5A " + with_length.substr(0, 2) + " " +
                EnmascaraTarjeta(tags.ObtenTag("5A", false)));
    for (const char* tag : {"82", "95", "9A", "9C", "5F2A", "5F34", "9F02", "9F03", "9F10", "9F1A", "9F26", "9F27",
                            "9F33", "9F34", "9F36", "9F37"})
        v.push_back(std::string(kIzquierda) + "    " + tag + " " + tags.ObtenTag(tag, true));
    v.push_back(kLlenar);
}

}  // namespace

std::string amount_text(double Total) { return "IMPORTE: $" + numbers::format_fixed(Total, 2); }

std::vector<std::string> GeneraVoucher(const VoucherInput& in) {
    const EmvTags empty_tags;
    const NameValueList empty_list;
    const EmvTags& tags = in.Tags ? *in.Tags : empty_tags;
    const NameValueList& request = in.Peticion ? *in.Peticion : empty_list;
    const NameValueList& answer = in.Respuesta ? *in.Respuesta : empty_list;
    const std::string& tipo = in.TipoTransaccion;
    const std::string result = answer.BuscaValor("PAYW_RESULT");
    const bool approved = result == "A";
    const bool sale = runtime::one_of(tipo, {"VENTA", "PREAUTORIZACION"});
    const bool chip = in.PosEntryMode == "CHIP";
    const bool offline = in.DeclinadaOffline;
    const bool declined_emv = !offline && in.DeclinadaEMV;
    const bool key_request = !offline && !declined_emv && tipo == "GET_KEY";
    const bool normal = !offline && !declined_emv && !key_request;
    const std::string when = voucher_time(in.now);

    std::vector<std::string> v;
    const auto add = [&v](std::string line) { v.push_back(std::move(line)); };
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
            add(std::string(kIzquierda) + "NUMERO DE TARJETA: **** **** **** " +
                last_four(answer.BuscaValor("REFERRED_CARD")));
        }
        add(kLlenar);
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
        if (runtime::one_of(tipo, {"CANCELACION", "POSTAUTORIZACION", "DEVOLUCION", "REVERSA"})) {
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
        add_declined_lines(v, tags, offline, when);
    }

    if (approved && runtime::one_of(tipo, {"VENTA", "POSTAUTORIZACION", "PREAUTORIZACION"})) add("<TEXTO></TEXTO>");
    if (runtime::one_of(tipo, {"VENTA", "POSTAUTORIZACION", "PREAUTORIZACION", "CANCELACION"})) {
        add(std::string(kIzquierda) + "USUARIO: " + in.Despachador);
        add("#LLENAR#~ ");
    }
    if (normal && approved && runtime::one_of(tipo, {"VENTA", "POSTAUTORIZACION"})) {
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

std::string invoicing_code(std::int32_t EstacionID, const CivilTime& Fecha, std::int32_t TramaID) {
    const std::string station = std::to_string(EstacionID);
    return std::to_string(station.size()) + station + hhmmss(Fecha) + std::to_string(TramaID);
}

std::vector<std::string> GeneraVoucherLibreria(const LibraryVoucherInput& in) {
    const EmvTags empty_tags;
    const NameValueList empty_list;
    const EmvTags& tags = in.Tags ? *in.Tags : empty_tags;
    const NameValueList& request = in.Peticion ? *in.Peticion : empty_list;
    const NameValueList& answer = in.Respuesta ? *in.Respuesta : empty_list;
    const std::string& tipo = in.TipoTransaccion;
    const std::string result = answer.BuscaValor("PAYW_RESULT");
    const bool sale = runtime::one_of(tipo, {"VENTA", "PREAUTORIZACION"});
    const bool charged = runtime::one_of(tipo, {"VENTA", "POSTAUTORIZACION"});
    const bool referring = runtime::one_of(tipo, {"CANCELACION", "POSTAUTORIZACION", "DEVOLUCION", "REVERSA"});
    const bool chip = in.PosEntryMode == "CHIP";
    const bool offline = in.secure && in.DeclinadaOffline;
    const bool declined_emv = in.secure && !offline && in.DeclinadaEMV;
    const bool normal = !offline && !declined_emv;
    const std::string when = voucher_time(in.now);
    const std::string izquierda = kIzquierda;
    const std::string centro = kCentro;

    std::vector<std::string> v;
    const auto add = [&v](std::string line) { v.push_back(std::move(line)); };
    add(centro + "BANORTE");
    add(centro + tipo);
    add(kLlenar);
    for (const std::string& line : in.Encabezado) add(centro + line);
    add(kLlenar);
    add(izquierda + "AFILIACION: " + request.BuscaValor("MERCHANT_ID"));
    if (in.secure || referring) add(izquierda + "TERMINALID: " + request.BuscaValor("TERMINAL_ID"));
    add(kLlenar);
    add(centro + "%VOUCHERORIGINALCOPIA%");
    add(kLlenar);

    if (normal) {
        if (sale) {
            add(izquierda + "NUMERO DE TARJETA: **** **** **** %CARD_NUMBER%");
            add(izquierda + "VIGENCIA: %CARD_EXP%");
        } else {
            add(izquierda + "NUMERO DE TARJETA: **** **** **** " + last_four(answer.BuscaValor("REFERRED_CARD")));
        }
        add(kLlenar);
        if (result == "A") {
            add(centro + "- A P R O B A D A -");
        } else if (result == "D") {
            add(centro + "- D E C L I N A D A -");
            add(centro + answer.BuscaValor("TEXT"));
        } else if (result == "R") {
            add(centro + "- R E C H A Z A D A -");
            add(centro + answer.BuscaValor("TEXT"));
        }
        add(kLlenar);
        if (sale) {
            add(izquierda + "TIPO DE TARJETA: " + answer.BuscaValor("CARD_BRAND"));
            add(izquierda + "TIPO: " + answer.BuscaValor("CARD_TYPE"));
            add(izquierda + "BANCO EMISOR: " + answer.BuscaValor("ISSUING_BANK"));
            add(kLlenar);
        }
        if (result == "A") add(izquierda + "CODIGO DE AUTORIZACION: " + answer.BuscaValor("AUTH_CODE"));
        if (chip && sale) add(izquierda + "ARQC: %ARQC%");
        add(kLlenar);
        add("#DERECHA#~" + amount_text(in.Total));
        for (const char* line : {kLlenar, kLlenar, "#LLENAR#~_", "#CENTRO#~%CARD_HOLDER%", kLlenar, kLlenar}) add(line);
        add(centro + "FECHA: " + when);
        add(kLlenar);
        if (sale) add(izquierda + "REFERENCIA: " + answer.BuscaValor("REFERENCE"));
        if (referring) {
            add(izquierda + "REFERENCIA: " + answer.BuscaValor("REFERENCE"));
            add(izquierda + "REFERENCIA ORIGINAL: " + request.BuscaValor("REFERENCE"));
            add(kLlenar);
        }
        if (chip && sale) {
            add(kLlenar);
            add(izquierda + "AID: " + tags.ObtenTag("4F", false));
            add(izquierda + "TVR: %TVR%");
            add(izquierda + "TSI: %TSI%");
            add(izquierda + (in.secure ? "APN: " : "") + application_name(tags));
            add(kLlenar);
        }
    } else {
        add_declined_lines(v, tags, offline, when);
        if (declined_emv) add(kLlenar);
    }

    if (charged) {
        add(centro + "Turno: " + std::to_string(in.TurnoID));
        add(centro + "Secuencia: " + std::to_string(in.TramaID));
        add(centro + "Bomba: " + std::to_string(in.BombaID) + "    " + in.NombreProducto);
        add(kLlenar);
        const auto column = [](const std::string& text) { return runtime::AlineaTexto(text, 10, 3, 1); };
        add(centro + "Volumen..... " + column(numbers::format_grouped(in.Cantidad, 3)));
        add(centro + "Precio...... " + column("$" + numbers::format_grouped(in.Precio, 2)));
        add(centro + "Importe..... " + column("$" + numbers::format_grouped(in.Total, 2)));
        add("#LLENAR#~ ");
        if (normal) {
            add(centro + "# CODIGO DE FACTURACION #");
            add(centro + " " + invoicing_code(in.EstacionID, in.Fecha, in.TramaID));
            add("#LLENAR#~ ");
        }
    } else if (tipo == "PREAUTORIZACION") {
        add(centro + "TurnoID: " + std::to_string(in.TurnoID) + "      BombaID: " + std::to_string(in.BombaID));
        add("#LLENAR#~ ");
    }
    if (charged || tipo == "PREAUTORIZACION") {
        add(izquierda + "USUARIO: " + in.Despachador);
        add("#LLENAR#~ ");
    }
    if (charged) {
        add(izquierda + "FOLIO DE VENTA: " + std::to_string(in.TramaID));
        add("#BARRAS#~" + std::to_string(in.TramaID));
        add(kLlenar);
    }
    add(izquierda + "NUMERO DE CONTROL: " + in.NoControl);
    add("#BARRAS#~" + in.NoControl);
    add("#CORTAR#");
    add("#TERMINAR#");
    return v;
}

}  // namespace zelvantas::payments::bank
