#pragma once
// A pooled database connection and what runs on it: named datasets and commands of the schema,
// and transactions.
//
//   data::Connection connection = pool->acquire();
//   data::Dataset folio = connection.dataset("spFolio");
//   folio.param("Campo", "ConsumoID").param("Serie", "").open();
//   int number = folio.as_integer("Folio");
//
// Datasets and commands refer to their connection and must not outlive it. A connection serves
// one thread at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/column.hpp"
#include "platform/data/result_memory.hpp"
#include "platform/data/settings.hpp"
#include "platform/data/value.hpp"

namespace zelvantas::data {

class Pool;
class Schema;
class SchemaItem;
class Session;
struct Result;
struct Answer;

// How a statement from outside the schema runs. Whatever it is, it cannot run longer than
// `time_limit` (0: no limit), cannot take more memory for its result than `memory_limit`, cannot
// reach other database files or change the connection's settings, and leaves nothing of the
// connection's session state behind.
struct OutsideStatement {
    // Only reading: in a read-only transaction of its own that is always rolled back, without
    // the writer on SQLite; anything that would write (temporary tables included) is
    // refused before it runs. Otherwise the statement may write, outside any transaction.
    bool read_only = true;
    std::chrono::milliseconds time_limit{0};
    // The memory its rows may hold once read (result_memory.hpp); on SQLite no text or binary
    // value it builds on the way may be larger either.
    std::size_t memory_limit = std::size_t{64} << 20;
    // On SQLite, how long a statement that writes may hold the database's write lock, which every
    // other writer waits for (0: the time limit). Past it the statement ends and nothing it did
    // stays.
    std::chrono::milliseconds write_limit{0};
    // On SQLite, the bytes it may write to the disk while it runs, each write counted, also one
    // over pages written before: its temporary files (sorts that spill, temporary tables and
    // indexes) and, for a statement that writes, the log pages it writes before its commit. Past
    // it the statement ends with "The statement wrote more than its limit of <n> MiB to the disk".
    // On PostgreSQL the administrator bounds temporary files (temp_file_limit).
    std::size_t disk_writes_limit = std::size_t{512} << 20;
    // Counts the memory of its rows, as they are read, against what the call may hold in all
    // (result_memory.hpp); empty: nothing beyond memory_limit.
    MemoryCharge charge{};
};

// A date-time parameter: an OLE date (a plain double binds as a number).
struct DateTime {
    double ole;
};

// The parameter values of one dataset or command, found by name ignoring letter case. A
// parameter that is not set is NULL. Text is bound without its trailing blanks, as the text
// keys compare.
class Parameters {
public:
    explicit Parameters(const SchemaItem& item);
    // An item made at run time, kept as long as these parameters.
    explicit Parameters(std::shared_ptr<const SchemaItem> item);
    void set(std::string_view name, Value value);
    void set_text(std::string_view name, std::string_view text);
    void set_date_time(std::string_view name, double ole);
    const SchemaItem& item() const { return *item_; }
    // An item of the pool's schema (not one made for a single call): the connection keeps its
    // statement prepared.
    bool named() const { return !owned_; }
    // The values in the order of the driver's placeholders.
    std::vector<Value> bound(Driver driver) const;

private:
    std::shared_ptr<const SchemaItem> owned_;
    const SchemaItem* item_;
    std::vector<Value> values_;
    std::size_t next_ = 0;  // where the search for the next name begins
};

// The parameter setters of datasets and commands; each returns the statement for chaining.
template <typename Self>
class WithParameters {
public:
    Self& param(std::string_view name, std::string_view text) {
        parameters_.set_text(name, text);
        return self();
    }
    Self& param(std::string_view name, const char* text) { return param(name, std::string_view(text)); }
    Self& param(std::string_view name, int value) { return param(name, std::int64_t{value}); }
    Self& param(std::string_view name, std::int64_t value) { return set(name, Value(value)); }
    Self& param(std::string_view name, double value) { return set(name, Value(value)); }
    Self& param(std::string_view name, bool value) { return set(name, Value(std::int64_t{value ? 1 : 0})); }
    Self& param(std::string_view name, Bytes value) { return set(name, Value(std::move(value))); }
    Self& param(std::string_view name, DateTime value) {
        parameters_.set_date_time(name, value.ole);
        return self();
    }

protected:
    explicit WithParameters(Parameters parameters) : parameters_(std::move(parameters)) {}
    Parameters parameters_;

private:
    Self& self() { return static_cast<Self&>(*this); }
    Self& set(std::string_view name, Value value) {
        parameters_.set(name, std::move(value));
        return self();
    }
};

// A named dataset: set its parameters, open it, walk its rows and read fields by name (ignoring
// letter case; a name that several columns bear reads the first of them). All rows are read when
// it opens. Reading a field past the last row gives the NULL reading (empty text, 0, false).
class Dataset : public WithParameters<Dataset> {
public:
    Dataset(Session& session, Driver driver, Parameters parameters);
    ~Dataset();
    Dataset(Dataset&&) noexcept;

