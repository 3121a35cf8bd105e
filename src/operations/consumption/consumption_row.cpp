/*
 * Carries a consumption from the record a caller hands in to the insert that stores it.
 * from_record copies the record into a ConsumoRow, the caller may add what the record does not
 * hold, and insert_consumo binds that row to one of two commands. The other functions work on the
 * record or on its card text and touch no database: one dates a record from a single time, one
 * judges its values, two shape the card text.
 */
#include "operations/consumption/consumption_row.hpp"

#include <algorithm>

#include "runtime/door_checks.hpp"
#include "runtime/log_formats.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::operations::consumption {

// AuthCode also stays unset here, so the row goes through spInsertaConsumo unless the caller fills
// it in.
ConsumoRow ConsumoRow::from_record(const LibraryZelvantas::TConsumo& Consumo) {
    ConsumoRow row;
    row.SecuenciaVenta = Consumo.SecuenciaVenta;
    row.Serie = Consumo.Serie;
    row.EstacionID = Consumo.EstacionID;
    row.FechaMovimiento = Consumo.FechaMovimiento;
    row.FechaCarga = Consumo.FechaCarga;
    row.Ejercicio = Consumo.Ejercicio;
    row.Periodo = Consumo.Periodo;
    row.Dia = Consumo.Dia;
    row.Turno = Consumo.Turno;
    row.Kilometraje = Consumo.Kilometraje;
    row.Tarjeta = Consumo.Tarjeta;
    row.PosicionCarga = Consumo.PosicionCarga;
    // Rounded as add_to_running_totals rounds them, so the row and the vehicle's totals take the
    // same figures: a quantity of 12.34567 is 12.346 in both.
    row.Cantidad = runtime::Redondea(3, Consumo.Cantidad);
    row.Precio = Consumo.Precio;
    row.Importe = runtime::Redondea(2, Consumo.Importe);
    row.ImpuestoImporte = Consumo.ImpuestoImporte;
    row.ImpuestoPorcentaje = Consumo.ImpuestoPorcentaje;
    row.CuentaContable = Consumo.CuentaContable;
    row.ManualAutomatico = Consumo.ManualAutomatico;
    // The record holds its flags as numbers: 0 is false and whatever else it holds, -1 included,
    // is true.
    row.Facturado = Consumo.Facturado != 0;
    row.EnIngresos = Consumo.EnIngresos != 0;
    row.Auditado = Consumo.Auditado != 0;
    row.FacturaID = Consumo.FacturaID;
    row.ProductoID = Consumo.ProductoID;
    row.GasolineroID = Consumo.GasolineroID;
    row.ClienteID = Consumo.ClienteID;
    row.VehiculoID = Consumo.VehiculoID;
    row.IEPS = Consumo.IEPS;
    row.UsuarioID = Consumo.UsuarioID;
    return row;
}

void insert_consumo(runtime::CallContext& context, const ConsumoRow& row) {
    // Whether AuthCode is set decides, not its value: a code of 0 still selects spInsertaConsumo2.
    auto insert = context.command(row.AuthCode ? data::commands::spInsertaConsumo2 : data::commands::spInsertaConsumo);
    insert.param("SecuenciaVenta", row.SecuenciaVenta)
        .param("Serie", row.Serie)
        .param("EstacionID", row.EstacionID)
        .param("FechaMovimiento", data::DateTime{row.FechaMovimiento})
        .param("FechaCarga", data::DateTime{row.FechaCarga})
        .param("Ejercicio", row.Ejercicio)
        .param("Periodo", row.Periodo)
        .param("Dia", row.Dia)
        .param("Turno", row.Turno)
        .param("Kilometraje", row.Kilometraje)
        .param("Tarjeta", row.Tarjeta)
        .param("PosicionCarga", row.PosicionCarga)
        .param("Cantidad", row.Cantidad)
        .param("Precio", row.Precio)
        .param("Importe", row.Importe)
        .param("ImpuestoImporte", row.ImpuestoImporte)
        .param("ImpuestoPorcentaje", row.ImpuestoPorcentaje)
        .param("CuentaContable", row.CuentaContable)
        .param("ManualAutomatico", row.ManualAutomatico)
        .param("Facturado", row.Facturado)
        .param("EnIngresos", row.EnIngresos)
        .param("Auditado", row.Auditado)
        .param("FacturaID", row.FacturaID)
        .param("ProductoID", row.ProductoID)
        .param("GasolineroID", row.GasolineroID)
        .param("ClienteID", row.ClienteID)
        .param("VehiculoID", row.VehiculoID)
        .param("IEPS", row.IEPS)
        .param("Rendimiento", row.Rendimiento)
        .param("UsuarioID", row.UsuarioID)
        .param("FechaServidor", data::DateTime{row.FechaServidor})
        .param("ConsumoID", row.ConsumoID);
    // Bound under the same condition that chose the command above. The two tests must change
    // together, or a command would get a parameter it lacks or miss one it needs.
    if (row.AuthCode) insert.param("AuthCode", *row.AuthCode);
    insert.execute();
}

std::string cut_card_text(std::string_view Tarjeta) { return runtime::first_characters(Tarjeta, 16); }

runtime::DoorCheck check_consumo(const LibraryZelvantas::TConsumo& Consumo) {
    return runtime::DoorCheck()
        .amount("Cantidad", Consumo.Cantidad)
        .amount("Precio", Consumo.Precio)
        .amount("Importe", Consumo.Importe)
        .amount("ImpuestoImporte", Consumo.ImpuestoImporte)
        .amount("IEPS", Consumo.IEPS)
        .date("FechaCarga", Consumo.FechaCarga)
        .date("FechaMovimiento", Consumo.FechaMovimiento)
        .column("Consumo", "CuentaContable", Consumo.CuentaContable);
}

std::string stored_bank_card(std::string_view Tarjeta) {
    // The length is tested too because all_of is true for an empty text. Twelve digits, or longer
    // text with a letter in it, come back unchanged.
    const bool card_number =
        Tarjeta.size() >= 13 && std::all_of(Tarjeta.begin(), Tarjeta.end(), [](char c) { return c >= '0' && c <= '9'; });
    return card_number ? runtime::mask_reference(Tarjeta) : std::string(Tarjeta);
}

// Derives all five fields from one time so that they cannot disagree. A load at 14:30 on day 15 of
// month 3 gets a FechaCarga with a fraction of about 0.604, a FechaMovimiento without fraction,
// Periodo 3 and Dia 15.
void set_load_time(LibraryZelvantas::TConsumo& Consumo, const CivilTime& at) {
    Consumo.FechaCarga = to_ole_date(at);
    Consumo.FechaMovimiento = to_ole_date(CivilTime{at.year, at.month, at.day, 0, 0, 0, 0});
    Consumo.Ejercicio = at.year;
    Consumo.Periodo = at.month;
    Consumo.Dia = at.day;
}

}  // namespace zelvantas::operations::consumption
