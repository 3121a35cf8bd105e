#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "bank_operation_test.hpp"
#include "payments/bank/operations/bancaria4.hpp"
#include "support/injected_failure.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::payments::bank {
namespace {

using LibraryZelvantas::Z_Gas_TParametrosBancaria;
using LibraryZelvantas::Z_Gas_TProducto;
using LibraryZelvantas::Z_Gas_TRespuestaBancaria2;
using testing::BankBridgeReply;
using testing::BankBridgeStandIn;

class Bancaria4Test : public BankOperationTest {
protected:
    // The terminal is given in the request, and the same TERM1 is expected as TERMINAL_ID in the
    // text sent to the bank.
    static Z_Gas_TParametrosBancaria params(std::string tipo, std::string no_control, double total) {
        auto p = request<Z_Gas_TParametrosBancaria>(std::move(tipo), std::move(no_control), total);
        p.Terminal = "TERM1";
        return p;
    }
    // The total is not derived from the lines: callers must pass figures that agree if they want
    // them to add up. Without lines the sale is a bare charge, enough for tests that only need a
    // row to refer to.
    static Z_Gas_TParametrosBancaria sale(std::string no_control, double total,
                                         std::vector<Z_Gas_TProducto> lines = {}) {
        auto p = params("VENTA", std::move(no_control), total);
        for (auto& line : lines) p.Productos->push_back(std::move(line));
        return p;
    }
    // A refund needs its own total, as it may be less than the sale. Cancellations pass 0, and the
    // reversal still records the sale's full amount.
    static Z_Gas_TParametrosBancaria referring(std::string tipo, std::string no_control, std::string order,
                                              double total) {
        auto p = params(std::move(tipo), std::move(no_control), total);
        p.OrderID = std::move(order);
        return p;
    }
    static Z_Gas_TProducto line(std::int32_t producto, double cantidad, double precio) {
        Z_Gas_TProducto l;
        l.ProductoID = producto;
        l.Cantidad = cantidad;
        l.Precio = precio;
        return l;
    }

    Z_Gas_TRespuestaBancaria2 call(const Z_Gas_TParametrosBancaria& p) { return *proxy().Bancaria4(p); }
};

TEST_P(Bancaria4Test, AnApprovedSaleRecordsItsLinesAddingUpToTheCharge) {
    // The lines add up to the charge: 20 at 14.50 is 290, plus 1 at 45 makes 335. Each line
    // becomes a consumption of its own.
    const auto result = call(sale("C1", 335, {line(1, 20, 14.50), line(500, 1, 45)}));
    EXPECT_TRUE(result.Auth->Accepted);
    EXPECT_EQ(result.Auth->Codigo, 0);
    EXPECT_EQ(result.Auth->Mensaje, "APROBADA");
    EXPECT_EQ(result.AuthCode, "123456");
    EXPECT_EQ(result.NoControl, "C1");
    ASSERT_FALSE(result.TicketFormato->empty());
    EXPECT_EQ((*result.TicketFormato)[3], "#CENTRO#~ESTACION 1");
    const auto sent = bridge_.transactions();
    ASSERT_EQ(sent.size(), 1u);
    // Compared as one text, so the order of the pairs is part of what is checked. AMOUNT is the
    // charge of 335, not the amount of a line.
    EXPECT_EQ(sent[0],
              "BANORTE_URL=https%3A%2F%2Flocalhost%2FInterredesSeguro&RESPONSE_LANGUAGE=EN&CUSTOMER_REF5=Tavrin"
              "&MERCHANT_ID=7001&TERMINAL_ID=TERM1&USER=usuario&PASSWORD=clave&CONTROL_NUMBER=C1&CMD_TRANS=AUTH"
              "&MODE=PRD&ENTRY_MODE=BANDA&TRACK2=4111111111111111%3D2512&GROUP=3&AMOUNT=335&CUSTOMER_REF4=501");
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].PaywResult, "A");
    EXPECT_TRUE(stored[0].Cerrada);
    EXPECT_EQ(stored[0].Tarjeta, "411111******1111");
    const auto consumptions = bank_consumptions();
    ASSERT_EQ(consumptions.size(), 2u);
    EXPECT_EQ(consumptions[0].Importe, 290);
    EXPECT_EQ(consumptions[1].Importe, 45);
    for (const auto& c : consumptions) {
        // VehiculoID carries the BancariaID of the sale's row, which ties a consumption to its
        // charge even when two sales share a sequence number.
        EXPECT_EQ(c.VehiculoID, stored[0].BancariaID);
        EXPECT_EQ(c.SecuenciaVenta, 501);
        EXPECT_EQ(c.Tarjeta, "411111******1111");
    }
    // The log's name includes the row's BancariaID, so it can only be built once the row has been
    // read back. The track must appear there fully masked.
    EXPECT_NE(home_file("Bitacoras/15062026/Bancaria/NoControl-C1_" + std::to_string(stored[0].BancariaID) + ".txt")
                  .find("TRACK2 - * * * * * * * * * *"),
              std::string::npos);
}

