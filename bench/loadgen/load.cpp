/*
 * Drives a weighted mix of operations from several client threads until a deadline and gathers
 * their latencies, errors and busy refusals. Each client opens its own session and keeps its own
 * results, which it merges under a lock when it ends; meanwhile atomic counters feed the progress
 * samples. Results are matched to the operations of the mix by position throughout, and their
 * names are filled in at the end.
 */
#include "load.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/remoting/http_client.hpp"

namespace zelvantas::loadgen {

using Clock = std::chrono::steady_clock;

namespace {

// Keeps the first few distinct failure texts.
void note_failure(std::vector<std::string>& samples, const std::string& text) {
    if (samples.size() < 5 && std::find(samples.begin(), samples.end(), text) == samples.end())
        samples.push_back(text);
}

}  // namespace

OperationResult LoadResult::total() const {
    OperationResult sum{"all", {}, 0, 0};
    for (const OperationResult& op : operations) {
        sum.latency.merge(op.latency);
        sum.errors += op.errors;
        sum.busy += op.busy;
        sum.server_calls += op.server_calls;
    }
    return sum;
}

// Latencies are recorded for calls that succeeded, so errors and busy refusals do not raise the
// rate. A load without elapsed time gives 0 rather than a division by zero.
double LoadResult::calls_per_second(const OperationResult& result) const {
    return elapsed.count() > 0 ? double(result.latency.count()) / elapsed.count() : 0;
}

// Joins loads run one after another, so their times add up. Operations are paired by index, which
// requires both loads to come from the same mix; an empty result takes over the other's
// operations, names included.
void LoadResult::add(const LoadResult& other) {
    if (operations.empty()) operations = other.operations;
    else
        for (std::size_t i = 0; i < operations.size(); ++i) {
            operations[i].latency.merge(other.operations[i].latency);
            operations[i].errors += other.operations[i].errors;
            operations[i].busy += other.operations[i].busy;
            operations[i].server_calls += other.operations[i].server_calls;
        }
    elapsed += other.elapsed;
    for (const std::string& text : other.error_samples) note_failure(error_samples, text);
}

namespace {

// The order in which a client calls the operations: each one as often as its weight says,
// spread out (Folio=2,Fecha=1 gives Folio Fecha Folio).
std::vector<std::size_t> call_order(const std::vector<MixEntry>& mix) {
    unsigned total = 0;
    for (const MixEntry& entry : mix) total += entry.weight;
    std::vector<std::size_t> order;
    std::vector<unsigned> given(mix.size(), 0);
    for (unsigned slot = 1; slot <= total; ++slot) {
        // The entry furthest behind its share at this slot goes next.
        std::size_t pick = 0;
        double behind = -1e300;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            // For weights 2 and 1, slot 1 has lags 0.67 and 0.33 and picks the first; slot 2 has
            // 0.33 and 0.67 and picks the second; slot 3 has 1 and 0 and picks the first. On a tie
            // the earlier entry wins.
            const double lag = double(slot) * mix[i].weight / total - given[i];
            if (lag > behind) { behind = lag; pick = i; }
        }
        ++given[pick];
        order.push_back(pick);
    }
    return order;
}

// What the clients gather: merged when each client ends, counted as they go for the samples.
struct Shared {
    explicit Shared(std::size_t operations) : results(operations) {}

    // Called once by each client as it ends, so the lock is never taken between measured calls.
    void add(const std::vector<OperationResult>& mine, const std::vector<std::string>& failures) {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < mine.size(); ++i) {
            results[i].latency.merge(mine[i].latency);
            results[i].errors += mine[i].errors;
            results[i].busy += mine[i].busy;
            results[i].server_calls += mine[i].server_calls;
        }
        for (const std::string& text : failures) note_failure(samples, text);
    }
    std::vector<OperationResult> results;
    std::vector<std::string> samples;
    std::mutex mutex;
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> errors{0};
    std::atomic<std::uint64_t> busy{0};
};

}  // namespace

// The deadline is checked before each call, so a call already begun runs to its end and the
// elapsed time can exceed `duration`. Rates use the time actually taken.
LoadResult run_load(const LoadPlan& plan, std::chrono::milliseconds duration,
                    const std::function<void(const Progress&)>& on_sample, std::chrono::seconds sample_every) {
    const std::vector<std::size_t> order = call_order(plan.mix);
    Shared shared(plan.mix.size());
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + duration;

    std::vector<std::thread> clients;
    for (unsigned c = 0; c < plan.clients; ++c) {
        // The client's number is captured by value because the loop goes on changing it. The rest
        // is captured by reference and outlives the threads, which are joined before the function
        // returns.
        clients.emplace_back([&, c] {
            // The client's HTTP calls run on one event loop instead of making one each.
            const remoting::HttpClientThreadLoop http_loop;
            std::vector<OperationResult> mine(plan.mix.size());
            std::vector<std::string> failures;
            const auto failed = [&](std::size_t op, std::string text) {
                ++mine[op].errors;
                shared.errors.fetch_add(1, std::memory_order_relaxed);
                if (failures.size() < 5) failures.push_back(std::move(text));
            };
            std::unique_ptr<Session> session;
            try {
                session = plan.open_session();
            } catch (const std::exception& e) {
                // No operation has begun yet, so a session that cannot be opened counts as an
                // error of the first one; the client then makes no calls.
                failed(0, e.what());
            }
            // Clients start at different places of the order, so the mix holds at every moment.
            for (std::size_t step = c; session && Clock::now() < deadline; ++step) {
                const std::size_t op = order[step % order.size()];
                const Clock::time_point before = Clock::now();
                // The session's counter is cumulative, so the difference after the call is what
                // this one sent, including when it failed or was refused.
                const std::uint64_t sent = session->server_calls();
                try {
                    session->call(*plan.mix[op].operation);
                    mine[op].latency.record(Clock::now() - before);
                    shared.calls.fetch_add(1, std::memory_order_relaxed);
                } catch (const BusyRefusal&) {
                    // A refusal is counted apart from the errors and leaves neither a latency nor
                    // a failure text.
                    ++mine[op].busy;
                    shared.busy.fetch_add(1, std::memory_order_relaxed);
                } catch (const std::exception& e) {
                    failed(op, e.what());
                }
                mine[op].server_calls += session->server_calls() - sent;
            }
            shared.add(mine, failures);
        });
    }

    if (on_sample) {
        // Samples are due at fixed times from the start, so a slow callback does not shift the
        // later ones. They run on the calling thread, and none is due after the deadline.
        for (Clock::time_point next = start + sample_every; next <= deadline; next += sample_every) {
            std::this_thread::sleep_until(next);
            on_sample({Clock::now() - start, shared.calls.load(), shared.errors.load(), shared.busy.load()});
        }
    }
    // The joins must come before the shared results are moved out, since clients write to them
    // until they end.
    for (std::thread& client : clients) client.join();

    LoadResult result;
    result.elapsed = Clock::now() - start;
    result.operations = std::move(shared.results);
    for (std::size_t i = 0; i < plan.mix.size(); ++i) result.operations[i].name = plan.mix[i].operation->name;
    result.error_samples = std::move(shared.samples);
    return result;
}

}  // namespace zelvantas::loadgen
