/*
 * Builds card vouchers in two layouts, each as a list of lines in printing order. GeneraVoucher
 * and GeneraVoucherLibreria wrap their input in Sources, work out from the flags and the type
 * which kind of voucher is due, and append blocks through shared add_ helpers, adding directly the
 * lines where the layouts differ. The helpers only append to the list they are given, so the order
 * of the calls is the order on paper. A change in a helper therefore shows in both layouts where
 * both call it.
 */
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

// Without the size test, size() - 4 would wrap for a shorter text and substr would throw.
std::string last_four(const std::string& text) { return text.size() <= 4 ? text : text.substr(text.size() - 4); }

// The application name: tag 9F12, or tag 50 when 9F12 is empty.
std::string application_name(const EmvTags& tags) {
    const std::string preferred = tags.ObtenTag("9F12", false);
    return HexATexto(preferred.empty() ? tags.ObtenTag("50", false) : preferred);
}

// The lists and tags a voucher reads from; those the input leaves out read as empty.
struct Sources {
    // References are bound and no copies made, so the input's lists and tags must outlive this
    // object. Choosing between the caller's object and the empty member here spares the helpers a
    // null test.
    explicit Sources(const VoucherTransaction& in)
        : tags(in.Tags ? *in.Tags : empty_tags),
          request(in.Peticion ? *in.Peticion : empty_list),
          answer(in.Respuesta ? *in.Respuesta : empty_list) {}

    // The references may point at these two members of the same object, so a copied Sources would
    // still refer to the empties of the first one. Both generators keep it as a local.
    const EmvTags empty_tags;
    const NameValueList empty_list;
    const EmvTags& tags;
    const NameValueList& request;
    const NameValueList& answer;
};

// The bank, the transaction, the station's heading and the merchant, and the terminal when shown.
void add_heading(std::vector<std::string>& v, const VoucherTransaction& in, const NameValueList& request,
                 bool terminal) {
    v.push_back(std::string(kCentro) + "BANORTE");
    v.push_back(kCentro + in.TipoTransaccion);
    v.push_back(kLlenar);
    for (const std::string& line : in.Encabezado) v.push_back(kCentro + line);
    v.push_back(kLlenar);
    v.push_back(std::string(kIzquierda) + "AFILIACION: " + request.BuscaValor("MERCHANT_ID"));
    // GeneraVoucher always asks for this line; GeneraVoucherLibreria only for a secure input or a
    // type that refers to an earlier transaction.
    if (terminal) v.push_back(std::string(kIzquierda) + "TERMINALID: " + request.BuscaValor("TERMINAL_ID"));
}

// The placeholder the terminal replaces with the mark of the printed copy (the merchant's or the
// cardholder's).
void add_copy_mark(std::vector<std::string>& v) {
    v.push_back(kLlenar);
    v.push_back(std::string(kCentro) + "%VOUCHERORIGINALCOPIA%");
    v.push_back(kLlenar);
}

// The card, the bank's verdict, a sale's card details, the authorisation code of an approval, a
// chip sale's cryptogram and the amount.
void add_card_result_and_amount(std::vector<std::string>& v, const VoucherTransaction& in,
                                const NameValueList& answer) {
    const std::string result = answer.BuscaValor("PAYW_RESULT");
    const bool sale = runtime::one_of(in.TipoTransaccion, {"VENTA", "PREAUTORIZACION"});
    // A sale or pre-authorisation leaves card number and expiry to placeholders; other types show
    // the last four characters of the card named in the bank's answer.
    if (sale) {
        v.push_back(std::string(kIzquierda) + "NUMERO DE TARJETA: **** **** **** %CARD_NUMBER%");
        v.push_back(std::string(kIzquierda) + "VIGENCIA: %CARD_EXP%");
    } else {
        v.push_back(std::string(kIzquierda) + "NUMERO DE TARJETA: **** **** **** " +
                    last_four(answer.BuscaValor("REFERRED_CARD")));
    }
    v.push_back(kLlenar);
    // Only D and R add the bank's TEXT. Another value prints no verdict and leaves the two fill
    // lines next to each other.
    if (result == "A") {
        v.push_back(std::string(kCentro) + "- A P R O B A D A -");
    } else if (result == "D") {
        v.push_back(std::string(kCentro) + "- D E C L I N A D A -");
        v.push_back(kCentro + answer.BuscaValor("TEXT"));
    } else if (result == "R") {
        v.push_back(std::string(kCentro) + "- R E C H A Z A D A -");
        v.push_back(kCentro + answer.BuscaValor("TEXT"));
    }
    v.push_back(kLlenar);
    if (sale) {
        v.push_back(std::string(kIzquierda) + "TIPO DE TARJETA: " + answer.BuscaValor("CARD_BRAND"));
        v.push_back(std::string(kIzquierda) + "TIPO: " + answer.BuscaValor("CARD_TYPE"));
        v.push_back(std::string(kIzquierda) + "BANCO EMISOR: " + answer.BuscaValor("ISSUING_BANK"));
        v.push_back(kLlenar);
    }
    if (result == "A") v.push_back(std::string(kIzquierda) + "CODIGO DE AUTORIZACION: " + answer.BuscaValor("AUTH_CODE"));
    if (sale && in.PosEntryMode == "CHIP") v.push_back(std::string(kIzquierda) + "ARQC: %ARQC%");
    v.push_back(kLlenar);
    // The helper stops at the amount because the callers go on differently: GeneraVoucher adds the
    // cardholder lines only for an approval, GeneraVoucherLibreria for each normal voucher.
    v.push_back("#DERECHA#~" + amount_text(in.Total));
}

