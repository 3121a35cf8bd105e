// The endpoint over real HTTP: paths, bodies, methods, statuses, client identifiers, services,
// operations and error replies.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <vector>

#include "LibraryZelvantas_proxies.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/session.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "platform/remoting/message_dispatcher.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/error.hpp"
#include "runtime/failure_log.hpp"
#include "support/driver_cases.hpp"
#include "support/fixed_clock.hpp"
#include "support/running_server.hpp"

namespace zelvantas::server {
namespace {

using remoting::Guid;
using remoting::HttpResponse;
using remoting::MessageReader;
using remoting::MessageWriter;

// Sends requests to a live server over HTTP and checks the status, content type and body of each
// reply. Most requests are built by hand with MessageWriter, so that damaged headers, unknown
// names and missing arguments can be sent too, and one test goes through the generated proxy.
// Replies are read back with MessageReader, or with error_of when an error is expected. The
// fixture starts a server for each test on the driver given as its parameter, and the expected
// numbers count on counters that begin at 1.
const Guid kCaller = Guid::parse("{01234567-89AB-CDEF-0123-456789ABCDEF}");

// Writes the two text arguments of Folio, the second left empty. The same body is sent under other
// service and operation names to test how names are looked up.
std::string folio_call(const std::string& campo, const Guid& id = kCaller,
                       const std::string& service = "ServiceZelvantas", const std::string& name = "Folio") {
    MessageWriter w(service, name);
    w.write_ansi_string(campo);
    w.write_ansi_string("");
    return std::move(w).finish(id);
}

// A call without arguments. It also serves where the operation does expect some, so that reading
// them runs out of bytes.
std::string empty_call(const std::string& service, const std::string& name, const Guid& id = kCaller) {
    return MessageWriter(service, name).finish(id);
}

// The kind name and the text that an error reply carries on the wire (kind 1, uncompressed).
std::pair<std::string, std::string> error_of(const HttpResponse& response) {
    const std::string& m = response.body;
    // Byte 6 of the header is the message kind. The 8 bytes asked for after the header are the two
    // 4-byte lengths, which even an error with two empty texts has.
    if (m.size() < remoting::kHeaderSize + 8 || m[6] != 1) return {"", "no error reply"};
    std::size_t pos = remoting::kHeaderSize;
    // Reads a 4-byte length and then that many bytes, and moves pos past both, so each call
    // continues where the one before ended. memcpy is used because the length may lie at an
    // unaligned address.
    const auto text = [&] {
        std::uint32_t n = 0;
        std::memcpy(&n, m.data() + pos, 4);
        std::string t = m.substr(pos + 4, n);
        pos += 4 + n;
        return t;
    };
    // The kind name comes first on the wire, so it has to be read before the message.
    std::string kind = text();
    return {kind, text()};
}

class Endpoint : public ::testing::TestWithParam<data::Driver> {
protected:
    // A skip here keeps the test body from running, so the tests use server_ without checking it
    // again.
    void SetUp() override {
        server_ = std::make_unique<testing::RunningServer>(GetParam());
        if (!server_->available()) GTEST_SKIP() << testing::TestDatabase::kSkipReason;
    }
    // Draws one number through a hand-written message. A failed status check doesn't end the test,
    // but its output then shows the error text of the reply.
    int folio(const std::string& campo) {
        const HttpResponse response = server_->post(folio_call(campo));
        EXPECT_EQ(response.status, 200u) << error_of(response).second;
        MessageReader reader(response.body);
        EXPECT_EQ(reader.message_name(), "FolioResponse");
        return reader.read_integer();
    }
    std::unique_ptr<testing::RunningServer> server_;
};

TEST_P(Endpoint, FolioCountsUpThroughTheGeneratedProxy) {
    remoting::ClientMessage message;
    remoting::HttpClientChannel channel({.host = "127.0.0.1", .port = server_->port()});
    LibraryZelvantas::TServiceZelvantas_Proxy proxy(message, channel);
    EXPECT_EQ(proxy.Folio("ConsumoID", ""), 1);
    EXPECT_EQ(proxy.Folio("ConsumoID", ""), 2);
    EXPECT_EQ(proxy.Folio("consumoid  ", ""), 3);  // keys ignore letter case and trailing blanks
    // The second argument is part of the key: ConsumoID with "A" starts its own count at 1 while
    // ConsumoID alone stands at 3.
    EXPECT_EQ(proxy.Folio("ConsumoID", "A"), 1);
    EXPECT_EQ(folio("AutorizacionID"), 1);
    try {
        proxy.ExecuteCommand("Delete_dbo Reporte", {});
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(),
                     "An exception was raised on the server: Execution of commands has been disabled (ExecuteCommand)");
    }
    // The refused command in between used up no number and left the proxy usable: the count goes
    // on from 3 to 4.
    EXPECT_EQ(proxy.Folio("ConsumoID", ""), 4);
}

TEST_P(Endpoint, RequestsThatAreNoCalls) {
    const std::string invalid(
        "<font size=\"7\">500 Invalid Path</font><br />Cannot find message dispatcher. Maybe there is "
        "no message component configured for the requested path?");
    struct Case { std::string method; std::string target; std::string body; unsigned status; std::string reply; std::string type; };
    // The two five-byte bodies differ in content and in path, yet expect the same probe reply. The
    // same body gets the error page on /rodl, and an empty 200 when sent with PUT.
    const Case cases[] = {
        {"POST", "/Bin", "12345", 200, "PROBEDOK", "application/binary"},
        {"POST", "/bin/anything", "abcde", 200, "PROBEDOK", "application/binary"},
        {"GET", "/Bin", "", 500, invalid, "text/html"},
        {"GET", "/", "", 500, invalid, "text/html"},
        {"GET", "/rodl", "", 500, invalid, "text/html"},
        {"POST", "/rodl", "12345", 500, invalid, "text/html"},
        {"GET", "/clientaccesspolicy.xml", "", 500, "", ""},
        {"PUT", "/Bin", "12345", 200, "", ""},
    };
    for (const auto& c : cases) {
        const HttpResponse r = server_->request(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(r.body, c.reply) << c.method << " " << c.target;
        EXPECT_EQ(r.content_type, c.type) << c.method << " " << c.target;
    }
    // One byte decides here: four bytes ask for the service definition as XML, five are a probe,
    // and the six of the next test are taken as a message and fail.
    const HttpResponse definition = server_->post("1234");
    EXPECT_EQ(definition.status, 200u);
    EXPECT_EQ(definition.content_type, "text/xml; charset=\"utf-8\"");
    EXPECT_NE(definition.body.find("<Library Name=\"LibraryZelvantas\""), std::string::npos);
    EXPECT_NE(definition.body.find("Name=\"WS_PreciosCombustibles\""), std::string::npos);
}

TEST_P(Endpoint, CallsAndTheirFailures) {
    // A well-formed call whose kind byte alone is changed, so the failure can come from nothing
    // else.
    std::string kind3 = empty_call("ServiceZelvantas", "Fecha");
    kind3[6] = 3;
    std::string bad_signature = folio_call("X");
    bad_signature[0] = 'X';
    struct Case { std::string label; std::string body; unsigned status; std::string kind; std::string message; };
    const Case cases[] = {
        {"six bytes", "123456", 500, "EReadError", "Stream read error"},
        {"bad header", bad_signature, 500, "EROInvalidStream", ""},
        {"kind 3", kind3, 500, "EROException", "The message does not have an interface name"},
        {"no name", empty_call("ServiceZelvantas", ""), 500, "EROException", "The message does not have a name"},
        {"unknown service", empty_call("ServicioX", "Fecha"), 500, "EROException",
         "Class factory for interface ServicioX not found"},
        {"unknown operation", empty_call("ServiceZelvantas", "NoExiste"), 500, "EROException",
         "Unknown method NoExiste for interface ServiceZelvantas"},
        {"generic operation on the mobile service", empty_call("ServiceZelvantasAppMobile", "GetSchema"), 500,
         "EROException", "Unknown method GetSchema for interface ServiceZelvantasAppMobile"},
        {"arguments missing", empty_call("ServiceZelvantas", "Folio"), 500, "EReadError", "Stream read error"},
    };
    for (const auto& c : cases) {
        const HttpResponse r = server_->post(c.body);
        EXPECT_EQ(r.status, c.status) << c.label;
        EXPECT_EQ(r.content_type, "application/binary") << c.label;
        const auto [kind, message] = error_of(r);
        EXPECT_EQ(kind, c.kind) << c.label;
        // An empty expected message means that only the status, type and kind are compared, as for
        // the bad header.
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message) << c.label;
        }
    }
}

