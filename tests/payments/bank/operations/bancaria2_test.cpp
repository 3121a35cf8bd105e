#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "bank_operation_test.hpp"
#include "support/taken_places.hpp"
#include "payments/bank/operations/bancaria2.hpp"
#include "platform/remoting/error_kinds.hpp"

namespace zelvantas::payments::bank {
namespace {

using LibraryZelvantas::Z_Nodo_Bank_TRespuestaTransaccion;
using LibraryZelvantas::Z_TBancariaParametros;
using testing::BankBridgeReply;
using testing::BankBridgeStandIn;

// AID A0000000031010, application name "VISA DEBIT", then a tag outside the table.
constexpr const char* kEmv = "4F07A00000000310109F120A56495341204445424954DF0101FF";

// Adds request builders and two small accessors to the shared fixture, whose helpers supply the
// proxy, the bridge and the stored data.
class Bancaria2Test : public BankOperationTest {
protected:
    // The date's time, 14:05:09, differs on purpose-visible ground from the 10:30:00 found in
    // vouchers and log names, so a test can tell the request's time from the other one. Quantity
    // and price multiply to 7 x 21.5 = 150.5, the total of the chip sale; other tests pass totals
    // that don't match them.
    static Z_TBancariaParametros params(std::string tipo, std::string no_control, double total) {
        auto p = request<Z_TBancariaParametros>(std::move(tipo), std::move(no_control), total);
        p.Fecha = to_ole_date(CivilTime{.year = 2026, .month = 6, .day = 15, .hour = 14, .minute = 5, .second = 9});
        p.Consumo_ProductoID = fixture::kMagna;
        p.Consumo_Cantidad = 7;
        p.Consumo_Precio = 21.5;
        return p;
    }
    // Builds a call that points at an earlier transaction through OrderID. The total is 0 and
    // TramaID is 777, unlike the 501 seen on sales, so an amount or sequence taken from the stored
    // sale can be told apart from one taken from this request.
    static Z_TBancariaParametros referring(std::string tipo, std::string no_control, std::string order) {
        auto p = params(std::move(tipo), std::move(no_control), 0);
        p.OrderID = std::move(order);
        p.TramaID = 777;
        return p;
    }

