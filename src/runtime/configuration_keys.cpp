/*
 * Picks out the keys in the server's section of the configuration file that the fixed table of
 * names lacks, and words the message for each. unknown_keys takes the section's keys from the ini
 * layer and drops those that is_known matches; unknown_key_line only builds text, so reporting it
 * is left to the caller. The table is constant, so no state is kept between calls.
 */
#include "runtime/configuration_keys.hpp"

#include <algorithm>

#include "platform/system/ini_file.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::runtime {
namespace {

// A key that the server starts to read must be added here too, or unknown_keys returns it and its
// line calls it ignored although it is in use. The order of the entries does not affect the
// lookup.
constexpr std::string_view kKnownKeys[] = {
    // Read at start (server_data_module.cpp, data/settings.cpp).
    "GasolineroID", "ClienteBancaria", "ComisionCashBack", "Clasificacion", "DebitoEmpresa", "Driver", "Server",
    "Database", "User", "Password", "SQLUser", "SQLPassword", "FacturaElectronica", "Puerto", "SQLVersion",
    "CalcFactura", "DebugSerialLog",
    "VigenciaCupon", "MonederoElectronico", "FacturaElectronicaFormatoDecimal", "FacturaElectronicaNumCtaPago",
    "ClienteVale", "ClienteRed", "V2Licencia", "V2Token", "ModTRAXO", "FacturaElectronicaPEM", "XMLConIEPS",
    "SuspendeCreditoFacturaVencida", "CuponFeria", "EnviaMailConsumo", "FacturaComplementoAcreditamiento",
    "ConfiguracionGuardaImagenConsumo", "TarjetasPrueba", "TamanoMaximoImagenConsumo", "PixelesMaximoImagenConsumo",
    "TimeoutEncabezado", "ConexionesPorDireccion", "DireccionEscucha", "TiempoMaximoConsulta", "OperacionesSQL",
    "TiempoMaximoEscritura",
    // Read by the operations when they need them.
    "FraseClavePassword", "FraseClaveTransporte", "FraseClaveAlmacenamiento", "FraseClavePFX", "NodoServidor",
    "NodoLlaveEnvio", "NodoLlaveRecepcion", "NodoClaveSobre", "BancoPuente", "BancoServidor", "BancoTimeout",
    "BancoPuenteSecreto", "CertificadosCA", "BA_URL", "BA_Timeout", "BA_id_store", "BA_ClaveHuella", "TA_URL",
    "TA_Timeout", "TA_eUser", "TA_ePassword", "TA_serial", "TA_ptid", "TA_tellerLogin", "TA_idMaster",
};

bool is_known(std::string_view key) {
    return std::any_of(std::begin(kKnownKeys), std::end(kKnownKeys), [&](std::string_view k) { return text::iequals(k, key); });
}

}  // namespace

std::span<const std::string_view> known_keys() { return kKnownKeys; }

// Erasing keeps the order of the keys that remain: from Puerto, Drvier, SERVER only Drvier is
// left, since SERVER matches Server without regard to case.
std::vector<std::string> unknown_keys(const Configuration& configuration) {
    std::vector<std::string> unknown = ini::keys(configuration.path(), configuration.section());
    std::erase_if(unknown, is_known);
    return unknown;
}

std::string unknown_key_line(const Configuration& configuration, std::string_view key) {
    return "Unknown key " + std::string(key) + " in [" + configuration.section() + "] of " + configuration.path() +
           ": ignored";
}

}  // namespace zelvantas::runtime
