// The node connector against the node stand-in on the enciphered channel: what each stamping
// operation sends and copies back, what it returns for every outcome of the call, where it looks
// for the node service, and that no secret leaks into a result or a file. Waits run on a test
// clock: 61 polls of one second take no time.
#include "connectors/service_nodo.hpp"

#include <gtest/gtest.h>

#include "support/fixed_clock.hpp"
#include <filesystem>
#include <functional>
#include <future>

#include "connectors/node/call_token.hpp"
#include "connectors/node/message_envelope.hpp"
#include "support/taken_places.hpp"
#include "definitions.hpp"
#include "runtime/configuration.hpp"
#include "runtime/text_helpers.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text_file.hpp"
#include "standins/node_standin.hpp"
#include "support/home_folder.hpp"
#include "support/test_poll_clock.hpp"

namespace zelvantas::connectors {
namespace {

using namespace LibraryNodo;

// The time the connector's tokens are made at.
constexpr CivilTime kTokenTime{2024, 3, 15, 9, 41, 7, 358};
using LibraryZelvantas::Z_CFD_TFactura;
using LibraryZelvantas::Z_CFD_TRespuestaGenerica;
using LibraryZelvantas::Z_CFD_TRespuestaTimbre;
using node::NodeChannelSecrets;
using remoting::RequestOutcome;
using testing::Behaviour;
using testing::NodeAnswers;
using testing::NodeCall;
using testing::NodeStandIn;
using testing::TestPollClock;

constexpr auto kAnswers = std::chrono::seconds(30);  // how long a pause lets an answer settle
constexpr auto kHangs = std::chrono::milliseconds(0);
// The connector's three failure texts: this one when no reply came back, the next when something
// came back but could not be used, the third when the call found no free place and nothing was
// sent.
constexpr const char* kSinConexion = "NO SE PUDO ESTABLECER CONEXION CON SERVICIO NODO";
constexpr const char* kExcepcion = "EXCEPCION AL CONECTAR CON SERVICIO NODO";
constexpr const char* kOcupado = "SERVICIO NODO OCUPADO, INTENTE DE NUEVO";
constexpr const char* kLicencia = "LIC-0042";
constexpr const char* kPassword = "s3cr3t-de-cuenta";

const NodeChannelSecrets kSecrets{std::string(node::kDefaultSendKey), std::string(node::kDefaultReceiveKey),
                                  std::string(node::kDefaultEnvelopePassword)};

// IsException is true and Codigo is 99 even for an accepted answer, so a connector that acted on
// either would fail the success cases.
N_TAuth auth(bool accepted, std::string mensaje) {
    // Codigo and IsException are never copied.
    return N_TAuth{99, std::move(mensaje), accepted, true};
}

// Answers with a distinct value in every field, so that a field copied from the wrong place shows.
NodeAnswers answers(bool accepted, const std::string& mensaje) {
    NodeAnswers a;
    a.timbre->Auth = auth(accepted, mensaje);
    a.timbre->SelloSAT = "SELLO-SAT";
    a.timbre->NoCertificadoSAT = "30001000000400002495";
    a.timbre->SelloCFD = "SELLO-CFD";
    a.timbre->FechaTimbrado = 45366.5;
    // The stamp, the receipt and the invoice from factura() have UUIDs ending in 1, 2 and 3, so a
    // mixed-up one can be traced to its source.
    a.timbre->UUID = "6F0C1C2E-0000-4000-8000-000000000001";
    a.timbre->XML = "<cfdi:Comprobante Total=\"1.00\"/>";
    a.timbre->CadenaTimbre = "||1.1|6F0C||";
    a.timbre->TransaccionID = 777;  // not used
    a.cancelacion->Auth = auth(accepted, mensaje);
    // Wider than 32 bits; cut short it would be 0x3456789A and the comparison would fail.
    a.cancelacion->TransaccionID = 0x123456789A;
    a.saldo->Auth = auth(accepted, mensaje);
    a.saldo->Saldo = 1250.5;
    a.acuse->Auth = auth(accepted, mensaje);
    a.acuse->AuthCode = 31;  // not used
    a.acuse->XML = "<Acuse/>";
    a.acuse->Saldo = 8;  // not used
    a.acuse->UUID = "6F0C1C2E-0000-4000-8000-000000000002";
    return a;
}

// The stamp fields of a result that copied the answers' stamp (Accepted and Mensaje apart).
Z_CFD_TRespuestaTimbre stamp_of(const NodeAnswers& a) {
    Z_CFD_TRespuestaTimbre z;
    z.SelloSAT = a.timbre->SelloSAT;
    z.NoCertificadoSAT = a.timbre->NoCertificadoSAT;
    z.SelloCFD = a.timbre->SelloCFD;
    z.FechaTimbrado = a.timbre->FechaTimbrado;
    z.UUID = a.timbre->UUID;
    z.XML = a.timbre->XML;
    z.CadenaTimbre = a.timbre->CadenaTimbre;
    return z;
}

// When the flag is false, Cert holds no value at all, which is not the same as an empty
// certificate.
Z_CFD_TFactura factura(bool with_certificate = true) {
    Z_CFD_TFactura f;
    f.XML = "<cfdi:Comprobante Folio=\"17\"/>";
    f.RFC = "AAA010101AAA";
    f.Fecha = 45366.25;
    f.EstacionID = 12;
    f.UUID = "6F0C1C2E-0000-4000-8000-000000000003";
    f.Serie = "FA";
    f.Folio = 17;
    f.FacturaID = 901;
    // The explicit length keeps the zero byte and the one after it, which a plain literal would
    // lose.
    if (with_certificate) f.Cert = std::string("\x30\x82\x00\xff", 4);
    return f;
}

// The request of each operation: the fields of `f` it sends.
N_CFD_Factura sent(std::initializer_list<std::function<void(N_CFD_Factura&, const Z_CFD_TFactura&)>> fields) {
    // Begins with a blank record and lets each setter copy one field, so a case names just the
    // fields its operation may send and the others must arrive blank.
    N_CFD_Factura r;
    for (const auto& field : fields) field(r, factura());
    return r;
}
const auto kXML = [](N_CFD_Factura& r, const Z_CFD_TFactura& f) { r.XML = f.XML; };
const auto kRFC = [](N_CFD_Factura& r, const Z_CFD_TFactura& f) { r.RFC = f.RFC; };
const auto kFecha = [](N_CFD_Factura& r, const Z_CFD_TFactura& f) { r.Fecha = f.Fecha; };
const auto kEstacion = [](N_CFD_Factura& r, const Z_CFD_TFactura& f) { r.EstacionID = f.EstacionID; };
const auto kUUID = [](N_CFD_Factura& r, const Z_CFD_TFactura& f) { r.UUID = f.UUID; };
const auto kSerie = [](N_CFD_Factura& r, const Z_CFD_TFactura& f) { r.Serie = f.Serie; };
const auto kFolio = [](N_CFD_Factura& r, const Z_CFD_TFactura& f) { r.Folio = f.Folio; };
const auto kFacturaID = [](N_CFD_Factura& r, const Z_CFD_TFactura& f) { r.FacturaID = f.FacturaID; };

// Every operation's result as one record, for comparing the five alike.
struct Result {
    bool accepted = false;
    std::string mensaje;
    Z_CFD_TRespuestaTimbre timbre;  // Accepted and Mensaje cleared
    Z_CFD_TRespuestaGenerica generica;
    // Compares every member, so a field that was copied but should not have been makes the results
    // differ.
    bool operator==(const Result&) const = default;
};

// Lets GoogleTest print a mismatch in readable form. It shows some of the fields, so two results
// that print alike can still differ, for example in the XML.
std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << r.accepted << " '" << r.mensaje << "' " << r.timbre.UUID << " " << r.generica.TransaccionID << " "
               << r.generica.Saldo << " " << r.generica.UUID;
}

// Takes a copy, lifts Accepted and Mensaje into the common members and then clears them in the
// copy. The order matters: cleared first, every result would read as a refusal without text.
Result result_of(Z_CFD_TRespuestaTimbre z) {
    Result r{z.Accepted, z.Mensaje, {}, {}};
    z.Accepted = false;
    z.Mensaje.clear();
    r.timbre = z;
    return r;
}
Result result_of(Z_CFD_TRespuestaGenerica z) {
    Result r{z.Accepted, z.Mensaje, {}, {}};
    z.Accepted = false;
    z.Mensaje.clear();
    r.generica = z;
    return r;
}

using Operation = std::function<Result(TServiceNodo&, const Z_CFD_TFactura&)>;

// The five wrappers give the connector's methods one signature and the same account, so a table
// can hold them and one loop can run them.
const Operation kTimbraXML = [](TServiceNodo& c, const Z_CFD_TFactura& f) {
    return result_of(c.TimbraXML(f, kLicencia, kPassword));
};
const Operation kObtenerTimbre = [](TServiceNodo& c, const Z_CFD_TFactura& f) {
    return result_of(c.ObtenerTimbre(f, kLicencia, kPassword));
};
const Operation kCancelaTimbre = [](TServiceNodo& c, const Z_CFD_TFactura& f) {
    return result_of(c.CancelaTimbre(f, kLicencia, kPassword));
};
const Operation kSaldoTimbres = [](TServiceNodo& c, const Z_CFD_TFactura& f) {
    return result_of(c.SaldoTimbres(f, kLicencia, kPassword));
};
const Operation kAcuseCancelacion = [](TServiceNodo& c, const Z_CFD_TFactura& f) {
    return result_of(c.AcuseCancelacion(f, kLicencia, kPassword));
};

class NodeConnector : public testing::HomeFolderTest {
protected:
    void SetUp() override {
        HomeFolderTest::SetUp();
        testing::register_definitions();
    }

