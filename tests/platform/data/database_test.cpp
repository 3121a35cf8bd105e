// Datasets, commands and transactions on both drivers.
#include <gtest/gtest.h>

#include <variant>

#include "database_fixture.hpp"
#include "platform/data/connection.hpp"
#include "platform/data/errors.hpp"
#include "platform/data/schema.hpp"
#include "platform/data/session.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {
namespace {

using DataLayer = DataLayerTest;

// One row has a value in every column and the other only its key, so each typed reader is tried
// both on a value and on NULL.
TEST_P(DataLayer, FieldsReadBackAsWritten) {
    Connection c = pool_->acquire();
    // A leap day with a part smaller than the second, so that losing either on the way would show.
    const double fecha = to_ole_date({2024, 2, 29, 13, 45, 30, 250});
    c.command("Inserta")
        .param("Clave", "A-1")
        .param("Nombre", "José Ñandú")
        .param("Cantidad", 42)
        .param("Importe", 1234.5678)
        .param("Fecha", DateTime{fecha})
        .param("Activo", true)
        .execute();
    c.command("Inserta").param("Clave", "Vacia").execute();  // every other field NULL

    Dataset d = c.dataset("Busca");
    d.param("Clave", "A-1").open();
    ASSERT_FALSE(d.eof());
    EXPECT_EQ(d.as_text("Nombre"), "José Ñandú");
    EXPECT_EQ(d.as_integer("cantidad"), 42);  // field names ignore letter case
    EXPECT_EQ(d.as_text("Cantidad"), "42");
    EXPECT_DOUBLE_EQ(d.as_double("Importe"), 1234.5678);
    // Compared as calendar parts, because the double counts days and its last bits may change on
    // the way through a stored timestamp.
    EXPECT_EQ(from_ole_date(d.as_date_time("Fecha")), from_ole_date(fecha));
    EXPECT_TRUE(d.as_boolean("Activo"));
    // The column is an INTEGER, so the boolean bound above has to arrive as 1.
    EXPECT_EQ(d.as_integer("Activo"), 1);

    // The same dataset is opened again with another key, and the new result replaces the old one.
    // The typed readers turn NULL into the empty value of their type, so they cannot tell NULL
    // from an empty text or a zero; value() can.
    d.param("Clave", "Vacia").open();
    ASSERT_FALSE(d.eof());
    EXPECT_EQ(d.as_text("Nombre"), "");
    EXPECT_EQ(d.as_integer("Cantidad"), 0);
    EXPECT_EQ(d.as_double("Importe"), 0.0);
    EXPECT_EQ(d.as_date_time("Fecha"), 0.0);
    EXPECT_FALSE(d.as_boolean("Activo"));
}

// Repetidos selects Nombre AS Dato and Clave AS dato. Lookup ignores letter case, so either
// spelling fits both columns and the first one, with "primero", must win. Reading "A-1" for `dato`
// would mean that an exact spelling was preferred.
TEST_P(DataLayer, AFieldNameThatSeveralColumnsBearReadsTheFirst) {
    Connection c = pool_->acquire();
    c.command("Inserta").param("Clave", "A-1").param("Nombre", "primero").param("Cantidad", 7).execute();
    // The named dataset twice (its statement kept prepared after the first), once sent ahead, and
    // its statement as an item made at run time, which no connection keeps.
    Dataset datasets[] = {c.dataset("Repetidos"), c.dataset("Repetidos"), c.dataset("Repetidos"),
                          c.dataset(c.schema().dataset("Repetidos").framed("", ""))};
    for (std::size_t i = 0; i < std::size(datasets); ++i) {
        SCOPED_TRACE(i);
        Dataset& d = datasets[i];
        d.param("Clave", "A-1");
        // No open() follows send(), so the field reads below have to work without it.
        if (i == 2)
            d.send();
        else
            d.open();
        EXPECT_EQ(d.as_text("DATO"), "primero");
        EXPECT_EQ(d.as_text("dato"), "primero");
        EXPECT_EQ(d.as_integer("Cantidad"), 7);
        // Clave is the name of the source column only. The result calls it `dato`, and fields are
        // found by the names of the result.
        EXPECT_THROW(d.as_text("Clave"), Error);
    }
}

TEST_P(DataLayer, DatesOutsideTheYearsOneToNineThousandNineHundredNinetyNineAreNeverBound) {
    Connection c = pool_->acquire();
    const double last = to_ole_date({.year = 9999, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 59});
    const double first = to_ole_date({.year = 1, .month = 1, .day = 1});
    struct Case { const char* clave; double fecha; bool stored; };
    // The limits are tried from both sides: 9999-12-31 23:59:59 is stored and the very next
    // second, 2958466, is refused. `first` is a midnight, so first - 1 is the whole day before it,
    // which lies in year 0.
    const Case cases[] = {
        {"ultimo", last, true},
        {"primero", first, true},
        {"anio-10000", 2958466, false},  // 10000-01-01
        {"anio-0", first - 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.clave);
        auto insert = [&] { c.command("Inserta").param("Clave", k.clave).param("Fecha", DateTime{k.fecha}).execute(); };
        if (!k.stored) {
            try {
                insert();
                ADD_FAILURE() << "bound";
            } catch (const Error& e) {
                // The refusal is a conversion error, not the EDatabaseError of a failed statement,
                // and it names the parameter so that the caller can tell which value was wrong.
                EXPECT_EQ(e.kind(), "EConvertError");
                EXPECT_NE(std::string(e.what()).find("'Fecha'"), std::string::npos) << e.what();
            }
            // The row must be missing altogether, not stored with a NULL or a shifted date.
            Dataset d = c.dataset("Busca");
            d.param("Clave", k.clave).open();
            EXPECT_TRUE(d.eof());
            continue;
        }
        insert();
        Dataset d = c.dataset("Busca");
        d.param("Clave", k.clave).open();
        ASSERT_FALSE(d.eof());
        EXPECT_EQ(from_ole_date(d.as_date_time("Fecha")), from_ole_date(k.fecha));  // and it reads back
    }
}

TEST_P(DataLayer, BinaryParametersKeepEveryByte) {
    // Holds the zero byte, which would end a C string, and bytes above 127, which are not valid
    // UTF-8 in this order.
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte += char(b);
    // The second case needs its explicit length, since a string made from the literal alone would
    // stop at the first zero byte. The blanks of the third must stay, unlike those at the end of a
    // text key.
    const std::string cases[] = {"", std::string("\0\0", 2), "ends in blanks  ", every_byte + every_byte};
    Connection c = pool_->acquire();
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        c.command("InsertaBinario").param("Clave", int(n)).param("Datos", Bytes{cases[n]}).execute();
        Dataset d = c.dataset("BuscaBinario");
        d.param("Clave", int(n)).open();
        ASSERT_FALSE(d.eof()) << n;
        EXPECT_EQ(d.as_text("Datos"), cases[n]) << n;
        // The database counts this length itself: 0, 2, 16 and 512 for the four cases. A value
        // stored in some escaped form could read back right and still fail here.
        EXPECT_EQ(d.as_integer("Largo"), int(cases[n].size())) << n;  // stored as bytes, not as text
    }
}

