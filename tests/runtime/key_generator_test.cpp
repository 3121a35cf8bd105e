#include "runtime/key_generator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"
#include "support/database_test.hpp"

namespace zelvantas::runtime {
namespace {

// The built-in schema and a look at the stored counters.
const data::Schema& counter_schema() {
    static const data::Schema schema = [] {
        std::vector<data::SchemaFile> files(data::embedded_schema_files().begin(),
                                            data::embedded_schema_files().end());
        files.push_back({"test.sql",
                         "-- @dataset Contador\n"
                         "SELECT COUNT(*) AS Filas, MAX(Folio) AS Folio FROM Folio\n"
                         "WHERE Campo = :Campo AND Serie = :Serie\n"
                         "-- @dataset Contadores\n"
                         "SELECT COUNT(*) AS Filas FROM Folio\n"});
        return data::Schema::parse(files);
    }();
    return schema;
}

class KeyGenerator : public testing::DatabaseTest {
protected:
    const data::Schema& schema() const override { return counter_schema(); }

    std::int32_t draw(std::string_view campo, std::string_view serie = "") {
        data::Connection c = pool_->acquire();
        return Folio(c, campo, serie);
    }

    // The stored next number of a counter, and how many rows it has.
    std::pair<int, int> stored(std::string_view campo, std::string_view serie = "") {
        data::Connection c = pool_->acquire();
        data::Dataset d = c.dataset("Contador");
        d.param("Campo", campo).param("Serie", serie).open();
        return {d.as_integer("Folio"), d.as_integer("Filas")};
    }
    int counters() {
        data::Connection c = pool_->acquire();
        data::Dataset d = c.dataset("Contadores");
        d.open();
        return d.as_integer("Filas");
    }
};

TEST_P(KeyGenerator, NewCounterStartsAtOneAndKeepsTheNextNumber) {
    EXPECT_EQ(draw("ConsumoID"), 1);
    EXPECT_EQ(stored("ConsumoID"), std::make_pair(2, 1));
    EXPECT_EQ(draw("ConsumoID"), 2);
    EXPECT_EQ(stored("ConsumoID"), std::make_pair(3, 1));
}

TEST_P(KeyGenerator, EachNameAndSeriesIsACounterOfItsOwn) {
    struct Draw {
        const char* campo;
        const char* serie;
        int expected;
    };
    const Draw draws[] = {
        {"ConsumoID", "", 1},   {"ConsumoID", "A", 1},   {"ConsumoID", "", 2},
        {"consumoid  ", "", 3},  // names compare ignoring letter case and trailing blanks
        {"ConsumoID", "a ", 2}, {"FacturaID", "", 1},    {"ConsumoID", "B", 1},
    };
    for (const Draw& d : draws) EXPECT_EQ(draw(d.campo, d.serie), d.expected) << d.campo << "/" << d.serie;
    EXPECT_EQ(stored("CONSUMOID"), std::make_pair(4, 1));
    EXPECT_EQ(stored("ConsumoID", "A"), std::make_pair(3, 1));
}

TEST_P(KeyGenerator, SimultaneousDrawsNeverShareANumber) {
    // 200 draws from 8 threads, each draw on a connection of its own from the pool; they all
    // start together on a counter that does not exist yet. Then the same again with every thread
    // drawing inside a transaction that it holds open on its connection (on PostgreSQL the draws
    // go apart from the transactions, several at once).
    constexpr int kThreads = 8;
    constexpr int kDrawsPerThread = 25;
    for (const bool in_transaction : {false, true}) {
        const std::string counter = in_transaction ? "ConsumoID" : "AutorizacionID";
        std::latch start(kThreads);
        std::mutex mutex;
        std::vector<std::int32_t> numbers;
        std::vector<std::string> failures;
        {
            std::vector<std::jthread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&] {
                    start.arrive_and_wait();
                    for (int i = 0; i < kDrawsPerThread; ++i) {
                        try {
                            data::Connection c = pool_->acquire();
                            std::optional<data::Transaction> transaction;
                            if (in_transaction) transaction.emplace(c);
                            const std::int32_t n = Folio(c, counter, "");
                            if (transaction) transaction->commit();
                            std::lock_guard lock(mutex);
                            numbers.push_back(n);
                        } catch (const std::exception& e) {
                            std::lock_guard lock(mutex);
                            failures.push_back(e.what());
                        }
                    }
                });
            }
        }
        EXPECT_EQ(failures, std::vector<std::string>{}) << counter;
        std::sort(numbers.begin(), numbers.end());
        std::vector<std::int32_t> expected(kThreads * kDrawsPerThread);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(numbers, expected) << counter;
        EXPECT_EQ(stored(counter), std::make_pair(kThreads * kDrawsPerThread + 1, 1));
    }
}

TEST_P(KeyGenerator, NumberDrawnBeforeTheCallerFailsStaysUsed) {
    const auto failing_operation = [&] {
        data::Connection c = pool_->acquire();
        Folio(c, "BancariaID", "");
        throw Error("the operation failed after drawing");
    };
    EXPECT_THROW(failing_operation(), Error);
    EXPECT_EQ(draw("BancariaID"), 2);
}

