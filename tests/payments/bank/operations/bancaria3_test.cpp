#include <gtest/gtest.h>

#include <cmath>

#include "bank_operation_test.hpp"
#include "payments/bank/operations/bancaria3.hpp"
#include "support/error_text.hpp"

namespace zelvantas::payments::bank {
namespace {

using LibraryZelvantas::Z_Gas_TRespuestaBancaria2;
using LibraryZelvantas::Z_TBancariaParametros2;
using testing::BankBridgeReply;
using testing::BankBridgeStandIn;

// AID, application name "VISA DEBIT", a tag outside the table, the card number, tag 82.
constexpr const char* kEmv = "4F07A00000000310109F120A56495341204445424954DF0101FF5A084111111111111111" "82025C00";

class Bancaria3Test : public BankOperationTest {
protected:
    // The product figures are fixed at 5 units of 20 and do not follow total. A sale of 100
    // therefore agrees with them, while the sale of 80 further down still sends 5 at 20 and is
    // found afterwards by an Importe of 80, so the recorded amount comes from total.
    static Z_TBancariaParametros2 params(std::string tipo, std::string no_control, double total) {
        auto p = request<Z_TBancariaParametros2>(std::move(tipo), std::move(no_control), total);
        p.Consumo_ProductoID = fixture::kMagna;
        p.Consumo_Cantidad = 5;
        p.Consumo_Precio = 20;
        return p;
    }
    // The total is 0 on purpose: a cancellation takes its amount from the sale named in OrderID,
    // as the reversal of V1 shows by recording -100.
    static Z_TBancariaParametros2 referring(std::string tipo, std::string no_control, std::string order) {
        auto p = params(std::move(tipo), std::move(no_control), 0);
        p.OrderID = std::move(order);
        return p;
    }
    Z_Gas_TRespuestaBancaria2 call(const Z_TBancariaParametros2& p) { return *proxy().Bancaria3(p); }
    // Matches a voucher line as a whole, alignment prefix included; a fragment of a line is not
    // found.
    static bool has(const Z_Gas_TRespuestaBancaria2& r, const std::string& line) {
        return std::find(r.TicketFormato->begin(), r.TicketFormato->end(), line) != r.TicketFormato->end();
    }
};

TEST_P(Bancaria3Test, ASaleIsSentWithTheSecurePairsAndNotLogged) {
    const auto result = call(params("VENTA", "C1", 100));
    EXPECT_TRUE(result.Auth->Accepted);
    // The transaction is the second request the bridge saw, hence index 1. requests() holds more
    // than transactions() does.
    EXPECT_EQ(bridge_.requests()[1].target, "/v1/secure/transaction");
    // The body is compared as one text, so the order of the pairs counts as much as their values,
    // and AMOUNT is expected in both places. The = inside the track arrives as %3D.
    EXPECT_EQ(bridge_.transactions().back(),
              "MERCHANT_ID=7001&TERMINAL_ID=T9&USER=usuario&PASSWORD=clave&MODE=PRD&CONTROL_NUMBER=C1&CMD_TRANS=AUTH"
              "&BANORTE_URL=https%3A%2F%2Flocalhost%2FInterredesSeguro&RESPONSE_LANGUAGE=EN&CUSTOMER_REF5=Tavrin"
              "&CUSTOMER_REF4=501&AMOUNT=100&ENTRY_MODE=BANDA&TRACK2=4111111111111111%3D2512&GROUP=3&AMOUNT=100");
    EXPECT_EQ((*result.TicketFormato)[6], "#IZQUIERDA#~TERMINALID: T9");
    EXPECT_TRUE(has(result, "#CENTRO#~# CODIGO DE FACTURACION #"));
    // A sale must not even create the log folder, whereas the key request in the next test does
    // write a file there.
    EXPECT_FALSE(std::filesystem::exists(server().home().file("BitacoraBancaria")));
    ASSERT_EQ(bank_consumptions().size(), 1u);
}

TEST_P(Bancaria3Test, AKeyRequestAnswersTheKey) {
    bridge_.script_transaction({.body = "PAYW_RESULT=A&TEXT=CLAVE123&REFERRED_CARD=4111111111111111"});
    auto p = params("GET_KEY", "K1", 0);
    p.OrderID = "K1";
    const auto result = call(p);
    EXPECT_TRUE(result.Auth->Accepted);
    // The key is the bank's TEXT value, which for other requests would be a message to show.
    EXPECT_EQ(result.Key, "CLAVE123");
    EXPECT_EQ(bridge_.transactions().back(),
              "MERCHANT_ID=7001&USER=usuario&PASSWORD=clave&CONTROL_NUMBER=K1&CMD_TRANS=GET_KEY"
              "&BANORTE_URL=https%3A%2F%2Flocalhost%2FInterredesSeguro&RESPONSE_LANGUAGE=EN&CUSTOMER_REF5=Tavrin"
              "&SELECTOR=4111111111111111%3D2512");
    EXPECT_TRUE(has(result, "#IZQUIERDA#~NUMERO DE TARJETA: **** **** **** 1111"));
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].PaywResult, "A");
    EXPECT_TRUE(stored[0].Cerrada);
    // Folder and file name come from the fixture's clock: 15062026 is the day and 103000 the time
    // 10:30:00, with the control number between them.
    const std::string log = home_file("BitacoraBancaria/15062026/Banorte_K1_103000.txt");
    // Two ways of masking are checked. SELECTOR can hold a whole track, so its value is replaced
    // entirely, while REFERRED_CARD keeps the first six and last four digits. The search for the
    // full number then covers the rest of the file.
    EXPECT_NE(log.find("SELECTOR - * * * * * * * * * *\r\n"), std::string::npos);
    EXPECT_NE(log.find("REFERRED_CARD - 411111******1111\r\n"), std::string::npos);
    EXPECT_EQ(log.find("4111111111111111"), std::string::npos);
}

