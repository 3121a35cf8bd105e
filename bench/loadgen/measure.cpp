// The measurement: the 5-byte probe (HTTP and framing alone), the operations' statements through
// the data layer (the database alone) and the mix of operations through the client proxies, each
// for the same time with the same number of clients (with --silent-gateway the mix once more while
// card sales wait on a gateway that never answers); then every figure beside its baselines, and
// what each measurement cost in thread switches and in syncs (SQLite) or round trips to the
// database (PostgreSQL). The station road on SQLite is also set beside SQLite's floor program
// (floor_program.hpp).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "floor_program.hpp"
#include "history.hpp"
#include "invoice_checks.hpp"
#include "overload_callers.hpp"
#include "sessions.hpp"
#include "target.hpp"
#include "thread_counters.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/sqlite_writer.hpp"

namespace zelvantas::loadgen {
namespace {

struct Row {
    std::string label;
    std::string name;  // in the ratios: the operation, or the baseline's short name
    double calls_per_second = 0;
    const OperationResult* result = nullptr;
    // One operation of a mix of several: its calls per second are its share, no throughput.
    bool share = false;
};

double ms(std::chrono::microseconds us) { return double(us.count()) / 1000.0; }

void print_rows(const std::vector<Row>& rows) {
    std::printf("%-24s %10s %9s %9s %9s %8s %8s\n", "measurement", "calls/s", "p50 ms", "p99 ms", "max ms", "errors",
                "busy");
    for (const Row& row : rows) {
        const LatencyHistogram& h = row.result->latency;
        std::printf("%-24s %10.0f %9.2f %9.2f %9.2f %8llu %8llu\n", row.label.c_str(), row.calls_per_second,
                    ms(h.percentile(0.5)), ms(h.percentile(0.99)), ms(h.max()),
                    static_cast<unsigned long long>(row.result->errors),
                    static_cast<unsigned long long>(row.result->busy));
    }
}

// Throughput as a fraction of the baseline's, latencies as multiples of the baseline's.
void print_ratio(const Row& row, const Row& base) {
    const LatencyHistogram& a = row.result->latency;
    const LatencyHistogram& b = base.result->latency;
    const auto ratio = [](double x, double y) { return y > 0 ? x / y : 0.0; };
    const std::string throughput = row.share ? "-" : fmt::format("{:.2f}", ratio(row.calls_per_second, base.calls_per_second));
    std::printf("%-24s %10s %9.2f %9.2f %9.2f\n", (row.name + " / " + base.name).c_str(), throughput.c_str(),
                ratio(ms(a.percentile(0.5)), ms(b.percentile(0.5))),
                ratio(ms(a.percentile(0.99)), ms(b.percentile(0.99))), ratio(ms(a.max()), ms(b.max())));
}

std::uint64_t operations_of(const OperationResult& result) {
    return result.latency.count() + result.errors + result.busy;
}

// The most an operation of `calls` calls per operation could reach through the server if its
// time were its HTTP calls' (the probe's) plus its statements' (the database's) and nothing else.
void print_ceiling(const Row& row, const Row& probe, const Row& database) {
    const std::uint64_t operations = operations_of(*row.result);
    if (row.share || operations == 0 || probe.calls_per_second <= 0 || database.calls_per_second <= 0) return;
    const double calls = double(row.result->server_calls) / double(operations);
    const double ceiling = 1 / (calls / probe.calls_per_second + 1 / database.calls_per_second);
    std::printf("%-24s %10.2f   (ceiling %.0f/s = 1/(%.3g/probe + 1/database))\n", (row.name + " / ceiling").c_str(),
                row.calls_per_second / ceiling, ceiling, calls);
}

// The context switches of a process's threads over the rounds of one measurement.
struct Switches {
    std::uint64_t count = 0;
    bool known = true;

