#pragma once
// What the consumption tests share: a server on the fleet fixture whose consumption e-mails go to
// a stand-in of the invoicing service, a sale record to start from, the rows the operations wrote
// and the two consumption logs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LibraryFacturacionNET_proxies.hpp"
#include "connectors/mod_facturacion_net.hpp"
#include "connectors/sibling_endpoint.hpp"
#include "operations/consumption/consumption_recording.hpp"
#include "platform/data/schema.hpp"
#include "platform/system/text_file.hpp"
#include "runtime/mail_info_thread.hpp"
#include "standins/mail_standin.hpp"
#include "support/operation_test.hpp"
#include "support/station_load.hpp"
#include "support/test_poll_clock.hpp"

namespace zelvantas::testing {

// The e-mail connector of a server, made from its environment's mail endpoint.
inline void send_mail_to(runtime::ServerEnvironment& environment, unsigned short port) {
    environment.siblings.mail.port = port;
    environment.siblings.mail.poll_clock = std::make_shared<TestPollClock>(std::chrono::seconds(30));
    connectors::ConnectorSettings settings =
        connectors::connector_settings(environment.siblings.mail, connectors::TModFacturacionNET::defaults());
    settings.wall_clock = environment.clock;
    environment.mail = std::make_shared<runtime::MailInfoPool>(
        std::make_shared<connectors::TModFacturacionNET>(settings, environment.logs->path_of("")),
        runtime::error_log(environment.logs, environment.clock));
}

// A fuel load of vehicle 1001 at station 1: 20.0625 litres for 100.125 at odometer 10500, loaded
// on 2026-06-11, before the vehicle's latest fuel load (odometer 10300), so that the sales of a
// test all measure their performance from that one.
inline LibraryZelvantas::TConsumo sale() {
    LibraryZelvantas::TConsumo consumo = station_load(777, "CT", 3, {2026, 6, 11, 8, 0, 0, 0});
    consumo.Turno = 2;
    consumo.Kilometraje = 10500;
    consumo.Referencia = "REF-777";
    consumo.Cantidad = 20.0625;
    consumo.ImpuestoImporte = 13.81;
    consumo.ManualAutomatico = "M";
    consumo.GasolineroID = fixture::kOtroGasolineroID;
    consumo.IEPS = 0.45;
    consumo.UsuarioID = 2;
    return consumo;
}

// A Consumo row as the tests compare it.
struct StoredConsumo {
    std::int32_t ConsumoID, SecuenciaVenta;
    std::string Serie, Tarjeta;
    double Cantidad, Importe, Rendimiento;
    std::int32_t GasolineroID, ClienteID, VehiculoID, Auditado, FacturaID, AuthCode;
    bool operator==(const StoredConsumo&) const = default;
};

inline void PrintTo(const StoredConsumo& r, std::ostream* out) {
    *out << "{" << r.ConsumoID << ", " << r.SecuenciaVenta << ", " << r.Serie << ", " << r.Tarjeta << ", "
         << r.Cantidad << ", " << r.Importe << ", " << r.Rendimiento << ", " << r.GasolineroID << ", " << r.ClienteID
         << ", " << r.VehiculoID << ", " << r.Auditado << ", " << r.FacturaID << ", " << r.AuthCode << "}";
}

class ConsumptionTest : public OperationTest {
protected:
    void SetUp() override {
        LibraryFacturacionNET::register_definition();
        OperationTest::SetUp();
    }

    // Runs SQL of the test's own on the server's database.
    void execute(const std::string& sql) const {
        auto context = this->context();
        context.connection().command(data::SchemaItem::from_text(data::ItemKind::Command, "test", sql)).execute();
    }

    // The consumptions written after the fixture's, by key.
    std::vector<StoredConsumo> new_consumptions() const {
        auto context = this->context();
        auto rows = context.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            "SELECT ConsumoID, SecuenciaVenta, Serie, Tarjeta, Cantidad, Importe, Rendimiento, GasolineroID, "
            "ClienteID, VehiculoID, Auditado, FacturaID, AuthCode FROM Consumo WHERE ConsumoID >= 1000 "
            "ORDER BY ConsumoID"));
        rows.open();
        std::vector<StoredConsumo> found;
        for (; !rows.eof(); rows.next())
            found.push_back({rows.as_integer("ConsumoID"), rows.as_integer("SecuenciaVenta"), rows.as_text("Serie"),
                             rows.as_text("Tarjeta"), rows.as_double("Cantidad"), rows.as_double("Importe"),
                             rows.as_double("Rendimiento"), rows.as_integer("GasolineroID"),
                             rows.as_integer("ClienteID"), rows.as_integer("VehiculoID"), rows.as_integer("Auditado"),
                             rows.as_integer("FacturaID"), rows.as_integer("AuthCode")});
        return found;
    }

    std::string log(const char* name) const {
        const std::string path = server().home().file(name);
        return std::filesystem::exists(path) ? text_file::read_all(path) : std::string();
    }
};

}  // namespace zelvantas::testing
