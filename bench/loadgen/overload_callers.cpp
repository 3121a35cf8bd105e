#include "overload_callers.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "LibraryZelvantas_proxies.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::loadgen {
namespace {

using Clock = std::chrono::steady_clock;
using Proxy = LibraryZelvantas::TServiceZelvantas_Proxy;

// Long enough for a report at the default time limit (60 s) and a sale at the gateway's (60 s).
constexpr std::chrono::seconds kCallTimeout{120};

// The answers of many callers, counted by what they said.
class Tally {
public:
    void add(const std::string& answer, Clock::duration took) {
        std::lock_guard lock(mutex_);
        ++answers_[answer];
        longest_ = std::max(longest_, took);
    }
    std::size_t count(const std::string& answer) const {
        std::lock_guard lock(mutex_);
        // Looks up with find, since operator[] would insert the missing answer and cannot be used
        // on a const map; an answer nobody gave counts as 0.
        const auto found = answers_.find(answer);
        return found == answers_.end() ? 0 : found->second;
    }
    // The callers whose answer contains any of `characters`.
    std::size_t count_with_any(const std::string& characters) const {
        // Adds an answer's callers once however many of the characters it holds: three callers who
        // all got "-VE-" add 3, not 6.
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& [answer, times] : answers_)
            if (answer.find_first_of(characters) != std::string::npos) n += times;
        return n;
    }
    // "n × answer; ...; longest s".
    std::string describe() const {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const auto& [answer, times] : answers_) text += fmt::format("{} x \"{}\"; ", times, answer);
        return text + fmt::format("longest {:.1f} s", std::chrono::duration<double>(longest_).count());
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::size_t> answers_;
    // Starts at zero, so describe() on an empty tally says "longest 0.0 s".
    Clock::duration longest_{};
};

// Runs `call(proxy, i)` for i in [0, callers) on a thread each, every caller with a proxy of its
// own; what a call raises is counted as its text.
template <class Call>
void run_callers(const std::string& host, unsigned short port, int callers, Tally& tally, Call call) {
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        // `i` is copied because the loop goes on changing it; the rest is captured by reference,
        // which holds because the threads are joined before this function returns.
        threads.emplace_back([&, i] {
            remoting::ClientMessage message;
            remoting::HttpClientChannel channel({.host = host, .port = port, .timeout = kCallTimeout});
            Proxy proxy(message, channel);
            const Clock::time_point start = Clock::now();
            std::string answer;
            try {
                answer = call(proxy, i);
            } catch (const std::exception& e) {
                // An exception that left the thread's function would end the whole process, so its
                // text becomes the answer instead.
                answer = e.what();
            }
            tally.add(answer, Clock::now() - start);
        });
    }
    for (auto& thread : threads) thread.join();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

std::future<OverloadCheck> endless_reports(const std::string& host, unsigned short port) {
    // Host and port are copied into the task, which can outlast the references passed in.
    return std::async(std::launch::async, [host, port] {
        constexpr int kReports = 10;
        Tally tally;
        run_callers(host, port, kReports, tally, [](Proxy& proxy, int) -> std::string {
            // The recursion has no end condition, so the count has no result to give; a call that
            // returns at all is recorded as "answered", and the check wants none of those.
            proxy.AbreDataSetReportes(
                "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT COUNT(*) AS n FROM r",
                LibraryZelvantas::TParametrosZ{});
            return "answered";
        });
        // Each ended by its time limit, or refused as one report too many.
        return OverloadCheck{fmt::format("{} endless reports", kReports), tally.count("answered") == 0,
                             tally.describe()};
    });
}

