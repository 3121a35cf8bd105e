// Recording consumptions: the rows the inserts write, the company-debit row, the system log, the
// consumption e-mail and the two logs, on both databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <thread>

#include "consumption_test_support.hpp"

namespace zelvantas::operations::consumption {
namespace {

namespace fixture = zelvantas::fixture;
using LibraryZelvantas::TConsumo;
using testing::StoredConsumo;

// The clock of the test server stands still, so the stamp (day, month, year) can be compared as
// text in each log line.
constexpr const char* kStamp = "15-06-26 10:30:00";

// The timing log is compared as one text, so the line is built complete, down to the blank before
// the line break.
std::string timing_line(std::int32_t estacion, std::int32_t secuencia) {
    return std::string(kStamp) + " -> Consumo Manual Tarjeta LIQ - EstacionID: " + std::to_string(estacion) +
           " | TramaID: " + std::to_string(secuencia) + " | Tiempo Estimado: 0 \r\n";
}

// With the company debit on and consumption e-mails sent to the stand-in.
class GuardarConsumoTest : public testing::ConsumptionTest {
protected:
    testing::ServerOptions options() const override {
        auto options = ConsumptionTest::options();
        options.configure = [](runtime::TServerDataModule& module) {
            module.DebitoEmpresa = "S";
            module.EnviaMailConsumo = true;
        };
        options.prepare = [this](runtime::ServerEnvironment& environment) {
            testing::send_mail_to(environment, mail_.port());
        };
        return options;
    }

    // Reads the rows in key order, as station, shift, customer, option and text. Sistema is
    // checked on the spot and not returned, since each row read in these tests must have 2 there.
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::string>> system_log() const {
        auto context = this->context();
        auto rows = context.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            "SELECT Sistema, EstacionID, TurnoID, ClienteID, OpcionID, Mensaje FROM BitacoraSistema "
            "ORDER BY BitacoraSistemaID"));
        rows.open();
        std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::string>> found;
        for (; !rows.eof(); rows.next()) {
            EXPECT_EQ(rows.as_integer("Sistema"), 2);
            found.emplace_back(rows.as_integer("EstacionID"), rows.as_integer("TurnoID"), rows.as_integer("ClienteID"),
                               rows.as_integer("OpcionID"), rows.as_text("Mensaje"));
        }
        return found;
    }

    // The number the counter `campo` gives next.
    std::int32_t next_key(const std::string& campo) const {
        // Reads the counter without drawing from it, so that looking does not change what the next
        // sale gets. The Folio column holds the number to be given next, not the last one given.
        auto context = this->context();
        auto row = context.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test", "SELECT Folio FROM Folio WHERE Campo = '" + campo + "'"));
        return row.open().as_integer("Folio");
    }

    testing::MailStandIn mail_;
};

