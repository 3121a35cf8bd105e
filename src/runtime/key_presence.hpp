#pragma once
// Which keys (client addresses) are quiet: a user who signs in now and then, not an address that
// floods. A key is quiet when one of its callers asks after the key has had no caller waiting for
// something or holding it for a while, and the key is known (it asked before, not too long ago)
// and has not come back too soon since it is known: an address whose caller asked while another
// was still there, or came back the moment it was answered or refused, is not quiet for the
// memory's length, however long it pauses after, nor is one never seen (a flood from new addresses
// gets no standing from its first asks). A flooding address whose callers wait in line all along
// asks seldom, but never with no caller. Not thread-safe: its owner guards it.
#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace zelvantas::runtime {

class KeyPresence {
public:
    using time_point = std::chrono::steady_clock::time_point;

    struct Bounds {
        // How long a key must have had no caller for its next one to be quiet; one that comes
        // sooner is not quiet for the memory's length.
        std::chrono::milliseconds quiet_after;
        // How long a key with no caller is known.
        std::chrono::milliseconds memory;
        // The most keys known at once: past it, the keys with no caller are forgotten.
        std::size_t most_keys;
    };

    explicit KeyPresence(const Bounds& bounds) : bounds_(bounds) {}

    // A caller of `key` comes at `now`: whether the key was quiet until then.
    bool arrive(const std::string& key, time_point now);
    // A caller of `key` is done at `now` (served, refused or given up).
    void leave(const std::string& key, time_point now);

private:
    struct Presence {
        int callers = 0;
        time_point last_left{};   // when its last caller was done
        time_point busy_until{};  // not quiet before then: a caller came too soon
    };
    // Forgets the keys that have had no caller for the memory's length, once a memory; and every
    // key with no caller when as many keys as the bound are known.
    void forget_old(time_point now);

    const Bounds bounds_;
    std::unordered_map<std::string, Presence> keys_;
    time_point swept_{};
};

}  // namespace zelvantas::runtime
