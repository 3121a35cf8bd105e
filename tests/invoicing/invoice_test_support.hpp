#pragma once
// What the invoicing operation tests share: a server on the fleet fixture with the invoicing
// rows (issuers, series, payment forms), the test seal certificates in its working folder and
// the node service's stand-in; helpers to store an invoice by hand and to read rows back.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "connectors/node/encrypted_channel.hpp"
#include "invoicing/cfd_test_support.hpp"
#include "operations/receivables/receivables_support.hpp"
#include "standins/node_standin.hpp"
#include "support/killed_server.hpp"
#include "support/own_proxy.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::testing {

namespace invoicing_rows {
// Issuers: 1 a valid seal certificate, 2 an expired one.
inline constexpr int kEmisor = 1, kEmisorVencido = 2;
// Series: A CFDI 3.2, B CFD 2.2, C CFDI 3.2 of the expired issuer, V version 3.3, P a path.
inline constexpr int kSerieA = 1, kSerieB = 2, kSerieC = 3, kSerieV = 4, kSerieRuta = 5;
inline constexpr int kCliente = 100;
}  // namespace invoicing_rows

inline connectors::node::NodeChannelSecrets default_node_secrets() {
    return {std::string(connectors::node::kDefaultSendKey), std::string(connectors::node::kDefaultReceiveKey),
            std::string(connectors::node::kDefaultEnvelopePassword)};
}

class InvoicingTest : public ReceivablesTest {
protected:
    ServerOptions options() const override {
        ServerOptions options = ReceivablesTest::options();
        options.configure = [this](runtime::TServerDataModule& module) {
            module.V2Licencia = "LIC-7";
            module.V2Token = "TOKEN-7";
            configure(module);
        };
        options.prepare = [this](runtime::ServerEnvironment& environment) {
            environment.working_folder = folder_.path();
            environment.siblings.node.host = "127.0.0.1";
            environment.siblings.node.port = node_port_;
            environment.siblings.node.poll_interval = std::chrono::milliseconds(5);
        };
        return options;
    }
    virtual void configure(runtime::TServerDataModule&) const {}

    void SetUp() override {
        node_ = std::make_unique<NodeStandIn>(default_node_secrets());
        node_port_ = node_->port();
        ReceivablesTest::SetUp();
        if (IsSkipped()) return;
        seed();
    }

    void seed() {
        using namespace invoicing_rows;
        const std::filesystem::path certificados = std::filesystem::path(folder_.path()) / "Certificados";
        std::filesystem::create_directories(certificados);
        const SealSet& valid = seal_set("EKU9003173C9");
        const SealSet& expired = seal_set("CSD01_AAA010101AAA");
        std::filesystem::copy_file(valid.certificate_file, certificados / "1CER.pem");
        std::filesystem::copy_file(valid.key_file, certificados / "1KEY.pem");
        std::filesystem::copy_file(expired.certificate_file, certificados / "2CER.pem");
        std::filesystem::copy_file(expired.key_file, certificados / "2KEY.pem");
        run("INSERT INTO FE_RazonSocial (RazonSocialID, RFC, Nombre, Calle, NoExterior, Colonia, Municipio, "
            "Localidad, EstadoMX, CodigoPostal, SucCalle, SucLocalidad, SucEstado, RegimenFiscal, IVA) VALUES "
            "(1, 'EKU9003173C9', 'ESCUELA KEMPER URGATE', 'ENCINOS', '102', 'CENTRO', 'MONTERREY', 'MONTERREY', "
            "'NUEVO LEON', '6600', 'ROBLES', 'Monterrey', 'NUEVO LEON', 'REGIMEN GENERAL', 16), "
            "(2, 'AAA010101AAA', 'EMISOR VENCIDO', 'CALLE', '1', 'CENTRO', 'SALTILLO', 'SALTILLO', 'COAHUILA', "
            "'25000', '', '', '', 'REGIMEN GENERAL', 16)");
        run("INSERT INTO FE_Serie (SerieID, Serie, Folio, FolioInicial, FolioFinal, RazonSocialID, SATVersion, "
            "NoAprobacion, FechaAprobacion, TipoComprobante) VALUES "
            "(1, 'A', 15, 1, 1000, 1, 3.2, 0, 0, 'ingreso'), (2, 'B', 1, 1, 1000, 1, 2.2, 49231, 2010, 'ingreso'), "
            "(3, 'C', 1, 1, 1000, 2, 3.2, 0, 0, 'ingreso'), (4, 'V', 1, 1, 1000, 1, 3.3, 0, 0, 'ingreso'), "
            "(5, '../x', 1, 1, 1000, 1, 3.2, 0, 0, 'ingreso')");
        run("INSERT INTO FormaPago (FormaPagoID, Nombre, Clave) VALUES (1, 'TRANSFERENCIA', '03'), "
            "(2, 'EFECTIVO', '01')");
        run("INSERT INTO FE_FormaPago (FEFormaPagoID, Nombre) VALUES (1, 'PAGO EN UNA SOLA EXHIBICION')");
        run("UPDATE Cliente SET FormaPagoID = 1, RFC = 'XAXX010101000', RazonSocial = 'TRANSPORTES DEL NORTE', "
            "Domicilio = 'AV PRINCIPAL', NoExterior = '5', Colonia = 'CENTRO', Municipio = 'SALTILLO', "
            "Ciudad = 'SALTILLO', Estado = 'COAHUILA', CodigoPostal = '25000' WHERE ClienteID = 100");
    }