TEST_P(Bancaria3Test, DeclinesOfflineAndByTheChip) {
    // Several reasons to refuse are combined to fix their order: the sale refers to an unknown
    // order and carries both decline flags, yet the offline decline wins with code 9 and nothing
    // is sent.
    auto offline = referring("VENTA", "D1", "NOPE");
    offline.PosEntryMode = "CHIP";
    offline.EMVTags = kEmv;
    offline.DeclinadaOffline = true;
    offline.DeclinadaEMV = true;
    const auto declined = call(offline);
    EXPECT_FALSE(declined.Auth->Accepted);
    EXPECT_EQ(declined.Auth->Codigo, 9);
    EXPECT_EQ(declined.Auth->Mensaje, "ERROR: DECLINADA OFFLINE");
    EXPECT_TRUE(bridge_.transactions().empty());
    const std::vector<std::string> lines(declined.TicketFormato->begin(), declined.TicketFormato->end());
    // These lines are kEmv taken apart. 4F has length 07 and gives the AID; 9F12 has length 0A,
    // ten bytes that read VISA DEBIT. 5A has length 08, sixteen digits, printed as twelve stars
    // and 1111. Tag 95 is not in the data and still gets its line, with no value, whereas DF01 has
    // no line between 5A and 82.
    const std::vector<std::string> expected = {
        "#CENTRO#~FECHA: 15/06/2026 10:30:00", "#LLENAR#~", "#CENTRO#~DECLINADA OFFLINE", "#LLENAR#~",
        "#IZQUIERDA#~AID: A0000000031010", "#IZQUIERDA#~APN: VISA DEBIT", "#LLENAR#~",
        "#IZQUIERDA#~    5A 08 ************1111", "#IZQUIERDA#~    82 025C00", "#IZQUIERDA#~    95 "};
    // Guards the slice below, which reads up to the twentieth line and would run past the end of a
    // shorter voucher.
    ASSERT_GT(lines.size(), 20u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.begin() + 20), expected);
    EXPECT_FALSE(has(declined, "#CENTRO#~# CODIGO DE FACTURACION #"));
    EXPECT_TRUE(has(declined, "#CENTRO#~Bomba: 4    MAGNA"));
    EXPECT_EQ(declined.TicketFormatoCabecera, "ESTACION 1");

    // A decline by the chip alone is still sent to the bank and answers code 0, unlike the offline
    // case. The single transaction counted below is this one, as the offline call sent none.
    auto chip = params("VENTA", "D2", 50);
    chip.PosEntryMode = "CHIP";
    chip.EMVTags = kEmv;
    chip.DeclinadaEMV = true;
    const auto emv = call(chip);
    EXPECT_EQ(emv.Auth->Codigo, 0);
    EXPECT_EQ(bridge_.transactions().size(), 1u);
    EXPECT_TRUE(has(emv, "#CENTRO#~DECLINADA EMV"));
    // 9F37 is absent from kEmv, so its line ends after the space. It closes the tag list, and two
    // filler lines must follow it.
    const auto last_tag = std::find(emv.TicketFormato->begin(), emv.TicketFormato->end(), "#IZQUIERDA#~    9F37 ");
    ASSERT_NE(last_tag, emv.TicketFormato->end());
    EXPECT_EQ(*(last_tag + 1), "#LLENAR#~");
    EXPECT_EQ(*(last_tag + 2), "#LLENAR#~");
}