    // Returns the answer by value, so it can be handed back through a future from another thread.
    Z_Nodo_Bank_TRespuestaTransaccion call(const Z_TBancariaParametros& p) { return *proxy().Bancaria2(p); }
    // Copies the lines into a plain vector so that they can be compared whole, searched or
    // indexed.
    std::vector<std::string> voucher(const Z_Nodo_Bank_TRespuestaTransaccion& r) const {
        return {r.TicketFormato->begin(), r.TicketFormato->end()};
    }
};

// Follows one approval through everything it touches: the two bridge requests, the printed
// voucher, the transaction row, the consumption and the log.
TEST_P(Bancaria2Test, AnApprovedChipSale) {
    auto p = params("VENTA", "C1", 150.5);
    p.PosEntryMode = "CHIP";
    p.EMVTags = kEmv;
    const auto result = call(p);
    EXPECT_TRUE(result.Auth->Accepted);
    EXPECT_EQ(result.Auth->Codigo, 0);
    EXPECT_EQ(result.Auth->Mensaje, "");
    EXPECT_EQ(result.AuthCode, "123456");
    EXPECT_EQ(result.TicketFormatoCabecera, "ESTACION 1");

    const auto sent = bridge_.requests();
    // The language is selected before the transaction is sent, so one call makes two requests.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, "/v1/plain/language");
    EXPECT_EQ(sent[1].target, "/v1/plain/transaction");
    // The whole body is compared, which pins the order of the pairs as well as their values.
    // AMOUNT appears twice, once before ENTRY_MODE and once after GROUP.
    EXPECT_EQ(sent[1].body,
              "MERCHANT_ID=7001&USER=usuario&PASSWORD=clave&TERMINAL_ID=T9&MODE=PRD&CONTROL_NUMBER=C1&CMD_TRANS=AUTH"
              "&BANORTE_URL=https%3A%2F%2Flocalhost%2Fpayw2&RESPONSE_LANGUAGE=EN&CUSTOMER_REF5=Tavrin"
              "&EMV_TAGS=" + std::string(kEmv) +
                  "&CUSTOMER_REF4=501&AMOUNT=150.5&ENTRY_MODE=CHIP&TRACK2=4111111111111111%3D2512&GROUP=3"
                  "&AMOUNT=150.5");

    // Names between percent signs, such as %CARD_NUMBER%, are expected to remain in the answer as
    // literal text. The date line shows 10:30:00, while the billing code contains 140509, the
    // digits of the request's own time.
    const std::vector<std::string> expected = {
        "#CENTRO#~BANORTE", "#CENTRO#~VENTA", "#LLENAR#~", "#CENTRO#~ESTACION 1", "#LLENAR#~",
        "#IZQUIERDA#~AFILIACION: 7001", "#LLENAR#~", "#CENTRO#~%VOUCHERORIGINALCOPIA%", "#LLENAR#~",
        "#IZQUIERDA#~NUMERO DE TARJETA: **** **** **** %CARD_NUMBER%", "#IZQUIERDA#~VIGENCIA: %CARD_EXP%",
        "#LLENAR#~", "#CENTRO#~- A P R O B A D A -", "#LLENAR#~", "#IZQUIERDA#~TIPO DE TARJETA: VISA",
        "#IZQUIERDA#~TIPO: CREDITO", "#IZQUIERDA#~BANCO EMISOR: BANCO UNO", "#LLENAR#~",
        "#IZQUIERDA#~CODIGO DE AUTORIZACION: 123456", "#IZQUIERDA#~ARQC: %ARQC%", "#LLENAR#~",
        "#DERECHA#~IMPORTE: $150.50", "#LLENAR#~", "#LLENAR#~", "#LLENAR#~_", "#CENTRO#~%CARD_HOLDER%", "#LLENAR#~",
        "#LLENAR#~", "#CENTRO#~FECHA: 15/06/2026 10:30:00", "#LLENAR#~", "#IZQUIERDA#~REFERENCIA: REF001",
        "#LLENAR#~", "#IZQUIERDA#~AID: A0000000031010", "#IZQUIERDA#~TVR: %TVR%", "#IZQUIERDA#~TSI: %TSI%",
        "#IZQUIERDA#~VISA DEBIT", "#LLENAR#~", "#CENTRO#~Turno: 3", "#CENTRO#~Secuencia: 501",
        "#CENTRO#~Bomba: 4    MAGNA", "#LLENAR#~", "#CENTRO#~Volumen.....      7.000",
        "#CENTRO#~Precio......     $21.50", "#CENTRO#~Importe.....    $150.50", "#LLENAR#~ ",
        "#CENTRO#~# CODIGO DE FACTURACION #", "#CENTRO#~ 11140509501", "#LLENAR#~ ", "#IZQUIERDA#~USUARIO: ANA",
        "#LLENAR#~ ", "#IZQUIERDA#~FOLIO DE VENTA: 501", "#BARRAS#~501", "#LLENAR#~",
        "#IZQUIERDA#~NUMERO DE CONTROL: C1", "#BARRAS#~C1", "#CORTAR#", "#TERMINAR#"};
    // Compares order, blank fillers and trailing spaces too, so a change to any voucher line shows
    // up here.
    EXPECT_EQ(voucher(result), expected);

    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].TipoTransaccion, "VENTA");
    EXPECT_EQ(stored[0].PaywResult, "A");
    EXPECT_EQ(stored[0].Referencia, "REF001");
    // An approved sale is closed at once; the declined one in the next test stays open.
    EXPECT_TRUE(stored[0].Cerrada);
    // The stored card keeps the first six and last four digits, and the consumption below carries
    // the same masked form.
    EXPECT_EQ(stored[0].Tarjeta, "411111******1111");
    const auto consumptions = bank_consumptions();
    ASSERT_EQ(consumptions.size(), 1u);
    EXPECT_EQ(consumptions[0].VehiculoID, 0);
    EXPECT_EQ(consumptions[0].ProductoID, fixture::kMagna);
    EXPECT_EQ(consumptions[0].Importe, 150.5);
    EXPECT_EQ(consumptions[0].Cantidad, 7);
    EXPECT_EQ(consumptions[0].SecuenciaVenta, 501);
    EXPECT_EQ(consumptions[0].Tarjeta, "411111******1111");

