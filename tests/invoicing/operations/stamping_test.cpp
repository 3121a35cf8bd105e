// The stamping operations over the wire against the node service's stand-in, on both databases:
// every refusal with its text, stamping an invoice again (accepted, refused, no answer), parallel
// stamps of one invoice, a recovered stamp replacing the invoice's file (and an answer without
// the document changing nothing), the balance of each CFDI issuer, the cancellation
// acknowledgment written byte for byte before it is recorded, the stamp columns of an unstamped
// invoice, and two servers on one database stamping an invoice once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "connectors/node/encrypted_channel.hpp"
#include "invoicing/invoice_test_support.hpp"
#include "invoicing/operations/electronic_invoice.hpp"
#include "platform/system/error.hpp"
#include "platform/system/text_file.hpp"
#include "support/driver_cases.hpp"
#include "support/eventually.hpp"
#include "support/own_proxy.hpp"
#include "support/taken_places.hpp"
#include "support/test_poll_clock.hpp"

namespace zelvantas::invoicing::stamping {
namespace {

using namespace testing::invoicing_rows;
using LibraryNodo::N_TAuth;
using testing::Behaviour;
using testing::NodeAnswers;

constexpr const char* kUUID = "6F0C1C2E-0000-4000-8000-000000000001";
constexpr const char* kSinConexion = "NO SE PUDO ESTABLECER CONEXION CON SERVICIO NODO";
constexpr const char* kOcupado = "SERVICIO NODO OCUPADO, INTENTE DE NUEVO";
constexpr const char* kSinDocumento = "ERROR: El servicio nodo no devolvió el documento timbrado";
constexpr const char* kDesconocido =
    "ERROR: RESULTADO DEL TIMBRADO DESCONOCIDO, CONCILIAR CON EL NODO: LA SOLICITUD LLEGO SIN RESPUESTA, SE "
    "CONSULTARA EL TIMBRE AL NODO ANTES DE ENVIARLA DE NUEVO";

NodeAnswers stamp_answer(bool accepted, const std::string& mensaje, const std::string& xml = "<cfdi:Comprobante/>") {
    NodeAnswers a;
    a.timbre->Auth = N_TAuth{0, mensaje, accepted, false};
    a.timbre->SelloSAT = "SELLO-SAT";
    a.timbre->NoCertificadoSAT = "30001000000400002495";
    a.timbre->SelloCFD = "SELLO-CFD";
    a.timbre->FechaTimbrado = 46188.5;  // 15-06-2026 12:00
    a.timbre->UUID = kUUID;
    a.timbre->XML = xml;
    a.timbre->CadenaTimbre = "||1.0|6F0C||";
    return a;
}

NodeAnswers acuse_answer(bool accepted, const std::string& mensaje, const std::string& xml) {
    NodeAnswers a;
    a.acuse->Auth = N_TAuth{0, mensaje, accepted, false};
    a.acuse->XML = xml;
    a.acuse->UUID = kUUID;
    return a;
}

// The node service's waits in virtual time: a pause lets an answer settle for long, unless the
// test made the stand-in hang, when the connector's whole wait passes at once.
class NodePollClock final : public remoting::PollClock {
public:
    void pause(std::chrono::milliseconds interval, const remoting::AsyncInterface& proxy) override {
        (hanging_ ? hangs_ : answers_).pause(interval, proxy);
    }
    std::chrono::steady_clock::time_point now() const override { return (hanging_ ? hangs_ : answers_).now(); }
    void set_hanging(bool hanging) { hanging_ = hanging; }

private:
    std::atomic<bool> hanging_{false};
    testing::TestPollClock answers_{std::chrono::seconds(30)};
    testing::TestPollClock hangs_{std::chrono::milliseconds(0)};
};

class Stamping : public testing::InvoicingTest {
protected:
    testing::ServerOptions options() const override {
        testing::ServerOptions options = InvoicingTest::options();
        options.prepare = [this, prepare = options.prepare](runtime::ServerEnvironment& environment) {
            prepare(environment);
            environment.siblings.node.poll_clock = clock_;
            // A call over the node's places is refused soon.
            environment.siblings.node.place_wait = std::chrono::milliseconds(20);
        };
        return options;
    }
    // The node service's calls from now on hang (released at once when the connector gives up).
    void hang() {
        clock_->set_hanging(true);
        node().script({.behaviour = Behaviour::hang});
    }
    void answer() {
        node().release();
        node().script({});
        clock_->set_hanging(false);
    }

    std::string column(int FacturaID, const std::string& name) const {
        const auto found = texts("SELECT " + name + " FROM Factura WHERE FacturaID = " + std::to_string(FacturaID));
        return found.empty() ? "<no row>" : found.front().front();
    }
    // A CFDI 3.2 invoice of series A, stored without a document.
    void store_cfdi(int FacturaID, int kind = 1) { store_invoice(FacturaID, kSerieA, "A", FacturaID, kind, 3.2); }
    void set(int FacturaID, const std::string& assignments) const {
        run("UPDATE Factura SET " + assignments + " WHERE FacturaID = " + std::to_string(FacturaID));
    }
    std::shared_ptr<NodePollClock> clock_ = std::make_shared<NodePollClock>();