// Runs the cases on one server without clearing between them, so keys, log rows and timing lines
// pile up. What is expected piles up beside them, and the logs are compared whole at the end,
// which also catches a row too many.
TEST_P(GuardarConsumoTest, RecordsEachKindOfSaleColumnByColumn) {
    const std::string veinte = std::string(fixture::kReferenciaActiva) + "ABCD";
    // Rendimiento from the latest fuel load (odometer 10300; the later non-fuel load is ignored).
    const double rendimiento = 9.969;  // (10500 - 10300) / 20.0625
    struct Case {
        const char* name;
        void (*change)(TConsumo&);
        std::vector<StoredConsumo> rows;  // ConsumoID relative to the first key of the case
        // -2 stands for no row because 0 and -1 are customers that a log row here really carries.
        std::int32_t log_cliente;         // the system-log row's customer; -2: no row
        bool mail;
    };
    // The quantity 20.0625 is stored as 20.063 and the amount 100.125 as 100.13: these ties round
    // up. The performance divides by the unrounded quantity. At the edge, -2147483647 - 10300 =
    // -2147493947 does not fit 32 bits and needs a wider type; divided by 20.0625 it gives
    // -107040196.735, which 20.063 would not. The missing vehicle counts from odometer 0: 10500 /
    // 20.0625 = 523.364. The stored owner is 9000, not the 9100 of the record.
    const Case cases[] = {
        {"card sale", [](TConsumo&) {},
         {{0, 777, "CT", fixture::kReferenciaActiva, 20.063, 100.13, rendimiento, 9000, 100, 1001, 0, 0, 0}}, 100, true},
        {"an odometer at the type's edge", [](TConsumo& c) { c.Kilometraje = -2147483647; },
         {{0, 777, "CT", fixture::kReferenciaActiva, 20.063, 100.13, -107040196.735, 9000, 100, 1001, 0, 0, 0}}, 100,
         true},
        {"customer 0 takes the vehicle's", [](TConsumo& c) { c.ClienteID = 0; },
         {{0, 777, "CT", fixture::kReferenciaActiva, 20.063, 100.13, rendimiento, 9000, 100, 1001, 0, 0, 0}}, 0, true},
        {"customer 0 of a missing vehicle", [](TConsumo& c) { c.ClienteID = 0, c.VehiculoID = fixture::kVehiculoInexistente, c.Serie = "X"; },
         {{0, 777, "X", fixture::kReferenciaActiva, 20.063, 100.13, 523.364, 9000, 0, 9999, 0, 0, 0}}, -2, false},
        {"customer -1 is the bank customer; a coupon", [](TConsumo& c) { c.ClienteID = -1, c.Serie = "CV"; },
         {{0, 777, "CV", fixture::kReferenciaActiva, 20.063, 100.13, rendimiento, 9000, 1, 1001, 0, 0, 0}}, -1, false},
        {"ticket -1 is drawn", [](TConsumo& c) { c.SecuenciaVenta = -1, c.Serie = "CV"; },
         {{0, 1000, "CV", fixture::kReferenciaActiva, 20.063, 100.13, rendimiento, 9000, 100, 1001, 0, 0, 0}}, 100, false},
        {"card text of 20 is cut", [](TConsumo& c) { c.Tarjeta = std::string(fixture::kReferenciaActiva) + "ABCD", c.Serie = "EXT"; },
         {{0, 777, "EXT", fixture::kReferenciaActiva, 20.063, 100.13, rendimiento, 9000, 100, 1001, 0, 0, 0}}, -2, false},
        {"no quantity: no performance", [](TConsumo& c) { c.Cantidad = 0, c.Serie = "P"; },
         {{0, 777, "P", fixture::kReferenciaActiva, 0, 100.13, 0, 9000, 100, 1001, 0, 0, 0}}, -2, false},
        {"no vehicle: no performance", [](TConsumo& c) { c.VehiculoID = 0, c.Serie = "P"; },
         {{0, 777, "P", fixture::kReferenciaActiva, 20.063, 100.13, 0, 9000, 100, 0, 0, 0, 0}}, -2, false},
        {"audited card: the company's debit row", [](TConsumo& c) {
             // The card is what brings the second row: same ticket, card and amounts, but for the
             // company's customer 900 and vehicle 9001, under the next key.
             c.Tarjeta = fixture::kReferenciaSinCredito, c.ClienteID = fixture::kClienteSinCredito,
             c.VehiculoID = fixture::kVehiculoSinCredito, c.Kilometraje = 0, c.Serie = "P"; },
         {{0, 777, "P", fixture::kReferenciaSinCredito, 20.063, 100.13, 0, 9000, 105, 1019, 0, 0, 0},
          {1, 777, "P", fixture::kReferenciaSinCredito, 20.063, 100.13, 0, 9000, 900, 9001, 0, 0, 0}}, -2, false},
    };
    // Keys are given without gaps: the tenth case starts at 1009 and has its debit row at 1010.
    // The drawn ticket of the sixth case is 1000 although its key is 1005, because tickets have a
    // counter of their own.
    std::int32_t next_key = fixture::kPrimerFolio;
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::string>> expected_log;
    std::vector<std::pair<std::int32_t, std::int32_t>> expected_mail;  // customer, consumption
    std::string expected_timing;
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TConsumo consumo = testing::sale();
        c.change(consumo);
        EXPECT_TRUE(proxy().GuardarConsumo(consumo));
        const auto rows = new_consumptions();
        ASSERT_EQ(rows.size(), seen + c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            StoredConsumo expected = c.rows[i];
            expected.ConsumoID += next_key;
            EXPECT_EQ(rows[seen + i], expected);
        }
        // Serie CT gives option 6 and CV option 7; the other series here write no row. The
        // customer is the one sent: 0 and -1 stay as they are in the log, though the sales are
        // stored under 100 and 1.
        if (c.log_cliente != -2) {
            const bool tarjeta = consumo.Serie == "CT";
            expected_log.emplace_back(1, 2, c.log_cliente, tarjeta ? 6 : 7,
                                      std::string(tarjeta ? "Registro de consumo CT" : "Registro de consumo cupón") +
                                          ". Ticket " + std::to_string(consumo.SecuenciaVenta) +
                                          " [REF-777] en Liquidación. UsuarioID (2)");
        }
        // Of these cases only the CT sales are mailed. The request too names the customer as sent,
        // so one sale stored under 100 goes out with customer 0.
        if (c.mail) expected_mail.emplace_back(consumo.ClienteID, next_key);
        // The ticket is logged as sent: the drawn one appears as -1 here and in the system log.
        expected_timing += timing_line(1, consumo.SecuenciaVenta);
        next_key += static_cast<std::int32_t>(c.rows.size());
        seen = rows.size();
    }
    EXPECT_EQ(system_log(), expected_log);
    EXPECT_EQ(log(kTimingLog), expected_timing);
    EXPECT_EQ(log(kErrorLog), "");

    server().environment().mail->wait_until_idle();  // each request has had its answer
    auto requests = mail_.requests();
    std::sort(requests.begin(), requests.end(), [](const auto& a, const auto& b) { return a.ConsumoID < b.ConsumoID; });
    ASSERT_EQ(requests.size(), expected_mail.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].ClienteID, expected_mail[i].first);
        EXPECT_EQ(requests[i].VehiculoID, fixture::kVehiculoActivo);
        EXPECT_EQ(requests[i].ConsumoID, expected_mail[i].second);
        // The address of customer 100; customer 0 has none.
        EXPECT_EQ(requests[i].Correo, expected_mail[i].first == fixture::kClienteActivo ? "flota@example.com" : "");
    }
}

