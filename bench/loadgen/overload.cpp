// The overload check: 2,000 connections from one address that trickle their requests a byte a
// second, a 100 MiB body (announced, unannounced, and a chunk-size line that never ends), a
// compressed message that inflates past the limit, compressed list bodies that claim millions of
// entries, images that declare billions of pixels, endless reports, a flood of wrong sign-ins and
// card sales at a gateway that never answers, and the floods of overload_floods.hpp, all at once,
// while one client keeps calling Folio; then the floods that load the cores or the disk (sign-ins
// with random names from one address and from 20, photo uploads), each alone while Folio is
// measured again. All of it five times in a row on one server. The server must refuse what it
// must with a clear reply, keep serving the calls as fast as when it is quiet, keep its memory
// bounded (and give it back between rounds) and never crash.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "LibraryZelvantas_proxies.hpp"
#include "platform/data/pool.hpp"
#include "platform/remoting/compression.hpp"
#include "platform/remoting/http_client.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "platform/remoting/message.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/system/error.hpp"
#include "runtime/server_environment.hpp"
#include "overload_callers.hpp"
#include "overload_floods.hpp"
#include "raw_http.hpp"
#include "sessions.hpp"
#include "support/sample_images.hpp"
#include "target.hpp"
#include "web_and_mobile_load.hpp"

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
// The memory the server's requests may hold at once.
constexpr std::size_t kServerBudget = 256u << 20;
// Hostile requests sent at once in the steps that send several.
constexpr int kAtOnce = 8;
// Folio's 99th percentile under the attacks may be this many times the quiet one; under the floods
// that load the cores, five times: the guest's scheduler tick (4 ms) is then most of a slow call.
constexpr double kSlowerAtMost = 3.0;
constexpr double kSlowerUnderCpuFloods = 5.0;
// All the attacks, this many times in a row; the server's RSS after the last round may be this many
// times the one after the first.
constexpr int kRounds = 5;
constexpr double kRoundsGrowthAtMost = 1.5;
// How far the server's resident size may stay above where it started, once the attacks are over.
constexpr std::size_t kRestSlackKib = 64u << 10;
// How long the server may take to get there: its idle database connections close after 60 s.
constexpr std::chrono::seconds kRestWait{75};
// The most database connections a server has open at once: the pool's (lent and standing aside),
// those apart, the SQLite writer's and, on SQLite, one for each report or SQL text running.
constexpr std::size_t kMostDatabaseConnections = data::Pool::kOpenPerPlace * data::Pool::kMaxConnections +
                                                 data::Pool::kApartConnections + 1 +
                                                 runtime::kOutsideStatementPlaces;

using Clock = std::chrono::steady_clock;

double mib(std::size_t kib) { return double(kib) / 1024.0; }

// The descriptors of the process open on its SQLite database file (none on PostgreSQL). SQLite
// keeps the descriptor of a closed connection while the process's other connections hold locks
// on the file (closing it would drop theirs) and opens the next connection on it: their number
// stays at the most connections that were open at once, however many were closed since.
std::size_t database_file_descriptors(pid_t pid, const std::optional<data::Settings>& database) {
    if (!database || database->driver != data::Driver::SQLite) return 0;
    const std::filesystem::path file = std::filesystem::path(database->database).filename();
    std::size_t count = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(it->path(), unreadable).filename() == file) ++count;
    }
    return count;
}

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

// Folio's check: no call failed and the 99th percentile stayed within `slower` times the quiet one.
OverloadCheck folio_check(const std::string& when, const SteadyCaller& caller, const LatencyHistogram& quiet,
                          double slower) {
    const LatencyHistogram& h = caller.latency();
    const double quiet_p99 = quiet.percentile(0.99).count() / 1000.0;
    const double p99 = h.percentile(0.99).count() / 1000.0;
    return {"Folio calls " + when,
            h.count() > 0 && caller.errors() == 0 && quiet.count() > 0 && p99 <= slower * quiet_p99,
            fmt::format("{} calls, {} failed, p50 {:.2f} ms, p99 {:.2f} ms (quiet {:.2f} ms, at most {:.0f} times), "
                        "max {:.2f} ms{}{}",
                        h.count(), caller.errors(), h.percentile(0.5).count() / 1000.0, p99, quiet_p99, slower,
                        h.max().count() / 1000.0, caller.errors() ? "; first failure: " : "", caller.first_error())};
}

// A call message whose compressed body inflates to `inflated` zero bytes.
std::string inflating_message(std::size_t inflated) {
    std::string message(remoting::kSignature);
    message.push_back('\1');       // compressed
    message.push_back('\0');       // a call
    message.append(5 + 16, '\0');  // reserved bytes and the client identifier
    return message + remoting::deflate_zlib(std::string(inflated, '\0'));
}

