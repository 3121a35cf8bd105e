// Invoice cancellation over the wire on both databases, against the node service's stand-in: every
// answer's text, the stamped invoice the tax authority refuses, accepts, or accepts while payments
// keep the database step from running (status 8, retried without the node service), the database
// step undone whole by a failure at any of its statements, and parallel calls in one server and
// from several.
#include "invoicing/operations/invoice_cancellation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <optional>
#include <thread>

#include "invoicing/invoice_test_support.hpp"
#include "support/injected_failure.hpp"
#include "support/own_proxy.hpp"
#include "support/test_pool.hpp"
#include "support/writes_held.hpp"

namespace zelvantas::invoicing::cancellation {
namespace {

using namespace LibraryZelvantas;
using namespace testing::invoicing_rows;
using LibraryNodo::N_TAuth;
using testing::NodeAnswers;

constexpr const char* kUUID = "6F0C1C2E-0000-4000-8000-0000000000AA";

// The issuer's stored blob: bytes that no text conversion leaves alone (a zero, high bytes).
const std::string kBlob("\x00\xff\x30\x82\x01\x0a\xe9", 7);

NodeAnswers cancel_answer(bool accepted, const std::string& mensaje) {
    NodeAnswers a;
    a.cancelacion->Auth = N_TAuth{0, mensaje, accepted, false};
    return a;
}

// Where one invoice stands, as the cancellation sees it.
struct State {
    double Cancelada = -1, Status = -1;
    double movimientos = -1, saldos = -1, consumos_facturados = -1, consumos_libres = -1;
    bool operator==(const State&) const = default;
};
std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "{Cancelada " << s.Cancelada << ", Status " << s.Status << ", movimientos " << s.movimientos
               << ", saldos " << s.saldos << ", facturados " << s.consumos_facturados << ", libres "
               << s.consumos_libres << "}";
}
const State kLive{0, 0, 1, 1, 2, 0};
const State kCancelled{1, 0, 0, 0, 0, 2};

class InvoiceCancellation : public testing::InvoicingTest {
protected:
    void SetUp() override {
        InvoicingTest::SetUp();
        if (IsSkipped()) return;
        const bool sqlite = GetParam() == data::Driver::SQLite;
        run(std::string("UPDATE FE_RazonSocial SET Certificado = ") +
            (sqlite ? "X'00ff3082010ae9'" : "'\\x00ff3082010ae9'::bytea") + " WHERE RazonSocialID = 1");
        node().set_answers(cancel_answer(true, "CANCELADO"));
    }