// Calls the operation in this process instead of through the proxy, because the change is made in
// the record passed by reference.
TEST_P(GuardarConsumoTest, TheDebitStepSetsAuditadoInTheCallersRecord) {
    auto context = this->context();
    TConsumo audited = testing::sale();
    audited.Tarjeta = fixture::kReferenciaSinCredito;
    audited.Serie = "P";
    ASSERT_TRUE(GuardarConsumo(context, audited));
    EXPECT_EQ(audited.Auditado, 1);
    TConsumo plain = testing::sale();
    plain.Serie = "P";
    // Starts from 1 to show that the step also clears the mark for a card that is not audited. The
    // row is written before the step and so keeps the 1.
    plain.Auditado = 1;
    ASSERT_TRUE(GuardarConsumo(context, plain));
    EXPECT_EQ(plain.Auditado, 0);
    // The debit row keeps the first row's Auditado (the record's, before the step).
    const auto rows = new_consumptions();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Auditado, 0);
    EXPECT_EQ(rows[1].ClienteID, fixture::kClienteEmpresa);
    EXPECT_EQ(rows[1].Auditado, 0);
    EXPECT_EQ(rows[2].Auditado, 1);
}

TEST_P(GuardarConsumoTest, AFailedInsertOrDebitRowLeavesNothing) {
    // A row that already holds the key the insert draws next makes that insert fail.
    const struct {
        const char* name;
        // Taking 1000 stops the sale's own row. Taking 1001 lets that row in and stops the debit
        // row, and then the sale's row must be undone as well.
        std::int32_t taken_key;
        const char* card;
        const char* error;
    } cases[] = {
        {"first row", fixture::kPrimerFolio, fixture::kReferenciaActiva,
         " -> Consumo Manual Tarjeta LIQ - EstacionID: 1 | TramaID: 777 | Referencia: 000190******1001 ( "},
        {"debit row", fixture::kPrimerFolio + 1, fixture::kReferenciaSinCredito,
         " -> Consumo Manual Tarjeta LIQ - Movimiento Debito - EstacionID: 1 | TramaID: 777 | Referencia: "
         "000590******1019 ( "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        execute("DELETE FROM Consumo WHERE ConsumoID >= 1000");
        // Puts the counter back, so that each case draws 1000 first and meets the planted key as
        // intended. The rows and logs of the case before are removed for the same reason.
        execute("UPDATE Folio SET Folio = 1000 WHERE Campo = 'ConsumoID'");
        execute("INSERT INTO Consumo (ConsumoID, SecuenciaVenta) VALUES (" + std::to_string(c.taken_key) + ", 1)");
        std::remove(server().home().file(kErrorLog).c_str());
        std::remove(server().home().file(kTimingLog).c_str());
        TConsumo consumo = testing::sale();
        consumo.Tarjeta = c.card;
        EXPECT_FALSE(proxy().GuardarConsumo(consumo));
        const auto rows = new_consumptions();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].SecuenciaVenta, 1);  // only the row that held the key
        const std::string error = log(kErrorLog);
        // Only the start and the end are compared: between the brackets stands the cause, whose
        // wording depends on the database. The card shows just its first six and last four digits.
        EXPECT_EQ(error.substr(0, std::string(kStamp).size() + std::string(c.error).size()), kStamp + std::string(c.error));
        EXPECT_TRUE(error.ends_with(" ) \r\n")) << error;
        // The timing line is written for a failed sale too.
        EXPECT_EQ(log(kTimingLog), timing_line(1, 777));
        EXPECT_TRUE(system_log().empty());
        // On SQLite the keys drawn go back with the sale; PostgreSQL's draws stay used.
        if (GetParam() == data::Driver::SQLite) {
            EXPECT_EQ(next_key("ConsumoID"), 1000);
        }
    }
    mail_.stop();
    // These sales have Serie CT, which is mailed when it succeeds, so an empty list means that a
    // failed sale sends nothing.
    EXPECT_TRUE(mail_.requests().empty());
}

