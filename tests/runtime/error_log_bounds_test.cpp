// The logs are bounded in bytes: each line keeps about 1 KiB of its cause and at most 2 KiB in all,
// marked when cut, and the lines of each error log are limited per second by their count and by
// their bytes, whoever writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/call_context.hpp"
#include "runtime/failure_log.hpp"
#include "runtime/line_rate.hpp"
#include "runtime/logs.hpp"
#include "runtime/server_environment.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::runtime {
namespace {

TEST(ErrorLogBounds, CausesAreCutAtTheLimitAndMarked) {
    const std::string e_acute = "\xC3\xA9";  // two bytes
    struct Case {
        const char* what;
        std::string cause;
        std::string logged;
    };
    const Case cases[] = {
        {"short", "no such table: nowhere", "no such table: nowhere"},
        {"exactly the limit", std::string(kMaxLoggedCause, 's'), std::string(kMaxLoggedCause, 's')},
        {"60 KB", std::string(60'000, 's'), std::string(kMaxLoggedCause, 's') + "... [cut from 60000 bytes]"},
        {"a character across the limit", std::string(kMaxLoggedCause - 1, 's') + e_acute,
         std::string(kMaxLoggedCause - 1, 's') + "... [cut from 1025 bytes]"},
    };
    for (const Case& c : cases) EXPECT_EQ(cut_cause(c.cause), c.logged) << c.what;

    const testing::FixedClock clock(CivilTime{2026, 6, 15, 10, 30, 0, 0});
    EXPECT_EQ(failure_line(clock, "ServiceZelvantas.Fecha", "EDatabaseError", std::string(5000, 'x')),
              "15-06-26 10:30:00 -> ServiceZelvantas.Fecha ( EDatabaseError: " + std::string(kMaxLoggedCause, 'x') +
                  "... [cut from 5000 bytes] )");
    EXPECT_EQ(error_line(clock, "Login", std::string(2000, 'y')),
              "15-06-26 10:30:00 -> Login ( " + std::string(kMaxLoggedCause, 'y') + "... [cut from 2000 bytes] )");
}

// Lines of a given size offered within one second, then one more in the next second.
TEST(ErrorLogBounds, TheRateCountsLinesAndBytes) {
    struct Case {
        const char* what;
        std::size_t line_bytes;
        int offered;
        int written;
    };
    // 10 lines and 4,096 bytes a second.
    const Case cases[] = {
        {"short lines: the count binds", 100, 15, 10},
        {"long lines: the bytes bind", 1100, 15, 3},
        {"lines that fill the bytes exactly", 2048, 3, 2},
        {"a line longer than a second's bytes", 5000, 1, 0},
    };
    for (const Case& c : cases) {
        LineRate rate(10, 4096);
        int written = 0;
        for (int i = 0; i < c.offered; ++i) written += rate.admit(CivilTime{2026, 6, 15, 10, 30, 0, i}, c.line_bytes).write;
        EXPECT_EQ(written, c.written) << c.what;
        const LineRate::Admission next = rate.admit(CivilTime{2026, 6, 15, 10, 30, 1, 0}, 100);
        EXPECT_TRUE(next.write) << c.what;
        EXPECT_EQ(next.held_back, std::size_t(c.offered - c.written)) << c.what;
    }
}

class ErrorLogWriters : public ::testing::Test {
protected:
    ErrorLogWriters() {
        environment_->clock = clock_;
        environment_->logs = std::make_shared<const LogWriter>(folder_.path(), folder_.path(), false, clock_);
    }
    std::vector<std::string> lines(const char* log) const {
        std::ifstream file(folder_.file(log));
        std::vector<std::string> all;
        for (std::string line; std::getline(file, line);) all.push_back(line.substr(0, line.find('\r')));
        return all;
    }
    CallContext call() const { return CallContext(environment_, nullptr, remoting::Guid::generate()); }

    const std::shared_ptr<testing::MovableClock> clock_ =
        std::make_shared<testing::MovableClock>(CivilTime{2026, 6, 15, 10, 30, 0, 0});
    testing::TempFolder folder_;
    const std::shared_ptr<ServerEnvironment> environment_ = std::make_shared<ServerEnvironment>();
};

// Every way a line reaches a log, each with a cause of 60 KB: each line stays within the bound, and
// its start is kept.
TEST_F(ErrorLogWriters, EveryKindOfLineStaysWithinTheBound) {
    const std::string huge(60'000, 'x');
    struct Case {
        const char* what;
        const char* log;
        std::function<void()> write;
    };
    const Case cases[] = {
        {"an error reply quoting a caller's SQL text", kServerErrorLog,
         [&] { log_failure(*environment_, "ServiceZelvantas.SQLGetData", "EDatabaseError", "near " + huge); }},
        {"a step's exception swallowed by a call", kServerErrorLog,
         [&] { call().try_step("CambiaNIP", [&] { throw std::runtime_error(huge); }); }},
        {"a peer's reply told by a thread of the server", kServerErrorLog,
         [&] { error_log(environment_->logs, clock_)("TServiceNodo", "reply: " + huge); }},
        {"a consumption's line with a caller's reference", kConsumptionErrorLog,
         [&] { call().write_log(kConsumptionErrorLog, "Quemar Cupon Manual V2 - Referencia: " + huge + " ( failed )"); }},
        {"a record line with a caller's text", "ZelvantasTRAXO.txt",
         [&] { environment_->logs->write("ZelvantasTRAXO.txt", "Peticion: " + huge); }},
    };
    for (const Case& c : cases) {
        c.write();
        const std::vector<std::string> written = lines(c.log);
        ASSERT_FALSE(written.empty()) << c.what;
        const std::string& line = written.back();
        // The bound and the mark that says how long the line was.
        EXPECT_LE(line.size(), kMaxLogLine + std::string("... [cut from 60000 bytes]").size()) << c.what;
        EXPECT_GT(line.size(), kMaxLoggedCause) << c.what;
    }
}

// One second of the clock: the server's error log takes 10 lines whoever writes them, the
// consumptions' error log 10 of its own, a record log every line. The next second tells how many
// were held back.
TEST_F(ErrorLogWriters, EachErrorLogTakesItsRateWhoeverWritesIt) {
    for (int i = 0; i < 5; ++i) {
        log_failure(*environment_, "ServiceZelvantas.Login", "EDatabaseError", "reply");
        call().log_error("CambiaNIP", "step");
        error_log(environment_->logs, clock_)("TServiceNodo", "thread");
    }
    for (int i = 0; i < 12; ++i) {
        call().write_log(kConsumptionErrorLog, "Consumo Tarjeta ( failed )");
        environment_->logs->write("ZelvantasBitacoraGuardaConsumo.txt", "Tiempo Estimado: 0");
    }
    EXPECT_EQ(lines(kServerErrorLog).size(), 10u);
    EXPECT_EQ(lines(kConsumptionErrorLog).size(), 10u);
    EXPECT_EQ(lines("ZelvantasBitacoraGuardaConsumo.txt").size(), 12u);

    clock_->set(CivilTime{2026, 6, 15, 10, 30, 1, 0});
    call().log_error("CambiaNIP", "step");
    const std::vector<std::string> server = lines(kServerErrorLog);
    ASSERT_EQ(server.size(), 12u);
    EXPECT_EQ(server[10], "15-06-26 10:30:01 -> Lines held back ( 5 more were not logged )");
    EXPECT_EQ(server[11], "15-06-26 10:30:01 -> CambiaNIP ( step )");
}

}  // namespace
}  // namespace zelvantas::runtime