    // A live invoice with what an invoice writes: its movement and balance line (MovimientoID
    // id * 10), two loads it billed, and for a stamped CFDI its UUID.
    void live_invoice(int id, double version, bool stamped) const {
        const bool cfd = version == 2.2;
        store_invoice(id, cfd ? kSerieB : kSerieA, cfd ? "B" : "A", id, 1, version);
        const std::string m = std::to_string(id * 10), f = std::to_string(id);
        run("UPDATE Factura SET MovimientoID = " + m + ", UUID = '" + (stamped ? kUUID : "") +
            "' WHERE FacturaID = " + f);
        run("INSERT INTO Movimiento (MovimientoID, Referencia, CargoAbono, Cargo, ClienteID) VALUES (" + m +
            ", 'FACTURA: " + f + "', 'C', 812, 100)");
        run("INSERT INTO SaldoDocumento (SaldoDocumentoID, Cargo, Abono, ClienteID, MovimientoID) VALUES (" + m +
            ", 812, 0, 100, " + m + ")");
        for (int i = 1; i <= 2; ++i) {
            run("INSERT INTO Consumo (ConsumoID, ClienteID, Cantidad, Importe, Facturado, FacturaID) VALUES (" +
                std::to_string(id * 10 + i) + ", 100, 20, 406, 1, " + f + ")");
        }
    }
    // A payment applied to the invoice's balance document.
    void pay(int id, double abono = 100) const {
        const std::string m = std::to_string(id * 10);
        run("INSERT INTO SaldoDocumento (SaldoDocumentoID, Cargo, Abono, ClienteID, MovimientoID, ReciboID) VALUES (" +
            m + ", 0, " + std::to_string(abono) + ", 100, " + m + ", 1)");
    }
    State state(int id) const {
        const std::string f = std::to_string(id), m = std::to_string(id * 10), c0 = std::to_string(id * 10);
        const auto row = numbers("SELECT Cancelada, Status FROM Factura WHERE FacturaID = " + f);
        if (row.empty()) return {};
        return {row[0][0],
                row[0][1],
                number("SELECT COUNT(*) FROM Movimiento WHERE MovimientoID = " + m),
                number("SELECT COUNT(*) FROM SaldoDocumento WHERE MovimientoID = " + m + " AND Abono = 0"),
                number("SELECT COUNT(*) FROM Consumo WHERE FacturaID = " + f + " AND Facturado = 1"),
                number("SELECT COUNT(*) FROM Consumo WHERE ConsumoID IN (" + c0 + " + 1, " + c0 +
                       " + 2) AND FacturaID = 0 AND Facturado = 0")};
    }
    std::size_t node_calls() { return node().received().size(); }
};

// Every answer of the operation, byte for byte, with the node service asked only for a stamped
// CFDI that is not already cancelled before the tax authority.
TEST_P(InvoiceCancellation, EveryAnswer) {
    const std::string sat = "ERROR: Se encontro un error al cancelar la factura ante el SAT.\n\rBitacora: ";
    NodeAnswers no_record;
    no_record.cancelacion = {};
    const struct {
        const char* name;
        std::function<void(int)> prepare;
        NodeAnswers answers;
        std::int32_t codigo;
        std::string mensaje;
        bool asks_node;
        State after;
    } cases[] = {
        {"CFD 2.2", [this](int id) { live_invoice(id, 2.2, false); }, {}, 0, "", false, kCancelled},
        {"stamped CFDI 3.2", [this](int id) { live_invoice(id, 3.2, true); }, cancel_answer(true, "CANCELADO"), 0, "",
         true, kCancelled},
        {"unstamped CFDI 3.2", [this](int id) { live_invoice(id, 3.2, false); }, {}, 0, "", false, kCancelled},
        {"CFD 2.0, cancelled like a 2.2", [this](int id) { live_invoice(id, 2.0, false); }, {}, 0, "", false,
         kCancelled},
        {"no such invoice", [](int) {}, {}, 1, "ERROR: El Folio que ingreso no existe", false, State{}},
        {"cancelled", [this](int id) {
             live_invoice(id, 3.2, true);
             run("UPDATE Factura SET Cancelada = 1 WHERE FacturaID = " + std::to_string(id));
         },
         {}, 2, "ERROR: El folio de la factura que ingreso ya fue cancelado", false, State{1, 0, 1, 1, 2, 0}},
        {"CFD 2.2 with payments", [this](int id) {
             live_invoice(id, 2.2, false);
             pay(id);
         }, {}, 3,
         "ERROR: Se encontro un error al cancelar la factura", false, kLive},
        {"stamped CFDI 3.2 with payments", [this](int id) {
             live_invoice(id, 3.2, true);
             pay(id);
         },
         cancel_answer(true, "CANCELADO"), 4,
         "ERROR: La factura se cancelo con éxito ante el SAT, pero se encontró un error al cancelarla en sistema", true,
         State{0, 8, 1, 1, 2, 0}},
        {"refused by the tax authority", [this](int id) { live_invoice(id, 3.2, true); },
         cancel_answer(false, "UUID NO ENCONTRADO"), 5, sat + "UUID NO ENCONTRADO", true, kLive},
        {"no answer record: what the node service did is not known", [this](int id) { live_invoice(id, 3.2, true); },
         no_record, 8,
         "ERROR: RESULTADO DE LA CANCELACION ANTE EL SAT DESCONOCIDO, CONCILIAR CON EL NODO: SE CONSULTARA EL ACUSE "
         "AL NODO ANTES DE ENVIARLA DE NUEVO",
         true, kLive},
    };
    int id = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        c.prepare(id);
        node().set_answers(c.answers);
        const std::size_t calls = node_calls();
        const auto respuesta = proxy().EliminaFactura(0, "", "", id);
        EXPECT_EQ(respuesta->Accepted, c.codigo == 0);
        EXPECT_EQ(respuesta->Codigo, c.codigo);
        EXPECT_EQ(respuesta->Mensaje, c.mensaje);
        EXPECT_EQ(node_calls(), calls + (c.asks_node ? 1 : 0));
        EXPECT_EQ(state(id), c.after);
    }
}