    // The node service at the stand-in's port, polled on `clock`. The channel options leave
    // pass_error_bodies off: the connector turns it on itself.
    TServiceNodo connector(const NodeStandIn& node, std::shared_ptr<TestPollClock> clock,
                           const NodeChannelSecrets& secrets = kSecrets) const {
        // The defaults come from the configuration in the test's home folder; then the address and
        // both clocks are replaced. One clock paces the polls, the other dates the tokens, and its
        // fixed time makes the token's date predictable.
        ConnectorSettings settings = TServiceNodo::defaults(configuration());
        settings.channel = sibling_address("127.0.0.1", node.port(), "/D4T4");
        settings.clock = std::move(clock);
        settings.wall_clock = std::make_shared<testing::FixedClock>(kTokenTime);
        return TServiceNodo(settings, secrets);
    }
    runtime::Configuration configuration() const {
        return runtime::Configuration(runtime::Configuration::file_in(home_.path()));
    }
};

TEST_F(NodeConnector, EachOperationSendsItsFieldsAndCopiesItsAnswer) {
    const NodeAnswers a = answers(true, "TIMBRADO CORRECTO");
    const Z_CFD_TRespuestaTimbre timbre = stamp_of(a);
    // Each record gets the fields its operation copies and keeps its defaults elsewhere. The
    // receipt's own balance of 8, for instance, must not reach the result.
    Z_CFD_TRespuestaGenerica cancelada, saldo, acuse;
    cancelada.TransaccionID = a.cancelacion->TransaccionID;
    saldo.Saldo = a.saldo->Saldo;
    acuse.XML = a.acuse->XML;
    acuse.UUID = a.acuse->UUID;

    const struct {
        const char* name;
        Operation operation;
        // The name called on the node is not simply the connector's with a prefix: CancelaTimbre
        // goes out as CFD_CancelaTimbre2.
        std::string node_operation;
        N_CFD_Factura request;
        Result expected;
    } cases[] = {
        {"TimbraXML", kTimbraXML, "CFD_TimbraXML", sent({kXML, kRFC, kFecha, kEstacion, kSerie, kFolio, kFacturaID}),
         {true, "TIMBRADO CORRECTO", timbre, {}}},
        {"ObtenerTimbre", kObtenerTimbre, "CFD_ObtenerTimbre", sent({kRFC, kSerie, kFolio, kFacturaID}),
         {true, "TIMBRADO CORRECTO", timbre, {}}},
        {"CancelaTimbre", kCancelaTimbre, "CFD_CancelaTimbre2", sent({kRFC, kFecha, kEstacion, kUUID}),
         {true, "TIMBRADO CORRECTO", {}, cancelada}},
        {"SaldoTimbres", kSaldoTimbres, "CFD_SaldoTimbres", sent({kRFC, kFecha, kEstacion}),
         {true, "TIMBRADO CORRECTO", {}, saldo}},
        {"AcuseCancelacion", kAcuseCancelacion, "CFD_AcuseCancelacion", sent({kRFC, kUUID}),
         {true, "TIMBRADO CORRECTO", {}, acuse}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeStandIn node(kSecrets);
        node.set_answers(a);
        const auto clock = std::make_shared<TestPollClock>(kAnswers);
        auto nodo = connector(node, clock);
        EXPECT_EQ(c.operation(nodo, factura()), c.expected);
        EXPECT_EQ(clock->pauses(), 1);

        const std::vector<NodeCall> received = node.received();
        ASSERT_EQ(received.size(), 1u);
        const NodeCall& call = received[0];
        EXPECT_EQ(call.operation, c.node_operation);
        EXPECT_EQ(call.factura, c.request);
        N_TLicenciaDatos account;
        account.Licencia = kLicencia;
        account.Password = kPassword;
        EXPECT_EQ(call.account, account);
        // The token: the connector's client identifier, dated now, signed over both.
        EXPECT_EQ(call.token.GUID.size(), 38u);
        // Compared without tolerance: the time has 358 milliseconds, and the date must reach the
        // node with that fraction intact.
        EXPECT_EQ(call.token.Fecha, to_ole_date(kTokenTime));
        // Signed again here from the GUID and date the node received, so the check also fails if
        // either changed on its way.
        EXPECT_EQ(call.token.Token, runtime::CalculaSHA512(node::GeneraSemillaToken(call.token.GUID, call.token.Fecha)));
        EXPECT_EQ(call.token.Hash, "");
        EXPECT_EQ(call.certificado,
                  c.node_operation == "CFD_CancelaTimbre2" ? std::optional<remoting::Binary>(*factura().Cert)
                                                           : std::nullopt);
    }
}

TEST_F(NodeConnector, CancellationWithoutCertificateSendsAnEmptyOne) {
    NodeStandIn node(kSecrets);
    connector(node, std::make_shared<TestPollClock>(kAnswers)).CancelaTimbre(factura(false), kLicencia, kPassword);
    ASSERT_EQ(node.received().size(), 1u);
    // A present empty value differs from std::nullopt, which would mean that no certificate
    // argument arrived.
    EXPECT_EQ(node.received()[0].certificado, std::optional<remoting::Binary>(""));
}

TEST_F(NodeConnector, TokensShareTheGuidOfTheirConnectorOnly) {
    NodeStandIn node(kSecrets);
    const auto clock = std::make_shared<TestPollClock>(kAnswers);
    auto first = connector(node, clock);
    auto second = connector(node, clock);
    first.SaldoTimbres(factura(), kLicencia, kPassword);
    first.AcuseCancelacion(factura(), kLicencia, kPassword);
    second.SaldoTimbres(factura(), kLicencia, kPassword);
    // The calls run one after another, so the list is in call order: two from `first`, then one
    // from `second`.
    const auto received = node.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].token.GUID, received[1].token.GUID);
    EXPECT_NE(received[0].token.GUID, received[2].token.GUID);
}

