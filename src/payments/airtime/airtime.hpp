#pragma once
// Airtime top-ups (TiempoAire): a telephone number topped up through the airtime web service,
// within the remaining credit of the station's airtime group (bought credit, tiempoairesaldo,
// less the airtime customer's consumptions at the group's stations).
//
// An amount that is not a whole number above 0, or above the credit, is refused before anything
// is drawn, stored or sent. Otherwise the top-up is posted to
// <TA_URL>/TelcoWS/service1.asmx/TopUpPurchase, its row written in TiempoAire whatever happens,
// and an accepted one recorded as a consumption of customer 4 together with its row. A failed post
// is a row with Accepted false and then an error to the caller. From the credit check to the
// consumption no other call of this server tops up in the same group; the post holds no pooled
// connection.
//
// Files in the working folder: "TiempoAire.log", the body of the last reply;
// "ZelvantasErrorPagos.txt", a line for an accepted top-up whose row and consumption could not
// be written (nothing of them is then written; the caller still gets the acceptance).
//
// Configuration keys read at each call: TA_URL (scheme, host and port, default
// "http://localhost"), TA_Timeout (seconds, default 60), TA_eUser, TA_ePassword, TA_serial, TA_ptid,
// TA_tellerLogin, TA_idMaster, CertificadosCA.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "platform/system/ole_date.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::payments::airtime {

inline constexpr const char* kAirtimeLog = "TiempoAire.log";

LibraryZelvantas::TTiempoAire TiempoAire(runtime::CallContext& context, std::int32_t EstacionID, std::int32_t BombaID,
                                         const std::string& Telefono, std::int32_t ProveedorID, double Importe,
                                         std::int32_t CajaID, const std::string& LLave);

// "yyyymmddhhnnss_zzz00": the top-up's time stamp, 20 characters.
std::string time_stamp(const CivilTime& at);

}  // namespace zelvantas::payments::airtime
