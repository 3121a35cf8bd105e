// The client proxies of the service definition: what their requests carry, and their registration
// with the definition.
#include <gtest/gtest.h>

#include <functional>

#include "LibraryZelvantas_proxies.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/remote_service.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::LibraryZelvantas {
namespace {

// Keeps the requests and answers each with `reply`.
class ScriptedChannel final : public remoting::ClientChannel {
public:
    // Grows over all calls of a test, so back() is the latest request and the order is the order
    // of the calls.
    std::vector<std::string> requests;
    // Set this before the call that needs it; it stays in place for later calls until it is
    // replaced.
    std::string reply;

    std::string dispatch(const std::string& request, std::stop_token) override {
        requests.push_back(request);
        return reply;
    }
};

// Builds a reply the way a service would: the message name first, then whatever the callback
// writes, in the order it writes it. Without a callback the reply carries no values.
std::string response(std::string_view name, const std::function<void(remoting::MessageWriter&)>& values = {}) {
    remoting::MessageWriter writer("ServiceZelvantas", name);
    if (values) values(writer);
    return std::move(writer).finish(remoting::Guid{});
}

class Proxies : public ::testing::Test {
protected:
    // Registers the types alone; the proxies here are constructed directly and need no lookup by
    // identifier.
    void SetUp() override { register_types(); }

    remoting::ClientMessage message;
    ScriptedChannel channel;
    // Must stay declared after the message and the channel, because members are initialised in
    // declaration order and the proxy is built from both.
    TServiceZelvantas_Proxy proxy{message, channel};
};

TEST_F(Proxies, ArgumentsTravelInDefinitionOrderUnderTheServicesName) {
    channel.reply = response("CambioFacturaResponse", [](auto& w) { w.write_ansi_string("ok"); });
    EXPECT_EQ(proxy.CambioFactura("A", 5, "B", 6, 45000.25), "ok");

    // The expected request is written by hand, value by value. The whole strings are compared, so
    // a swapped argument or a different integer or string encoding fails the test.
    remoting::MessageWriter expected("ServiceZelvantas", "CambioFactura");
    expected.write_ansi_string("A");
    expected.write_integer(5);
    expected.write_ansi_string("B");
    expected.write_integer(6);
    expected.write_double(45000.25);
    // The request must carry the client identifier of the message the proxy was built with. The
    // writer is moved because finish consumes it.
    EXPECT_EQ(channel.requests.back(), std::move(expected).finish(message.client_id));
}

TEST_F(Proxies, ResultsWithoutArguments) {
    channel.reply = response("FechaResponse", [](auto& w) { w.write_double(45000.5); });
    EXPECT_EQ(proxy.Fecha(), 45000.5);
    channel.reply = response("GasolineroIDResponse", [](auto& w) { w.write_integer(12); });
    EXPECT_EQ(proxy.GasolineroID(), 12);
    // Nothing may remain once the reader has taken the header, which shows that a call without
    // arguments appends no values.
    for (const auto& request : channel.requests) EXPECT_EQ(remoting::MessageReader(request).remaining(), 0u);
}

TEST_F(Proxies, InheritedDataOperationsNameTheProxysInterface) {
    channel.reply = response("GetSchemaResponse", [](auto& w) { w.write_utf8_string("<schema/>"); });
    EXPECT_EQ(proxy.GetSchema(""), "<schema/>");
    // Shares the message and channel with the first proxy, so its requests join the same list.
    TServiceZelvantas_Proxy renamed("Otro", message, channel);
    // The GetSchema reply set above is used again, although it was written under ServiceZelvantas
    // and not under Otro.
    renamed.GetSchema("");
    channel.reply = response("CambioFacturaResponse", [](auto& w) { w.write_ansi_string(""); });
    renamed.CambioFactura("", 0, "", 0, 0);

    std::vector<std::string> sent;
    for (const auto& request : channel.requests) {
        const remoting::MessageReader reader(request);
        sent.push_back(reader.interface_name() + "." + reader.message_name());
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"ServiceZelvantas.GetSchema", "Otro.GetSchema", "Otro.CambioFactura"}));
}

TEST_F(Proxies, ExecuteCommandExFillsItsOutputListAfterTheResult) {
    DataParameterArray outputs;
    outputs.push_back(DataParameter{"p", {remoting::variant_code::int32, std::int64_t{4}}});
    // The order matters: the integer result comes first and the output list follows it.
    channel.reply = response("ExecuteCommandExResponse", [&](auto& w) {
        w.write_integer(1);
        w.write_list(outputs);
    });
    // Starts as a present but empty list, so the comparison below holds only if the call filled it
    // in.
    remoting::Nested<DataParameterArray> received{DataParameterArray{}};
    EXPECT_EQ(proxy.ExecuteCommandEx("Cmd", {}, received), 1);
    EXPECT_EQ(received, remoting::Nested<DataParameterArray>{outputs});
}

// Uses no fixture, because it registers the whole definition itself and checks the lookups before
// and after removal.
TEST(ProxyRegistration, BothServicesAfterTheTypesUntilTheDefinitionIsUnregistered) {
    register_definition();
    EXPECT_NE(remoting::find_type("TFactura"), nullptr);
    EXPECT_EQ(remoting::find_proxy(ServiceZelvantas::interface_id), &TServiceZelvantas_Proxy::create);
    EXPECT_EQ(remoting::find_proxy(ServiceZelvantasAppMobile::interface_id), &TServiceZelvantasAppMobile_Proxy::create);

    // A second class under a registered identifier: the first stays.
    remoting::register_proxy(ServiceZelvantasAppMobile::interface_id, &TServiceZelvantas_Proxy::create);
    remoting::ClientMessage message;
    ScriptedChannel channel;
    const remoting::RemoteService remote(message, channel);
    // Looks the proxy up by the written identifier. The cast shows that the first registration
    // still decides the class, and it runs within the same expression because the created proxy is
    // released at its end.
    EXPECT_NE(dynamic_cast<TServiceZelvantasAppMobile_Proxy*>(
                  remote.create_proxy(remoting::Guid::parse("{33F73758-3CE1-4435-A6B1-267F8080C062}")).get()),
              nullptr);
    // Here the identifier comes from the interface type instead of being passed in.
    EXPECT_NE(dynamic_cast<TServiceZelvantas_Proxy*>(remote.create_proxy<ServiceZelvantas>().get()), nullptr);
    // The data service's interface is reached through a main-service proxy, not on its own.
    EXPECT_THROW(remote.create_proxy<DataAbstractService>(), Error);

    // Takes back the types and both proxies, which also keeps these registrations from reaching
    // tests that run later in the same process.
    unregister_definition();
    EXPECT_EQ(remoting::find_type("TFactura"), nullptr);
    EXPECT_EQ(remoting::find_proxy(ServiceZelvantas::interface_id), nullptr);
    EXPECT_EQ(remoting::find_proxy(ServiceZelvantasAppMobile::interface_id), nullptr);
}

}  // namespace
}  // namespace zelvantas::LibraryZelvantas