TEST_P(Bancaria3Test, ACancellationAnswersIntoTheSalesRowOnce) {
    ASSERT_TRUE(call(params("VENTA", "V1", 100)).Auth->Accepted);
    // The sale belongs to another shift than the one asked for, which answers 7. Neither this call
    // nor the offline one after it may add a row or touch the sale.
    auto past_shift = referring("CANCELACION", "X1", "V1");
    past_shift.TurnoID = 2;
    EXPECT_EQ(call(past_shift).Auth->Codigo, 7);
    auto offline = referring("CANCELACION", "X2", "V1");
    offline.DeclinadaOffline = true;
    EXPECT_EQ(call(offline).Auth->Codigo, 9);
    // Refused calls leave the sale as it was.
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Referencia, "REF001");
    EXPECT_TRUE(stored[0].Cerrada);

    // The cancellation's answer uses a code and reference unlike the sale's, so the checks below
    // can tell them apart: REF001 from the sale is what gets sent, and 999 is what ends up in the
    // sale's row.
    bridge_.script_transaction({.body = BankBridgeStandIn::approved_answer("999", "REF2")});
    const auto cancelled = call(referring("CANCELACION", "K1", "V1"));
    EXPECT_TRUE(cancelled.Auth->Accepted);
    EXPECT_NE(bridge_.transactions().back().find("CMD_TRANS=VOID"), std::string::npos);
    EXPECT_NE(bridge_.transactions().back().find("&REFERENCE=REF001"), std::string::npos);
    // A repeat is refused with 6 and stores no attempt, which is why only two rows are expected
    // afterwards.
    EXPECT_EQ(call(referring("CANCELACION", "K2", "V1")).Auth->Codigo, 6);

    stored = rows();
    ASSERT_EQ(stored.size(), 2u);  // the sale, and the cancellation's attempt
    EXPECT_EQ(stored[1].TipoTransaccion, "CANCELACION");
    EXPECT_EQ(stored[1].RefNoControl, "V1");
    EXPECT_EQ(stored[1].PaywResult, "A");
    EXPECT_TRUE(stored[0].Cancelada);
    EXPECT_EQ(stored[0].AuthCode, "999");
    EXPECT_EQ(stored[0].Tarjeta, "411111******1111");  // kept
    const auto consumptions = bank_consumptions();
    ASSERT_EQ(consumptions.size(), 2u);
    // The sale's consumption is left in place and offset by a second row: 100 and 5 units against
    // -100 and -5.
    EXPECT_EQ(consumptions[1].Importe, -100);
    EXPECT_EQ(consumptions[1].Cantidad, -5);
}

TEST_P(Bancaria3Test, ADirectReversalCarriesTheTerminalsReference) {
    // No sale exists in the database here. The reversal goes out with the reference given in the
    // request and needs no stored sale to refer to.
    auto reversal = params("REVERSA", "R1", 0);
    reversal.Referencia = "REF777";
    EXPECT_TRUE(call(reversal).Auth->Accepted);
    EXPECT_NE(bridge_.transactions().back().find("CMD_TRANS=REVERSAL&BANORTE_URL"), std::string::npos);
    EXPECT_NE(bridge_.transactions().back().find("&REFERENCE=REF777"), std::string::npos);
    const auto stored = rows();  // only the reversal's attempt
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].TipoTransaccion, "REVERSA");
    EXPECT_EQ(stored[0].PaywResult, "A");

    auto missing = params("VENTA", "R2", 10);
    // This station has no settings file, so the call ends with code 3 and has neither voucher
    // lines nor a header.
    missing.EstacionID = fixture::kEstacionIVA8;
    const auto refused = call(missing);
    EXPECT_EQ(refused.Auth->Codigo, 3);
    EXPECT_EQ(refused.Auth->Mensaje, "ERROR: NO SE ENCONTRO ARCHIVO DE CONFIGURACION");
    EXPECT_TRUE(refused.TicketFormato->empty());
    EXPECT_EQ(refused.TicketFormatoCabecera, "");
}