TEST_P(Bancaria4Test, ADeclinedSaleRecordsNothingButItsAnswer) {
    // The bank's text arrives percent-encoded; %20 has to be a space again in both the answer and
    // the stored row.
    bridge_.script_transaction({.body = "PAYW_RESULT=D&PAYW_CODE=51&TEXT=FONDOS%20INSUFICIENTES"});
    const auto result = call(sale("C1", 100, {line(1, 5, 20)}));
    EXPECT_FALSE(result.Auth->Accepted);
    // A decline is a valid answer from the bank, so the code stays 0 and only Accepted tells it
    // from an approval. Nonzero codes are for calls the operation refuses itself.
    EXPECT_EQ(result.Auth->Codigo, 0);
    EXPECT_EQ(result.Auth->Mensaje, "FONDOS INSUFICIENTES");
    EXPECT_TRUE(bank_consumptions().empty());
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].PaywResult, "D");
    EXPECT_EQ(stored[0].TextResult, "FONDOS INSUFICIENTES");
    EXPECT_FALSE(stored[0].Cerrada);
}

TEST_P(Bancaria4Test, RefusalsBeforeTheSend) {
    ASSERT_TRUE(call(sale("V1", 250)).Auth->Accepted);                 // closed sale of 250
    // Makes V2 a declined sale, whose row stays open. The refund of V2 below needs such a row.
    bridge_.script_transaction({.body = "PAYW_RESULT=D&TEXT=NO"});
    ASSERT_FALSE(call(sale("V2", 80)).Auth->Accepted);                 // a sale not closed
    auto past_shift = referring("CANCELACION", "X3", "V1", 0);
    past_shift.TurnoID = 2;
    auto offline = sale("X6", 10);
    offline.DeclinadaOffline = true;
    auto other_station = sale("X7", 10);
    other_station.EstacionID = fixture::kEstacionIVA8;
    struct Case {
        const char* what;
        Z_Gas_TParametrosBancaria p;
        std::int32_t code;
        std::string message;
    };
    // Each case is meant to fail for one reason. The refund of 300 exceeds V1's 250, while the
    // refund of 10 is well under V2's 80 and so fails only because V2 is not closed.
    const std::vector<Case> cases = {
        {"unknown control number", referring("CANCELACION", "X1", "NOPE", 0), 5, "NO SE ENCONTRO VENTA"},
        {"post-authorisation of nothing", referring("POSTAUTORIZACION", "X2", "NOPE", 10), 5, "NO SE ENCONTRO VENTA"},
        {"past shift", past_shift, 7, "LA TRANSACCION CORRESPONDE A UN TURNO PASADO"},
        {"refund above the sale", referring("DEVOLUCION", "X4", "V1", 300), 10,
         "EL IMPORTE EXCEDE EL MONTO DE LA VENTA"},
        {"refund of a sale not closed", referring("DEVOLUCION", "X5", "V2", 10), 12,
         "LA TRANSACCION NO SE ENCUENTRA CERRADA"},
        {"declined offline", offline, 9, "DECLINADA OFFLINE"},
        {"no settings file", other_station, 2, "NO SE ENCONTRO ARCHIVO DE CONFIGURACION"},
    };
    // Taken after the two sales above, so the comparison at the end counts only what the refused
    // calls might have sent.
    const std::size_t sent_before = bridge_.transactions().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = call(c.p);
        EXPECT_FALSE(result.Auth->Accepted);
        EXPECT_EQ(result.Auth->Codigo, c.code);
        EXPECT_EQ(result.Auth->Mensaje, c.message);
        EXPECT_EQ(result.TicketFormato->empty(), c.code != 9);  // only the offline decline has a voucher
    }
    EXPECT_EQ(bridge_.transactions().size(), sent_before);
    // Refused cancellations and refunds may leave a row of their attempt, and it has to be marked
    // E so that it cannot pass for an answer from the bank.
    for (const auto& row : rows())
        if (row.TipoTransaccion == "CANCELACION" || row.TipoTransaccion == "DEVOLUCION") {
            EXPECT_EQ(row.PaywResult, "E");
        }
}