    std::string acuse_file(int folio) const {
        return folder_.path() + "/xml/15062026/A-" + std::to_string(folio) + " AcuseCancelacion.xml";
    }
    std::size_t node_calls() { return node().received().size(); }
    // The calls the node service received from the `from`-th on.
    std::vector<testing::NodeCall> calls_since(std::size_t from) {
        const auto all = node().received();
        return {all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end()};
    }
    // A time `minutes` before the database's clock in UTC, as SQL.
    std::string database_minutes_ago(int minutes) const {
        const std::string m = std::to_string(minutes);
        return GetParam() == data::Driver::SQLite ? "strftime('%Y-%m-%d %H:%M:%f', 'now', '-" + m + " minutes')"
                                                  : "now() AT TIME ZONE 'UTC' - INTERVAL '" + m + " minutes'";
    }
    // The operations the node service received from the `from`-th call on.
    std::vector<std::string> operations_since(std::size_t from) {
        std::vector<std::string> operations;
        for (const auto& call : calls_since(from)) operations.push_back(call.operation);
        return operations;
    }
    // Stamps the invoice while the node service does not answer: its outcome is unknown.
    void stamp_without_answer(int FacturaID) {
        const std::size_t before = node_calls();
        hang();
        const auto respuesta = proxy().CFDI_TimbraFactura(FacturaID);
        answer();
        EXPECT_EQ(respuesta->Codigo, 1);
        EXPECT_EQ(respuesta->Mensaje, kDesconocido);
        // The released call is recorded once the stand-in lets it go.
        EXPECT_TRUE(testing::eventually([&] { return node_calls() > before; }));
    }
};

enum class Op { Timbra, Recupera, Acuse };

TEST_P(Stamping, EveryRefusalWithItsText) {
    NodeAnswers answers = stamp_answer(false, "TIMBRE NO ENCONTRADO");
    answers.acuse = acuse_answer(false, "ACUSE NO DISPONIBLE", "").acuse;
    node().set_answers(answers);
    store_invoice(901, kSerieB, "B", 901, 1, 2.2);
    store_cfdi(902);
    set(902, "Cancelada = 1");
    store_cfdi(903);
    set(903, std::string("UUID = '") + kUUID + "', SelloSAT = 'S'");
    store_cfdi(904);
    set(904, std::string("UUID = '") + kUUID + "', SelloSAT = 'S', Cancelada = 1, AcuseCancelacion = '<Acuse/>'");
    store_cfdi(905);
    set(905, "SelloSAT = 'S'");
    store_cfdi(906);
    set(906, std::string("UUID = '") + kUUID + "', SelloSAT = 'S', Cancelada = 1");
    store_cfdi(907);

    const struct {
        Op op;
        int FacturaID;
        const char* mensaje;
        int codigo;
        bool asks_node;
    } cases[] = {
        {Op::Timbra, 900, "ERROR: La factura no es un CFDI", 0, false},
        {Op::Recupera, 900, "ERROR: La factura no es un CFDI", 0, false},
        {Op::Acuse, 900, "ERROR: La factura no se encontro", 0, false},
        {Op::Timbra, 901, "ERROR: La factura no es un CFDI", 0, false},
        {Op::Recupera, 901, "ERROR: La factura no es un CFDI", 0, false},
        {Op::Acuse, 901, "ERROR: La factura no es un CFDI", 0, false},
        {Op::Timbra, 902, "ERROR: La factura esta cancelada.", 0, false},
        {Op::Recupera, 902, "ERROR: La factura esta cancelada.", 0, false},
        // The acknowledgment tests the stamp before the cancellation.
        {Op::Acuse, 902, "ERROR: La factura no se encuentra timbrada", 0, false},
        {Op::Timbra, 903, "ERROR: La factura ya se encuentra timbrada.", 0, false},
        {Op::Recupera, 903, "ERROR: La factura ya se encuentra timbrada.", 0, false},
        {Op::Acuse, 903, "ERROR: La factura no esta cancelada", 0, false},
        {Op::Acuse, 904, "ERROR: El acuse de cancelación ya existe", 0, false},
        {Op::Timbra, 905, "ERROR: La factura tiene sello SAT sin UUID; recupere el timbre", 0, false},
        // The node service's refusals, as it words them.
        {Op::Acuse, 906, "ACUSE NO DISPONIBLE", 0, true},
        {Op::Recupera, 907, "TIMBRE NO ENCONTRADO", 0, true},
        // Stamping again answers as the generation of the document does.
        {Op::Timbra, 907, "TIMBRE NO ENCONTRADO", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.op)) + " on " + std::to_string(c.FacturaID));
        const std::size_t before = node_calls();
        const auto respuesta = c.op == Op::Timbra     ? proxy().CFDI_TimbraFactura(c.FacturaID)
                               : c.op == Op::Recupera ? proxy().CFDI_RecuperaTimbre(c.FacturaID)
                                                      : proxy().CFDI_AcuseCancelacion(c.FacturaID);
        EXPECT_FALSE(respuesta->Accepted);
        EXPECT_EQ(respuesta->Codigo, c.codigo);
        EXPECT_EQ(respuesta->Mensaje, c.mensaje);
        EXPECT_EQ(node_calls(), before + (c.asks_node ? 1 : 0));
    }
    // Refusals change no stamp and write no acknowledgment.
    EXPECT_EQ(column(907, "UUID"), "");
    EXPECT_EQ(column(906, "AcuseCancelacion"), "");
    EXPECT_EQ(column(904, "AcuseCancelacion"), "<Acuse/>");
    EXPECT_FALSE(std::filesystem::exists(acuse_file(906)));

    // No issuer of CFDI 3.2 (nor a series of one): an empty list and the message in Auth.
    run("UPDATE FE_Serie SET SATVersion = 2.2");
    const auto saldo = proxy().CFDI_SaldoTimbres();
    EXPECT_FALSE(saldo->Auth->Accepted);
    EXPECT_EQ(saldo->Auth->Codigo, 0);
    EXPECT_EQ(saldo->Auth->Mensaje, "ERROR: NO HAY NINGUN EMISOR CFDI REGISTRADO");
    EXPECT_TRUE(saldo->Lista->empty());
}

