// The generated client proxies, talking to the generated invoker table through an in-process
// channel, and their registration.
#include <gtest/gtest.h>

#include <functional>

#include "LibraryTest_proxies.hpp"
#include "SiblingTest_proxies.hpp"
#include "golden_messages.hpp"
#include "platform/remoting/error_kinds.hpp"
#include "platform/remoting/remote_service.hpp"
#include "platform/system/error.hpp"
#include "test_service.hpp"
#include "support/error_text.hpp"

namespace zelvantas::LibraryTest {
namespace {

using remoting::Nested;
using testing::failure;
using testing::from_hex;

// Must equal the client id inside the golden messages, because whole requests are compared byte
// for byte.
const remoting::Guid kClient = remoting::Guid::parse("{01020304-0506-0708-090A-0B0C0D0E0F10}");

class Proxies : public ::testing::Test {
protected:
    void SetUp() override {
        register_types();
        // Set after the proxy was constructed, yet it still reaches the requests, since the proxy
        // refers to this message rather than to a copy.
        message.client_id = kClient;
    }

    // Where the calls go: the interface name of each request.
    std::vector<std::string> interfaces() const {
        // Parses the name back out of the recorded bytes, so the tests see what was sent and not
        // what the proxy claims.
        std::vector<std::string> out;
        for (const auto& request : channel.requests) out.push_back(remoting::MessageReader(request).interface_name());
        return out;
    }