TEST_P(Bancaria4Test, AnApprovedRefundReducesTheSale) {
    ASSERT_TRUE(call(sale("V1", 250)).Auth->Accepted);
    const auto result = call(referring("DEVOLUCION", "D1", "V1", 100));
    EXPECT_TRUE(result.Auth->Accepted);
    // REF001 is the reference the bank gave for V1, looked up through OrderID; the refund request
    // itself carries none.
    EXPECT_NE(bridge_.transactions().back().find("CMD_TRANS=REFUND&MODE=PRD&AMOUNT=100&REFERENCE=REF001"),
              std::string::npos);
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    // The refund lowers the sale's own row, 250 - 100 = 150, so a later refund is measured against
    // what is left. The second row is the refund's attempt and points back through RefNoControl.
    EXPECT_EQ(stored[0].Importe, 150);
    EXPECT_EQ(stored[1].RefNoControl, "V1");
    EXPECT_EQ(stored[1].PaywResult, "A");
}

TEST_P(Bancaria4Test, AKeyRequestAnswersTheKey) {
    bridge_.script_transaction({.body = "PAYW_RESULT=A&TEXT=CLAVE123"});
    auto p = params("GET_KEY", "K1", 0);
    // The selector sent to the bank is this reference, and the key comes back in the TEXT of the
    // answer.
    p.Referencia = "SEL";
    const auto result = call(p);
    EXPECT_TRUE(result.Auth->Accepted);
    EXPECT_EQ(result.Key, "CLAVE123");
    EXPECT_NE(bridge_.transactions().back().find("CMD_TRANS=GET_KEY&SELECTOR=SEL"), std::string::npos);
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].PaywResult, "A");
    EXPECT_TRUE(stored[0].Cerrada);
}

