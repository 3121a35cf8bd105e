/*
 * Runs SQL statements on a session borrowed from a pool and keeps track of failures inside nested
 * transactions. A Connection hands out Dataset and Command objects that point to its session; they
 * bind their parameters in the driver's order and run at once or by send(), whose answer a dataset
 * takes at its first read. Statements of the schema pass through marked(), which notes a failure
 * in the session's failed_levels. Transaction adds one entry there for each level and refuses to
 * commit a level that is marked. Transactions must end in the reverse order of their beginning.
 */
#include "platform/data/connection.hpp"

#include <cassert>
#include <optional>

#include "platform/data/errors.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "platform/data/session.hpp"
#include "platform/data/sql_text_role.hpp"
#include "platform/data/schema_upgrade.hpp"
#include "platform/system/error.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::data {

namespace {

// What a field reads past the last row.
const Value kNull;

// Runs one statement of `session`. A failure while a Transaction is open stays marked on its
// innermost level until that level is rolled back: on PostgreSQL the failure spoilt the whole
// transaction, and on SQLite a commit would keep the work around the failed statement as if the
// call had succeeded.
// Races lost are counted, so that a caller can run its transaction again (Connection::conflicts).
template <typename Run>
auto marked(Session& session, Run run) -> decltype(run()) {
    try {
        return run();
    } catch (const ConflictError&) {
        ++session.conflicts;
        // failed_levels is empty outside a transaction, where there is no level to mark. Its last
        // entry belongs to the innermost open level.
        if (!session.failed_levels.empty()) session.failed_levels.back() = true;
        throw;
    } catch (...) {
        if (!session.failed_levels.empty()) session.failed_levels.back() = true;
        throw;
    }
}

}  // namespace

Parameters::Parameters(const SchemaItem& item) : item_(&item), values_(item.parameters().size()) {}

// owned_ is declared before item_ and values_, so it already holds the item when they are made
// from it. item_ points to the shared object itself and stays valid when these parameters are
// moved.
Parameters::Parameters(std::shared_ptr<const SchemaItem> item)
    : owned_(std::move(item)), item_(owned_.get()), values_(item_->parameters().size()) {}

// Callers mostly set the parameters in the order the statement names them: the search begins
// behind the one set last.
void Parameters::set(std::string_view name, Value value) {
    const auto& names = item_->parameters();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With three names and the second one set last, next_ is 2 and the search tries 2, 0, 1.
        // next_ may equal the number of names, which the remainder turns into 0. With no names the
        // loop does not run, so nothing is divided by zero.
        const std::size_t at = (next_ + i) % names.size();
        if (!text::iequals(names[at], name)) continue;
        values_[at] = std::move(value);
        next_ = at + 1;
        return;
    }
    throw Error(std::string(kDatabaseError), "Parameter '" + std::string(name) + "' not found");
}

void Parameters::set_text(std::string_view name, std::string_view text) {
    set(name, Value(std::string(text::trim_right(text))));
}

void Parameters::set_date_time(std::string_view name, double ole) {
    // Both databases read back only four-digit years: a date past 9999 would be stored and then
    // fail every read of its row.
    const CivilTime t = from_ole_date(ole);
    if (t.year < 1 || t.year > 9999)
        throw Error("EConvertError", "The date of parameter '" + std::string(name) + "' lies outside the years 1 to 9999");
    set(name, Value(format_iso(t)));
}

std::vector<Value> Parameters::bound(Driver driver) const {
    std::vector<Value> out;
    out.reserve(item_->statement(driver).slots.size());
    // A slot is an index into values_, and one parameter may fill several placeholders: slots 0,
    // 1, 0 send the first value twice. The values are copied, so the statement can run again with
    // the same parameters.
    for (std::size_t slot : item_->statement(driver).slots) out.push_back(values_[slot]);
    return out;
}

Dataset::Dataset(Session& session, Driver driver, Parameters parameters)
    : WithParameters(std::move(parameters)), session_(&session), driver_(driver) {}
