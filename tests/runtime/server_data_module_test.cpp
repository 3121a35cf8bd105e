/*
 * Checks that a start turns Tavrin.INI in the home folder into typed settings, and that keys
 * missing from the file are written back with their defaults as they are read. Each test first
 * puts the home folder into a known state, then calls create() and looks at the returned settings,
 * the thrown Error or the text left on disk. Reading order matters throughout: a bad value ends
 * the start before later keys are written. The last test exercises the integer parser alone.
 */
#include "runtime/server_data_module.hpp"

#include <gtest/gtest.h>

#include "runtime/configuration.hpp"
#include "runtime/coupon_code.hpp"
#include "runtime/text_helpers.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text_file.hpp"
#include "support/home_folder.hpp"

namespace zelvantas::runtime {
namespace {

class DataModule : public testing::HomeFolderTest {
protected:
    // Builds a fresh Configuration on each call, so a test sees whatever it last wrote to the home
    // folder.
    TServerDataModule create() const {
        return DataModuleCreate(Configuration(Configuration::file_in(home_.path())), home_.path());
    }
    // Replaces the whole file, so no key from an earlier call survives. Each entry must bring its
    // own line ending; the section header is put in front here.
    void write_ini(const std::string& entries) {
        text_file::write_atomically(home_.file("Tavrin.INI"), "[Server Zelvantas]\r\n" + entries);
    }
};

// No INI file exists yet. The whole text is compared, so a new key, a changed default or a moved
// read must be reflected here.
TEST_F(DataModule, FirstStartWritesEveryKeyWithItsDefaultInReadingOrder) {
    const TServerDataModule m = create();
    EXPECT_EQ(text_file::read_all(home_.file("Tavrin.INI")),
              "[Server Zelvantas]\r\n"
              "GasolineroID=9000\r\nClienteBancaria=1\r\nComisionCashBack=25\r\nClasificacion=7\r\n"
              "DebitoEmpresa=0\r\nDriver=SQLite\r\nServer=127.0.0.1\r\nDatabase=Zelvantas.db\r\n"
              "User=sa\r\nPassword=\r\nSQLUser=zelvantas_sql\r\nSQLPassword=\r\n"
              "FacturaElectronica=N\r\nPuerto=9002\r\nSQLVersion=0\r\n"
              "CalcFactura=0\r\nDebugSerialLog=N\r\nVigenciaCupon=365\r\nMonederoElectronico=N\r\n"
              "FacturaElectronicaFormatoDecimal=#0.0000\r\nFacturaElectronicaNumCtaPago=\r\n"
              "ClienteVale=0\r\nClienteRed=0\r\nV2Licencia=\r\nV2Token=\r\nModTRAXO=0\r\n"
              "FacturaElectronicaPEM=0\r\nXMLConIEPS=0\r\nSuspendeCreditoFacturaVencida=0\r\n"
              "CuponFeria=0\r\nEnviaMailConsumo=0\r\nFacturaComplementoAcreditamiento=0\r\n"
              "ConfiguracionGuardaImagenConsumo=1\r\nTarjetasPrueba=" +
                  std::string(kTarjetasPruebaPorOmision) + "\r\nTamanoMaximoImagenConsumo=10485760\r\n"
                  "PixelesMaximoImagenConsumo=50000000\r\nTimeoutEncabezado=5\r\nConexionesPorDireccion=256\r\n"
                  "DireccionEscucha=0.0.0.0\r\nTiempoMaximoConsulta=60\r\nOperacionesSQL=1\r\n"
                  "TiempoMaximoEscritura=5\r\n");
    // The settings returned by that same first start must agree with the text just written: "60"
    // becomes 60 seconds, "1" becomes true and "25" becomes 25.0.
    EXPECT_EQ(m.GasolineroID, 9000);
    EXPECT_EQ(m.DireccionEscucha, "0.0.0.0");
    EXPECT_EQ(m.TiempoMaximoConsulta, std::chrono::seconds(60));
    EXPECT_TRUE(m.OperacionesSQL);
    EXPECT_EQ(m.TiempoMaximoEscritura, std::chrono::seconds(5));
    EXPECT_EQ(m.TamanoMaximoImagenConsumo, 10485760);
    EXPECT_EQ(m.PixelesMaximoImagenConsumo, 50000000);
    EXPECT_EQ(m.TimeoutEncabezado, 5);
    EXPECT_EQ(m.ConexionesPorDireccion, 256);
    EXPECT_EQ(m.ComisionCashBack, 25.0);
    EXPECT_EQ(m.Puerto, 9002);
    EXPECT_EQ(m.VigenciaCupon, 365);
    EXPECT_EQ(m.FacturaElectronicaFormatoDecimal, "#0.0000");
    EXPECT_EQ(m.ConfiguracionGuardaImagenConsumo, 1);
    EXPECT_EQ(m.Database.database, "Zelvantas.db");
    EXPECT_TRUE(text_file::exists(home_.file("Cupones.DAT")));
}

TEST_F(DataModule, ValuesAreConvertedAsTheConfigurationWritesThem) {
    write_ini("GasolineroID=$1F\r\nClienteBancaria=-3\r\nComisionCashBack= 12.5 \r\n"
              "Clasificacion=0x10\r\nFacturaElectronica=s\r\nMonederoElectronico=S\r\n"
              "Puerto=9100\r\nDebugSerialLog=Y\r\nModTRAXO=1\r\nCuponFeria=true\r\n"
              "ConfiguracionGuardaImagenConsumo=x\r\nDriver=PostgreSQL\r\nPassword=\"a;b=c\"\r\n"
              "TarjetasPrueba=1111222233334444\r\nDireccionEscucha=127.0.0.1\r\nTiempoMaximoConsulta=$10\r\n"
              "OperacionesSQL=0\r\nTiempoMaximoEscritura=9\r\n");
    const TServerDataModule m = create();
    EXPECT_EQ(m.TiempoMaximoEscritura, std::chrono::seconds(9));
    EXPECT_EQ(m.DireccionEscucha, "127.0.0.1");
    EXPECT_EQ(m.TiempoMaximoConsulta, std::chrono::seconds(16));
    EXPECT_FALSE(m.OperacionesSQL);
    // $ marks hexadecimal: $1F is 1*16 + 15 = 31, just as $10 above gives 16 seconds.
    EXPECT_EQ(m.GasolineroID, 31);
    EXPECT_EQ(m.ClienteBancaria, -3);
    EXPECT_EQ(m.ComisionCashBack, 12.5);
    EXPECT_EQ(m.Clasificacion, 16);
    // The S/N flags are case-sensitive: "s" counts as no, while "S" on the next key counts as yes.
    EXPECT_FALSE(m.FacturaElectronica);
    EXPECT_TRUE(m.MonederoElectronico);
    EXPECT_EQ(m.Puerto, 9100);
    EXPECT_TRUE(m.DebugSerialLog);
    EXPECT_TRUE(m.ModTRAXO);
    // This flag is numeric, and the word "true" does not turn it on.
    EXPECT_FALSE(m.CuponFeria);
    // Unlike GasolineroID, text that is no number raises no error here; the setting ends up as 1.
    EXPECT_EQ(m.ConfiguracionGuardaImagenConsumo, 1);
    EXPECT_EQ(m.Database.driver, data::Driver::PostgreSQL);
    // The entries give no Database, and its default follows the driver: Zelvantas.db for SQLite,
    // Zelvantas for PostgreSQL. Driver therefore has to be read first.
    EXPECT_EQ(m.Database.database, "Zelvantas");
    // The surrounding quotes are dropped, while the ; and = inside them stay part of the value.
    EXPECT_EQ(m.Database.password, "a;b=c");
    EXPECT_EQ(m.TarjetasPrueba, std::vector<std::string>{"1111222233334444"});
}

TEST_F(DataModule, FirstBadValueStopsTheReading) {
    // The message names the file and the key before the value's own text.
    struct Case { std::string entries; std::string key; std::string message; std::string not_written; };
    // Each case breaks one key and omits the others, which take their defaults; not_written is the
    // key read next. An empty "Puerto=" is an error, not a request for the default.
    const Case cases[] = {
        {"GasolineroID=abc\r\n", "GasolineroID", "'abc' is not a valid integer value", "ClienteBancaria"},
        {"ClienteBancaria=99999999999\r\n", "ClienteBancaria", "'99999999999' is not a valid integer value",
         "ComisionCashBack"},
        {"ComisionCashBack=2,5\r\n", "ComisionCashBack", "'2,5' is not a valid floating point value", "Clasificacion"},
        {"Puerto=\r\n", "Puerto", "'' is not a valid integer value", "SQLVersion"},
        {"Puerto=70000\r\n", "Puerto", "'70000' is not a valid port", "SQLVersion"},
        {"Driver=Oracle\r\n", "Driver", "'Oracle' is not a valid database driver (SQLite or PostgreSQL)", "Server"},
        {"VigenciaCupon=1.5\r\n", "VigenciaCupon", "'1.5' is not a valid integer value", "MonederoElectronico"},
        {"TimeoutEncabezado=0\r\n", "TimeoutEncabezado", "'0' is not a valid TimeoutEncabezado",
         "ConexionesPorDireccion"},
        // A host name is not taken for an address; nor is an address no interface of the machine has.
        {"DireccionEscucha=localhost\r\n", "DireccionEscucha", "'localhost' is not an IP address",
         "TiempoMaximoConsulta"},
        {"DireccionEscucha=192.0.2.1\r\n", "DireccionEscucha",
         "'192.0.2.1' cannot be listened on: Cannot assign requested address", "TiempoMaximoConsulta"},
        {"TiempoMaximoConsulta=0\r\n", "TiempoMaximoConsulta", "'0' is not a valid time limit", "OperacionesSQL"},
        {"TiempoMaximoEscritura=10\r\n", "TiempoMaximoEscritura", "'10' is not a valid write time limit", ""},  // the last key
        {"TiempoMaximoEscritura=0\r\n", "TiempoMaximoEscritura", "'0' is not a valid write time limit", ""},
    };
    for (const auto& c : cases) {
        write_ini(c.entries);
        try {
            create();
            // FAIL returns from the test, so a case that throws nothing also keeps the later ones
            // from running.
            FAIL() << c.message;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), home_.file("Tavrin.INI") + ", key " + c.key + ": " + c.message);
        }
        // The "=" matters for "Server", which would otherwise be found in the section header.
        if (!c.not_written.empty())
            EXPECT_EQ(text_file::read_all(home_.file("Tavrin.INI")).find(c.not_written + "="), std::string::npos)
                << c.not_written;
    }
}

