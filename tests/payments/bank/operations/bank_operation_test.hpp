/*
 * Points each test's server at bridge_ through the options' prepare callback, and writes
 * kEstacion's settings file once the base class has set the server up. A test then builds its
 * parameters with request and calls an operation; rows and bank_consumptions read back what it
 * stored, and sent counts what reached the bridge. The helpers that touch the database each take a
 * context of their own for the one statement they run.
 */
#pragma once
// What the tests of the bank card operations share: a server per driver whose bank bridge is a
// loopback stand-in, the station's settings file, and the rows the operations leave in Bancaria
// and Consumo.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "payments/bank/operations/bank_operation_support.hpp"
#include "platform/data/connection.hpp"
#include "platform/system/text_file.hpp"
#include "standins/bank_bridge_standin.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::payments::bank {

inline constexpr std::int32_t kEstacion = fixture::kEstacionIVA16;
inline constexpr const char* kTarjeta = "4111111111111111";

struct StoredBancaria {
    std::int32_t BancariaID = 0;
    std::string TipoTransaccion, PaywResult, AuthCode, TextResult, Tarjeta, RefNoControl;
    bool Cancelada = false, Cerrada = false;
    double Importe = 0;
    std::string Referencia, NoControl;
    std::int32_t TramaID = 0;
};

struct StoredConsumo {
    std::int32_t VehiculoID = 0, ProductoID = 0, SecuenciaVenta = 0;
    double Importe = 0, Cantidad = 0;
    std::string Serie, Tarjeta;
};

// The lines that reached the server's failure report because no log could take them.
class UnwrittenLines {
public:
    // Locked because a server may report a line while the test's own thread is reading the list.
    void add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // Returns a copy made under the lock, so the caller can walk it while further lines are added.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class BankOperationTest : public testing::OperationTest {
protected:
    // The callback captures the address and a share of unwritten_ by value, not this. Copies of
    // the options therefore work for further servers, as in BankCrash, which wraps prepare, and
    // all those servers report to the same list.
    testing::ServerOptions options() const override {
        testing::ServerOptions options = OperationTest::options();
        const std::string address = bridge_.address();
        const auto unwritten = unwritten_;
        options.prepare = [address, unwritten](runtime::ServerEnvironment& environment) {
            environment.configuration->EscribeINI("BancoPuente", address);
            environment.configuration->EscribeINI("BancoPuenteSecreto", testing::BankBridgeStandIn::kSecret);
            environment.report_unwritten = [unwritten](const std::string& line) { unwritten->add(line); };
        };
        return options;
    }
    void SetUp() override {
        OperationTest::SetUp();
        // A skip in the base's SetUp returns from that function only, so it is checked here before
        // server() is used.
        if (IsSkipped()) return;
        write_station_file(kEstacion, "7001\r\nusuario\r\nclave\r\nT9\r\nPRD\r\n900\r\n<FORMATO>\r\nESTACION 1\r\n<FORMATO/>\r\n");
    }
    void write_station_file(std::int32_t estacion, const std::string& content) const {
        text_file::write_atomically(server().home().file("Banorte_" + std::to_string(estacion) + ".txt"), content);
    }

    // Ordered by BancariaID, which callers rely on: BankCrash takes the first row under a control
    // number as the attempt stored before the request went out.
    std::vector<StoredBancaria> rows() const {
        auto context = this->context();
        auto found = context.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            "SELECT BancariaID, TipoTransaccion, PaywResult, AuthCode, TextResult, Tarjeta, RefNoControl, Cancelada, "
            "Cerrada, Importe, Referencia, NoControl, TramaID FROM Bancaria ORDER BY BancariaID"));
        found.open();
        std::vector<StoredBancaria> out;
        // The initialisers fill StoredBancaria by position, so they follow the order of its
        // members. Swapping two neighbouring texts would still compile and put each value under
        // the other's name.
        for (; !found.eof(); found.next())
            out.push_back({found.as_integer("BancariaID"), found.as_text("TipoTransaccion"),
                           found.as_text("PaywResult"), found.as_text("AuthCode"), found.as_text("TextResult"),
                           found.as_text("Tarjeta"), found.as_text("RefNoControl"), found.as_boolean("Cancelada"),
                           found.as_boolean("Cerrada"), found.as_double("Importe"), found.as_text("Referencia"),
                           found.as_text("NoControl"), found.as_integer("TramaID")});
        return out;
    }
    // Leaves out consumptions of any other series than BANCA, so an empty result means no row of
    // that series, not an empty table.
    std::vector<StoredConsumo> bank_consumptions() const {
        auto context = this->context();
        auto found = context.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            "SELECT VehiculoID, ProductoID, SecuenciaVenta, Importe, Cantidad, Serie, Tarjeta FROM Consumo "
            "WHERE Serie = 'BANCA' ORDER BY ConsumoID"));
        found.open();
        std::vector<StoredConsumo> out;
        for (; !found.eof(); found.next())
            out.push_back({found.as_integer("VehiculoID"), found.as_integer("ProductoID"),
                           found.as_integer("SecuenciaVenta"), found.as_double("Importe"), found.as_double("Cantidad"),
                           found.as_text("Serie"), found.as_text("Tarjeta")});
        return out;
    }
    void execute(const std::string& sql) const {
        auto context = this->context();
        context.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }
    // A missing file and an empty one both give an empty text; a test that must tell them apart
    // has to look at the file itself.
    std::string home_file(const std::string& name) const {
        const std::string path = server().home().file(name);
        return std::filesystem::exists(path) ? text_file::read_all(path) : std::string();
    }

    // A request of the three bank operations as the tests' standard magnetic-stripe sale at pump 4.
    template <class Params>
    static Params request(std::string tipo, std::string no_control, double total) {
        // Only fields common to the three parameter types may be set here, or the template stops
        // compiling for one of them. The Consumo_ fields are left to the caller for that reason.
        Params p;
        p.TipoTransaccion = std::move(tipo);
        p.NoControl = std::move(no_control);
        p.Total = total;
        p.EstacionID = kEstacion;
        p.Track2 = "4111111111111111=2512";
        p.PosEntryMode = "BANDA";
        // The same sequence for each request; a test whose attempts must not affect one another
        // gives each its own, as BankCrash::transaction does.
        p.TramaID = 501;
        p.TurnoID = 3;
        p.BombaID = 4;
        p.Despachador = "ANA";
        p.Tarjeta = kTarjeta;
        p.Fecha = to_ole_date(testing::fixture_today());
        return p;
    }

    // How many transactions the bank was sent with this command.
    std::size_t sent(const std::string& command) const {
        std::size_t found = 0;
        // The closing & keeps a command from matching a longer one that starts with it. Each body
        // adds 0 or 1, however often the text occurs in it.
        for (const auto& body : bridge_.transactions())
            found += body.find("CMD_TRANS=" + command + "&") != std::string::npos;
        return found;
    }

    testing::BankBridgeStandIn bridge_;
    // Shared with the callback because this class's members are destroyed before those of
    // OperationTest.
    std::shared_ptr<UnwrittenLines> unwritten_ = std::make_shared<UnwrittenLines>();
};

}  // namespace zelvantas::payments::bank