    // The log keeps the order and both amounts; secrets are masked.
    const std::string log = home_file("BitacoraBancaria/15062026/Banorte__103000.txt");
    // The 63 characters end inside the word PASSWORD: 19 for the title, 4 for two line ends, 18 +
    // 2 for the merchant line, 14 + 2 for the user line and 4 for PASS. The file name has two
    // underscores together because a sale has no OrderID to put between them.
    EXPECT_EQ(log.substr(0, 63), "PARAMETROS PETICION\r\n\r\nMERCHANT_ID - 7001\r\nUSER - usuario\r\nPASS");
    EXPECT_NE(log.find("PASSWORD - * * * * * * * * * *\r\n"), std::string::npos);
    EXPECT_NE(log.find("TRACK2 - * * * * * * * * * *\r\n"), std::string::npos);
    EXPECT_NE(log.find("EMV_TAGS - * * * * * * * * * *\r\n"), std::string::npos);
    EXPECT_NE(log.find("AMOUNT - 150.5\r\nENTRY_MODE"), std::string::npos);
    // The second AMOUNT closes the request block, and the bank's answer follows in the same file.
    EXPECT_NE(log.find("GROUP - 3\r\nAMOUNT - 150.5\r\n\r\nPARAMETROS RESPUESTA\r\n\r\nPAYW_RESULT - A\r\n"),
              std::string::npos);
    // Searches the whole log, so the password must not turn up under another heading either.
    EXPECT_EQ(log.find("clave"), std::string::npos);
}

// A decline is a completed call: Accepted is false, yet Codigo stays 0 because nothing went wrong
// in reaching the bank.
TEST_P(Bancaria2Test, ADeclinedSaleKeepsTheBanksText) {
    bridge_.script_transaction({.body = "PAYW_RESULT=D&PAYW_CODE=51&TEXT=FONDOS%20INSUFICIENTES"});
    const auto result = call(params("VENTA", "C2", 100));
    EXPECT_FALSE(result.Auth->Accepted);
    EXPECT_EQ(result.Auth->Codigo, 0);
    const auto lines = voucher(result);
    const auto declined = std::find(lines.begin(), lines.end(), "#CENTRO#~- D E C L I N A D A -");
    // Stops the test if the heading is missing, since the next line reads the element after it.
    ASSERT_NE(declined, lines.end());
    EXPECT_EQ(*(declined + 1), "#CENTRO#~FONDOS INSUFICIENTES");
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "#IZQUIERDA#~ARQC: %ARQC%"), lines.end());  // not chip
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].PaywResult, "D");
    // The bank's %20 is decoded before the text is stored or printed.
    EXPECT_EQ(stored[0].TextResult, "FONDOS INSUFICIENTES");
    EXPECT_FALSE(stored[0].Cerrada);
    EXPECT_TRUE(bank_consumptions().empty());
}

