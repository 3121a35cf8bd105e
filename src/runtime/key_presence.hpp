#pragma once
// Which keys (client addresses) have a caller waiting for something or holding it, and since when
// each of the others has had none. A key is quiet when it has had none for a while before one of its
// callers asks: a user who signs in now and then, not an address whose callers ask again the moment
// they are answered or refused. A key that has had no caller for the memory's length is a stranger
// again, not quiet: nothing is known of it (its asks of late are forgotten too), so a flood from
// new addresses, or one that paused, gets no standing from its first asks. Not thread-safe: its
// owner guards it.
#include <chrono>
#include <string>
#include <unordered_map>

namespace zelvantas::runtime {

class KeyPresence {
public:
    using time_point = std::chrono::steady_clock::time_point;

    // `quiet_after`: how long a key must have had no caller to be quiet; `memory`: how long a key
    // with no caller is known.
    KeyPresence(std::chrono::milliseconds quiet_after, std::chrono::milliseconds memory)
        : quiet_after_(quiet_after), memory_(memory) {}

    // A caller of `key` comes at `now`: whether the key was quiet until then.
    bool arrive(const std::string& key, time_point now);
    // A caller of `key` is done at `now` (served, refused or given up).
    void leave(const std::string& key, time_point now);

private:
    struct Presence {
        int callers = 0;
        time_point last_left{};  // when its last caller was done
    };
    // Forgets the keys that have had no caller for the memory's length, once a memory.
    void forget_old(time_point now);

    const std::chrono::milliseconds quiet_after_;
    const std::chrono::milliseconds memory_;
    std::unordered_map<std::string, Presence> keys_;
    time_point swept_{};
};

}  // namespace zelvantas::runtime