// An empty text is a value, not NULL, and each value keeps its place among NULLs and empty texts.
TEST_P(DataLayer, EmptyTextsAndNullsKeepTheirPlaces) {
    Connection c = pool_->acquire();
    c.command("Inserta").param("Clave", "Vacio").param("Nombre", "").param("Importe", 0.1).param("Activo", 1).execute();
    c.command("Inserta").param("Clave", "Nulo").param("Cantidad", 7).execute();

    Dataset d = c.dataset("Busca");
    d.param("Clave", "Vacio").open();
    ASSERT_FALSE(d.eof());
    // Columns count from 0 in the order of Busca's SELECT, so Cantidad is 2 and Fecha is 4. A NULL
    // is held as std::monostate, while as_integer() would give 0 for it.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(d.value(2)));  // Cantidad
    // An exact comparison: 0.1 has no exact binary form, so this holds only if the very same
    // double comes back.
    EXPECT_EQ(d.as_double("Importe"), 0.1);
    EXPECT_EQ(d.as_integer("Activo"), 1);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(d.value(4)));  // Fecha

    Dataset empty_names = c.dataset("dbo Reporte.Detalle");
    EXPECT_EQ(empty_names.param("Nombre", "").open().as_integer("Total"), 1);  // the NULL name is not ""
}