    // An invoice stored by hand: one line of `cantidad` litres of product 1 at `precio` (net).
    void store_invoice(int FacturaID, int SerieID, const std::string& serie, int folio, int kind, double version,
                       double cantidad = 40, double precio = 17.5) const {
        const double importe = cantidad * precio;
        const std::string fecha = "'2026-06-15 00:00:00'";
        run("INSERT INTO Factura (FacturaID, Serie, Folio, Fecha, Subtotal, Impuesto, Total, ClienteID, IVA, SerieID, "
            "RazonSocialID, FormaPagoID, FacturaTipo, Version) VALUES (" +
            std::to_string(FacturaID) + ", '" + serie + "', " + std::to_string(folio) + ", " + fecha + ", " +
            std::to_string(importe) + ", " + std::to_string(importe * 0.16) + ", " + std::to_string(importe * 1.16) +
            ", 100, 16, " + std::to_string(SerieID) + ", " + (SerieID == invoicing_rows::kSerieC ? "2" : "1") +
            ", 1, " + std::to_string(kind) + ", " + std::to_string(version) + ")");
        run("INSERT INTO DetalleFactura (DetalleFacturaID, FacturaID, Cantidad, Precio, Importe, ProductoID) VALUES (" +
            std::to_string(FacturaID * 10) + ", " + std::to_string(FacturaID) + ", " + std::to_string(cantidad) + ", " +
            std::to_string(precio) + ", " + std::to_string(importe) + ", 1)");
    }

    std::string xml_file(const std::string& serie, int folio) const {
        return folder_.path() + "/xml/15062026/" + serie + "-" + std::to_string(folio) + ".xml";
    }

    // The options of a second server on the fixture server's database.
    ServerOptions on_the_same_database() const {
        ServerOptions second = options();
        second.database = server().database();
        return second;
    }

    // Stops the fixture's server, then runs `call` through a server of a process of its own on the
    // same database and kills that process (kill -9) while the node service holds its request
    // `operation`; the held request is let go afterwards. Returns whether the request went out.
    [[nodiscard]] bool killed_while_out(const std::string& operation,
                                        const std::function<void(LibraryZelvantas::TServiceZelvantas_Proxy&)>& call) {
        stop_server();
        // Shared with the node service's thread that holds the request, which may see the release
        // only after this function returned.
        struct Hold {
            std::mutex mutex;
            std::condition_variable changed;
            bool out = false, released = false;
        };
        const auto hold = std::make_shared<Hold>();
        node().on_call([hold, operation](const NodeCall& received) {
            if (received.operation != operation) return;
            std::unique_lock lock(hold->mutex);
            hold->out = true;
            hold->changed.notify_all();
            hold->changed.wait(lock, [&] { return hold->released; });
        });
        const bool went_out = server_killed_while_out(GetParam(), on_the_same_database(), call, [&] {
            std::unique_lock lock(hold->mutex);
            return hold->changed.wait_for(lock, std::chrono::minutes(1), [&] { return hold->out; });
        });
        {
            std::lock_guard lock(hold->mutex);
            hold->released = true;
        }
        hold->changed.notify_all();
        node().on_call({});
        return went_out;
    }

    NodeStandIn& node() { return *node_; }
    TempFolder folder_;

private:
    std::unique_ptr<NodeStandIn> node_;
    unsigned short node_port_ = 0;
};

}  // namespace zelvantas::testing