TEST_P(Bancaria4Test, TwoCancellationsOfOneSaleSendOneVoid) {
    ASSERT_TRUE(call(sale("V1", 120, {line(1, 6, 20)})).Auth->Accepted);
    // The bridge keeps back its reply to the first void, which holds that cancellation open long
    // enough for the second to arrive.
    bridge_.script_transaction({.behaviour = BankBridgeReply::Behaviour::hold, .status = 200,
                                .body = BankBridgeStandIn::approved_answer("999", "REF2")});
    // The call blocks until the bridge lets go, so it needs a thread of its own. A deferred launch
    // would not start before get, and the wait below would fail.
    auto first = std::async(std::launch::async, [&] { return call(referring("CANCELACION", "K1", "V1", 0)); });
    // K1 has to be at the bank before K2 starts. Otherwise K2 could take the sale's turn first and
    // the expected answers would be swapped.
    ASSERT_TRUE(bridge_.wait_for_held(1));
    auto second = std::async(std::launch::async, [&] { return call(referring("CANCELACION", "K2", "V1", 0)); });
    // The second waits for the first: nothing more reaches the bank until the first is answered.
    ASSERT_TRUE(calls_queued(1));
    // Released only once K2 is queued; K2 then finds the sale cancelled and answers 6 without
    // sending.
    bridge_.release();
    const auto one = first.get();
    const auto other = second.get();
    EXPECT_TRUE(one.Auth->Accepted);
    EXPECT_EQ(other.Auth->Codigo, 6);
    std::size_t voids = 0;
    for (const auto& body : bridge_.transactions()) voids += body.find("CMD_TRANS=VOID") != std::string::npos;
    EXPECT_EQ(voids, 1u);
    const auto consumptions = bank_consumptions();
    // One sale and one reversal. The line was 6 at 20, so the reversal is -6 and -120.
    ASSERT_EQ(consumptions.size(), 2u);
    EXPECT_EQ(consumptions[1].Importe, -120);
    EXPECT_EQ(consumptions[1].Cantidad, -6);
    EXPECT_TRUE(rows()[0].Cancelada);
}

TEST_P(Bancaria4Test, AConsumptionFailingAfterTheApprovalLeavesARecoveryLine) {
    // With the table renamed the sale's row can be stored but its consumption cannot, so the
    // failure falls after the bank has approved. The terminal must still hear of the approval.
    execute("ALTER TABLE Consumo RENAME TO ConsumoAparte");
    const auto result = call(sale("C9", 100, {line(1, 5, 20)}));
    EXPECT_TRUE(result.Auth->Accepted);
    EXPECT_EQ(result.AuthCode, "123456");
    EXPECT_FALSE(result.TicketFormato->empty());
    // The name is put back before the checks, because bank_consumptions reads this table.
    execute("ALTER TABLE ConsumoAparte RENAME TO Consumo");
    EXPECT_TRUE(bank_consumptions().empty());
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    // The answer was rolled back with the consumption: the row keeps the mark it took before the
    // request went out, and the sale is not charged again until a person settles it.
    EXPECT_EQ(stored[0].PaywResult, "U");
    // The row only says U, so this line is where the real outcome survives: approved, with code
    // 123456.
    const std::string recovery = home_file(kRecoveryLog);
    EXPECT_NE(recovery.find("-> Bancaria4 - EstacionID: 1 | NoControl: C9 | BancariaID: " +
                            std::to_string(stored[0].BancariaID) +
                            " | Tarjeta: 411111******1111 | Resultado: A | AuthCode: 123456 | Importe: 100.00 ( "),
              std::string::npos)
        << recovery;
}

TEST_P(Bancaria4Test, CallsWaitingForTheBankHoldNoConnection) {
    // Set as the default reply, not scripted once, because all twelve transactions have to be held
    // at the same time.
    bridge_.set_default_transaction({.behaviour = BankBridgeReply::Behaviour::hold, .status = 200,
                                     .body = BankBridgeStandIn::approved_answer()});
    std::vector<std::future<void>> calls;
    for (int i = 0; i < 12; ++i)
        calls.push_back(std::async(std::launch::async, [this, i] {
            // A proxy for each thread, so the calls do not share one client and wait for each
            // other there.
            testing::OwnProxy own(server().port());
            auto p = sale("H" + std::to_string(i), 10);
            p.TramaID = 600 + i;  // twelve sales; one sequence would be one sale
            own.proxy.Bancaria4(p);
        }));
    ASSERT_TRUE(bridge_.wait_for_held(12));
    // Made while all twelve calls are still held. If a waiting call kept its database connection,
    // the pool would be used up and this call could not get one.
    EXPECT_GT(proxy().Folio("PruebaBancaria", ""), 0);
    bridge_.release();
    // get also rethrows whatever a call threw on its thread, which would otherwise go unnoticed.
    for (auto& c : calls) c.get();
    EXPECT_EQ(rows().size(), 12u);
}