// The node service gets the issuer's tax id, the stamp's UUID and the stored blob unchanged, with
// the account; a refusal changes nothing; accepted while payments block the database step, the
// invoice waits in status 8 and later calls go to the database only.
TEST_P(InvoiceCancellation, StampedInvoiceBeforeTheTaxAuthority) {
    live_invoice(801, 3.2, true);
    node().set_answers(cancel_answer(false, "NO CANCELABLE"));
    EXPECT_EQ(proxy().EliminaFactura(0, "", "", 801)->Codigo, 5);
    EXPECT_EQ(state(801), kLive);
    const auto sent = node().received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].operation, "CFD_CancelaTimbre2");
    EXPECT_EQ(sent[0].factura.RFC, "EKU9003173C9");
    EXPECT_EQ(sent[0].factura.UUID, kUUID);
    EXPECT_EQ(sent[0].factura.Fecha, 0);
    EXPECT_EQ(sent[0].factura.EstacionID, 0);
    ASSERT_TRUE(sent[0].certificado.has_value());
    EXPECT_EQ(*sent[0].certificado, kBlob);
    EXPECT_EQ(sent[0].account.Licencia, "LIC-7");
    EXPECT_EQ(sent[0].account.Password, "TOKEN-7");

    // Accepted, with a payment applied: code 4 and status 8, then again code 4 without the node.
    pay(801);
    node().set_answers(cancel_answer(true, "CANCELADO"));
    EXPECT_EQ(proxy().EliminaFactura(0, "", "", 801)->Codigo, 4);
    EXPECT_EQ(node_calls(), 2u);
    EXPECT_EQ(state(801), (State{0, 8, 1, 1, 2, 0}));
    EXPECT_EQ(proxy().EliminaFactura(0, "", "", 801)->Codigo, 4);
    EXPECT_EQ(node_calls(), 2u);

    // The payment taken back: the database step alone completes it, dated by the server's clock.
    run("DELETE FROM SaldoDocumento WHERE ReciboID = 1");
    const auto done = proxy().EliminaFactura(0, "", "", 801);
    EXPECT_TRUE(done->Accepted) << done->Mensaje;
    EXPECT_EQ(node_calls(), 2u);
    EXPECT_EQ(state(801), (State{1, 8, 0, 0, 0, 2}));
    EXPECT_EQ(dates("SELECT FechaCancelacion FROM Factura WHERE FacturaID = 801"),
              (std::vector<std::vector<double>>{{to_ole_date(testing::fixture_today())}}));
    // Cancelled with status 8 left over: not refused by the first check, the database step finds it.
    EXPECT_EQ(proxy().EliminaFactura(0, "", "", 801)->Codigo, 4);
    EXPECT_EQ(node_calls(), 2u);
}

