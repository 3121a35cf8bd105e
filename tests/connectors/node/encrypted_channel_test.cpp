// The node channel end to end: a proxy of the node service sending through EncryptedChannel to an
// in-process node service that deciphers each request and enciphers its reply, then the same over
// HTTP on the loopback interface, the configuration of the secrets, and the failures.
#include "connectors/node/encrypted_channel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "LibraryNodo_proxies.hpp"
#include "LibraryNodo_services.hpp"
#include "connectors/node/call_token.hpp"
#include "connectors/node/message_envelope.hpp"
#include "connectors/node/stamping_records.hpp"
#include "runtime/configuration.hpp"
#include "platform/remoting/http_client_channel.hpp"
#include "platform/remoting/http_server.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/error.hpp"
#include "support/error_text.hpp"
#include "support/home_folder.hpp"

namespace zelvantas::connectors::node {
namespace {

using testing::failure;

using namespace LibraryNodo;
using remoting::Nested;

const NodeChannelSecrets kSecrets{std::string(kDefaultSendKey), std::string(kDefaultReceiveKey),
                                  std::string(kDefaultEnvelopePassword)};
constexpr const char* kAccountPassword = "s3cr3t-de-cuenta";

// The node service's side of the stamping calls used here: keeps what it received.
class FakeNode final : public ServiceServicios_Pending {
public:
    // Each balance call overwrites these three records, so they show the latest call and mean
    // something only after one has been made.
    Nested<N_TToken> token;
    Nested<N_TLicenciaDatos> account;
    Nested<N_CFD_Factura> invoice;

    Nested<N_CFD_RespuestaSaldo> CFD_SaldoTimbres(const Nested<N_TToken>& Token,
                                                  const Nested<N_TLicenciaDatos>& Licencia,
                                                  const Nested<N_CFD_Factura>& Parametros) override {
        token = Token;
        account = Licencia;
        invoice = Parametros;
        N_CFD_RespuestaSaldo answer;
        answer.Auth = N_TAuth{0, "SALDO DISPONIBLE", true, false};
        answer.Saldo = 250;
        return answer;
    }
    // Throws whatever it is given, so callers may pass blank records. answer() writes the throw as
    // an error message, and the client sees a general server exception that keeps this text but
    // not the EDatabaseError kind.
    Nested<N_CFD_RespuestaCancelaTimbre> CFD_CancelaTimbre2(const Nested<N_TToken>&, const Nested<N_TLicenciaDatos>&,
                                                            const Nested<N_CFD_Factura>&,
                                                            const Nested<remoting::Binary>&) override {
        throw Error("EDatabaseError", "sin conexion a la base");
    }
};

// What the node service answers to a plain request, and whether it is an error reply.
struct Answer {
    std::string message;
    // NodeEnd ignores this, because the client tells an error message by its content; the HTTP
    // server below needs it to choose the status.
    bool failed = false;
};

// Picks the operation by the message name, lets invoke read the parameters and call the service,
// then closes the reply with the request's client identifier. An Error raised at any of these
// steps becomes an error message, so there is text to encipher in both cases; other exception
// types pass through.
Answer answer(ServiceServicios& service, const std::string& request) {
    try {
        remoting::MessageReader reader(request);
        const auto* op = remoting::find_operation(ServiceServicios_operations(), reader.message_name());
        // Being inside the try block, an unknown name is answered with an error message like a
        // failure of the service itself, and op is not null when invoke is reached.
        if (op == nullptr) throw Error("EROException", "Unknown method " + reader.message_name());
        return {op->invoke(service, reader).finish(reader.client_id())};
    } catch (const Error& e) {
        // The reader is out of scope here and may not even have been built, so the client
        // identifier is taken from the raw request.
        return {remoting::write_error_message(e.kind(), e.what(), remoting::client_id_of(request)), true};
    }
}

// The node service behind an enciphered channel, called in-process; it may answer inside an
// envelope and keeps the bodies as they travelled.
class NodeEnd final : public remoting::ClientChannel {
public:
    // The service is held by reference and must outlive this object; the secrets are its own copy,
    // which lets a test give this end other keys than the client's.
    NodeEnd(ServiceServicios& service, NodeChannelSecrets secrets) : service_(service), secrets_(std::move(secrets)) {}

    // Runs on the plain reply before it is enciphered, so an envelope sits inside the cipher. A
    // test replaces it before the first call.
    std::function<std::string(const std::string&)> envelope = [](const std::string& reply) { return reply; };
    std::vector<std::string> bodies;

    // Takes the place of the network. Deciphering happens outside answer(), so a request under
    // another key does not become an error message but is thrown straight back through
    // EncryptedChannel to the caller. The body is kept first and can be inspected even then.
    std::string dispatch(const std::string& body, std::stop_token) override {
        bodies.push_back(body);
        const Answer reply = answer(service_, decipher_request(body, secrets_));
        return encipher_reply(envelope(reply.message), secrets_);
    }

private:
    ServiceServicios& service_;
    NodeChannelSecrets secrets_;
};

class NodeChannel : public ::testing::Test {
protected:
    void SetUp() override { LibraryNodo::register_types(); }
    void TearDown() override { LibraryNodo::unregister_types(); }

