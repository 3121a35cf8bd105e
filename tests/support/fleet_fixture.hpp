#pragma once
// The fleet fixture: one set of rows, the same on both drivers, that tests and the load generator
// load into a fresh database (tests/support/fleet_fixture.sql, described in
// docs/fleet-fixture.md). The constants of namespace fixture name its rows by what they are for.
//
//   testing::load_fleet_fixture(database.settings());   // tables made, rows loaded
//   ... fixture::kVehiculoActivo, fixture::kReferenciaActiva ...
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/settings.hpp"

namespace zelvantas::testing {

// The fixture's SQL, built into the test support library.
std::string_view fleet_fixture_sql();

// Makes the missing tables of the built-in schema, then loads the fixture's rows. The database
// must not hold fleet rows yet.
void load_fleet_fixture(const data::Settings& database);

// More cards for load tests: `count` active customers with one active vehicle each, open all day,
// without limits and with a large credit, each with a card reference of type 1. Their keys start
// at `first_id` (customer and vehicle share the number).
struct GeneratedCard {
    int ClienteID = 0;
    int VehiculoID = 0;
    std::string Referencia;
};
std::vector<GeneratedCard> add_fleet_cards(const data::Settings& database, int count, int first_id = 100000);

}  // namespace zelvantas::testing