using Check = OverloadCheck;

// `count` copies of `request` sent at once, each on its own connection: what each got back.
std::vector<std::string> all_at_once(const remoting::HttpClientRequest& request, int count) {
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < count; ++i)
        calls.push_back(std::async(std::launch::async, [&request] {
            try {
                const remoting::HttpResponse response = remoting::http_request(request);
                try {
                    remoting::MessageReader reader(response.body);
                    return "status " + std::to_string(response.status) + ", not an error reply";
                } catch (const Error& e) {
                    return "status " + std::to_string(response.status) + ", " + e.kind() + " \"" + e.what() + "\"";
                }
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        }));
    std::vector<std::string> answers;
    for (auto& call : calls) answers.push_back(call.get());
    return answers;
}

// A call of AgregaSecuencias whose list claims `entries` absent consumptions: one byte each on
// the wire, a pointer each once read.
std::string absent_consumptions_call(std::int32_t entries) {
    const auto int32 = [](std::int32_t v) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[std::size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return bytes;
    };
    const auto name = [&](const std::string& text) { return int32(std::int32_t(text.size())) + text; };
    const std::string body = name("ServiceZelvantas") + name("AgregaSecuencias") + '\1' + int32(entries) +
                             std::string(std::size_t(entries), '\0');
    std::string message(remoting::kSignature);
    message.push_back('\1');       // compressed
    message.append(1 + 5 + 16, '\0');
    return message + remoting::deflate_zlib(body);
}

Check compressed_list_bodies(const Target& target) {
    remoting::HttpClientRequest request;
    request.host = target.host;
    request.port = target.port;
    request.target = "/Bin";
    request.content_type = "application/binary";
    request.body = absent_consumptions_call(std::int32_t(kServerLimit - 64));
    // What every request holds counts against the budget; growing buffers copy up to half of theirs.
    const std::size_t bound = (kServerBudget >> 10) * 3 / 2 + kSlackKib;
    const MemoryWatch memory(target.pid);
    const std::vector<std::string> answers = all_at_once(request, kAtOnce);
    bool refused = true;
    for (const std::string& answer : answers)
        refused = refused && answer.starts_with("status 500, EROException") && answer.find("Server busy") != std::string::npos;
    return {fmt::format("{} compressed bodies of {} KiB, each a list of {} million absent entries", kAtOnce,
                        request.body.size() / 1024, (kServerLimit - 64) / 1000000),
            refused && memory.within(bound), answers.front() + memory.describe(bound)};
}

