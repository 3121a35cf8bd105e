/*
 * Turns the configuration's texts into typed settings at start. Each key is read through one small
 * reader that also notes the key's name, and the value is converted and checked before the next
 * key is read. That order matters: when a conversion or check throws, the noted name is still the
 * one at fault, and DataModuleCreate adds it to the message. Whole numbers go through
 * parse_whole_number, and switches are exact text comparisons.
 */
#include "runtime/server_data_module.hpp"

#include <charconv>
#include <limits>

#include "platform/remoting/listen_address.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"
#include "platform/system/folders.hpp"
#include "platform/system/numbers.hpp"
#include "runtime/text_helpers.hpp"

namespace zelvantas::runtime {

// Strips the sign, then the base prefix, and reads the rest as 64 bits, leaving the 32-bit range
// to a check at the end. So "-$10" gives -16 and "+7" gives 7, while "-" or "0x" alone fails
// because no digits remain.
std::int32_t parse_whole_number(std::string_view text) {
    const auto invalid = [&] {
        return Error("EConvertError", "'" + zelvantas::text::quote_prefix(text) + "' is not a valid integer value");
    };
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X')) {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // from_chars takes a minus sign of its own, so without this check "--5" would come out as 5
    // and "$-5" as -5.
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) throw invalid();
    std::int64_t value = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), value, base);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // must be compared too: "12a" in decimal stops after 12 and is refused here. A number too
    // large for 64 bits is caught by ec.
    if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size()) throw invalid();
    if (negative) value = -value;
    // Hexadecimal texts may spell a negative number by its 32-bit pattern ("$FFFFFFFF" is -1), as
    // configuration files written for the server do.
    if (base == 16 && !negative && value > std::numeric_limits<std::int32_t>::max() &&
        value <= std::numeric_limits<std::uint32_t>::max())
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    // The sign is already applied, so -2147483648 passes and decimal 2147483648 does not. A
    // hexadecimal text with a minus sign was not reinterpreted above, so "-$FFFFFFFF" is refused
    // here.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw invalid();
    return static_cast<std::int32_t>(value);
}

