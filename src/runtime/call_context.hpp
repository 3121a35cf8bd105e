#pragma once
// What one remote call works with besides its arguments: the server's environment (settings,
// configuration, clock, logs), the caller's client identifier and the call's database
// connection, taken from the pool when an operation first asks for it and given back when the
// call ends, also after a failure. An operation that calls another passes its own context on.
// A context serves one call on one thread: it is not shared between threads, and it and its
// Transactions live no longer than the call. It is used on the thread that made it (asserted at
// each use of its connection and transactions in Debug and sanitizer builds).
//
//   std::int32_t lookups::IVAEstacion(CallContext& context, std::int32_t EstacionID) {
//       auto iva = context.dataset(data::datasets::spIVAEstacion);
//       iva.param("EstacionID", EstacionID).open();
//       return iva.as_double("IVA");
//   }
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/data/errors.hpp"
#include "platform/data/pool.hpp"
#include "platform/remoting/guid.hpp"
#include "platform/remoting/memory_budget.hpp"
#include "runtime/failure_log.hpp"
#include "runtime/server_environment.hpp"
#include "schema_names.hpp"

namespace zelvantas::runtime {

class CallContext {
public:
    CallContext(std::shared_ptr<const ServerEnvironment> environment, std::shared_ptr<data::Pool> pool,
                remoting::Guid client_id);

    const ServerEnvironment& environment() const { return *environment_; }
    // The server data module (read at start).
    const TServerDataModule& settings() const { return environment_->module; }
    // The configuration file, for the keys read at each call.
    const Configuration& configuration() const { return *environment_->configuration; }
    const LogWriter& logs() const { return *environment_->logs; }
    CivilTime now() const { return environment_->clock->now(); }
    const Clock& clock() const { return *environment_->clock; }
    const remoting::Guid& client_id() const { return client_id_; }
    // The address the call came from (empty for a call made inside the server).
    const std::string& client_address() const { return client_address_; }

    // The call's connection, taken from the pool on first use.
    data::Connection& connection();
    data::Dataset dataset(std::string_view name) { return connection().dataset(name); }
    data::Command command(std::string_view name) { return connection().command(name); }

    // How a report (`read_only`) or a caller's SQL text runs: within the configured time limit
    // (TiempoMaximoConsulta) and write limit (TiempoMaximoEscritura), its rows and their stream
    // charged to the request's share of the server's memory budget.
    data::OutsideStatement outside_statement(bool read_only) const;
    // The request's share of the server's memory budget, for what a call builds as large as its
    // rows (a reply of tables).
    data::MemoryCharge memory_charge() const;

    // Gives the connection back before the call waits on a sibling service, so that the wait
    // holds no pooled connection; the next use takes one again. A transaction must not be open
    // across such a wait: releasing inside one fails.
    void release_connection();

    // Runs `action` once the call's outermost Transaction commits, or at once when none is open:
    // what must not happen for work that may still be undone (a consumption e-mail). A rollback
    // drops the actions queued inside it, a savepoint's rollback those of the savepoint only.
    // The action must not raise.
    void after_commit(std::function<void()> action);

    // Runs a step that may fail without failing the call. Inside a transaction the step runs in a
    // savepoint of its own, so that its failure undoes its own work only and the transaction can
    // still commit. A failure is written to the server's error log as "<what> ( <cause> )"; the
    // answer is whether the step succeeded. A race lost (data::ConflictError) inside a transaction
    // or inside work that `retrying` runs is never the step's own failure: it raises, so that the
    // whole transaction runs again or the call fails, rather than commit without the step's work.
    bool try_step(std::string_view what, const std::function<void()>& step);
    // The same for a step whose failure has a log line of its own: `on_failure` writes it (it must
    // not raise).
    bool try_step(const std::function<void()>& step, const std::function<void(const std::exception&)>& on_failure);
    // Writes "<what> ( <cause> )" to the server's error log, for a failure that the call answers
    // with a refusal of its own.
    void log_error(std::string_view what, std::string_view cause) const;
    // log_error for a helper that has no call context; it serves while this context lives.
    ErrorLog error_log() const;
    // Appends `line` to the log `name` (LogWriter::write) once the outcome of the work it tells of
    // stands: at once, or, inside work that `retrying` runs, when that run turns out to be the
    // last one. The lines of a run that runs again are dropped: a load that the next run stores
    // is never logged as failed, and a call writes its timing line once. log_error writes so too.
    void write_log(std::string_view name, std::string line) const;
    // The same for a line that costs its making: `make` gives the line as it is written. Held
    // inside work that `retrying` runs, the line keeps its place among the held lines and is made
    // only once that work ended, its transaction with it; the line of a run that runs again is
    // never made. `make` must hold copies of what it writes. A line that cannot be made (no
    // memory) is left out and never fails the call.
    void write_log_made(std::string_view name, std::function<std::string()> make) const;