// The key column's type or collation ignores letter case but not blanks, so trailing blanks have
// to be dropped both from the key that is stored and from the one that is searched for.
TEST_P(DataLayer, TextKeysIgnoreLetterCaseAndTrailingBlanks) {
    insert("Abc  ");
    Connection c = pool_->acquire();
    for (const char* key : {"Abc", "ABC", "abc   "}) {
        Dataset d = c.dataset("Busca");
        d.param("Clave", key).open();
        ASSERT_FALSE(d.eof()) << key;
        EXPECT_EQ(d.as_text("Clave"), "Abc");  // stored without the trailing blanks
    }
    try {
        // Differs from the stored "Abc" only in letter case and one trailing blank, so it is the
        // same primary key and must be refused.
        c.command("Inserta").param("Clave", "aBC ").execute();
        ADD_FAILURE() << "a second row with the same key";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDatabaseError");
    }
}

TEST_P(DataLayer, ValuesAreBoundNeverSpliced) {
    // Placed straight into the statement's text, the quote and bracket would close the VALUES
    // list, the DELETE would run and the dashes would hide what is left.
    const std::string hostile = "x'); DELETE FROM Prueba; --";
    insert("keep");
    Connection c = pool_->acquire();
    c.command("Inserta").param("Clave", hostile).param("Nombre", hostile).execute();
    Dataset d = c.dataset("Busca");
    d.param("Clave", hostile).open();
    ASSERT_FALSE(d.eof());
    EXPECT_EQ(d.as_text("Nombre"), hostile);
    // The row "keep" and the new one: the DELETE inside the text never ran.
    EXPECT_EQ(count(), 2);
}

TEST_P(DataLayer, DatasetWalksItsRowsInOrder) {
    // The keys go in neither in order of the alphabet nor in byte order, which would put "C"
    // first, so only a sort that ignores letter case gives the list expected below.
    for (const char* key : {"b", "C", "a"}) insert(key);
    Connection c = pool_->acquire();
    Dataset d = c.dataset("Claves");
    d.open();
    std::vector<std::string> keys;
    for (; !d.eof(); d.next()) keys.push_back(d.as_text("Clave"));
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "C"}));  // ordered ignoring letter case
    EXPECT_EQ(d.as_text("Clave"), "");                          // past the last row
    // Past its last row an open dataset still knows its fields and reads them as empty. Once
    // closed it has none, and the same read raises.
    d.close();
    EXPECT_THROW(d.as_text("Clave"), Error);
}

TEST_P(DataLayer, CommandCountsTheRowsItChanged) {
    insert("a", 1);
    insert("b", 5);
    insert("c", 9);
    // Of the quantities 1, 5 and 9 two are above 2. The second run finds nothing left to delete,
    // which gives 0 and is not an error.
    EXPECT_EQ(pool_->acquire().command("Borra").param("Minimo", 2).execute(), 2);
    EXPECT_EQ(pool_->acquire().command("Borra").param("Minimo", 2).execute(), 0);
    EXPECT_EQ(count(), 1);
}

TEST_P(DataLayer, NameWithBlanksAndDotsRuns) {
    insert("a");
    Connection c = pool_->acquire();
    // The name is everything after the item's kind in the script, with its blank and its dot. The
    // one row has a NULL Nombre, so the count is 0, in a row that COUNT returns even when nothing
    // matches.
    Dataset d = c.dataset("dbo Reporte.Detalle");
    EXPECT_EQ(d.param("Nombre", "nadie").open().as_integer("Total"), 0);
}

TEST_P(DataLayer, TransactionKeepsItsWritesOnlyWhenCommitted) {
    // The dropped write comes first, on an empty table. If it were kept by mistake, the first
    // count would be 1 and not 0.
    for (const bool commit : {false, true}) {
        Connection c = pool_->acquire();
        {
            // Without commit() the destructor rolls back, which is why the checks stand after the
            // block.
            Transaction t(c);
            c.command("Inserta").param("Clave", commit ? "kept" : "dropped").execute();
            if (commit) t.commit();
        }
        EXPECT_FALSE(c.in_transaction());
        // count() uses another connection while `c` is still held, so it sees what was really
        // committed.
        EXPECT_EQ(count(), commit ? 1 : 0);
    }
}

