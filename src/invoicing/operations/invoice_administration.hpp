#pragma once
// Invoice administration: the small operations with which the administrative clients look after
// stored invoices, counters and the electronic documents they build themselves, and with which a
// points client checks an invoice before redeeming it. None of them calls the invoice writer.
//
// - CambiaStatusFacturaElectronica: sets Factura.Status (an unknown invoice changes nothing).
// - DatosFactura: true when no invoice has that series (the whole text) and folio.
// - CambioFactura: gives the invoices with the old series and folio the new ones and the print
//   date. Answers, checked in this order: "La factura ya existe" (the new number is taken), "La
//   factura no existe" (no invoice has the old one), "ERROR: La factura ya tiene documento
//   electrónico" (XML or UUID stored: the number is inside the sealed document), else "Cambio de
//   Folio a Factura Exitoso".
// - FECadenaOriginal: the invoice's stored original string (empty when none).
// - InsertaFacturaElectronica: stores a client's document under a new "FacturaElectronicaID" key
//   (the argument of that name is not read) unless the invoice has one already; the key is used
//   up either way.
// - ModificarFolioActual: sets a counter of the key generator (the next number it gives):
//   "El Folio se modifico correctamente.", or "ERROR: El folio no existe" without that counter.
// - Series: the series of a counter, each followed by CR LF.
// - DatosFacturaElectronica: the data of an invoice's electronic document as texts (numbers in
//   the shortest form, up to 15 significant digits, "."; the date as yyyy-mm-ddThh:nn:ss).
// - Puntos_CanjeFactura: a customer's invoice checked for a points redemption, with what it sold.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::invoicing::administration {

using runtime::CallContext;

void CambiaStatusFacturaElectronica(CallContext& context, std::int32_t FacturaID, std::int32_t Status);

bool DatosFactura(CallContext& context, std::int32_t Folio, const std::string& Serie);

std::string CambioFactura(CallContext& context, const std::string& Serie, std::int32_t Folio,
                          const std::string& NevaSerie, std::int32_t NuevoFolio, double FechaImpresion);

std::string FECadenaOriginal(CallContext& context, std::int32_t FacturaID);

void InsertaFacturaElectronica(CallContext& context, std::int32_t FacturaElectronicaID, const std::string& CadenaOriginal,
                               const std::string& SelloDigital, std::int32_t FacturaID, bool Vigencia, bool Enviado,
                               const std::string& NoCertificado, const std::string& NoAprobacion,
                               double FechaAprobacion);

std::string ModificarFolioActual(CallContext& context, const std::string& Campo, const std::string& Serie,
                                 std::int32_t FolioNew);

std::string Series(CallContext& context, const std::string& Campo);

LibraryZelvantas::TFacturaElectronicaZ DatosFacturaElectronica(CallContext& context, std::int32_t FacturaID,
                                                               std::int32_t GasolineroID);

// Auth.Codigo: 0 accepted (Productos filled), 1 no such invoice of the customer, 2 cancelled,
// 3 a payment pending on its balance documents.
LibraryZelvantas::Z_Puntos_TPuntosFactura Puntos_CanjeFactura(CallContext& context, std::int32_t ClienteID,
                                                              std::int32_t Folio, const std::string& Serie);

}  // namespace zelvantas::invoicing::administration
