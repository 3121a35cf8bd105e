/*
 * Checks the same INI and log rules on objects that carry their own settings: a Configuration is
 * bound to one file and section, a LogWriter to its folders, debug switch and clock. Each test
 * builds its objects on fresh temporary folders, so nothing passes from one test to the next, and
 * the results are read back from disk.
 */
#include "runtime/configuration.hpp"

#include <gtest/gtest.h>

#include "platform/system/ole_date.hpp"
#include "platform/system/text_file.hpp"
#include "runtime/logs.hpp"
#include "support/temp_folder.hpp"
#include "support/fixed_clock.hpp"

namespace zelvantas::runtime {
namespace {

using testing::TempFolder;

// The date shows up in the name of the debug log, where 9 May 2017 becomes 20170509.
constexpr CivilTime kToday{2017, 5, 9, 10, 30, 0, 0};

TEST(Configuration, MissingKeyIsWrittenWithItsDefault) {
    TempFolder home;
    const Configuration configuration(Configuration::file_in(home.path()));
    EXPECT_EQ(configuration.LeeINI("Puerto", "9002"), "9002");
    EXPECT_EQ(text_file::read_all(home.file("Tavrin.INI")), "[Server Zelvantas]\r\nPuerto=9002\r\n");
    configuration.EscribeINI("Puerto", "9010");
    EXPECT_EQ(configuration.LeeINI("Puerto", "9002"), "9010");
    EXPECT_EQ(configuration.LeeINI("PUERTO", "1"), "9010");
}

TEST(Configuration, TwoServersKeepTheirOwnFiles) {
    TempFolder first, second;
    const Configuration a(Configuration::file_in(first.path()));
    const Configuration b(Configuration::file_in(second.path()));
    // Both writes come before both reads: if the two objects shared a file or a cached value, the
    // second write would replace 9000 and the first read would give 12345.
    a.EscribeINI("GasolineroID", "9000");
    b.EscribeINI("GasolineroID", "12345");
    EXPECT_EQ(a.LeeINI("GasolineroID", ""), "9000");
    EXPECT_EQ(b.LeeINI("GasolineroID", ""), "12345");
}

TEST(Configuration, ReadsTheSectionItWasMadeFor) {
    TempFolder home;
    text_file::write_atomically(home.file("Tavrin.INI"), "[Tavrin]\r\nK= \"v\" \r\n");
    EXPECT_EQ(Configuration(Configuration::file_in(home.path()), "Tavrin").LeeINI("K", "d"), "v");
}

TEST(Logs, ForcedLinesGoToTheLogFolder) {
    TempFolder logs, system;
    const LogWriter writer(logs.path(), system.path(), false, std::make_shared<testing::FixedClock>(kToday));
    writer.EscribeLog("ZelvantasAutorizacion.txt", "09-05-17 10:30:00 linea", true, true);
    EXPECT_EQ(text_file::read_all(logs.file("ZelvantasAutorizacion.txt")), "09-05-17 10:30:00 linea\r\n");
    AgregaLineaArchivo(logs.file("otro.txt"), "x");
    EXPECT_EQ(text_file::read_all(logs.file("otro.txt")), "x\r\n");
}

TEST(Logs, DebugLinesNeedTheSwitch) {
    TempFolder logs, system;
    const auto clock = std::make_shared<testing::FixedClock>(kToday);
    LogWriter(logs.path(), system.path(), false, clock).EscribeLog("DebugZelvantas", "hidden", false, false);
    // This has to be checked before the second writer logs, because its line creates the Tavrin
    // folder under the same system folder.
    EXPECT_FALSE(text_file::exists(system.file("Tavrin")));  // neither folder nor file

    const LogWriter debug(logs.path(), system.path(), true, clock);
    debug.EscribeLog("DebugZelvantas", "shown", false, false);
    EXPECT_EQ(debug.ObtenArchivoLog("DebugZelvantas"), system.file("Tavrin/DebugZelvantas20170509.log"));
    EXPECT_EQ(text_file::read_all(system.file("Tavrin/DebugZelvantas20170509.log")), "shown\r\n");
}

TEST(Logs, AFailedWriteNeverReachesTheOperation) {
    TempFolder logs, system;
    // A plain file takes the name that the log path needs as a folder, so blocked/log.txt cannot
    // be created.
    text_file::write_atomically(logs.file("blocked"), "a file, not a folder");
    const LogWriter writer(logs.path(), system.path(), false, std::make_shared<testing::FixedClock>(kToday));
    // The same failure through both entrances: EscribeLog lets the error out to its caller, while
    // write keeps it to itself.
    EXPECT_ANY_THROW(writer.EscribeLog("blocked/log.txt", "line", true, true));
    EXPECT_NO_THROW(writer.write("blocked/log.txt", "line"));
}

}  // namespace
}  // namespace zelvantas::runtime