Dataset::~Dataset() = default;
Dataset::Dataset(Dataset&&) noexcept = default;

Dataset& Dataset::open() {
    const SchemaItem& item = parameters_.item();
    const std::string& sql = item.statement(driver_).sql;
    // Lets go of an answer still awaited from an earlier send(); otherwise the next receive()
    // would put its rows in place of the ones read here.
    sent_.reset();
    result_ = std::make_unique<Result>(marked(*session_, [&] {
        return parameters_.named() ? session_->run_prepared(sql, parameters_.bound(driver_))
                                   : session_->run(sql, parameters_.bound(driver_));
    }));
    row_ = 0;
    return *this;
}

Dataset& Dataset::send() {
    const std::string& sql = parameters_.item().statement(driver_).sql;
    result_.reset();
    // Each send makes a new answer, so a reply to an earlier one cannot end up in this one. As it
    // is a separate shared object, it also keeps its address when the dataset is moved.
    sent_ = std::make_shared<Answer>();
    row_ = 0;
    marked(*session_, [&] { session_->send(sql, parameters_.bound(driver_), parameters_.named(), sent_); });
    return *this;
}

namespace {

// Takes the answer of a dataset sent into its `result`, waiting for it when it has not come. Apart
// from Dataset::receive, which every field read calls, so that the check before it stays small.
void take_answer(Session& session, std::shared_ptr<Answer>& sent, std::unique_ptr<Result>& result) {
    // The flush may raise the failure of another statement sent along, which spoils the same
    // transaction level, hence marked(). `sent` is still set if it throws, so the dataset does not
    // pass for a closed one.
    if (!sent->came) marked(session, [&] { session.flush(); });
    // Emptying `sent` makes later calls of receive() end at their null check; the rows are then
    // moved out of the answer, which can be done once only.
    const std::shared_ptr<Answer> answer = std::move(sent);
    if (answer->failure) {
        sent = answer;  // each read raises it again
        std::rethrow_exception(answer->failure);
    }
    result = std::make_unique<Result>(std::move(answer->result));
}

}  // namespace

void Dataset::receive() const {
    if (sent_) take_answer(*session_, sent_, result_);
}

Dataset& Dataset::open_outside(const OutsideStatement& how) {
    const SchemaItem& item = parameters_.item();
    sent_.reset();
    // Runs without marked(): such a statement does not belong to the connection's open
    // transaction, so its failure leaves failed_levels and the conflict count as they are.
    result_ = std::make_unique<Result>(
        session_->run_outside(item.statement(driver_).sql, parameters_.bound(driver_), how));
    row_ = 0;
    return *this;
}

Result Session::run_outside(const std::string&, const std::vector<Value>&, const OutsideStatement&) {
    throw Error(std::string(kDatabaseError), "This connection cannot run statements from outside the schema");
}

void Session::send(const std::string& sql, const std::vector<Value>& params, bool prepared,
                   const std::shared_ptr<Answer>& answer) {
    // Runs the statement before returning, so take_answer() finds `came` set and does not flush. A
    // failure raises from the send itself and is not kept in the answer.
    answer->result = prepared ? run_prepared(sql, params) : run(sql, params);
    answer->came = true;
}

bool Dataset::eof() const {
    receive();
    // A dataset that is closed or was never opened counts as at its end, while result() throws for
    // it.
    return !result_ || row_ >= result_->rows.size();
}

void Dataset::next() {
    // row_ stops at the number of rows: with two rows it goes 0, 1, 2 and stays there, however
    // often this is called.
    if (!eof()) ++row_;
}

void Dataset::close() {
    sent_.reset();
    result_.reset();
}

const Result& Dataset::result() const {
    receive();
    if (!result_)
        throw Error(std::string(kDatabaseError), "Cannot perform this operation on a closed dataset");
    return *result_;
}

const std::vector<Column>& Dataset::columns() const { return result_columns(result()); }

