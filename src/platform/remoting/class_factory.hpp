#pragma once
// Class factories: how the endpoint reaches a service. Each factory makes a new service object
// for every call, runs the named operation on it through the service's invoker table, and drops
// the object when the call ends (also when the operation raised), so nothing of a call survives it.
#include <fmt/format.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/remoting/guid.hpp"
#include "platform/remoting/operation_table.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::remoting {

class ClassFactory {
public:
    virtual ~ClassFactory() = default;
    virtual std::string_view interface_name() const = 0;
    // The response of the operation that `request` names, run on a new service object.
    virtual MessageWriter invoke(MessageReader& request, const Guid& client_id) const = 0;
};

// The factory of one generated service interface. `create` makes the object of one call for the
// caller's client identifier.
template <class Service>
class ServiceClassFactory final : public ClassFactory {
public:
    using Creator = std::function<std::unique_ptr<Service>(const Guid& client_id)>;

    ServiceClassFactory(std::span<const Operation<Service>> operations, Creator create)
        : operations_(operations), create_(std::move(create)) {}

    std::string_view interface_name() const override { return Service::service_name; }

    MessageWriter invoke(MessageReader& request, const Guid& client_id) const override {
        const Operation<Service>* operation = find_operation(operations_, request.message_name());
        if (!operation)
            throw Error("EROException", fmt::format("Unknown method {} for interface {}",
                                                    request.message_name(), request.interface_name()));
        const std::unique_ptr<Service> service = create_(client_id);
        if (!service)
            throw Error("EROException", fmt::format("Class factory did not return an instance of \"{}\"",
                                                    Service::service_name));
        return operation->invoke(*service, request);
    }

private:
    std::span<const Operation<Service>> operations_;
    Creator create_;
};

// The factories of the running server, found by interface name ignoring letter case. Filled at
// start, before the endpoint listens, and only read afterwards.
class ClassFactoryRegistry {
public:
    void add(std::unique_ptr<ClassFactory> factory) { factories_.push_back(std::move(factory)); }
    const ClassFactory* find(std::string_view interface_name) const;

private:
    std::vector<std::unique_ptr<ClassFactory>> factories_;
};

}  // namespace zelvantas::remoting
