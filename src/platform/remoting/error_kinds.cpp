/*
 * Keeps one process-wide list of error kind names, matched without regard to letter case.
 * Registering, removing and looking up each hold the same mutex for the whole search and change,
 * so threads may mix them freely.
 */
#include "platform/remoting/error_kinds.hpp"

#include <algorithm>
#include <vector>

#include "platform/system/mutex.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::remoting {
namespace {

struct Kinds {
    Mutex mutex;
    std::vector<std::string> names GUARDED_BY(mutex){"EROException", "EROInvalidStream", "EROUnregisteredServerException"};
};

// Built on first use, so a registration made during static initialization already finds the list
// and its initial names.
Kinds& kinds() {
    static Kinds instance;
    return instance;
}

auto find_in(std::vector<std::string>& names, std::string_view kind) {
    return std::find_if(names.begin(), names.end(), [&](const std::string& n) { return text::iequals(n, kind); });
}

}  // namespace

void register_error_kind(std::string_view kind) {
    auto& k = kinds();
    MutexLock lock(k.mutex);
    // A kind already present keeps its first spelling. Registrations are not counted, so a single
    // unregister removes it.
    if (find_in(k.names, kind) == k.names.end()) k.names.emplace_back(kind);
}

void unregister_error_kind(std::string_view kind) {
    auto& k = kinds();
    MutexLock lock(k.mutex);
    if (auto it = find_in(k.names, kind); it != k.names.end()) k.names.erase(it);
}

std::optional<std::string> find_error_kind(std::string_view kind) {
    auto& k = kinds();
    MutexLock lock(k.mutex);
    // Returns a copy made under the lock; a reference could dangle once another thread changes the
    // list.
    if (auto it = find_in(k.names, kind); it != k.names.end()) return *it;
    return std::nullopt;
}

}  // namespace zelvantas::remoting