TEST_P(DataLayer, InnerTransactionThatFailsLeavesTheOuterOneUsable) {
    Connection c = pool_->acquire();
    {
        Transaction outer(c);
        c.command("Inserta").param("Clave", "outer").execute();
        {
            // Inside an open transaction this one is a savepoint. It is never committed, so its
            // destructor rolls back to that point: "inner" goes and "outer" stays.
            Transaction inner(c);
            c.command("Inserta").param("Clave", "inner").execute();
            // A failed statement spoils a PostgreSQL transaction until it is rolled back to a
            // savepoint; the inner transaction's rollback does exactly that.
            EXPECT_THROW(c.command("Inserta").param("Clave", "outer").execute(), Error);
        }
        {
            Transaction kept(c);
            c.command("Inserta").param("Clave", "kept").execute();
            kept.commit();
        }
        // On PostgreSQL this insert works only if the failure above was undone with the inner
        // transaction.
        c.command("Inserta").param("Clave", "after").execute();
        outer.commit();
    }
    Dataset claves = c.dataset("Claves");
    std::vector<std::string> keys;
    for (claves.open(); !claves.eof(); claves.next()) keys.push_back(claves.as_text("Clave"));
    EXPECT_EQ(keys, (std::vector<std::string>{"after", "kept", "outer"}));
}

// A committed inner transaction followed straight by what ends or nests around it, with no
// statement in between: each ending keeps or drops exactly the work it should.
TEST_P(DataLayer, CommittedInnerTransactionThenTheOuterOneEnds) {
    enum class Then { another_inner, outer_commit, outer_rollback, middle_rollback };
    struct Case {
        Then then;
        std::vector<std::string> kept;
    };
    // An inner commit only hands its work to the transaction around it. So outer_rollback keeps
    // nothing, although `first` and `middle` were committed, and middle_rollback loses "first"
    // with `middle` but keeps "outer", which was written before `middle` began.
    const Case cases[] = {
        {Then::another_inner, {"first", "second"}},
        {Then::outer_commit, {"first"}},
        {Then::outer_rollback, {}},
        {Then::middle_rollback, {"outer"}},
    };
    for (const Case& c : cases) {
        Connection connection = pool_->acquire();
        // The cases share one database, so each starts by emptying the table.
        connection.command(SchemaItem::from_text(ItemKind::Command, "Vacia", "DELETE FROM Prueba")).execute();
        {
            Transaction outer(connection);
            // Written only where something has to survive the rollback of `middle`. In the other
            // cases no statement runs between the start of `outer` and the insert of "first", so
            // all three levels open back to back.
            if (c.then == Then::middle_rollback) connection.command("Inserta").param("Clave", "outer").execute();
            {
                Transaction middle(connection);
                {
                    Transaction first(connection);
                    connection.command("Inserta").param("Clave", "first").execute();
                    first.commit();
                }
                if (c.then == Then::another_inner) {
                    Transaction second(connection);
                    connection.command("Inserta").param("Clave", "second").execute();
                    second.commit();
                }
                // In the case left out, `middle` reaches the end of its block uncommitted and is
                // rolled back there. The same holds for `outer` below.
                if (c.then != Then::middle_rollback) middle.commit();
            }
            if (c.then != Then::outer_rollback) outer.commit();
        }
        EXPECT_FALSE(connection.in_transaction());
        Dataset claves = connection.dataset("Claves");
        std::vector<std::string> keys;
        for (claves.open(); !claves.eof(); claves.next()) keys.push_back(claves.as_text("Clave"));
        EXPECT_EQ(keys, c.kept) << static_cast<int>(c.then);
    }
}