// Each refusal must be decided before anything goes to the bridge, and must still leave a row of
// its own.
TEST_P(Bancaria2Test, RefusalsBeforeTheSend) {
    // Gives the past-shift case a real sale to find; without it that case would get code 5, as the
    // unknown sale does.
    ASSERT_TRUE(call(params("VENTA", "V1", 250)).Auth->Accepted);
    auto past_shift = referring("CANCELACION", "X3", "V1");
    // The sale was made in shift 3, the one printed on the sale voucher, so a cancellation from
    // shift 2 doesn't match it.
    past_shift.TurnoID = 2;
    auto other_station = params("VENTA", "X4", 10);
    other_station.EstacionID = fixture::kEstacionIVA8;
    // This request fails two checks, a station without settings (3) and an order that doesn't
    // exist (5). The answer carries 5, which shows that the order is still looked up after the
    // settings are found missing.
    auto other_station_cancel = referring("CANCELACION", "X5", "NOPE");
    other_station_cancel.EstacionID = fixture::kEstacionIVA8;
    struct Case {
        const char* what;
        Z_TBancariaParametros p;
        std::int32_t code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown sale", referring("CANCELACION", "X1", "NOPE"), 5, "ERROR: NO SE ENCONTRO VENTA"},
        {"post-authorisation of nothing", referring("POSTAUTORIZACION", "X2", "NOPE"), 5,
         "ERROR: NO SE ENCONTRO VENTA"},
        {"past shift", past_shift, 7, "ERROR: LA TRANSACCION CORRESPONDE A UN TURNO PASADO"},
        {"no settings file", other_station, 3, "ERROR: NO SE ENCONTRO ARCHIVO DE CONFIGURACION"},
        {"the lookup's code replaces the file's", other_station_cancel, 5, "ERROR: NO SE ENCONTRO VENTA"},
    };
    // Taken after the setup sale, whose own two requests would otherwise be counted.
    const std::size_t sent_before = bridge_.requests().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = call(c.p);
        EXPECT_FALSE(result.Auth->Accepted);
        EXPECT_EQ(result.Auth->Codigo, c.code);
        EXPECT_EQ(result.Auth->Mensaje, c.message);
        EXPECT_TRUE(result.TicketFormato->empty());
        EXPECT_EQ(result.TicketFormatoCabecera, "");
        // The call's own row keeps the refusal.
        const auto stored = rows();
        // The last row belongs to the call just made, because even a refused call inserts one.
        EXPECT_EQ(stored.back().NoControl, c.p.NoControl);
        // The message is checked in the row only for calls that refer to another transaction; the
        // sale without a settings file is left out.
        if (c.p.TipoTransaccion != "VENTA") {
            EXPECT_EQ(stored.back().TextResult, c.message);
        }
    }
    // The count covers language requests too, so the refused calls didn't get even that far.
    EXPECT_EQ(bridge_.requests().size(), sent_before);
    // Row 0 is the setup sale, which the past-shift refusal must leave uncancelled.
    EXPECT_FALSE(rows()[0].Cancelada);
}

