/*
 * Carries one call's database connection, nested transactions, actions waiting for a commit and
 * held log lines. The depth counter links them: each Transaction raises it, after_commit tags an
 * action with it, and a commit or rollback moves, runs or drops actions by that tag. Log lines go
 * out at once unless a retrying run is open; then they wait in a list that the outermost HeldLines
 * writes as it ends.
 */
#include "runtime/call_context.hpp"

#include "runtime/client_address.hpp"
#include "runtime/request_memory.hpp"

#include <cassert>

#include "platform/remoting/blocking_region.hpp"
#include "platform/system/error.hpp"
#include "runtime/failure_log.hpp"

namespace zelvantas::runtime {
namespace {

// Writes the line that `make` gives; one that cannot be made (no memory) is left out.
void write_made(const LogWriter& logs, std::string_view name, const std::function<std::string()>& make) noexcept {
    // The making stands inside the try too: ~HeldLines calls this, perhaps while an exception
    // unwinds, and nothing may escape there.
    try {
        logs.write(name, make());
    } catch (...) {
        // A line that cannot be made never fails the call.
    }
}

}  // namespace

// The address is copied from the thread's current ClientAddressScope, so the context has to be
// built while that scope is open.
CallContext::CallContext(std::shared_ptr<const ServerEnvironment> environment, std::shared_ptr<data::Pool> pool,
                         remoting::Guid client_id)
    : environment_(std::move(environment)),
      pool_(std::move(pool)),
      client_id_(client_id),
      client_address_(current_client_address()),
      request_memory_(current_request_memory()) {}

data::OutsideStatement CallContext::outside_statement(bool read_only) const {
    data::OutsideStatement how{read_only, settings().TiempoMaximoConsulta};
    how.write_limit = settings().TiempoMaximoEscritura;
    how.charge = memory_charge();
    return how;
}

data::MemoryCharge CallContext::memory_charge() const { return charge_to(request_memory_); }

data::Connection& CallContext::connection() {
    assert(on_owner_thread());
    if (connection_) return *connection_;
    if (remoting::in_blocking_region()) {
        // The call holds an outside service's place and runs beside the workers: its connection
        // comes out of the share of such calls (ServerEnvironment::waiting_calls_connections).
        WorkPlaces::Place share = environment_->waiting_calls_connections->take();
        if (!share) throw Error(std::string(data::kDataAccessError), "Maximum pool size reached. Cannot create a new connection");
        connection_share_.emplace(std::move(share));
    }
    try {
        connection_.emplace(pool_->acquire());
    } catch (...) {
        // Without this, a failed acquire would leave the share held with no connection behind it.
        connection_share_.reset();
        throw;
    }
    return *connection_;
}

void CallContext::release_connection() {
    assert(on_owner_thread());
    if (!connection_) return;
    if (connection_->in_transaction())
        throw Error("A database transaction cannot stay open while the call waits on another service");
    // The connection goes back before its share, or another call could take the share while this
    // connection is still out.
    connection_.reset();
    connection_share_.reset();
}

void CallContext::after_commit(std::function<void()> action) {
    assert(on_owner_thread());
    if (transaction_depth_ == 0) action();
    else after_commit_.emplace_back(transaction_depth_, std::move(action));
}

bool CallContext::try_step(std::string_view what, const std::function<void()>& step) {
    return try_step(step, [this, what](const std::exception& e) { log_error(what, e.what()); });
}

bool CallContext::try_step(const std::function<void()>& step,
                           const std::function<void(const std::exception&)>& on_failure) {
    assert(on_owner_thread());
    try {
        if (transaction_depth_ == 0) {
            step();
            return true;
        }
        // When the step throws, this object ends before a handler runs, so the handlers see the
        // depth of the surrounding transaction.
        Transaction savepoint(*this);
        step();
        savepoint.commit();
        return true;
    } catch (const data::ConflictError& e) {
        // This handler must stand before the std::exception one, which would swallow the conflict.
        // With no transaction or retrying run around the step, a lost race is an ordinary failure.
        if (transaction_depth_ > 0 || retrying_runs_ > 0) throw;
        on_failure(e);
        return false;
    } catch (const std::exception& e) {
        on_failure(e);
        return false;
    }
}

void CallContext::log_error(std::string_view what, std::string_view cause) const {
    try {
        write_log(kServerErrorLog, error_line(clock(), what, cause));
    } catch (...) {
        // A line that cannot be made (no memory) never fails the call.
    }
}

void CallContext::write_log(std::string_view name, std::string line) const {
    if (retrying_runs_ == 0) logs().write(name, line);
    else held_lines_.push_back({std::string(name), std::move(line), {}});
}

void CallContext::write_log_made(std::string_view name, std::function<std::string()> make) const {
    if (retrying_runs_ == 0) write_made(logs(), name, make);
    else held_lines_.push_back({std::string(name), {}, std::move(make)});
}

CallContext::HeldLines::~HeldLines() {
    // A nested retrying takes the count from 2 to 1 here and leaves its lines in the list, where
    // the outer run may still drop them.
    if (--context_.retrying_runs_ > 0) return;  // the outer run decides
    for (const HeldLine& held : context_.held_lines_) {
        if (held.make) write_made(context_.logs(), held.log, held.make);
        else context_.logs().write(held.log, held.line);
    }
    context_.held_lines_.clear();
}

ErrorLog CallContext::error_log() const {
    return [this](std::string_view what, std::string_view cause) { log_error(what, cause); };
}

// The members are initialised in declaration order, so a begin that throws leaves the depth
// unraised.
Transaction::Transaction(CallContext& context)
    : context_(context), transaction_(context.connection()), depth_(++context.transaction_depth_) {}

Transaction::~Transaction() {
    if (!open_) return;
    assert(context_.on_owner_thread());
    assert(depth_ == context_.transaction_depth_);  // the inner transactions ended first
    --context_.transaction_depth_;
    // Rolling back depth 2 drops the actions tagged 2 and keeps those tagged 1.
    std::erase_if(context_.after_commit_, [this](const auto& queued) { return queued.first >= depth_; });
}

void Transaction::commit() {
    assert(context_.on_owner_thread());
    assert(open_ && depth_ == context_.transaction_depth_);  // once, after the inner ones ended
    // If this throws, open_ stays true and the destructor still lowers the depth and drops the
    // queued actions.
    transaction_.commit();
    open_ = false;
    --context_.transaction_depth_;
    // After a commit at depth 2, actions tagged 2 become 1, so they now run or fall with the
    // outermost transaction.
    if (depth_ > 1) {
        // Committing a savepoint hands its actions to the transaction around it.
        for (auto& queued : context_.after_commit_)
            if (queued.first >= depth_) queued.first = depth_ - 1;
        return;
    }
    // retrying compares this count: a run that has committed is not run again, even when it lost a
    // race.
    ++context_.commits_;
    // The queue is emptied before the first action runs, so a transaction opened by an action
    // starts with none of these.
    auto actions = std::move(context_.after_commit_);
    context_.after_commit_.clear();
    for (auto& [depth, action] : actions) action();
}

}  // namespace zelvantas::runtime