    // Declaration order is construction order: the channel needs the service, and the proxy needs
    // both message and channel, so these members cannot be reordered freely.
    testing::Recorder service;
    testing::InvokerChannel channel{service};
    remoting::ClientMessage message;
    TTestService_Proxy proxy{message, channel};
};

Nested<TAddress> address(std::string street, std::int32_t number) {
    return TAddress{std::move(street), number};
}

TEST_F(Proxies, RequestsAreTheMessagesTheInvokerReads) {
    Nested<TPerson> ana{TPerson{}};
    ana->Name = "Ana";
    ana->Home = address("Sur", 7);
    ana->Addresses->push_back(address("N", 1));
    // An absent entry in the list, which is encoded differently from an address with empty
    // members.
    ana->Addresses->push_back({});
    ana->Photo = std::string("\x01", 1);
    ana->age = 30;

    // Pairs each proxy call with the golden request it has to produce. The same constants feed the
    // invoker tests, so both ends are held to one format.
    const struct {
        const char* name;
        std::function<void(TTestService_Proxy&)> call;
        const std::string& expected;
    } cases[] = {
        {"Scalars", [](auto& p) { p.Scalars(-2, 0x0102030405060708, 1.5, 45000.25, {123456}, true, Color::Blue); },
         testing::kScalarsCall},
        {"Texts", [](auto& p) { p.Texts("Año €", "Año", "Añ😀", "<a/>"); }, testing::kTextsCall},
        {"Blob", [](auto& p) { p.Blob(std::string("\x00\xFF\x10", 3)); }, testing::kBlobCall},
        {"absent Blob", [](auto& p) { p.Blob({}); }, testing::kAbsentBlobCall},
        {"Person", [&](auto& p) { p.Person(ana); }, testing::kPersonCall},
        {"absent Person", [](auto& p) { p.Person({}); }, testing::kAbsentPersonCall},
        {"Lists", [](auto& p) { p.Lists(AAddress{address("A", 5)}, AIntegers{1, -1}, AStrings{"x", ""}); },
         testing::kListsCall},
        {"absent Lists", [](auto& p) { p.Lists({}, AIntegers{}, {}); }, testing::kEmptyListsCall},
        {"Variants",
         [](auto& p) {
             using namespace remoting::variant_code;
             // The array code is added to the element code to mark an array of variants; each
             // element then carries a code of its own.
             p.Variants({array + variant, remoting::VariantArray{1, {{int32, std::int64_t{7}}, {boolean, true},
                                                                     {ansi_text, std::string("x")}}}});
         },
         testing::kVariantArrayCall},
    };
    for (const auto& c : cases) {
        c.call(proxy);
        // Each call appends its request to the channel, so the last one belongs to this case; the
        // name tells which case failed.
        EXPECT_EQ(channel.requests.back(), from_hex(c.expected)) << c.name;
    }
}

TEST_F(Proxies, ValuesOfEveryKindComeBackAsTheServiceAnswers) {
    EXPECT_EQ(proxy.Ping(), "pong");
    // The recorder prints these as 1099511627776 for the shifted value, -5 for the scaled
    // currency, 0 for false and 1 for Green.
    EXPECT_EQ(proxy.Scalars(-2, 1LL << 40, 0.1, 45000.5, {-5}, false, Color::Green), 7);
    EXPECT_EQ(proxy.Texts("€", "日本", "😀", "<x/>"), "ñ");
    EXPECT_EQ(service.calls, (std::vector<std::string>{"Ping", "Scalars -2 1099511627776 0.100000 45000.500000 -5 0 1",
                                                       "Texts €|日本|😀|<x/>"}));

    EXPECT_EQ(*proxy.Blob(std::string("\0\1", 2)), std::string("\0\1", 2));
    // An absent blob comes back absent, not as an empty string.
    EXPECT_FALSE(proxy.Blob({}).has_value());
    const remoting::Variant text{remoting::variant_code::wide_text, std::string("á")};
    EXPECT_EQ(proxy.Variants(text), text);

    Nested<TAllTypes> all{TAllTypes{}};
    all->AnInteger = -1;
    all->AnInt64 = 1LL << 40;
    all->ADouble = 0.1;
    all->ACurrency.scaled = -5;
    all->ADate = 45000.5;
    all->ABoolean = true;
    all->AnAnsi = "ñ€";
    all->AnUtf8 = "日本";
    all->AWide = "😀";
    all->AnXml = "<x/>";
    all->ABinary = std::string("\0\1", 2);
    all->AVariant = text;
    all->AColor = Color::Blue;
    all->APerson->Name = "Eva";
    // Members that were not created are sent as present and empty. Creating them beforehand makes
    // the original equal to what the service returns.
    all->APerson->Home.get();
    all->APerson->Addresses.get();
    all->APerson->Photo.get();
    all->Numbers->push_back(3);
    all->Names->push_back("n");
    all->People.get();
    EXPECT_EQ(proxy.AllTypes(all), all);
}

TEST_F(Proxies, AbsentRecordsAndListsStayAbsent) {
    EXPECT_FALSE(proxy.Person({}).has_value());
    EXPECT_FALSE(service.person.has_value());

    const Nested<AAddress> addresses{AAddress{address("A", 5)}};
    // The service answers with its first list, so the reply can be compared with the argument; the
    // two absent lists are recorded as 0.
    EXPECT_EQ(proxy.Lists(addresses, {}, {}), addresses);
    EXPECT_EQ(service.calls.back(), "Lists 1 0 0");
    EXPECT_FALSE(proxy.Lists({}, {}, {}).has_value());
}

TEST_F(Proxies, OutAndInOutParametersAreReadAfterTheResult) {
    Nested<TPerson> person{TPerson{}};
    person->age = 30;
    // Starts at 99 so that a parameter left unassigned would be noticed; the service answers with
    // the person's age, 30.
    std::int32_t count = 99;
    std::string name = "Eva";
    EXPECT_TRUE(proxy.Update(person, count, name));
    EXPECT_EQ(count, 30);
    EXPECT_EQ(name, "Eva!");
}

TEST_F(Proxies, OperationWithoutResultStillWaitsForTheReply) {
    proxy.Notify("hi");
    EXPECT_EQ(service.calls.back(), "Notify hi");
    // The call makes a single request, and by the time it returns the in-process service has
    // already recorded it.
    EXPECT_EQ(channel.requests.size(), 1u);
}

TEST_F(Proxies, ErrorReplyIsRaisedWithTheServerPrefixAndTheNextCallWorks) {
    // The server's error kind is not registered on the client yet, so a general exception kind
    // takes its place while the message text is kept.
    EXPECT_EQ(failure([&] { proxy.Nothing(); }),
              "EROUnregisteredServerException: An exception was raised on the server: no connection");
    // Once the kind is registered, the same reply is raised under its own name. The registration
    // is global, so it is removed again below for the other tests.
    remoting::register_error_kind("EDatabaseError");
    EXPECT_EQ(failure([&] { proxy.Nothing(); }), "EDatabaseError: An exception was raised on the server: no connection");
    remoting::unregister_error_kind("EDatabaseError");
    EXPECT_EQ(proxy.Ping(), "pong");
}

// A channel whose transport fails before any reply.
class BrokenChannel final : public remoting::ClientChannel {
public:
    // Throws instead of returning, so the proxy has no reply from which to read results.
    std::string dispatch(const std::string&, std::stop_token) override { throw Error("EHttpClientError", "down"); }
};

TEST_F(Proxies, FailedCallLeavesOutParametersEmptyAndInOutOnesUntouched) {
    BrokenChannel broken;
    TTestService_Proxy failing(message, broken);
    std::int32_t count = 99;
    std::string name = "Eva";
    // The out parameter is reset before the call is dispatched, hence 0 and not 99. The in-out one
    // is assigned only from a reply, so it keeps "Eva".
    EXPECT_THROW(failing.Update({}, count, name), Error);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(name, "Eva");
}

TEST_F(Proxies, EveryRequestNamesTheProxysInterfaceInheritedOperationsToo) {
    // Ping is inherited from BaseService, but the request names the proxy's interface; it is the
    // reply that carries BaseService.
    proxy.Ping();
    proxy.Notify("a");
    // The first argument replaces the interface name in requests, inherited operations included.
    // The class's own name stays available through class_interface_name().
    TTestService_Proxy renamed("OtroServicio", message, channel);
    renamed.Ping();
    renamed.Notify("b");
    EXPECT_EQ(interfaces(), (std::vector<std::string>{"TestService", "TestService", "OtroServicio", "OtroServicio"}));
    EXPECT_EQ(renamed.class_interface_name(), "TestService");
}

// Adds the proxy registration to the fixture. The registry is global, so TearDown must undo it to
// keep tests independent of their order.
class ProxyRegistry : public Proxies {
protected:
    void SetUp() override {
        Proxies::SetUp();
        register_definition();
    }
    void TearDown() override { unregister_definition(); }

