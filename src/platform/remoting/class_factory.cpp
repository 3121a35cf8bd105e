/*
 * Finds a factory by scanning in the order added, so the first of two equal names wins; null when
 * none matches.
 */
#include "platform/remoting/class_factory.hpp"

#include "platform/system/text.hpp"

namespace zelvantas::remoting {

const ClassFactory* ClassFactoryRegistry::find(std::string_view interface_name) const {
    for (const auto& factory : factories_)
        if (text::iequals(factory->interface_name(), interface_name)) return factory.get();
    return nullptr;
}

}  // namespace zelvantas::remoting