// A ticket whose amount no money column holds is refused by every way in with the line that
// GuardarConsumo writes for it, and nothing stored.
TEST_P(GuardarConsumoTest, ARefusedTicketIsLoggedAlikeByEveryWayIn) {
    TConsumo consumo = testing::sale();
    // NaN gets past a plain range check, as the ordered comparisons with it are all false, so it
    // has to be looked for as such.
    consumo.Importe = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::function<bool()> record;
    } ways[] = {
        {"GuardarConsumo", [&] { return proxy().GuardarConsumo(consumo); }},
        {"TarjetaConsumo", [&] { return proxy().TarjetaConsumo(fixture::kReferenciaActiva, consumo); }},
        {"AgregaSecuencias", [&] {
             LibraryZelvantas::aConsumo batch;
             batch.push_back(consumo);
             EXPECT_TRUE(proxy().AgregaSecuencias(batch));  // the batch goes on past the ticket
             // The batch's own answer is true, so the lambda returns false in its place; what
             // shows the refusal is the log line and the empty table.
             return false;
         }},
    };
    std::string guardar_consumo_line;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        std::remove(server().home().file(kErrorLog).c_str());
        EXPECT_FALSE(way.record());
        const std::string line = log(kErrorLog);
        EXPECT_TRUE(line.starts_with(kStamp + std::string(" -> Consumo Manual Tarjeta LIQ - EstacionID: 1 | TramaID: 777 "
                                                          "| Referencia: 000190******1001 ( Importe ")))
            << line;
        if (guardar_consumo_line.empty()) guardar_consumo_line = line;
        EXPECT_EQ(line, guardar_consumo_line);
    }
    EXPECT_TRUE(new_consumptions().empty());
}