TEST_P(Bancaria4Test, AnApprovalIsStoredWhateverLogCannotBeWritten) {
    // A file named like the log folder: the transaction log cannot be written.
    text_file::write_atomically(server().home().file("Bitacoras"), "");
    struct Case {
        const char* what;
        const char* no_control;
        bool recovery_log_writable;
    };
    // The order matters. The second case puts a folder where the recovery log belongs and nothing
    // undoes it, so the case that needs a writable log has to run first.
    const std::vector<Case> cases = {
        {"transaction log unwritable", "L1", true},
        {"recovery log unwritable as well", "L2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.recovery_log_writable) {
            // A folder where the recovery log should be: no line can be appended to it.
            std::filesystem::remove(server().home().file(kRecoveryLog));
            // The earlier case has left a file under this name, and a folder cannot be created
            // until that file is gone, hence the removal first.
            std::filesystem::create_directory(server().home().file(kRecoveryLog));
        }
        // A sale of its own (its sequence), not a repeat of the one before.
        auto request = sale(c.no_control, 100, {line(1, 5, 20)});
        // The case's position in the vector is added, 0 for L1 and 1 for L2, so the sequences
        // differ. This relies on c being a reference into cases; with a copy the subtraction would
        // be meaningless.
        request.TramaID += static_cast<std::int32_t>(&c - cases.data());
        const auto result = call(request);
        EXPECT_TRUE(result.Auth->Accepted);
        EXPECT_EQ(result.AuthCode, "123456");
        EXPECT_FALSE(result.TicketFormato->empty());
        const auto stored = rows();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back().NoControl, c.no_control);
        EXPECT_EQ(stored.back().PaywResult, "A");
        EXPECT_TRUE(stored.back().Cerrada);
        // Ends before the amount and the error text, so one expected value serves both cases,
        // wherever the line ends up.
        const std::string expected = std::string("-> Bancaria4 - EstacionID: 1 | NoControl: ") + c.no_control +
                                     " | BancariaID: " + std::to_string(stored.back().BancariaID) +
                                     " | Tarjeta: 411111******1111 | Resultado: A | AuthCode: 123456";
        if (c.recovery_log_writable) {
            EXPECT_NE(home_file(kRecoveryLog).find(expected), std::string::npos) << home_file(kRecoveryLog);
            EXPECT_TRUE(unwritten_->lines().empty());
        } else {
            // With the recovery log out of reach, the same line must be handed to unwritten_
            // instead, exactly once.
            const auto lines = unwritten_->lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(expected), std::string::npos) << lines[0];
        }
    }
    // Both sales kept their consumption: a log that fails must not undo what is stored.
    EXPECT_EQ(bank_consumptions().size(), 2u);
}

TEST_P(Bancaria4Test, ARowThatCannotBeWrittenAnswersCode1AndSendsNothing) {
    {
        // The block ends the context before the call is made, so the test holds no database
        // context of its own while the operation runs.
        auto c = context();
        testing::inject_failure(c, "INSERT", "Bancaria");
    }
    const auto result = call(sale("C1", 100));
    EXPECT_FALSE(result.Auth->Accepted);
    EXPECT_EQ(result.Auth->Codigo, 1);
    EXPECT_NE(result.Auth->Mensaje.find(testing::kInjectedFailure), std::string::npos) << result.Auth->Mensaje;
    EXPECT_TRUE(result.TicketFormato->empty());
    // Checks requests(), which also counts calls that are not transactions: without a row to
    // record the charge, the bank must not be contacted at all.
    EXPECT_TRUE(bridge_.requests().empty());
}