// Two cancellations of one sale overlap. They must take turns, so that the second sees the first
// one's result and the sale is voided once.
TEST_P(Bancaria2Test, CancellingASaleVoidsItAndReversesItsConsumption) {
    ASSERT_TRUE(call(params("VENTA", "V1", 120)).Auth->Accepted);
    // Scripted after the sale has been answered, so the held reply goes to the first cancellation.
    bridge_.script_transaction({.behaviour = BankBridgeReply::Behaviour::hold, .status = 200,
                                .body = BankBridgeStandIn::approved_answer("999", "REF2")});
    auto first = std::async(std::launch::async, [&] { return call(referring("CANCELACION", "K1", "V1")); });
    // Makes sure K1 is already at the bank before K2 starts; otherwise either could come first.
    ASSERT_TRUE(bridge_.wait_for_held(1));
    auto second = std::async(std::launch::async, [&] { return call(referring("CANCELACION", "K2", "V1")); });
    // The second waits for the first: nothing more reaches the bank until the first is answered.
    ASSERT_TRUE(calls_queued(1));
    // Released only once K2 is queued, so K2 reads the sale after K1 has finished with it and gets
    // code 6.
    bridge_.release();
    const auto one = first.get();
    const auto other = second.get();
    EXPECT_TRUE(one.Auth->Accepted);
    EXPECT_EQ(other.Auth->Codigo, 6);
    EXPECT_EQ(other.Auth->Mensaje, "ERROR: LA TRANSACCION YA SE ENCUENTRA CANCELADA");

    std::size_t voids = 0;
    for (const auto& body : bridge_.transactions()) voids += body.find("CMD_TRANS=VOID") != std::string::npos;
    EXPECT_EQ(voids, 1u);
    // Entry 0 is the sale and entry 1 the void. The void quotes REF001, the sale's reference, not
    // the REF2 that the bank gives the void itself.
    EXPECT_NE(bridge_.transactions()[1].find("&CUSTOMER_REF5=Tavrin&REFERENCE=REF001"), std::string::npos);
    const auto lines = voucher(one);
    // A sale voucher has a blank filler at this position; a cancellation prints the terminal here.
    EXPECT_EQ(lines[6], "#IZQUIERDA#~TERMINALID: T9");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "#IZQUIERDA#~NUMERO DE TARJETA: **** **** **** 1234"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "#IZQUIERDA#~REFERENCIA ORIGINAL: REF001"), lines.end());

    const auto consumptions = bank_consumptions();
    ASSERT_EQ(consumptions.size(), 2u);
    // The reversal negates the sale's own consumption: 120 becomes -120 and 7 becomes -7, so the
    // two add up to zero. It also keeps the sale's sequence 501 rather than the request's 777.
    EXPECT_EQ(consumptions[1].Importe, -120);
    EXPECT_EQ(consumptions[1].Cantidad, -7);
    EXPECT_EQ(consumptions[1].SecuenciaVenta, 501);
    const auto stored = rows();
    // The sale, the cancellation and the refused second cancellation each have a row.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(stored[0].Cancelada);
    EXPECT_EQ(stored[1].PaywResult, "A");
    EXPECT_EQ(stored[1].RefNoControl, "V1");
    EXPECT_EQ(stored[1].Importe, 120);  // the sale's amount
    // A call that refers to an order has that order in its log's name.
    EXPECT_EQ(home_file("BitacoraBancaria/15062026/Banorte_V1_103000.txt").substr(0, 19), "PARAMETROS PETICION");
}

// Waiting for the transaction's turn counts against the bank's bound: with the bound full, a
// second cancellation of one sale is answered at once rather than waiting behind the first.
TEST_P(Bancaria2Test, ACancellationOverTheBanksBoundDoesNotWaitForItsTurn) {
    ASSERT_TRUE(call(params("VENTA", "V1", 120)).Auth->Accepted);
    bridge_.script_transaction({.behaviour = BankBridgeReply::Behaviour::hold, .status = 200,
                                .body = BankBridgeStandIn::approved_answer("999", "REF2")});
    auto first = std::async(std::launch::async, [&] { return call(referring("CANCELACION", "K1", "V1")); });
    ASSERT_TRUE(bridge_.wait_for_held(1));
    const runtime::WaitingBound& bound = server().environment().payment_services.bank_bridge;
    std::optional<testing::TakenPlaces> held;
    // If the bound were 8, this would take 7 places and K1, held at the bank, the eighth.
    held.emplace(bound, bound.max_waiting - 1);  // with the first call's, every place
    auto second = std::async(std::launch::async, [&] { return call(referring("CANCELACION", "K2", "V1")); });
    // K1 is still held here, so K2 can be ready only if it was refused without waiting for K1.
    const bool answered = second.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // A failed EXPECT lets the test go on to the release below, which both futures need in order
    // to finish.
    EXPECT_TRUE(answered);
    EXPECT_EQ(server().environment().call_locks->queued(), 0u);
    held.reset();
    bridge_.release();
    EXPECT_TRUE(first.get().Auth->Accepted);
    const auto refused = second.get();
    EXPECT_EQ(refused.Auth->Codigo, 4);
    EXPECT_EQ(refused.Auth->Mensaje, "ERROR DE COMUNICACION CON EL BANCO: demasiadas llamadas en espera del banco");
    std::size_t voids = 0;
    for (const auto& body : bridge_.transactions()) voids += body.find("CMD_TRANS=VOID") != std::string::npos;
    EXPECT_EQ(voids, 1u);
}