// An 8 MiB argument came back whole in the error text, which no reader of error replies takes.
// Errors quote only the start of the caller's input, every error reply stays short, and the
// server's error log keeps more of a text cut for the reply, up to its own bound.
TEST_P(Endpoint, ErrorRepliesQuoteOnlyTheStartOfTheInput) {
    // 8 << 20 is 8,388,608 digits.
    const std::string huge(8u << 20, '7');
    MessageWriter accesos("ServiceZelvantas", "GuardaAccesos");
    accesos.write_integer(1);
    // Two lines: "5" converts, and the line of sevens fails because of its final x. The error
    // expected below therefore quotes from the first 7, not from the 5.
    accesos.write_ansi_string("5\r\n" + huge + "x");
    const auto [kind, message] = error_of(server_->post(std::move(accesos).finish(kCaller)));
    EXPECT_EQ(kind, "EConvertError");
    EXPECT_EQ(message, "'" + huge.substr(0, 100) + "...' is not a valid integer value");

    // The database quotes the whole token it cannot read.
    MessageWriter sql("ServiceZelvantas", "SQLExecuteCommand");
    // The quote is never closed, so the unreadable token runs to the end of the statement.
    sql.write_utf8_string("SELECT '" + huge);
    const HttpResponse reply = server_->post(std::move(sql).finish(kCaller));
    EXPECT_EQ(reply.status, 500u);
    // The 3 is for the "..." that marks the cut.
    EXPECT_LE(error_of(reply).second.size(), remoting::kMaxErrorText + 3);
    try {
        // The constructor itself throws when the body is an error reply, so reaching the next line
        // is the failure.
        MessageReader read(reply.body);
        ADD_FAILURE() << "no error reply";
    } catch (const Error& e) {  // the reply a client reads, not one it refuses as too long
        EXPECT_EQ(std::string(e.what()).rfind("An exception was raised on the server: ", 0), 0u) << e.kind();
    }
    std::ifstream log(server_->home().file("ZelvantasErrores.txt"));
    std::string sql_line;
    for (std::string line; std::getline(log, line);) {
        // The 200 leaves room for what a line holds besides the cause.
        EXPECT_LE(line.size(), runtime::kMaxLoggedCause + 200) << line.substr(0, 300);
        if (line.find("-> ServiceZelvantas.SQLExecuteCommand ( EDatabaseError: ") != std::string::npos) sql_line = line;
    }
    // Being longer than the bound on the cause shows that the log kept the text up to that bound,
    // not the shorter one of the reply.
    EXPECT_GT(sql_line.size(), runtime::kMaxLoggedCause) << sql_line;
    EXPECT_NE(sql_line.find("7777... [cut from "), std::string::npos) << sql_line.substr(0, 300);
}