TEST_P(Stamping, StampingAgainAcceptedRefusedOrUnanswered) {
    const struct {
        const char* name;
        NodeAnswers answers;
        bool hang;
        bool accepted;
        int codigo;
        const char* mensaje;
    } cases[] = {
        {"accepted", stamp_answer(true, "TIMBRADO"), false, true, 0, ""},
        {"refused", stamp_answer(false, "CFDI RECHAZADO"), false, false, 1, "CFDI RECHAZADO"},
        {"no answer", stamp_answer(true, "TIMBRADO"), true, false, 1, kDesconocido},
    };
    int id = 910;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node().set_answers(c.answers);
        store_cfdi(++id);
        if (c.hang) hang();
        const auto respuesta = proxy().CFDI_TimbraFactura(id);
        answer();
        EXPECT_EQ(respuesta->Accepted, c.accepted);
        EXPECT_EQ(respuesta->Codigo, c.codigo);
        EXPECT_EQ(respuesta->Mensaje, c.mensaje);
        // The sealed document is recorded and saved whatever the stamp's outcome.
        EXPECT_FALSE(column(id, "CadenaOriginal").empty());
        EXPECT_EQ(column(id, "UUID"), c.accepted ? kUUID : "");
        const std::string file = text_file::read_all(xml_file("A", id));
        EXPECT_EQ(file == "<cfdi:Comprobante/>", c.accepted);
    }
    // A second stamp of the stamped invoice is refused.
    EXPECT_EQ(proxy().CFDI_TimbraFactura(911)->Mensaje, "ERROR: La factura ya se encuentra timbrada.");

    // An invoice with IEPS crediting is built again with the key stored with it.
    node().set_answers(stamp_answer(false, "RECHAZADO"));
    store_cfdi(915, 6);
    set(915, "TAR = '617'");
    EXPECT_EQ(proxy().CFDI_TimbraFactura(915)->Codigo, 1);
    const auto sent = node().received();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().operation, "CFD_TimbraXML");
    EXPECT_NE(sent.back().factura.XML.find("TAR=\"617\""), std::string::npos);
}

// Callers stamping one invoice at once: the node service is asked once, the others are told the
// invoice is stamped.
TEST_P(Stamping, ParallelStampsOfOneInvoiceStampItOnce) {
    node().set_answers(stamp_answer(true, "TIMBRADO"));
    store_cfdi(930);
    const std::size_t before = node_calls();
    std::vector<LibraryZelvantas::Z_TRespuestaMensaje> answers(6);
    testing::all_at_once(server().port(), 6,
                         [&](auto& client, int i) { answers[i] = *client.CFDI_TimbraFactura(930); });
    int accepted = 0;
    for (const auto& a : answers) {
        if (a.Accepted) ++accepted;
        else EXPECT_EQ(a.Mensaje, "ERROR: La factura ya se encuentra timbrada.");
    }
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(node_calls(), before + 1);
    EXPECT_EQ(column(930, "UUID"), kUUID);
}

TEST_P(Stamping, RecoveredStampReplacesTheFile) {
    // First stamped and refused: the file holds the sealed document, the row no stamp.
    node().set_answers(stamp_answer(false, "RECHAZADO"));
    store_cfdi(920);
    ASSERT_EQ(proxy().CFDI_TimbraFactura(920)->Codigo, 1);
    const std::string sealed = text_file::read_all(xml_file("A", 920));
    ASSERT_NE(sealed.find("sello=\""), std::string::npos);

    // The node service does not answer: nothing changes.
    hang();
    auto respuesta = proxy().CFDI_RecuperaTimbre(920);
    answer();
    EXPECT_FALSE(respuesta->Accepted);
    EXPECT_EQ(respuesta->Mensaje, kSinConexion);
    EXPECT_EQ(text_file::read_all(xml_file("A", 920)), sealed);
    EXPECT_EQ(column(920, "UUID"), "");

    const std::string stamped = "<cfdi:Comprobante Nota=\"añejo\" Timbrado=\"1\"/>";
    node().set_answers(stamp_answer(true, "TIMBRE RECUPERADO", stamped));
    respuesta = proxy().CFDI_RecuperaTimbre(920);
    EXPECT_TRUE(respuesta->Accepted);
    EXPECT_EQ(respuesta->Codigo, 0);
    EXPECT_EQ(respuesta->Mensaje, "");
    EXPECT_EQ(text_file::read_all(xml_file("A", 920)), stamped);  // UTF-8
    EXPECT_EQ(column(920, "UUID"), kUUID);
    EXPECT_EQ(column(920, "SelloSAT"), "SELLO-SAT");
    EXPECT_EQ(column(920, "SelloCFD"), "SELLO-CFD");
    EXPECT_EQ(column(920, "NoCertificadoSAT"), "30001000000400002495");
    EXPECT_EQ(column(920, "CadenaTimbre"), "||1.0|6F0C||");
    EXPECT_EQ(column(920, "XML"), stamped);
    EXPECT_NEAR(dates("SELECT FechaTimbrado FROM Factura WHERE FacturaID = 920").at(0).at(0), 46188.5, 1e-6);
    const auto sent = node().received().back();
    EXPECT_EQ(sent.operation, "CFD_ObtenerTimbre");
    EXPECT_EQ(sent.factura.RFC, "EKU9003173C9");
    EXPECT_EQ(sent.factura.FacturaID, 920);
    EXPECT_EQ(sent.factura.Folio, 920);
    EXPECT_EQ(sent.factura.Serie, "A");
    EXPECT_EQ(sent.factura.XML, "");
    EXPECT_EQ(sent.account.Licencia, "LIC-7");

    // A seal of the tax authority without its UUID: the request is filled from the row as always
    // and the stamp goes to that invoice.
    store_cfdi(921);
    set(921, "SelloSAT = 'S'");
    EXPECT_TRUE(proxy().CFDI_RecuperaTimbre(921)->Accepted);
    EXPECT_EQ(node().received().back().factura.FacturaID, 921);
    EXPECT_EQ(node().received().back().factura.RFC, "EKU9003173C9");
    EXPECT_EQ(column(921, "UUID"), kUUID);
    EXPECT_EQ(text_file::read_all(xml_file("A", 921)), stamped);
}