// A cancellation that reached the node service unanswered: recorded as sent, answered as of
// unknown outcome and the invoice left live. The next call asks the node service for the
// cancellation's acknowledgment before anything is sent again. A cancellation that could not go
// out leaves nothing to settle.
TEST_P(InvoiceCancellation, AnUnansweredCancellationIsAskedForBeforeItGoesAgain) {
    const std::string desconocida =
        "ERROR: RESULTADO DE LA CANCELACION ANTE EL SAT DESCONOCIDO, CONCILIAR CON EL NODO: SE CONSULTARA EL ACUSE "
        "AL NODO ANTES DE ENVIARLA DE NUEVO";
    const auto sent = [this](int id) {
        return number("SELECT CancelacionEnviada FROM Factura WHERE FacturaID = " + std::to_string(id));
    };
    // The operations the node service was asked for from the `from`-th call on (a dropped call too).
    const auto operations_since = [this](std::size_t from) {
        const auto all = node().calls();
        std::vector<std::string> operations;
        for (std::size_t i = from; i < all.size(); ++i) operations.push_back(all[i].substr(all[i].find('.') + 1));
        return operations;
    };
    NodeAnswers acuse = cancel_answer(true, "CANCELADO");
    acuse.acuse->Auth = N_TAuth{0, "", true, false};
    NodeAnswers sin_acuse = cancel_answer(true, "CANCELADO");
    sin_acuse.acuse->Auth = N_TAuth{0, "ACUSE NO ENCONTRADO", false, false};
    const struct {
        const char* name;
        NodeAnswers answers;
        bool question_answered;
        std::vector<std::string> asked;
        std::int32_t codigo;
        State after;
    } cases[] = {
        {"the node service has the acknowledgment", acuse, true, {"CFD_AcuseCancelacion"}, 0, kCancelled},
        {"it has none: the cancellation goes again", sin_acuse, true,
         {"CFD_AcuseCancelacion", "CFD_CancelaTimbre2"}, 0, kCancelled},
        {"the question unanswered", acuse, false, {"CFD_AcuseCancelacion"}, 8, kLive},
    };
    int id = 850;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        live_invoice(++id, 3.2, true);
        node().script({.behaviour = testing::Behaviour::drop});
        std::size_t before = node().calls().size();
        auto respuesta = proxy().EliminaFactura(0, "", "", id);
        EXPECT_EQ(respuesta->Codigo, 8);
        EXPECT_EQ(respuesta->Mensaje, desconocida);
        EXPECT_EQ(operations_since(before), std::vector<std::string>{"CFD_CancelaTimbre2"});
        EXPECT_EQ(state(id), kLive);
        EXPECT_EQ(sent(id), 1);

        node().set_answers(c.answers);
        if (c.question_answered) node().script({});
        // A request sent again is recorded, for every other caller to see, before it goes out.
        double marked_while_out = -1;
        node().on_call([&](const testing::NodeCall& call) {
            if (call.operation == "CFD_CancelaTimbre2") marked_while_out = sent(id);
        });
        before = node().calls().size();
        respuesta = proxy().EliminaFactura(0, "", "", id);
        node().on_call({});
        node().script({});
        EXPECT_EQ(marked_while_out, c.asked.size() == 2 ? 1 : -1);
        EXPECT_EQ(respuesta->Codigo, c.codigo) << respuesta->Mensaje;
        EXPECT_EQ(operations_since(before), c.asked);
        EXPECT_EQ(state(id), c.after);
        EXPECT_EQ(sent(id), c.codigo == 0 ? 0 : 1);
    }

    // Nothing listening: never sent, an error of the tax authority's step as before, nothing kept.
    live_invoice(859, 3.2, true);
    node().stop();
    const auto respuesta = proxy().EliminaFactura(0, "", "", 859);
    EXPECT_EQ(respuesta->Codigo, 5);
    EXPECT_EQ(respuesta->Mensaje, "ERROR: Se encontro un error al cancelar la factura ante el SAT.\n\rBitacora: "
                                  "NO SE PUDO ESTABLECER CONEXION CON SERVICIO NODO");
    EXPECT_EQ(state(859), kLive);
    EXPECT_EQ(sent(859), 0);
}

// FacturaID 0 or less: by issuer (its key as text in RFC), series and folio; above 0 the other
// three are ignored.
TEST_P(InvoiceCancellation, LookupByIssuerSeriesAndFolio) {
    live_invoice(811, 2.2, false);
    live_invoice(812, 2.2, false);
    EXPECT_EQ(proxy().EliminaFactura(811, "B", "2", 0)->Codigo, 1);   // another issuer
    EXPECT_EQ(proxy().EliminaFactura(811, "A", "1", 0)->Codigo, 1);   // another series
    EXPECT_EQ(proxy().EliminaFactura(811, "B", "1", -1)->Codigo, 0);  // found
    EXPECT_EQ(state(811), kCancelled);
    EXPECT_EQ(state(812), kLive);
    EXPECT_EQ(proxy().EliminaFactura(811, "B", "no", 812)->Codigo, 0);  // by key
    EXPECT_EQ(state(812), kCancelled);
    EXPECT_THROW(proxy().EliminaFactura(811, "B", "1A", 0), Error);
    EXPECT_THROW(proxy().EliminaFactura(811, "B", "", 0), Error);
}

