#pragma once
// Product, station and server lookups: the price, name and IEPS of a product, the VAT of a
// station, the station owner configured on the server and a few server settings. Most are
// remote operations and are called by other operations too; a key that does not exist gives 0,
// empty text or, for DatosProducto, ID -1. A database failure is raised to the caller.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::operations::lookups {

using runtime::CallContext;

LibraryZelvantas::TProductoZ DatosProducto(CallContext& context, std::int32_t ID);
double PrecioProducto(CallContext& context, std::int32_t ProductoID);
std::string NombreProducto(CallContext& context, std::int32_t ProductoID);
// The IEPS per litre, and its stimulus, rounded to 4 decimals.
double IEPSProducto(CallContext& context, std::int32_t ProductoID);
double IEPSEstimuloProducto(CallContext& context, std::int32_t ProductoID);
// The station's VAT percentage.
double IVAEstacion(CallContext& context, std::int32_t EstacionID);
// The catalogue prices of the three fuels (products 1, 2 and 3), read together.
struct FuelPrices {
    double Magna = 0, Premium = 0, Diesel = 0;
};
FuelPrices PreciosCombustibles(CallContext& context);
// The prices of an opened (or sent) spPreciosCombustibles.
FuelPrices fuel_prices(const data::Dataset& precios);
// The IEPS of a product (rounded as IEPSProducto) and the VAT of a station, read together.
struct LoadTaxes {
    double IEPS = 0, IVA = 0;
};
LoadTaxes ImpuestosCarga(CallContext& context, std::int32_t EstacionID, std::int32_t ProductoID);

std::int32_t GasolineroID(const CallContext& context);
// The name of the station owner's first row (lowest GasolineroID); empty without rows.
std::string GasolineroNombre(CallContext& context);
std::int32_t Clasificacion(const CallContext& context);
// The MonederoElectronico setting.
bool DatosConfiguracion(const CallContext& context);
// The server's local date and time.
double Fecha(const CallContext& context);
// How the server reaches its database, without the password.
LibraryZelvantas::TRequestDatos RequestDatos(const CallContext& context);

}  // namespace zelvantas::operations::lookups