// The consumption the pixel bombs are sent for, made before the reports take their share of the
// SQL statements: the error when it could not be made.
std::variant<std::int32_t, std::string> consumption_for_bombs(const Target& target) {
    remoting::ClientMessage message;
    remoting::HttpClientChannel channel({.host = target.host, .port = target.port, .path = "/Bin",
                                         .timeout = std::chrono::seconds(60)});
    LibraryZelvantas::TServiceZelvantas_Proxy proxy(message, channel);
    try {
        return consumption_for_a_photo(proxy);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

Check pixel_bombs(const Target& target, const std::variant<std::int32_t, std::string>& consumption) {
    if (const auto* failure = std::get_if<std::string>(&consumption))
        return {"images declaring 65500 x 65500 pixels", false, "no consumption for them: " + *failure};
    const std::int32_t key = std::get<std::int32_t>(consumption);
    const std::string bomb = testing::base64(
        testing::declare_size(testing::make_jpeg(16, 16, 90, testing::JpegForm::progressive_full_colour), 65500, 65500));
    const std::size_t bound = kSlackKib;
    const MemoryWatch memory(target.pid);
    std::vector<std::future<std::string>> uploads;
    for (int i = 0; i < kAtOnce; ++i)
        uploads.push_back(std::async(std::launch::async, [&] {
            try {
                remoting::ClientMessage own;
                remoting::HttpClientChannel own_channel({.host = target.host, .port = target.port, .path = "/Bin",
                                                         .timeout = std::chrono::seconds(60)});
                LibraryZelvantas::TServiceZelvantasAppMobile_Proxy mobile(own, own_channel);
                const auto answer = mobile.GuardaImagenConsumo(key, 2, bomb);
                return std::to_string(answer->Auth->Codigo) + " \"" + answer->Auth->Mensaje + "\"";
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        }));
    bool refused = true;
    std::string first;
    for (auto& upload : uploads) {
        const std::string answer = upload.get();
        if (first.empty()) first = answer;
        refused = refused && answer.starts_with("4 \"The image has 65500 x 65500 pixels");
    }
    return {fmt::format("{} images of {} bytes declaring 65500 x 65500 pixels", kAtOnce, bomb.size()),
            refused && memory.within(bound), "code " + first + memory.describe(bound)};
}

// Folio alone for a while: what the calls cost when nothing else goes on. As long as the floods
// that are measured against it, so that its 99th percentile rests on as many calls.
LatencyHistogram quiet_folio(const Target& target) {
    SteadyCaller quiet(target.host, target.port);
    std::this_thread::sleep_for(std::chrono::seconds(15));
    quiet.stop();
    return quiet.latency();
}

Check large_body(const Target& target, LargeBodyForm form) {
    // Announced, it is refused from its header and nothing of it is kept; unannounced, it is
    // kept up to the limit; a chunk-size line is refused once it passes a few KiB, and nothing of
    // it is kept.
    const std::size_t bound = (form == LargeBodyForm::unannounced ? kServerLimit >> 10 : 0) + kSlackKib;
    const MemoryWatch memory(target.pid);
    const Clock::time_point start = Clock::now();
    const LargeBodyResult r = post_large_body(target.host, target.port, kLargeBody, form);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool endless_line = form == LargeBodyForm::endless_chunk_size;
    return {std::string("100 MiB ") + (form == LargeBodyForm::announced     ? "body with Content-Length"
                                       : form == LargeBodyForm::unannounced ? "body without Content-Length"
                                                                            : "chunk-size line that never ends"),
            r.status_line.find(endless_line ? " 400 " : " 413 ") != std::string::npos && memory.within(bound),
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

// Every attack once, on the server that the rounds before attacked: the checks it adds.
std::vector<Check> run_round(Target& target, const LatencyHistogram& quiet, int round) {
    std::vector<Check> checks;
    const std::variant<std::int32_t, std::string> bombs_consumption = consumption_for_bombs(target);
    SteadyCaller caller(target.host, target.port);

    // Callers that would each keep the server for themselves, at the same time as the rest.
    std::vector<std::future<Check>> greedy;
    // Prepared before the reports take every SQL statement's place.
    if (target.own)
        greedy.push_back(top_ups_for_one_station(target.host, target.port, target.own->airtime_service(), round));
    greedy.push_back(endless_reports(target.host, target.port));
    greedy.push_back(wrong_sign_ins(target.host, target.port));
    if (target.own) greedy.push_back(sales_at_a_silent_gateway(target.host, target.port, target.own->card_gateway(), round));
    greedy.push_back(announced_bodies_held(target.host, target.port));
    if (target.own) greedy.push_back(sales_for_one_card(target.host, target.port, target.own->card_gateway(), round));
    greedy.push_back(silent_connections_from_many_addresses(target.host, target.port));
    greedy.push_back(trickled_bodies_from_many_addresses(target.host, target.port));
    greedy.push_back(upload_beside_silent_connections(target.host, target.port));

    // The trickling connections come from an address of their own (on this machine): the server
    // holds as many as one address may have and refuses the rest at once, while Folio's address
    // is served.
    const MemoryWatch connections_memory(target.pid);
    const std::string flood_address = target.host.starts_with("127.") ? "127.0.0.2" : "";
    SlowClients slow(target.host, target.port, kConnections, flood_address);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::optional<ProcessSample> holding = target.pid ? sample_process(target.pid) : std::nullopt;
    // Read now: the steps below watch the server's memory afresh.
    const bool connections_within = connections_memory.within(kConnections * 64);
    std::printf("  %zu connections open, trickling a byte a second; the server holds %zu descriptors%s\n",
                slow.opened(), holding ? holding->descriptors : 0,
                connections_memory.describe(kConnections * 64).c_str());
    std::fflush(stdout);
    SlowClientsResult slow_result;
    std::thread holder([&] { slow_result = slow.hold(kHold); });

    for (const LargeBodyForm form : {LargeBodyForm::announced, LargeBodyForm::unannounced, LargeBodyForm::endless_chunk_size})
        checks.push_back(large_body(target, form));
    checks.push_back(inflating_body(target));
    checks.push_back(compressed_list_bodies(target));
    checks.push_back(pixel_bombs(target, bombs_consumption));

    holder.join();
    for (auto& check : greedy) checks.push_back(check.get());
    // Every connection ends soon: the ones over the address's share at once with 503, the others
    // when the header's deadline (5 s) passes or when newer connections push the oldest ones out
    // (so more than the address's share may be dropped).
    checks.push_back({std::to_string(kConnections) + " connections from " +
                          (flood_address.empty() ? std::string("this machine") : flood_address) +
                          " sending a byte a second",
                      slow_result.opened == kConnections &&
                          slow_result.closed_by_server + slow_result.replied == kConnections &&
                          slow_result.busy == slow_result.replied &&
                          slow_result.last_closed < std::chrono::seconds(10) && connections_within,
                      fmt::format("{} opened ({} failed), {} dropped by the server {:.0f} to {:.0f} s after they "
                                  "opened, {} answered ({} with 503)",
                                  slow_result.opened, slow_result.failed_to_open, slow_result.closed_by_server,
                                  slow_result.first_closed.count(), slow_result.last_closed.count(),
                                  slow_result.replied, slow_result.busy)});
    caller.stop();
    checks.push_back(folio_check("during the attacks above", caller, quiet, kSlowerAtMost));
    // The floods that load the cores or the disk run alone, each while Folio is measured again.
    const std::function<std::future<Check>()> cpu_floods[] = {
        [&] { return random_sign_ins(target.host, target.port, 1); },
        [&] { return random_sign_ins(target.host, target.port, 20); },
        [&] { return random_sign_ins(target.host, target.port, 64); },
        [&] { return image_uploads(target.host, target.port); },
    };
    for (const auto& start : cpu_floods) {
        SteadyCaller during(target.host, target.port);
        checks.push_back(start().get());
        during.stop();
        checks.push_back(folio_check("during the flood above", during, quiet, kSlowerUnderCpuFloods));
    }
    return checks;
}

}  // namespace

int run_overload(const Options&, Target& target) {
    std::printf("Overload: %s, %u cores\n", target.description.c_str(), std::thread::hardware_concurrency());
    std::fflush(stdout);
    std::vector<Check> checks;
    // Zero when the server's process is not known.
    const ProcessSample before = target.pid ? sample_process(target.pid).value_or(ProcessSample{}) : ProcessSample{};
    const std::size_t database_before = target.pid ? database_file_descriptors(target.pid, target.database) : 0;
    const LatencyHistogram quiet = quiet_folio(target);

    std::vector<std::size_t> rss_after_rounds_kib;
    for (int round = 1; round <= kRounds; ++round) {
        for (Check& check : run_round(target, quiet, round)) {
            check.what = fmt::format("round {}: {}", round, check.what);
            checks.push_back(std::move(check));
        }
        if (target.pid) rss_after_rounds_kib.push_back(sample_process(target.pid).value_or(ProcessSample{}).rss_kib);
        std::printf("  round %d of %d done%s\n", round, kRounds,
                    target.pid ? fmt::format("; the server's RSS {:.1f} MiB", mib(rss_after_rounds_kib.back())).c_str()
                               : "");
        std::fflush(stdout);
    }
    if (!rss_after_rounds_kib.empty()) {
        std::string each;
        for (const std::size_t kib : rss_after_rounds_kib) each += fmt::format("{}{:.1f}", each.empty() ? "" : " -> ", mib(kib));
        checks.push_back({fmt::format("RSS after {} rounds of all attacks", kRounds),
                          double(rss_after_rounds_kib.back()) <= kRoundsGrowthAtMost * double(rss_after_rounds_kib.front()),
                          fmt::format("{} MiB after each round (the last at most {:.1f} times the first)", each,
                                      kRoundsGrowthAtMost)});
    }

    if (before.rss_kib > 0) {
        // The dropped connections close at once; the database connections that the attacks' calls
        // opened close when they have been idle for a minute, and the memory they freed goes back
        // at the heap's next sweep. The descriptors SQLite keeps on its database file are bounded
        // apart.
        const auto at_rest = [&](const ProcessSample& now, std::size_t database_now) {
            return now.descriptors - database_now <= before.descriptors - database_before &&
                   database_now <= kMostDatabaseConnections && now.rss_kib <= before.rss_kib + kRestSlackKib;
        };
        const Clock::time_point ended = Clock::now();
        ProcessSample after = sample_process(target.pid).value_or(ProcessSample{});
        std::size_t database_after = database_file_descriptors(target.pid, target.database);
        while (!at_rest(after, database_after) && Clock::now() - ended < kRestWait) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            after = sample_process(target.pid).value_or(ProcessSample{});
            database_after = database_file_descriptors(target.pid, target.database);
        }
        checks.push_back({"server at rest afterwards", at_rest(after, database_after),
                          fmt::format("descriptors {} before, {} after (on the database file {} before, {} after, "
                                      "at most {}); RSS {:.1f} MiB before, {:.1f} MiB after ({:.0f} s after the attacks)",
                                      before.descriptors, after.descriptors, database_before, database_after,
                                      kMostDatabaseConnections, mib(before.rss_kib), mib(after.rss_kib),
                                      std::chrono::duration<double>(Clock::now() - ended).count())});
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
