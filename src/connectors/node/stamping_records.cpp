/*
 * Invoices and answers are translated here between the server's records and those of the node
 * service. A table that pairs each field's copy with the operations that send it drives the
 * request, while the type of the answer picks the overload that copies it back. A result starts
 * out with the no-connection message, which stands until an answer or an error text replaces it.
 */
#include "connectors/node/stamping_records.hpp"

namespace zelvantas::connectors::node {
namespace {

using LibraryNodo::N_CFD_Factura;
using LibraryZelvantas::Z_CFD_TFactura;

// The fields of the invoice request, each with the operations that send it.
struct RequestField {
    void (*copy)(const Z_CFD_TFactura&, N_CFD_Factura&);
    // The enum's numeric value is the index, so the columns must keep the order of
    // StampingOperation. A new operation needs a larger array and a column in each row; a flag
    // left out of a row reads as false.
    bool sent[5];  // by StampingOperation: TimbraXML, ObtenerTimbre, CancelaTimbre, SaldoTimbres, AcuseCancelacion
};

// Read a row across: UUID is true at positions 2 and 4, so only CancelaTimbre and AcuseCancelacion
// send it.
const RequestField kRequestFields[] = {
    {[](const auto& f, auto& r) { r.XML = f.XML; },               {true, false, false, false, false}},
    {[](const auto& f, auto& r) { r.RFC = f.RFC; },               {true, true, true, true, true}},
    {[](const auto& f, auto& r) { r.Fecha = f.Fecha; },           {true, false, true, true, false}},
    {[](const auto& f, auto& r) { r.EstacionID = f.EstacionID; }, {true, false, true, true, false}},
    {[](const auto& f, auto& r) { r.UUID = f.UUID; },             {false, false, true, false, true}},
    {[](const auto& f, auto& r) { r.Serie = f.Serie; },           {true, true, false, false, false}},
    {[](const auto& f, auto& r) { r.Folio = f.Folio; },           {true, true, false, false, false}},
    {[](const auto& f, auto& r) { r.FacturaID = f.FacturaID; },   {true, true, false, false, false}},
};

template <class Result, class Answer>
void copy_auth(const Answer& answer, Result& result) {
    result.Accepted = answer.Auth->Accepted;
    result.Mensaje = answer.Auth->Mensaje;
}

// Only the message is set; the other fields keep the defaults of a new record.
template <class Result>
Result unanswered() {
    Result result;
    result.Mensaje = kSinConexionNodo;
    return result;
}

}  // namespace

LibraryZelvantas::Z_CFD_TRespuestaTimbre unanswered_stamp() {
    return unanswered<LibraryZelvantas::Z_CFD_TRespuestaTimbre>();
}

LibraryZelvantas::Z_CFD_TRespuestaGenerica unanswered_generic() {
    return unanswered<LibraryZelvantas::Z_CFD_TRespuestaGenerica>();
}

LibraryNodo::N_TLicenciaDatos node_account(std::string_view Licencia, std::string_view Password) {
    LibraryNodo::N_TLicenciaDatos account;
    account.Licencia = Licencia;
    account.Password = Password;
    return account;
}

N_CFD_Factura node_invoice(StampingOperation operation, const Z_CFD_TFactura& Factura) {
    N_CFD_Factura request;
    // ObtenerTimbre has the value 1, for instance, so the rows of RFC, Serie, Folio and FacturaID
    // copy their field and the other four are skipped.
    for (const auto& field : kRequestFields) {
        if (field.sent[static_cast<int>(operation)]) field.copy(Factura, request);
    }
    return request;
}

// A new Nested is built around the dereferenced Cert instead of handing Cert on, which keeps the
// argument present when the invoice has none.
remoting::Nested<remoting::Binary> node_certificate(const Z_CFD_TFactura& Factura) {
    return remoting::Nested<remoting::Binary>(*Factura.Cert);
}

void copy_node_answer(const LibraryNodo::N_CFD_RespuestaTimbraXML& answer,
                      LibraryZelvantas::Z_CFD_TRespuestaTimbre& result) {
    result.SelloSAT = answer.SelloSAT;
    result.NoCertificadoSAT = answer.NoCertificadoSAT;
    result.SelloCFD = answer.SelloCFD;
    result.FechaTimbrado = answer.FechaTimbrado;
    result.UUID = answer.UUID;
    result.XML = answer.XML;
    result.CadenaTimbre = answer.CadenaTimbre;
    // Acceptance comes last, so the result is not marked accepted before the stamp's own fields
    // are in it.
    copy_auth(answer, result);
}

void copy_node_answer(const LibraryNodo::N_CFD_RespuestaCancelaTimbre& answer,
                      LibraryZelvantas::Z_CFD_TRespuestaGenerica& result) {
    copy_auth(answer, result);
    result.TransaccionID = answer.TransaccionID;
}

// Three answer types share the generic result, and each overload fills only its own extras; here
// TransaccionID, XML and UUID stay as they were.
void copy_node_answer(const LibraryNodo::N_CFD_RespuestaSaldo& answer,
                      LibraryZelvantas::Z_CFD_TRespuestaGenerica& result) {
    copy_auth(answer, result);
    result.Saldo = answer.Saldo;
}

void copy_node_answer(const LibraryNodo::N_CFD_TRespuestaGenerica& answer,
                      LibraryZelvantas::Z_CFD_TRespuestaGenerica& result) {
    copy_auth(answer, result);
    result.XML = answer.XML;
    result.UUID = answer.UUID;
}

}  // namespace zelvantas::connectors::node