// Every error reply leaves a line in the server's error log, with the operation and the cause,
// and a flood of them at most ten a second of the clock, then a line of how many were held back.
TEST_P(Endpoint, ErrorRepliesLeaveBoundedLinesInTheErrorLog) {
    // The clock is shared with the server and stands still until set, so the calls below fall in
    // one second however long they take.
    const auto clock = std::make_shared<testing::MovableClock>(CivilTime{2026, 6, 15, 10, 30, 0, 0});
    testing::RunningServer server(GetParam(), {.clock = clock});
    const auto fail = [&] {
        MessageWriter sql("ServiceZelvantas", "SQLExecuteCommand");
        sql.write_utf8_string("SELECT FROM nowhere");
        EXPECT_EQ(server.post(std::move(sql).finish(kCaller)).status, 500u);
    };
    const auto lines = [&] {
        std::ifstream log(server.home().file("ZelvantasErrores.txt"));
        std::vector<std::string> all;
        for (std::string line; std::getline(log, line);) all.push_back(line);
        return all;
    };
    // Of 15 failures in the same second, 10 are logged and 5 only counted.
    for (int i = 0; i < 15; ++i) fail();
    std::vector<std::string> logged = lines();
    ASSERT_EQ(logged.size(), 10u);
    EXPECT_NE(logged.front().find(" -> ServiceZelvantas.SQLExecuteCommand ( EDatabaseError: "), std::string::npos)
        << logged.front();

    // The first failure of the next second writes two lines, the count of 5 held back and then its
    // own: 10 + 2 = 12.
    clock->set(CivilTime{2026, 6, 15, 10, 30, 1, 0});
    fail();
    logged = lines();
    ASSERT_EQ(logged.size(), 12u);
    EXPECT_NE(logged[10].find(" -> Lines held back ( 5 more were not logged )"), std::string::npos) << logged[10];
    EXPECT_NE(logged[11].find(" -> ServiceZelvantas.SQLExecuteCommand ( EDatabaseError: "), std::string::npos);
}

