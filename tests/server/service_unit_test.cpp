/*
 * Checks the systemd unit that the server registers for itself, both as a file on disk and as
 * generated text. The fixture points ZELVANTAS_SYSTEMD_DIR at a temporary folder, so installing
 * and uninstalling act there and not on the machine's own units. Other tests take the text
 * straight from service_unit_text for each database driver, and the last one hands it to
 * systemd-analyze.
 */
#include "server/service_unit.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system/text_file.hpp"
#include "support/shell.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::server {
namespace {

class ServiceUnit : public ::testing::Test {
protected:
    // The variable belongs to the whole process, so TearDown must unset it or later tests would
    // inherit a folder that is already gone.
    void SetUp() override { ::setenv("ZELVANTAS_SYSTEMD_DIR", dir_.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("ZELVANTAS_SYSTEMD_DIR"); }
    testing::TempFolder dir_;
};

// The steps build on each other: the second install needs the first one's file, and the second
// uninstall needs it removed.
TEST_F(ServiceUnit, InstallWritesTheUnitAndUninstallRemovesIt) {
    const std::string unit = dir_.file("ServerZelvantas.service");
    RegistrationResult result = install_service("/opt/zelvantas/serverzelvantas", "/var/lib/zelvantas", data::Driver::SQLite);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Service installed successfully");
    const std::string content = text_file::read_all(unit);
    // The newline in the searched text pins the end of the value, so an extra argument after the
    // path would fail the check.
    EXPECT_NE(content.find("ExecStart=/opt/zelvantas/serverzelvantas\n"), std::string::npos);
    EXPECT_NE(content.find("WorkingDirectory=/var/lib/zelvantas\n"), std::string::npos);
    EXPECT_NE(content.find("Environment=\"ZELVANTAS_HOME=/var/lib/zelvantas\"\n"), std::string::npos);
    EXPECT_NE(content.find("WantedBy=multi-user.target"), std::string::npos);

    // Executable and folder differ from the first install, so an overwrite would show when the
    // content is compared below.
    result = install_service("/other", "/", data::Driver::SQLite);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              "Service \"ServerZelvantas\" failed to install with error: \"System Error.  Code: "
              "1073.\r\nThe specified service already exists.\"");
    EXPECT_EQ(text_file::read_all(unit), content);  // left as it was

    result = uninstall_service();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Service uninstalled successfully");
    EXPECT_FALSE(text_file::exists(unit));

    result = uninstall_service();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              "Service \"ServerZelvantas\" failed to uninstall with error: \"System Error.  Code: "
              "1060.\r\nThe specified service does not exist as an installed service.\"");
}

// Replaces the folder set by SetUp with a subfolder that is never created, so the unit file cannot
// be written.
TEST_F(ServiceUnit, UnwritableFolderIsReported) {
    ::setenv("ZELVANTAS_SYSTEMD_DIR", dir_.file("missing").c_str(), 1);
    const RegistrationResult result = install_service("/x", "/", data::Driver::SQLite);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Service \"ServerZelvantas\" failed to install with error: \"Invalid filename\"");
}

// After a reboot the unit comes up after PostgreSQL when the server uses it, and a start that
// failed all the same is tried again after a delay, however often, instead of leaving the unit
// failed.
TEST_F(ServiceUnit, OrdersAfterPostgresqlAndRestartsWithoutEnd) {
    const struct {
        data::Driver driver;
        const char* after;
        bool wants_postgresql;
    } cases[] = {
        {data::Driver::SQLite, "After=network.target\n", false},
        {data::Driver::PostgreSQL, "After=network.target postgresql.service\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(data::driver_name(c.driver));
        const std::string unit = service_unit_text("/opt/zelvantas/serverzelvantas", "/srv/zelvantas", c.driver);
        // For SQLite the newline straight after network.target also rules out a trailing
        // postgresql.service.
        EXPECT_NE(unit.find(c.after), std::string::npos) << unit;
        EXPECT_EQ(unit.find("Wants=postgresql.service\n") != std::string::npos, c.wants_postgresql) << unit;
        // An interval of 0 turns off systemd's limit on repeated starts; on-failure leaves a
        // server that ended cleanly stopped.
        for (const char* line : {"StartLimitIntervalSec=0\n", "Restart=on-failure\n", "RestartSec=5\n"})
            EXPECT_NE(unit.find(line), std::string::npos) << line;
    }
}

// systemd's own check of the unit finds nothing to say, for either driver.
TEST_F(ServiceUnit, PassesSystemdsCheck) {
    if (testing::run_command("command -v systemd-analyze").status != 0)
        GTEST_SKIP() << "systemd-analyze is not installed: the unit is not checked";
    for (const data::Driver driver : {data::Driver::SQLite, data::Driver::PostgreSQL}) {
        SCOPED_TRACE(data::driver_name(driver));
        const std::string unit = dir_.file("ServerZelvantas.service");
        // Uses the real executable and an existing folder, since systemd-analyze also checks that
        // the command can be run.
        text_file::write_atomically(unit, service_unit_text(SERVERZELVANTAS_EXE, dir_.path(), driver));
        const auto result = testing::run_command("systemd-analyze verify " + testing::shell_word(unit));
        EXPECT_EQ(result.status, 0) << result.errors;
        // Warnings can be printed with exit status 0, so silence is required as well.
        EXPECT_EQ(result.output + result.errors, "");
    }
}

}  // namespace
}  // namespace zelvantas::server
