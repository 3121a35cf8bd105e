/*
 * Asks the invoicing service to send an e-mail and records the course of the request in a daily
 * log. EnviaCorreo logs the request, hands it to a fresh proxy, polls in a loop of its own instead
 * of the base's wait_for_answer, and closes with one line that tells the outcome. Log folders and
 * line stamps follow the wall clock, while the wait is measured on the poll clock.
 */
#include "connectors/mod_facturacion_net.hpp"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <exception>
#include <optional>

#include "platform/system/folders.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text_file.hpp"
#include "runtime/logs.hpp"

namespace zelvantas::connectors {

ConnectorSettings TModFacturacionNET::defaults() {
    ConnectorSettings settings;
    settings.channel = sibling_address("127.0.0.1", 9021, "/BIN");
    settings.deadline = std::chrono::seconds(30);
    return settings;
}

TModFacturacionNET::TModFacturacionNET(ConnectorSettings settings, std::string log_folder)
    : TConnector(std::move(settings)), log_folder_(std::move(log_folder)) {}

std::unique_ptr<LibraryFacturacionNET::IServiceModZelvantas_Async> TModFacturacionNET::ObtenerServicio() {
    return LibraryFacturacionNET::CoServiceModZelvantas_Async(message_, channel_);
}

void TModFacturacionNET::EnviaCorreo(std::int32_t /*Tipo*/, std::int32_t ClienteID, std::int32_t VehiculoID,
                                     std::int32_t ConsumoID, const std::string& Correo) {
    GuardaBitacora(fmt::sprintf("[INFO] Petición Correo @ ClienteID: %d - Vehículo: %d - Consumo: %d", ClienteID,
                                VehiculoID, ConsumoID));
    LibraryFacturacionNET::Net_TParametrosEnvioCorreo parametros;
    parametros.Tipo = 1;
    parametros.ClienteID = ClienteID;
    parametros.VehiculoID = VehiculoID;
    parametros.ConsumoID = ConsumoID;
    parametros.Correo = Correo;

    remoting::PollClock& poll = *settings_.clock;
    const auto deadline = std::chrono::duration_cast<std::chrono::seconds>(settings_.deadline);
    // Whole seconds since the request was handed over (none when it never was).
    std::optional<std::chrono::steady_clock::time_point> start;
    // The cast truncates, so 30.9 seconds count as 30 and still satisfy the loop's `<=`. With a
    // deadline of 30 seconds, polling ends once a full 31 have passed.
    const auto elapsed = [&] {
        return start ? std::chrono::duration_cast<std::chrono::seconds>(poll.now() - *start) : std::chrono::seconds(0);
    };
    // Declared outside the try so that a failure while sending or polling leaves it false: the
    // closing line then reports no connection, after the line that gives the cause.
    bool answered = false;
    try {
        const auto proxy = ObtenerServicio();
        proxy->Invoke_EnviaMailServicio(parametros);
        // Set only after the request was handed over. If making the proxy or sending throws,
        // `start` stays empty and the closing line shows a time of 0.
        start = poll.now();
        while (!answered && elapsed() <= deadline) {
            poll.pause(settings_.poll_interval, *proxy);
            answered = proxy->answer_received();
        }
    } catch (const std::exception& e) {
        GuardaBitacora(fmt::sprintf("[ERROR] Se encontró un error al enviar la peticion @ ConsumoID: %d ( %s )",
                                    ConsumoID, e.what()));
    }
    const auto tiempo = static_cast<int>(elapsed().count());
    GuardaBitacora(answered
                       ? fmt::sprintf("[OK] Petición Aceptada @ ConsumoID: %d (Tiempo: %d )", ConsumoID, tiempo)
                       : fmt::sprintf("[ERROR] No se pudo establecer conexión con el servicio @ ConsumoID: %d "
                                      "(Tiempo: %d )",
                                      ConsumoID, tiempo));
}

void TModFacturacionNET::log_dropped_request(std::int32_t ConsumoID) {
    GuardaBitacora(
        fmt::sprintf("[ERROR] Petición descartada, demasiadas peticiones en espera @ ConsumoID: %d", ConsumoID));
}

void TModFacturacionNET::GuardaBitacora(std::string_view text) const {
    // One reading of the clock, so that a line written at midnight goes to the folder of its own date.
    const CivilTime now = settings_.wall_clock->now();
    const std::string logs = folders::join(log_folder_, "Bitacoras");
    // Day, month and year are zero-padded to a fixed width: 5 March 2024 gives the folder
    // "05032024", and its lines begin with "05/03/2024".
    const std::string day = folders::join(logs, fmt::format("{:02}{:02}{:04}", now.day, now.month, now.year));
    // The outer folder comes first because the day's folder lies inside it, and both must exist
    // before the line is appended.
    text_file::ensure_folder(logs);
    text_file::ensure_folder(day);
    runtime::AgregaLineaArchivo(folders::join(day, "Zelvantas_EnvioCorreo.txt"),
                       fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02} {}", now.day, now.month, now.year, now.hour,
                                   now.minute, now.second, text));
}

}  // namespace zelvantas::connectors