TEST_F(DataModule, ShortCouponTableStopsTheStart) {
    // One line only, index 0; the start also needs index 1, which the message reports.
    text_file::write_atomically(home_.file("Cupones.DAT"), "0123456789ACFHJKMNPQRTUXY\r\n");
    try {
        create();
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (1)");
    }
}

TEST(WholeNumber, AcceptsDecimalAndHexadecimalForms) {
    struct Case { const char* text; std::int32_t value; };
    // Hexadecimal may fill all 32 bits, so $FFFFFFFF wraps to -1, whereas decimal 2147483648 is
    // refused below.
    const Case cases[] = {
        {"0", 0}, {"+7", 7}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
        {"$ff", 255}, {"xFF", 255}, {"0x7fffffff", INT32_MAX}, {"$FFFFFFFF", -1}, {"-$10", -16},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_whole_number(c.text), c.value) << c.text;
    // The whole text must be a number: blanks, a prefix without digits, an exponent, a second sign
    // or a 33-bit value all throw.
    for (const char* bad : {"", " 1", "1 ", "2147483648", "$", "0x", "1e3", "$1FFFFFFFF", "--1"})
        EXPECT_THROW(parse_whole_number(bad), Error) << bad;
}

}  // namespace
}  // namespace zelvantas::runtime
