#include "platform/remoting/type_registry.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/system/text.hpp"

namespace zelvantas::remoting {
namespace {

struct Registry {
    std::shared_mutex mutex;
    std::vector<const TypeInfo*> types;  // registration order
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void register_type(const TypeInfo& type) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    if (std::find(r.types.begin(), r.types.end(), &type) == r.types.end()) r.types.push_back(&type);
}

void unregister_type(const TypeInfo& type) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    std::erase(r.types, &type);
}

const TypeInfo* find_type(std::string_view name) {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    for (const TypeInfo* type : r.types) {
        if (text::iequals(type->name, name)) return type;
    }
    return nullptr;
}

}  // namespace zelvantas::remoting
