#pragma once
// The station's report of a fuel load by the fixture's active vehicle, which tests adjust to the
// case they make.
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "platform/system/ole_date.hpp"
#include "support/fleet_fixture.hpp"

namespace zelvantas::testing {

// Ticket `secuencia` of series `serie` at station 1 (VAT 16), pump `bomba`, paid with the active
// card of vehicle 1001 of customer 100: 4.657 l of Magna at 21.50 (100.125), loaded at `carga`,
// dated on its day and recorded automatically.
inline LibraryZelvantas::TConsumo station_load(int secuencia, const std::string& serie, int bomba, const CivilTime& carga) {
    LibraryZelvantas::TConsumo consumo;
    consumo.SecuenciaVenta = secuencia;
    consumo.Serie = serie;
    consumo.EstacionID = fixture::kEstacionIVA16;
    consumo.FechaMovimiento = to_ole_date({carga.year, carga.month, carga.day, 0, 0, 0, 0});
    consumo.FechaCarga = to_ole_date(carga);
    consumo.Ejercicio = carga.year;
    consumo.Periodo = carga.month;
    consumo.Dia = carga.day;
    consumo.Tarjeta = fixture::kReferenciaActiva;
    consumo.PosicionCarga = bomba;
    consumo.Cantidad = 4.657;
    consumo.Precio = 21.5;
    consumo.Importe = 100.125;
    consumo.ImpuestoPorcentaje = 16;
    consumo.ManualAutomatico = "A";
    consumo.ProductoID = fixture::kMagna;
    consumo.ClienteID = fixture::kClienteActivo;
    consumo.VehiculoID = fixture::kVehiculoActivo;
    return consumo;
}

}  // namespace zelvantas::testing