    // Builds the proxy on the given channel and makes a balance call that should succeed. The
    // fixture's client identifier goes into both the message and the token, which is why a test
    // can compare it with the GUID the node received.
    Nested<N_CFD_RespuestaSaldo> balance(remoting::ClientChannel& channel) {
        TServiceServicios_Proxy proxy(message, channel);
        LibraryZelvantas::Z_CFD_TFactura input;
        input.RFC = "AAA010101AAA";
        input.EstacionID = 12;
        // Set although a balance request does not carry it: node_invoice must leave it out, and
        // the first test checks that it did.
        input.Serie = "FA";
        return proxy.CFD_SaldoTimbres(node_call_token(message.client_id, system_clock()), node_account("LIC-0042", kAccountPassword),
                                      node_invoice(StampingOperation::SaldoTimbres, input));
    }

    // Returns the error text of a cancellation; the records are blank because FakeNode throws
    // without looking at them.
    std::string cancel(remoting::ClientChannel& channel) {
        TServiceServicios_Proxy proxy(message, channel);
        return failure([&] {
            proxy.CFD_CancelaTimbre2(N_TToken{}, N_TLicenciaDatos{}, N_CFD_Factura{}, remoting::Binary{});
        });
    }

    FakeNode node;
    remoting::ClientMessage message;
};

TEST_F(NodeChannel, CallsTravelEncipheredAndAnswersComeBack) {
    NodeEnd node_end(node, kSecrets);
    EncryptedChannel channel(node_end, kSecrets);

    const auto result = balance(channel);
    EXPECT_TRUE(result->Auth->Accepted);
    EXPECT_EQ(result->Auth->Mensaje, "SALDO DISPONIBLE");
    EXPECT_EQ(result->Saldo, 250);
    EXPECT_EQ(node.token->GUID, message.client_id.to_string());
    EXPECT_EQ(node.account->Licencia, "LIC-0042");
    EXPECT_EQ(node.account->Password, kAccountPassword);
    EXPECT_EQ(node.invoice->RFC, "AAA010101AAA");
    EXPECT_EQ(node.invoice->Serie, "");

    // Nothing of the call can be read on the way.
    ASSERT_EQ(node_end.bodies.size(), 1u);
    EXPECT_EQ(node_end.bodies[0].find("LIC-0042"), std::string::npos);
    EXPECT_EQ(node_end.bodies[0].find("CFD_SaldoTimbres"), std::string::npos);

    EXPECT_EQ(cancel(channel), "EROUnregisteredServerException: An exception was raised on the server: "
                               "sin conexion a la base");
}

TEST_F(NodeChannel, ReplyInsideAnAesEnvelopeIsOpened) {
    NodeEnd node_end(node, kSecrets);
    // Sealed with the password the client holds, so EncryptedChannel can open the envelope before
    // the proxy reads the balance.
    node_end.envelope = [](const std::string& reply) { return put_in_aes_envelope(reply, kDefaultEnvelopePassword); };
    EncryptedChannel channel(node_end, kSecrets);
    EXPECT_EQ(balance(channel)->Saldo, 250);
}

// Every way the two ends can disagree, and what the side that notices raises.
struct Mismatch {
    const char* name;
    std::function<void(NodeChannelSecrets&)> change;  // of the node service's secrets
    // Empty means that the node's end keeps its default, which adds no envelope.
    std::function<std::string(const std::string&)> envelope;
    std::string error;
};

const std::string kDamaged = "EROException: Enciphered channel message is damaged or was enciphered with another key";

// Each key change alters one hexadecimal digit, so the key stays well formed and the failure comes
// from deciphering, not from the key check. With another send key the node's end notices first;
// with another receive key the client does, on the reply. The envelope cases leave both keys
// alone, so the error comes from the envelope inside the cipher.
const Mismatch kMismatches[] = {
    {"send key", [](auto& s) { s.send_key[0] = '1'; }, {}, kDamaged},
    {"receive key", [](auto& s) { s.receive_key.back() = 'E'; }, {}, kDamaged},
    {"envelope password", [](auto& s) { s.envelope_password = "otra"; },
     [](const std::string& reply) { return put_in_aes_envelope(reply, "otra"); },
     "EROException: AES envelope is damaged or was sealed with another password"},
    {"other envelope", [](auto&) {},
     [](const std::string& reply) { return std::string("ROENV\x03" "RSA") + reply; },
     "EROException: RSA envelope isn't found"},
};

TEST_F(NodeChannel, MismatchedSecretsFailClearlyWithoutGivingThemAway) {
    for (const auto& m : kMismatches) {
        NodeChannelSecrets theirs = kSecrets;
        m.change(theirs);
        NodeEnd node_end(node, theirs);
        // An empty function must not be assigned, since calling it in dispatch would throw
        // std::bad_function_call.
        if (m.envelope) node_end.envelope = m.envelope;
        EncryptedChannel channel(node_end, kSecrets);
        const std::string error = failure([&] { balance(channel); });
        EXPECT_EQ(error, m.error) << m.name;
        for (const std::string& secret : {kSecrets.send_key, kSecrets.receive_key, kSecrets.envelope_password,
                                          theirs.send_key, theirs.receive_key, theirs.envelope_password,
                                          std::string(kAccountPassword)})
            EXPECT_EQ(error.find(secret), std::string::npos) << m.name;
    }
}

TEST_F(NodeChannel, BadConfiguredKeysFailWhenTheChannelIsMade) {
    NodeEnd node_end(node, kSecrets);
    NodeChannelSecrets bad = kSecrets;
    // The default has 64 digits; without the last one 63 are left, an odd number, which the key
    // check refuses. No call is needed, as the constructor itself throws.
    bad.receive_key.pop_back();
    const std::string error = failure([&] { EncryptedChannel channel(node_end, bad); });
    EXPECT_EQ(error, "EConvertError: NodoLlaveRecepcion is not a valid channel key: it must have an even number of "
                     "8 to 112 hexadecimal digits");
    EXPECT_EQ(error.find(bad.receive_key), std::string::npos);
}

// The node service over HTTP: an error reply travels with status 500, enciphered like any other.
class NodeChannelOverHttp : public NodeChannel {
protected:
    // The base registers the types before a request can arrive. Port 0 lets the system pick a free
    // port, so a test must ask the started server for its number.
    void SetUp() override {
        NodeChannel::SetUp();
        remoting::HttpServerOptions options;
        options.address = "127.0.0.1";
        options.port = 0;
        options.io_threads = 1;
        options.worker_threads = 2;
        // Follows the same steps as NodeEnd, except that the failed flag picks the status: 500 for
        // an error message, 200 for an answer.
        server = std::make_unique<remoting::HttpServer>(options, [this](const remoting::HttpRequest& request) {
            const Answer reply = answer(node, decipher_request(request.body, kSecrets));
            return remoting::HttpResponse{reply.failed ? 500u : 200u, "application/binary",
                                          encipher_reply(reply.message, kSecrets)};
        });
        server->start();
    }