// Covers both ways a pre-authorisation can end. Cancelling one sends REVERSAL, where cancelling a
// sale sends VOID, so the command depends on the transaction referred to.
TEST_P(Bancaria2Test, PreAuthorisationThenPostAuthorisationOrReversal) {
    ASSERT_TRUE(call(params("PREAUTORIZACION", "P1", 500)).Auth->Accepted);
    ASSERT_TRUE(call(params("PREAUTORIZACION", "P2", 300)).Auth->Accepted);
    auto post = referring("POSTAUTORIZACION", "Q1", "P1");
    post.Total = 410;
    // With no card in the request, the new row has to take it from the pre-authorisation.
    post.Tarjeta = "";
    const auto closed = call(post);
    EXPECT_TRUE(closed.Auth->Accepted);
    EXPECT_NE(bridge_.transactions().back().find("CMD_TRANS=POSTAUTH"), std::string::npos);
    // The amount and sequence come from this request, the reference from the pre-authorisation.
    EXPECT_NE(bridge_.transactions().back().find("&CUSTOMER_REF4=777&AMOUNT=410&REFERENCE=REF001"),
              std::string::npos);

    const auto reversed = call(referring("CANCELACION", "Q2", "P2"));
    EXPECT_TRUE(reversed.Auth->Accepted);
    EXPECT_NE(bridge_.transactions().back().find("CMD_TRANS=REVERSAL"), std::string::npos);
    EXPECT_EQ((*reversed.TicketFormato)[1], "#CENTRO#~REVERSA");

    const auto stored = rows();
    // Rows follow the calls: P1, P2, Q1, Q2.
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_TRUE(stored[0].Cerrada);  // the pre-authorisation closed at the post-authorisation's amount
    // P1 was authorised for 500, and its row now holds the 410 actually charged.
    EXPECT_EQ(stored[0].Importe, 410);
    EXPECT_EQ(stored[0].TramaID, 777);
    EXPECT_TRUE(stored[1].Cancelada);
    EXPECT_EQ(stored[2].RefNoControl, "P1");
    EXPECT_EQ(stored[2].Tarjeta, "411111******1111");  // the pre-authorisation's card
    EXPECT_TRUE(stored[2].Cerrada);
    EXPECT_EQ(stored[3].TipoTransaccion, "CANCELACION");
    EXPECT_EQ(stored[3].PaywResult, "A");  // a reversal's own row takes only the bank's result letter
    const auto consumptions = bank_consumptions();
    ASSERT_EQ(consumptions.size(), 1u);  // the post-authorisation's; the reversal records none
    EXPECT_EQ(consumptions[0].Importe, 410);
    EXPECT_EQ(consumptions[0].SecuenciaVenta, 777);
}

// No V9 was ever stored, yet the refund is approved: unlike a cancellation, it isn't refused for
// an unknown order. That is also why the original reference on the voucher is blank.
TEST_P(Bancaria2Test, ARefundSendsOnlyTheCommonPairsAndIsLogged) {
    auto refund = referring("DEVOLUCION", "R1", "V9");
    refund.PosEntryMode = "CHIP";
    refund.EMVTags = kEmv;
    const auto result = call(refund);
    EXPECT_TRUE(result.Auth->Accepted);
    // The body ends at the EMV tags, with no amount, entry mode, track or reference, even though
    // the request says CHIP.
    EXPECT_EQ(bridge_.transactions().back(),
              "MERCHANT_ID=7001&USER=usuario&PASSWORD=clave&TERMINAL_ID=T9&MODE=PRD&CONTROL_NUMBER=R1"
              "&CMD_TRANS=REFUND&BANORTE_URL=https%3A%2F%2Flocalhost%2Fpayw2&RESPONSE_LANGUAGE=EN"
              "&CUSTOMER_REF5=Tavrin&EMV_TAGS=" + std::string(kEmv));
    // The refund's attempt: written before it was sent, then the bank's answer.
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].TipoTransaccion, "DEVOLUCION");
    EXPECT_EQ(stored[0].NoControl, "R1");
    EXPECT_EQ(stored[0].RefNoControl, "V9");
    EXPECT_EQ(stored[0].PaywResult, "A");
    EXPECT_TRUE(bank_consumptions().empty());
    EXPECT_NE(home_file("BitacoraBancaria/15062026/Banorte_V9_103000.txt").find("CMD_TRANS - REFUND"),
              std::string::npos);
    const auto lines = voucher(result);
    EXPECT_EQ(lines[6], "#IZQUIERDA#~TERMINALID: T9");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "#IZQUIERDA#~REFERENCIA ORIGINAL: "), lines.end());
}