// On PostgreSQL a draw inside the caller's transaction commits apart from it at once: another
// connection sees the counter advanced while the transaction is still open (its row is not held
// until the caller's COMMIT), and the number stays used when the transaction rolls back. On SQLite
// the draw joins the transaction and goes back with it.
TEST_P(KeyGenerator, DrawInsideATransactionCommitsApartOnPostgresqlAndJoinsItOnSqlite) {
    const bool apart = driver() == data::Driver::PostgreSQL;
    EXPECT_EQ(draw("ConsumoID"), 1);
    {
        data::Connection c = pool_->acquire();
        data::Transaction transaction(c);
        EXPECT_EQ(Folio(c, "ConsumoID", ""), 2);
        EXPECT_EQ(FolioBlock(c, "CuponID", "", 3), 1);
        if (apart) {
            EXPECT_EQ(stored("ConsumoID"), std::make_pair(3, 1));
            EXPECT_EQ(stored("CuponID"), std::make_pair(4, 1));
        }
    }  // rolled back
    EXPECT_EQ(stored("ConsumoID"), std::make_pair(apart ? 3 : 2, 1));
    EXPECT_EQ(draw("ConsumoID"), apart ? 3 : 2);
    EXPECT_EQ(counters(), apart ? 2 : 1);
}

// A transaction that moved a counter's row itself and then draws from that counter: the draw apart
// would wait for the caller's own lock; it ends with the database's error after a bounded wait.
TEST_P(KeyGenerator, DrawFromACounterTheCallerHoldsEndsInsteadOfWaitingForever) {
    EXPECT_EQ(draw("ConsumoID"), 1);
    data::Connection c = pool_->acquire();
    data::Transaction transaction(c);
    c.command(data::SchemaItem::from_text(data::ItemKind::Command, "t",
                                          "UPDATE Folio SET Folio = Folio + 10 WHERE Campo = 'ConsumoID'"))
        .execute();
    if (driver() == data::Driver::PostgreSQL) {
        EXPECT_THROW(Folio(c, "ConsumoID", ""), Error);
    } else {
        EXPECT_EQ(Folio(c, "ConsumoID", ""), 12);
    }
}

// A block of keys is consecutive and moves the counter past its last number, from a new counter
// and from an existing one, outside a transaction and inside one.
TEST_P(KeyGenerator, BlockOfKeysIsConsecutiveAndTheCounterKeepsTheNumberAfterIt) {
    data::Connection c = pool_->acquire();
    EXPECT_EQ(FolioBlock(c, "CuponID", "", 5), 1);
    EXPECT_EQ(stored("CuponID"), std::make_pair(6, 1));
    EXPECT_EQ(Folio(c, "CuponID", ""), 6);
    {
        data::Transaction transaction(c);
        EXPECT_EQ(FolioBlock(c, "CuponID", "", 1), 7);
        EXPECT_EQ(FolioBlock(c, "CuponID", "", 3), 8);
        transaction.commit();
    }
    EXPECT_EQ(stored("CuponID"), std::make_pair(11, 1));
    for (const std::int32_t count : {0, -1}) {
        try {
            FolioBlock(c, "CuponID", "", count);
            ADD_FAILURE() << "a block of " << count;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EArgumentException");
        }
    }
    EXPECT_EQ(stored("CuponID"), std::make_pair(11, 1));
}

TEST_P(KeyGenerator, DatabaseFailureRaisesAndDrawsNothing) {
    // A database without the table Folio.
    testing::TestDatabase empty(GetParam());
    auto pool = data::make_pool(empty.settings(), schema());
    data::Connection c = pool->acquire();
    try {
        Folio(c, "ConsumoID", "");
        FAIL() << "drew a number";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDatabaseError");
        EXPECT_NE(text::to_lower_ascii(e.what()).find("folio"), std::string::npos) << e.what();
    }
    c.create_missing_tables();
    EXPECT_EQ(Folio(c, "ConsumoID", ""), 1);
}

TEST_P(KeyGenerator, NameOrSeriesLongerThanItsKeyIsRefusedWithNothingStored) {
    std::string fifty_enes;
    for (int i = 0; i < 50; ++i) fifty_enes += "ñ";
    struct Case { std::string campo; std::string serie; std::string refusal; };
    const Case cases[] = {
        {std::string(51, 'C'), "", "Campo has 51 characters, more than the 50 it may have"},
        {std::string(30 << 20, 'C'), "", "Campo has 31457280 characters, more than the 50 it may have"},
        {"ConsumoID", "ABCDEF", "Serie has 6 characters, more than the 5 it may have"},
        {fifty_enes, "ÁÉÍÓÚ", ""},  // characters count, not bytes
    };
    for (const Case& c : cases) {
        if (c.refusal.empty()) {
            EXPECT_EQ(draw(c.campo, c.serie), 1);
            EXPECT_EQ(stored(c.campo, c.serie), std::make_pair(2, 1));
            continue;
        }
        try {
            draw(c.campo, c.serie);
            ADD_FAILURE() << "drew a number for " << c.refusal;
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EArgumentException");
            EXPECT_EQ(e.what(), c.refusal);
        }
    }
    EXPECT_EQ(counters(), 1);  // the one accepted
}

INSTANTIATE_TEST_SUITE_P(Drivers, KeyGenerator, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::runtime
