#include "operations.hpp"

#include <stdexcept>

#include "platform/system/text.hpp"
#include "runtime/key_generator.hpp"
#include "schema_names.hpp"

namespace zelvantas::loadgen {
namespace {

// All clients draw from one counter, as every station draws its consumption keys.
constexpr const char* kCounter = "LoadGenerator";
// The product and station the lookups ask for.
constexpr std::int32_t kProducto = 1;
constexpr std::int32_t kEstacion = 1;

void expect_positive(std::int32_t number) {
    if (number <= 0) throw std::runtime_error("Folio gave " + std::to_string(number));
}

// A card load of the fixture's plain vehicle at station 1, its ticket drawn by the server.
constexpr std::int32_t kVehiculo = 1001, kCliente = 100, kGasolinero = 9000;
constexpr double kFechaCarga = 46188.4375;  // 2026-06-15 10:30

LibraryZelvantas::TConsumo card_load() {
    LibraryZelvantas::TConsumo consumo;
    consumo.SecuenciaVenta = -1;
    consumo.Serie = "EXT";
    consumo.EstacionID = kEstacion;
    consumo.FechaCarga = consumo.FechaMovimiento = kFechaCarga;
    consumo.Tarjeta = "0001900000001001";
    consumo.Cantidad = 20.5;
    consumo.Precio = 21.5;
    consumo.Importe = 440.75;
    consumo.ProductoID = kProducto;
    consumo.GasolineroID = kGasolinero;
    consumo.ClienteID = kCliente;
    consumo.VehiculoID = kVehiculo;
    consumo.Kilometraje = 10500;
    return consumo;
}

// The baselines: the key draws and the statement, straight to the database.
void insert_consumo(data::Connection& c) {
    const std::int32_t ticket = runtime::Folio(c, "FolioOtrosID", "");
    const std::int32_t key = runtime::Folio(c, "ConsumoID", "");
    c.command(data::commands::spInsertaConsumo)
        .param("SecuenciaVenta", ticket)
        .param("Serie", "EXT")
        .param("EstacionID", kEstacion)
        .param("Tarjeta", "0001900000001001")
        .param("Cantidad", 20.5)
        .param("Importe", 440.75)
        .param("ClienteID", kCliente)
        .param("VehiculoID", kVehiculo)
        .param("ConsumoID", key)
        .execute();
}

void update_totals(data::Connection& c) {
    c.command(data::commands::spActualizaHistorial)
        .param("Cantidad", 20.5)
        .param("Importe", 440.75)
        .param("ClienteID", kCliente)
        .param("VehiculoID", kVehiculo)
        .param("GasolineroID", kGasolinero)
        .param("EnMes", 1)
        .param("EnSemana", 1)
        .param("EnDia", 1)
        .execute();
}

const Operation kOperations[] = {
    {"Folio", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { expect_positive(p.Folio(kCounter, "")); },
     [](data::Connection& c) { expect_positive(runtime::Folio(c, kCounter, "")); }},
    {"Fecha", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.Fecha(); }, nullptr},
    {"GasolineroID", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.GasolineroID(); }, nullptr},
    // A station asks for a fuel's price and its VAT before each load.
    {"DatosProducto", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.DatosProducto(kProducto); },
     [](data::Connection& c) { c.dataset(data::datasets::spDatosProducto).param("ID", kProducto).open(); }},
    {"IVAEstacion", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.IVAEstacion(kEstacion); },
     [](data::Connection& c) { c.dataset(data::datasets::spIVAEstacion).param("EstacionID", kEstacion).open(); }},
    // A station records each load and adds it to the vehicle's running totals.
    {"GuardarConsumo",
     [](LibraryZelvantas::TServiceZelvantas_Proxy& p) {
         if (!p.GuardarConsumo(card_load())) throw std::runtime_error("GuardarConsumo gave False");
     },
     insert_consumo},
    {"ActualizaHistorial", [](LibraryZelvantas::TServiceZelvantas_Proxy& p) { p.ActualizaHistorial(card_load()); },
     update_totals},
};

}  // namespace

std::span<const Operation> operations() { return kOperations; }

const Operation* find_operation(std::string_view name) {
    for (const Operation& operation : kOperations)
        if (text::iequals(operation.name, name)) return &operation;
    return nullptr;
}

}  // namespace zelvantas::loadgen