namespace {

// Reads the keys in their order; a bad value stops the reading.
TServerDataModule read_module(const Configuration& configuration, const std::string& home_folder,
                              std::string_view& key_read_last) {
    // The name is noted before the read, so that it is in place for a failure of either the read
    // or the conversion after it. The view copies no text: a key must outlive the reading, as the
    // literals below do.
    const auto LeeINI = [&](std::string_view key, std::string_view default_value) {
        key_read_last = key;
        return configuration.LeeINI(key, default_value);
    };
    const auto whole = [&](std::string_view key, std::string_view default_value) {
        return parse_whole_number(LeeINI(key, default_value));
    };
    // Any text other than `yes` counts as false without an error: "s" leaves FacturaElectronica
    // off.
    const auto equals = [&](std::string_view key, std::string_view default_value, std::string_view yes) {
        return LeeINI(key, default_value) == yes;  // exact, letter case included
    };
    TServerDataModule m;
    m.GasolineroID = whole("GasolineroID", "9000");
    m.ClienteBancaria = whole("ClienteBancaria", "1");
    m.ComisionCashBack = numbers::parse_double(LeeINI("ComisionCashBack", "25"));
    m.Clasificacion = whole("Clasificacion", "7");
    m.DebitoEmpresa = LeeINI("DebitoEmpresa", "0");

    // The coupon table is not a key. With the name cleared, its errors pass through
    // DataModuleCreate unchanged instead of being blamed on DebitoEmpresa, the key read just
    // before.
    key_read_last = {};
    m.CaracteresCupon = CargaCaracteresCupon(folders::join(home_folder, "Cupones.DAT"));

    // The same reader is handed on, so the keys read through it are noted for error messages too.
    m.Database = data::read_settings(LeeINI);

    m.FacturaElectronica = equals("FacturaElectronica", "N", "S");
    const std::int32_t port = whole("Puerto", "9002");
    // Checked at 32 bits, before the cast to 16 bits, which would turn 65537 into port 1.
    if (port < 1 || port > 65535)
        throw Error("EConvertError", "'" + std::to_string(port) + "' is not a valid port");
    m.Puerto = static_cast<std::uint16_t>(port);
    m.SQLVersion = whole("SQLVersion", "0");
    m.CalcFactura = whole("CalcFactura", "0");
    m.DebugSerialLog = equals("DebugSerialLog", "N", "Y");
    m.VigenciaCupon = whole("VigenciaCupon", "365");
    m.MonederoElectronico = equals("MonederoElectronico", "N", "S");
    m.FacturaElectronicaFormatoDecimal = LeeINI("FacturaElectronicaFormatoDecimal", "#0.0000");
    m.FacturaElectronicaNumCtaPago = LeeINI("FacturaElectronicaNumCtaPago", "");
    m.ClienteVale = whole("ClienteVale", "0");
    m.ClienteRed = whole("ClienteRed", "0");
    m.V2Licencia = LeeINI("V2Licencia", "");
    m.V2Token = LeeINI("V2Token", "");
    m.ModTRAXO = equals("ModTRAXO", "0", "1");
    LeeINI("FacturaElectronicaPEM", "0");  // kept in the file; it has no effect
    m.XMLConIEPS = equals("XMLConIEPS", "0", "1");
    m.SuspendeCreditoFacturaVencida = equals("SuspendeCreditoFacturaVencida", "0", "1");
    m.CuponFeria = equals("CuponFeria", "0", "1");
    m.EnviaMailConsumo = equals("EnviaMailConsumo", "0", "1");
    LeeINI("FacturaComplementoAcreditamiento", "0");  // kept in the file; it has no effect
    // The one key here whose malformed number does not stop the start: it falls back to 1, the
    // same as the default. Errors of other kinds still go on to the caller.
    try {
        m.ConfiguracionGuardaImagenConsumo = whole("ConfiguracionGuardaImagenConsumo", "1");
    } catch (const Error& e) {
        if (e.kind() != "EConvertError") throw;
        m.ConfiguracionGuardaImagenConsumo = 1;
    }
    m.TarjetasPrueba = parse_test_cards(LeeINI("TarjetasPrueba", kTarjetasPruebaPorOmision));
    m.TamanoMaximoImagenConsumo = whole("TamanoMaximoImagenConsumo", "10485760");
    m.PixelesMaximoImagenConsumo = whole("PixelesMaximoImagenConsumo", "50000000");
    m.TimeoutEncabezado = whole("TimeoutEncabezado", "5");
    if (m.TimeoutEncabezado < 1)
        throw Error("EConvertError", "'" + std::to_string(m.TimeoutEncabezado) + "' is not a valid TimeoutEncabezado");
    m.ConexionesPorDireccion = whole("ConexionesPorDireccion", "256");
    if (m.ConexionesPorDireccion < 0)
        throw Error("EConvertError",
                    "'" + std::to_string(m.ConexionesPorDireccion) + "' is not a valid ConexionesPorDireccion");
    m.DireccionEscucha = LeeINI("DireccionEscucha", "0.0.0.0");
    if (const auto fault = remoting::listen_address_fault(m.DireccionEscucha))
        throw Error("EConvertError", "'" + zelvantas::text::quote_prefix(m.DireccionEscucha) + "' " + *fault);
    const std::int32_t limit = whole("TiempoMaximoConsulta", "60");
    if (limit < 1) throw Error("EConvertError", "'" + std::to_string(limit) + "' is not a valid time limit");
    m.TiempoMaximoConsulta = std::chrono::seconds(limit);
    m.OperacionesSQL = equals("OperacionesSQL", "1", "1");
    const std::int32_t write_limit = whole("TiempoMaximoEscritura", "5");
    // 9 is the largest whole number of seconds below the 10 that the other writers wait.
    if (write_limit < 1 || write_limit > 9)
        throw Error("EConvertError", "'" + std::to_string(write_limit) + "' is not a valid write time limit");
    m.TiempoMaximoEscritura = std::chrono::seconds(write_limit);
    return m;
}

}  // namespace

TServerDataModule DataModuleCreate(const Configuration& configuration, const std::string& home_folder) {
    // Declared outside the try block so that the handler can still read it once read_module has
    // been unwound.
    std::string_view key_read_last;
    try {
        return read_module(configuration, home_folder, key_read_last);
    } catch (const Error& e) {
        // A bad value is named with its key and file, so that the operator finds it.
        if (e.kind() != "EConvertError" || key_read_last.empty()) throw;
        throw Error(e.kind(), configuration.path() + ", key " + std::string(key_read_last) + ": " + e.what());
    }
}

}  // namespace zelvantas::runtime
