// Movements, document balances, the change log, the period closing, open documents, invoices and
// receipt cancellation, over HTTP through the generated proxy on both databases.
#include "operations/receivables/receivables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "operations/receivables/display_formats.hpp"
#include "operations/receivables/receivables_support.hpp"
#include "support/own_proxy.hpp"
#include "support/writes_held.hpp"

namespace zelvantas::operations::receivables {
namespace {

namespace fixture = zelvantas::fixture;
using namespace LibraryZelvantas;
using testing::ole;

// Amounts are rounded to cents before the text is built: 999.999 carries over to $1,000.00 and
// gains its comma, and the exact tie 1234567.125 goes up to .13. The minus sign stands before the
// $, and -0.001 loses it because it rounds to zero.
TEST(DisplayFormats, MoneyAndShortDate) {
    const std::pair<double, const char*> money[] = {
        {1234.5, "$1,234.50"},          {0.51, "$0.51"},   {0, "$0.00"},         {999.999, "$1,000.00"},
        {1234567.125, "$1,234,567.13"}, {-12, "-$12.00"}, {-0.001, "$0.00"}, {100, "$100.00"},
    };
    for (const auto& [amount, text] : money) EXPECT_EQ(money_text(amount), text) << amount;
    // The month is a lower-case Spanish abbreviation and the day has two digits. The hour plays no
    // part: 23:00 on 31 December still gives that day.
    EXPECT_EQ(short_date_text(CivilTime{.year = 2026, .month = 3, .day = 5}), "05/mar/2026");
    EXPECT_EQ(short_date_text(CivilTime{.year = 2026, .month = 12, .day = 31, .hour = 23}), "31/dic/2026");
    EXPECT_EQ(short_date_text(CivilTime{.year = 2027, .month = 1, .day = 1}), "01/ene/2027");
}

// Adds nothing to its base; it gives these tests a suite name of their own, which the
// instantiation below runs once per database driver.
class Receivables : public testing::ReceivablesTest {};

// The stored due date is the FechaVencimiento sent plus the customer's PlazoPago in days, looked
// up by ClienteID.
TEST_P(Receivables, MovementDueDateTakesThePaymentTerm) {
    TMovimiento movimiento;
    movimiento.MovimientoID = 500;
    movimiento.ClienteID = fixture::kClienteActivo;  // PlazoPago 30
    // These two dates carry no time while the due date has 10:15, so the check below shows that
    // the term is added to FechaVencimiento itself and that its time of day survives.
    movimiento.FechaMovimiento = movimiento.FechaRegistro = ole(2026, 3, 1);
    movimiento.FechaVencimiento = ole(2026, 3, 1, 10, 15);
    movimiento.Referencia = "NOTA 1";
    movimiento.Ejercicio = 2026;
    movimiento.Periodo = 3;
    movimiento.CargoAbono = "C";
    movimiento.Cargo = 150.25;
    movimiento.Origen = "MAN";
    movimiento.AfectaSaldos = true;
    movimiento.TipoMovimiento = "NC";
    movimiento.UsuarioID = fixture::kUsuarioAdmin;
    EXPECT_TRUE(proxy().AfectarMovimientos(movimiento));
    // The same message again draws no new key: MovimientoID comes from the caller, so the repeated
    // 500 is refused with False instead of overwriting the row.
    EXPECT_FALSE(proxy().AfectarMovimientos(movimiento));  // the key exists

    // The rest of the message stays as it was, so rows 500 and 501 differ just in key and
    // customer. An unknown customer does not stop the insert; its term counts as 0 days.
    movimiento.MovimientoID = 501;
    movimiento.ClienteID = fixture::kClienteInexistente;  // adds nothing
    EXPECT_TRUE(proxy().AfectarMovimientos(movimiento));

    // Row 500: 1 March 10:15 plus 30 days is 31 March 10:15. Row 501 keeps 1 March 10:15.
    // FechaMovimiento is stored as sent in both.
    EXPECT_EQ(dates("SELECT FechaVencimiento, FechaMovimiento FROM Movimiento WHERE MovimientoID IN (500, 501) "
                    "ORDER BY MovimientoID"),
              (std::vector<std::vector<double>>{{ole(2026, 3, 31, 10, 15), ole(2026, 3, 1)},
                                                {ole(2026, 3, 1, 10, 15), ole(2026, 3, 1)}}));
    // The message's TipoMovimiento lands in the column TipoMovimientoID.
    EXPECT_EQ(texts("SELECT Referencia, CargoAbono, Origen, TipoMovimientoID FROM Movimiento WHERE MovimientoID = 500"),
              (std::vector<std::vector<std::string>>{{"NOTA 1", "C", "MAN", "NC"}}));
    // Abono was not set in the message and is stored as 0; the flag AfectaSaldos reads back as 1.
    EXPECT_EQ(numbers("SELECT Ejercicio, Periodo, Cargo, Abono, AfectaSaldos, UsuarioID, ClienteID FROM Movimiento "
                      "WHERE MovimientoID = 500"),
              (std::vector<std::vector<double>>{{2026, 3, 150.25, 0, 1, 1, fixture::kClienteActivo}}));
}

// Balance lines get the customer's term as movements do: 31 January plus 15 days is 15 February,
// across the month's end, while Fecha stays as sent.
TEST_P(Receivables, DocumentBalanceLineHasNoReceipt) {
    TSaldoDocumento saldo;
    saldo.SaldoDocumentoID = 40;
    saldo.Fecha = ole(2026, 1, 31);
    saldo.FechaVencimiento = ole(2026, 1, 31);
    saldo.Cargo = 80;
    saldo.Referencia = "FACTURA B-40";
    saldo.ClienteID = fixture::kClienteCreditoBajo;  // PlazoPago 15
    saldo.MovimientoID = 40;
    EXPECT_TRUE(proxy().AfectarSaldoDocumento(saldo));
    EXPECT_EQ(dates("SELECT FechaVencimiento, Fecha FROM SaldoDocumento WHERE SaldoDocumentoID = 40"),
              (std::vector<std::vector<double>>{{ole(2026, 2, 15), ole(2026, 1, 31)}}));
    // The message names no receipt and no bank, and both columns read back as empty text.
    EXPECT_EQ(texts("SELECT Referencia, ReciboID, BancoID FROM SaldoDocumento WHERE SaldoDocumentoID = 40"),
              (std::vector<std::vector<std::string>>{{"FACTURA B-40", "", ""}}));
    EXPECT_EQ(numbers("SELECT Cargo, Abono, ClienteID, MovimientoID FROM SaldoDocumento WHERE SaldoDocumentoID = 40"),
              (std::vector<std::vector<double>>{{80, 0, fixture::kClienteCreditoBajo, 40}}));
}

// Lines of one movement written at once (payments of one invoice): each shares the movement's row
// while it writes, so none waits for another. The first is held open in a transaction of the test.
TEST_P(Receivables, LinesOfOneMovementAreWrittenSideBySide) {
    if (GetParam() != data::Driver::PostgreSQL) GTEST_SKIP() << "SQLite runs one writer at a time";
    // The movement has to exist before the lines are written, since its row is what they share.
    run("INSERT INTO Movimiento (MovimientoID, CargoAbono, Cargo, ClienteID) VALUES (60, 'C', 500, " +
        std::to_string(fixture::kClienteActivo) + ")");
    runtime::CallContext first = context();
    // The watcher looks for waiting locks through a context of its own, apart from the one whose
    // transaction is held open.
    runtime::CallContext watcher = context();
    // Declared outside the block on purpose. The future of std::async waits for its task when
    // destroyed; if an assertion leaves the block early, the transaction ends first and a waiting
    // task can finish. Inside the block, after the transaction, the order would be reversed and
    // the test could hang.
    std::future<bool> second;
    {
        runtime::Transaction open(first);
        // Takes the share of row 60 just as a line being written does, and keeps it until the
        // transaction ends with the block.
        first.dataset(data::datasets::spInsertaSaldoDocumentos_CompartirMovimiento).param("MovimientoID", 60).open();
        // std::launch::async forces a real thread. A deferred task would not start by itself, and
        // the polling below would never see it ready.
        second = std::async(std::launch::async, [&] {
            testing::OwnProxy own(server().port());
            TSaldoDocumento abono;
            abono.SaldoDocumentoID = 61;
            abono.Abono = 200;
            abono.ClienteID = fixture::kClienteActivo;
            abono.MovimientoID = 60;
            return own.proxy.AfectarSaldoDocumento(abono);
        });
        // Stops at whichever comes first: the call has finished, or some lock is being waited for.
        // A line that blocks is thus noticed at once instead of using up the whole waiting time.
        ASSERT_TRUE(testing::eventually([&] {
            return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
                   testing::locks_awaited(watcher.connection(), 1, std::chrono::milliseconds(0));
        }));
        // Must be checked while the first transaction is still open; after the block, even a line
        // that had waited would finish. EXPECT lets the test go on to collect the result.
        EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the line waited";
    }
    EXPECT_TRUE(second.get());
    EXPECT_EQ(number("SELECT Abono FROM SaldoDocumento WHERE SaldoDocumentoID = 61 AND MovimientoID = 60"), 200);
}

// The limit counts characters, not bytes. The 49 letters and the ñ are 50 characters but 51 bytes,
// so a cut at 50 bytes would split the ñ in two.
TEST_P(Receivables, ChangeLogCutsTextsToFiftyCharacters) {
    const std::string sesenta(60, 'x');
    const std::string acentos = std::string(49, 'a') + "ñé";  // 51 characters, 53 bytes
    EXPECT_TRUE(proxy().InsertaBitacora(fixture::kClienteActivo, fixture::kUsuarioAdmin, "Vehiculo", "LimiteMNDia",
                                        sesenta, acentos));
    EXPECT_EQ(texts("SELECT Tabla, Campo, ValorAnterior, ValorNuevo FROM Bitacora WHERE BitacoraID = 1000"),
              (std::vector<std::vector<std::string>>{{"Vehiculo", "LimiteMNDia", std::string(50, 'x'),
                                                      std::string(49, 'a') + "ñ"}}));
    // Read without a WHERE, so it also proves that a single row was written. GasolineroID is not
    // among the arguments; the operation fills it in.
    EXPECT_EQ(numbers("SELECT ClienteID, GasolineroID, UsuarioID FROM Bitacora"),
              (std::vector<std::vector<double>>{{fixture::kClienteActivo, fixture::kGasolineroID, 1}}));
    // Fecha is not an argument either: it is the test server's time, 15 June 2026 at 10:30.
    EXPECT_EQ(dates("SELECT Fecha FROM Bitacora"), (std::vector<std::vector<double>>{{ole(2026, 6, 15, 10, 30)}}));
    // The counter holds the next key to give out: after 1000 was used it stands at 1001.
    EXPECT_EQ(counter("BitacoraID"), 1001);
}

// The open documents of customer 101: one of 1234.50 due on 5 March, one paid down to 0.50 (left
// out) and one to 0.51 (kept).
TEST_P(Receivables, OpenDocumentsOwingMoreThanHalf) {
    // A document's charge and its payment are separate rows with the same SaldoDocumentoID and
    // MovimientoID, and the balance is the difference of their sums. Document 12 owes 100 - 99.49
    // = 0.51 and stays; document 11 owes 100 - 99.5 = 0.50, exactly the limit, and is dropped.
    run("INSERT INTO SaldoDocumento (SaldoDocumentoID, Fecha, FechaVencimiento, Cargo, Abono, Referencia, ClienteID, "
        "MovimientoID, ReciboID) VALUES "
        "(12, '2026-02-01 00:00:00.000', '2026-03-01 00:00:00.000', 100, 0, 'FAC 12', 101, 52, NULL), "
        "(12, '2026-02-10 00:00:00.000', '2026-03-01 00:00:00.000', 0, 99.49, 'REC 12', 101, 52, 9), "
        "(10, '2026-02-03 00:00:00.000', '2026-03-05 00:00:00.000', 1234.5, 0, 'FAC 10', 101, 50, NULL), "
        "(11, '2026-02-04 00:00:00.000', '2026-03-04 00:00:00.000', 100, 0, 'FAC 11', 101, 51, NULL), "
        "(11, '2026-02-11 00:00:00.000', '2026-03-04 00:00:00.000', 0, 99.5, 'REC 11', 101, 51, 9)");
    const auto documentos = proxy().DocumentosConSaldo(101);
    // ASSERT, because the lines below index both elements.
    ASSERT_EQ(documentos->size(), 2u);
    // Document 10 comes before 12 although 12 was inserted first and falls due earlier, so the
    // order is neither that of insertion nor that of the due date.
    const TDocumentosConSaldo& primero = *documentos->at(0);
    // Referencia is a display text put together from the charge's reference, the balance and the
    // due date; Factura carries the bare reference.
    EXPECT_EQ(primero.Referencia, "Movimiento:[FAC 10] Saldo:[$1,234.50] Vencimiento[05/mar/2026]");
    EXPECT_EQ(primero.Factura, "FAC 10");
    EXPECT_EQ(primero.Importe, 1234.5);
    EXPECT_EQ(primero.Saldo, 1234.5);
    EXPECT_EQ(primero.Fecha, ole(2026, 2, 3));
    EXPECT_EQ(primero.Vencimiento, ole(2026, 3, 5));
    EXPECT_EQ(primero.MovimientoID, 50);
    // Stays 0 although the rows have SaldoDocumentoID 10; the document is to be identified by
    // MovimientoID.
    EXPECT_EQ(primero.DocumentoID, 0);
    const TDocumentosConSaldo& segundo = *documentos->at(1);
    EXPECT_EQ(segundo.Referencia, "Movimiento:[FAC 12] Saldo:[$0.51] Vencimiento[01/mar/2026]");
    // Importe is the original charge, not what is still owed. The texts come from the charge's row
    // too: FAC 12, not REC 12.
    EXPECT_EQ(segundo.Importe, 100);

    // The fixture's customer 107 still owes 1500 of 2000 after its receipt.
    const auto vencida = proxy().DocumentosConSaldo(fixture::kClienteFacturaVencida);
    ASSERT_EQ(vencida->size(), 1u);
    EXPECT_EQ(vencida->at(0)->Referencia, "Movimiento:[FACTURA A-107] Saldo:[$1,500.00] Vencimiento[01/jun/2026]");
    // An unknown customer gets an empty list, not an error.
    EXPECT_TRUE(proxy().DocumentosConSaldo(fixture::kClienteInexistente)->empty());
}

TEST_P(Receivables, InvoicesOfACustomer) {
    // Invoice 3 belongs to customer 102 and must not appear. Invoice 2 is inserted before invoice
    // 1, yet invoice 1 is expected first, so the result does not follow the order of insertion.
    run("INSERT INTO Factura (FacturaID, Serie, Folio, Total, ClienteID) VALUES "
        "(2, 'A', 15, 1234.5, 101), (1, 'B', 7, 99.999, 101), (3, 'A', 16, 10, 102)");
    const auto documentos = proxy().DocumentosCupones(101);
    ASSERT_EQ(documentos->size(), 2u);
    // The total 99.999 is rounded only in the text, by the same money format as the balances.
    EXPECT_EQ(documentos->at(0)->Referencia, "Folio:[7] Serie:[B] Importe[$100.00]");
    EXPECT_EQ(documentos->at(0)->Serie, "B");
    EXPECT_EQ(documentos->at(0)->aFolio, 7);
    EXPECT_EQ(documentos->at(1)->Referencia, "Folio:[15] Serie:[A] Importe[$1,234.50]");
    EXPECT_TRUE(proxy().DocumentosCupones(fixture::kClienteInexistente)->empty());
}

// A TEST_P runs only through an instantiation; this one repeats the suite for each driver and
// names the cases after it.
INSTANTIATE_TEST_SUITE_P(Drivers, Receivables, testing::kBothDrivers, testing::driver_case_name);

// The period closing of period 3 of 2026 over consumptions of its own (the fixture's are of
// other periods).
class PeriodClosing : public testing::ReceivablesTest {
protected:
    void SetUp() override {
        ReceivablesTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked here
        // before any statement is run.
        if (IsSkipped()) return;
        // ConsumoID, ClienteID, Ejercicio, Periodo, Importe, Facturado
        run("INSERT INTO Consumo (ConsumoID, ClienteID, Ejercicio, Periodo, Importe, Facturado) VALUES "
            "(101, 100, 2026, 3, 100.10, 0), (102, 100, 2026, 3, 200.20, 0), "
            "(103, 100, 2026, 3, 50, 1), "     // invoiced already
            "(104, 100, 2026, 4, 70, 0), "     // another period
            "(105, 100, 2025, 3, 30, 0), "     // another year
            "(106, 106, 2026, 3, 80, 0), "     // FormaPagoID 1
            "(107, 104, 2026, 3, 50, 0), (108, 104, 2026, 3, -50, 0), "  // a net of 0
            "(109, 107, 2026, 3, 40.05, 0), "
            "(110, 120, 2026, 3, 60, 0)");    // FormaPagoID NULL
        run("INSERT INTO Cliente (ClienteID, Nombre, PlazoPago, FormaPagoID) VALUES (120, 'SIN FORMA DE PAGO', 30, NULL)");
        // Counted after customer 120 was added: the closing draws one MovimientoID per customer,
        // charged or not, and the counter checks rely on this total.
        clientes_ = number("SELECT COUNT(*) AS n FROM Cliente");
    }