TEST_P(Bancaria4Test, TwelveCancellationsOfOneSaleSendOneVoid) {
    ASSERT_TRUE(call(sale("V1", 120, {line(1, 6, 20)})).Auth->Accepted);
    bridge_.script_transaction({.behaviour = BankBridgeReply::Behaviour::hold, .status = 200,
                                .body = BankBridgeStandIn::approved_answer("999", "REF2")});
    constexpr int kCalls = 12;  // more than the pool's connections
    std::vector<std::future<Z_Gas_TRespuestaBancaria2>> calls;
    for (int i = 0; i < kCalls; ++i)
        calls.push_back(std::async(std::launch::async, [this, i] {
            testing::OwnProxy own(server().port());
            // The answer is returned by value, so it outlives the proxy that belongs to this
            // thread.
            return *own.proxy.Bancaria4(referring("CANCELACION", "K" + std::to_string(i), "V1", 0));
        }));
    ASSERT_TRUE(bridge_.wait_for_held(1));
    // One call is at the bank, the others wait for the sale's turn.
    ASSERT_TRUE(server().environment().call_locks->wait_for_calls(transaction_lock_key(kEstacion, "V1"), kCalls,
                                                                  std::chrono::seconds(30)));
    // Released only when the other calls are known to be queued, so they really compete for the
    // sale and do not merely arrive late.
    bridge_.release();
    // Any of the twelve may win, so answers are counted instead of matched to a control number: 1
    // accepted and 11 refused with 6. Adding a bool adds 0 or 1.
    int accepted = 0, refused = 0;
    for (auto& c : calls) {
        const auto result = c.get();
        accepted += result.Auth->Accepted;
        refused += result.Auth->Codigo == 6;
    }
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(refused, kCalls - 1);
    EXPECT_EQ(sent("VOID"), 1u);
    EXPECT_TRUE(rows()[0].Cancelada);
    EXPECT_EQ(bank_consumptions().size(), 2u);  // the sale and its one reversal
    // Calls refused because the sale is already cancelled leave nothing to settle, so they write
    // no recovery line.
    EXPECT_EQ(home_file(kRecoveryLog), "");
}

TEST_P(Bancaria4Test, AReversalThatCannotBeWrittenKeepsTheCancellation) {
    ASSERT_TRUE(call(sale("V1", 120, {line(1, 6, 20)})).Auth->Accepted);
    {
        auto c = context();
        // The condition stops only negative amounts, so the insert that fails is the reversal and
        // ordinary sales would still go through.
        testing::inject_failure(c, "INSERT", "Consumo", "NEW.Importe < 0");
    }
    const auto cancelled = call(referring("CANCELACION", "K1", "V1", 0));
    EXPECT_TRUE(cancelled.Auth->Accepted);
    // Unlike a sale whose consumption fails, the cancellation's result is kept and not rolled
    // back. If it were lost, the retry below would send a second void.
    EXPECT_TRUE(rows()[0].Cancelada);
    EXPECT_EQ(bank_consumptions().size(), 1u);
    const std::string recovery = home_file(kRecoveryLog);
    EXPECT_NE(recovery.find("-> Bancaria4 - EstacionID: 1 | NoControl: K1"), std::string::npos) << recovery;
    // The terminal tries again: the sale is cancelled already, the bank hears of it once.
    EXPECT_EQ(call(referring("CANCELACION", "K2", "V1", 0)).Auth->Codigo, 6);
    EXPECT_EQ(sent("VOID"), 1u);
}

