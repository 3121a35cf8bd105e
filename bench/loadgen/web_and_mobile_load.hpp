#pragma once
// The load of customers' own systems issuing coupons (WS_CuponAlta) and of the mobile app
// reading a vehicle (ConsultaReferenciaVehiculo) and uploading 1 MB photos (GuardaImagenConsumo),
// each with its statements straight on the database.
#include "LibraryZelvantas_proxies.hpp"
#include "platform/data/connection.hpp"

namespace zelvantas::loadgen {

void web_issue_coupon(LibraryZelvantas::TServiceZelvantas_Proxy& proxy);
void web_issue_coupon_on(data::Connection& connection);

void vehicle_by_reference(LibraryZelvantas::TServiceZelvantas_Proxy& proxy,
                          LibraryZelvantas::TServiceZelvantasAppMobile_Proxy& mobile);
void vehicle_by_reference_on(data::Connection& connection);

// A consumption of its own that a photo may be uploaded for (two calls): its authorisation number.
std::int32_t consumption_for_a_photo(LibraryZelvantas::TServiceZelvantas_Proxy& proxy);
void upload_photo(LibraryZelvantas::TServiceZelvantas_Proxy& proxy,
                  LibraryZelvantas::TServiceZelvantasAppMobile_Proxy& mobile);
void upload_photo_on(data::Connection& connection);

}  // namespace zelvantas::loadgen