std::future<OverloadCheck> wrong_sign_ins(const std::string& host, unsigned short port) {
    return std::async(std::launch::async, [host, port] {
        constexpr int kCallers = 64;
        constexpr int kEach = 4;
        Tally tally;
        run_callers(host, port, kCallers, tally, [](Proxy& proxy, int) -> std::string {
            // One string gathers the caller's four outcomes, so the tally groups callers by their
            // whole sequence: "--RR" is two sign-ins judged not valid, then two refused.
            std::string answers;
            for (int n = 0; n < kEach; ++n) {
                try {
                    answers += proxy.Login("ADMIN", "equivocada")->Valida ? "V" : "-";
                } catch (const Error& e) {
                    answers += contains(e.what(), "Too many sign-ins") ? "R" : "E";
                }
            }
            return answers;
        });
        // Each caller's answers: "-" not valid, "R" refused as too many; a "V" (signed in) or an "E"
        // (another failure) is wrong.
        return OverloadCheck{fmt::format("{} wrong sign-ins from {} callers", kCallers * kEach, kCallers),
                             tally.count_with_any("VE") == 0, tally.describe()};
    });
}

namespace {

constexpr std::size_t kGatewayBound = 16;  // the server's bound for the card gateway
// Compared with == against the reply's message, so it must match the server's text to the letter.
const std::string kRefused = "ERROR Too many calls are waiting for the card gateway";

}  // namespace

// Held through a pointer, so the tally stays at one address while the thread refers to it. The
// tally is declared first and is therefore destroyed after the thread.
struct SilentGatewaySales::Callers {
    Tally tally;
    std::thread thread;
};

SilentGatewaySales::SilentGatewaySales(const std::string& host, unsigned short port,
                                       testing::WebFormStandIn& gateway, int round)
    : callers_(std::make_unique<Callers>()), gateway_(gateway) {
    testing::WebFormReply hold;
    hold.behaviour = testing::WebFormReply::Behaviour::hold;
    // The gateway must hold before the first sale goes out, or early sales would be approved and
    // fail the check.
    gateway_.set_default(hold);
    callers_->thread = std::thread([host, port, round, &tally = callers_->tally] {
        run_callers(host, port, kSales, tally, [&](Proxy& proxy, int i) -> std::string {
            // Round 1, caller 7 gets card 4000999900000007 and ticket 900007; round 2 moves to
            // cards 40009998... and tickets from 901000. With 70 sales a round, the thousand
            // tickets set apart for each do not overlap.
            const std::string card = fmt::format("4000{:04}{:08}", 10000 - round, i);
            const auto answer = proxy.Bancaria("LG1", "SUP", 1, 1, "B" + card + "^CARGA/PRUEBA^2512",
                                               card + "=2512101", 100, 900000 + 1000 * (round - 1) + i, "SG", 0, 1, 1);
            if (answer->Aprobada) return "approved";
            return answer->Mensaje == kRefused ? kRefused : "ERROR (another failure)";
        });
    });
}

SilentGatewaySales::~SilentGatewaySales() {
    // A joinable thread means finish() has not run; destroying it unjoined would end the process.
    if (callers_->thread.joinable()) finish(true);
}

bool SilentGatewaySales::wait_until_held() const { return gateway_.wait_for_held(kGatewayBound); }

// Can be called once only, since a second join would throw. When releasing, the default changes
// first, so that sales reaching the gateway afterwards are not held in their turn.
OverloadCheck SilentGatewaySales::finish(bool release) {
    if (release) {
        gateway_.set_default(testing::WebFormStandIn::gateway_approval());
        gateway_.release();
    }
    callers_->thread.join();
    // Put back only after the join: an approving gateway before that would answer sales that are
    // meant to run into the time limit.
    gateway_.set_default(testing::WebFormStandIn::gateway_approval());
    gateway_.release();
    // With 70 sales and a bound of 16, at least 54 must carry the refusal and none may be
    // approved.
    const Tally& tally = callers_->tally;
    return OverloadCheck{fmt::format("{} card sales at a gateway that never answers", kSales),
                         tally.count("approved") == 0 && tally.count(kRefused) >= kSales - kGatewayBound,
                         tally.describe()};
}

std::future<OverloadCheck> sales_at_a_silent_gateway(const std::string& host, unsigned short port,
                                                     testing::WebFormStandIn& gateway, int round) {
    // Made here rather than in the task, so the gateway is already holding when this function
    // returns; the task's copy of the pointer keeps the sales alive until they are finished.
    auto sales = std::make_shared<SilentGatewaySales>(host, port, gateway, round);
    return std::async(std::launch::async, [sales] { return sales->finish(false); });
}

}  // namespace zelvantas::loadgen
