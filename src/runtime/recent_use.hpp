#pragma once
// How often each key (a client address) asked for something of late: its asks in the present
// period and in the one before, so between one and two periods' worth, and their rate over the
// time the key was seen in them. A key not seen for two periods is forgotten. Not thread-safe: its
// owner guards it.
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace zelvantas::runtime {

class RecentUse {
public:
    using time_point = std::chrono::steady_clock::time_point;

    explicit RecentUse(std::chrono::milliseconds period) : period_(period) {}

    // One ask of `key` at `now`.
    void note(const std::string& key, time_point now);
    // The asks of `key` in the present period and the one before.
    int count(const std::string& key, time_point now) const;
    // count() a second, over the time since the key's first ask in those periods (at least
    // kShortestSpan): a key that began asking a moment ago at a flood's pace asks more often than
    // one that asked now and then for the whole time, though it has asked fewer times yet.
    double rate(const std::string& key, time_point now) const;

    static constexpr std::chrono::milliseconds kShortestSpan{100};

private:
    struct Tally {
        std::int64_t period = 0;  // the period of `present`
        int present = 0;
        int before = 0;  // in the period before `period`
        time_point first{};  // the first ask since the key was last forgotten
    };
    std::int64_t period_of(time_point now) const;
    // Forgets the keys not seen in the present period or the one before, once a period.
    void forget_old(std::int64_t period);

    const std::chrono::milliseconds period_;
    std::unordered_map<std::string, Tally> tallies_;
    std::int64_t swept_ = 0;  // the period of the last forgetting
};

}  // namespace zelvantas::runtime
