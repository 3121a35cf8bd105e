#pragma once
// The card rules engine: decides whether a fuel load paid with a fleet card may start and how much
// may be loaded. It only weighs what the caller hands over (card, customer and request data read
// from the database by the operation) against the local clock; it reads nothing itself.
#include <string>

#include "platform/system/ole_date.hpp"

namespace zelvantas::operations::authorization {

// What the caller knows of the card, its customer and the request. Unset fields stay 0 / empty.
struct CardRulesInput {
    std::string Estatus;         // card: "I" inactive, "C" cancelled, "B" blocked; else passes
    std::string EstatusCliente;  // customer, same letters
    double FechaExpira = 0;      // OLE date; the card is valid through that day
    std::string NIP;             // PIN as stored
    std::string NIPCapturado;    // PIN of the request; "0" skips the check
    int DigitoSeguridad = 0;     // security digit as stored
    int DigitoCapturado = 0;     // digit of the request; 0 skips the check
    bool RequiereOdometro = false;
    int Odometro = 0;  // odometer of the request; negative when none was typed

    // Hour schedule per weekday: character k is hour k (00 to 23); "0" closes that hour.
    std::string Lunes, Martes, Miercoles, Jueves, Viernes, Sabado, Domingo;

    std::string ProductoAutorizado;   // product digits the card may load: "1" Magna, "2" Premium, "3" Diesel
    std::string SeleccionDeProducto;  // product digits the pump offers; empty means no restriction
    double Magna = 0, Premium = 0, Diesel = 0;  // price per litre

    // Limits of the vehicle; 0 or negative means no limit.
    double LimiteLTTurno = 0, LimiteLTDia = 0, LimiteLTSemana = 0, LimiteLTMes = 0;
    double LimiteMNTurno = 0, LimiteMNDia = 0, LimiteMNSemana = 0, LimiteMNMes = 0;
    // Consumed in the current period.
    double ActualLTTurno = 0, ActualLTDia = 0, ActualLTSemana = 0, ActualLTMes = 0;
    double ActualMNTurno = 0, ActualMNDia = 0, ActualMNSemana = 0, ActualMNMes = 0;
    int CargasMaximas = 0;  // loads allowed per day
    int ActualCargas = 0;

    double PendienteLT = 0, PendienteMN = 0;  // pending authorisations of this card
    double Saldo = 0;                         // available credit of the customer
    double PendienteClienteMN = 0;            // pending authorisations of the customer
    double PresetLT = 0, PresetMN = 0;        // pump preset of this load; 0 means none
    double TopeLT = 0, TopeMN = 0;            // cap of a single load; each caller sets its own

    // Carried for the caller, not judged.
    int Clasificacion = 0;
    std::string Nombre, Identificacion, CentroCostos, NombreCliente;
    int ClienteID = 0, VehiculoID = 0, GasolineroID = 0;
};

struct CardRulesResult {
    // What is left of each limit; 99999 for a period without limit.
    double RestanteLTTurno = 0, RestanteLTDia = 0, RestanteLTSemana = 0, RestanteLTMes = 0;
    double RestanteMNTurno = 0, RestanteMNDia = 0, RestanteMNSemana = 0, RestanteMNMes = 0;
    double SaldoDisponible = 0;  // Saldo less PendienteClienteMN
    std::string LitrosImporte;   // unit of Cantidad: "V" litres, "I" money
    double Cantidad = 0;
    std::string Mensaje;  // text for the pump terminal
};

// The authorised quantity in both units.
struct AuthorizedLoad {
    double litres = 0;
    double money = 0;
};

// One object judges one load: construct it with the input, run Procesa or CalculaDisponible once,
// read the results.
class TProcesaTarjeta {
public:
    explicit TProcesaTarjeta(CardRulesInput input, const Clock& reloj);

    // Runs every rule: 0 authorises; 134 may also come back with the quantity filled; any other
    // code is a refusal and leaves unit, quantity and text unset.
    int Procesa();
    // Remainders, unit, quantity and text without judging anything; returns 0.
    int CalculaDisponible();

    // Whether the current hour is closed in today's schedule.
    bool FueraDeHorario() const;
    // Narrows ProductoAutorizado to the pump's selection; false when nothing is left.
    bool FiltraProductos();
    // The price that converts litres to money for the authorised products.
    double PrecioProductoAutorizado() const;
    // The display text for the current unit, quantity and products.
    std::string TextoAutorizacion() const;

    // Litres and money of the authorised unit and quantity at PrecioProductoAutorizado.
    AuthorizedLoad authorized_load() const;

    // The input as the run left it: ProductoAutorizado holds only the products the pump offers.
    const CardRulesInput& input() const { return input_; }
    const CardRulesResult& result() const { return result_; }

private:
    int compute_remainders();
    void compute_quantity();

    CardRulesInput input_;
    CardRulesResult result_;
    const Clock& reloj_;
    double litros_disponibles_ = 0;
    double importe_disponible_ = 0;
};

}  // namespace zelvantas::operations::authorization