TEST_P(Endpoint, NamesIgnoreLetterCaseAndResponsesUseTheDefinitionsSpelling) {
    const HttpResponse r = server_->post(folio_call("X", kCaller, "servicezelvantas", "FOLIO"));
    ASSERT_EQ(r.status, 200u);
    MessageReader reader(r.body);
    EXPECT_EQ(reader.interface_name(), "ServiceZelvantas");
    EXPECT_EQ(reader.message_name(), "FolioResponse");
    EXPECT_EQ(reader.read_integer(), 1);
}

TEST_P(Endpoint, ClientIdentifiers) {
    const HttpResponse echoed = server_->post(folio_call("X", kCaller));
    EXPECT_EQ(MessageReader(echoed.body).client_id(), kCaller);

    // A null identifier asks the server for a new one, which later calls keep when they send it.
    const HttpResponse fresh = server_->post(folio_call("X", Guid{}));
    const Guid given = MessageReader(fresh.body).client_id();
    EXPECT_FALSE(given.is_null());
    EXPECT_EQ(MessageReader(server_->post(folio_call("X", given)).body).client_id(), given);

    // An error reply carries the caller's identifier too.
    const HttpResponse failed = server_->post(empty_call("ServicioX", "Fecha", kCaller));
    // The identifier is taken straight from the body, as MessageReader throws on an error reply.
    EXPECT_EQ(remoting::client_id_of(failed.body), kCaller);
}

TEST_P(Endpoint, ParallelCallsEachGetTheirOwnNumber) {
    std::vector<std::future<int>> calls;
    for (int i = 0; i < 40; ++i)
        calls.push_back(std::async(std::launch::async, [this] {
            // The reader reads from the reply's text: the reply must outlive it.
            const HttpResponse reply = server_->post(folio_call("Paralelo"));
            MessageReader reader(reply.body);
            return reader.read_integer();
        }));
    std::set<int> numbers;
    // get() rethrows what a call threw, so a failed call fails the test here.
    for (auto& call : calls) numbers.insert(call.get());
    // 40 different numbers with 40 as the highest: no number was given twice, and none was skipped
    // in a count that starts at 1.
    EXPECT_EQ(numbers.size(), 40u);
    EXPECT_EQ(*numbers.rbegin(), 40);
}

TEST_P(Endpoint, FailedCallsGiveTheirConnectionBack) {
    // More failing calls than the pool has connections: each gives its connection back.
    const data::Settings& settings = server_->database();
    // Opens a connection from the settings directly, so dropping the table takes none from the
    // server's pool.
    const auto session = [&] {
        return settings.driver == data::Driver::SQLite ? data::open_sqlite(settings) : data::open_postgresql(settings);
    };
    session()->run_script("DROP TABLE Folio");
    for (int i = 0; i < 15; ++i) {
        const HttpResponse r = server_->post(folio_call("X"));
        EXPECT_EQ(r.status, 500u);
        EXPECT_EQ(error_of(r).first, "EDatabaseError");
        // An error must not show the database password. With no password, searching for an empty
        // text would match at position 0 and fail the check, so a control character is searched
        // for instead.
        EXPECT_EQ(error_of(r).second.find(settings.password.empty() ? "\x01" : settings.password), std::string::npos);
    }
    // Creates the dropped table again, empty, so the next number is 1. That this call is answered
    // shows the failed ones left a connection free.
    data::make_pool(settings, data::embedded_schema())->acquire().create_missing_tables();
    EXPECT_EQ(folio("X"), 1);
}

INSTANTIATE_TEST_SUITE_P(Drivers, Endpoint, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::server