// A failed statement that the caller caught: only a savepoint rolled back since undoes it. Until
// then no commit around it reports the work as stored, on either driver (PostgreSQL would answer
// the COMMIT with ROLLBACK, SQLite would keep the work around the failure).
TEST_P(DataLayer, CommitRefusedAfterAFailedStatementThatNoSavepointUndid) {
    enum class Where { outer, savepoint_rolled_back, savepoint_committed };
    struct Case {
        Where where;
        bool outer_commits;
        std::vector<std::string> kept;
    };
    // The last two cases end alike. With savepoint_committed the inner commit raises, so the inner
    // transaction still counts as not committed and its destructor rolls it back. That undoes the
    // failure, and `outer` can go on and commit "after" and "outer".
    const Case cases[] = {
        {Where::outer, false, {}},
        {Where::savepoint_rolled_back, true, {"after", "outer"}},
        {Where::savepoint_committed, true, {"after", "outer"}},
    };
    // Swallows the error as a caller would who carries on after a failed statement; the
    // transaction itself has to remember it.
    const auto fail = [](Connection& c) { EXPECT_THROW(c.command("Falla").execute(), Error); };
    for (const Case& k : cases) {
        Connection c = pool_->acquire();
        c.command(SchemaItem::from_text(ItemKind::Command, "Vacia", "DELETE FROM Prueba")).execute();
        {
            Transaction outer(c);
            c.command("Inserta").param("Clave", "outer").execute();
            if (k.where == Where::outer) {
                fail(c);
            } else {
                Transaction inner(c);
                c.command("Inserta").param("Clave", "inner").execute();
                fail(c);
                if (k.where == Where::savepoint_committed) {
                    EXPECT_THROW(inner.commit(), Error);
                }
            }
            if (k.outer_commits) {
                c.command("Inserta").param("Clave", "after").execute();
                outer.commit();
            } else {
                try {
                    // The commit must raise, not return quietly. "outer" was written before the
                    // failure, yet it may not be stored either, so the case keeps nothing.
                    outer.commit();
                    ADD_FAILURE() << "committed";
                } catch (const Error& e) {
                    EXPECT_EQ(e.kind(), "EDatabaseError");
                }
            }
        }
        EXPECT_FALSE(c.in_transaction());
        Dataset claves = c.dataset("Claves");
        std::vector<std::string> keys;
        for (claves.open(); !claves.eof(); claves.next()) keys.push_back(claves.as_text("Clave"));
        EXPECT_EQ(keys, k.kept) << static_cast<int>(k.where);
        // The connection serves the next transaction as if nothing had happened.
        Transaction next(c);
        // Commits on the same connection, so a failure remembered from the transaction before
        // would show here. The next case deletes the row.
        c.command("Inserta").param("Clave", "next").execute();
        next.commit();
    }
}

// The driver itself: a COMMIT that the server turns into a rollback raises.
TEST_P(DataLayer, CommitThatTheDatabaseRolledBackRaises) {
    if (GetParam() != Driver::PostgreSQL) GTEST_SKIP() << "SQLite does not spoil a transaction";
    // Uses a Session directly, without the Connection and Transaction above it, so that the
    // driver's own handling of the commit is what gets tested.
    const std::unique_ptr<Session> session = open_postgresql(database_->settings());
    session->begin();
    EXPECT_THROW(session->run("INSERT INTO NoExiste (Valor) VALUES (1)", {}), Error);
    // The server does not report an error for a COMMIT in a spoilt transaction; it answers that it
    // rolled back. The driver has to look at that answer to raise.
    EXPECT_THROW(session->commit(), Error);
    // The transaction is over although commit() raised, so there is nothing left to roll back.
    EXPECT_FALSE(session->in_transaction());
}