TEST_P(Bancaria4Test, ARefundThatReducedNoSaleLeavesARecoveryLine) {
    ASSERT_TRUE(call(sale("V1", 250)).Auth->Accepted);
    bridge_.script_transaction({.behaviour = BankBridgeReply::Behaviour::hold, .status = 200,
                                .body = BankBridgeStandIn::approved_answer("777", "REF3")});
    auto refund = std::async(std::launch::async, [&] { return call(referring("DEVOLUCION", "D1", "V1", 200)); });
    // Once the request is held at the bank, the check of 200 against 250 has already passed, so
    // the change below comes too late to refuse the refund.
    ASSERT_TRUE(bridge_.wait_for_held(1));
    execute("UPDATE Bancaria SET Importe = 100 WHERE NoControl = 'V1'");  // another server refunded 150
    bridge_.release();
    EXPECT_TRUE(refund.get().Auth->Accepted);
    // 200 no longer fits into the 100 that remains, so the amount is left as it is and does not go
    // below zero. The refund did happen at the bank, which is why it needs a recovery line.
    EXPECT_EQ(rows()[0].Importe, 100);
    const std::string recovery = home_file(kRecoveryLog);
    EXPECT_NE(recovery.find("-> Bancaria4 - EstacionID: 1 | NoControl: D1"), std::string::npos) << recovery;
    EXPECT_NE(recovery.find("La devolucion no redujo el importe de la venta V1"), std::string::npos) << recovery;
}

TEST_P(Bancaria4Test, AnUnknownOutcomeIsNoDecline) {
    // A short time limit, so that the case with the held reply runs out of time quickly.
    server().environment().configuration->EscribeINI("BancoTimeout", "1");
    struct Case {
        const char* what;
        const char* no_control;
        std::int32_t tramo;
        BankBridgeReply reply;
        const char* contains;
    };
    // The two ways of losing an answer. They must end in the same stored state and differ only in
    // the fault named at the end of the message.
    const std::vector<Case> cases = {
        {"connection dropped after the request", "U1", 601,
         {.behaviour = BankBridgeReply::Behaviour::drop, .status = 200, .body = ""}, "failed"},
        {"answer after the time limit", "U2", 602,
         {.behaviour = BankBridgeReply::Behaviour::hold, .status = 200, .body = BankBridgeStandIn::approved_answer()},
         "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bridge_.script_transaction(c.reply);
        auto p = sale(c.no_control, 100, {line(1, 5, 20)});
        // Each case gets its own sequence, so the second counts as a new sale and not as a repeat
        // of the first, whose outcome is still open.
        p.TramaID = c.tramo;
        const auto result = call(p);
        // Comes after the call has returned: in the second case the reply must still be held when
        // the time limit passes.
        bridge_.release();
        EXPECT_FALSE(result.Auth->Accepted);
        EXPECT_EQ(result.Auth->Codigo, 0);
        EXPECT_TRUE(result.Auth->Mensaje.starts_with(
            "RESULTADO DESCONOCIDO, CONCILIAR CON EL BANCO: ERROR DE COMUNICACION CON EL BANCO: "))
            << result.Auth->Mensaje;
        EXPECT_NE(result.Auth->Mensaje.find(c.contains), std::string::npos) << result.Auth->Mensaje;
        const auto stored = rows();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back().NoControl, c.no_control);
        EXPECT_EQ(stored.back().PaywResult, "U");
        EXPECT_EQ(stored.back().TextResult, result.Auth->Mensaje);
        // The row stays open, since nobody knows yet whether the card was charged.
        EXPECT_FALSE(stored.back().Cerrada);
        const std::string recovery = home_file(kRecoveryLog);
        EXPECT_NE(recovery.find(std::string("NoControl: ") + c.no_control + " | BancariaID: " +
                                std::to_string(stored.back().BancariaID) + " | Tarjeta: 411111******1111 | "
                                "Resultado: U | AuthCode:  | Importe: 100.00 ( RESULTADO DESCONOCIDO, CONCILIAR"),
                  std::string::npos)
            << recovery;
    }
    EXPECT_EQ(sent("AUTH"), 2u);  // nothing sent again
    EXPECT_TRUE(bank_consumptions().empty());
}

// Every test above runs under each driver, so locking and rollback are checked for both.
INSTANTIATE_TEST_SUITE_P(Drivers, Bancaria4Test, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::payments::bank
