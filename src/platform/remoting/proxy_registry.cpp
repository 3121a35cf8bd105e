/*
 * Maps interface identifiers to factory functions in one process-wide table, where writers take
 * the lock exclusively and lookups share it.
 */
#include "platform/remoting/proxy_registry.hpp"

#include <map>

#include "platform/system/mutex.hpp"

namespace zelvantas::remoting {
namespace {

struct Registry {
    SharedMutex mutex;
    std::map<Guid, ProxyFactory> classes GUARDED_BY(mutex);
};

Registry& registry() {
    // Built on first use, so registrations made during static initialisation find it ready.
    static Registry instance;
    return instance;
}

}  // namespace

void register_proxy(const Guid& interface_id, ProxyFactory create) {
    auto& r = registry();
    WriterLock lock(r.mutex);
    r.classes.emplace(interface_id, create);
}

void unregister_proxy(const Guid& interface_id, ProxyFactory create) {
    auto& r = registry();
    WriterLock lock(r.mutex);
    // A factory whose registration lost to an earlier one must not remove the winner's entry.
    if (auto it = r.classes.find(interface_id); it != r.classes.end() && it->second == create) r.classes.erase(it);
}

ProxyFactory find_proxy(const Guid& interface_id) {
    auto& r = registry();
    ReaderLock lock(r.mutex);
    const auto it = r.classes.find(interface_id);
    return it == r.classes.end() ? nullptr : it->second;
}

}  // namespace zelvantas::remoting
