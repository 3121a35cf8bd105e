#include "runtime/recent_use.hpp"

#include <algorithm>
#include <iterator>

namespace zelvantas::runtime {

std::int64_t RecentUse::period_of(time_point now) const { return now.time_since_epoch() / period_; }

void RecentUse::note(const std::string& key, time_point now) {
    const std::int64_t period = period_of(now);
    forget_old(period);
    const auto [found, added] = tallies_.try_emplace(key);
    Tally& tally = found->second;
    if (added || tally.period < period - 1) tally.first = now;
    if (tally.period != period) {
        tally.before = tally.period == period - 1 ? tally.present : 0;
        tally.present = 0;
        tally.period = period;
    }
    ++tally.present;
}

int RecentUse::count(const std::string& key, time_point now) const {
    const auto found = tallies_.find(key);
    if (found == tallies_.end()) return 0;
    const Tally& tally = found->second;
    const std::int64_t period = period_of(now);
    if (tally.period == period) return tally.present + tally.before;
    return tally.period == period - 1 ? tally.present : 0;
}

double RecentUse::rate(const std::string& key, time_point now) const {
    const int asks = count(key, now);
    if (asks == 0) return 0;
    // The asks counted are those since the start of the period before the present one.
    const time_point counted_from{(period_of(now) - 1) * period_};
    const auto span = std::max<std::chrono::steady_clock::duration>(
        now - std::max(tallies_.at(key).first, counted_from), kShortestSpan);
    return asks / std::chrono::duration<double>(span).count();
}

void RecentUse::forget_old(std::int64_t period) {
    if (period == swept_) return;
    swept_ = period;
    for (auto tally = tallies_.begin(); tally != tallies_.end();)
        tally = tally->second.period < period - 1 ? tallies_.erase(tally) : std::next(tally);
}

}  // namespace zelvantas::runtime
