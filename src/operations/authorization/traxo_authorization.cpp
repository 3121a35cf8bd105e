/*
 * Authorises a load against a balance that a remote service keeps. The service is asked first;
 * then the balance is judged, the customer and vehicle are checked in the local database, and a
 * pending row is stored in a short transaction. Each step that refuses returns at once with its
 * Status and leaves Valido false. The customer, vehicle and balance are copied to the answer only
 * after the row is committed.
 */
#include "operations/authorization/traxo_authorization.hpp"

#include <exception>
#include <optional>

#include "connectors/service_mod_traxo.hpp"
#include "connectors/sibling_endpoint.hpp"
#include "connectors/waiting_place.hpp"
#include "operations/authorization/pending_authorizations.hpp"
#include "operations/authorization/status_messages.hpp"
#include "runtime/key_generator.hpp"

namespace zelvantas::operations::authorization {

namespace datasets = data::datasets;
using namespace LibraryZelvantas;
using connectors::connector_settings;
using connectors::TServiceModTRAXO;
using connectors::WaitingPlace;

namespace {

// These numbers are a scale of their own, apart from the codes of status_messages.hpp: 2 means an
// inactive customer here and an invalid reference there. Their texts therefore come from
// refusal_text and not from ObtenMensaje.
constexpr int kAuthorized = 0;
constexpr int kCustomerUnknown = 1;
constexpr int kCustomerInactive = 2;
constexpr int kVehicleInactive = 3;
constexpr int kLowBalance = 4;
constexpr int kServiceRefused = 5;
// Shares the value 1 with kCustomerUnknown, so only the text tells the two apart. For the same
// reason it cannot be a case of its own in refusal_text.
constexpr int kStoreFailed = 1;
constexpr double kMinimumBalance = 8;  // a positive balance below this authorises nothing

const char* refusal_text(int code) {
    switch (code) {
    case kCustomerUnknown: return "ERROR: CLIENTE ASIGNADO NO EXISTE";
    case kCustomerInactive: return "ERROR: EL CLIENTE NO SE ENCUENTRA ACTIVO";
    case kVehicleInactive: return "ERROR: EL VEHICULO NO SE ENCUENTRA ACTIVO";
    case kLowBalance: return "ERROR: SALDO INSUFICIENTE";
    default: return "";
    }
}

Z_TRAXO_TAutoriza ask_balance(CallContext& context, const TAutoriza& Autoriza) {
    // The wait may last the connector's whole deadline: it must not hold a pooled connection, and
    // the calls that wait must leave worker threads for the others.
    context.release_connection();
    const runtime::SiblingEndpoint& endpoint = context.environment().siblings.traxo;
    // Held until the function returns, so the place stays taken for the whole of the service call.
    const WaitingPlace place(endpoint);
    if (!place) return Z_TRAXO_TAutoriza{};  // not accepted, no text: as a service that did not answer
    TServiceModTRAXO connector(connector_settings(context, endpoint, TServiceModTRAXO::defaults()));
    return connector.ConsultaSaldo(Autoriza.Referencia, Autoriza.EstacionID);
}

}  // namespace

// Looks at the mode and the text only; DatosVehiculo2 asks after its own query has found nothing.
// Either letter at any position is enough: "12E4" qualifies, "12e4" and an empty text do not.
bool is_traxo_reference(const CallContext& context, const std::string& Referencia) {
    return context.settings().ModTRAXO && Referencia.find_first_of("EC") != std::string::npos;
}

// Autoriza is a copy that is completed below, so the caller's record does not receive the new key.
TTarjeta TRAXO_Autoriza(CallContext& context, TAutoriza Autoriza) {
    TTarjeta answer;
    answer.Status = kAuthorized;
    answer.Valido = false;

    // Comes before the first dataset and the transaction, because ask_balance gives the connection
    // back.
    const Z_TRAXO_TAutoriza traxo = ask_balance(context, Autoriza);
    if (!traxo.Auth->Accepted) {
        answer.Status = kServiceRefused;
        answer.MsnError = traxo.Auth->Mensaje;
        return answer;
    }
    const double saldo = traxo.Saldo;
    // Both bounds are exclusive: 7.99 is refused, 8 goes on, and 0 does not enter this branch.
    if (saldo > 0 && saldo < kMinimumBalance) {
        answer.Status = kLowBalance;
        answer.MsnError = refusal_text(kLowBalance);
        return answer;
    }
    auto cliente = context.dataset(datasets::TRAXO_BuscaDatosCliente);
    cliente.param("ClienteID", traxo.ClienteID).open();
    // The missing row is tested before its columns are read. The customer goes before the vehicle,
    // so when both are inactive the answer is 2.
    if (cliente.eof()) answer.Status = kCustomerUnknown;
    else if (cliente.as_text("ClienteEstatus") != "A") answer.Status = kCustomerInactive;
    else if (cliente.as_text("VehiculoEstatus") != "A") answer.Status = kVehicleInactive;
    if (answer.Status != kAuthorized) {
        answer.MsnError = refusal_text(answer.Status);
        return answer;
    }

    // Replaces what the caller sent in these fields. GasolineroID reaches only the answer, since
    // authorization_insert writes the server's own; Importe reserves the whole balance.
    Autoriza.Fecha = to_ole_date(context.now());
    Autoriza.ClienteID = traxo.ClienteID;
    Autoriza.VehiculoID = cliente.as_integer("VehiculoID");
    Autoriza.GasolineroID = cliente.as_integer("GasolineroID");
    Autoriza.Importe = saldo;
    Autoriza.Tipo = kTipoTRAXO;
    try {
        // The key is drawn with the row: a failure keeps neither.
        runtime::Transaction transaction(context);
        Autoriza.AutorizacionID = runtime::Folio(context.connection(), "AutorizacionID", "");
        store_authorization(context, Autoriza);
        transaction.commit();
    } catch (const std::exception& e) {
        // Only the storing is guarded. The transaction object is already gone when this runs, and
        // an error of the customer query above is not caught here but raises.
        context.log_error("TRAXO_Autoriza: storing the authorisation", e.what());
        answer.Status = kStoreFailed;
        answer.MsnError = ObtenMensaje(kStoreFailed);
        return answer;
    }

    // The customer's row, opened before the transaction, is still read here, so the dataset has to
    // live until the answer is complete.
    answer.ClienteID = traxo.ClienteID;
    answer.VehiculoID = Autoriza.VehiculoID;
    answer.GasolineroID = Autoriza.GasolineroID;
    answer.RazonSocial = cliente.as_text("ClienteNombre");
    answer.Nombre = cliente.as_text("VehiculoNombre");
    answer.Identificacion = cliente.as_text("VehiculoIdentificacion");
    answer.Clasificacion = std::to_string(cliente.as_integer("VehiculoClasificacion"));
    answer.Valido = true;
    answer.Saldo = saldo;
    answer.Cantidad = saldo;
    answer.LitrosImporte = "I";
    answer.Mensaje = "";
    answer.Productos = "123";
    answer.CentroCostos = "TRAXO";
    return answer;
}

}  // namespace zelvantas::operations::authorization
