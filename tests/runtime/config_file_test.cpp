/*
 * Checks free functions that read and write an INI file and append log lines without being handed
 * any object. The section, the clock and the debug switch are set by earlier calls, so the order
 * of statements within a test decides what the later ones see. Results are compared byte by byte
 * with the files in the fixture's home and work folders.
 */
#include "runtime/config_file.hpp"

#include <gtest/gtest.h>

#include "platform/system/ole_date.hpp"
#include "platform/system/text_file.hpp"
#include "support/home_folder.hpp"

namespace zelvantas {
namespace {

class FixedClock : public Clock {
public:
    CivilTime now() const override { return {2017, 5, 9, 10, 30, 0, 0}; }
};

using ConfigFile = testing::HomeFolderTest;

TEST_F(ConfigFile, MissingKeyIsWrittenWithItsDefault) {
    set_ini_section("Server Zelvantas");
    EXPECT_EQ(LeeINI("Puerto", "9002"), "9002");
    EXPECT_EQ(text_file::read_all(home_.file("Tavrin.INI")), "[Server Zelvantas]\r\nPuerto=9002\r\n");
    EscribeINI("Puerto", "9010");
    EXPECT_EQ(LeeINI("Puerto", "9002"), "9010");
    // Asking as PUERTO with another default still gives 9010: the case of a key does not count,
    // and a stored value wins over the default.
    EXPECT_EQ(LeeINI("PUERTO", "1"), "9010");
}

TEST_F(ConfigFile, ReadsTheTavrinSectionBeforeStart) {
    text_file::write_atomically(home_.file("Tavrin.INI"), "[Tavrin]\r\nK= \"v\" \r\n");
    // The blanks around the value and its quotes are both dropped, so what is left is the bare v.
    EXPECT_EQ(LeeINI("K", "d"), "v");
}

TEST_F(ConfigFile, ForcedLogLinesGoToTheWorkingFolder) {
    EscribeLog("ZelvantasAutorizacion.txt", "09-05-17 10:30:00 linea", true, true);
    EXPECT_EQ(text_file::read_all(work_.file("ZelvantasAutorizacion.txt")),
              "09-05-17 10:30:00 linea\r\n");
    AgregaLineaArchivo("otro.txt", "x");
    EXPECT_EQ(text_file::read_all(work_.file("otro.txt")), "x\r\n");
}

TEST_F(ConfigFile, DebugLinesNeedTheSwitch) {
    set_clock(std::make_shared<FixedClock>());
    EscribeLog("DebugZelvantas", "hidden", false, false);
    EXPECT_FALSE(text_file::exists(home_.file("Tavrin")));  // neither folder nor file

    set_debug_log(true);
    EscribeLog("DebugZelvantas", "shown", false, false);
    EXPECT_EQ(ObtenArchivoLog("DebugZelvantas"), home_.file("Tavrin/DebugZelvantas20170509.log"));
    EXPECT_EQ(text_file::read_all(home_.file("Tavrin/DebugZelvantas20170509.log")), "shown\r\n");
}

}  // namespace
}  // namespace zelvantas
