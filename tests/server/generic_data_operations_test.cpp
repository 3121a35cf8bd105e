// The generic data operations through the generated proxy over HTTP, on both drivers.
#include <malloc.h>

#include <future>
#include <iostream>
#include <vector>

#include <gtest/gtest.h>

#include "LibraryZelvantas_proxies.hpp"
#include "platform/data/delta.hpp"
#include "platform/data/row_stream.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/error.hpp"
#include "server/heap_settings.hpp"
#include "support/driver_cases.hpp"
#include "support/eventually.hpp"
#include "support/resident_size.hpp"
#include "support/sanitizers.hpp"
#include "support/running_server.hpp"

namespace zelvantas::server {
namespace {

using LibraryZelvantas::StringArray;
using remoting::Nested;

const std::string kServerSays = "An exception was raised on the server: ";

class GenericData : public ::testing::TestWithParam<data::Driver> {
protected:
    void SetUp() override {
        server_ = std::make_unique<testing::RunningServer>(GetParam());
        if (!server_->available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
        channel_ = std::make_unique<remoting::HttpClientChannel>(
            remoting::HttpClientChannelOptions{.host = "127.0.0.1", .port = server_->port()});
        proxy_ = std::make_unique<LibraryZelvantas::TServiceZelvantas_Proxy>(message_, *channel_);
    }

    // The rows of "dbo Reporte" as the server gives them.
    std::vector<std::vector<data::Value>> reports() {
        Nested<StringArray> names{StringArray{"dbo Reporte"}};
        LibraryZelvantas::TableRequestInfo info;
        info.MaxRecords = -1;
        Nested<LibraryZelvantas::TableRequestInfoArray> infos{LibraryZelvantas::TableRequestInfoArray{info}};
        const auto tables = data::read_row_stream(*proxy_->GetData(names, infos));
        EXPECT_EQ(tables.size(), 1u);
        return tables.at(0).rows;
    }

    std::string delta_of(std::vector<data::Change> changes) {
        data::TableDelta table;
        table.name = "dbo Reporte";
        for (const char* field : {"Nombre", "SQL1", "SQL2", "Template", "CampoJoin"})
            table.columns.push_back({field, data::FieldType::Text, 0});
        table.changes = std::move(changes);
        return data::write_delta(std::span(&table, 1));
    }

    static std::vector<data::Value> report(const std::string& name, const std::string& sql) {
        return {name, sql, std::monostate{}, std::monostate{}, std::monostate{}};
    }

    // The text of the error a call raises.
    template <class Call>
    static std::string error_of(Call call) {
        try {
            call();
        } catch (const Error& e) {
            return e.what();
        }
        return "no error";
    }

    std::unique_ptr<testing::RunningServer> server_;
    remoting::ClientMessage message_;
    std::unique_ptr<remoting::HttpClientChannel> channel_;
    std::unique_ptr<LibraryZelvantas::TServiceZelvantas_Proxy> proxy_;
};

TEST_P(GenericData, UpdateDataThenGetDataRoundTrip) {
    EXPECT_TRUE(reports().empty());
    const std::string inserts = delta_of({{data::ChangeKind::Insert, {}, report("Ventas", "SELECT 1")},
                                          {data::ChangeKind::Insert, {}, report("Saldos", "SELECT 2")}});
    EXPECT_EQ(*proxy_->UpdateData(Nested<remoting::Binary>{inserts}), inserts);
    EXPECT_EQ(reports().size(), 2u);

    const std::string changes = delta_of({{data::ChangeKind::Update, report("Ventas", "SELECT 1"), report("Ventas", "SELECT 3")},
                                          {data::ChangeKind::Delete, report("Saldos", "SELECT 2"), {}}});
    proxy_->UpdateData(Nested<remoting::Binary>{changes});
    const auto rows = reports();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(data::value_as_text(rows[0][0]), "Ventas");
    EXPECT_EQ(data::value_as_text(rows[0][1]), "SELECT 3");
}

TEST_P(GenericData, SqlTextAndSchemaDescriptions) {
    proxy_->UpdateData(Nested<remoting::Binary>{delta_of({{data::ChangeKind::Insert, {}, report("Ventas", "x")}})});
    const auto tables = data::read_row_stream(*proxy_->SQLGetData("SELECT Nombre AS \"Nombre\" FROM Reporte", true, -1));
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].rows.size(), 1u);
    EXPECT_EQ(data::value_as_text(tables[0].rows[0][0]), "Ventas");
    EXPECT_EQ(proxy_->SQLExecuteCommand("UPDATE Reporte SET SQL2 = 'y'"), 1);
    EXPECT_EQ(proxy_->SQLExecuteCommandEx("DELETE FROM Reporte", ""), 1);