// A failure at any statement of the database step leaves the movement, the balance line, the
// loads and the invoice as they were; for an accepted CFDI the invoice then waits in status 8.
TEST_P(InvoiceCancellation, DatabaseStepIsAllOrNothing) {
    const struct {
        const char* event;
        const char* table;
        const char* condition;  // %d: the invoice
        double version;
    } cases[] = {
        {"DELETE", "Movimiento", "OLD.MovimientoID = 8210", 2.2},
        {"DELETE", "SaldoDocumento", "OLD.MovimientoID = 8220", 2.2},
        {"UPDATE", "Consumo", "OLD.FacturaID = 823", 2.2},
        {"UPDATE", "Factura", "NEW.FacturaID = 824 AND NEW.Cancelada = 1", 3.2},
    };
    int id = 820;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        ++id;
        live_invoice(id, c.version, c.version == 3.2);
        {
            runtime::CallContext call = context();
            testing::inject_failure(call, c.event, c.table, c.condition);
        }
        const auto respuesta = proxy().EliminaFactura(0, "", "", id);
        EXPECT_FALSE(respuesta->Accepted);
        if (c.version == 3.2) {
            EXPECT_EQ(respuesta->Codigo, 4);
            EXPECT_EQ(state(id), (State{0, 8, 1, 1, 2, 0}));
        } else {
            EXPECT_EQ(respuesta->Codigo, 3);
            EXPECT_EQ(state(id), kLive);
        }
    }
    // An invoice the failures do not touch is cancelled whole.
    live_invoice(829, 2.2, false);
    EXPECT_TRUE(proxy().EliminaFactura(0, "", "", 829)->Accepted);
    EXPECT_EQ(state(829), kCancelled);
}

// Callers at once on one invoice of one server: they take their turn, so the invoice is cancelled
// once, the node service is asked once, and the others find it cancelled.
TEST_P(InvoiceCancellation, ParallelCallsCancelOnce) {
    for (const double version : {2.2, 3.2}) {
        SCOPED_TRACE(version);
        const int id = version == 2.2 ? 831 : 832;
        live_invoice(id, version, version == 3.2);
        std::vector<Z_TRespuestaMensaje> answers(6);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            threads.emplace_back([this, &answers, i, id] {
                testing::OwnProxy client(server().port());
                answers[i] = *client.proxy.EliminaFactura(0, "", "", id);
            });
        }
        for (auto& t : threads) t.join();
        int accepted = 0;
        for (const auto& a : answers) {
            if (a.Accepted) ++accepted;
            else EXPECT_EQ(a.Codigo, 2) << a.Mensaje;
        }
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(state(id), kCancelled);
    }
    EXPECT_EQ(node_calls(), 1u);
}

