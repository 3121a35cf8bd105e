#include "server/service_unit.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system/text_file.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::server {
namespace {

class ServiceUnit : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("ZELVANTAS_SYSTEMD_DIR", dir_.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("ZELVANTAS_SYSTEMD_DIR"); }
    testing::TempFolder dir_;
};

TEST_F(ServiceUnit, InstallWritesTheUnitAndUninstallRemovesIt) {
    const std::string unit = dir_.file("ServerZelvantas.service");
    RegistrationResult result = install_service("/opt/zelvantas/serverzelvantas", "/var/lib/zelvantas");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Service installed successfully");
    const std::string content = text_file::read_all(unit);
    EXPECT_NE(content.find("ExecStart=/opt/zelvantas/serverzelvantas\n"), std::string::npos);
    EXPECT_NE(content.find("WorkingDirectory=/var/lib/zelvantas\n"), std::string::npos);
    EXPECT_NE(content.find("Environment=\"ZELVANTAS_HOME=/var/lib/zelvantas\"\n"), std::string::npos);
    EXPECT_NE(content.find("WantedBy=multi-user.target"), std::string::npos);

    result = install_service("/other", "/");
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

TEST_F(ServiceUnit, UnwritableFolderIsReported) {
    ::setenv("ZELVANTAS_SYSTEMD_DIR", dir_.file("missing").c_str(), 1);
    const RegistrationResult result = install_service("/x", "/");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Service \"ServerZelvantas\" failed to install with error: \"Invalid filename\"");
}

}  // namespace
}  // namespace zelvantas::server