TEST_P(Stamping, BalanceOfEveryCFDIIssuer) {
    run("INSERT INTO FE_RazonSocial (RazonSocialID, RFC, Nombre, SATVersion) VALUES (3, 'BBB010101BBB', 'CFD', 2.2)");
    run("UPDATE FE_RazonSocial SET SATVersion = 3.2 WHERE RazonSocialID IN (1, 2)");
    run("UPDATE FE_Serie SET SATVersion = 2.2 WHERE SerieID = 90");  // the fleet fixture's issuer: CFD
    NodeAnswers answers;
    answers.saldo_por_rfc["EKU9003173C9"] = LibraryNodo::N_CFD_RespuestaSaldo{N_TAuth{0, "OK", true, false}, 120};
    answers.saldo_por_rfc["AAA010101AAA"] =
        LibraryNodo::N_CFD_RespuestaSaldo{N_TAuth{0, "RFC NO REGISTRADO", false, false}, 0};
    node().set_answers(answers);
    const auto saldo = proxy().CFDI_SaldoTimbres();
    EXPECT_FALSE(saldo->Auth->Accepted);
    EXPECT_EQ(saldo->Auth->Codigo, 0);
    EXPECT_EQ(saldo->Auth->Mensaje, "");
    ASSERT_EQ(saldo->Lista->size(), 2u);
    const auto& first = *saldo->Lista->at(0);
    const auto& second = *saldo->Lista->at(1);
    EXPECT_EQ(first.ID, 0);
    EXPECT_EQ(first.RFC, "EKU9003173C9");
    EXPECT_EQ(first.Nombre, "");
    EXPECT_EQ(first.Saldo, 120);
    EXPECT_TRUE(first.Accepted);
    EXPECT_EQ(first.Mensaje, "OK");
    EXPECT_EQ(second.RFC, "AAA010101AAA");
    EXPECT_FALSE(second.Accepted);
    EXPECT_EQ(second.Mensaje, "RFC NO REGISTRADO");
    const auto sent = node().received();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& call : sent) {
        EXPECT_EQ(call.operation, "CFD_SaldoTimbres");
        EXPECT_EQ(call.factura.Fecha, 0);
        EXPECT_EQ(call.account.Password, "TOKEN-7");
    }
}

TEST_P(Stamping, AcknowledgmentWrittenThenRecorded) {
    // In Windows-1252 the "ó" is one byte, 0xF3: the file holds the bytes the node service sent.
    const std::string acuse = "<Acuse UUID=\"6F0C\"><Motivo>Cancelación</Motivo></Acuse>";
    const std::string bytes = "<Acuse UUID=\"6F0C\"><Motivo>Cancelaci\xF3n</Motivo></Acuse>";
    for (int id : {930, 931, 932}) {
        store_cfdi(id);
        set(id, std::string("UUID = '") + kUUID + "', SelloSAT = 'S', Cancelada = 1");
    }

    // Refused: nothing recorded, no file (no folder either).
    node().set_answers(acuse_answer(false, "NO DISPONIBLE", acuse));
    EXPECT_EQ(proxy().CFDI_AcuseCancelacion(930)->Mensaje, "NO DISPONIBLE");
    EXPECT_EQ(column(930, "AcuseCancelacion"), "");
    EXPECT_FALSE(std::filesystem::exists(folder_.path() + "/xml"));

    // Accepted: both folder levels made, the file written, then the row.
    node().set_answers(acuse_answer(true, "", acuse));
    auto respuesta = proxy().CFDI_AcuseCancelacion(930);
    EXPECT_TRUE(respuesta->Accepted);
    EXPECT_EQ(respuesta->Codigo, 0);
    EXPECT_EQ(respuesta->Mensaje, "");
    EXPECT_EQ(text_file::read_all(acuse_file(930)), bytes);
    EXPECT_EQ(column(930, "AcuseCancelacion"), acuse);
    const auto sent = node().received().back();
    EXPECT_EQ(sent.operation, "CFD_AcuseCancelacion");
    EXPECT_EQ(sent.factura.RFC, "EKU9003173C9");
    EXPECT_EQ(sent.factura.UUID, kUUID);
    EXPECT_EQ(sent.factura.FacturaID, 0);

    // A second call answers from the row without asking the node service.
    const std::size_t calls = node_calls();
    EXPECT_EQ(proxy().CFDI_AcuseCancelacion(930)->Mensaje, "ERROR: El acuse de cancelación ya existe");
    EXPECT_EQ(node_calls(), calls);

    // The file cannot be written (a folder stands in its place): the call fails, nothing is
    // recorded, no temporary file is left, and the next call fetches it again.
    std::filesystem::create_directories(acuse_file(931));
    EXPECT_THROW(proxy().CFDI_AcuseCancelacion(931), std::exception);
    EXPECT_EQ(column(931, "AcuseCancelacion"), "");
    std::filesystem::remove(acuse_file(931));
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() + "/xml/15062026"))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_TRUE(proxy().CFDI_AcuseCancelacion(931)->Accepted);
    EXPECT_EQ(text_file::read_all(acuse_file(931)), bytes);

    // An existing file is replaced.
    text_file::write_atomically(acuse_file(932), "old");
    EXPECT_TRUE(proxy().CFDI_AcuseCancelacion(932)->Accepted);
    EXPECT_EQ(text_file::read_all(acuse_file(932)), bytes);
}