    void add(std::optional<std::uint64_t> before, std::optional<std::uint64_t> after) {
        if (before && after && *after >= *before) count += *after - *before;
        else known = false;
    }
    void print(const std::string& label, std::uint64_t calls, const char* note = "") const {
        if (!known || calls == 0) return;
        std::printf("%-24s switches per call: %.2f%s\n", label.c_str(), double(count) / double(calls), note);
    }
};

// The station road beside SQLite's floor program: its figure, then each measurement as a share
// of it, and 16 callers through the data layer beside one.
void print_floor(const FloorProgram& floor, const std::vector<double>& rounds, unsigned clients, const Row& server,
                 const Row& database, const std::optional<Row>& one_thread) {
    if (rounds.empty()) {
        std::printf("SQLite floor program: %s\n", floor.missing().c_str());
        return;
    }
    double sum = 0;
    for (const double pairs : rounds) sum += pairs;
    const double pairs = sum / double(rounds.size());
    const auto [low, high] = std::minmax_element(rounds.begin(), rounds.end());
    std::printf("SQLite floor program %12.0f pairs/s (rounds %.0f to %.0f; %s)\n", pairs, *low, *high,
                floor.path().c_str());
    const auto share = [&](const std::string& what, double calls_per_second, const char* goal) {
        std::printf("%-50s %6.2f%s\n", (what + " / floor program").c_str(), calls_per_second / pairs, goal);
    };
    const std::string through_server =
        clients == 1 ? std::string("one client through the server") : fmt::format("{} clients through the server", clients);
    share(through_server, server.calls_per_second, clients == 16 ? "   (goal >= 0.27x with 16 clients, in memory)" : "");
    if (!one_thread) {
        share("one thread through the data layer", database.calls_per_second, "   (goal >= 0.45x)");
        return;
    }
    share(fmt::format("{} clients through the data layer", clients), database.calls_per_second, "");
    share("one thread through the data layer", one_thread->calls_per_second, "   (goal >= 0.45x)");
    std::printf("%-50s %6.2f   (goal >= 1x, in memory)\n",
                fmt::format("{} clients through the data layer / one thread", clients).c_str(),
                one_thread->calls_per_second > 0 ? database.calls_per_second / one_thread->calls_per_second : 0.0);
}

void print_failures(const std::string& label, const LoadResult& result) {
    for (const std::string& text : result.error_samples) std::printf("  %s failed: %s\n", label.c_str(), text.c_str());
}

}  // namespace

int run_measure(const Options& options, Target& target) {
    std::printf("Load: %u clients, %lld s per measurement, %u cores; %s\n", options.clients,
                static_cast<long long>(options.duration.count()), std::thread::hardware_concurrency(),
                target.description.c_str());
    std::fflush(stdout);

    static const Operation probe{"probe", nullptr, nullptr};
    const LoadPlan probe_plan{options.clients, {{&probe, 1}}, [&] { return probe_session(target.host, target.port); }};
    std::vector<MixEntry> database_mix;
    for (const MixEntry& entry : options.mix)
        if (entry.operation->database) database_mix.push_back(entry);
    std::optional<LoadPlan> database_plan;
    std::shared_ptr<data::Pool> database_pool;
    if (target.database) {
        // The baseline's threads call without a pause between calls, so under writes they queue on
        // the pool's ten connections longer than the server's one-second wait; a call that only
        // queued is no failure of the database: it waits as long as it takes, which its latency shows.
        data::PoolOptions pool_options;
        pool_options.wait = std::chrono::seconds(30);
        std::shared_ptr<data::Pool> pool = data::make_pool(*target.database, data::embedded_schema(), pool_options);
        database_pool = pool;
        // The generated cards are there before the first round: no round measures making them, and
        // 64 first calls do not crowd the few places of the SQL-text operations that make them.
        data::Connection connection = pool->acquire();
        make_cards(connection);
        make_history(connection, options.history);
        if (!database_mix.empty())
            database_plan = LoadPlan{options.clients, database_mix, [pool] { return database_session(pool); }};
    }
    const LoadPlan mix_plan{options.clients, options.mix, [&] { return proxy_session(target.host, target.port); }};
    // The station road alone on SQLite is also set beside SQLite's floor program, run in each
    // round as the other measurements are, and beside the data layer from one thread.
    const bool station_road = options.driver == data::Driver::SQLite && database_plan && options.mix.size() == 1 &&
                              options.mix[0].operation->name == "REDGuardaConsumo";
    FloorProgram floor;
    std::vector<double> floor_rounds;
    std::optional<LoadPlan> one_thread_plan;
    if (station_road && options.clients > 1) one_thread_plan = LoadPlan{1, database_plan->mix, database_plan->open_session};
    const char* const floor_folder = std::getenv("TMPDIR");
    const bool silent_gateway = options.silent_gateway && target.own;

    // The measurements take turns in rounds of about two seconds, so that whatever else the
    // machine does weighs on each of them alike and the ratios stay fair.
    const auto rounds = std::max<long long>(1, options.duration.count() / 2);
    const auto round = std::chrono::duration_cast<std::chrono::milliseconds>(options.duration) / rounds;
    LoadResult probe_result, database_result, one_thread_result, mix_result, silent_result;
    std::vector<OverloadCheck> silent_checks;
    // The server's threads over the probe's and the mix's rounds; over the database's, this
    // process's, where the data layer then runs.
    const auto server_switches = [&]() -> std::optional<std::uint64_t> {
        if (!target.pid) return std::nullopt;
        return thread_switches(target.pid);
    };
    const auto measured = [](Switches& switches, const auto& count, const auto& run) {
        const auto before = count();
        run();
        switches.add(before, count());
    };
    const auto own_switches = [] { return std::optional<std::uint64_t>(own_thread_switches()); };
    Switches probe_switches, database_switches, mix_switches;
    // The server's syncs over the mix's rounds on SQLite (PostgreSQL syncs in its own processes),
    // its round trips to the database on PostgreSQL, and over the database's rounds this
    // process's round trips, where the data layer then runs.
    const Syscalls counted = options.driver == data::Driver::SQLite ? Syscalls::syncs : Syscalls::round_trips;
    std::optional<SyscallCounter> server_syscalls, database_round_trips;
    if (target.pid) server_syscalls.emplace(target.pid, counted);
    if (database_plan && counted == Syscalls::round_trips) database_round_trips.emplace(::getpid(), counted);
    for (long long r = 0; r < rounds; ++r) {
        measured(probe_switches, server_switches, [&] { probe_result.add(run_load(probe_plan, round)); });
        if (database_plan) {
            if (database_round_trips) database_round_trips->counting(true);
            measured(database_switches, own_switches, [&] { database_result.add(run_load(*database_plan, round)); });
            if (database_round_trips) database_round_trips->counting(false);
        }
        if (one_thread_plan) one_thread_result.add(run_load(*one_thread_plan, round));
        if (station_road && floor.missing().empty())
            if (const std::optional<double> pairs = floor.run(round, floor_folder ? floor_folder : "/tmp"))
                floor_rounds.push_back(*pairs);
        if (server_syscalls) server_syscalls->counting(true);
        measured(mix_switches, server_switches, [&] { mix_result.add(run_load(mix_plan, round)); });
        if (server_syscalls) server_syscalls->counting(false);
        if (silent_gateway) {
            // The sales that the server lets wait are all held before the round starts.
            SilentGatewaySales sales(target.host, target.port, target.own->card_gateway(), int(r) + 1);
            const bool held = sales.wait_until_held();
            silent_result.add(run_load(mix_plan, round));
            silent_checks.push_back(sales.finish(true));
            if (!held) silent_checks.back() = {silent_checks.back().what, false, "the sales never waited at the gateway"};
        }
    }
    const OperationResult mix_total = mix_result.total();

    std::vector<Row> rows;
    const Row probe_row{"probe (HTTP only)", "probe", probe_result.calls_per_second(probe_result.operations[0]),
                        &probe_result.operations[0]};
    rows.push_back(probe_row);
    std::vector<Row> database_rows;
    for (const OperationResult& op : database_result.operations)
        database_rows.push_back({"database (" + op.name + ")", "database", database_result.calls_per_second(op), &op});
    rows.insert(rows.end(), database_rows.begin(), database_rows.end());
    std::optional<Row> one_thread_row;
    if (one_thread_plan) {
        const OperationResult& op = one_thread_result.operations[0];
        one_thread_row = Row{"database, one thread", "one thread", one_thread_result.calls_per_second(op), &op};
        rows.push_back(*one_thread_row);
    }
    std::vector<Row> mix_rows;
    const bool several = mix_result.operations.size() > 1;
    for (const OperationResult& op : mix_result.operations)
        mix_rows.push_back({op.name, op.name, mix_result.calls_per_second(op), &op, several});
    if (several) mix_rows.push_back({"mix", "mix", mix_result.calls_per_second(mix_total), &mix_total});
    rows.insert(rows.end(), mix_rows.begin(), mix_rows.end());
    // The mix again beside the silent gateway's waiting sales, each against its quiet figure.
    std::vector<std::pair<Row, Row>> silent_rows;
    const OperationResult silent_total = silent_result.total();
    if (silent_gateway) {
        const auto beside = [](const std::string& name) { return name + ", silent gateway"; };
        for (std::size_t i = 0; i < silent_result.operations.size(); ++i) {
            const OperationResult& op = silent_result.operations[i];
            silent_rows.push_back({{beside(op.name), beside(op.name), silent_result.calls_per_second(op), &op, several},
                                   mix_rows[i]});
        }
        if (several)
            silent_rows.push_back({{beside("mix"), beside("mix"), silent_result.calls_per_second(silent_total),
                                    &silent_total},
                                   mix_rows.back()});
        for (const auto& [row, quiet] : silent_rows) rows.push_back(row);
    }

    std::printf("\n");
    print_rows(rows);
    std::printf("\n%-24s %10s %9s %9s %9s\n", "ratio to the baseline", "calls/s", "p50", "p99", "max");
    for (const Row& row : mix_rows) {
        print_ratio(row, probe_row);
        for (const Row& base : database_rows)
            if (base.result->name == row.label) print_ratio(row, base);
    }
    for (const auto& [row, quiet] : silent_rows) print_ratio(row, quiet);
    for (const Row& row : mix_rows)
        for (const Row& base : database_rows)
            if (base.result->name == row.label) print_ceiling(row, probe_row, base);
    if (!target.database) std::printf("(no database baseline: the database of a running server is not known)\n");
    if (station_road) {
        std::printf("\n");
        print_floor(floor, floor_rounds, options.clients, mix_rows[0], database_rows[0], one_thread_row);
    }

    std::printf("\n");
    probe_switches.print(probe_row.label, probe_result.total().server_calls);
    database_switches.print(database_rows.size() == 1 ? database_rows[0].label : "database",
                            operations_of(database_result.total()),
                            " (per operation, in the load generator, where the data layer runs)");
    const std::string mix_label = several ? "mix" : mix_rows[0].label;
    mix_switches.print(mix_label, mix_total.server_calls);
    const auto print_counted = [&](const std::string& label, SyscallCounter& counter, std::uint64_t pairs) {
        const char* what = counted == Syscalls::syncs ? "syncs per pair" : "round trips per pair";
        const std::optional<std::uint64_t> calls = counter.finish();
        if (!counter.unavailable().empty()) std::printf("%-24s %s: not counted: %s\n", label.c_str(), what, counter.unavailable().c_str());
        else if (!calls) std::printf("%-24s %s: not counted: perf gave no count\n", label.c_str(), what);
        else if (pairs > 0) std::printf("%-24s %s: %.3f\n", label.c_str(), what, double(*calls) / double(pairs));
    };
    // The data layer's callers on SQLite: the longest that one waited for the writer's turn, and
    // the most times one was passed by a caller arriving as it woke.
    if (const std::optional<data::TurnWaits> waits = database_pool ? database_pool->turn_waits() : std::nullopt)
        std::printf("%-24s longest wait of a caller for the writer's turn: %.2f ms, passed over at most %u times\n",
                    database_rows.size() == 1 ? database_rows[0].label.c_str() : "database",
                    double(std::chrono::duration_cast<std::chrono::microseconds>(waits->longest).count()) / 1000.0,
                    waits->most_passed_over);
    if (database_round_trips)
        print_counted(database_rows.size() == 1 ? database_rows[0].label : "database", *database_round_trips,
                      operations_of(database_result.total()));
    if (server_syscalls) print_counted(mix_label, *server_syscalls, operations_of(mix_total));
    // The sales of each round answered as they must: a failed round is shown, else the first.
    bool silent_passed = true;
    for (const OverloadCheck& check : silent_checks) {
        if (check.passed) continue;
        silent_passed = false;
        std::printf("FAIL %s: %s\n", check.what.c_str(), check.detail.c_str());
    }
    if (silent_passed && !silent_checks.empty())
        std::printf("ok   %s, in each of %zu rounds: %s\n", silent_checks[0].what.c_str(), silent_checks.size(),
                    silent_checks[0].detail.c_str());
    print_failures("probe", probe_result);
    print_failures("database", database_result);
    print_failures("database, one thread", one_thread_result);
    print_failures("call", mix_result);
    print_failures("call beside the silent gateway", silent_result);

    const ServerProcess::Ending ending = target.finish();
    std::printf("\nserver: %s\n", ending.text.c_str());
    const bool checks_passed =
        invoice_checks_pass(options, target, invoices_refused_as_busy(mix_result) + invoices_refused_as_busy(silent_result));
    const bool failed =
        probe_result.total().errors + database_result.total().errors + one_thread_result.total().errors +
            mix_total.errors + silent_total.errors > 0;
    return failed || !ending.clean || !checks_passed || !silent_passed ? 1 : 0;
}

}  // namespace zelvantas::loadgen
