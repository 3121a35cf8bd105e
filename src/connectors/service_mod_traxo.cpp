/*
 * Both TRAXO operations run through one private routine, which gets a proxy, sends, waits and has
 * the answer copied into a new result. An operation supplies two lambdas: one fills the parameters
 * and invokes, the other retrieves the answer and takes the fields it needs. A standard exception
 * on the way becomes a fixed message in the result, so callers check the result and answered()
 * instead of catching.
 */
#include "connectors/service_mod_traxo.hpp"

#include <exception>

#include "platform/system/error.hpp"

namespace zelvantas::connectors {
namespace {

using LibraryTRAXO::IServiceTRAXO_Async;
using LibraryTRAXO::TRAXO_TRespuestaGenerica;
using LibraryZelvantas::Z_TRAXO_TAutoriza;

constexpr const char* kExcepcion = "EXCEPCION AL CONECTAR CON SERVICIO TRAXO";

// The answer, which the service must send (a missing one cannot be copied).
TRAXO_TRespuestaGenerica answer(remoting::Nested<TRAXO_TRespuestaGenerica> respuesta) {
    // Thrown inside the try block of call, so a missing answer ends as the fixed exception
    // message.
    if (!respuesta) throw Error("EConvertError", "Cannot assign a nil to a TRAXO_TRespuestaGenerica");
    // The parameter is this function's own, so its record can be moved out.
    return std::move(*respuesta);
}

void copy_auth(const TRAXO_TRespuestaGenerica& respuesta, Z_TRAXO_TAutoriza& result) {
    result.Auth->Accepted = respuesta.Auth->Accepted;
    result.Auth->Codigo = respuesta.Auth->Codigo;
    result.Auth->Mensaje = respuesta.Auth->Mensaje;
}

}  // namespace

ConnectorSettings TServiceModTRAXO::defaults() {
    ConnectorSettings settings;
    settings.channel = sibling_address("127.0.0.1", 9044, "/BIN");
    settings.deadline = std::chrono::seconds(45);
    return settings;
}

TServiceModTRAXO::TServiceModTRAXO(ConnectorSettings settings) : TConnector(std::move(settings)) {}

std::unique_ptr<IServiceTRAXO_Async> TServiceModTRAXO::ObtenerServicio() {
    return LibraryTRAXO::CoServiceTRAXO_Async(message_, channel_);
}

// Sends with `invoke`; when the answer arrives in time, `take` copies it into the result.
template <class Invoke, class Take>
Z_TRAXO_TAutoriza TServiceModTRAXO::call(const Invoke& invoke, const Take& take) {
    Z_TRAXO_TAutoriza result;
    // Cleared first, so that a failure before the wait ends does not leave the previous
    // operation's value standing.
    answered_ = false;
    try {
        const auto proxy = ObtenerServicio();
        invoke(*proxy);
        // Set before the answer is read: when retrieving raises because the service sent an error
        // reply, the operation still counts as answered.
        answered_ = wait_for_answer(*proxy, AfterTransportFailure::stop_waiting);
        if (answered_) take(*proxy, result);
    } catch (const std::exception& e) {
        result.Auth->Mensaje = kExcepcion;
        // The detail of the error goes only to the log function, if one is set; the result carries
        // just the fixed text.
        if (settings_.log_error) settings_.log_error("TServiceModTRAXO", e.what());
    }
    return result;
}

Z_TRAXO_TAutoriza TServiceModTRAXO::ConsultaSaldo(const std::string& RFID, std::int32_t EstacionID) {
    // Capturing by reference is sound because call runs both lambdas before it returns.
    return call(
        [&](IServiceTRAXO_Async& proxy) {
            LibraryTRAXO::TRAXO_TParametrosGenericos parametros;
            parametros.RFID = RFID;
            parametros.EstacionID = EstacionID;
            proxy.Invoke_ConsultaSaldo(parametros);
        },
        [](IServiceTRAXO_Async& proxy, Z_TRAXO_TAutoriza& result) {
            // Retrieving may raise, and this happens before the first field is copied, so the
            // result then holds only defaults and the error text.
            const TRAXO_TRespuestaGenerica respuesta = answer(proxy.Retrieve_ConsultaSaldo());
            copy_auth(respuesta, result);
            result.Saldo = respuesta.Saldo;
            result.ClienteID = respuesta.ClienteID;
            result.DependenciaID = respuesta.Dependencia;
        });
}

Z_TRAXO_TAutoriza TServiceModTRAXO::GuardaConsumo(const LibraryZelvantas::TConsumo& Consumo) {
    return call(
        [&](IServiceTRAXO_Async& proxy) {
            LibraryTRAXO::TRAXO_TParametrosConsumo parametros;
            // The two sides name the same values differently: Tarjeta goes out as RFID,
            // Kilometraje as Odometro, Cantidad as Volumen, SecuenciaVenta as TramaID and
            // FechaCarga as Fecha.
            parametros.RFID = Consumo.Tarjeta;
            parametros.Odometro = Consumo.Kilometraje;
            parametros.Volumen = Consumo.Cantidad;
            parametros.Importe = Consumo.Importe;
            parametros.ProductoID = Consumo.ProductoID;
            parametros.EstacionID = Consumo.EstacionID;
            parametros.TramaID = Consumo.SecuenciaVenta;
            parametros.Fecha = Consumo.FechaCarga;
            proxy.Invoke_GuardaConsumo(parametros);
        },
        [](IServiceTRAXO_Async& proxy, Z_TRAXO_TAutoriza& result) {
            const TRAXO_TRespuestaGenerica respuesta = answer(proxy.Retrieve_GuardaConsumo());
            copy_auth(respuesta, result);
            result.Folio = respuesta.Folio;
        });
}

}  // namespace zelvantas::connectors