TEST_P(Bancaria3Test, AMalformedDateIsRefusedBeforeAnythingIsSent) {
    ASSERT_TRUE(call(params("VENTA", "V1", 100)).Auth->Accepted);
    const std::size_t sent_before = bridge_.transactions().size();
    struct Case {
        const char* what;
        Z_TBancariaParametros2 p;
        double fecha;
    };
    // Three kinds of bad date: not a number, finite but far beyond any calendar, and a well-formed
    // day whose year has five digits. The two cancellations name a real sale, so only the date can
    // be the reason for refusal.
    const std::vector<Case> cases = {
        {"reversal, not a number", params("REVERSA", "R1", 0), std::nan("")},
        {"cancellation, past every calendar", referring("CANCELACION", "K1", "V1"), 1e300},
        {"cancellation, in the year 10000", referring("CANCELACION", "K2", "V1"),
         to_ole_date(CivilTime{.year = 10000, .month = 1, .day = 1})},
    };
    // Taken by value because the date is put into the request here and the list is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        c.p.Fecha = c.fecha;
        const auto refused = call(c.p);
        EXPECT_EQ(refused.Auth->Codigo, 2);
        EXPECT_TRUE(refused.Auth->Mensaje.starts_with("ERROR: Fecha ")) << refused.Auth->Mensaje;
        EXPECT_NE(refused.Auth->Mensaje.find("is not a date"), std::string::npos) << refused.Auth->Mensaje;
    }
    EXPECT_EQ(bridge_.transactions().size(), sent_before);
    // V1 is still the only row: a refused date leaves no attempt behind and does not cancel the
    // sale.
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored[0].Cancelada);
}

TEST_P(Bancaria3Test, AnUnknownOutcomeIsNoDecline) {
    // The bridge receives the request and closes without answering, so the charge may or may not
    // have happened. The outcome is stored as U, apart from the bank's own A and D.
    bridge_.script_transaction({.behaviour = BankBridgeReply::Behaviour::drop, .status = 200, .body = ""});
    const auto result = call(params("VENTA", "U1", 100));
    EXPECT_FALSE(result.Auth->Accepted);
    EXPECT_EQ(result.Auth->Codigo, 4);
    EXPECT_TRUE(result.Auth->Mensaje.starts_with(
        "RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: ERROR DE COMUNICACION CON EL BANCO: "))
        << result.Auth->Mensaje;
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].PaywResult, "U");
    EXPECT_EQ(stored[0].TextResult, result.Auth->Mensaje);
    // The recovery line must identify the charge for someone settling it by hand. AuthCode is
    // blank because no answer came.
    EXPECT_NE(home_file(kRecoveryLog).find("-> Bancaria3 - EstacionID: 1 | NoControl: U1 | BancariaID: " +
                                           std::to_string(stored[0].BancariaID) +
                                           " | Tarjeta: 411111******1111 | Resultado: U | AuthCode:  | Importe: "
                                           "100.00 ( RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: "),
              std::string::npos)
        << home_file(kRecoveryLog);
    EXPECT_EQ(bridge_.transactions().size(), 1u);
    EXPECT_TRUE(bank_consumptions().empty());
}

TEST_P(Bancaria3Test, ACancellationReversesTheSalesOwnConsumption) {
    // The terminal's sequence started again: an older, unrelated sale carries the same number.
    auto older = params("VENTA", "V0", 80);
    // An OLE date counts days, so this sale lies three days back. It shares sequence 501 with V1,
    // and since both have 5 units only the amount shows which one was reversed: -100, not -80.
    older.Fecha = to_ole_date(testing::fixture_today()) - 3;
    ASSERT_TRUE(call(older).Auth->Accepted);
    ASSERT_TRUE(call(params("VENTA", "V1", 100)).Auth->Accepted);
    EXPECT_TRUE(call(referring("CANCELACION", "K1", "V1")).Auth->Accepted);
    auto consumptions = bank_consumptions();
    ASSERT_EQ(consumptions.size(), 3u);
    EXPECT_EQ(consumptions[2].Importe, -100);
    EXPECT_EQ(consumptions[2].Cantidad, -5);

    // A sale whose consumption was never written: nothing to reverse, a line to look at.
    execute("DELETE FROM Consumo WHERE Importe = 80");
    EXPECT_TRUE(call(referring("CANCELACION", "K2", "V0")).Auth->Accepted);
    // The two rows left are V1's sale and its reversal. V1 shares the sequence but must not be
    // reversed in place of the deleted consumption.
    EXPECT_EQ(bank_consumptions().size(), 2u);
    const std::string recovery = home_file(kRecoveryLog);
    EXPECT_NE(recovery.find("-> Bancaria3 - EstacionID: 1 | NoControl: K2"), std::string::npos) << recovery;
    EXPECT_NE(recovery.find("No se encontro el consumo de la venta 501"), std::string::npos) << recovery;
}

// Runs the tests above once per driver; none of them reads the parameter itself.
INSTANTIATE_TEST_SUITE_P(Drivers, Bancaria3Test, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments::bank
