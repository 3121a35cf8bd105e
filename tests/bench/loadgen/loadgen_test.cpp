// The parts of the load generator whose mistakes would mislead silently: percentiles, the soak's
// verdict, the reading of its arguments, the history it makes before measuring and the figure it
// reads from SQLite's floor program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "floor_program.hpp"
#include "history.hpp"
#include "latency.hpp"
#include "options.hpp"
#include "operations.hpp"
#include "platform/data/schema.hpp"
#include "runtime/key_generator.hpp"
#include "soak.hpp"
#include "support/database_test.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::loadgen {
namespace {

using std::chrono::microseconds;

// Checks that small values are kept exactly, that larger ones are rounded only within the stated
// bound, and that merging adds up counts and keeps the larger maximum.
TEST(LatencyHistogram, PercentilesAndMaximum) {
    LatencyHistogram exact;
    // One sample for each microsecond from 1 to 100, so the percentile p is simply the value 100 ×
    // p; below 128 µs no bucket rounding blurs it.
    for (int us = 1; us <= 100; ++us) exact.record(microseconds(us));
    EXPECT_EQ(exact.count(), 100u);
    EXPECT_EQ(exact.percentile(0.5), microseconds(50));
    EXPECT_EQ(exact.percentile(0.99), microseconds(99));
    EXPECT_EQ(exact.percentile(1.0), microseconds(100));
    EXPECT_EQ(exact.max(), microseconds(100));

    // Past 128 µs a percentile is the upper end of its bucket, never below the true value and
    // within 1/64 above it, and never above the maximum.
    for (const long us : {129L, 1000L, 12345L, 1'000'000L, 987'654'321L}) {
        LatencyHistogram h;
        h.record(microseconds(us));
        // The second sample makes the first one the median and moves the maximum well away from
        // it. With one sample alone, the cap at the maximum would hide a bucket end that is too
        // high.
        h.record(microseconds(2 * us));
        const long p50 = h.percentile(0.5).count();
        EXPECT_GE(p50, us) << us;
        // Integer division gives the slack: for 1000 µs the median may be 1000 to 1015, for 129 µs
        // it may be 129 to 131.
        EXPECT_LE(p50, us + us / 64) << us;
        // The top percentile has to be exact despite the buckets, because the cap at the maximum
        // cuts the bucket's upper end back to the recorded value.
        EXPECT_EQ(h.percentile(1.0), microseconds(2 * us)) << us;
    }

    LatencyHistogram merged;
    // An empty histogram answers 0 and does not fail, so a run without samples can still be
    // reported.
    EXPECT_EQ(merged.percentile(0.5), microseconds(0));
    LatencyHistogram slow;
    slow.record(std::chrono::milliseconds(40));
    merged.merge(exact);
    merged.merge(slow);
    EXPECT_EQ(merged.count(), 101u);
    EXPECT_EQ(merged.max(), microseconds(40'000));
    // The rank is rounded up: half of 101 samples is 50.5, so the 51st smallest counts, which is
    // 51 µs. The single 40 ms sample moves the maximum but hardly the median.
    EXPECT_EQ(merged.percentile(0.5), microseconds(51));
}

// Makes memory samples 5 time units apart, the first at 5, from figures in MiB. They are stored in
// KiB, so 30.5 becomes 31232.
std::vector<MemorySample> series(std::initializer_list<double> mib) {
    std::vector<MemorySample> samples;
    double t = 0;
    for (double m : mib) samples.push_back({t += 5, std::size_t(m * 1024)});
    return samples;
}

// Fixes where the verdict turns. A rise from 20 to 21.5 MiB is tolerated, and so is a climb from
// 10 to 40 confined to the first three samples; a step from 30 to 40 that holds for the last three
// of ten counts as growth. Two samples, even 20 and 80, are too few to call it.
TEST(SoakVerdict, FlatOrGrowing) {
    struct Case { const char* label; std::vector<MemorySample> samples; bool growing; };
    const Case cases[] = {
        {"steady", series({20, 30, 30, 30.5, 30, 30.2, 30.1, 30.4, 30, 30.3}), false},
        {"warm-up climb left out", series({10, 20, 40, 40, 40.5, 40, 40.2, 40.1, 40.4, 40.3}), false},
        {"small absolute growth", series({20, 20, 20, 20, 20, 21, 21, 21.5, 21.5, 21.5}), false},
        {"steady climb", series({20, 22, 24, 26, 28, 30, 32, 34, 36, 38}), true},
        {"step up late", series({30, 30, 30, 30, 30, 30, 30, 40, 40, 40}), true},
        {"too few samples", series({20, 80}), false},
    };
    for (const Case& c : cases) {
        const MemoryVerdict verdict = judge_memory(c.samples);
        EXPECT_EQ(verdict.growing, c.growing) << c.label << ": " << verdict.text;
        // A verdict explains itself in either direction, so the text must be there for the cases
        // that do not grow as well.
        EXPECT_FALSE(verdict.text.empty()) << c.label;
    }
    // Pins the wording of the growing verdict, which the loop above does not look at.
    EXPECT_NE(judge_memory(series({20, 22, 24, 26, 28, 30, 32, 34, 36, 38})).text.find("growing: RSS"), std::string::npos);
}

// The floor program is found where ZELVANTAS_FLOOR_PROGRAM says (by default beside the
// repository), run with its length and folder, and its one figure read; a program that is missing,
// fails or prints no figure gives no figure and says why.
TEST(FloorProgram, ReadsItsFigureOrSaysWhyThereIsNone) {
    // Holds the scripts and also serves as the folder given to them, so it has to outlive the
    // loop.
    const testing::TempFolder folder;
    const auto program = [&](const std::string& name, const std::string& text) {
        const std::string path = folder.file(name);
        // The stream is a temporary that closes at the end of this statement, so the script is
        // completely written before anything runs it.
        std::ofstream(path) << text;
        return path;
    };
    const struct {
        std::string path;
        std::optional<double> pairs;
        std::string says;
    } cases[] = {
        // Its figure tells that it was given the length, and the folder in FLOOR_DIR.
        {program("floor.py", "import os, sys\nprint('%.0f' % (1000 * float(sys.argv[1]) + len(os.environ['FLOOR_DIR'])))\n"),
         1500 + double(folder.path().size()), ""},
        {folder.file("absent.py"), std::nullopt, "not found at"},
        {program("fails.py", "raise SystemExit('no sqlite3 here')\n"), std::nullopt, "no sqlite3 here"},
        {program("silent.py", "pass\n"), std::nullopt, "failed"},
    };
    for (const auto& c : cases) {
        ::setenv("ZELVANTAS_FLOOR_PROGRAM", c.path.c_str(), 1);
        // Made anew for each case and only after the variable is set, so that path and reason
        // belong to this case and not to the one before.
        FloorProgram floor;
        EXPECT_EQ(floor.path(), c.path);
        // The 1500 ms must reach the script as 1.5 seconds: it prints 1000 × 1.5 plus the length
        // of FLOOR_DIR, so a folder path of 20 characters gives 1520. A wrong unit or a missing
        // folder would change the figure.
        EXPECT_EQ(floor.run(std::chrono::milliseconds(1500), folder.path()), c.pairs) << c.path;
        EXPECT_NE(floor.missing().find(c.says), std::string::npos) << c.path << ": " << floor.missing();
        if (!c.pairs) {
            EXPECT_FALSE(floor.missing().empty()) << c.path;
        }
    }
    ::unsetenv("ZELVANTAS_FLOOR_PROGRAM");
    // With the variable gone the default applies. Only the file name is compared, since the folder
    // depends on where the repository lies.
    EXPECT_EQ(FloorProgram().path().filename(), "sqlite_floor.py");
}

// First the values that hold without arguments, then one command line that changes many at once,
// so that options which disturb each other would show.
TEST(LoadgenOptions, DefaultsAndChoices) {
    const Options defaults = parse_options({});
    EXPECT_EQ(defaults.mode, Mode::measure);
    EXPECT_EQ(defaults.clients, 64u);
    EXPECT_EQ(defaults.duration, std::chrono::seconds(10));
    // The default mix reaches every subsystem's hot operations.
    std::vector<std::string_view> names;
    for (const MixEntry& entry : defaults.mix) names.push_back(entry.operation->name);
    for (const char* hot : {"AutorizaTarjeta", "REDGuardaConsumo", "QuemarCupon2", "FacturaRecibo", "Bancaria4"})
        EXPECT_NE(std::find(names.begin(), names.end(), hot), names.end()) << hot;
    EXPECT_TRUE(defaults.electronic_invoicing);
    EXPECT_FALSE(parse_options({"--electronic-invoicing", "off"}).electronic_invoicing);
    EXPECT_EQ(defaults.port, 0);
    EXPECT_EQ(defaults.history, 0u);
    EXPECT_EQ(parse_options({"--history", "1000"}).history, 1000u);

    // Mixes both spellings, a value after a space and one after an equals sign. "--soak=120" sets
    // the mode and the duration together.
    const Options o = parse_options({"--clients", "8", "--mix", "Folio=3,fecha", "--soak=120", "--sample", "2",
                                     "--host", "127.0.0.2", "--port", "9002", "--pid", "42", "--driver", "postgresql"});
    EXPECT_EQ(o.mode, Mode::soak);
    EXPECT_EQ(o.clients, 8u);
    EXPECT_EQ(o.soak_duration, std::chrono::seconds(120));
    EXPECT_EQ(o.sample_every, std::chrono::seconds(2));
    ASSERT_EQ(o.mix.size(), 2u);
    EXPECT_EQ(o.mix[0].weight, 3u);
    // "fecha" was given in lower case and still finds the operation Fecha; without "=n" its weight
    // is 1.
    EXPECT_EQ(o.mix[1].operation->name, "Fecha");
    EXPECT_EQ(o.mix[1].weight, 1u);
    EXPECT_EQ(o.port, 9002);
    EXPECT_EQ(o.pid, 42);
    EXPECT_EQ(o.driver, data::Driver::PostgreSQL);
    EXPECT_EQ(parse_options({"--overload"}).mode, Mode::overload);
}

TEST(LoadgenOptions, RefusesWhatItCannotDo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--clients", "0"},     {"--clients", "5000"}, {"--seconds", "ten"},  {"--mix", "Nada=1"},
        {"--mix", "Folio=0"},   {"--mix", ""},         {"--host", "10.1.2.3", "--port", "9002"},
        {"--pid", "42"},        {"--port"},            {"--soak=1"},          {"--verbose"},
        {"--electronic-invoicing", "yes"},
        {"--history", "10001"}, {"--history", "10", "--port", "9002"}, {"--history", "10", "--soak"},
    };
    for (const auto& arguments : cases) {
        // The label shows only the first argument, so cases that share an option look alike in a
        // failure message.
        EXPECT_THROW(parse_options(arguments), std::invalid_argument) << arguments[0];
    }
}

// The history lands on the cards the road picks: each card's customer owes its unbilled
// consumptions, its movements leave one charge open in three, and the keys came from the counters,
// so the road's own draws never meet them.
class History : public testing::DatabaseTest {};

// Makes 3 consumptions per card, then checks the totals of the two tables and finally the key
// counters. The cards must exist before the history that is laid on them.
TEST_P(History, EveryGeneratedCardGetsItsConsumptionsAndMovements) {
    data::Connection c = connection();
    make_cards(c);
    make_history(c, 3);
    // Runs one SELECT and returns its single value as text, which is why each query names its
    // column v and joins several figures with bars.
    const auto read = [&](const std::string& sql) {
        data::Dataset d = c.dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "read", sql));
        d.open();
        return d.as_text("v");
    };
    // BETWEEN includes both ends, hence the -1: the range covers exactly kTarjetas ids.
    const std::string cards = fmt::format("ClienteID BETWEEN {} AND {}", kPrimeraTarjeta, kPrimeraTarjeta + kTarjetas - 1);
    // Equal minimum and maximum prove that every card has 3 consumptions and the same total, whose
    // decimals the cast drops. A card without any would be missing from the groups, and the count
    // of 1000 catches that.
    EXPECT_EQ(read("SELECT COUNT(DISTINCT ClienteID) || '|' || MIN(n) || '|' || MAX(n) || '|' || MIN(s) || '|' || MAX(s) AS v "
                   "FROM (SELECT ClienteID, COUNT(*) AS n, CAST(SUM(Importe) AS INTEGER) AS s FROM Consumo "
                   "WHERE Facturado = 0 AND VehiculoID = ClienteID AND " + cards + " GROUP BY ClienteID) AS c"),
              "1000|3|3|1322|1322");
    // Multiplying before the cast keeps the cents: 44075 is an open balance of 440.75 per
    // customer, about a third of the 1322 consumed.
    EXPECT_EQ(read("SELECT COUNT(DISTINCT ClienteID) || '|' || MIN(s) || '|' || MAX(s) AS v "
                   "FROM (SELECT ClienteID, CAST(SUM(Cargo - Abono) * 100 AS INTEGER) AS s FROM Movimiento "
                   "WHERE " + cards + " GROUP BY ClienteID) AS m"),
              "1000|44075|44075");
    // Drawn after the history was made, so each key must lie above all rows of its table. Rows
    // numbered without moving the counters would be found at or beyond the drawn key, and the
    // counts below would not be 0.
    const std::int32_t consumo = runtime::Folio(c, "ConsumoID", "");
    const std::int32_t movimiento = runtime::Folio(c, "MovimientoID", "");
    EXPECT_EQ(read(fmt::format("SELECT COUNT(*) AS v FROM Consumo WHERE ConsumoID >= {}", consumo)), "0");
    EXPECT_EQ(read(fmt::format("SELECT COUNT(*) AS v FROM Movimiento WHERE MovimientoID >= {}", movimiento)), "0");
}

// A TEST_P body runs only when instantiated; this runs it once for each database driver, since the
// SQL and the counters must agree on both.
INSTANTIATE_TEST_SUITE_P(Drivers, History, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::loadgen
