// The operations that answer from the configuration and the clock alone: each server answers
// with its own settings and clock, also when several run in one process.
#include <gtest/gtest.h>

#include "LibraryZelvantas_types.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/ole_date.hpp"
#include "support/running_server.hpp"
#include "support/fixed_clock.hpp"

namespace zelvantas::server {
namespace {

using remoting::MessageReader;
using remoting::MessageWriter;

// The reply of an operation without arguments, positioned at its result.
std::string call(const testing::RunningServer& server, const std::string& operation) {
    const auto response = server.post(MessageWriter("ServiceZelvantas", operation).finish(remoting::Guid::generate()));
    // Not fatal: ASSERT_EQ needs a function returning void, so after a bad status the body still
    // goes back to the caller and its reader.
    EXPECT_EQ(response.status, 200u) << operation;
    return response.body;
}

class ConfigurationOperations : public ::testing::Test {
protected:
    void SetUp() override {
        // A new server for each test, since gtest builds a new fixture every time; the settings
        // and the clock are handed over at construction.
        server_ = std::make_unique<testing::RunningServer>(
            data::Driver::SQLite, testing::ServerOptions{.configure =
                                                             [](runtime::TServerDataModule& module) {
                                                                 module.GasolineroID = 9123;
                                                                 module.MonederoElectronico = true;
                                                             },
                                                         .clock = std::make_shared<testing::FixedClock>(
                                                             CivilTime{2017, 5, 9, 10, 30, 15, 250})});
    }
    // The qualifier is needed: inside the class this member hides the free function of the same
    // name, and a plain call with two arguments would not compile.
    std::string call(const std::string& operation) const { return server::call(*server_, operation); }

    std::unique_ptr<testing::RunningServer> server_;
};

TEST_F(ConfigurationOperations, AnswerFromTheConfigurationAndTheClock) {
    std::string body = call("Fecha");
    // Compared exactly, with no tolerance, so the 250 ms must survive the reply: 10:30:15.250 is
    // 37815.25 s of 86400, about 0.43768 of a day.
    EXPECT_EQ(MessageReader(body).read_double(), to_ole_date({2017, 5, 9, 10, 30, 15, 250}));
    body = call("GasolineroID");
    EXPECT_EQ(MessageReader(body).read_integer(), 9123);
    body = call("Clasificacion");
    EXPECT_EQ(MessageReader(body).read_integer(), 7);
    body = call("DatosConfiguracion");
    EXPECT_TRUE(MessageReader(body).read_boolean());
}

TEST(ServerInstances, TwoServersInOneProcessAnswerEachWithItsOwnSettingsAndClock) {
    const auto with = [](std::int32_t gasolinero, CivilTime at) {
        // The number is captured by value because the callback outlives this call inside the
        // returned options; a reference would dangle. Each call also makes its own clock, so the
        // two servers share none.
        return testing::ServerOptions{
            .configure = [gasolinero](runtime::TServerDataModule& module) { module.GasolineroID = gasolinero; },
            .clock = std::make_shared<testing::FixedClock>(at)};
    };
    const testing::RunningServer first(data::Driver::SQLite, with(9000, {2017, 5, 9, 10, 0, 0, 0}));
    // Started while the first still runs: a setting or clock kept once per process would now hold
    // 12345 or 2020, and the first server's answers would show it.
    const testing::RunningServer second(data::Driver::SQLite, with(12345, {2020, 1, 2, 3, 4, 5, 0}));
    // The second round asks the first server again after the other has answered, which catches
    // state that a request, not the start, leaves behind.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(MessageReader(call(first, "GasolineroID")).read_integer(), 9000);
        EXPECT_EQ(MessageReader(call(second, "GasolineroID")).read_integer(), 12345);
        EXPECT_EQ(MessageReader(call(first, "Fecha")).read_double(), to_ole_date({2017, 5, 9, 10, 0, 0, 0}));
        EXPECT_EQ(MessageReader(call(second, "Fecha")).read_double(), to_ole_date({2020, 1, 2, 3, 4, 5, 0}));
    }
}

TEST_F(ConfigurationOperations, RequestDatosKeepsThePasswordOnTheServer) {
    const std::string body = call("RequestDatos");
    MessageReader reader(body);
    EXPECT_EQ(reader.message_name(), "RequestDatosResponse");
    const auto datos = reader.read_record<LibraryZelvantas::TRequestDatos>();
    // Fatal, because the lines below dereference the record.
    ASSERT_TRUE(datos.has_value());
    // The database name is read from the running server, as it belongs to this test's own
    // database; the Server, UserID and Password entries stay in the text with nothing after the
    // '='.
    EXPECT_EQ(datos->Servidor, "SQLite?Server=;Database=" + server_->database().database + ";UserID=;Password=;");
    EXPECT_EQ(datos->Usuario, "");
    EXPECT_EQ(datos->Password, "");
    EXPECT_EQ(datos->BD, "");
    EXPECT_EQ(datos->FormatoReporte, "");
}

}  // namespace
}  // namespace zelvantas::server
