/*
 * Decides whether a key was quiet from a count of its present callers and the time the last one
 * left. arrive() counts a caller in and leave() counts it out, so each arrive() needs a matching
 * leave(): a key whose count stays above zero is never swept.
 */
#include "runtime/key_presence.hpp"

#include <iterator>

namespace zelvantas::runtime {

bool KeyPresence::arrive(const std::string& key, time_point now) {
    // The sweep comes first, because a new entry still has zero callers and could be erased while
    // `presence` refers to it.
    forget_old(now);
    const auto [found, added] = keys_.try_emplace(key);
    Presence& presence = found->second;
    const auto idle = now - presence.last_left;
    const bool too_soon = !added && (presence.callers > 0 || idle < bounds_.quiet_after);
    const bool quiet = !added && !too_soon && idle < bounds_.memory && now >= presence.busy_until;
    if (too_soon) presence.busy_until = now + bounds_.memory;
    ++presence.callers;
    return quiet;
}

void KeyPresence::leave(const std::string& key, time_point now) {
    const auto found = keys_.find(key);
    if (found == keys_.end() || found->second.callers == 0) return;
    if (--found->second.callers == 0) found->second.last_left = now;
}

void KeyPresence::forget_old(time_point now) {
    const bool full = keys_.size() >= bounds_.most_keys;
    if (!full && now - swept_ < bounds_.memory) return;
    swept_ = now;
    for (auto key = keys_.begin(); key != keys_.end();) {
        const Presence& presence = key->second;
        const bool forget = presence.callers == 0 && (full || now - presence.last_left >= bounds_.memory);
        key = forget ? keys_.erase(key) : std::next(key);
    }
}

}  // namespace zelvantas::runtime