// BEGIN, SAVEPOINT and RELEASE SAVEPOINT go to the server with the statement after them. That
// statement's failure is its own (its message; a lost race a ConflictError) and spoils the
// transaction as always: only a rollback to a savepoint before it lets the transaction commit.
TEST_P(DataLayer, StatementRightAfterBeginOrSavepointReportsItsOwnFailure) {
    if (GetParam() != Driver::PostgreSQL) GTEST_SKIP() << "the PostgreSQL driver's own round trips";
    enum class Before { begin, savepoint, savepoint_after_release };
    enum class Fails { missing_table, lost_race, unparsable };
    // Three starting points with three failures each make nine rounds, and every round opens a
    // session of its own so that no state passes from one to the next.
    for (const Before before : {Before::begin, Before::savepoint, Before::savepoint_after_release}) {
        for (const Fails fails : {Fails::missing_table, Fails::lost_race, Fails::unparsable}) {
            SCOPED_TRACE(::testing::Message() << "before " << int(before) << ", fails " << int(fails));
            const std::unique_ptr<Session> session = open_postgresql(database_->settings());
            // Runs before begin() and is stored at once, which removes the "kept" row of an
            // earlier round.
            session->run("DELETE FROM Prueba", {});
            session->begin();
            if (before != Before::begin) {
                // Takes the waiting BEGIN to the server, so that only the savepoint set next is
                // still waiting when the failing statement is sent.
                session->run("INSERT INTO Prueba (Clave) VALUES ('kept')", {});
                session->savepoint("a");
            }
            if (before == Before::savepoint_after_release) {
                // Releasing the savepoint and setting it again leaves two commands waiting in
                // front of the failing statement. The name stays "a", so the rollback further down
                // serves both savepoint cases.
                session->release_savepoint("a");
                session->savepoint("a");
            }
            try {
                // Each failure enters the session by another method, run(), run_prepared() or
                // describe(), and each of them has to send what is waiting ahead of its own work.
                if (fails == Fails::missing_table) session->run("INSERT INTO NoExiste (Valor) VALUES (1)", {});
                // 40001 is the SQLSTATE of a serialization failure. Raising it by hand gives a
                // lost race without a second connection.
                if (fails == Fails::lost_race)
                    session->run_prepared("DO $$BEGIN RAISE EXCEPTION 'lost' USING ERRCODE = '40001'; END$$", {});
                if (fails == Fails::unparsable) session->describe("SELEC 1");
                ADD_FAILURE() << "no failure";
            } catch (const ConflictError& e) {
                // This handler stands before the one for Error, which must not receive a lost
                // race.
                EXPECT_EQ(fails, Fails::lost_race);
                EXPECT_STREQ(e.what(), "lost");
            } catch (const Error& e) {
                EXPECT_NE(fails, Fails::lost_race) << e.what();
                const std::string message = e.what();
                // PostgreSQL folds unquoted names to lower case, so the missing table is reported
                // as "noexiste", while a syntax error quotes the word as it was typed.
                EXPECT_NE(message.find(fails == Fails::missing_table ? "noexiste" : "SELEC"), std::string::npos)
                    << message;
            }
            EXPECT_TRUE(session->in_transaction());
            EXPECT_THROW(session->run("SELECT 1", {}), Error);  // spoilt
            if (before == Before::begin) {
                EXPECT_THROW(session->commit(), Error);
            } else {
                // Goes back to the point just before the failure, which lets the commit pass with
                // the "kept" row, inserted ahead of the savepoint.
                session->run_script("ROLLBACK TO SAVEPOINT a");
                session->commit();
            }
            EXPECT_FALSE(session->in_transaction());
            // Expects 1 where the rollback to the savepoint rescued the transaction. In the begin
            // case the row was never written, so the count is 0.
            const Result kept = session->run("SELECT COUNT(*) FROM Prueba WHERE Clave = 'kept'", {});
            EXPECT_EQ(value_as_text(kept.rows.at(0).at(0)), before == Before::begin ? "0" : "1");
        }
    }
}

// A connection lost while a statement and what was held before it are on their way: the statement
// fails, the connection says it cannot be used, and what follows fails at once.
TEST_P(DataLayer, ConnectionLostDuringARoundTripFailsWhatFollows) {
    if (GetParam() != Driver::PostgreSQL) GTEST_SKIP() << "the PostgreSQL driver's own round trips";
    const std::unique_ptr<Session> session = open_postgresql(database_->settings());
    session->begin();
    session->savepoint("a");
    // The server process ends itself while running this statement, so the connection breaks before
    // a result arrives. BEGIN and SAVEPOINT are still waiting at that moment and travel with it.
    EXPECT_THROW(session->run("SELECT pg_terminate_backend(pg_backend_pid())", {}), Error);
    EXPECT_FALSE(session->usable());
    EXPECT_THROW(session->run("SELECT 1", {}), Error);
    EXPECT_THROW(session->run_prepared("SELECT 1", {}), Error);
    // Even the rollback raises, so code that cleans up after a lost connection has to expect an
    // error here.
    EXPECT_THROW(session->rollback(), Error);
}