// A chip sale's application: its identifier, the terminal's verification results and its name
// after `name_label`.
void add_chip_application(std::vector<std::string>& v, const EmvTags& tags, const std::string& name_label) {
    v.push_back(kLlenar);
    v.push_back(std::string(kIzquierda) + "AID: " + tags.ObtenTag("4F", false));
    v.push_back(std::string(kIzquierda) + "TVR: %TVR%");
    v.push_back(std::string(kIzquierda) + "TSI: %TSI%");
    // An empty label prints the bare name, as a plain library voucher does.
    v.push_back(kIzquierda + name_label + application_name(tags));
    v.push_back(kLlenar);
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
    // ObtenTag with true puts the two length characters first. They are cut off here to be shown
    // apart, and the value is asked for again without them so that only the value is masked.
    const std::string with_length = tags.ObtenTag("5A", true);
    v.push_back(std::string(kIzquierda) + "    5A " + with_length.substr(0, 2) + " " +
                EnmascaraTarjeta(tags.ObtenTag("5A", false)));
    // Here the length stays joined to the value: 95 with length 05 and value 0000008000 prints 95
    // 050000008000.
    for (const char* tag : {"82", "95", "9A", "9C", "5F2A", "5F34", "9F02", "9F03", "9F10", "9F1A", "9F26", "9F27",
                            "9F33", "9F34", "9F36", "9F37"})
        v.push_back(std::string(kIzquierda) + "    " + tag + " " + tags.ObtenTag(tag, true));
    v.push_back(kLlenar);
}

void add_user(std::vector<std::string>& v, const std::string& Despachador) {
    v.push_back(std::string(kIzquierda) + "USUARIO: " + Despachador);
    v.push_back("#LLENAR#~ ");
}

void add_sale_folio(std::vector<std::string>& v, std::int32_t TramaID) {
    v.push_back(std::string(kIzquierda) + "FOLIO DE VENTA: " + std::to_string(TramaID));
    v.push_back("#BARRAS#~" + std::to_string(TramaID));
    v.push_back(kLlenar);
}

void add_control_number(std::vector<std::string>& v, const std::string& NoControl) {
    v.push_back(std::string(kIzquierda) + "NUMERO DE CONTROL: " + NoControl);
    v.push_back("#BARRAS#~" + NoControl);
}

}  // namespace

std::string amount_text(double Total) { return "IMPORTE: $" + numbers::format_fixed(Total, 2); }

std::vector<std::string> GeneraVoucher(const VoucherInput& in) {
    const Sources from(in);
    const std::string& tipo = in.TipoTransaccion;
    const bool approved = from.answer.BuscaValor("PAYW_RESULT") == "A";
    const bool sale = runtime::one_of(tipo, {"VENTA", "PREAUTORIZACION"});
    const bool chip = in.PosEntryMode == "CHIP";
    // The order of the tests ranks the kinds: offline decline, EMV decline, key request, normal.
    // GET_KEY with DeclinadaEMV set therefore prints as an EMV decline, and exactly one of the
    // three branches below runs.
    const bool offline = in.DeclinadaOffline;
    const bool declined_emv = !offline && in.DeclinadaEMV;
    const bool key_request = !offline && !declined_emv && tipo == "GET_KEY";
    const bool normal = !offline && !declined_emv && !key_request;
    const std::string when = voucher_time(in.now);

    std::vector<std::string> v;
    const auto add = [&v](std::string line) { v.push_back(std::move(line)); };
    add_heading(v, in, from.request, true);
    if (!key_request) add_copy_mark(v);

    if (normal) {
        add_card_result_and_amount(v, in, from.answer);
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
        // The bank's reference is printed only for an approval, the original one by type whatever
        // the verdict.
        if (approved) add(std::string(kIzquierda) + "REFERENCIA: " + from.answer.BuscaValor("REFERENCE"));
        if (runtime::one_of(tipo, {"CANCELACION", "POSTAUTORIZACION", "DEVOLUCION", "REVERSA"})) {
            add(std::string(kIzquierda) + "REFERENCIA ORIGINAL: " + in.Referencia);
            add(kLlenar);
        }
        if (chip && sale) add_chip_application(v, from.tags, "APN: ");
    } else if (key_request) {
        add(kLlenar);
        add(std::string(kCentro) + "FECHA: " + when);
        add(kLlenar);
        add_user(v, in.Despachador);
    } else {
        add_declined_lines(v, from.tags, offline, when);
    }

    if (approved && runtime::one_of(tipo, {"VENTA", "POSTAUTORIZACION", "PREAUTORIZACION"})) add("<TEXTO></TEXTO>");
    // This block goes by type and not by kind, so a declined sale also names its user. GET_KEY
    // must stay out of the list, since its branch has already called add_user.
    if (runtime::one_of(tipo, {"VENTA", "POSTAUTORIZACION", "PREAUTORIZACION", "CANCELACION"}))
        add_user(v, in.Despachador);
    // A pre-authorisation gets no folio, and neither does a decline by the card or the bank.
    if (normal && approved && runtime::one_of(tipo, {"VENTA", "POSTAUTORIZACION"})) add_sale_folio(v, in.TramaID);
    add_control_number(v, in.NoControl);
    add(std::string(kCentro) + "- = Q U E L M O R I A = -");
    add("#CORTAR#");
    add("#TERMINAR#");
    return v;
}