// A recovery answered "accepted" without the stamped document: the sealed document stays the
// invoice's, on disk and in its row, and the caller is told.
TEST_P(Stamping, RecoveryWithoutDocumentChangesNothing) {
    node().set_answers(stamp_answer(false, "RECHAZADO"));
    store_cfdi(940);
    ASSERT_EQ(proxy().CFDI_TimbraFactura(940)->Codigo, 1);
    const std::string sealed = text_file::read_all(xml_file("A", 940));
    const std::string xml = column(940, "XML");
    ASSERT_FALSE(xml.empty());

    node().set_answers(stamp_answer(true, "TIMBRE RECUPERADO", ""));
    const auto respuesta = proxy().CFDI_RecuperaTimbre(940);
    EXPECT_FALSE(respuesta->Accepted);
    EXPECT_EQ(respuesta->Codigo, 0);
    EXPECT_EQ(respuesta->Mensaje, "ERROR: El servicio nodo no devolvió el documento timbrado");
    EXPECT_EQ(text_file::read_all(xml_file("A", 940)), sealed);
    EXPECT_EQ(column(940, "XML"), xml);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Factura WHERE FacturaID = 940 AND UUID IS NULL AND SelloSAT IS NULL"), 1);
}

// An invoice without a stamp has its stamp columns NULL: stored by the invoice writer, and after
// a stamp was refused.
TEST_P(Stamping, UnstampedInvoiceKeepsItsStampColumnsNull) {
    node().set_answers(stamp_answer(false, "RECHAZADO"));
    const auto recibo = proxy().FacturaCupon(116, kCliente, 1, 9, kSerieA, 1, 1, "");
    ASSERT_TRUE(recibo->Accepted) << recibo->Mensaje;
    store_cfdi(941);
    ASSERT_EQ(proxy().CFDI_TimbraFactura(941)->Codigo, 1);
    const std::string unstamped =
        "SELECT COUNT(*) FROM Factura WHERE UUID IS NULL AND SelloSAT IS NULL AND NoCertificadoSAT IS NULL "
        "AND SelloCFD IS NULL AND FechaTimbrado IS NULL AND CadenaTimbre IS NULL AND TimbrandoDesde IS NULL AND ";
    EXPECT_EQ(number(unstamped + "SerieID = 1 AND Folio = " + std::to_string(recibo->Fin)), 1);
    EXPECT_EQ(number(unstamped + "FacturaID = 941"), 1);
}

// Two servers on one database: while the node service holds the first server's stamp request for
// an invoice, the second server is told the invoice is being stamped, and the node service is
// asked once. A claim left by a server that stopped runs out; a younger one holds.
TEST_P(Stamping, TwoServersOnOneDatabaseStampAnInvoiceOnce) {
    testing::ServerOptions second_options = options();
    second_options.database = server().database();
    testing::RunningServer second(GetParam(), second_options);
    testing::OwnProxy second_client(second.port());

    node().set_answers(stamp_answer(true, "TIMBRADO"));
    store_cfdi(950);
    std::optional<LibraryZelvantas::Z_TRespuestaMensaje> meanwhile;
    std::atomic<bool> asked{false};  // the second server is asked once, from the first request
    node().on_call([&](const testing::NodeCall& call) {
        if (call.operation == "CFD_TimbraXML" && !asked.exchange(true))
            meanwhile = *second_client.proxy.CFDI_TimbraFactura(950);
    });
    const std::size_t before = node_calls();
    const auto first = proxy().CFDI_TimbraFactura(950);
    node().on_call({});
    EXPECT_TRUE(first->Accepted) << first->Mensaje;
    ASSERT_TRUE(meanwhile);
    EXPECT_FALSE(meanwhile->Accepted);
    EXPECT_EQ(meanwhile->Codigo, 2);
    EXPECT_EQ(meanwhile->Mensaje, "ERROR: La factura se encuentra en proceso de timbrado");
    EXPECT_EQ(node_calls(), before + 1);
    EXPECT_EQ(column(950, "UUID"), kUUID);
    EXPECT_EQ(number("SELECT COUNT(*) FROM Factura WHERE FacturaID = 950 AND TimbrandoDesde IS NULL"), 1);

    const struct {
        const char* name;
        int minutes_ago;
        bool stamped;
    } cases[] = {
        {"claim of a minute ago", 1, false},
        {"claim run out", 15, true},
    };
    int id = 950;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_cfdi(++id);
        // The claim's age is the database's: the servers' own clocks (the fixture's reads another
        // day) change nothing.
        set(id, "TimbrandoDesde = " + database_minutes_ago(c.minutes_ago));
        const auto respuesta = second_client.proxy.CFDI_TimbraFactura(id);
        EXPECT_EQ(respuesta->Accepted, c.stamped);
        EXPECT_EQ(column(id, "UUID"), c.stamped ? kUUID : "");
        if (!c.stamped) {
            EXPECT_EQ(respuesta->Mensaje, "ERROR: La factura se encuentra en proceso de timbrado");
        }
    }
}