// The rows of the fixture by what they are for (docs/fleet-fixture.md).
namespace zelvantas::fixture {

// "Today" for the fixture's dates: Monday 2026-06-15, 10:30 local time. Tests that judge dates,
// hours or weekdays set their clock to it.
inline constexpr int kHoyAnio = 2026, kHoyMes = 6, kHoyDia = 15, kHoyHora = 10, kHoyMinuto = 30;

// Key counters (Folio) start at this number, above every key of the fixture.
inline constexpr int kPrimerFolio = 1000;

// Station owners: the server's own (the default GasolineroID) and a second one.
inline constexpr int kGasolineroID = 9000;
inline constexpr int kOtroGasolineroID = 9100;
inline constexpr const char* kGasolineroNombre = "GASOLINERA ZELVANTAS DEMO";

// Stations and their VAT in percent.
inline constexpr int kEstacionIVA16 = 1;  // its customer 900 receives the company debit
inline constexpr int kEstacionIVA8 = 2;
inline constexpr int kEstacionIVA11 = 3;  // no company customer
inline constexpr int kEstacionInexistente = 99;

// Products: the three fuels and two others; Premium's IEPS is 0.123456 (stored as 0.1235).
inline constexpr int kMagna = 1, kPremium = 2, kDiesel = 3, kAceite = 7, kAditivo = 10;
inline constexpr int kProductoInexistente = 99;
inline constexpr double kPrecioMagna = 21.50, kPrecioPremium = 23.10, kPrecioDiesel = 22.80;
inline constexpr double kPrecioAceite = 150.00, kPrecioAditivo = 85.00;
inline constexpr int kProductoIEPS = kPremium;

// Purchase forms; 2 and 5 are audited and take the company debit.
inline constexpr int kFormaCredito = 1, kFormaDebito = 2, kFormaPrepago = 5;

// Customers.
inline constexpr int kClienteActivo = 100;          // credit 50000, web-service access, fair coupons
inline constexpr int kClienteInactivo = 101;        // Estatus "I"
inline constexpr int kClienteCancelado = 102;       // Estatus "C"
inline constexpr int kClienteBloqueado = 103;       // Estatus "B"
inline constexpr int kClienteCreditoBajo = 104;     // credit 300, purchase form 2, web-service access
inline constexpr int kClienteSinCredito = 105;      // credit 0.50, purchase form 5
inline constexpr int kClienteAfectaHistorico = 106; // AfectarHistorico, FormaPagoID 1
inline constexpr int kClienteFacturaVencida = 107;  // an invoice overdue since 2026-06-01, 1500 open
inline constexpr int kClienteSaldoUno = 108;        // an overdue invoice with exactly 1 open
inline constexpr int kClienteEmpresa = 900;         // the station company (company debit)
inline constexpr int kClienteInexistente = 999;

// Vehicles (cards), all of customer 100 unless noted; each has the card reference below.
inline constexpr int kVehiculoActivo = 1001;        // no limits, open all day, PIN "1234", ARO "R-22.5"
inline constexpr int kVehiculoInactivo = 1002;
inline constexpr int kVehiculoCancelado = 1003;
inline constexpr int kVehiculoBloqueado = 1004;
inline constexpr int kVehiculoExpirado = 1005;      // expired on 2026-06-14
inline constexpr int kVehiculoExpiraHoy = 1006;     // expires 2026-06-15 00:00: valid all today
inline constexpr int kVehiculoLitrosDia = 1007;     // day litres 100 of 100 used
inline constexpr int kVehiculoImporteMes = 1008;    // day litres and month money (5000) used up
inline constexpr int kVehiculoHorario = 1009;       // open 08:00 to 17:59 every day
inline constexpr int kVehiculoOdometro = 1010;      // requires the odometer, RangoOdometro 500
inline constexpr int kVehiculoCargasAgotadas = 1011;// 3 loads of 3 made
inline constexpr int kVehiculoSinCargas = 1012;     // CargasMaximas 0
inline constexpr int kVehiculoMagnaDiesel = 1013;   // ProductoAutorizado "13"
inline constexpr int kVehiculoConLimites = 1014;    // every limit set, partly used; a pending authorisation
inline constexpr int kVehiculoDigito = 1015;        // security digit 7
inline constexpr int kVehiculoAroDiagonal = 1016;   // ARO "/"
inline constexpr int kVehiculoClienteInactivo = 1017;     // of customer 101
inline constexpr int kVehiculoCreditoBajo = 1018;         // of customer 104
inline constexpr int kVehiculoSinCredito = 1019;          // of customer 105
inline constexpr int kVehiculoAfectaHistorico = 1020;     // of customer 106
inline constexpr int kVehiculoFacturaVencida = 1021;      // of customer 107
inline constexpr int kVehiculoSinReferencia = 1022;       // no reference at all
inline constexpr int kVehiculoHoraEnBlanco = 1023;        // a blank at hour 10 every day
inline constexpr int kVehiculoSaldoUno = 1024;            // of customer 108
inline constexpr int kVehiculoClienteCancelado = 1025;    // of customer 102
inline constexpr int kVehiculoClienteBloqueado = 1026;    // of customer 103
inline constexpr int kVehiculoEmpresa = 9001;             // of customer 900
inline constexpr int kVehiculoInexistente = 9999;
inline constexpr const char* kNIP = "1234";

// Card references: type 1 of every vehicle is "0001" (the purchase form), "9000", the vehicle in
// eight digits; vehicle 1001 also has one of each other type.
inline constexpr const char* kReferenciaActiva = "0001900000001001";
inline constexpr const char* kReferenciaTipo2 = "0097900000001001";
inline constexpr const char* kReferenciaTipo3 = "0098900000001001";
inline constexpr const char* kReferenciaManual = "TAG-1001";
inline constexpr const char* kReferenciaConLimites = "0001900000001014";
inline constexpr const char* kReferenciaCreditoBajo = "0002900000001018";   // purchase form 2
inline constexpr const char* kReferenciaSinCredito = "0005900000001019";    // form 5: begins like a coupon
inline constexpr const char* kReferenciaInexistente = "0001900000009999";
// Card reference of any fixture vehicle of a customer with purchase form 1.
inline std::string referencia_de(int vehiculo_id) {
    std::string digits = std::to_string(vehiculo_id);
    return "00019000" + std::string(8 - digits.size(), '0') + digits;
}

// Consumptions of vehicle 1001: the newest by FechaServidor is 2 (odometer 10400), the newest by
// FechaCarga is 3 (odometer 10300); 4 is a non-fuel product. 5 is invoiced ("CT"), 6 carries
// AuthCode 555 and has a signature.
inline constexpr int kConsumoPrimero = 1, kConsumoUltimoServidor = 2, kConsumoUltimaCarga = 3;
inline constexpr int kConsumoOtroProducto = 4, kConsumoFacturado = 5, kConsumoConFirma = 6;
inline constexpr int kKilometrajeUltimoServidor = 10400, kKilometrajeUltimaCarga = 10300;
inline constexpr int kAuthCodeConFirma = 555;

// Pending authorisations.
inline constexpr int kAutorizacionTarjeta = 1;  // Tipo 1, vehicle 1014, station 1, pump 3
inline constexpr int kAutorizacionCupon = 2;    // Tipo 2, coupon 12 in group 57, station 1, pump 4
inline constexpr int kAutorizacionTRAXO = 3;    // Tipo 10, reference "E77", station 1
inline constexpr int kGrupoCupon = 57;
inline constexpr const char* kReferenciaTRAXO = "E77";

// Coupon batches and coupons; barcodes are "0005", "9000" and the coupon in eight digits.
inline constexpr int kLoteActivo = 1, kLoteCancelado = 2, kLoteCaducado = 3, kLoteAnulado = 4;
inline constexpr int kCuponActivo = 10;      // 100, folio 7001
inline constexpr int kCuponConsumido = 11;   // "C"
inline constexpr int kCuponReservado = 12;   // "A" with a pending authorisation
inline constexpr int kCuponCancelado = 13;   // "X"
inline constexpr int kCuponSoloCaja = 14;    // 200, TipoCupon: cash desk only
inline constexpr int kCuponLoteCancelado = 20;  // "I"
inline constexpr int kCuponCaducado = 30;    // 100, batch expired on 2026-06-10 (with 31, 50)
inline constexpr int kCuponCaducado2 = 31;
inline constexpr int kCuponWebCancelado = 40;  // customer 104, folio 9001, "X"
inline constexpr int kFolioCuponActivo = 7001;
inline std::string barras_de(int cupon_id) {
    std::string digits = std::to_string(cupon_id);
    return "00059000" + std::string(8 - digits.size(), '0') + digits;
}

// Receivables.
inline constexpr int kMovimientoNoVencido = 1;   // customer 100, 1000, due 2026-07-15
inline constexpr int kMovimientoVencido = 2;     // customer 107, 2000, due 2026-06-01
inline constexpr int kMovimientoRecibo = 3;      // customer 107, credit 500
inline constexpr int kMovimientoSaldoUno = 4;    // customer 108, 1, due 2026-06-01
inline constexpr int kRecibo = 1;                // customer 107, 500, movement 3

// Users: 2 and 3 hold key cards (3 is not active), 1 and 4 hold none.
inline constexpr int kUsuarioAdmin = 1;          // "ADMIN" / "secreto", options 1 to 3 of its own
inline constexpr int kUsuarioTarjeta = 2;        // "DESPACHADOR" / "bomba", option 1; 2 and 3 by group 10
inline constexpr int kUsuarioTarjetaInactiva = 3;
inline constexpr int kUsuarioSinTarjeta = 4;
inline constexpr const char* kTarjetaLlave = "1234567890123456";
inline constexpr const char* kTarjetaLlaveInactiva = "6543210987654321";

// Coupon validation: customer 110 (coupon classification 2, TarjetaID 3) with batch 5 valid
// through today and batch 6 expired yesterday; its coupons' own FechaValido lie in 2030.
inline constexpr int kClienteCupones = 110;
inline constexpr int kLoteVenceHoy = 5, kLoteVencidoAyer = 6;
inline constexpr int kCuponVenceHoy = 50;          // 100, "A"
inline constexpr int kCuponLoteVencido = 60;       // 100, "A"
inline constexpr int kCuponLoteVencidoAnulado = 61;  // 100, "I"

// Invoicing: issuer 90 and its CFDI 3.2 series 90 "LG", folios 1 to 100000000.
inline constexpr int kRazonSocialFacturas = 90, kSerieFacturas = 90;

}  // namespace zelvantas::fixture
