// Reads any input as a request to the test service and answers it, as the server would. Only the
// errors of the remoting layer (zelvantas::Error) may come out of a read; anything else, a crash or
// an allocation out of proportion to the input, is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "LibraryTest_services.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text.hpp"

namespace {

using namespace zelvantas::LibraryTest;
using zelvantas::remoting::Nested;

// Answers every call with its arguments, so that what was read is written back.
class Echo final : public TestService {
public:
    std::string Ping() override { return "pong"; }
    std::int32_t Scalars(std::int32_t i, std::int64_t, double, double, zelvantas::remoting::Currency, bool,
                         Color) override {
        return i;
    }
    std::string Texts(const std::string& a, const std::string& u, const std::string& w, const std::string& x) override {
        return a + u + w + x;
    }
    Nested<zelvantas::remoting::Binary> Blob(const Nested<zelvantas::remoting::Binary>& data) override { return data; }
    zelvantas::remoting::Variant Variants(const zelvantas::remoting::Variant& v) override { return v; }
    Nested<TPerson> Person(const Nested<TPerson>& p) override { return p; }
    Nested<TAllTypes> AllTypes(const Nested<TAllTypes>& v) override { return v; }
    Nested<AAddress> Lists(const Nested<AAddress>& a, const Nested<AIntegers>&, const Nested<AStrings>&) override {
        return a;
    }
    bool Update(const Nested<TPerson>& p, std::int32_t& count, std::string& name) override {
        count = p->age;
        name += p->Name;
        return p.has_value();
    }
    void Notify(const std::string&) override {}
    void Nothing() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = (register_types(), true);
    (void)registered;
    zelvantas::remoting::MessageOptions options;
    options.max_inflated_size = 1 << 20;
    try {
        const std::string_view input(reinterpret_cast<const char*>(data), size);
        zelvantas::remoting::MessageReader request(input, options);
        if (!zelvantas::text::iequals(request.interface_name(), TestService::service_name)) return 0;
        const auto* op = zelvantas::remoting::find_operation(TestService_operations(), request.message_name());
        if (op == nullptr) return 0;
        Echo service;
        const std::string reply = op->invoke(service, request).finish(request.client_id(), options);
        // What we write we must be able to read.
        zelvantas::remoting::MessageReader response(reply, options);
        if (response.message_name() != std::string(op->name) + "Response") __builtin_trap();
    } catch (const zelvantas::Error&) {
    }
    return 0;
}
