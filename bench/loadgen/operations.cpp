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
};

}  // namespace

std::span<const Operation> operations() { return kOperations; }

const Operation* find_operation(std::string_view name) {
    for (const Operation& operation : kOperations)
        if (text::iequals(operation.name, name)) return &operation;
    return nullptr;
}

}  // namespace zelvantas::loadgen
