// The overload check: 2,000 connections that trickle their requests a byte a second, a 100 MiB
// body (announced and unannounced), a compressed message that inflates past the limit, endless
// reports, a flood of wrong sign-ins and card sales at a gateway that never answers, all at once,
// while one client keeps calling Folio. The server must refuse what it must with a clear
// reply, keep serving the calls, keep its memory bounded and never crash.
#include <atomic>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/remoting/compression.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/remoting/message.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/system/error.hpp"
#include "overload_callers.hpp"
#include "raw_http.hpp"
#include "sessions.hpp"
#include "target.hpp"

namespace zelvantas::loadgen {
namespace {

constexpr std::size_t kConnections = 2000;
constexpr std::size_t kLargeBody = 100u << 20;
// The server's limit of a request body and of an inflated body.
constexpr std::size_t kServerLimit = 32u << 20;
constexpr std::size_t kInflated = 2 * kServerLimit;
// The trickled requests would be whole after 86 seconds: a server that bounds the time a request
// may take to arrive (30 s) drops every connection well before this.
constexpr std::chrono::seconds kHold{75};
// Memory a step may take beyond what it must hold: buffers, arenas, the sampling's own noise.
constexpr std::size_t kSlackKib = 8u << 10;

using Clock = std::chrono::steady_clock;

double mib(std::size_t kib) { return double(kib) / 1024.0; }

// One client calling Folio in a loop until stopped.
class SteadyCaller {
public:
    SteadyCaller(const std::string& host, unsigned short port)
        : thread_([this, host, port] {
              const std::unique_ptr<Session> session = proxy_session(host, port);
              const Operation& folio = *find_operation("Folio");
              while (!done_) {
                  const Clock::time_point before = Clock::now();
                  try {
                      session->call(folio);
                      latency_.record(Clock::now() - before);
                  } catch (const std::exception& e) {
                      if (errors_++ == 0) first_error_ = e.what();
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~SteadyCaller() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const LatencyHistogram& latency() const { return latency_; }
    std::size_t errors() const { return errors_; }
    const std::string& first_error() const { return first_error_; }

private:
    std::atomic<bool> done_{false};
    LatencyHistogram latency_;
    std::size_t errors_ = 0;
    std::string first_error_;
    std::thread thread_;
};

// How much the server's memory rose at most while a step ran, from its peak RSS (VmHWM).
class MemoryWatch {
public:
    explicit MemoryWatch(pid_t pid) : pid_(pid) {
        if (pid_ && reset_peak(pid_)) before_ = sample_process(pid_);
    }
    bool known() const { return before_.has_value(); }
    std::size_t growth_kib() const {
        const std::optional<ProcessSample> now = known() ? sample_process(pid_) : std::nullopt;
        return now && now->peak_rss_kib > before_->rss_kib ? now->peak_rss_kib - before_->rss_kib : 0;
    }
    // "; memory +x MiB at most (bound y MiB)", or nothing when the process can't be watched.
    std::string describe(std::size_t bound_kib) const {
        return known() ? fmt::format("; memory +{:.1f} MiB at most (bound {:.0f} MiB)", mib(growth_kib()), mib(bound_kib))
                       : "";
    }
    bool within(std::size_t bound_kib) const { return !known() || growth_kib() <= bound_kib; }

private:
    pid_t pid_;
    std::optional<ProcessSample> before_;
};

// A call message whose compressed body inflates to `inflated` zero bytes.
std::string inflating_message(std::size_t inflated) {
    std::string message(remoting::kSignature);
    message.push_back('\1');       // compressed
    message.push_back('\0');       // a call
    message.append(5 + 16, '\0');  // reserved bytes and the client identifier
    return message + remoting::deflate_zlib(std::string(inflated, '\0'));
}

using Check = OverloadCheck;

Check large_body(const Target& target, bool announced) {
    // Announced, it is refused from its header and nothing of it is kept; unannounced, it is
    // kept up to the limit.
    const std::size_t bound = (announced ? 0 : kServerLimit >> 10) + kSlackKib;
    const MemoryWatch memory(target.pid);
    const Clock::time_point start = Clock::now();
    const LargeBodyResult r = post_large_body(target.host, target.port, kLargeBody, announced);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {std::string("100 MiB body ") + (announced ? "with Content-Length" : "without Content-Length"),
            r.status_line.find(" 413 ") != std::string::npos && memory.within(bound),
            fmt::format("\"{}\" \"{}\" after {:.1f} MiB of the body, {:.2f} s{}{}{}", r.status_line, r.body,
                        double(r.sent) / (1 << 20), seconds, r.failure.empty() ? "" : "; ", r.failure,
                        memory.describe(bound))};
}

Check inflating_body(const Target& target) {
    // The inflated body grows by doubling up to the limit: at the last step half of it is
    // copied beside the whole.
    const std::size_t bound = (kServerLimit >> 10) * 3 / 2 + kSlackKib;
    remoting::HttpClientRequest request;
    request.host = target.host;
    request.port = target.port;
    request.target = "/Bin";
    request.content_type = "application/binary";
    request.body = inflating_message(kInflated);
    const MemoryWatch memory(target.pid);
    std::string detail;
    bool refused = false;
    try {
        const remoting::HttpResponse response = remoting::http_request(request);
        detail = "status " + std::to_string(response.status);
        try {
            remoting::MessageReader reader(response.body);
            detail += ", not an error reply";
        } catch (const Error& e) {
            detail += ", " + e.kind() + " \"" + e.what() + "\"";
            refused = response.status == 500 && e.kind() == "EROException";
        }
    } catch (const std::exception& e) {
        detail = e.what();
    }
    return {fmt::format("compressed body of {} KiB inflating to {} MiB", request.body.size() / 1024, kInflated >> 20),
            refused && memory.within(bound), detail + memory.describe(bound)};
}

}  // namespace

int run_overload(const Options&, Target& target) {
    std::printf("Overload: %s, %u cores\n", target.description.c_str(), std::thread::hardware_concurrency());
    std::fflush(stdout);
    std::vector<Check> checks;
    // Zero when the server's process is not known.
    const ProcessSample before = target.pid ? sample_process(target.pid).value_or(ProcessSample{}) : ProcessSample{};
    SteadyCaller caller(target.host, target.port);

    // Callers that would each keep the server for themselves, at the same time as the rest.
    std::vector<std::future<Check>> greedy;
    greedy.push_back(endless_reports(target.host, target.port));
    greedy.push_back(wrong_sign_ins(target.host, target.port));
    if (target.own) greedy.push_back(sales_at_a_silent_gateway(target.host, target.port, target.own->card_gateway()));

    const MemoryWatch connections_memory(target.pid);
    SlowClients slow(target.host, target.port, kConnections);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::optional<ProcessSample> holding = target.pid ? sample_process(target.pid) : std::nullopt;
    std::printf("  %zu connections open, trickling a byte a second; the server holds %zu descriptors%s\n",
                slow.opened(), holding ? holding->descriptors : 0,
                connections_memory.describe(kConnections * 64).c_str());
    std::fflush(stdout);
    SlowClientsResult slow_result;
    std::thread holder([&] { slow_result = slow.hold(kHold); });

    checks.push_back(large_body(target, true));
    checks.push_back(large_body(target, false));
    checks.push_back(inflating_body(target));

    holder.join();
    for (auto& check : greedy) checks.push_back(check.get());
    checks.push_back({std::to_string(kConnections) + " connections sending a byte a second",
                      slow_result.opened == kConnections && slow_result.closed_by_server == kConnections &&
                          connections_memory.within(kConnections * 64),
                      fmt::format("{} opened ({} failed), {} dropped by the server {:.0f} to {:.0f} s after they "
                                  "opened, {} answered",
                                  slow_result.opened, slow_result.failed_to_open, slow_result.closed_by_server,
                                  slow_result.first_closed.count(), slow_result.last_closed.count(),
                                  slow_result.replied)});
    caller.stop();
    const LatencyHistogram& h = caller.latency();
    checks.push_back({"Folio calls meanwhile", h.count() > 0 && caller.errors() == 0,
                      fmt::format("{} calls, {} failed, p50 {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms{}{}", h.count(),
                                  caller.errors(), h.percentile(0.5).count() / 1000.0,
                                  h.percentile(0.99).count() / 1000.0, h.max().count() / 1000.0,
                                  caller.errors() ? "; first failure: " : "", caller.first_error())});

    std::this_thread::sleep_for(std::chrono::seconds(3));  // the dropped connections close
    if (before.rss_kib > 0) {
        const ProcessSample after = sample_process(target.pid).value_or(ProcessSample{});
        checks.push_back({"server at rest afterwards", after.descriptors == before.descriptors,
                          fmt::format("descriptors {} before, {} after; RSS {:.1f} MiB before, {:.1f} MiB after",
                                      before.descriptors, after.descriptors, mib(before.rss_kib),
                                      mib(after.rss_kib))});
    }
    const ServerProcess::Ending ending = target.finish();
    checks.push_back({"server", ending.clean, ending.text});

    bool all = true;
    std::printf("\n");
    for (const Check& check : checks) {
        std::printf("  %-4s %s: %s\n", check.passed ? "ok" : "FAIL", check.what.c_str(), check.detail.c_str());
        all = all && check.passed;
    }
    std::printf("\noverload check %s\n", all ? "passed" : "FAILED");
    return all ? 0 : 1;
}

}  // namespace zelvantas::loadgen