TEST_P(GuardarConsumoTest, AFailedSystemLogRowStillRecordsTheSale) {
    // Key 1000 is the first the system log draws, so its insert fails while the sale goes on.
    execute("INSERT INTO BitacoraSistema (BitacoraSistemaID, Sistema, Mensaje) VALUES (1000, 2, 'TOMADO')");
    EXPECT_TRUE(proxy().GuardarConsumo(testing::sale()));
    EXPECT_EQ(new_consumptions().size(), 1u);
    EXPECT_EQ(system_log().size(), 1u);  // the row that held the key
    // This is the consumption error log; the cause of a failed system-log row goes to the server's
    // error log instead.
    EXPECT_EQ(log(kErrorLog), "");
}

TEST_P(GuardarConsumoTest, GuardarConsumo2AnswersTheKeyAndKeepsTheRecordsValues) {
    auto context = this->context();
    TConsumo consumo = testing::sale();
    // Goes into the column AuthCode; the row's own FacturaID stays 0.
    consumo.FacturaID = 123;  // the load's authorisation code
    consumo.Tarjeta = std::string(fixture::kReferenciaActiva) + "ABCD";
    const auto result = GuardarConsumo2(context, consumo);
    EXPECT_TRUE(result.Auth->Accepted);
    EXPECT_EQ(result.Auth->Codigo, 0);
    EXPECT_EQ(result.ConsumoID, 1000);
    EXPECT_EQ(result.ClienteID, 100);
    EXPECT_EQ(result.VehiculoID, 1001);
    EXPECT_EQ(result.Rendimiento, 9.969);
    // The answer has the card text at its full 20 characters, while the row below holds it cut to
    // 16.
    EXPECT_EQ(result.Referencia, consumo.Tarjeta);

    TConsumo debito = testing::sale();
    // Here this text in Referencia asks for the debit row, where GuardarConsumo goes by the card.
    debito.Referencia = "DEBITO";
    debito.ClienteID = 0;  // taken as it is
    const auto with_debit = GuardarConsumo2(context, debito);
    EXPECT_TRUE(with_debit.Auth->Accepted);
    // Two things differ from GuardarConsumo: customer 0 is not replaced by the vehicle's 100, and
    // the owner stays the record's 9100 instead of becoming 9000.
    EXPECT_EQ(new_consumptions(),
              (std::vector<StoredConsumo>{
                  {1000, 777, "CT", fixture::kReferenciaActiva, 20.063, 100.13, 9.969, 9100, 100, 1001, 0, 0, 123},
                  {1001, 777, "CT", fixture::kReferenciaActiva, 20.063, 100.13, 9.969, 9100, 0, 1001, 0, 0, 0},
                  {1002, 777, "CT", fixture::kReferenciaActiva, 20.063, 100.13, 9.969, 9100, 900, 9001, 0, 0, 0}}));
    // No timing line, system-log row or e-mail.
    EXPECT_EQ(log(kTimingLog), "");
    EXPECT_TRUE(system_log().empty());
}