    // How many times a transaction that lost a race is run in all.
    static constexpr int kTransactionAttempts = 4;
    // Runs `work`, which holds the call's outermost transaction, again when one of its statements
    // lost a race with another transaction (a deadlock, a serialisation failure, the database
    // busy past its wait) and it committed nothing, however it ended: answered a failure or raised
    // the ConflictError. At most kTransactionAttempts runs; the last one's outcome stands. Inside a
    // transaction it runs once, since only the outermost transaction can be run again. `work`
    // must not give the connection back (release_connection). The log lines of a run that runs
    // again are dropped (write_log).
    template <typename Work>
    auto retrying(Work work) -> decltype(work());

private:
    friend class Transaction;
    bool on_owner_thread() const { return owner_ == std::this_thread::get_id(); }

    // While `retrying` runs work: the log lines held until the run's outcome stands.
    class HeldLines {
    public:
        explicit HeldLines(const CallContext& context) : context_(context) { ++context_.retrying_runs_; }
        ~HeldLines();
        HeldLines(const HeldLines&) = delete;
        HeldLines& operator=(const HeldLines&) = delete;
        // Marks where the next run's lines begin.
        void begin_run() { run_start_ = context_.held_lines_.size(); }
        // Drops the lines of the run that runs again.
        void drop_run() const { context_.held_lines_.resize(run_start_); }

    private:
        const CallContext& context_;
        std::size_t run_start_ = 0;
    };

    std::thread::id owner_ = std::this_thread::get_id();  // the thread the call runs on
    std::shared_ptr<const ServerEnvironment> environment_;
    std::shared_ptr<data::Pool> pool_;
    std::optional<WorkPlaces::Place> connection_share_;  // when the call holds an outside service's place
    std::optional<data::Connection> connection_;         // given back before its share
    remoting::Guid client_id_;
    std::string client_address_;
    remoting::MemoryAccount* request_memory_;  // none for a call made inside the server
    int transaction_depth_ = 0;  // Transactions open on this context
    std::uint64_t commits_ = 0;  // outermost Transactions committed
    std::vector<std::pair<int, std::function<void()>>> after_commit_;  // (depth queued at, action)
    // A line held until the outcome of the work it tells of stands: the line itself, or what
    // makes it as it is written (write_log_made).
    struct HeldLine {
        std::string log;
        std::string line;
        std::function<std::string()> make;
    };
    // Log lines are output, not state of the call: a const context may write them.
    mutable int retrying_runs_ = 0;  // `retrying` runs of work open on this context
    mutable std::vector<HeldLine> held_lines_;
};

// A transaction of the call on its connection: rolled back unless committed. Inside another it
// is a savepoint, so an inner step that fails and is caught leaves the outer transaction usable.
class Transaction {
public:
    explicit Transaction(CallContext& context);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    CallContext& context_;
    data::Transaction transaction_;
    int depth_;  // 1 for the outermost
    bool open_ = true;
};

template <typename Work>
auto CallContext::retrying(Work work) -> decltype(work()) {
    if (transaction_depth_ > 0) return work();
    HeldLines held(*this);
    for (int attempt = 1;; ++attempt) {
        const std::uint64_t conflicts = connection().conflicts();
        const std::uint64_t commits = commits_;
        const auto again = [&] {
            return attempt < kTransactionAttempts && commits_ == commits && connection_ &&
                   connection_->conflicts() != conflicts;
        };
        held.begin_run();
        try {
            auto result = work();
            if (!again()) return result;
        } catch (const data::ConflictError&) {
            if (!again()) throw;
        }
        held.drop_run();
    }
}

}  // namespace zelvantas::runtime
