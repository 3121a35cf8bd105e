/*
 * Ties the remote interface of the main service to the code that does the work. An object takes
 * over one call context when it is made, and its methods draw the database connection and the rest
 * of the call's surroundings from it, so no state is carried here from one call to the next. The
 * bodies are split over two source files, one for the business operations and one for the generic
 * data operations. Records, lists and binary data travel as remoting::Nested, whose value may be
 * absent.
 */
#pragma once
// TServiceZelvantas: the object that serves one call of the main service. Each method forwards to
// its operation with the call's context; operations not built yet answer that they are not
// available.
#include "LibraryZelvantas_services.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::server {

// An operation that is not overridden here keeps the answer of the base class, so making one
// available means declaring it here and defining it in one of the two source files. The override
// keyword makes the compiler refuse a signature that no longer matches the service definition.
class TServiceZelvantas final : public LibraryZelvantas::ServiceZelvantas_Pending {
public:
    // Takes the context by value and moves it in, so the object owns its own and does not depend
    // on the caller's variable staying alive.
    explicit TServiceZelvantas(runtime::CallContext context) : context_(std::move(context)) {}

    double Fecha() override;
    // Draws a key from the counter that Campo and Serie select. It is a draw and not a lookup, so
    // do not call it just to see the current number.
    std::int32_t Folio(const std::string& Campo, const std::string& Serie) override;
    std::int32_t GasolineroID() override;
    std::int32_t Clasificacion() override;
    bool DatosConfiguracion() override;
    remoting::Nested<LibraryZelvantas::TRequestDatos> RequestDatos() override;

    // Product, station and server lookups.
    remoting::Nested<LibraryZelvantas::TProductoZ> DatosProducto(std::int32_t ID) override;
    double PrecioProducto(std::int32_t ProductoID) override;
    double IVAEstacion(std::int32_t EstacionID) override;
    std::string GasolineroNombre() override;

    // Catalogue reads.
    std::string ReferenciaTarjeta(std::int32_t VehiculoID) override;
    std::string AroVehiculo(const std::string& Referencia) override;
    remoting::Nested<LibraryZelvantas::TDatosVehiculo> DatosVehiculo(std::int32_t VehiculoID) override;
    remoting::Nested<LibraryZelvantas::TDatosVehiculo2> DatosVehiculo2(std::int32_t VehiculoID,
                                                                       const std::string& Referencia) override;
    // An absent result, not an exception, tells the client that the operation found no customer to
    // return.
    remoting::Nested<LibraryZelvantas::TCliente> DatosCliente(std::int32_t ClienteID) override;
    remoting::Nested<LibraryZelvantas::TDatosClienteOtros> DatosClienteOtros(const std::string& Tarjeta,
                                                                             std::int32_t EstacionID) override;
    remoting::Nested<LibraryZelvantas::Z_WS_TRespuestaConsultaPrecios> WS_PreciosCombustibles() override;
    remoting::Nested<LibraryZelvantas::aTarjetaLlave> TarjetasLLave() override;

    // Consumption recording and running totals.
    bool GuardarConsumo(const remoting::Nested<LibraryZelvantas::TConsumo>& Consumo) override;
    void ActualizaHistorial(const remoting::Nested<LibraryZelvantas::TConsumo>& Consumo) override;
    remoting::Nested<LibraryZelvantas::TDatosVerifica> DatosVerifica(std::int32_t VehiculoID) override;
    remoting::Nested<LibraryZelvantas::TDatosVerifica> DatosVerificaReferencia(const std::string& Referencia) override;
    void EnvCorreoConsumo(std::int32_t Tipo, std::int32_t ClienteID, std::int32_t VehiculoID, std::int32_t ID) override;

    // The generic data operations (generic_data_operations.cpp).
    std::string GetSchema(const std::string& aFilter) override;
    // Names and requests are parallel lists: both keep the order in which the client sent them on
    // their way to the data layer.
    remoting::Nested<remoting::Binary> GetData(
        const remoting::Nested<LibraryZelvantas::StringArray>& aTableNameArray,
        const remoting::Nested<LibraryZelvantas::TableRequestInfoArray>& aTableRequestInfoArray) override;
    // Changes and answer are both opaque binary values at this level; the data layer reads the one
    // and writes the other.
    remoting::Nested<remoting::Binary> UpdateData(const remoting::Nested<remoting::Binary>& aDelta) override;
    std::int32_t ExecuteCommand(const std::string& aCommandName,
                                const remoting::Nested<LibraryZelvantas::DataParameterArray>& aParameterArray) override;
    // The only method here with an output argument, hence the one non-const reference; the present
    // body never writes to it.
    std::int32_t ExecuteCommandEx(const std::string& aCommandName,
                                  const remoting::Nested<LibraryZelvantas::DataParameterArray>& aInputParameters,
                                  remoting::Nested<LibraryZelvantas::DataParameterArray>& aOutputParameters) override;
    std::string GetTableSchema(const remoting::Nested<LibraryZelvantas::StringArray>& aTableNameArray) override;
    std::string GetCommandSchema(const remoting::Nested<LibraryZelvantas::StringArray>& aCommandNameArray) override;
    // aIncludeSchema is part of the signature that clients call and has to stay, although the body
    // does not use it.
    remoting::Nested<remoting::Binary> SQLGetData(const std::string& aSQLText, bool aIncludeSchema,
                                                  std::int32_t aMaxRecords) override;
    remoting::Nested<remoting::Binary> SQLGetDataEx(const std::string& aSQLText, bool aIncludeSchema,
                                                    std::int32_t aMaxRecords,
                                                    const std::string& aDynamicWhereXML) override;
    // The text runs on the connection of this call's context, and the number returned is the data
    // layer's, passed on unchanged.
    std::int32_t SQLExecuteCommand(const std::string& aSQLText) override;
    std::int32_t SQLExecuteCommandEx(const std::string& aSQLText, const std::string& aDynamicWhereXML) override;
    std::string GetDatasetScripts(const std::string& DatasetNames) override;
    // Overridden with an empty body so that clients which register get a normal reply in place of
    // the base class's answer.
    void RegisterForDataChangeNotification(const std::string& aTableName) override;
    void UnregisterForDataChangeNotification(const std::string& aTableName) override;

private:
    // Held by value and so alive exactly as long as the object; the methods of one call all share
    // it.
    runtime::CallContext context_;
};

}  // namespace zelvantas::server