const Value& Dataset::value(std::size_t column) const {
    const Result& r = result();
    // The index is checked before the row, so a wrong one throws even when there are no rows.
    if (column >= result_columns(r).size())
        throw Error(std::string(kDatabaseError), "Field index out of range");
    return eof() ? kNull : r.rows[row_][column];
}

std::vector<Column> Dataset::describe() const {
    return marked(*session_, [&] { return session_->describe(parameters_.item().statement(driver_).sql); });
}

// The operations read dozens of fields of a row by name: the column a name finds is always there,
// so the row is read without value()'s checks.
const Value& Dataset::field(std::string_view name) const {
    const Result& r = result();
    const std::vector<Column>& columns = result_columns(r);
    // The name index is made at the first read by name and stays with the result for its other
    // rows. `r` is the object result_ points to, so it sees the new index at once.
    if (!r.names) result_->names = std::make_shared<const ColumnNames>(columns);
    const std::optional<std::size_t> found = r.names->find(columns, name);
    // Comes before the row check, so a misspelt name throws on an empty result too, where it would
    // otherwise read as NULL.
    if (!found) throw Error(std::string(kDatabaseError), "Field '" + std::string(name) + "' not found");
    return row_ < r.rows.size() ? r.rows[row_][*found] : kNull;
}

std::string Dataset::as_text(std::string_view f) const { return value_as_text(field(f)); }
std::int32_t Dataset::as_integer(std::string_view f) const { return value_as_integer(field(f)); }
double Dataset::as_double(std::string_view f) const { return value_as_double(field(f)); }
double Dataset::as_date_time(std::string_view f) const { return value_as_date_time(field(f)); }
bool Dataset::as_boolean(std::string_view f) const { return value_as_boolean(field(f)); }

Command::Command(Session& session, Driver driver, Parameters parameters)
    : WithParameters(std::move(parameters)), session_(&session), driver_(driver) {}

std::int64_t Command::execute_outside(const OutsideStatement& how) {
    const SchemaItem& item = parameters_.item();
    OutsideStatement writing = how;
    writing.read_only = false;
    return session_->run_outside(item.statement(driver_).sql, parameters_.bound(driver_), writing).affected;
}

void Command::send() {
    // Without a transaction no COMMIT follows that would wait for the statement, so it runs now
    // and its failure reaches this caller.
    if (!session_->in_transaction()) {
        execute();
        return;
    }
    const std::string& sql = parameters_.item().statement(driver_).sql;
    marked(*session_, [&] {
        // The command keeps no hold on this answer, so the number of rows changed cannot be asked
        // for later.
        session_->send(sql, parameters_.bound(driver_), parameters_.named(), std::make_shared<Answer>());
    });
}

std::int64_t Command::execute() {
    const SchemaItem& item = parameters_.item();
    const std::string& sql = item.statement(driver_).sql;
    return marked(*session_, [&] {
               return parameters_.named() ? session_->run_prepared(sql, parameters_.bound(driver_))
                                          : session_->run(sql, parameters_.bound(driver_));
           })
        .affected;
}

Connection::Connection(std::shared_ptr<Pool> pool, std::unique_ptr<Session> session)
    : pool_(std::move(pool)), session_(std::move(session)) {}
Connection::Connection(Connection&&) noexcept = default;

Connection::~Connection() {
    // A connection that was moved from has no session left and gives nothing back.
    if (!session_) return;
    // Must come before the pool gets the session, so that statements still queued here do not go
    // out with the next borrower's.
    session_->drop_unsent();
    pool_->give_back(std::move(session_));
}

Dataset Connection::dataset(std::string_view name) {
    return Dataset(*session_, driver(), Parameters(pool_->schema().dataset(name)));
}

Command Connection::command(std::string_view name) {
    return Command(*session_, driver(), Parameters(pool_->schema().command(name)));
}

Dataset Connection::dataset(SchemaItem item) {
    // The shared item sets owned_, so named() is false and the statement goes through run()
    // instead of run_prepared().
    return Dataset(*session_, driver(), Parameters(std::make_shared<const SchemaItem>(std::move(item))));
}