// A transaction that ends before any statement ran in it leaves none open: what follows runs on
// its own and is stored at once.
TEST_P(DataLayer, TransactionEndingBeforeAnyStatementLeavesNoneOpen) {
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        const std::unique_ptr<Session> session = GetParam() == Driver::PostgreSQL
                                                     ? open_postgresql(database_->settings())
                                                     : open_sqlite(database_->settings());
        session->begin();
        EXPECT_TRUE(session->in_transaction());
        // Refused because a transaction is open, even though no statement has run in it yet.
        EXPECT_THROW(session->run_outside("SELECT 1", {}, {}), Error);
        session->savepoint("a");
        session->release_savepoint("a");
        EXPECT_TRUE(session->in_transaction());
        if (commit)
            session->commit();
        else
            session->rollback();
        EXPECT_FALSE(session->in_transaction());
        // Were the transaction still open, both writes would belong to it, and count(), which uses
        // a connection of the pool, would not see the row. The DELETE clears what the first round
        // stored.
        session->run("DELETE FROM Prueba", {});
        session->run("INSERT INTO Prueba (Clave) VALUES ('a')", {});
        EXPECT_EQ(count(), 1);  // seen from another connection
    }
}

TEST_P(DataLayer, UnknownParameterOrFieldIsReported) {
    Connection c = pool_->acquire();
    try {
        // The name is checked as soon as the value is set: the error comes without any execute().
        c.command("Inserta").param("Nada", 1);
        ADD_FAILURE() << "unknown parameter accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDatabaseError");
        EXPECT_STREQ(e.what(), "Parameter 'Nada' not found");
    }
    Dataset d = c.dataset("Cuenta");
    d.open();
    try {
        d.as_integer("Nada");
        ADD_FAILURE() << "unknown field read";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDatabaseError");
        EXPECT_STREQ(e.what(), "Field 'Nada' not found");
    }
}

TEST_P(DataLayer, UnknownDatasetIsNotFound) {
    Connection c = pool_->acquire();
    try {
        // Raised when the dataset is made, before a parameter is set or anything is opened.
        c.dataset("spNoExiste");
        FAIL() << "unknown dataset made";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDAException");
        EXPECT_STREQ(e.what(), "Dataset \"spNoExiste\" not found in the schema");
    }
}

TEST_P(DataLayer, FailingStatementRaisesTheDatabaseMessage) {
    Connection c = pool_->acquire();
    try {
        c.command("Falla").execute();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDatabaseError");
        // SQLite repeats the table's name as written and PostgreSQL in lower case, so lowering the
        // message lets one check serve both.
        const std::string message = text::to_lower_ascii(e.what());
        EXPECT_NE(message.find("noexiste"), std::string::npos) << e.what();
        // An empty password has to be skipped, because find() reports an empty text at position 0
        // of any message and the check would fail.
        if (!database_->settings().password.empty()) {
            EXPECT_EQ(std::string(e.what()).find(database_->settings().password), std::string::npos);
        }
    }
}

TEST_P(DataLayer, FailedConnectionDoesNotShowThePassword) {
    Settings bad = database_->settings();
    bad.password = "Wr0ng-S3cret";
    // SQLite checks no password, so its failure comes from a path whose directory does not exist.
    // For PostgreSQL the wrong password itself is the cause.
    if (GetParam() == Driver::SQLite) bad.database = database_->settings().database + ".missing/x.db";
    auto pool = make_pool(bad, test_schema());
    try {
        // The failure is expected here and not from make_pool(), which stands outside the try
        // block: a pool can be made with settings that do not work.
        pool->acquire();
        FAIL() << "connected";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDatabaseError");
        EXPECT_NE(std::string(e.what()), "");
        EXPECT_EQ(std::string(e.what()).find("Wr0ng-S3cret"), std::string::npos) << e.what();
    }
}

TEST_P(DataLayer, CreatingMissingTablesAgainKeepsTheData) {
    insert("a");
    // Prueba already exists and holds a row. Its script says IF NOT EXISTS, so running it again
    // neither raises nor replaces the table.
    pool_->acquire().create_missing_tables();
    EXPECT_EQ(count(), 1);
}

// Runs every test of the suite once for each driver. Those that concern PostgreSQL alone look at
// GetParam() and skip themselves on SQLite.
INSTANTIATE_TEST_SUITE_P(Drivers, DataLayer, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::data
