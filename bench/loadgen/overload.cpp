// The overload check: 2,000 connections that trickle their requests a byte a second, a 100 MiB
// body (announced and unannounced), and a compressed message that inflates past the limit, all
// at once, while one client keeps calling Folio. The server must refuse what it must with a clear
// reply, keep serving the calls, keep its memory bounded and never crash.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/remoting/compression.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/remoting/message.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/system/error.hpp"
#include "raw_http.hpp"
#include "sessions.hpp"
#include "target.hpp"

namespace zelvantas::loadgen {
namespace {

constexpr std::size_t kConnections = 2000;
constexpr std::size_t kLargeBody = 100u << 20;
constexpr std::size_t kInflated = 64u << 20;  // twice the server's limit
// The trickled requests would be whole after 86 seconds: a server that bounds the time a request
// may take to arrive (30 s) drops every connection well before this.
constexpr std::chrono::seconds kHold{75};

using Clock = std::chrono::steady_clock;

double mib(std::size_t kib) { return double(kib) / 1024.0; }

// The server's memory and descriptors, sampled every second while the check runs.
class Sampler {
public:
    explicit Sampler(pid_t pid) : pid_(pid) {
        if (pid_) thread_ = std::thread([this] { run(); });
    }
    ~Sampler() { stop(); }
    void stop() {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    ProcessSample peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }

private:
    void run() {
        while (!done_) {
            if (const auto s = sample_process(pid_)) {
                std::lock_guard lock(mutex_);
                peak_.rss_kib = std::max(peak_.rss_kib, s->rss_kib);
                peak_.descriptors = std::max(peak_.descriptors, s->descriptors);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    pid_t pid_;
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    ProcessSample peak_;
    std::thread thread_;
};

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

// A call message whose compressed body inflates to `inflated` zero bytes.
std::string inflating_message(std::size_t inflated) {
    std::string message(remoting::kSignature);
    message.push_back('\1');                  // compressed
    message.push_back('\0');                  // a call
    message.append(5 + 16, '\0');             // reserved bytes and the client identifier
    return message + remoting::deflate_zlib(std::string(inflated, '\0'));
}

struct Check {
    std::string what;
    bool passed;
    std::string detail;
};

}  // namespace

int run_overload(const Options&, Target& target) {
    std::printf("Overload: %s, %u cores\n", target.description.c_str(), std::thread::hardware_concurrency());
    std::fflush(stdout);
    std::vector<Check> checks;
    // Zero when the server's process is not known.
    const ProcessSample before = target.pid ? sample_process(target.pid).value_or(ProcessSample{}) : ProcessSample{};
    Sampler sampler(target.pid);
    SteadyCaller caller(target.host, target.port);

    const auto report_memory = [&](const char* when) {
        if (const auto s = target.pid ? sample_process(target.pid) : std::nullopt)
            std::printf("  server %s: RSS %.1f MiB, %zu descriptors\n", when, mib(s->rss_kib), s->descriptors);
        std::fflush(stdout);
    };
    report_memory("before");
    SlowClients slow(target.host, target.port, kConnections);
    std::printf("  %zu connections open, trickling a byte a second\n", slow.opened());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    report_memory("with the connections open");
    SlowClientsResult slow_result;
    std::thread holder([&] { slow_result = slow.hold(kHold); });

    for (const bool announced : {true, false}) {
        const Clock::time_point start = Clock::now();
        const LargeBodyResult r = post_large_body(target.host, target.port, kLargeBody, announced);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        char detail[512];
        std::snprintf(detail, sizeof detail, "\"%s\" \"%s\" after %.1f MiB of the body, %.2f s%s%s",
                      r.status_line.c_str(), r.body.c_str(), double(r.sent) / (1 << 20), seconds,
                      r.failure.empty() ? "" : "; ", r.failure.c_str());
        checks.push_back({std::string("100 MiB body ") + (announced ? "with Content-Length" : "without Content-Length"),
                          r.status_line.find(" 413 ") != std::string::npos, detail});
        report_memory(announced ? "after the announced body" : "after the unannounced body");
    }

    {
        remoting::HttpClientRequest request;
        request.host = target.host;
        request.port = target.port;
        request.target = "/Bin";
        request.content_type = "application/binary";
        request.body = inflating_message(kInflated);
        std::string detail;
        bool passed = false;
        try {
            const remoting::HttpResponse response = remoting::http_request(request);
            detail = "status " + std::to_string(response.status);
            try {
                remoting::MessageReader reader(response.body);
                detail += ", not an error reply";
            } catch (const Error& e) {
                detail += ", " + e.kind() + " \"" + e.what() + "\"";
                passed = response.status == 500 && e.kind() == "EROException";
            }
        } catch (const std::exception& e) {
            detail = e.what();
        }
        checks.push_back({"compressed body of " + std::to_string(request.body.size() / 1024) + " KiB inflating to " +
                              std::to_string(kInflated >> 20) + " MiB",
                          passed, detail});
        report_memory("after the compressed body");
    }

    holder.join();
    {
        char detail[256];
        std::snprintf(detail, sizeof detail,
                      "%zu opened (%zu failed), %zu dropped by the server %.0f to %.0f s after they opened, %zu answered",
                      slow_result.opened, slow_result.failed_to_open, slow_result.closed_by_server,
                      slow_result.first_closed.count(), slow_result.last_closed.count(), slow_result.replied);
        checks.push_back({std::to_string(kConnections) + " connections sending a byte a second",
                          slow_result.opened == kConnections && slow_result.closed_by_server == kConnections, detail});
    }
    caller.stop();
    {
        const LatencyHistogram& h = caller.latency();
        char detail[256];
        std::snprintf(detail, sizeof detail, "%llu calls, %zu failed, p50 %.2f ms, p99 %.2f ms, max %.2f ms%s%s",
                      static_cast<unsigned long long>(h.count()), caller.errors(), h.percentile(0.5).count() / 1000.0,
                      h.percentile(0.99).count() / 1000.0, h.max().count() / 1000.0,
                      caller.errors() ? "; first failure: " : "", caller.first_error().c_str());
        checks.push_back({"Folio calls meanwhile", h.count() > 0 && caller.errors() == 0, detail});
    }

    std::this_thread::sleep_for(std::chrono::seconds(3));  // the dropped connections close
    sampler.stop();
    if (before.rss_kib > 0) {
        const ProcessSample peak = sampler.peak();
        const std::optional<ProcessSample> after = sample_process(target.pid);
        char detail[256];
        std::snprintf(detail, sizeof detail, "RSS %.1f MiB before, %.1f MiB at most, %.1f MiB after; "
                                             "descriptors %zu before, %zu at most, %zu after",
                      mib(before.rss_kib), mib(peak.rss_kib), after ? mib(after->rss_kib) : 0.0,
                      before.descriptors, peak.descriptors, after ? after->descriptors : 0);
        // Bounded: well under the size of the large body, so nothing was held whole.
        checks.push_back({"server memory", peak.rss_kib < before.rss_kib + (kLargeBody >> 10), detail});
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