    // Belongs to the derived fixture, so it is destroyed before the base's `node`, which the
    // request handler uses through `this`.
    std::unique_ptr<remoting::HttpServer> server;
};

TEST_F(NodeChannelOverHttp, RemoteErrorsArriveOnlyWhenTheHttpChannelPassesErrorBodies) {
    // The final true lets the body of an error status through, so EncryptedChannel can decipher
    // the error message in it.
    remoting::HttpClientChannel http({"127.0.0.1", server->port(), "/D4T4", std::chrono::seconds(10), true});
    EncryptedChannel channel(http, kSecrets);
    EXPECT_EQ(balance(channel)->Saldo, 250);
    EXPECT_EQ(cancel(channel), "EROUnregisteredServerException: An exception was raised on the server: "
                               "sin conexion a la base");

    // Without it the enciphered error reply cannot be recognised and counts as a failed transfer.
    remoting::HttpClientChannel strict({"127.0.0.1", server->port(), "/D4T4", std::chrono::seconds(10)});
    EncryptedChannel strict_channel(strict, kSecrets);
    // With position 0, rfind matches only at the start of the text, so whatever follows the status
    // is left free.
    EXPECT_EQ(cancel(strict_channel).rfind("EHttpClientError: HTTP request failed: status 500", 0), 0u);
}

using NodeChannelSettings = testing::HomeFolderTest;

TEST_F(NodeChannelSettings, SecretsComeFromTheConfigurationWithTheirDefaults) {
    const runtime::Configuration configuration(runtime::Configuration::file_in(home_.path()));
    const NodeChannelSecrets defaults = read_node_channel_secrets(configuration);
    EXPECT_EQ(defaults.send_key, "0A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F9");
    EXPECT_EQ(defaults.receive_key, "F0E1D2C3B4A5968778695A4B3C2D1E0FF0E1D2C3B4A5968778695A4B3C2D1E0F");
    EXPECT_EQ(defaults.envelope_password, "Qp7#Wanderkeg52xZ");
    // A missing key is written with its default, for the administrator to change.
    EXPECT_EQ(configuration.LeeINI("NodoClaveSobre", ""), "Qp7#Wanderkeg52xZ");

    configuration.EscribeINI("NodoLlaveEnvio", "00112233445566778899AABBCCDDEEFF");
    configuration.EscribeINI("NodoLlaveRecepcion", "FFEEDDCCBBAA99887766554433221100");
    configuration.EscribeINI("NodoClaveSobre", "otra clave");
    // Read again after the change; the record read earlier is a separate copy and keeps the
    // defaults.
    const NodeChannelSecrets configured = read_node_channel_secrets(configuration);
    EXPECT_EQ(configured.send_key, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(configured.receive_key, "FFEEDDCCBBAA99887766554433221100");
    EXPECT_EQ(configured.envelope_password, "otra clave");
}

}  // namespace
}  // namespace zelvantas::connectors::node
