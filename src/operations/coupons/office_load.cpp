/*
 * Builds a consumption row whose date fields all come from one moment, so the day, its parts and
 * the exact time agree.
 */
#include "operations/coupons/office_load.hpp"

namespace zelvantas::operations::coupons {

consumption::ConsumoRow office_load(const CivilTime& at) {
    consumption::ConsumoRow row;
    row.FechaMovimiento = to_ole_date(CivilTime{at.year, at.month, at.day});
    row.FechaCarga = to_ole_date(at);
    row.Ejercicio = at.year;
    row.Periodo = at.month;
    row.Dia = at.day;
    row.PosicionCarga = 1;
    row.ProductoID = 1;
    return row;
}

}  // namespace zelvantas::operations::coupons