// A stamp request that went out and got no answer: the document sent is kept; the next stamping
// asks the node service for the stamp first and, when it has none, sends the same bytes again.
TEST_P(Stamping, AfterAnUnknownOutcomeTheStampIsAskedForBeforeTheSameDocumentGoesAgain) {
    NodeAnswers ninguno = stamp_answer(false, "TIMBRE NO ENCONTRADO");
    const struct {
        const char* name;
        NodeAnswers recovery;  // the answer to the question for the stamp
        std::vector<std::string> operations;
    } cases[] = {
        {"the node service has the stamp", stamp_answer(true, "TIMBRADO", "<cfdi:Comprobante Timbrado=\"1\"/>"),
         {"CFD_ObtenerTimbre"}},
        {"it has none: the same document again", ninguno, {"CFD_ObtenerTimbre", "CFD_TimbraXML"}},
    };
    int id = 960;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_cfdi(++id);
        node().set_answers(stamp_answer(true, "TIMBRADO"));
        std::size_t before = node_calls();
        stamp_without_answer(id);
        const auto first = calls_since(before);
        ASSERT_EQ(first.size(), 1u);
        const std::string sent = first.front().factura.XML;
        EXPECT_EQ(column(id, "XMLEnviado"), sent);
        EXPECT_EQ(column(id, "UUID"), "");
        EXPECT_EQ(column(id, "TimbrandoDesde"), "");

        // Meanwhile it cannot be cancelled.
        const auto cancelacion = proxy().EliminaFactura(0, "", "", id);
        EXPECT_EQ(cancelacion->Codigo, 7);
        EXPECT_EQ(cancelacion->Mensaje,
                  "ERROR: El timbrado de la factura tiene resultado desconocido; timbrela de nuevo antes de cancelarla");
        EXPECT_EQ(column(id, "Cancelada"), "0");

        node().set_answers(c.recovery);
        node().on_call([&](const testing::NodeCall& call) {
            if (call.operation == "CFD_ObtenerTimbre") node().set_answers(stamp_answer(true, "TIMBRADO"));
        });
        before = node_calls();
        const auto respuesta = proxy().CFDI_TimbraFactura(id);
        node().on_call({});
        EXPECT_TRUE(respuesta->Accepted) << respuesta->Mensaje;
        const auto calls = calls_since(before);
        ASSERT_EQ(calls.size(), c.operations.size());
        for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].operation, c.operations[i]);
        EXPECT_EQ(calls.front().factura.Serie, "A");
        EXPECT_EQ(calls.front().factura.Folio, id);
        if (calls.size() == 2) {
            EXPECT_EQ(calls.back().factura.XML, sent);  // byte for byte, never sealed again
        }
        EXPECT_EQ(column(id, "UUID"), kUUID);
        EXPECT_EQ(column(id, "XMLEnviado"), "");
        EXPECT_EQ(text_file::read_all(xml_file("A", id)), c.recovery.timbre->Auth->Accepted
                                                               ? "<cfdi:Comprobante Timbrado=\"1\"/>"
                                                               : "<cfdi:Comprobante/>");
    }

    // The question itself unanswered: nothing is sent, the outcome stays unknown.
    store_cfdi(970);
    stamp_without_answer(970);
    const std::string sent = column(970, "XMLEnviado");
    const std::size_t before = node_calls();
    stamp_without_answer(970);
    const auto calls = calls_since(before);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.front().operation, "CFD_ObtenerTimbre");
    EXPECT_EQ(column(970, "XMLEnviado"), sent);
    // The same document refused settles nothing: it stays for a person to look at.
    node().set_answers(ninguno);
    EXPECT_EQ(proxy().CFDI_TimbraFactura(970)->Mensaje, "TIMBRE NO ENCONTRADO");
    EXPECT_EQ(calls_since(before).back().factura.XML, sent);
    EXPECT_EQ(column(970, "XMLEnviado"), sent);
}

