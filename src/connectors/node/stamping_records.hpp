#pragma once
// What the node connector's stamping operations send and keep: the account record, the invoice
// request of each operation and the copy of each answer into the server's own result records.
#include <string>
#include <string_view>

#include "LibraryNodo_types.hpp"
#include "LibraryZelvantas_types.hpp"

namespace zelvantas::connectors::node {

// The result of an operation until an answer is copied into it.
inline constexpr std::string_view kSinConexionNodo = "NO SE PUDO ESTABLECER CONEXION CON SERVICIO NODO";
// The result's message when invoking, reading or copying the answer failed.
inline constexpr std::string_view kExcepcionNodo = "EXCEPCION AL CONECTAR CON SERVICIO NODO";
// The result's message when every place for a call waiting on the node service stayed taken: the
// request was not sent.
inline constexpr std::string_view kNodoOcupado = "SERVICIO NODO OCUPADO, INTENTE DE NUEVO";

// The stamping operations of the node connector.
enum class StampingOperation { TimbraXML, ObtenerTimbre, CancelaTimbre, SaldoTimbres, AcuseCancelacion };

// A new result of an operation before the call: not accepted, with kSinConexionNodo as message.
LibraryZelvantas::Z_CFD_TRespuestaTimbre unanswered_stamp();
LibraryZelvantas::Z_CFD_TRespuestaGenerica unanswered_generic();

// The caller's account at the node service: only `Licencia` and `Password` are set; the
// description of the calling machine stays empty and `Fecha` 0.
LibraryNodo::N_TLicenciaDatos node_account(std::string_view Licencia, std::string_view Password);

// The invoice request of `operation`: each operation copies only the fields it needs of
// `Factura` (the others stay empty, 0 or date 0):
//   TimbraXML         XML, RFC, Fecha, EstacionID, Serie, Folio, FacturaID
//   ObtenerTimbre     RFC, Serie, Folio, FacturaID
//   CancelaTimbre     RFC, Fecha, EstacionID, UUID
//   SaldoTimbres      RFC, Fecha, EstacionID
//   AcuseCancelacion  RFC, UUID
LibraryNodo::N_CFD_Factura node_invoice(StampingOperation operation, const LibraryZelvantas::Z_CFD_TFactura& Factura);

// The certificate sent with a cancellation: the input's `Cert`, an empty binary when it has none
// (always present on the wire).
remoting::Nested<remoting::Binary> node_certificate(const LibraryZelvantas::Z_CFD_TFactura& Factura);

// Copy the node answer into the result, in this order (an absent `Auth` reads as not accepted
// with an empty message):
//   TimbraXML, ObtenerTimbre: SelloSAT, NoCertificadoSAT, SelloCFD, FechaTimbrado, UUID, XML,
//                             CadenaTimbre, then Accepted and Mensaje of Auth
//   CancelaTimbre:            Accepted and Mensaje of Auth, then TransaccionID
//   SaldoTimbres:             Accepted and Mensaje of Auth, then Saldo
//   AcuseCancelacion:         Accepted and Mensaje of Auth, then XML and UUID
// Fields not listed keep their values.
void copy_node_answer(const LibraryNodo::N_CFD_RespuestaTimbraXML& answer,
                      LibraryZelvantas::Z_CFD_TRespuestaTimbre& result);
void copy_node_answer(const LibraryNodo::N_CFD_RespuestaCancelaTimbre& answer,
                      LibraryZelvantas::Z_CFD_TRespuestaGenerica& result);
void copy_node_answer(const LibraryNodo::N_CFD_RespuestaSaldo& answer,
                      LibraryZelvantas::Z_CFD_TRespuestaGenerica& result);
void copy_node_answer(const LibraryNodo::N_CFD_TRespuestaGenerica& answer,
                      LibraryZelvantas::Z_CFD_TRespuestaGenerica& result);

}  // namespace zelvantas::connectors::node
