/*
 * Keeps the registered types in one locked list, searched from the front by name.
 */
#include "platform/remoting/type_registry.hpp"

#include <algorithm>
#include <vector>

#include "platform/system/mutex.hpp"
#include "platform/system/text.hpp"

namespace zelvantas::remoting {
namespace {

struct Registry {
    SharedMutex mutex;
    // Only pointers are held, so a type must outlive its registration.
    std::vector<const TypeInfo*> types GUARDED_BY(mutex);  // registration order
};

Registry& registry() {
    // Built on first use, so registrations made during static initialisation find it ready.
    static Registry instance;
    return instance;
}

}  // namespace

void register_type(const TypeInfo& type) {
    auto& r = registry();
    WriterLock lock(r.mutex);
    if (std::find(r.types.begin(), r.types.end(), &type) == r.types.end()) r.types.push_back(&type);
}

void unregister_type(const TypeInfo& type) {
    auto& r = registry();
    WriterLock lock(r.mutex);
    std::erase(r.types, &type);
}

const TypeInfo* find_type(std::string_view name) {
    auto& r = registry();
    // The lock covers the search alone; the caller uses the returned pointer without it.
    ReaderLock lock(r.mutex);
    for (const TypeInfo* type : r.types) {
        if (text::iequals(type->name, name)) return type;
    }
    return nullptr;
}

}  // namespace zelvantas::remoting