// Wraps each reply as the node service would before enciphering it.
using Envelope = std::function<std::string(const std::string&)>;

const Envelope kAesEnvelope = [](const std::string& reply) {
    return node::put_in_aes_envelope(reply, kSecrets.envelope_password);
};
// The connector does not hold this password: the cipher opens, but the envelope inside it does
// not.
const Envelope kOtherPassword = [](const std::string& reply) {
    return node::put_in_aes_envelope(reply, "otra clave de sobre");
};
const Envelope kOtherMarker = [](const std::string& reply) { return std::string("ROENV\x03" "RSA") + reply; };

NodeChannelSecrets with(std::function<void(NodeChannelSecrets&)> change) {
    NodeChannelSecrets secrets = kSecrets;
    change(secrets);
    return secrets;
}

// Every outcome of a call, with what the connector says became of the request: only a request that
// reached the node service and got no answer leaves its outcome unknown. A request that ended
// without an answer (nothing listening, a dropped connection) ends the wait at its first poll.
TEST_F(NodeConnector, TimbraXMLForEveryOutcomeOfTheCall) {
    // No reply at all, whether from silence, a dropped connection or a refused one.
    const Result unanswered{false, kSinConexion, {}, {}};
    // Something came back but gave no usable record; nothing of it may show in the result, not
    // even the text of an error reply.
    const Result broken{false, kExcepcion, {}, {}};
    const NodeAnswers accepted = answers(true, "TIMBRADO CORRECTO");
    // A refusal is still an answer: its text comes through as sent, and the table expects the
    // stamp fields to be copied too.
    const NodeAnswers refused = answers(false, "RFC NO REGISTRADO");
    const Z_CFD_TRespuestaTimbre stamp = stamp_of(accepted);
    NodeAnswers no_record = accepted;
    no_record.timbre = {};
    // `unread` is for replies the connector could not use. The request did arrive, so the node may
    // have acted on it, and the outcome must not read as unsent.
    constexpr auto answered = RequestOutcome::answered, unread = RequestOutcome::sent_without_answer;

    const struct {
        const char* name;
        Behaviour behaviour;
        NodeAnswers answers;
        NodeChannelSecrets node_secrets;  // the stand-in's
        Envelope envelope;
        bool listening;
        std::chrono::milliseconds settle;
        Result expected;
        // 61 for a node that hangs, since the wait runs to its deadline of 61 poll intervals; 1
        // elsewhere, as a request that has ended is noticed at the first poll.
        int polls;
        RequestOutcome outcome;
    } cases[] = {
        {"answer", Behaviour::answer, accepted, kSecrets, {}, true, kAnswers,
         {true, "TIMBRADO CORRECTO", stamp, {}}, 1, answered},
        {"refusal, the node's text unchanged", Behaviour::answer, refused, kSecrets, {}, true, kAnswers,
         {false, "RFC NO REGISTRADO", stamp, {}}, 1, answered},
        {"answer inside an AES envelope", Behaviour::answer, accepted, kSecrets, kAesEnvelope, true, kAnswers,
         {true, "TIMBRADO CORRECTO", stamp, {}}, 1, answered},
        {"no record answered", Behaviour::answer, no_record, kSecrets, {}, true, kAnswers, broken, 1, unread},
        {"error reply", Behaviour::error_reply, accepted, kSecrets, {}, true, kAnswers, broken, 1, unread},
        {"damaged reply", Behaviour::garbled, accepted, kSecrets, {}, true, kAnswers, broken, 1, unread},
        {"reply under another key", Behaviour::answer, accepted,
         with([](auto& s) { s.receive_key[0] = '1'; }), {}, true, kAnswers, broken, 1, unread},
        {"request under another key", Behaviour::answer, accepted,
         with([](auto& s) { s.send_key[0] = '1'; }), {}, true, kAnswers, broken, 1, unread},
        {"envelope of another password", Behaviour::answer, accepted, kSecrets, kOtherPassword, true, kAnswers,
         broken, 1, unread},
        {"envelope of another marker", Behaviour::answer, accepted, kSecrets, kOtherMarker, true, kAnswers, broken,
         1, unread},
        {"no answer before the deadline", Behaviour::hang, accepted, kSecrets, {}, true, kHangs, unanswered, 61,
         RequestOutcome::sent_without_answer},
        {"connection dropped", Behaviour::drop, accepted, kSecrets, {}, true, kAnswers, unanswered, 1,
         RequestOutcome::sent_without_answer},
        {"connection refused", Behaviour::answer, accepted, kSecrets, {}, false, kAnswers, unanswered, 1,
         RequestOutcome::not_sent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeStandIn node(c.node_secrets);
        node.set_answers(c.answers);
        node.set_envelope(c.envelope);
        node.script({.behaviour = c.behaviour});
        // Stopped before the connector is made, so the connection is refused; its port is still
        // asked for below.
        if (!c.listening) node.stop();
        // Held at the first poll until the request has reached the node service, which a service
        // that hangs would otherwise not see before the deadline passes.
        const auto clock = std::make_shared<TestPollClock>(c.settle);
        // Closed before the other thread starts, or its first polls could slip through.
        clock->close_gate();
        auto result = std::async(std::launch::async, [&] {
            auto nodo = connector(node, clock);
            const Result r = kTimbraXML(nodo, factura());
            // The outcome is read here, together with the result, because the connector is local
            // to this lambda.
            return std::pair(r, nodo.outcome());
        });
        if (c.listening) { ASSERT_TRUE(node.wait_for_calls(1)); }
        clock->open_gate();
        const auto [got, outcome] = result.get();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(clock->pauses(), c.polls);
        EXPECT_EQ(node.calls().size(), c.listening ? 1u : 0u);
    }
}

TEST_F(NodeConnector, FailuresGiveNoSecretAwayInResultsOrFiles) {
    // The send key stays the same, so requests can be read; the replies are enciphered with a
    // receive key the connector does not hold, and every call below ends as a failure.
    const NodeChannelSecrets node_side = with([](auto& s) {
        s.receive_key = "00112233445566778899AABBCCDDEEFF";
        s.envelope_password = "clave del sobre del nodo";
    });
    const std::vector<std::string> secrets = {kSecrets.send_key,        kSecrets.receive_key,
                                              kSecrets.envelope_password, node_side.receive_key,
                                              node_side.envelope_password, kPassword};
    std::vector<std::string> messages;
    for (const Envelope& envelope : {Envelope{}, kOtherPassword}) {
        NodeStandIn node(node_side);
        node.set_envelope(envelope);
        auto nodo = connector(node, std::make_shared<TestPollClock>(kAnswers));
        messages.push_back(nodo.TimbraXML(factura(), kLicencia, kPassword).Mensaje);
        // The error text carries the licence, which the result must not repeat.
        node.script({.behaviour = Behaviour::error_reply, .error_message = "Cuenta " + std::string(kLicencia)});
        messages.push_back(nodo.SaldoTimbres(factura(), kLicencia, kPassword).Mensaje);
    }
    // Equality with the fixed text leaves no room for a secret, so the messages need no search of
    // their own.
    for (const std::string& message : messages) EXPECT_EQ(message, kExcepcion);

    // Nothing written outside the configuration file holds a secret.
    for (const auto& folder : {home_.path(), work_.path()})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            // The configuration file is where the channel secrets are kept, so finding them there
            // is expected; folders have no text to read.
            if (!entry.is_regular_file() || entry.path().extension() == ".ini") continue;
            const std::string text = text_file::read_all(entry.path().string());
            for (const std::string& secret : secrets)
                EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds a secret";
        }
}