TEST_P(GuardarConsumoTest, GuardarConsumo2FailuresAreCodesAndLeaveNothing) {
    constexpr const char* kSaleRow = " -> Consumo Tarjeta - EstacionID: 1 | TramaID: 777 | Referencia: 000190******1001 ( ";
    constexpr const char* kDebitRow =
        " -> Consumo Tarjeta - Movimiento Debito - EstacionID: 1 | TramaID: 777 | Referencia: 000190******1001 ( ";
    // The sale's key is drawn first, the debit row's next; the rows go in by ClienteID, so with
    // the company before the card's customer the debit row goes in first. The failure names the
    // row that failed either way.
    const struct {
        std::int32_t empresa, cliente, taken_key, codigo;
        const char* error;
    } cases[] = {
        {fixture::kClienteEmpresa, fixture::kClienteActivo, fixture::kPrimerFolio, 1, kSaleRow},
        {fixture::kClienteEmpresa, fixture::kClienteActivo, fixture::kPrimerFolio + 1, 2, kDebitRow},
        {fixture::kClienteActivo, fixture::kClienteSinCredito, fixture::kPrimerFolio, 1, kSaleRow},
        {fixture::kClienteActivo, fixture::kClienteSinCredito, fixture::kPrimerFolio + 1, 2, kDebitRow},
    };
    auto context = this->context();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.empresa) + " / " + std::to_string(c.codigo));
        // The company's customer decides the order. With 900 against 100 the sale goes in first;
        // with 100 against 105 the debit row does. So in the third case the debit row is already
        // in under 1001 when the sale fails on 1000, and it has to be taken out again.
        execute("UPDATE Estacion SET ClienteID = " + std::to_string(c.empresa) + " WHERE EstacionID = 1");
        execute("DELETE FROM Consumo WHERE ConsumoID >= 1000");
        execute("UPDATE Folio SET Folio = 1000 WHERE Campo = 'ConsumoID'");
        execute("INSERT INTO Consumo (ConsumoID, SecuenciaVenta) VALUES (" + std::to_string(c.taken_key) + ", 1)");
        std::remove(server().home().file(kErrorLog).c_str());
        TConsumo consumo = testing::sale();
        consumo.ClienteID = c.cliente;
        consumo.Referencia = "DEBITO";
        const auto result = GuardarConsumo2(context, consumo);
        EXPECT_FALSE(result.Auth->Accepted);
        EXPECT_EQ(result.Auth->Codigo, c.codigo);
        EXPECT_FALSE(result.Auth->Mensaje.empty());
        EXPECT_EQ(new_consumptions().size(), 1u);
        const std::string error = log(kErrorLog);
        EXPECT_EQ(error.substr(0, std::string(kStamp).size() + std::string(c.error).size()), kStamp + std::string(c.error));
        EXPECT_TRUE(error.ends_with(" ) \r\n")) << error;
    }
}

TEST_P(GuardarConsumoTest, AFailedSaleLeavesTheCallersTransactionUsable) {
    execute("INSERT INTO Consumo (ConsumoID, SecuenciaVenta) VALUES (1000, 1)");
    auto context = this->context();
    // The transaction is open before the sale, so GuardarConsumo2 has to undo its own part alone.
    // After an error PostgreSQL refuses further statements in a transaction until it is rolled
    // back, at least to a savepoint; without that the second sale and the log row would fail too.
    runtime::Transaction caller(context);
    EXPECT_EQ(GuardarConsumo2(context, testing::sale()).Auth->Codigo, 1);  // the key 1000 is taken
    // On SQLite its draw went with it: the caller moves the counter past the taken key and goes on.
    // On PostgreSQL the key was drawn apart from the transaction and stays used: the next is 1001.
    if (GetParam() == data::Driver::SQLite)
        context.connection()
            .command(data::SchemaItem::from_text(data::ItemKind::Command, "test",
                                                 "UPDATE Folio SET Folio = 1001 WHERE Campo = 'ConsumoID'"))
            .execute();
    EXPECT_TRUE(GuardarConsumo2(context, testing::sale()).Auth->Accepted);
    RegistraBitacora(context, 2, 1, 2, 100, 5, "Consumo retirado");
    caller.commit();
    const auto rows = new_consumptions();
    ASSERT_EQ(rows.size(), 2u);
    // Both databases reach 1001, one by the moved counter and the other by the draw that stayed
    // used.
    EXPECT_EQ(rows[1].ConsumoID, 1001);
    EXPECT_EQ(system_log(), (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::string>>{
                                {1, 2, 100, 5, "Consumo retirado"}}));
}

