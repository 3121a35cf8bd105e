#pragma once
// One row of Consumo as the inserts write it (the commands spInsertaConsumo and, with AuthCode,
// spInsertaConsumo2), and the card-text rules of the inserts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"
#include "runtime/door_checks.hpp"

namespace zelvantas::operations::consumption {

struct ConsumoRow {
    std::int32_t SecuenciaVenta = 0;
    std::string Serie;
    std::int32_t EstacionID = 0;
    double FechaMovimiento = 0, FechaCarga = 0;  // OLE dates
    std::int32_t Ejercicio = 0, Periodo = 0, Dia = 0, Turno = 0, Kilometraje = 0;
    std::string Tarjeta;
    std::int32_t PosicionCarga = 0;
    double Cantidad = 0, Precio = 0, Importe = 0, ImpuestoImporte = 0, ImpuestoPorcentaje = 0;
    std::string CuentaContable, ManualAutomatico;
    bool Facturado = false, EnIngresos = false, Auditado = false;
    std::int32_t FacturaID = 0, ProductoID = 0, GasolineroID = 0, ClienteID = 0, VehiculoID = 0;
    double IEPS = 0, Rendimiento = 0;
    std::int32_t UsuarioID = 0;
    double FechaServidor = 0;
    std::int32_t ConsumoID = 0;
    // Set: the row goes through spInsertaConsumo2 with this authorisation code.
    std::optional<std::int32_t> AuthCode;

    // The record's values as they are, but the quantity rounded to 3 decimals and the amount to
    // 2 (the inserts pass them as the texts "#0.000" and "#0.00"). Rendimiento, FechaServidor
    // and ConsumoID are left for the insert to set.
    static ConsumoRow from_record(const LibraryZelvantas::TConsumo& Consumo);
};

// Dates a consumption's record at `at`: FechaCarga, FechaMovimiento (its day), Ejercicio, Periodo
// and Dia.
void set_load_time(LibraryZelvantas::TConsumo& Consumo, const CivilTime& at);

// Inserts the row on the call's connection.
void insert_consumo(runtime::CallContext& context, const ConsumoRow& row);

// The card text as Consumo.Tarjeta keeps it: its first 16 characters (a character of several
// bytes is kept whole or not at all).
std::string cut_card_text(std::string_view Tarjeta);

// The amounts and dates of a consumption record checked before anything of it is stored: money,
// quantities and prices fit a money column (a correction may be negative), the dates lie in the
// years 1 to 9999 and the account fits its column.
runtime::DoorCheck check_consumo(const LibraryZelvantas::TConsumo& Consumo);

// A bank card's text as the bank-card sale stores it: a card number (all digits, 13 or more) with
// only its first 6 and last 4 digits, "*" between; any other text unchanged.
std::string stored_bank_card(std::string_view Tarjeta);

}  // namespace zelvantas::operations::consumption