// The count of the station's digits comes first so that the station can be told from the digits
// after it. Station 123, 140509 from hhmmss and TramaID 4567 give 3, 123, 140509 and 4567, joined
// as 31231405094567.
std::string invoicing_code(std::int32_t EstacionID, const CivilTime& Fecha, std::int32_t TramaID) {
    const std::string station = std::to_string(EstacionID);
    return std::to_string(station.size()) + station + hhmmss(Fecha) + std::to_string(TramaID);
}

std::vector<std::string> GeneraVoucherLibreria(const LibraryVoucherInput& in) {
    const Sources from(in);
    const std::string& tipo = in.TipoTransaccion;
    const bool sale = runtime::one_of(tipo, {"VENTA", "PREAUTORIZACION"});
    const bool charged = runtime::one_of(tipo, {"VENTA", "POSTAUTORIZACION"});
    const bool referring = runtime::one_of(tipo, {"CANCELACION", "POSTAUTORIZACION", "DEVOLUCION", "REVERSA"});
    const bool chip = in.PosEntryMode == "CHIP";
    // A plain input ignores both decline flags and is laid out as normal. There is no separate
    // kind for GET_KEY here, so one would be printed as a normal or declined voucher.
    const bool offline = in.secure && in.DeclinadaOffline;
    const bool declined_emv = in.secure && !offline && in.DeclinadaEMV;
    const bool normal = !offline && !declined_emv;
    const std::string when = voucher_time(in.now);
    const std::string izquierda = kIzquierda;
    const std::string centro = kCentro;

    std::vector<std::string> v;
    const auto add = [&v](std::string line) { v.push_back(std::move(line)); };
    add_heading(v, in, from.request, in.secure || referring);
    add_copy_mark(v);

    if (normal) {
        add_card_result_and_amount(v, in, from.answer);
        for (const char* line : {kLlenar, kLlenar, "#LLENAR#~_", "#CENTRO#~%CARD_HOLDER%", kLlenar, kLlenar}) add(line);
        add(centro + "FECHA: " + when);
        add(kLlenar);
        // The types in sale and referring do not overlap, so REFERENCIA is printed at most once.
        if (sale) add(izquierda + "REFERENCIA: " + from.answer.BuscaValor("REFERENCE"));
        if (referring) {
            add(izquierda + "REFERENCIA: " + from.answer.BuscaValor("REFERENCE"));
            // The original reference is the REFERENCE held in the request list, while
            // GeneraVoucher takes it from in.Referencia.
            add(izquierda + "REFERENCIA ORIGINAL: " + from.request.BuscaValor("REFERENCE"));
            add(kLlenar);
        }
        if (chip && sale) add_chip_application(v, from.tags, in.secure ? "APN: " : "");
    } else {
        add_declined_lines(v, from.tags, offline, when);
        // add_declined_lines already ends with a fill line, so an EMV decline gets two and an
        // offline one a single line.
        if (declined_emv) add(kLlenar);
    }

    // These lines depend on the type alone, so a declined sale shows them too; only the invoicing
    // code needs a normal voucher.
    if (charged) {
        add(centro + "Turno: " + std::to_string(in.TurnoID));
        add(centro + "Secuencia: " + std::to_string(in.TramaID));
        add(centro + "Bomba: " + std::to_string(in.BombaID) + "    " + in.NombreProducto);
        add(kLlenar);
        const auto column = [](const std::string& text) { return runtime::AlineaTexto(text, 10, 3, 1); };
        add(centro + "Volumen..... " + column(numbers::format_grouped(in.Cantidad, 3)));
        // The currency sign is added before column is called, so that it is aligned as part of the
        // number.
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
    // CANCELACION is not included here, whereas GeneraVoucher names the user for it. The folio
    // below follows the type alone, where GeneraVoucher also asks for an approval.
    if (charged || tipo == "PREAUTORIZACION") add_user(v, in.Despachador);
    if (charged) add_sale_folio(v, in.TramaID);
    add_control_number(v, in.NoControl);
    add("#CORTAR#");
    add("#TERMINAR#");
    return v;
}

}  // namespace zelvantas::payments::bank
