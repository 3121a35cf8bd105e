// The soak run: the mix of operations for a long time while the server's memory and open
// descriptors are sampled; a verdict on each.
#include "soak.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <thread>

#include "invoice_checks.hpp"
#include "operations.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "sessions.hpp"
#include "target.hpp"

namespace zelvantas::loadgen {

namespace {

double mib(double kib) { return kib / 1024.0; }

double average_rss(std::vector<MemorySample>::const_iterator from, std::vector<MemorySample>::const_iterator to) {
    double sum = 0;
    for (auto it = from; it != to; ++it) sum += double(it->rss_kib);
    return sum / double(to - from);
}

// The station road: the calls a pump waits for. Measured alone (the same clients, the other
// operations of the mix left out) before the soak, so that the soak shows what the rest of the
// mix (invoices, reports) costs them.
constexpr std::string_view kStationRoad[] = {"AutorizaTarjeta", "REDGuardaConsumo", "Folio"};
// How many times its p99 alone the station road's p99 may be beside the rest of the mix.
constexpr double kStationRoadSlower = 5;

bool on_station_road(const MixEntry& entry) {
    return std::find(std::begin(kStationRoad), std::end(kStationRoad), entry.operation->name) != std::end(kStationRoad);
}

double ms(std::chrono::microseconds t) { return double(t.count()) / 1000.0; }

// One line per operation of the soak: its calls, failures, busy refusals and latencies, and for the
// station road its p99 alone and the ratio. Whether the station road stayed within its bound.
bool print_operations(const LoadResult& soak, const LoadResult& alone) {
    std::printf("\n%-22s %9s %7s %6s %9s %9s %9s %13s %7s\n", "operation", "calls", "failed", "busy", "p50 ms",
                "p99 ms", "max ms", "p99 alone ms", "ratio");
    bool within = true;
    for (const OperationResult& op : soak.operations) {
        std::printf("%-22s %9llu %7llu %6llu %9.2f %9.2f %9.2f", op.name.c_str(),
                    static_cast<unsigned long long>(op.latency.count()), static_cast<unsigned long long>(op.errors),
                    static_cast<unsigned long long>(op.busy), ms(op.latency.percentile(0.5)),
                    ms(op.latency.percentile(0.99)), ms(op.latency.max()));
        const auto by_itself = std::find_if(alone.operations.begin(), alone.operations.end(),
                                            [&](const OperationResult& a) { return a.name == op.name; });
        if (by_itself != alone.operations.end() && by_itself->latency.count() > 0) {
            const double ratio = ms(op.latency.percentile(0.99)) / ms(by_itself->latency.percentile(0.99));
            within = within && ratio <= kStationRoadSlower;
            std::printf(" %13.2f %7.1f", ms(by_itself->latency.percentile(0.99)), ratio);
        }
        std::printf("\n");
    }
    return within;
}

}  // namespace

MemoryVerdict judge_memory(const std::vector<MemorySample>& samples) {
    const std::size_t warm_up = samples.size() / 5;
    const std::size_t rest = samples.size() - warm_up;
    if (rest < 3) return {false, "too few samples for a verdict"};
    const auto first = samples.begin() + std::ptrdiff_t(warm_up);
    const auto third = std::ptrdiff_t(rest / 3);
    const double early = average_rss(first, first + third);
    const double late = average_rss(samples.end() - third, samples.end());
    const double growth = late - early;
    // The least-squares slope over the same samples, for the trend per hour.
    double st = 0, sr = 0, stt = 0, str = 0;
    for (auto it = first; it != samples.end(); ++it) {
        st += it->seconds;
        sr += double(it->rss_kib);
        stt += it->seconds * it->seconds;
        str += it->seconds * double(it->rss_kib);
    }
    const double n = double(rest);
    const double denominator = n * stt - st * st;
    const double slope = denominator > 0 ? (n * str - st * sr) / denominator : 0;  // KiB per second

    MemoryVerdict verdict;
    verdict.growing = growth > 2048 && growth > 0.05 * early;
    char text[256];
    std::snprintf(text, sizeof text, "%s: RSS %.1f MiB early, %.1f MiB late (%+.1f MiB, %+.1f %%), trend %+.1f MiB per hour",
                  verdict.growing ? "growing" : "flat", mib(early), mib(late), mib(growth),
                  early > 0 ? 100.0 * growth / early : 0.0, mib(slope * 3600));
    verdict.text = text;
    return verdict;
}

int run_soak(const Options& options, Target& target) {
    std::printf("Soak: %u clients for %lld s, a sample every %lld s, %u cores; %s\n", options.clients,
                static_cast<long long>(options.soak_duration.count()),
                static_cast<long long>(options.sample_every.count()), std::thread::hardware_concurrency(),
                target.description.c_str());
    if (!target.pid) std::printf("(the server's process is not known: no memory samples; give --pid)\n");
    std::fflush(stdout);
    if (target.database) {
        // The generated cards are there before the first call, as for the measurements: the soak
        // loads the road, not the few places of the SQL-text operation that would make them.
        const std::shared_ptr<data::Pool> pool = data::make_pool(*target.database, data::embedded_schema());
        data::Connection connection = pool->acquire();
        make_cards(connection);
    }
    LoadPlan plan{options.clients, options.mix, [&] { return proxy_session(target.host, target.port); }};

    // A first short load fills the pool and the caches; the descriptors are compared at rest
    // after it and after the soak.
    const LoadResult warm_up = run_load(plan, options.duration);
    LoadPlan station_road = plan;
    std::erase_if(station_road.mix, [](const MixEntry& entry) { return !on_station_road(entry); });
    const LoadResult alone = station_road.mix.empty() ? LoadResult{} : run_load(station_road, options.duration);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Zero when the server's process is not known.
    const auto at_rest = [&] { return target.pid ? sample_process(target.pid).value_or(ProcessSample{}) : ProcessSample{}; };
    const ProcessSample rest_before = at_rest();

    std::vector<MemorySample> samples;
    std::uint64_t previous_calls = 0;
    double previous_seconds = 0;
    std::printf("\n%8s %10s %8s %8s %9s %12s\n", "seconds", "calls/s", "errors", "busy", "RSS MiB", "descriptors");
    const LoadResult result = run_load(plan, std::chrono::seconds(options.soak_duration), [&](const Progress& progress) {
        const double seconds = progress.elapsed.count();
        const double rate = double(progress.calls - previous_calls) / (seconds - previous_seconds);
        previous_calls = progress.calls;
        previous_seconds = seconds;
        const std::optional<ProcessSample> s = target.pid ? sample_process(target.pid) : std::nullopt;
        if (s) samples.push_back({seconds, s->rss_kib});
        std::printf("%8.0f %10.0f %8llu %8llu %9.1f %12zu\n", seconds, rate,
                    static_cast<unsigned long long>(progress.errors), static_cast<unsigned long long>(progress.busy),
                    s ? mib(double(s->rss_kib)) : 0.0, s ? s->descriptors : 0);
        std::fflush(stdout);
    }, options.sample_every);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const ProcessSample rest_after = at_rest();

    const OperationResult total = result.total();
    std::printf("\n%llu calls (%.0f per second), %llu failed, %llu refused as busy; p50 %.2f ms, p99 %.2f ms, "
                "max %.2f ms\n",
                static_cast<unsigned long long>(total.latency.count()), result.calls_per_second(total),
                static_cast<unsigned long long>(total.errors), static_cast<unsigned long long>(total.busy),
                total.latency.percentile(0.5).count() / 1000.0,
                total.latency.percentile(0.99).count() / 1000.0, total.latency.max().count() / 1000.0);
    for (const std::string& text : result.error_samples) std::printf("  failed: %s\n", text.c_str());
    for (const std::string& text : alone.error_samples) std::printf("  failed alone: %s\n", text.c_str());
    const bool station_road_within = print_operations(result, alone);
    if (!alone.operations.empty())
        std::printf("station road p99 %s %.0f times its p99 alone (measured alone first, %u clients, %lld s)\n",
                    station_road_within ? "within" : "beyond", kStationRoadSlower, options.clients,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(options.duration).count()));
    bool growing = false;
    if (rest_before.rss_kib > 0 && rest_after.rss_kib > 0) {
        const MemoryVerdict memory = judge_memory(samples);
        const bool more_descriptors = rest_after.descriptors > rest_before.descriptors;
        growing = memory.growing || more_descriptors;
        std::printf("memory %s\n", memory.text.c_str());
        std::printf("descriptors %s: %zu at rest before, %zu after; RSS at rest %.1f MiB before, %.1f MiB after\n",
                    more_descriptors ? "growing" : "flat", rest_before.descriptors, rest_after.descriptors,
                    mib(double(rest_before.rss_kib)), mib(double(rest_after.rss_kib)));
    }
    const ServerProcess::Ending ending = target.finish();
    std::printf("server: %s\n", ending.text.c_str());
    const bool checks_passed =
        invoice_checks_pass(options, target, invoices_refused_as_busy(warm_up) + invoices_refused_as_busy(result));
    const bool failed_alone = alone.total().errors > 0;
    return growing || total.errors > 0 || failed_alone || !ending.clean || !checks_passed ? 1 : 0;
}

}  // namespace zelvantas::loadgen