    // The closing movements: customer, MovimientoID, Cargo.
    std::vector<std::vector<double>> charges() const {
        // The type CRR marks the movements made by a closing and keeps the fixture's other
        // movements out of the result.
        return numbers("SELECT ClienteID, MovimientoID, Cargo FROM Movimiento WHERE TipoMovimientoID = 'CRR' "
                       "ORDER BY ClienteID");
    }
    // Keys above 100 are the rows inserted in SetUp; the fixture's own consumptions lie below.
    std::vector<std::vector<double>> marks() const {
        return numbers("SELECT ConsumoID, Facturado FROM Consumo WHERE ConsumoID > 100 ORDER BY ConsumoID");
    }

    double clientes_ = 0;
};

// Customer 100 is charged 100.10 + 200.20 = 300.30 in one movement. Customers between 100 and 107
// use up numbers without being charged, which is why 107 gets 1007 and not 1001.
TEST_P(PeriodClosing, ChargesEachCustomerItsUninvoicedConsumptions) {
    EXPECT_TRUE(proxy().CierrePeriodo(3, 2026, 7));
    // Customers in ClienteID order draw 1000, 1001, ...: 100 is the first, 107 the eighth.
    EXPECT_EQ(charges(), (std::vector<std::vector<double>>{{100, 1000, 300.30}, {107, 1007, 40.05}}));
    // Listed in ConsumoID order, as marks() returns them, because the two are compared by
    // position. Consumptions 107 and 108 cancel out (50 - 50), so no movement is made and they
    // stay unmarked.
    const struct {
        int consumo;
        int facturado;
        const char* why;
    } cases[] = {
        {101, 1, "charged"},     {102, 1, "charged"},         {103, 1, "invoiced before"},
        {104, 0, "other period"}, {105, 0, "other year"},      {106, 0, "FormaPagoID 1"},
        {107, 0, "net of 0"},    {108, 0, "net of 0"},        {109, 1, "charged"},
        {110, 0, "FormaPagoID NULL"},
    };
    const auto marked = marks();
    // The loop indexes cases by the size of marked, so a different size has to end the test here.
    ASSERT_EQ(marked.size(), std::size(cases));
    for (std::size_t i = 0; i < marked.size(); ++i)
        EXPECT_EQ(marked[i], (std::vector<double>{double(cases[i].consumo), double(cases[i].facturado)})) << cases[i].why;

    // The reference is built from the period and the year passed in.
    EXPECT_EQ(texts("SELECT Referencia, CargoAbono, Origen, TipoMovimientoID FROM Movimiento WHERE MovimientoID = 1000"),
              (std::vector<std::vector<std::string>>{{"CIERRE DE PERIODO 3 EJERCICIO 2026", "C", "AUTO", "CRR"}}));
    // The last value is the user given to the call.
    EXPECT_EQ(numbers("SELECT Ejercicio, Periodo, Abono, AfectaSaldos, UsuarioID FROM Movimiento WHERE MovimientoID = 1000"),
              (std::vector<std::vector<double>>{{2026, 3, 0, 0, 7}}));
    // Today at 00:00; due after the customer's 30 days.
    EXPECT_EQ(dates("SELECT FechaMovimiento, FechaRegistro, FechaVencimiento FROM Movimiento WHERE MovimientoID = 1000"),
              (std::vector<std::vector<double>>{{ole(2026, 6, 15), ole(2026, 6, 15), ole(2026, 7, 15)}}));
    // The counter moved on by the number of all customers, not by the two that were charged.
    EXPECT_EQ(counter("MovimientoID"), 1000 + clientes_);

    // Nothing is left to charge: False, and again one number per customer.
    EXPECT_FALSE(proxy().CierrePeriodo(3, 2026, 7));
    // The first run marked its consumptions as invoiced, so the second finds none of them and adds
    // no movement.
    EXPECT_EQ(charges().size(), 2u);
    EXPECT_EQ(counter("MovimientoID"), 1000 + 2 * clientes_);
}

// Even a closing with nothing to charge uses up one MovimientoID per customer.
TEST_P(PeriodClosing, PeriodWithoutConsumptionsChargesNobody) {
    EXPECT_FALSE(proxy().CierrePeriodo(9, 2026, 7));
    EXPECT_TRUE(charges().empty());
    EXPECT_EQ(counter("MovimientoID"), 1000 + clientes_);
}

TEST_P(PeriodClosing, FailedMovementLeavesThatCustomerAloneAndGoesOn) {
    // Customer 100 will draw MovimientoID 1000, which is taken: its movement cannot be inserted.
    run("INSERT INTO Movimiento (MovimientoID, ClienteID, Referencia) VALUES (1000, 999, 'OCUPADO')");
    // One customer's failure does not fail the closing: the result is True because 107 was
    // charged.
    EXPECT_TRUE(proxy().CierrePeriodo(3, 2026, 7));
    EXPECT_EQ(charges(), (std::vector<std::vector<double>>{{107, 1007, 40.05}}));
    // Customer 100's consumptions stay unmarked because its movement and its marks stand or fall
    // together. Marked without a movement, they would be left out of later closings and never
    // charged.
    EXPECT_EQ(numbers("SELECT Facturado FROM Consumo WHERE ConsumoID IN (101, 102, 109) ORDER BY ConsumoID"),
              (std::vector<std::vector<double>>{{0}, {0}, {1}}));
}

// Two closings of the same period compete for the same consumptions; between them, each chargeable
// customer must end up with one movement.
TEST_P(PeriodClosing, ParallelRunsChargeEachConsumptionOnce) {
    // More customers with consumptions, so that the runs overlap.
    for (int cliente = 2000; cliente < 2030; ++cliente) {
        // FormaPagoID 2 makes these 30 customers chargeable; with 1 or NULL the closing would pass
        // them over.
        run("INSERT INTO Cliente (ClienteID, Nombre, FormaPagoID, PlazoPago) VALUES (" + std::to_string(cliente) +
            ", 'PARALELO', 2, 0)");
        run("INSERT INTO Consumo (ConsumoID, ClienteID, Ejercicio, Periodo, Importe, Facturado) VALUES (" +
            std::to_string(cliente) + ", " + std::to_string(cliente) + ", 2026, 3, 10, 0)");
    }
    // Each thread writes its own element, and both are read only after the joins, so no lock is
    // needed.
    bool results[2] = {};
    std::thread runs[2];
    for (int i = 0; i < 2; ++i)
        runs[i] = std::thread([&, i] {
            // The operation is called directly, each thread with its own context, instead of
            // through the fixture's proxy.
            runtime::CallContext call = context();
            results[i] = CierrePeriodo(call, 3, 2026, 7);
        });
    for (auto& t : runs) t.join();
    // Which run charges which customer is open. One run may find nothing left and return False, so
    // at least one True is all that can be asked.
    EXPECT_TRUE(results[0] || results[1]);
    // Each customer charged once, with exactly its consumptions.
    EXPECT_EQ(numbers("SELECT ClienteID, COUNT(*) AS n FROM Movimiento WHERE TipoMovimientoID = 'CRR' "
                      "GROUP BY ClienteID HAVING COUNT(*) > 1"),
              (std::vector<std::vector<double>>{}));
    // 300.30 + 40.05 + 30 customers at 10 each = 640.35. Together with the check above, the total
    // shows that no consumption was charged twice or left out. Compared with a tolerance because
    // it is a sum of floating-point numbers.
    EXPECT_NEAR(number("SELECT ROUND(SUM(Cargo), 4) AS s FROM Movimiento WHERE TipoMovimientoID = 'CRR'"),
                300.30 + 40.05 + 30 * 10, 1e-9);
    // Limited to the added customers, since some of the consumptions from SetUp rightly stay at 0.
    EXPECT_EQ(number("SELECT COUNT(*) AS n FROM Consumo WHERE Periodo = 3 AND Ejercicio = 2026 AND Facturado = 0 "
                     "AND ClienteID >= 2000"),
              0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, PeriodClosing, testing::kBothDrivers, testing::driver_case_name);

// Receipt 1 of the fixture (customer 107, movement 3, a balance line) and a second receipt with
// a balance line of its own.
class ReceiptCancellation : public testing::ReceivablesTest {
protected:
    void SetUp() override {
        ReceivablesTest::SetUp();
        if (IsSkipped()) return;
        // The second receipt belongs to the same customer, so a deletion that went by customer
        // instead of by receipt would be noticed.
        run("INSERT INTO Recibo (ReciboID, Folio, Importe, MovimientoID, ClienteID) VALUES (2, 2, 300, 5, 107)");
        run("INSERT INTO SaldoDocumento (SaldoDocumentoID, Cargo, Abono, Referencia, ClienteID, MovimientoID, ReciboID) "
            "VALUES (2, 0, 300, 'RECIBO 2', 107, 2, 2)");
    }

    // Only ReciboID is filled in; what the log row holds about the receipt must therefore come
    // from the database. The last argument is the user who cancels.
    Z_TRespuestaGenerica cancel(int recibo_id) {
        Z_TReciboDatos recibo;
        recibo.ReciboID = recibo_id;
        return *proxy().ReciboEditar(recibo, 0, fixture::kUsuarioSinTarjeta);
    }

    // Receipt 1, movement 3, receipt 1's balance lines, the log rows.
    std::vector<double> state() const {
        // Reads {1, 1, 1, 0} before a cancellation and {0, 0, 0, 1} after a successful one; a
        // mixture would mean that it was carried out in part.
        return {number("SELECT COUNT(*) AS n FROM Recibo WHERE ReciboID = 1"),
                number("SELECT COUNT(*) AS n FROM Movimiento WHERE MovimientoID = 3"),
                number("SELECT COUNT(*) AS n FROM SaldoDocumento WHERE ReciboID = 1"),
                number("SELECT COUNT(*) AS n FROM BitacoraRecibo")};
    }
};

TEST_P(ReceiptCancellation, CancelsWithALogRowThenIsNotFound) {
    const Z_TRespuestaGenerica hecho = cancel(fixture::kRecibo);
    EXPECT_TRUE(hecho.Auth->Accepted);
    EXPECT_EQ(hecho.Auth->Codigo, 0);
    EXPECT_EQ(hecho.Auth->Mensaje, "");
    EXPECT_EQ(state(), (std::vector<double>{0, 0, 0, 1}));
    EXPECT_EQ(number("SELECT COUNT(*) AS n FROM SaldoDocumento WHERE ReciboID = 2"), 1);  // another receipt's line
    EXPECT_EQ(number("SELECT COUNT(*) AS n FROM Recibo WHERE ReciboID = 2"), 1);

    // UsuarioID 1 is the receipt's own user and UsuarioCancelacionID 4 the one who cancelled.
    // MovimientoID 3 is kept in the log although that movement is gone.
    EXPECT_EQ(numbers("SELECT BitacoraReciboID, Folio, Importe, UsuarioID, ClienteID, EstacionID, UsuarioCancelacionID, "
                      "MovimientoID FROM BitacoraRecibo"),
              (std::vector<std::vector<double>>{{1000, 1, 500, 1, 107, 1, 4, 3}}));
    EXPECT_EQ(texts("SELECT Cheque, Referencia FROM BitacoraRecibo"),
              (std::vector<std::vector<std::string>>{{"CH-001", "RECIBO 1"}}));
    // The first two dates are copied from the receipt; FechaServidor is the time of the
    // cancellation.
    EXPECT_EQ(dates("SELECT FechaCaptura, FechaMovimiento, FechaServidor FROM BitacoraRecibo"),
              (std::vector<std::vector<double>>{{ole(2026, 6, 5, 10), ole(2026, 6, 5), ole(2026, 6, 15, 10, 30)}}));

    // Cancelling again is answered with code 3 and must not add a second log row.
    const Z_TRespuestaGenerica otra_vez = cancel(fixture::kRecibo);
    EXPECT_FALSE(otra_vez.Auth->Accepted);
    EXPECT_EQ(otra_vez.Auth->Codigo, 3);
    EXPECT_EQ(otra_vez.Auth->Mensaje, "ERROR: El recibo especificado no fue encontrado");
    EXPECT_EQ(number("SELECT COUNT(*) AS n FROM BitacoraRecibo"), 1);
}

// A trigger refuses to delete balance lines, so the cancellation fails partway. Receipt, movement
// and line must all remain and no log row may be left behind.
TEST_P(ReceiptCancellation, FailedDeletionWritesNothing) {
    if (GetParam() == data::Driver::SQLite) {
        // SQLite takes the failing statement in the trigger's body; PostgreSQL needs a function,
        // created before the trigger that names it.
        run("CREATE TRIGGER NoBorrar BEFORE DELETE ON SaldoDocumento BEGIN SELECT RAISE(ABORT, 'no'); END");
    } else {
        run("CREATE FUNCTION no_borrar() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'no'; END $$");
        run("CREATE TRIGGER NoBorrar BEFORE DELETE ON SaldoDocumento FOR EACH ROW EXECUTE FUNCTION no_borrar()");
    }
    const Z_TRespuestaGenerica fallo = cancel(fixture::kRecibo);
    EXPECT_FALSE(fallo.Auth->Accepted);
    EXPECT_EQ(fallo.Auth->Codigo, 2);
    EXPECT_EQ(fallo.Auth->Mensaje, "ERROR: Se encontro un error al tratar de eliminar los registros");
    EXPECT_EQ(state(), (std::vector<double>{1, 1, 1, 0}));
    // The journal's key was drawn apart from the transaction on PostgreSQL and stays used.
    EXPECT_EQ(counter("BitacoraReciboID"), GetParam() == data::Driver::PostgreSQL ? 1001 : 1000);
}

// Both calls go for the same receipt at once; one must win and the other must find it gone.
TEST_P(ReceiptCancellation, ParallelCancellationsLogOnce) {
    Z_TRespuestaGenerica results[2];
    std::thread calls[2];
    for (int i = 0; i < 2; ++i)
        calls[i] = std::thread([&, i] {
            runtime::CallContext call = context();
            Z_TReciboDatos recibo;
            recibo.ReciboID = fixture::kRecibo;
            results[i] = ReciboEditar(call, recibo, 0, fixture::kUsuarioSinTarjeta);
        });
    for (auto& t : calls) t.join();
    // Either call may win, so the codes are sorted before comparing: 0 for the one that cancelled,
    // 3 for the one that found no receipt.
    std::vector<int> codigos = {results[0].Auth->Codigo, results[1].Auth->Codigo};
    std::sort(codigos.begin(), codigos.end());
    EXPECT_EQ(codigos, (std::vector<int>{0, 3}));
    EXPECT_EQ(state(), (std::vector<double>{0, 0, 0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, ReceiptCancellation, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::receivables
