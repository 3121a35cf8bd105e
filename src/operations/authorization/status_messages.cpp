/*
 * Turns a numeric status code into its display text by a binary search in a table that is fixed at
 * compile time. The search is right only while the table is ordered by code, which the build
 * checks. A code that has no entry gets one fixed text, so callers can pass a number without
 * testing it first.
 */
#include "operations/authorization/status_messages.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace zelvantas::operations::authorization {
namespace {

// Sorted by code. The texts are byte for byte what the terminals and clients expect.
constexpr std::array<std::pair<int, std::string_view>, 52> kMessages{{
    {0, "^BIENVENIDO^ ^INICIE SU DESPACHO^ "},
    {1, "^E R R O R^SE ENCONTRO UN ERROR AL GENERAR LA PETICION^ "},
    {2, "^ ^REFERENCIA^INVALIDA.^ "},
    {3, "Tipo de proceso invalido."},
    {5, "Checksum no valido."},
    {6, "^E R R O R^ ^SERVIDOR OCUPADO^ "},
    {100, "^E R R O R^ ^SALDO INSUFICIENTE^ "},
    {101, "Fuera de horario."},
    {102, "Cliente no activo."},
    {103, "Tarjeta no activa."},
    {104, "^E R R O R^ ^NIP INCORRECTO^ "},
    {105, "^E R R O R^ ^TARJETA NO REGISTRADA^ "},
    {106, "^E R R O R^ ^ IDENTIFICADOR NO EXISTE^"},
    {107, "Forma de compra no valida o no existe."},
    {108, "Cliente no valido o no existe."},
    {109, "Vehiculo no valido o no existe."},
    {110, "Digito de seguridad no valido o no existe."},
    {111, "Estacion no valida o no existe."},
    {112, "^E R R O R^FALTA DIGITAR^O D O M E T R O^ "},
    {113, "No se recibio el NIP."},
    {115, "No se envio la seleccion del producto."},
    {116, "No se envio el precio del producto1."},
    {117, "No se envio el precio del producto2."},
    {118, "No se envio el precio del producto3."},
    {119, "Maximo volumen no enviado."},
    {120, "Maximo importe no valido."},
    {121, "^E R R O R^LITROS ASIGNADO DIA^A G O T A D O^ "},
    {122, "^E R R O R^LITROS ASIGNADO SEMANA^A G O T A D O^ "},
    {123, "^E R R O R^LITROS ASIGNADO MES^A G O T A D O^ "},
    {124, "^E R R O R^IMPORTE ASIGNADO TURNO^A G O T A D O^ "},
    {125, "^E R R O R^IMPORTE ASIGNADO DIA^A G O T A D O^ "},
    {126, "^E R R O R^IMPORTE ASIGNADO SEMANA^A G O T A D O^ "},
    {127, "^E R R O R^IMPORTE ASIGNADO MES^A G O T A D O^ "},
    {128, "^E R R O R^CARGAS ASIGNADAS AL DIA^A G O T A D A S^ "},
    {129, "^E R R O R^ ^TARJETA INACTIVA^ "},
    {130, "^E R R O R^ ^TARJETA CANCELADA^ "},
    {131, "^E R R O R^ ^TARJETA BLOQUEADA^ "},
    {132, "^E R R O R^ ^TARJETA VENCIDA^ "},
    {133, "^E R R O R^ ^TARJETA FUERA^DE HORARIO^ "},
    {134, "^TARJETA EN PROCESO DE CARGA^ESPERE LIBERACION DE SALDO^SALDO RETENIDO^INTENTE MAS TARDE"},
    {135, "^COMBUSTIBLE NO AUTORIZADO^ ^CONSULTE CON SU ADMINISTRADOR^ "},
    {136, "^E R R O R^ ^CLIENTE INACTIVO^ "},
    {137, "^E R R O R^ ^CLIENTE CANCELADO^ "},
    {138, "^E R R O R^ ^CLIENTE DADO DE BAJA^ "},
    {139, "^E R R O R^LITROS ASIGNADO TURNO^A G O T A D O^ "},
    {200, "Faltan datos para guardar el consumo."},
    {201, "Formato de fecha invalida."},
    {202, "Ocurrio un error al guardar la informacion en Consumos."},
    {203, "La trama esta duplicada."},
    {300, "Cupón no activo"},
    {301, "Este cupón ya fue utilizado."},
    {302, "Este cupón no ha sido pagado."},
}};

// A new text goes in at the place of its code and the array's count goes up with it. A count too
// high fills the end with entries of code 0, which break the order after 302 and fail here; a
// count too low does not compile. Two entries with an equal code pass this check, and the search
// would then return the first.
static_assert(std::is_sorted(kMessages.begin(), kMessages.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));

}  // namespace

std::string ObtenMensaje(int Codigo) {
    // Finds the first entry whose code is not below Codigo, which need not be the code itself: 114
    // has no entry and stops at 115, and 400 runs to the end.
    const auto it = std::lower_bound(kMessages.begin(), kMessages.end(), Codigo,
                                     [](const auto& entry, int code) { return entry.first < code; });
    // The end is tested first because it has no entry to read. The comparison of the codes then
    // rejects a neighbour, such as 115 found for 114.
    if (it == kMessages.end() || it->first != Codigo) return "Error no identificado.";
    // The caller gets its own copy, with the "^" line breaks left in for the display.
    return std::string(it->second);
}

}  // namespace zelvantas::operations::authorization
