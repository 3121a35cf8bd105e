/*
 * Estimates a sliding window from two counts per key, those of the present period and of the one
 * before. Noting an ask rolls the key's counts forward and sweeps out stale keys; reading changes
 * nothing, so it must allow for a tally that no note has rolled yet.
 */
#include "runtime/recent_use.hpp"

#include <iterator>

namespace zelvantas::runtime {

std::int64_t RecentUse::period_of(time_point now) const { return now.time_since_epoch() / period_; }

void RecentUse::note(const std::string& key, time_point now, int count) {
    const std::int64_t period = period_of(now);
    forget_old(period);
    Tally& tally = tallies_.try_emplace(key).first->second;
    if (tally.period != period) {
        // Only an adjoining period carries over: a tally left at period 7 and noted in 9 starts
        // again from 0.
        tally.before = tally.period == period - 1 ? tally.present : 0;
        tally.present = 0;
        tally.period = period;
    }
    tally.present += count;
}

double RecentUse::asks(const std::string& key, time_point now) const {
    const auto found = tallies_.find(key);
    if (found == tallies_.end()) return 0;
    const Tally& tally = found->second;
    const std::int64_t period = period_of(now);
    // The share of the period before the present one that the window still covers.
    const double left = 1.0 - std::chrono::duration<double>(now.time_since_epoch() - period * period_) / period_;
    // With 4 asks now, 10 before and a quarter of the period gone: 4 + 10 x 0.75 = 11.5.
    if (tally.period == period) return tally.present + tally.before * left;
    return tally.period == period - 1 ? tally.present * left : 0;
}

void RecentUse::forget_old(std::int64_t period) {
    if (period == swept_) return;
    swept_ = period;
    for (auto tally = tallies_.begin(); tally != tallies_.end();)
        tally = tally->second.period < period - 1 ? tallies_.erase(tally) : std::next(tally);
}

}  // namespace zelvantas::runtime
