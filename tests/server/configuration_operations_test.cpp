// The operations that answer from the configuration and the clock alone.
#include <gtest/gtest.h>

#include "LibraryZelvantas_types.hpp"
#include "server/services/service_zelvantas.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/ole_date.hpp"
#include "support/running_server.hpp"

namespace zelvantas {
namespace {

using remoting::MessageReader;
using remoting::MessageWriter;

class FixedClock : public Clock {
public:
    CivilTime now() const override { return {2017, 5, 9, 10, 30, 15, 250}; }
};

class ConfigurationOperations : public ::testing::Test {
protected:
    void SetUp() override {
        TServerDataModule module;
        module.GasolineroID = 9123;
        module.Clasificacion = 7;
        module.MonederoElectronico = true;
        server_ = std::make_unique<testing::RunningServer>(data::Driver::SQLite, module);
        set_clock(std::make_shared<FixedClock>());
    }
    void TearDown() override { set_clock(nullptr); }

    // The reply of an operation without arguments, positioned at its result.
    std::string call(const std::string& operation) {
        const auto response = server_->post(MessageWriter("ServiceZelvantas", operation).finish(remoting::Guid::generate()));
        EXPECT_EQ(response.status, 200u) << operation;
        return response.body;
    }

    std::unique_ptr<testing::RunningServer> server_;
};

TEST_F(ConfigurationOperations, AnswerFromTheConfigurationAndTheClock) {
    std::string body = call("Fecha");
    EXPECT_EQ(MessageReader(body).read_double(), to_ole_date({2017, 5, 9, 10, 30, 15, 250}));
    body = call("GasolineroID");
    EXPECT_EQ(MessageReader(body).read_integer(), 9123);
    body = call("Clasificacion");
    EXPECT_EQ(MessageReader(body).read_integer(), 7);
    body = call("DatosConfiguracion");
    EXPECT_TRUE(MessageReader(body).read_boolean());
}

TEST_F(ConfigurationOperations, RequestDatosKeepsThePasswordOnTheServer) {
    const std::string body = call("RequestDatos");
    MessageReader reader(body);
    EXPECT_EQ(reader.message_name(), "RequestDatosResponse");
    const auto datos = reader.read_record<LibraryZelvantas::TRequestDatos>();
    ASSERT_TRUE(datos.has_value());
    EXPECT_EQ(datos->Servidor, "SQLite?Server=;Database=" + server_->database().database + ";UserID=;Password=;");
    EXPECT_EQ(datos->Usuario, "");
    EXPECT_EQ(datos->Password, "");
    EXPECT_EQ(datos->BD, "");
    EXPECT_EQ(datos->FormatoReporte, "");
}

TEST(ConnectionDescription, NeverCarriesThePassword) {
    data::Settings settings;
    settings.driver = data::Driver::PostgreSQL;
    settings.server = "db.local:5433";
    settings.database = "Zelvantas";
    settings.user = "sa";
    settings.password = "s3cr3t";
    EXPECT_EQ(connection_description(settings), "PostgreSQL?Server=db.local:5433;Database=Zelvantas;UserID=sa;Password=;");
}

}  // namespace
}  // namespace zelvantas