Command Connection::command(SchemaItem item) {
    return Command(*session_, driver(), Parameters(std::make_shared<const SchemaItem>(std::move(item))));
}

Connection Connection::apart() { return pool_->acquire_apart(); }

Driver Connection::driver() const { return pool_->driver(); }

bool Connection::in_transaction() const { return session_->in_transaction(); }

std::uint64_t Connection::conflicts() const { return session_->conflicts; }

const Schema& Connection::schema() const { return pool_->schema(); }

void Connection::create_missing_tables(const UpgradeProgress& progress) {
    upgrade_schema(*session_, driver(), pool_->schema(), progress);
}

std::string Connection::prepare_sql_text_role() { return data::prepare_sql_text_role(*session_, pool_->settings_); }

void Connection::run_scripts() {
    for (const SchemaItem& script : pool_->schema().scripts()) {
        const std::string& sql = script.statement(driver()).sql;
        // A script may have no text for this driver; it is then passed over.
        if (!sql.empty()) session_->run_script(sql);
    }
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
    Session& session = *connection_.session_;
    if (!session.in_transaction()) {
        marked(session, [&] { session.begin(); });
        session.failed_levels.assign(1, false);
        return;
    }
    // The number is the depth: the first savepoint is "zelvantas_1", one inside it "zelvantas_2".
    savepoint_ = "zelvantas_" + std::to_string(connection_.savepoints_ + 1);
    marked(session, [&] { session.savepoint(savepoint_); });
    // Counted only once the savepoint exists: when the constructor throws, no destructor runs to
    // lower the count. A failed savepoint() marks the level around, as this one has no entry yet.
    ++connection_.savepoints_;
    session.failed_levels.push_back(false);
}

bool Transaction::innermost() const {
    // With two savepoints open the count is 2, so only "zelvantas_2" passes; the outermost
    // transaction passes at 0.
    return savepoint_.empty() ? connection_.savepoints_ == 0
                              : savepoint_ == "zelvantas_" + std::to_string(connection_.savepoints_);
}

Transaction::~Transaction() {
    if (!open_) return;
    assert(innermost());
    Session& session = *connection_.session_;
    try {
        if (savepoint_.empty()) {
            session.failed_levels.clear();
            session.rollback();
        } else {
            // Undoes the inner work only, its failures with it; the outer transaction goes on and
            // can still commit.
            --connection_.savepoints_;
            // Must come before the rollback: if that throws, the last entry is the level around,
            // which the handler marks. Levels {false, true} become {false}, and a failed rollback
            // makes them {true}.
            if (!session.failed_levels.empty()) session.failed_levels.pop_back();
            session.rollback_savepoint(savepoint_);
        }
    } catch (const Error&) {
        // The level around stays unable to commit; the pool closes a connection that it cannot
        // roll back when it comes back.
        if (!session.failed_levels.empty()) session.failed_levels.back() = true;
    }
}

void Transaction::commit() {
    assert(open_ && innermost());
    Session& session = *connection_.session_;
    // Looks at this level only; one around it is checked at its own commit. The throw leaves open_
    // true, so the destructor rolls back.
    if (!session.failed_levels.empty() && session.failed_levels.back())
        throw Error(std::string(kDatabaseError), "A statement of the transaction failed: its work was not stored");
    if (savepoint_.empty()) {
        // If the COMMIT fails, the lines below are skipped and open_ stays true, so the destructor
        // rolls back. A race lost here is counted like any other.
        marked(session, [&] { session.commit(); });
        session.failed_levels.clear();
        open_ = false;
        return;
    }
    // A failed release marks this level and leaves the savepoint counted and open, so the
    // destructor can still roll back to it.
    marked(session, [&] { session.release_savepoint(savepoint_); });
    open_ = false;
    --connection_.savepoints_;
    // The entry taken off is false, as a marked level threw above, so no failure is lost to the
    // level around.
    if (!session.failed_levels.empty()) session.failed_levels.pop_back();
}

}  // namespace zelvantas::data