TEST_P(GuardarConsumoTest, ABankCardSaleHasItsFixedFields) {
    auto context = this->context();
    // The record arrives with values that must not be taken over, and the checks below show what
    // replaces them: tax 13.81 becomes 16, odometer 10500 and user 2 become 0, owner 9100 becomes
    // 9000 and "M" becomes "A".
    TConsumo consumo = testing::sale();
    consumo.Tarjeta = "4111111111111111";
    // The amount includes the tax: 116 / 1.16 = 100, which leaves 16.
    consumo.Importe = 116;
    consumo.Cantidad = 1;
    // The time of day is there to be dropped: FechaMovimiento keeps the date alone, and year,
    // month and day are also stored apart.
    consumo.FechaCarga = to_ole_date({2026, 6, 14, 18, 45, 10, 0});
    consumo.Serie = "B";
    ASSERT_TRUE(GuardarConsumoBancaria(context, consumo));
    auto rows = context.connection().dataset(data::SchemaItem::from_text(
        data::ItemKind::Dataset, "test",
        "SELECT Tarjeta, ImpuestoImporte, ImpuestoPorcentaje, FechaMovimiento, Ejercicio, Periodo, Dia, "
        "ManualAutomatico, Kilometraje, UsuarioID, GasolineroID FROM Consumo WHERE ConsumoID = 1000"));
    rows.open();
    // The row holds the masked card number, never the full one, and the error line further down
    // masks it in the same way.
    EXPECT_EQ(rows.as_text("Tarjeta"), "411111******1111");
    EXPECT_EQ(rows.as_double("ImpuestoImporte"), 16);
    EXPECT_EQ(rows.as_double("ImpuestoPorcentaje"), 16);
    EXPECT_EQ(from_ole_date(rows.as_date_time("FechaMovimiento")), (CivilTime{2026, 6, 14, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::int32_t>({rows.as_integer("Ejercicio"), rows.as_integer("Periodo"),
                                         rows.as_integer("Dia"), rows.as_integer("Kilometraje"),
                                         rows.as_integer("UsuarioID"), rows.as_integer("GasolineroID")}),
              std::vector<std::int32_t>({2026, 6, 14, 0, 0, 9000}));
    EXPECT_EQ(rows.as_text("ManualAutomatico"), "A");

    execute("INSERT INTO Consumo (ConsumoID) VALUES (1001)");
    EXPECT_FALSE(GuardarConsumoBancaria(context, consumo));
    const std::string error = log(kErrorLog);
    const std::string start = std::string(kStamp) + " -> Consumo Bancaria - EstacionID: 1 | TramaID: 777 | Referencia: 411111******1111 ( ";
    EXPECT_EQ(error.substr(0, start.size()), start);
}

TEST_P(GuardarConsumoTest, EnvCorreoConsumoSendsTheCustomersAddress) {
    // The call has no address among its arguments; it is looked up for the customer.
    proxy().EnvCorreoConsumo(2, fixture::kClienteActivo, fixture::kVehiculoActivo, 55);
    server().environment().mail->wait_until_idle();
    const auto requests = mail_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].ConsumoID, 55);
    EXPECT_EQ(requests[0].Correo, "flota@example.com");
}

INSTANTIATE_TEST_SUITE_P(Drivers, GuardarConsumoTest, testing::kBothDrivers, testing::driver_case_name);

// The company debit needs DebitoEmpresa to be exactly "S".
class CompanyDebitSetting : public testing::ConsumptionTest {};

TEST_P(CompanyDebitSetting, OnlyAnUpperCaseSTurnsItOn) {
    for (const char* setting : {"s", "0"}) {
        SCOPED_TRACE(setting);
        // Each setting gets a server of its own, because DebitoEmpresa is set while a server is
        // being configured.
        testing::RunningServer other(GetParam(), {.configure = [&](runtime::TServerDataModule& module) {
                                                      module.DebitoEmpresa = setting;
                                                  },
                                                  .clock = std::make_shared<testing::FixedClock>(testing::fixture_today()),
                                                  .seeded = true});
        // context() belongs to the fixture's server, so the context for the other one is put
        // together by hand on that server's database.
        runtime::CallContext context(other.environment_pointer(),
                                     testing::make_test_pool(other.database(), data::embedded_schema()),
                                     remoting::Guid::generate());
        TConsumo consumo = testing::sale();
        consumo.Tarjeta = fixture::kReferenciaSinCredito;
        consumo.Auditado = 1;
        ASSERT_TRUE(GuardarConsumo(context, consumo));
        EXPECT_EQ(consumo.Auditado, 1);  // untouched
        auto count = context.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test", "SELECT COUNT(*) AS n FROM Consumo WHERE ConsumoID >= 1000"));
        count.open();
        // With "S" this card makes two rows; a single row shows that the debit step did not run.
        EXPECT_EQ(count.as_integer("n"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, CompanyDebitSetting, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::consumption
