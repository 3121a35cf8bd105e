// The server's error log is bounded in bytes: each line keeps about 1 KiB of its cause, marked when
// cut, and the lines of error replies are limited per second by their count and by their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/failure_log.hpp"
#include "runtime/line_rate.hpp"
#include "support/fixed_clock.hpp"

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

}  // namespace
}  // namespace zelvantas::runtime
