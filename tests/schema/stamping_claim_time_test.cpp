// Servers sharing one database may run in different time zones (SQLite reads the process's, a
// PostgreSQL session has its own). A stamping claim's age must read the same on every one of
// them: a live claim holds against a server of any zone, and one that ran out is taken over.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/data/connection.hpp"
#include "platform/data/schema.hpp"
#include "schema_names.hpp"
#include "support/database_test.hpp"
#include "support/time_zone.hpp"

namespace zelvantas {
namespace {

using data::ItemKind;
using data::SchemaItem;

// A zone as the process names it (POSIX) and as a PostgreSQL session does.
struct Zone {
    const char* posix;
    const char* postgresql;
};
constexpr Zone kUTC{"UTC0", "UTC"};
constexpr Zone kAhead{"<+12>-12", "Etc/GMT-12"};
constexpr Zone kBehind{"<-12>12", "Etc/GMT+12"};

class StampingClaimTime : public testing::DatabaseTest {
protected:
    void run(data::Connection& c, const std::string& sql) {
        c.command(SchemaItem::from_text(ItemKind::Command, "", sql)).execute();
    }
    // Runs `statement` on `c` as a server in `zone` would.
    std::int64_t in_zone(data::Connection& c, const Zone& zone, const std::function<std::int64_t()>& statement) {
        std::optional<testing::TimeZone> process;
        if (driver() == data::Driver::SQLite) process.emplace(zone.posix);
        else run(c, std::string("SET TimeZone TO '") + zone.postgresql + "'");
        return statement();
    }
    std::int64_t claim(data::Connection& c) {
        return c.command(data::commands::Factura_ReservaTimbrado).param("FacturaID", 1).execute();
    }
};

TEST_P(StampingClaimTime, AClaimReadsTheSameAgeInEveryTimeZone) {
    const std::string eleven_minutes_back =
        driver() == data::Driver::SQLite
            ? "UPDATE Factura SET TimbrandoDesde = strftime('%Y-%m-%d %H:%M:%f', TimbrandoDesde, '-11 minutes')"
            : "UPDATE Factura SET TimbrandoDesde = TimbrandoDesde - INTERVAL '11 minutes'";
    const struct {
        const char* name;
        Zone claimer, other;
        bool run_out;  // the claim made 11 minutes ago
    } cases[] = {
        {"live, the other server ahead", kUTC, kAhead, false},
        {"live, the other server behind", kAhead, kUTC, false},
        {"run out, the other server behind", kUTC, kBehind, true},
        {"run out, the other server ahead", kBehind, kUTC, true},
    };
    data::Connection first = connection();
    data::Connection second = connection();  // held at once: two servers' sessions
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(first, "DELETE FROM Factura");
        run(first, "INSERT INTO Factura (FacturaID) VALUES (1)");
        ASSERT_EQ(in_zone(first, c.claimer, [&] { return claim(first); }), 1);
        if (c.run_out) run(first, eleven_minutes_back);

        EXPECT_EQ(in_zone(second, c.other,
                          [&] {
                              auto estado = second.dataset(data::datasets::Factura_EstadoTimbrado);
                              estado.param("FacturaID", 1).open();
                              return std::int64_t(estado.as_integer("Estado"));
                          }),
                  c.run_out ? 0 : 1);
        EXPECT_EQ(in_zone(second, c.other, [&] { return claim(second); }), c.run_out ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, StampingClaimTime, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas
