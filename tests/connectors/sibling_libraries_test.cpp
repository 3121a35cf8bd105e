// The client libraries generated from the sibling definitions: their types and proxies register
// after the main definition's, and a proxy reaches the generated invoker of its service.
#include <gtest/gtest.h>

#include <type_traits>

#include "LibraryFacturacionElectronica_proxies.hpp"
#include "LibraryFacturacionNET_proxies.hpp"
#include "LibraryNodo_proxies.hpp"
#include "LibraryTRAXO_proxies.hpp"
#include "LibraryZelvantas_proxies.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/proxy_registry.hpp"
#include "platform/system/error.hpp"
#include "support/stated_wire_orders.hpp"

namespace zelvantas::connectors {
namespace {

// Imported names are the main definition's own C++ types, never generated again.
static_assert(std::is_base_of_v<LibraryZelvantas::DataAbstractService, LibraryTRAXO::ServiceTRAXO>);
static_assert(std::is_base_of_v<LibraryZelvantas::DataAbstractService, LibraryFacturacionNET::ServiceFacturacionNET>);
// TRAXO_TRespuestaPadron holds its RFID list through a Nested wrapper around the main definition's
// StringArray, so a second, separately generated StringArray would stop this from compiling.
static_assert(std::is_same_v<decltype(LibraryTRAXO::TRAXO_TRespuestaPadron::RFID),
                             remoting::Nested<LibraryZelvantas::StringArray>>);

// Plain function pointers put the same three entry points of each library in one row, because a
// loop cannot run over namespaces.
struct Sibling {
    const char* library;
    std::span<const remoting::TypeInfo* const> (*types)();
    void (*register_definition)();
    void (*unregister_definition)();
};

const Sibling kSiblings[] = {
    {"LibraryTRAXO", LibraryTRAXO::types, LibraryTRAXO::register_definition, LibraryTRAXO::unregister_definition},
    {"LibraryFacturacionNET", LibraryFacturacionNET::types, LibraryFacturacionNET::register_definition,
     LibraryFacturacionNET::unregister_definition},
    {"LibraryNodo", LibraryNodo::types, LibraryNodo::register_definition, LibraryNodo::unregister_definition},
    {"LibraryFacturacionElectronica", LibraryFacturacionElectronica::types,
     LibraryFacturacionElectronica::register_definition, LibraryFacturacionElectronica::unregister_definition},
};

// The main definition has to go first: a lookup returns the first type registered under a name, so
// with the order reversed TFactura would resolve to the LibraryFacturacionNET type.
TEST(SiblingLibraries, RegisterAfterTheMainDefinitionWhoseSharedNamesWin) {
    LibraryZelvantas::register_definition();
    for (const auto& sibling : kSiblings) sibling.register_definition();

    for (const auto& sibling : kSiblings) {
        for (const auto* type : sibling.types()) {
            // Pointers are compared, not names, because both TFactura descriptors carry the same
            // name and only the address tells which one the registry returned.
            const auto* expected = type->name == "TFactura" ? &LibraryZelvantas::TFactura::remoting_type : type;
            EXPECT_EQ(remoting::find_type(type->name), expected) << sibling.library << " " << type->name;
        }
    }
    // Interface identifier and expected factory of the six sibling services. The same list serves
    // twice: each factory must be found while the siblings are registered and be gone afterwards.
    const std::pair<remoting::Guid, remoting::ProxyFactory> proxies[] = {
        {LibraryTRAXO::ServiceTRAXO::interface_id, &LibraryTRAXO::TServiceTRAXO_Proxy::create},
        {LibraryFacturacionNET::ServiceFacturacionNET::interface_id,
         &LibraryFacturacionNET::TServiceFacturacionNET_Proxy::create},
        {LibraryFacturacionNET::ServiceModZelvantas::interface_id,
         &LibraryFacturacionNET::TServiceModZelvantas_Proxy::create},
        {LibraryNodo::ServiceNodo::interface_id, &LibraryNodo::TServiceNodo_Proxy::create},
        {LibraryNodo::ServiceServicios::interface_id, &LibraryNodo::TServiceServicios_Proxy::create},
        {LibraryFacturacionElectronica::ServiceFacturacionElectronica::interface_id,
         &LibraryFacturacionElectronica::TServiceFacturacionElectronica_Proxy::create},
    };
    for (const auto& [id, create] : proxies) EXPECT_EQ(remoting::find_proxy(id), create) << id.to_string();

    // The main definition stays registered here on purpose. TFactura must still resolve to its
    // type afterwards, which shows that unregistering LibraryFacturacionNET does not take away an
    // entry of the same name that belongs to another library.
    for (const auto& sibling : kSiblings) sibling.unregister_definition();
    for (const auto& sibling : kSiblings) {
        for (const auto* type : sibling.types()) {
            const auto* expected = type->name == "TFactura" ? &LibraryZelvantas::TFactura::remoting_type : nullptr;
            EXPECT_EQ(remoting::find_type(type->name), expected) << type->name;
        }
    }
    for (const auto& [id, create] : proxies) EXPECT_EQ(remoting::find_proxy(id), nullptr) << id.to_string();
    LibraryZelvantas::unregister_definition();
}

// A TRAXO service that only answers the balance query.
class Balance final : public LibraryTRAXO::ServiceTRAXO_Pending {
public:
    // Doubling the amount makes the answer depend on the request, so the test can tell that the
    // parameter arrived and the result came back. An Importe of 21.5 gives a Saldo of 43.0.
    remoting::Nested<LibraryTRAXO::TRAXO_TRespuestaGenerica> ConsultaSaldo(
        const remoting::Nested<LibraryTRAXO::TRAXO_TParametrosGenericos>& parametros) override {
        LibraryTRAXO::TRAXO_TRespuestaGenerica answer;
        answer.Auth->Accepted = true;
        answer.Saldo = parametros->Importe * 2;
        return answer;
    }
};

// Hands each request to the generated invoker table of ServiceTRAXO.
class TraxoChannel final : public remoting::ClientChannel {
public:
    // Plays the server within the process: the message name selects the operation, its invoker
    // reads the parameters from the same reader and calls the service, and the reply is finished
    // with the client id of the request. An Error becomes an error message instead of passing
    // through the channel.
    std::string dispatch(const std::string& request, std::stop_token) override {
        try {
            remoting::MessageReader reader(request);
            const auto* op = remoting::find_operation(LibraryTRAXO::ServiceTRAXO_operations(), reader.message_name());
            return op->invoke(service, reader).finish(reader.client_id());
        } catch (const Error& e) {
            // The reader belongs to the try block and is gone here, so the client id is taken from
            // the raw request again.
            return remoting::write_error_message(e.kind(), e.what(), remoting::client_id_of(request));
        }
    }

private:
    Balance service;
};

TEST(SiblingLibraries, ProxyReachesTheInvokerOfItsService) {
    LibraryZelvantas::register_definition();
    LibraryTRAXO::register_definition();
    remoting::ClientMessage message;
    TraxoChannel channel;
    LibraryTRAXO::TServiceTRAXO_Proxy proxy(message, channel);

    LibraryTRAXO::TRAXO_TParametrosGenericos parametros;
    parametros.Importe = 21.5;
    const auto answer = proxy.ConsultaSaldo(parametros);
    // This has to be an ASSERT, since the lines below dereference the answer.
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->Auth->Accepted);
    // Exact comparison works because 21.5 and 43.0 are both represented exactly in a double.
    EXPECT_EQ(answer->Saldo, 43.0);

    // An operation inherited from the main definition's data service.
    try {
        // Balance does not override GetSchema, so the call ends in an Error inside dispatch,
        // travels back as an error message and is raised again by the proxy with the server prefix
        // in front of its text.
        proxy.GetSchema("");
        // Reached only when the call returns normally; without it a missing error would go
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "An exception was raised on the server: The operation GetSchema is not available yet");
    }
}

// The generated wire order of the sibling records against the orders written out by hand.
TEST(SiblingWireOrder, GeneratedOrderIsTheStatedOrder) {
    const auto orders = testing::read_stated_wire_orders("connectors/stated_wire_orders.txt");
    // With an empty list the loop below would check nothing and the test would still pass.
    EXPECT_FALSE(orders.empty());
    for (const auto& order : orders) {
        // The search goes through the libraries' own type lists and not through the registry, so
        // it needs no registration and cannot pick up a type of the main definition that has the
        // same name.
        const remoting::TypeInfo* found = nullptr;
        for (const auto types : {LibraryTRAXO::types(), LibraryFacturacionNET::types(), LibraryNodo::types(),
                                 LibraryFacturacionElectronica::types()})
            for (const remoting::TypeInfo* type : types)
                if (type->name == order.record) found = type;
        // Stops before the null pointer is dereferenced on the next line, and names the stated
        // record that no sibling defines.
        ASSERT_NE(found, nullptr) << order.record;
        EXPECT_EQ(testing::generated_wire_order(*found), order.fields) << order.record;
    }
}

}  // namespace
}  // namespace zelvantas::connectors