// What a stamp request's answer says, and what it leaves, follows what became of the request: only
// one that reached the node service unanswered, or an acceptance without the stamped document,
// keeps the document as sent (then the next stamping asks for the stamp first); one that could not
// go out leaves the invoice as a refusal does. The sealed document stays in the row and the file.
TEST_P(Stamping, WhatAStampRequestLeavesFollowsWhatBecameOfIt) {
    const struct {
        const char* name;
        Behaviour behaviour;
        NodeAnswers answers;
        const char* mensaje;
        std::vector<std::string> next;  // what the next stamping asks
    } cases[] = {
        {"connection dropped after sending", Behaviour::drop, stamp_answer(true, "TIMBRADO"), kDesconocido,
         {"CFD_ObtenerTimbre"}},
        {"accepted without the stamped document", Behaviour::answer, stamp_answer(true, "TIMBRADO", ""),
         kSinDocumento, {"CFD_ObtenerTimbre"}},
    };
    int id = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_cfdi(++id);
        node().set_answers(c.answers);
        node().script({.behaviour = c.behaviour});
        const auto respuesta = proxy().CFDI_TimbraFactura(id);
        node().script({});
        EXPECT_FALSE(respuesta->Accepted);
        EXPECT_EQ(respuesta->Codigo, 1);
        EXPECT_EQ(respuesta->Mensaje, c.mensaje);
        const std::string sealed = column(id, "XML");
        EXPECT_NE(sealed.find("sello=\""), std::string::npos);
        EXPECT_NE(text_file::read_all(xml_file("A", id)).find("sello=\""), std::string::npos);
        EXPECT_TRUE(column(id, "XMLEnviado") == sealed);
        EXPECT_EQ(column(id, "UUID"), "");

        node().set_answers(stamp_answer(true, "TIMBRADO"));
        const std::size_t before = node_calls();
        EXPECT_TRUE(proxy().CFDI_TimbraFactura(id)->Accepted);
        EXPECT_EQ(operations_since(before), c.next);
        EXPECT_EQ(column(id, "UUID"), kUUID);
    }

    // Every place for a call waiting on the node service taken: stamping again is refused at once;
    // a new invoice's document is recorded with its stamp refused as busy. Both are stamped later
    // as if new.
    const runtime::SiblingEndpoint& nodo = server().environment().siblings.node;
    store_cfdi(1010);
    store_cfdi(1012);
    {
        const testing::TakenPlaces taken(runtime::WaitingBound{nodo.max_waiting, nodo.waiting}, nodo.max_waiting);
        const std::size_t before = node_calls();
        const auto respuesta = proxy().CFDI_TimbraFactura(1010);
        EXPECT_FALSE(respuesta->Accepted);
        EXPECT_EQ(respuesta->Mensaje, kOcupado);
        EXPECT_EQ(column(1010, "CadenaOriginal"), "");
        runtime::CallContext call = context();
        const auto generada = generation::GeneraFacturaElectronica(call, 1012, "");
        EXPECT_EQ(generada.Codigo, 1);
        EXPECT_EQ(generada.Mensaje, kOcupado);
        EXPECT_EQ(node_calls(), before);
    }
    EXPECT_FALSE(column(1012, "CadenaOriginal").empty());
    EXPECT_EQ(column(1012, "XMLEnviado"), "");
    for (const int factura : {1010, 1012}) {
        const std::size_t before = node_calls();
        EXPECT_TRUE(proxy().CFDI_TimbraFactura(factura)->Accepted);
        EXPECT_EQ(operations_since(before), std::vector<std::string>{"CFD_TimbraXML"});
    }

    // Nothing listening: the request never went out, so the invoice is free to be cancelled.
    store_cfdi(1011);
    node().stop();
    const auto respuesta = proxy().CFDI_TimbraFactura(1011);
    EXPECT_EQ(respuesta->Codigo, 1);
    EXPECT_EQ(respuesta->Mensaje, kSinConexion);
    EXPECT_EQ(column(1011, "XMLEnviado"), "");
    EXPECT_FALSE(column(1011, "CadenaOriginal").empty());
    EXPECT_EQ(proxy().EliminaFactura(0, "", "", 1011)->Codigo, 0);
}

// Once a stamp or cancellation request went out, every ending but the node service's own answer
// is an outcome nobody knows: a reply under another key, a reply cut in half, an error reply, no
// reply in time. The document sent is kept and the next call asks the node service what became of
// it (the stamp, the cancellation's acknowledgment) before anything goes again: the node service
// stamps, or cancels, one document, and the invoice records it.
TEST_P(Stamping, AReplyThatCannotBeReadIsAnUnknownOutcome) {
    auto& configuration = *server().environment().configuration;
    const std::string receive_key =
        configuration.LeeINI(connectors::node::kReceiveKeySetting, connectors::node::kDefaultReceiveKey);
    std::string other_key = receive_key;
    other_key[0] = other_key[0] == '1' ? '2' : '1';
    const struct {
        const char* name;
        std::function<void()> fail;
    } endings[] = {
        {"reply under another key",
         [&] { configuration.EscribeINI(connectors::node::kReceiveKeySetting, other_key); }},
        {"reply cut in half", [&] { node().script({.behaviour = Behaviour::garbled}); }},
        {"error reply (status 500)", [&] { node().script({.behaviour = Behaviour::error_reply}); }},
        {"no reply in time", [&] { hang(); }},
    };
    const auto recover = [&] {
        configuration.EscribeINI(connectors::node::kReceiveKeySetting, receive_key);
        answer();
    };
    // Every operation that reached the node service from the `from`-th on, answered or not.
    const auto reached_since = [&](std::size_t from) {
        const auto all = node().calls();
        std::vector<std::string> operations;
        for (std::size_t i = from; i < all.size(); ++i) operations.push_back(all[i].substr(all[i].find('.') + 1));
        return operations;
    };
    const std::string cancelacion_desconocida =
        "ERROR: RESULTADO DE LA CANCELACION ANTE EL SAT DESCONOCIDO, CONCILIAR CON EL NODO: SE CONSULTARA EL ACUSE "
        "AL NODO ANTES DE ENVIARLA DE NUEVO";
    NodeAnswers answers = stamp_answer(true, "TIMBRADO");
    answers.cancelacion->Auth = N_TAuth{0, "CANCELADO", true, false};
    answers.acuse->Auth = N_TAuth{0, "", true, false};
    answers.acuse->XML = "<Acuse/>";
    node().set_answers(answers);
    int id = 1030;
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        store_cfdi(++id);
        std::size_t before = node().calls().size();
        ending.fail();
        const auto stamp = proxy().CFDI_TimbraFactura(id);
        recover();
        EXPECT_EQ(stamp->Codigo, 1);
        EXPECT_EQ(stamp->Mensaje, kDesconocido);
        const std::string sent = column(id, "XMLEnviado");
        EXPECT_NE(sent.find("sello=\""), std::string::npos);
        EXPECT_EQ(column(id, "UUID"), "");

        const auto again = proxy().CFDI_TimbraFactura(id);
        EXPECT_TRUE(again->Accepted) << again->Mensaje;
        // One document went to the node service; the second call only asked for its stamp.
        EXPECT_EQ(reached_since(before), (std::vector<std::string>{"CFD_TimbraXML", "CFD_ObtenerTimbre"}));
        EXPECT_EQ(column(id, "UUID"), kUUID);
        EXPECT_EQ(column(id, "XMLEnviado"), "");

        before = node().calls().size();
        ending.fail();
        const auto cancellation = proxy().EliminaFactura(0, "", "", id);
        recover();
        EXPECT_EQ(cancellation->Codigo, 8);
        EXPECT_EQ(cancellation->Mensaje, cancelacion_desconocida);
        EXPECT_EQ(column(id, "Cancelada"), "0");

        const auto settled = proxy().EliminaFactura(0, "", "", id);
        EXPECT_EQ(settled->Codigo, 0) << settled->Mensaje;
        EXPECT_EQ(reached_since(before), (std::vector<std::string>{"CFD_CancelaTimbre2", "CFD_AcuseCancelacion"}));
        EXPECT_EQ(column(id, "Cancelada"), "1");
    }
}

