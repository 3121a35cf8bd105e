#pragma once
// Runs clients on threads of their own for a fixed time, each calling in turn the operations of a
// weighted mix, and gathers per operation the calls, their latencies, the failures and the busy
// refusals (BusyRefusal, which are no failures).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "latency.hpp"
#include "options.hpp"

namespace zelvantas::loadgen {

// One client's way to the server (or the database): a failed call throws.
class Session {
public:
    virtual ~Session() = default;
    virtual void call(const Operation& operation) = 0;
    // The calls it sent to the server so far (an operation may make several).
    virtual std::uint64_t server_calls() const { return 0; }
};

struct OperationResult {
    std::string name;
    LatencyHistogram latency;  // calls that succeeded
    std::uint64_t errors = 0;
    std::uint64_t busy = 0;  // refused because the node service was busy
    std::uint64_t server_calls = 0;  // the calls its operations sent to the server
};

struct LoadResult {
    std::chrono::duration<double> elapsed{};
    std::vector<OperationResult> operations;  // in the order of the mix
    std::vector<std::string> error_samples;   // the first few distinct failure texts

    OperationResult total() const;
    double calls_per_second(const OperationResult& result) const;
    // Adds another run of the same plan (its time, calls, failures and busy refusals).
    void add(const LoadResult& other);
};

// Progress while the load runs, for samples.
struct Progress {
    std::chrono::duration<double> elapsed{};
    std::uint64_t calls = 0;
    std::uint64_t errors = 0;
    std::uint64_t busy = 0;
};

struct LoadPlan {
    unsigned clients = 1;
    std::vector<MixEntry> mix;
    // Makes a client's session; called on the client's own thread.
    std::function<std::unique_ptr<Session>()> open_session;
};

// Runs `plan` for `duration` and returns when every client has finished its last call. When
// `on_sample` is given it is called every `sample_every` on the calling thread.
LoadResult run_load(const LoadPlan& plan, std::chrono::milliseconds duration,
                    const std::function<void(const Progress&)>& on_sample = {},
                    std::chrono::seconds sample_every = std::chrono::seconds(5));

}  // namespace zelvantas::loadgen
