/*
 * Judges one fuel load against the card's status, limits, schedule and products and the customer's
 * credit, and works out how much may be loaded and in which unit. Procesa first takes what the
 * periods leave, then runs the refusals, and goes on to the quantity only when none applied;
 * CalculaDisponible makes the same two calculations and skips the refusals. The quantity depends
 * on the litres and money left by compute_remainders, so that step has to come first.
 * authorized_load then expresses the result in both units.
 */
#include "operations/authorization/card_rules.hpp"

#include <algorithm>
#include <utility>

#include "operations/authorization/status_messages.hpp"
#include "platform/system/numbers.hpp"

namespace zelvantas::operations::authorization {
namespace {

// Finite, so a period without limit goes through the same minimum and subtraction as the others.
// It also acts as a ceiling: with one unlimited period, 200000 left in another still counts as
// 99999.
constexpr double kNoLimit = 99999;
constexpr double kMinimumCredit = 0.99;  // credit at or below this authorises nothing
constexpr const char* kLitres = "V";
constexpr const char* kMoney = "I";

// Member pointers tie a limit to its consumption, its remainder and its refusal code, so one loop
// serves litres and money. A row mixing members of two periods would still compile and judge the
// wrong limit.
struct Period {
    double CardRulesInput::*limite;
    double CardRulesInput::*actual;
    double CardRulesResult::*restante;
    int exhausted;
};

// Shift, day, week, month: the order in which an exhausted period's code overwrites the last one.
constexpr Period kLitrePeriods[] = {
    {&CardRulesInput::LimiteLTTurno, &CardRulesInput::ActualLTTurno, &CardRulesResult::RestanteLTTurno,
     status::kLitresShiftExhausted},
    {&CardRulesInput::LimiteLTDia, &CardRulesInput::ActualLTDia, &CardRulesResult::RestanteLTDia,
     status::kLitresDayExhausted},
    {&CardRulesInput::LimiteLTSemana, &CardRulesInput::ActualLTSemana,
     &CardRulesResult::RestanteLTSemana, status::kLitresWeekExhausted},
    {&CardRulesInput::LimiteLTMes, &CardRulesInput::ActualLTMes, &CardRulesResult::RestanteLTMes,
     status::kLitresMonthExhausted},
};
// Evaluated after the litre table, so when both units are exhausted the money code is the one
// reported.
constexpr Period kMoneyPeriods[] = {
    {&CardRulesInput::LimiteMNTurno, &CardRulesInput::ActualMNTurno, &CardRulesResult::RestanteMNTurno,
     status::kMoneyShiftExhausted},
    {&CardRulesInput::LimiteMNDia, &CardRulesInput::ActualMNDia, &CardRulesResult::RestanteMNDia,
     status::kMoneyDayExhausted},
    {&CardRulesInput::LimiteMNSemana, &CardRulesInput::ActualMNSemana,
     &CardRulesResult::RestanteMNSemana, status::kMoneyWeekExhausted},
    {&CardRulesInput::LimiteMNMes, &CardRulesInput::ActualMNMes, &CardRulesResult::RestanteMNMes,
     status::kMoneyMonthExhausted},
};

// Indexed by day_of_week - 1 (Sunday first).
constexpr std::string CardRulesInput::*kSchedules[] = {
    &CardRulesInput::Domingo, &CardRulesInput::Lunes,   &CardRulesInput::Martes,
    &CardRulesInput::Miercoles, &CardRulesInput::Jueves, &CardRulesInput::Viernes,
    &CardRulesInput::Sabado,
};

bool contains(const std::string& text, char c) { return text.find(c) != std::string::npos; }

// The refusal for the status letter of a card or a customer; 0 when the letter passes.
int status_refusal(const std::string& letter, int inactive, int cancelled, int blocked) {
    // Procesa uses the result as a condition, so a pass must stay 0. An empty letter passes too.
    if (letter == "I") return inactive;
    if (letter == "C") return cancelled;
    if (letter == "B") return blocked;
    return status::kAuthorized;
}

}  // namespace

// The clock is held by reference and must outlive this object.
TProcesaTarjeta::TProcesaTarjeta(CardRulesInput input, const Clock& reloj)
    : input_(std::move(input)), reloj_(reloj) {}

// FiltraProductos runs whatever the code so far, so the products end up narrowed on a refusal as
// well. A refusal found before the quantity step still leaves the remainders filled.
int TProcesaTarjeta::Procesa() {
    int code = compute_remainders();
    // An exhausted period also leaves nothing available, so this code is set only when no period
    // gave its own. Example: 50 litres left with 50 pending makes 0.
    if (code == status::kAuthorized && (litros_disponibles_ <= 0 || importe_disponible_ <= 0))
        code = status::kLoadInProgress;
    // Each later check overwrites the code of an earlier one: the last that applies is reported.
    if (!FiltraProductos()) code = status::kFuelNotAuthorized;
    // A maximum of 0 refuses the load, unlike a period limit of 0, which means no limit.
    if (input_.ActualCargas >= input_.CargasMaximas) code = status::kLoadsExhausted;
    if (input_.Odometro < 0 && input_.RequiereOdometro) code = status::kOdometerMissing;
    if (input_.NIPCapturado != "0" && input_.NIPCapturado != input_.NIP) code = status::kWrongPin;
    if (input_.DigitoCapturado != 0 && input_.DigitoCapturado != input_.DigitoSeguridad)
        code = status::kCardNotRegistered;
    if (FueraDeHorario()) code = status::kOutOfSchedule;
    if (input_.Saldo <= kMinimumCredit) code = status::kInsufficientCredit;
    if (const int refusal = status_refusal(input_.Estatus, status::kCardInactive,
                                           status::kCardCancelled, status::kCardBlocked))
        code = refusal;
    if (const int refusal = status_refusal(input_.EstatusCliente, status::kCustomerInactive,
                                           status::kCustomerCancelled, status::kCustomerClosed))
        code = refusal;
    const CivilTime now = reloj_.now();
    // Built without the time of day, so a card whose expiry is today's date still passes in the
    // evening.
    const double today = to_ole_date(CivilTime{.year = now.year, .month = now.month, .day = now.day});
    if (today > input_.FechaExpira) code = status::kCardExpired;
    if (code != status::kAuthorized) return code;

    compute_quantity();
    // Credit held by pending authorisations of the customer: the quantity is still worked out.
    if (result_.SaldoDisponible <= kMinimumCredit) code = status::kLoadInProgress;
    // Checked last, so it wins over the pending code: a Saldo of 500 with 499.50 pending leaves
    // 0.50, and a money quantity of 0.50 answers insufficient credit. The text stays empty here.
    if (result_.Cantidad < 1) return status::kInsufficientCredit;
    result_.Mensaje = TextoAutorizacion();
    return code;
}

// Does not narrow the products, so price and text follow the card's whole authorised list. The
// code of an exhausted period is dropped.
int TProcesaTarjeta::CalculaDisponible() {
    compute_remainders();
    compute_quantity();
    result_.Mensaje = TextoAutorizacion();
    return status::kAuthorized;
}

int TProcesaTarjeta::compute_remainders() {
    result_ = {};
    int code = status::kAuthorized;
    // What the periods leave of one unit, less the pending authorisations, within the preset.
    const auto available = [&](const Period(&periods)[4], double pendiente, double preset) {
        for (const Period& p : periods) {
            double& restante = result_.*p.restante;
            restante = kNoLimit;
            if (input_.*p.limite > 0) {
                restante = input_.*p.limite - input_.*p.actual;
                if (restante <= 0) code = p.exhausted;
            }
        }
        const double smallest = std::min({result_.*periods[0].restante, result_.*periods[1].restante,
                                          result_.*periods[2].restante, result_.*periods[3].restante});
        if (preset == 0) preset = kNoLimit;  // a negative preset stays and refuses the load
        // An overrun counts as 0 before the pending amount is taken off. With 40 left today and 20
        // this week, the week binds: 20 less 5 pending is 15, and a preset of 10 lowers it to 10.
        return std::min(std::max(smallest, 0.0) - pendiente, preset);
    };
    litros_disponibles_ = available(kLitrePeriods, input_.PendienteLT, input_.PresetLT);
    importe_disponible_ = available(kMoneyPeriods, input_.PendienteMN, input_.PresetMN);
    return code;
}

void TProcesaTarjeta::compute_quantity() {
    result_.SaldoDisponible = input_.Saldo - input_.PendienteClienteMN;
    const double saldo = result_.SaldoDisponible;
    const double precio = PrecioProductoAutorizado();
    // Whichever limit binds first decides the unit; the customer's credit is always money.
    if (precio * litros_disponibles_ > importe_disponible_) {
        result_.LitrosImporte = kMoney;
        result_.Cantidad = importe_disponible_ > saldo ? saldo : importe_disponible_;
    } else if (precio * litros_disponibles_ > saldo) {
        result_.LitrosImporte = kMoney;
        result_.Cantidad = saldo;
    } else {
        result_.LitrosImporte = kLitres;
        result_.Cantidad = litros_disponibles_;
    }
    // The cap is chosen by the unit just decided, so callers must set both. One left at 0 brings
    // the quantity down to 0 or less, which Procesa refuses.
    const double tope = result_.LitrosImporte == kMoney ? input_.TopeMN : input_.TopeLT;
    result_.Cantidad = std::min(tope, result_.Cantidad);
}

bool TProcesaTarjeta::FueraDeHorario() const {
    const CivilTime now = reloj_.now();
    // At 07:30 on a Monday this reads character 7 of Lunes.
    const std::string& horario = input_.*kSchedules[day_of_week(now) - 1];
    // A schedule shorter than the hour leaves it open, as the blank padding of the column would.
    return static_cast<std::size_t>(now.hour) < horario.size() && horario[now.hour] == '0';
}

bool TProcesaTarjeta::FiltraProductos() {
    if (input_.SeleccionDeProducto.empty()) return true;
    // Changes the stored input, which the price and the text read later. "123" at a pump offering
    // "13" becomes "13", so the price moves from Premium to Magna.
    std::erase_if(input_.ProductoAutorizado,
                  [&](char product) { return !contains(input_.SeleccionDeProducto, product); });
    return !input_.ProductoAutorizado.empty();
}

// One price serves the whole list: Premium goes before Magna, and Diesel is used when neither is
// present, also for an empty list.
double TProcesaTarjeta::PrecioProductoAutorizado() const {
    if (contains(input_.ProductoAutorizado, '2')) return input_.Premium;
    if (contains(input_.ProductoAutorizado, '1')) return input_.Magna;
    return input_.Diesel;
}

std::string TProcesaTarjeta::TextoAutorizacion() const {
    std::string texto = "^A U T O R I Z A D A^";
    texto += result_.LitrosImporte == kMoney ? "IMPORTE: " : "LITROS: ";
    texto += numbers::format_fixed(result_.Cantidad, 2);
    texto += "^";
    const std::string& productos = input_.ProductoAutorizado;
    // Matches only this exact order; the same digits in another order are named one by one.
    if (productos == "123") {
        texto += "TODOS LOS PRODUCTOS";
    } else {
        if (contains(productos, '1')) texto += " MAGNA";
        if (contains(productos, '2')) texto += " PREMIUM";
        if (contains(productos, '3')) texto += " DIESEL";
    }
    texto += "^ ";
    return texto;
}

// Needs a finished run, because an unset unit would be taken as money. At a price of 20, 30 litres
// give 30 and 600, and 250 in money gives 12.5 and 250.
AuthorizedLoad TProcesaTarjeta::authorized_load() const {
    const double precio = PrecioProductoAutorizado();
    const double cantidad = result_.Cantidad;
    if (result_.LitrosImporte == kLitres) return {cantidad, precio * cantidad};
    // Without a price money cannot become litres; the quantity stands for both, never a division by 0.
    return {precio == 0 ? cantidad : cantidad / precio, cantidad};
}

}  // namespace zelvantas::operations::authorization
