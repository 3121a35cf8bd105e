#pragma once
// How often each key (a client address) asked for something of late: its asks over the last
// period, a window of fixed length that moves with the clock. A key's first ask counts one,
// whenever it comes, so a quiet key always asked less of late than one that keeps asking. A key
// not seen for two periods is forgotten. Not thread-safe: its owner guards it.
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace zelvantas::runtime {

class RecentUse {
public:
    using time_point = std::chrono::steady_clock::time_point;

    explicit RecentUse(std::chrono::milliseconds period) : period_(period) {}

    // `count` asks of `key` at `now`.
    void note(const std::string& key, time_point now, int count = 1);
    // The asks of `key` in the last period up to `now`: those of the present period, and of the
    // period before as much of it as the window still covers (its asks taken as spread evenly).
    double asks(const std::string& key, time_point now) const;

private:
    struct Tally {
        std::int64_t period = 0;  // the period of `present`
        int present = 0;
        int before = 0;  // in the period before `period`
    };
    std::int64_t period_of(time_point now) const;
    // Forgets the keys not seen in the present period or the one before, once a period.
    void forget_old(std::int64_t period);

    const std::chrono::milliseconds period_;
    std::unordered_map<std::string, Tally> tallies_;
    std::int64_t swept_ = 0;  // the period of the last forgetting
};

}  // namespace zelvantas::runtime
