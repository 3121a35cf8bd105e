// The invoices the electronic document refuses (Codigo 2), reached through the remote operations
// that issue invoices, with electronic invoicing on against the node service's stand-in, on both
// databases: each answer's code and text, the invoice kept as the rows were committed, and no
// file, no stamp request and no document columns written. A kind-6 invoice without a valid TAR is
// refused before anything is stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "invoicing/invoice_test_support.hpp"

namespace zelvantas::invoicing {
namespace {

using namespace LibraryZelvantas;
using namespace testing::invoicing_rows;

constexpr const char* kINECompleto =
    "<INE Campo=\"TipoProceso\" Valor=\"Ordinario\"/><INE Campo=\"TipoComite\" Valor=\"Ejecutivo Nacional\"/>"
    "<INE Campo=\"IdContabilidad\" Valor=\"123\"/><INE Campo=\"ClaveEntidad\" Valor=\"NLE\"/>";
constexpr const char* kINESinComite =
    "<INE Campo=\"TipoProceso\" Valor=\"Ordinario\"/><INE Campo=\"ClaveEntidad\" Valor=\"NLE\"/>";

class RefusalsOverTheWire : public testing::InvoicingTest {
protected:
    void configure(runtime::TServerDataModule& module) const override { module.FacturaElectronica = true; }

    // The customer's INE complement: none (nullptr) or these parameters.
    void ine(const char* parametros) const {
        run(std::string("UPDATE Cliente SET ComplementoID = ") + (parametros ? "1" : "0") +
            ", ComplementoParametros = '" + (parametros ? parametros : "") + "' WHERE ClienteID = 100");
    }
    // A pending load of the customer at a station (99 has no station row).
    void load(int ConsumoID, int EstacionID) const {
        run("INSERT INTO Consumo (ConsumoID, SecuenciaVenta, ClienteID, EstacionID, FechaMovimiento, FechaCarga, "
            "ProductoID, Cantidad, Precio, Importe, Facturado, FacturaID, Tarjeta) VALUES (" +
            std::to_string(ConsumoID) + ", " + std::to_string(ConsumoID) + ", 100, " + std::to_string(EstacionID) +
            ", '2026-06-10 08:00:00', '2026-06-10 08:00:00', 1, 10, 21.5, 215, 0, 0, '5555000011112222')");
    }
    // The customer's selected loads invoiced as `kind`.
    TMSGRespuesta by_loads(int ConsumoID, int SerieID, int kind) {
        Z_ParametrosFacturacion p;
        p.ClienteID = kCliente;
        p.FechaContable = to_ole_date(CivilTime{2026, 6, 15, 0, 0, 0, 0});
        p.SerieID = SerieID;
        p.LeyendaID = 1;
        p.ComplementoID = kind;
        p.Consumos->push_back(ConsumoID);
        return *proxy().GeneraFacturaXConsumo(p);
    }
    TMSGRespuesta free_invoice(int SerieID) {
        TDatosFactura datos;
        TFactura& f = *datos.Factura;
        f.FacturaID = 8800;
        f.MovimientoID = 8800;
        f.ClienteID = kCliente;
        f.IVA = 16;
        f.Total = 116;
        f.Fecha = to_ole_date(CivilTime{2026, 6, 15, 0, 0, 0, 0});
        TDetalleFactura& line = datos.DetalleFactura->emplace_back().get();
        line.DetalleFacturaID = 88001;
        line.Cantidad = 1;
        line.Precio = line.Importe = 116;
        line.ProductoID = 10;
        return *proxy().GeneraOtrasFacturas(1, SerieID, 1, datos);
    }
    double count(const std::string& sql) const { return number(sql); }
    bool no_files() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path()))
            if (entry.is_regular_file() && entry.path().extension() == ".xml") return false;
        return true;
    }
};