TEST_P(Bancaria2Test, LibraryFailures) {
    // A failure of the send is an answer with code 4; of the language selection, an error.
    bridge_.script_transaction({.status = 500, .body = "TRANSACCION NO PERMITIDA"});
    const auto failed = call(params("VENTA", "F1", 10));
    EXPECT_FALSE(failed.Auth->Accepted);
    EXPECT_EQ(failed.Auth->Codigo, 4);
    EXPECT_EQ(failed.Auth->Mensaje, "TRANSACCION NO PERMITIDA");
    EXPECT_TRUE(failed.TicketFormato->empty());
    // The failed send leaves no text in the bank log, though the row below still records the
    // attempt.
    EXPECT_EQ(home_file("BitacoraBancaria/15062026/Banorte__103000.txt"), "");

    bridge_.script_language({.status = 500, .body = "PINPAD NO DISPONIBLE"});
    // The kind is registered for this one call, so that the error can be caught under its own
    // name, and removed after the catch.
    remoting::register_error_kind("EBanorte");
    try {
        call(params("VENTA", "F2", 10));
        // Records the failure without leaving the test, so the kind is still unregistered below.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EBanorte");
        EXPECT_NE(std::string(e.what()).find("PINPAD NO DISPONIBLE"), std::string::npos);
    }
    remoting::unregister_error_kind("EBanorte");
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].PaywResult, "E");  // sent, and the library failed
    EXPECT_EQ(stored[1].PaywResult, "");  // inserted before the checks, never sent
}

// Once the bank has approved, a failed write must not turn the answer into a refusal; the details
// go to the recovery log instead.
TEST_P(Bancaria2Test, WritesFailingAfterTheApprovalLeaveARecoveryLine) {
    // The sale's consumption can't be written: the answer is rolled back with it.
    execute("ALTER TABLE Consumo RENAME TO ConsumoAparte");
    const auto sale = call(params("VENTA", "C9", 100));
    // Put back before the consumptions are read and before the cancellation below needs the table.
    execute("ALTER TABLE ConsumoAparte RENAME TO Consumo");
    EXPECT_TRUE(sale.Auth->Accepted);
    EXPECT_EQ(sale.AuthCode, "123456");
    EXPECT_FALSE(sale.TicketFormato->empty());
    EXPECT_TRUE(bank_consumptions().empty());
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    // The result A was undone together with the consumption, while the U written before the send
    // survived.
    EXPECT_EQ(stored[0].PaywResult, "U");  // as marked before the send, for the person reconciling
    EXPECT_NE(home_file(kRecoveryLog).find("-> Bancaria2 - EstacionID: 1 | NoControl: C9 | BancariaID: " +
                                           std::to_string(stored[0].BancariaID) +
                                           " | Tarjeta: 411111******1111 | Resultado: A | AuthCode: 123456 | "
                                           "Importe: 100.00 ( "),
              std::string::npos);

    // A cancelled sale without its consumption: nothing to reverse, a line to look at.
    const auto cancelled = call(referring("CANCELACION", "K9", "C9"));
    EXPECT_TRUE(cancelled.Auth->Accepted);
    // A row still marked U can be cancelled; the missing consumption doesn't stop it.
    EXPECT_TRUE(rows()[0].Cancelada);
    EXPECT_TRUE(bank_consumptions().empty());
    EXPECT_NE(home_file(kRecoveryLog).find("-> Bancaria2 - EstacionID: 1 | NoControl: K9"), std::string::npos);
}

// Runs every test above once for each entry in kBothDrivers, with the driver in the test's name.
INSTANTIATE_TEST_SUITE_P(Drivers, Bancaria2Test, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments::bank