// A call that finds every place for a waiting call taken waits the bound's time for one: a place
// given back meanwhile serves it; otherwise it is refused as busy without asking.
TEST_F(NodeConnector, CallsOverTheWaitingBoundWaitForAPlaceThenAreRefusedAsBusy) {
    // Shared by the three cases, so each compares the call count with the count it started from.
    NodeStandIn node(kSecrets);
    node.set_answers(answers(true, "TIMBRADO CORRECTO"));
    const struct {
        const char* name;
        // An upper limit, not a delay: the two minutes of the last case end when the place is
        // given back, while the 50 milliseconds run out in full.
        std::chrono::milliseconds place_wait;
        bool given_back;  // a place comes free while the call waits
        bool sent;
    } cases[] = {
        {"no wait", std::chrono::milliseconds(0), false, false},
        {"waited in vain", std::chrono::milliseconds(50), false, false},
        {"a place came free", std::chrono::minutes(2), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectorSettings settings = TServiceNodo::defaults(configuration());
        settings.channel = sibling_address("127.0.0.1", node.port(), "/D4T4");
        settings.clock = std::make_shared<TestPollClock>(kAnswers);
        settings.waiting_bound = runtime::WaitingBound{1};
        settings.waiting_bound.place_wait = c.place_wait;
        TServiceNodo nodo(settings, kSecrets);
        const std::size_t before = node.calls().size();
        // Takes the bound's single place before the call starts; otherwise the call could find it
        // free and not wait.
        testing::TakenPlaces held(settings.waiting_bound, 1);
        // Runs on its own thread because the call may wait for a place, and this thread has to
        // give one back meanwhile.
        auto timbre = std::async(std::launch::async, [&] { return nodo.TimbraXML(factura(), kLicencia, kPassword); });
        // It makes no difference whether the call is already waiting or has yet to start: it finds
        // the place free either way.
        if (c.given_back) held.give_one_back();
        const auto result = timbre.get();
        EXPECT_EQ(result.Accepted, c.sent);
        EXPECT_EQ(result.Mensaje, c.sent ? "TIMBRADO CORRECTO" : kOcupado);
        EXPECT_EQ(nodo.outcome(), c.sent ? RequestOutcome::answered : RequestOutcome::not_sent);
        EXPECT_EQ(node.calls().size(), before + (c.sent ? 1 : 0));
    }
}

TEST_F(NodeConnector, DefaultsPointAtTheConfiguredServerOnPort8000) {
    // `this->` is needed because the new variable already hides the method of the same name within
    // its own initialiser.
    const runtime::Configuration configuration = this->configuration();
    const ConnectorSettings defaults = TServiceNodo::defaults(configuration);
    EXPECT_EQ(defaults.channel.host, "127.0.0.1");
    EXPECT_EQ(defaults.channel.port, 8000);
    EXPECT_EQ(defaults.channel.path, "/D4T4");
    EXPECT_EQ(defaults.deadline / defaults.poll_interval, 61);
    // A missing key is written with its default, for the administrator to change.
    EXPECT_EQ(configuration.LeeINI("NodoServidor", ""), "127.0.0.1");

    configuration.EscribeINI("NodoServidor", "nodo.central.example");
    // The defaults are read from the configuration at each call, so the new server counts at once;
    // the record made earlier keeps the old host.
    EXPECT_EQ(TServiceNodo::defaults(configuration).channel.host, "nodo.central.example");
}

}  // namespace
}  // namespace zelvantas::connectors