    remoting::RemoteService remote{message, channel};
};

TEST_F(ProxyRegistry, RemoteServiceMakesTheRegisteredProxyOverItsMessageAndChannel) {
    const auto made = remote.create_proxy<TestService>();
    // The cast checks the concrete class, because create_proxy hands back the interface type.
    EXPECT_NE(dynamic_cast<TTestService_Proxy*>(made.get()), nullptr);
    EXPECT_EQ(made->Ping(), "pong");
    ASSERT_EQ(channel.requests.size(), 1u);
    // Shows that the made proxy uses the remote service's message, whose client id was set only in
    // SetUp.
    EXPECT_EQ(remoting::client_id_of(channel.requests[0]), kClient);

    EXPECT_NE(dynamic_cast<TTestService_Proxy*>(remote.create_proxy(TestService::interface_id).get()), nullptr);
}

TEST_F(ProxyRegistry, FirstRegisteredClassStays) {
    // The sibling's factory serves as a competing entry for the same interface id; it is not
    // called.
    const auto other = &LibrarySibling::TSiblingService_Proxy::create;
    remoting::register_proxy(TestService::interface_id, other);
    EXPECT_EQ(remoting::find_proxy(TestService::interface_id), &TTestService_Proxy::create);
    // Removing a class that is not the registered one changes nothing either.
    remoting::unregister_proxy(TestService::interface_id, other);
    EXPECT_EQ(remoting::find_proxy(TestService::interface_id), &TTestService_Proxy::create);
}

TEST_F(ProxyRegistry, InterfaceWithoutProxyIsNotSupported) {
    // An abstract service has no proxy of its own.
    EXPECT_EQ(failure([&] { remote.create_proxy<BaseService>(); }),
              "EIntfCastError: Interface not supported: {11111111-2222-3333-4444-555555555555}");
    // TearDown calls this a second time, so unregistering must be harmless when nothing is
    // registered.
    unregister_definition();
    EXPECT_EQ(remoting::find_proxy(TestService::interface_id), nullptr);
    EXPECT_EQ(failure([&] { remote.create_proxy(TestService::interface_id); }),
              "EIntfCastError: Interface not supported: {0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    // The record types go together with the proxies. Earlier tests registered them repeatedly, so
    // one removal must be enough: registrations are not counted.
    EXPECT_EQ(remoting::find_type("TPerson"), nullptr);
}

}  // namespace
}  // namespace zelvantas::LibraryTest