TEST_P(RefusalsOverTheWire, CodeTwoWritesNoDocument) {
    load(96001, 99);
    load(96002, 99);
    load(96003, 1);
    load(96004, 1);
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<TMSGRespuesta()> call;
        int serie_id;
        const char* mensaje;
        bool stored;  // the invoice's rows were committed before its document was refused
    } cases[] = {
        // Payment form 9 has no FE_FormaPago row: the document's query finds nothing.
        {"no document data", [&] { ine(nullptr); },
         [&] { return *proxy().FacturaRecibo(kCliente, 116, 1, 9, "", 1, kSerieA, 4, 9, 1); }, kSerieA,
         "ERROR: No se encontraron los datos de la factura", true},
        {"kind 3 without loads", [] {}, [&] { return by_loads(96001, kSerieA, 3); }, kSerieA,
         "ERROR: La factura no tiene consumos para el complemento", true},
        {"kind 5 without loads", [] {}, [&] { return by_loads(96002, kSerieA, 5); }, kSerieA,
         "ERROR: La factura no tiene consumos para el complemento", true},
        {"INE parameter missing", [&] { ine(kINESinComite); },
         [&] { return *proxy().FacturaCupon(116, kCliente, 1, 9, kSerieA, 1, 1, ""); }, kSerieA,
         "ERROR: Falta el parámetro INE TipoComite", true},
        {"CFD version 3.3", [&] { ine(nullptr); },
         [&] { return *proxy().FacturaCupon(116, kCliente, 1, 9, kSerieV, 1, 1, ""); }, kSerieV,
         "ERROR: Versión de CFD no soportada", true},
        {"INE on CFD 2.2", [&] { ine(kINECompleto); },
         [&] { return *proxy().FacturaRecibo(kCliente, 116, 1, 9, "", 1, kSerieB, 4, 1, 1); }, kSerieB,
         "ERROR: El complemento requiere CFDI 3.2", true},
        {"kind 5 on CFD 2.2", [&] { ine(nullptr); }, [&] { return by_loads(96003, kSerieB, 5); }, kSerieB,
         "ERROR: El complemento requiere CFDI 3.2", true},
        // Station 1's TAR key is 0: refused before anything is stored.
        {"TAR off the catalogue", [] {}, [&] { return by_loads(96004, kSerieA, 6); }, kSerieA,
         "ERROR: No se encontró la clave TAR de la estación", false},
        {"series as a path", [] {},
         [&] { return *proxy().FacturaCupon(116, kCliente, 1, 9, kSerieRuta, 1, 1, ""); }, kSerieRuta,
         "ERROR: Serie no valida para el archivo", true},
        // The free invoice answers the writer's code without its message.
        {"series as a path, free invoice", [] {}, [&] { return free_invoice(kSerieRuta); }, kSerieRuta, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const std::string serie = std::to_string(c.serie_id);
        const double folio = count("SELECT Folio FROM FE_Serie WHERE SerieID = " + serie);
        const double invoices = count("SELECT COUNT(*) FROM Factura");
        const double movements = count("SELECT COUNT(*) FROM Movimiento");
        const TMSGRespuesta r = c.call();
        EXPECT_FALSE(r.Accepted);
        EXPECT_EQ(r.Code, 2);
        EXPECT_EQ(r.Mensaje, c.mensaje);
        if (c.stored) {
            // The invoice stays with its folio, as after a refused stamp; its document columns
            // stay empty.
            EXPECT_EQ(r.Fin, int(folio));
            EXPECT_EQ(count("SELECT COUNT(*) FROM Factura"), invoices + 1);
            EXPECT_EQ(count("SELECT COUNT(*) FROM Factura WHERE SerieID = " + serie + " AND Folio = " +
                            std::to_string(r.Fin) +
                            " AND COALESCE(CadenaOriginal, '') = '' AND COALESCE(SelloDigital, '') = '' "
                            "AND COALESCE(XML, '') = '' AND COALESCE(UUID, '') = ''"),
                      1);
        } else {
            EXPECT_EQ(count("SELECT COUNT(*) FROM Factura"), invoices);
            EXPECT_EQ(count("SELECT COUNT(*) FROM Movimiento"), movements);
            EXPECT_EQ(count("SELECT Folio FROM FE_Serie WHERE SerieID = " + serie), folio);
            EXPECT_EQ(count("SELECT Facturado FROM Consumo WHERE ConsumoID = 96004"), 0);
        }
    }
    EXPECT_TRUE(node().received().empty());
    EXPECT_TRUE(no_files());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_.path()) / "xml"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder_.path()) / "x"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, RefusalsOverTheWire, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::invoicing
