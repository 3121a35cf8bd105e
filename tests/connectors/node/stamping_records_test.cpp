// What the stamping operations send to the node service and keep of its answers.
#include "connectors/node/stamping_records.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zelvantas::connectors::node {
namespace {

using LibraryNodo::N_CFD_Factura;
using LibraryZelvantas::Z_CFD_TFactura;
using LibraryZelvantas::Z_CFD_TRespuestaGenerica;
using LibraryZelvantas::Z_CFD_TRespuestaTimbre;

// Gives each field the expected requests draw on a value other than blank or zero, so a field sent
// by mistake shows up.
Z_CFD_TFactura full_invoice() {
    Z_CFD_TFactura f;
    f.XML = "<cfdi:Comprobante Folio=\"17\">ñ</cfdi:Comprobante>";
    f.RFC = "AAA010101AAA";
    f.Fecha = 45356.5;
    f.EstacionID = 12;
    f.UUID = "6F1E2D3C-4B5A-4968-8776-5A4B3C2D1E0F";
    f.Serie = "FA";
    f.Folio = 17;
    f.FacturaID = 901;
    // The length is given because the third byte is zero: built from the literal alone, the string
    // would end after two bytes.
    f.Cert = std::string("\x30\x82\x00\x01", 4);
    return f;
}

TEST(NodeInvoice, EachOperationSendsOnlyItsFields) {
    struct Case {
        StampingOperation operation;
        N_CFD_Factura expected;
    };
    const Z_CFD_TFactura f = full_invoice();
    // The rows list the request's fields in the order XML, RFC, Fecha, EstacionID, UUID, Serie,
    // Folio, FacturaID; a blank or zero marks one the operation must not send. RFC is the one
    // field that all five operations send.
    const Case cases[] = {
        {StampingOperation::TimbraXML, {f.XML, f.RFC, f.Fecha, f.EstacionID, "", f.Serie, f.Folio, f.FacturaID}},
        {StampingOperation::ObtenerTimbre, {"", f.RFC, 0, 0, "", f.Serie, f.Folio, f.FacturaID}},
        {StampingOperation::CancelaTimbre, {"", f.RFC, f.Fecha, f.EstacionID, f.UUID, "", 0, 0}},
        {StampingOperation::SaldoTimbres, {"", f.RFC, f.Fecha, f.EstacionID, "", "", 0, 0}},
        {StampingOperation::AcuseCancelacion, {"", f.RFC, 0, 0, f.UUID, "", 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(node_invoice(c.operation, f), c.expected) << static_cast<int>(c.operation);
}

TEST(NodeInvoice, CertificateIsAlwaysSentEvenWhenTheInputHasNone) {
    const auto with = node_certificate(full_invoice());
    ASSERT_TRUE(with.has_value());
    EXPECT_EQ(*with, std::string("\x30\x82\x00\x01", 4));

    // An input without a certificate gives a present but empty value, not an absent one, so there
    // is still an argument to send.
    const auto without = node_certificate(Z_CFD_TFactura{});
    ASSERT_TRUE(without.has_value());
    EXPECT_EQ(*without, "");
}

TEST(NodeAccount, OnlyLicenceAndPasswordAreSet) {
    LibraryNodo::N_TLicenciaDatos expected;
    expected.Licencia = "LIC-0042";
    expected.Password = "s3cr3t";
    // Comparing whole records also catches any other field that node_account might set.
    EXPECT_EQ(node_account("LIC-0042", "s3cr3t"), expected);
}

// The expected records set Mensaje alone, so the results must otherwise equal fresh ones. A caller
// that starts from them holds a failure text until an answer is copied over it.
TEST(NodeResults, StartUnansweredAndNotAccepted) {
    Z_CFD_TRespuestaTimbre stamp;
    stamp.Mensaje = "NO SE PUDO ESTABLECER CONEXION CON SERVICIO NODO";
    EXPECT_EQ(unanswered_stamp(), stamp);
    Z_CFD_TRespuestaGenerica generic;
    generic.Mensaje = "NO SE PUDO ESTABLECER CONEXION CON SERVICIO NODO";
    EXPECT_EQ(unanswered_generic(), generic);
}

// The code 7 and the exception flag have no place in the results; the refusal and its text are
// what gets copied.
LibraryNodo::N_TAuth refused() {
    return {7, "RFC SIN TIMBRES", false, true};
}

TEST(NodeAnswers, StampAnswerIsCopiedWithItsAuthorisation) {
    LibraryNodo::N_CFD_RespuestaTimbraXML answer;
    answer.Auth = LibraryNodo::N_TAuth{0, "TIMBRADO", true, false};
    answer.SelloSAT = "sello-sat";
    answer.NoCertificadoSAT = "00001000000504465028";
    answer.SelloCFD = "sello-cfd";
    answer.FechaTimbrado = 45356.75;
    answer.UUID = "6F1E2D3C-4B5A-4968-8776-5A4B3C2D1E0F";
    answer.XML = "<tfd:TimbreFiscalDigital/>";
    answer.CadenaTimbre = "||1.1|6F1E...||";
    // The stamp result has no field for this, so nothing in the expected record matches it.
    answer.TransaccionID = 99;

    // Starts with the no-connection text, which the copy must replace.
    Z_CFD_TRespuestaTimbre result = unanswered_stamp();
    copy_node_answer(answer, result);
    const Z_CFD_TRespuestaTimbre expected{true,       "TIMBRADO",  "sello-sat",   "00001000000504465028",
                                          "sello-cfd", 45356.75,   answer.UUID,   answer.XML,
                                          answer.CadenaTimbre};
    EXPECT_EQ(result, expected);
}

TEST(NodeAnswers, GenericAnswersCopyTheirOwnFieldsAndLeaveTheRest) {
    // Every result starts from values that show which fields an answer overwrites.
    Z_CFD_TRespuestaGenerica start;
    // True to begin with, because each answer below is a refusal and must turn it to false.
    start.Accepted = true;
    start.Mensaje = "antes";
    start.TransaccionID = -1;
    start.Saldo = -1;
    start.XML = "antes";
    start.UUID = "antes";

    LibraryNodo::N_CFD_RespuestaCancelaTimbre cancel;
    cancel.Auth = refused();
    // Needs 64 bits: cut to 32 it would become 0x55667788 and the comparison would fail.
    cancel.TransaccionID = 0x1122334455667788;
    LibraryNodo::N_CFD_RespuestaSaldo balance;
    balance.Auth = refused();
    balance.Saldo = 250.5;
    LibraryNodo::N_CFD_TRespuestaGenerica receipt;
    receipt.Auth = refused();
    receipt.AuthCode = 5;
    receipt.XML = "<Acuse/>";
    // Not copied from a receipt: the expected balance below stays at -1.
    receipt.Saldo = 3;
    receipt.UUID = "U-1";

    struct Case {
        const char* name;
        std::function<void(Z_CFD_TRespuestaGenerica&)> copy;
        Z_CFD_TRespuestaGenerica expected;
    };
    const Case cases[] = {
        {"CancelaTimbre", [&](auto& r) { copy_node_answer(cancel, r); },
         {false, "RFC SIN TIMBRES", 0x1122334455667788, -1, "antes", "antes"}},
        {"SaldoTimbres", [&](auto& r) { copy_node_answer(balance, r); },
         {false, "RFC SIN TIMBRES", -1, 250.5, "antes", "antes"}},
        {"AcuseCancelacion", [&](auto& r) { copy_node_answer(receipt, r); },
         {false, "RFC SIN TIMBRES", -1, -1, "<Acuse/>", "U-1"}},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so fields written by one answer cannot hide what the next
        // leaves alone.
        Z_CFD_TRespuestaGenerica result = start;
        c.copy(result);
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(NodeAnswers, AnswerWithoutAuthorisationIsNotAccepted) {
    Z_CFD_TRespuestaGenerica result = unanswered_generic();
    // Set by hand so that the test fails if a missing authorisation is merely skipped: the copy
    // has to write false and clear the text as well.
    result.Accepted = true;
    copy_node_answer(LibraryNodo::N_CFD_RespuestaSaldo{}, result);
    EXPECT_FALSE(result.Accepted);
    EXPECT_EQ(result.Mensaje, "");
}

}  // namespace
}  // namespace zelvantas::connectors::node