// Calls at once from servers of their own on one database (no lock in common): the database
// step's conditional mark lets one of them cancel; the others change nothing.
TEST_P(InvoiceCancellation, ParallelServersCancelOnce) {
    live_invoice(841, 2.2, false);
    std::vector<Z_TRespuestaMensaje> answers(6);
    std::latch ready(std::ptrdiff_t(answers.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([this, &answers, &ready, i] {
            auto environment = std::make_shared<runtime::ServerEnvironment>(*server().environment_pointer());
            environment->call_locks = std::make_shared<runtime::KeyedLocks>();
            runtime::CallContext call(environment, testing::make_test_pool(server().database(), data::embedded_schema()),
                                      remoting::Guid::generate());
            call.connection();  // connected before they start together
            ready.arrive_and_wait();
            answers[i] = EliminaFactura(call, 0, "", "", 841);
        });
    }
    for (auto& t : threads) t.join();
    int accepted = 0;
    for (const auto& a : answers) {
        if (a.Accepted) ++accepted;
        // Refused by the first check (already cancelled) or by the database step.
        else EXPECT_TRUE(a.Codigo == 2 || a.Codigo == 3) << a.Codigo << " " << a.Mensaje;
    }
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(state(841), kCancelled);
}

// A payment applied to the invoice while its cancellation is under way: the cancellation is held
// at the invoice's movement (writes to Movimiento held), and the payment's line arrives meanwhile.
// The payment must not be judged absent and then deleted with the invoice's balance lines: either
// the cancellation sees it and refuses, or the payment waits for the cancellation; its line stays.
TEST_P(InvoiceCancellation, APaymentAppliedMeanwhileIsNeverDeletedWithTheInvoice) {
    if (GetParam() != data::Driver::PostgreSQL)
        GTEST_SKIP() << "SQLite runs one writer at a time: nothing commits between two reads of a transaction";
    live_invoice(880, 2.2, false);

    std::optional<testing::WritesHeld> held(std::in_place, server().database(), "Movimiento");
    auto cancelled = std::async(std::launch::async, [&] {
        testing::OwnProxy own(server().port());
        return *own.proxy.EliminaFactura(0, "", "", 880);
    });
    ASSERT_TRUE(held->awaited(1));
    auto paid = std::async(std::launch::async, [&] {
        testing::OwnProxy own(server().port());
        TSaldoDocumento abono;
        abono.SaldoDocumentoID = 8801;
        abono.Abono = 100;
        abono.Referencia = "RECIBO 1";
        abono.ClienteID = 100;
        abono.MovimientoID = 8800;
        return own.proxy.AfectarSaldoDocumento(abono);
    });
    // The payment either ran through (its line committed beside the held cancellation) or waits.
    ASSERT_TRUE(testing::eventually([&] {
        return paid.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               held->awaited(2, std::chrono::milliseconds(0));
    }));
    held.reset();

    EXPECT_TRUE(paid.get());
    const Z_TRespuestaMensaje respuesta = cancelled.get();
    EXPECT_EQ(number("SELECT COUNT(*) FROM SaldoDocumento WHERE SaldoDocumentoID = 8801 AND Abono = 100"), 1);
    if (respuesta.Accepted) {
        EXPECT_EQ(state(880), kCancelled);
    } else {
        EXPECT_EQ(respuesta.Codigo, 3) << respuesta.Mensaje;
        EXPECT_EQ(state(880), kLive);
    }
}

// A server killed (kill -9) while its cancellation is out: the mark was committed before the
// request went, so the invoice stays live and the next cancellation asks the node service for the
// acknowledgment before anything goes again.
TEST_P(InvoiceCancellation, AServerKilledWhileTheCancellationIsOutLeavesTheAcknowledgmentToBeAskedFor) {
    live_invoice(870, 3.2, true);
    ASSERT_TRUE(killed_while_out("CFD_CancelaTimbre2", [](auto& proxy) { proxy.EliminaFactura(0, "", "", 870); }));
    EXPECT_EQ(number("SELECT CancelacionEnviada FROM Factura WHERE FacturaID = 870"), 1);
    EXPECT_EQ(state(870), kLive);

    NodeAnswers acuse = cancel_answer(true, "CANCELADO");
    acuse.acuse->Auth = N_TAuth{0, "", true, false};
    node().set_answers(acuse);
    testing::RunningServer restarted(GetParam(), on_the_same_database());
    testing::OwnProxy client(restarted.port());
    const std::size_t before = node_calls();
    EXPECT_EQ(client.proxy.EliminaFactura(0, "", "", 870)->Codigo, 0);
    const auto calls = node().received();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().operation, "CFD_AcuseCancelacion");
    EXPECT_EQ(state(870), kCancelled);
}

INSTANTIATE_TEST_SUITE_P(Drivers, InvoiceCancellation, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::invoicing::cancellation