// A cancellation while another caller's stamp request is out, on the same server or on a second
// one sharing the database, is refused: the stamp that arrives belongs to a live invoice.
TEST_P(Stamping, CancellingWhileTheStampIsOutIsRefused) {
    testing::ServerOptions second_options = options();
    second_options.database = server().database();
    testing::RunningServer second(GetParam(), second_options);
    testing::OwnProxy same_server(server().port());
    testing::OwnProxy second_server(second.port());
    const struct {
        const char* name;
        testing::OwnProxy& canceller;
    } cases[] = {{"one server", same_server}, {"two servers", second_server}};
    int id = 980;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_cfdi(++id);
        run("UPDATE Consumo SET Facturado = 1, FacturaID = " + std::to_string(id) + " WHERE ConsumoID = 1");
        node().set_answers(stamp_answer(true, "TIMBRADO"));
        std::optional<LibraryZelvantas::Z_TRespuestaMensaje> meanwhile;
        node().on_call([&](const testing::NodeCall& call) {
            if (call.operation == "CFD_TimbraXML" && !meanwhile) meanwhile = *c.canceller.proxy.EliminaFactura(0, "", "", id);
        });
        const auto stamped = proxy().CFDI_TimbraFactura(id);
        node().on_call({});
        EXPECT_TRUE(stamped->Accepted) << stamped->Mensaje;
        ASSERT_TRUE(meanwhile);
        EXPECT_EQ(meanwhile->Codigo, 6);
        EXPECT_EQ(meanwhile->Mensaje, "ERROR: La factura se encuentra en proceso de timbrado");
        EXPECT_EQ(column(id, "Cancelada"), "0");
        EXPECT_EQ(column(id, "UUID"), kUUID);
        EXPECT_EQ(number("SELECT COUNT(*) FROM Consumo WHERE ConsumoID = 1 AND FacturaID = " + std::to_string(id)), 1);
        // Once stamped, the cancellation goes to the node service.
        const std::size_t before = node_calls();
        proxy().EliminaFactura(0, "", "", id);
        ASSERT_EQ(calls_since(before).size(), 1u);
        EXPECT_EQ(calls_since(before).front().operation, "CFD_CancelaTimbre2");
    }

    // A cancelled invoice is never claimed: stamping it is refused before anything is sent.
    store_cfdi(990);
    EXPECT_EQ(proxy().EliminaFactura(0, "", "", 990)->Codigo, 0);
    const std::size_t before = node_calls();
    EXPECT_EQ(proxy().CFDI_TimbraFactura(990)->Mensaje, "ERROR: La factura esta cancelada.");
    EXPECT_EQ(node_calls(), before);
}

// A server killed (kill -9) while its stamp request is out: the document sent (with its original
// string and seal) and the claim were committed before the request went, so the invoice cannot be
// cancelled meanwhile, and once the claim has run out the next stamping asks the node service for
// the stamp instead of sending the document again; the recovered invoice has its seal columns.
TEST_P(Stamping, AServerKilledWhileTheRequestIsOutLeavesTheStampToBeAskedFor) {
    store_cfdi(1020);
    node().set_answers(stamp_answer(true, "TIMBRADO"));
    ASSERT_TRUE(killed_while_out("CFD_TimbraXML", [](auto& proxy) { proxy.CFDI_TimbraFactura(1020); }));
    const auto calls = node().received();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(column(1020, "XMLEnviado"), calls.front().factura.XML);
    EXPECT_NE(column(1020, "TimbrandoDesde"), "");

    testing::RunningServer restarted(GetParam(), on_the_same_database());
    testing::OwnProxy client(restarted.port());
    EXPECT_EQ(client.proxy.EliminaFactura(0, "", "", 1020)->Codigo, 6);
    EXPECT_EQ(client.proxy.CFDI_TimbraFactura(1020)->Mensaje, "ERROR: La factura se encuentra en proceso de timbrado");
    EXPECT_EQ(node_calls(), 1u);
    set(1020, "TimbrandoDesde = " + database_minutes_ago(15));
    EXPECT_TRUE(client.proxy.CFDI_TimbraFactura(1020)->Accepted);
    EXPECT_EQ(operations_since(1), std::vector<std::string>{"CFD_ObtenerTimbre"});
    EXPECT_EQ(column(1020, "UUID"), kUUID);
    // The recovered invoice has its original string, seal and certificate as a first stamp leaves them.
    for (const char* sealed : {"CadenaOriginal", "SelloDigital", "NoCertificado"})
        EXPECT_NE(column(1020, sealed), "") << sealed;
}

INSTANTIATE_TEST_SUITE_P(Drivers, Stamping, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::invoicing::stamping