    Dataset& open();
    // Opens it with the next statement whose answer the connection waits for: on PostgreSQL the
    // statements sent so go to the server together, in one round trip, and run in the order they
    // were sent; elsewhere the dataset opens at once. Its rows are there when first read (eof(),
    // a field), which waits for them if they have not come. A failure of any statement of the
    // round trip raises where the round trip is awaited, and again at each read of this dataset.
    Dataset& send();
    // Opens it as a statement from outside the schema (Session::run_outside): a report's SQL
    // reads only (writes of any kind fail and nothing it did stays), a caller's SQL text may
    // write; both within their time limit.
    Dataset& open_outside(const OutsideStatement& how);
    bool eof() const;
    void next();
    void close();

    // The columns of the open dataset, in order.
    const std::vector<Column>& columns() const;
    // The value of the current row's column as the driver read it (session.hpp); NULL past the
    // last row.
    const Value& value(std::size_t column) const;
    // The columns that the dataset would give, asked of the database without running it (on
    // SQLite a column computed by an expression is described as Text).
    std::vector<Column> describe() const;

    std::string as_text(std::string_view field) const;
    std::int32_t as_integer(std::string_view field) const;
    double as_double(std::string_view field) const;
    double as_date_time(std::string_view field) const;  // an OLE date
    bool as_boolean(std::string_view field) const;

private:
    const Value& field(std::string_view name) const;
    const Result& result() const;
    // Takes the answer of a dataset sent, waiting for it when it has not come.
    void receive() const;

    Session* session_;
    Driver driver_;
    mutable std::shared_ptr<Answer> sent_;     // sent and not yet read
    mutable std::unique_ptr<Result> result_;  // present while open
    std::size_t row_ = 0;
};

// A named command: set its parameters and execute it.
class Command : public WithParameters<Command> {
public:
    Command(Session& session, Driver driver, Parameters parameters);
    // The number of rows inserted, updated or deleted.
    std::int64_t execute();
    // Inside a transaction, the statement goes with the next one whose answer the connection
    // waits for, or with the COMMIT (Dataset::send), and its failure raises there; the rows it
    // changed are not counted. Outside a transaction it runs at once.
    void send();
    // The same for a caller's SQL text (Session::run_outside), allowed to write whatever
    // `how.read_only` says.
    std::int64_t execute_outside(const OutsideStatement& how);

private:
    Session* session_;
    Driver driver_;
};

// Gets a line as each upgrade step begins ("Upgrading the database: step 2 of 3, to schema
// version 2"); a step that copies a large table may take minutes. Empty: no lines.
using UpgradeProgress = std::function<void(const std::string& line)>;

// A connection borrowed from the pool; it goes back when this object ends.
class Connection {
public:
    Connection(std::shared_ptr<Pool> pool, std::unique_ptr<Session> session);
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    // Throw Error(kDataAccessError, ...) for a name the schema does not hold.
    Dataset dataset(std::string_view name);
    Command command(std::string_view name);
    // A dataset or command of an item made at run time (SchemaItem::from_text, framed).
    Dataset dataset(SchemaItem item);
    Command command(SchemaItem item);

    // A connection for one short statement that commits on its own while this one's transaction
    // stays open (Pool::acquire_apart).
    Connection apart();

    Driver driver() const;
    const Schema& schema() const;
    bool in_transaction() const;
    // How many statements of this connection lost a race with another transaction so far
    // (ConflictError, errors.hpp): a caller that saw the count grow while its transaction ran, and
    // did not commit, may run the transaction again.
    std::uint64_t conflicts() const;
    // Brings the database to the schema (schema_upgrade.hpp): the missing tables, indexes and
    // columns are made and the pending upgrade steps run; on SQLite the triggers that round
    // DECIMAL_REAL columns (sqlite_rounding.hpp) and keep TIMESTAMP columns in one form
    // (sqlite_dates.hpp) follow. `progress` gets a line as each upgrade step begins.
    void create_missing_tables(const UpgradeProgress& progress = {});
    // On PostgreSQL, makes the role of reports and SQL text and grants it its rights on the tables
    // (sql_text_role.hpp): after create_missing_tables, so that the new tables are granted too.
    // Empty when done; otherwise the line the start writes.
    std::string prepare_sql_text_role();
    // Runs the schema's start-up scripts as they are, nothing more: how rows written as scripts
    // (the tests' fleet fixture) are loaded into tables that exist.
    void run_scripts();

private:
    friend class Transaction;
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<Session> session_;
    int savepoints_ = 0;  // transactions open inside the outermost one
};

// A transaction on a connection: rolled back when it ends without commit(). One begun while
// another is open is a savepoint inside it: its rollback undoes its own work only and leaves the
// outer transaction usable (also on PostgreSQL, where a failed statement spoils the whole
// transaction until it is rolled back to a savepoint). On SQLite a transaction takes the write
// lock when it begins (BEGIN IMMEDIATE), so two writers never deadlock on an upgrade. It lives on
// the stack of the thread that uses its connection, inside the connection's lifetime.
//
// commit() never reports work as stored that is not: it raises, and the transaction is rolled
// back when it ends, when a statement of this transaction failed outside a savepoint rolled back
// since (a caught failure must run in a savepoint of its own), and when the database answers the
// COMMIT by rolling back.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    // Whether every transaction begun inside this one has ended (they end in the reverse order).
    bool innermost() const;

    Connection& connection_;
    std::string savepoint_;  // empty for the outermost transaction
    bool open_ = true;
};

}  // namespace zelvantas::data
