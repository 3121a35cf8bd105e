#include "runtime/key_presence.hpp"

#include <iterator>

namespace zelvantas::runtime {

bool KeyPresence::arrive(const std::string& key, time_point now) {
    forget_old(now);
    const auto [found, added] = keys_.try_emplace(key);
    Presence& presence = found->second;
    const auto idle = now - presence.last_left;
    const bool quiet = !added && presence.callers == 0 && idle >= quiet_after_ && idle < memory_;
    ++presence.callers;
    return quiet;
}

void KeyPresence::leave(const std::string& key, time_point now) {
    const auto found = keys_.find(key);
    if (found == keys_.end() || found->second.callers == 0) return;
    if (--found->second.callers == 0) found->second.last_left = now;
}

void KeyPresence::forget_old(time_point now) {
    if (now - swept_ < memory_) return;
    swept_ = now;
    for (auto key = keys_.begin(); key != keys_.end();)
        key = key->second.callers == 0 && now - key->second.last_left >= memory_ ? keys_.erase(key) : std::next(key);
}

}  // namespace zelvantas::runtime
