#include "operations/consumption/running_totals.hpp"

#include <exception>

#include "operations/consumption/consumption_recording.hpp"
#include "operations/consumption/consumption_row.hpp"
#include "runtime/log_formats.hpp"
#include "runtime/numeric_helpers.hpp"

namespace zelvantas::operations::consumption {

namespace {

constexpr const char* kErrorActualizaHistorial =
    "%s -> Consumo Tarjeta Actualizacion Historial - EstacionID: %d | TramaID: %d | VehiculoID: %d ( %s ) ";

// Days since 1899-12-30 of the date of `t`.
long day_number(const CivilTime& t) {
    return static_cast<long>(to_ole_date({t.year, t.month, t.day, 0, 0, 0, 0}));
}

}  // namespace

Periods periods_of(const CivilTime& FechaCarga, const CivilTime& today) {
    const long carga = day_number(FechaCarga);
    const long hoy = day_number(today);
    // day_of_week: 1 Sunday .. 7 Saturday; days since this week's Monday: 0 Monday .. 6 Sunday.
    const long lunes = hoy - (day_of_week(today) + 5) % 7;
    return {.mes = FechaCarga.year == today.year && FechaCarga.month == today.month,
            .semana = carga >= lunes && carga <= lunes + 6,
            .dia = carga == hoy};
}

void ActualizaHistorial(runtime::CallContext& context, const LibraryZelvantas::TConsumo& Consumo) {
    check_consumo(Consumo).raise_if_refused();
    add_to_running_totals(context, Consumo);
}

bool add_to_running_totals(runtime::CallContext& context, const LibraryZelvantas::TConsumo& Consumo) {
    const auto update = [&] {
        // Products above 3 are not fuel: a customer with AfectarHistorico keeps them out of the
        // totals.
        if (Consumo.VehiculoID > 0 && Consumo.ProductoID > 3 &&
            DatosVerifica(context, Consumo.VehiculoID).AfectarHistorico)
            return;
        // The periods are judged here on the server's clock, so the statement needs no date
        // styles: the SQLVersion setting changes nothing.
        const Periods periodos = periods_of(from_ole_date(Consumo.FechaCarga), context.now());
        context.command(data::commands::spActualizaHistorial)
            .param("Cantidad", runtime::Redondea(3, Consumo.Cantidad))
            .param("Importe", runtime::Redondea(2, Consumo.Importe))
            .param("ClienteID", Consumo.ClienteID)
            .param("VehiculoID", Consumo.VehiculoID)
            .param("GasolineroID", Consumo.GasolineroID)
            .param("EnMes", periodos.mes)
            .param("EnSemana", periodos.semana)
            .param("EnDia", periodos.dia)
            .execute();
    };
    return context.try_step(update, [&](const std::exception& e) {
        context.write_log(kErrorLog, runtime::format_text(kErrorActualizaHistorial,
                                                          runtime::log_time_stamp(context.now()), Consumo.EstacionID,
                                                          Consumo.SecuenciaVenta, Consumo.VehiculoID, e.what()));
    });
}

}  // namespace zelvantas::operations::consumption
