#pragma once
// The server data module: the configuration of one server that the operations read, taken from
// "Tavrin.INI" (section "Server Zelvantas") once at start and only read afterwards.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/settings.hpp"
#include "runtime/configuration.hpp"
#include "runtime/coupon_code.hpp"

namespace zelvantas::runtime {

struct TServerDataModule {
    std::int32_t GasolineroID = 0;
    std::int32_t ClienteBancaria = 0;
    double ComisionCashBack = 0;
    std::int32_t Clasificacion = 0;
    std::string DebitoEmpresa;
    bool FacturaElectronica = false;
    std::int32_t SQLVersion = 0;
    std::int32_t CalcFactura = 0;
    std::int32_t VigenciaCupon = 0;
    bool MonederoElectronico = false;
    std::string FacturaElectronicaFormatoDecimal;
    std::string FacturaElectronicaNumCtaPago;
    std::int32_t ClienteVale = 0;
    std::int32_t ClienteRed = 0;
    std::string V2Licencia;
    std::string V2Token;
    bool ModTRAXO = false;
    bool XMLConIEPS = false;
    bool SuspendeCreditoFacturaVencida = false;
    bool CuponFeria = false;
    bool EnviaMailConsumo = false;
    std::int32_t ConfiguracionGuardaImagenConsumo = 0;

    // Further start-up settings: the database, the port, the debug switch, the coupon alphabets,
    // the test cards and the image limit.
    data::Settings Database;
    std::uint16_t Puerto = 9002;
    bool DebugSerialLog = false;                // the debug logs' switch
    CouponAlphabets CaracteresCupon;            // from "Cupones.DAT" in the home folder
    std::vector<std::string> TarjetasPrueba;    // the test cards of the card sale
    // The largest consumption image accepted, in bytes of the decoded image.
    std::int32_t TamanoMaximoImagenConsumo = 10485760;
    // The most pixels (width times height) of a consumption image, checked before it is decoded.
    std::int32_t PixelesMaximoImagenConsumo = 50000000;
    // Seconds a new connection has to send its whole request header.
    std::int32_t TimeoutEncabezado = 5;
    // Connections one client address may hold open at once (0: any number).
    std::int32_t ConexionesPorDireccion = 256;
    // The address the remote interface listens on ("0.0.0.0": every IPv4 address, "::" every
    // address, or one of the machine's own).
    std::string DireccionEscucha = "0.0.0.0";
    // Whether the generic data operations run SQL text from callers (SQLGetData(Ex),
    // SQLExecuteCommand(Ex)).
    bool OperacionesSQL = true;
    // The longest a report or a caller's SQL text may run.
    std::chrono::seconds TiempoMaximoConsulta{60};
    // On SQLite, the longest a caller's SQL text that writes may hold the database's write lock,
    // which every station's write waits for: below the writers' 10-second wait, so that none of
    // them fails because of it.
    std::chrono::seconds TiempoMaximoEscritura{5};
};

// Reads the configuration in its fixed order, writing every missing key with its default, and
// loads (or creates) the coupon-code table "Cupones.DAT" in `home_folder`. The first bad value stops the
// reading with an Error naming the file, the key and the value
// ("<path>/Tavrin.INI, key Puerto: 'abc' is not a valid integer value", ...); the server refuses
// to start on it.
TServerDataModule DataModuleCreate(const Configuration& configuration, const std::string& home_folder);

// A whole number as the configuration writes it: optional sign and decimal digits, or
// hexadecimal digits after "$", "x" or "0x"; 32-bit range. Throws EConvertError.
std::int32_t parse_whole_number(std::string_view text);

}  // namespace zelvantas::runtime