    const std::string schema = proxy_->GetSchema("");
    EXPECT_NE(schema.find("<Dataset Name=\"dbo Reporte\""), std::string::npos);
    EXPECT_NE(schema.find("<Command Name=\"Insert_dbo Reporte\""), std::string::npos);
    EXPECT_NE(proxy_->GetTableSchema(Nested<StringArray>{StringArray{"spFolio"}}).find("spFolio"), std::string::npos);
    EXPECT_NE(proxy_->GetCommandSchema(Nested<StringArray>{StringArray{"Delete_dbo Reporte"}}).find("Old_Nombre"),
              std::string::npos);
    EXPECT_NE(proxy_->GetDatasetScripts("dbo Reporte").find("dbo Reporte"), std::string::npos);
    proxy_->RegisterForDataChangeNotification("Reporte");
    proxy_->UnregisterForDataChangeNotification("Reporte");
}

TEST_P(GenericData, BadRequestsGiveErrorsAndChangeNothing) {
    proxy_->UpdateData(Nested<remoting::Binary>{delta_of({{data::ChangeKind::Insert, {}, report("Ventas", "x")}})});
    const std::string good = delta_of({{data::ChangeKind::Insert, {}, report("Nueva", "y")}});
    // A valid insert followed by a delete of a row that does not exist: all or nothing.
    const std::string partly_wrong = delta_of({{data::ChangeKind::Insert, {}, report("Nueva", "y")},
                                               {data::ChangeKind::Delete, report("NoExiste", "z"), {}}});
    const struct { std::string label; std::function<void()> call; std::string message; } cases[] = {
        {"damaged delta", [&] { proxy_->UpdateData(Nested<remoting::Binary>{good.substr(0, good.size() - 3)}); }, "Invalid delta"},
        {"partly wrong delta", [&] { proxy_->UpdateData(Nested<remoting::Binary>{partly_wrong}); }, ""},
        {"unknown dataset", [&] { proxy_->GetData(Nested<StringArray>{StringArray{"NoExiste"}}, {}); },
         "Dataset \"NoExiste\" not found in the schema"},
        {"failing SQL", [&] { proxy_->SQLExecuteCommand("UPDATE NoExiste SET x = 1"); }, ""},
        {"two statements", [&] { proxy_->SQLExecuteCommand("DELETE FROM Reporte; DELETE FROM Folio"); }, ""},
        {"commands by name", [&] { proxy_->ExecuteCommand("Delete_dbo Reporte", {}); },
         "Execution of commands has been disabled (ExecuteCommand)"},
        {"commands by name, with output", [&] {
             Nested<LibraryZelvantas::DataParameterArray> out;
             proxy_->ExecuteCommandEx("Delete_dbo Reporte", {}, out);
         }, "Execution of commands has been disabled (ExecuteCommand)"},
    };
    for (const auto& c : cases) {
        const std::string error = error_of(c.call);
        EXPECT_EQ(error.rfind(kServerSays, 0), 0u) << c.label << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.label << ": " << error;
    }
    const auto rows = reports();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(data::value_as_text(rows[0][0]), "Ventas");
}

// A server of the test's own, with settings changed, and a client of it.
struct ConfiguredServer {
    ConfiguredServer(data::Driver driver, std::function<void(runtime::TServerDataModule&)> configure)
        : server(driver, {.configure = std::move(configure)}),
          channel(remoting::HttpClientChannelOptions{.host = "127.0.0.1", .port = server.port()}),
          proxy(message, channel) {}
    testing::RunningServer server;
    remoting::ClientMessage message;
    remoting::HttpClientChannel channel;
    LibraryZelvantas::TServiceZelvantas_Proxy proxy;
};

TEST_P(GenericData, SqlTextOperationsCanBeSwitchedOff) {
    ConfiguredServer off(GetParam(), [](runtime::TServerDataModule& m) { m.OperacionesSQL = false; });
    auto& proxy = off.proxy;
    const struct { std::string operation; std::function<void()> call; } cases[] = {
        {"SQLGetData", [&] { proxy.SQLGetData("SELECT 1", true, -1); }},
        {"SQLGetDataEx", [&] { proxy.SQLGetDataEx("SELECT 1", true, -1, ""); }},
        {"SQLExecuteCommand", [&] { proxy.SQLExecuteCommand("DELETE FROM Folio"); }},
        {"SQLExecuteCommandEx", [&] { proxy.SQLExecuteCommandEx("DELETE FROM Folio", ""); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.call), kServerSays + "Execution of SQL text has been disabled (" + c.operation + ")");
    // The rest of the generic data service still answers.
    EXPECT_NE(proxy.GetSchema("").find("spFolio"), std::string::npos);
}

TEST_P(GenericData, SqlTextEndsAtTheConfiguredTimeLimit) {
    ConfiguredServer limited(GetParam(), [](runtime::TServerDataModule& m) {
        m.TiempoMaximoConsulta = std::chrono::seconds(1);
    });
    const std::string endless =
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) AS n FROM r";
    const std::string error = error_of([&] { limited.proxy.SQLGetData(endless, true, -1); });
    EXPECT_NE(error.find(GetParam() == data::Driver::SQLite ? "time limit of 1 s" : "statement timeout"),
              std::string::npos) << error;
    EXPECT_EQ(limited.proxy.SQLExecuteCommand("UPDATE Reporte SET SQL2 = 'y'"), 0);
}

// A stop waits the grace for the calls in flight, then ends the statements they still run: a
// statement with no end of its own cannot hold the server.
TEST_P(GenericData, StopEndsTheStatementsStillRunningAfterItsGrace) {
    auto statements = std::make_shared<runtime::WorkPlaces>(5, 16, std::chrono::seconds(5));
    testing::RunningServer stopping(
        GetParam(), {.configure = [](runtime::TServerDataModule& m) { m.TiempoMaximoConsulta = std::chrono::hours(1); },
                     .prepare = [&](runtime::ServerEnvironment& e) {
                         e.stop_grace = std::chrono::milliseconds(0);
                         e.outside_statements = statements;
                     }});
    auto endless = std::async(std::launch::async, [&] {
        remoting::ClientMessage message;
        remoting::HttpClientChannel channel({.host = "127.0.0.1", .port = stopping.port()});
        LibraryZelvantas::TServiceZelvantas_Proxy proxy(message, channel);
        return error_of([&] {
            proxy.SQLGetData("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) FROM r",
                             true, -1);
        });
    });
    ASSERT_TRUE(testing::eventually([&] { return statements->taken() == 1; }));
    stopping.stop();
    EXPECT_TRUE(endless.get().starts_with(kServerSays));
}

// A trigger that SQL text plants cannot reach the other callers' work: two draws of a new counter
// answer 1 and 2 whatever the text did before them.
TEST_P(GenericData, WhatSqlTextPlantsReachesNoOtherCaller) {
    const std::vector<std::string> plants =
        GetParam() == data::Driver::SQLite
            ? std::vector<std::string>{"CREATE TEMP TRIGGER Suma AFTER INSERT ON main.Folio BEGIN "
                                       "UPDATE Folio SET Folio = Folio + 1000 WHERE rowid = NEW.rowid; END"}
            : std::vector<std::string>{"CREATE FUNCTION suma() RETURNS trigger LANGUAGE plpgsql AS "
                                       "$$BEGIN NEW.Folio := NEW.Folio + 1000; RETURN NEW; END$$",
                                       "CREATE TRIGGER suma BEFORE INSERT OR UPDATE ON Folio FOR EACH ROW "
                                       "EXECUTE FUNCTION suma()"};
    for (const std::string& plant : plants) error_of([&] { proxy_->SQLExecuteCommand(plant); });
    EXPECT_EQ(proxy_->Folio("Plantado", ""), 1);
    EXPECT_EQ(proxy_->Folio("Plantado", ""), 2);
}

// Five reports of 60 values of a megabyte at once: their rows and streams are charged to the
// server's request memory budget, so those that would pass it are refused with the budget's
// error instead of all five being built at once. What stays of the process's memory after them is
// printed: how much of it the heap gives back is the allocator's settings' matter.
TEST_P(GenericData, LargeReportsAtOnceStayWithinTheMemoryBudget) {
    if (testing::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator keeps what was freed";
    const std::string sixty_megabytes =
        GetParam() == data::Driver::SQLite
            ? "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 60) "
              "SELECT zeroblob(1000000) AS b FROM r"
            : "SELECT repeat('x', 1000000) AS b FROM generate_series(1, 60)";
    // The server process's heap: buffers of a report's size mapped apart and given back when freed.
    // With the C library's own settings, what a refused report built and freed stays with the
    // process and counts in the peak as if it were still held.
    tune_heap();
    const testing::PeakGrowth growth;
    if (!growth.resettable()) GTEST_SKIP() << "the peak resident size cannot be reset here";
    std::vector<std::future<std::string>> reports;
    for (int i = 0; i < 5; ++i) {
        reports.push_back(std::async(std::launch::async, [&] {
            remoting::ClientMessage message;
            message.options.max_inflated_size = 128u << 20;  // a report's answer, not a request
            // Sending 60 MB over a busy machine's loopback takes a while: only a lost call ends this.
            remoting::HttpClientChannel channel(
                {.host = "127.0.0.1", .port = server_->port(), .timeout = std::chrono::minutes(5)});
            LibraryZelvantas::TServiceZelvantas_Proxy proxy(message, channel);
            return error_of([&] {
                const std::size_t size = proxy.AbreDataSetReportes(sixty_megabytes, {})->size();
                if (size < 60'000'000u) throw Error("Test", "a short report");
            });
        }));
    }
    int answered = 0;
    for (auto& report : reports) {
        const std::string error = report.get();
        if (error == "no error") ++answered;
        else EXPECT_EQ(error, kServerSays + "Server busy: too many request bodies at once");
    }
    const std::size_t peak = growth.mib();
    malloc_trim(0);  // as the server's HeapSweeper does within seconds
    const std::size_t after = growth.now_mib();
    // The budget (256 MiB), the answer's message on its way out, and what the clients of this
    // process hold of each answer they read.
    EXPECT_LE(peak, 256u + 64u + 3u * 64u * std::size_t(answered)) << answered << " answered";
    std::cout << "five reports of 60 MB: " << answered << " answered, peak +" << peak << " MiB, after +" << after
              << " MiB\n";
}

// GetData may name one table many times: the tables' stream is charged to the request memory
// budget as it grows, so a request that would build more than the budget is refused with the
// budget's error instead of holding it all.
TEST_P(GenericData, TablesNamedManyTimesStayWithinTheMemoryBudget) {
    proxy_->SQLExecuteCommand(GetParam() == data::Driver::SQLite
                                  ? "INSERT INTO Reporte (Nombre, SQL1) VALUES ('grande', hex(zeroblob(500000)))"
                                  : "INSERT INTO Reporte (Nombre, SQL1) VALUES ('grande', repeat('x', 1000000))");
    // Each naming gives the megabyte row again: 300 MB against a budget of 256 MiB.
    Nested<StringArray> names{StringArray(300, "dbo Reporte")};
    EXPECT_EQ(error_of([&] { proxy_->GetData(names, {}); }), kServerSays + "Server busy: too many request bodies at once");
    // What the refused request held went back: a table of the same row answers.
    EXPECT_EQ(reports().size(), 1u);
}

TEST_P(GenericData, ResponsesNameTheDataService) {
    remoting::MessageWriter request("ServiceZelvantas", "GetSchema");
    request.write_utf8_string("spFolio");
    const auto response = server_->post(std::move(request).finish(remoting::Guid::generate()));
    ASSERT_EQ(response.status, 200u);
    remoting::MessageReader reader(response.body);
    EXPECT_EQ(reader.interface_name(), "DataAbstractService");
    EXPECT_EQ(reader.message_name(), "GetSchemaResponse");
}

INSTANTIATE_TEST_SUITE_P(Drivers, GenericData, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::server
