#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

#include "support/taken_places.hpp"
#include "payments/bank/protocol/bank_library.hpp"
#include "payments/bank/protocol/bank_settings.hpp"
#include "payments/bank/protocol/ebanorte.hpp"
#include "payments/bank/protocol/name_value_list.hpp"
#include "platform/system/error.hpp"
#include "standins/bank_bridge_standin.hpp"

namespace zelvantas::payments::bank {
namespace {

using remoting::RequestOutcome;
using testing::BankBridgeReply;
using testing::BankBridgeStandIn;

// BuscaValor gives an empty text both for a name without a value and for a name that is not there;
// only ObtenValor, by position, tells the absent value apart.
TEST(NameValueList, KeepsDuplicatesInOrderAndFindsTheFirstIgnoringCase) {
    NameValueList list;
    list.AgregaParametro("AMOUNT", "150");
    list.AgregaParametro("TRACK2", std::nullopt);
    list.AgregaParametro("amount", "151");
    ASSERT_EQ(list.ObtenCantidad(), 3u);
    EXPECT_EQ(list.ObtenNombre(2), "amount");
    EXPECT_EQ(list.ObtenValor(0), "150");
    EXPECT_FALSE(list.ObtenValor(1).has_value());
    EXPECT_EQ(list.BuscaValor("amount"), "150");
    EXPECT_EQ(list.BuscaValor("Track2"), "");
    EXPECT_EQ(list.BuscaValor("MISSING"), "");
    // Positions start at zero, so with three pairs 3 is the first one out of range.
    EXPECT_THROW(list.ObtenNombre(3), Error);
}

// A handler for Error does not catch a bank failure; callers have to catch EBanorte by its own
// type.
TEST(EBanorte, IsNotOneOfTheServersErrors) {
    static_assert(!std::is_base_of_v<Error, EBanorte>);
    EXPECT_EQ(EBanorte().Mensaje(), "");
}

class BridgeLibraryTest : public ::testing::Test {
protected:
    std::unique_ptr<BankLibrary> library(LibraryKind kind, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return make_bridge_library({bridge.address(), timeout, "", BankBridgeStandIn::kSecret}, kind);
    }
    // GoogleTest builds a new fixture for each test, so recorded requests and scripted replies do
    // not carry over.
    BankBridgeStandIn bridge;
};

TEST_F(BridgeLibraryTest, CallsOverTheWaitingBoundFailWithoutAsking) {
    const runtime::WaitingBound bound{2};
    // Takes both places of the bound, so the next call finds none left and must fail at once.
    testing::TakenPlaces held(bound, bound.max_waiting);
    auto secure = make_bridge_library({bridge.address(), std::chrono::seconds(10), "", BankBridgeStandIn::kSecret}, LibraryKind::secure, bound);
    NameValueList request, response;
    request.AgregaParametro("AMOUNT", "150");
    try {
        secure->cc_enviarTransaccion(request, response);
        // ADD_FAILURE lets the test go on, so the bridge and the count of places are still
        // checked.
        ADD_FAILURE() << "no failure";
    } catch (const EBanorte& e) {
        EXPECT_EQ(e.Mensaje(), "ERROR DE COMUNICACION CON EL BANCO: demasiadas llamadas en espera del banco");
    }
    EXPECT_TRUE(bridge.requests().empty());
    held.give_one_back();
    secure->cc_enviarTransaccion(request, response);
    EXPECT_EQ(bridge.requests().size(), 1u);
    EXPECT_EQ(*bound.waiting, 1);  // the call gave its place back; the test holds the other
}

TEST_F(BridgeLibraryTest, PinPadsSelectEnglishOnTheirOwnLibrary) {
    auto plain = library(LibraryKind::plain);
    auto secure = library(LibraryKind::secure);
    // Building a pad is what sends its language request, so the plain one comes first in the
    // record.
    Vx810 pad(*plain);
    Vx810Segura secure_pad(*secure);
    const auto requests = bridge.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/plain/language");
    EXPECT_EQ(requests[0].body, "EN");
    EXPECT_EQ(requests[1].target, "/v1/secure/language");
}

TEST_F(BridgeLibraryTest, ALanguageFailureLeavesTheConstructorWithTheLibrarysMessage) {
    bridge.script_language({.status = 500, .body = "PINPAD NO DISPONIBLE"});
    // Replies are used in the order scripted: the first constructor gets the text, the second an
    // empty body.
    bridge.script_language({.status = 500, .body = ""});
    auto secure = library(LibraryKind::secure);
    try {
        Vx810Segura pad(*secure);
        FAIL() << "no failure";
    } catch (const EBanorte& e) {
        EXPECT_EQ(e.Mensaje(), "PINPAD NO DISPONIBLE");
    }
    try {
        Vx810Segura pad(*secure);
        FAIL() << "no failure";
    } catch (const EBanorte& e) {
        // A status 500 is the library's own failure, so an empty body stays an empty message and
        // no communication text is put in its place.
        EXPECT_EQ(e.Mensaje(), "");
    }
}

TEST_F(BridgeLibraryTest, SendsThePairsInOrderEncodedAsWindows1252AndReadsTheAnswer) {
    // C3 B3 is valid UTF-8 and is kept. C9 followed by X is not, so that value is read as
    // Windows-1252, where C9 is É, and becomes C3 89.
    bridge.script_transaction(
        {.body = "PAYW_RESULT=D&TEXT=C%C3%B3digo%20inv%C3%A1lido&CARD_BRAND=M%C9XICO&FLAG&REFERENCE=a%2Bb%26c"});
    NameValueList request, response;
    request.AgregaParametro("MERCHANT_ID", "7001");
    // The two UTF-8 bytes of é leave as the single byte E9. The ampersand and the equals sign are
    // escaped because they would otherwise split the pair.
    request.AgregaParametro("USER", "caf\xc3\xa9 & co=1");  // "café & co=1"
    // An empty value keeps its equals sign, as in EMPTY=, while an absent one is sent as the bare
    // name NONE.
    request.AgregaParametro("EMPTY", "");
    request.AgregaParametro("NONE", std::nullopt);
    request.AgregaParametro("MERCHANT_ID", "-._~/+");
    auto secure = library(LibraryKind::secure);
    enviarTransaccion(*secure, request, response);
    ASSERT_EQ(bridge.transactions(),
              std::vector<std::string>{"MERCHANT_ID=7001&USER=caf%E9%20%26%20co%3D1&EMPTY=&NONE&MERCHANT_ID=-._~%2F%2B"});
    EXPECT_EQ(bridge.requests().back().target, "/v1/secure/transaction");
    ASSERT_EQ(response.ObtenCantidad(), 5u);
    // The literal is cut in two because the d of digo is a hexadecimal digit and would be taken
    // into the escape before it.
    EXPECT_EQ(response.BuscaValor("TEXT"), "C\xc3\xb3" "digo inv\xc3\xa1lido");  // UTF-8 as sent
    EXPECT_EQ(response.BuscaValor("CARD_BRAND"), "M\xc3\x89XICO");              // from Windows-1252
    // FLAG came without an equals sign, so it holds its position but has no value.
    EXPECT_FALSE(response.ObtenValor(3).has_value());
    EXPECT_EQ(response.BuscaValor("REFERENCE"), "a+b&c");
}

TEST_F(BridgeLibraryTest, ALibraryFailureCarriesItsMessage) {
    bridge.script_transaction({.status = 500, .body = "TRANSACCION NO PERMITIDA"});
    NameValueList request, response;
    auto plain = library(LibraryKind::plain);
    try {
        enviarTransaccion(*plain, request, response);
        FAIL() << "no failure";
    } catch (const EBanorte& e) {
        EXPECT_EQ(e.Mensaje(), "TRANSACCION NO PERMITIDA");
        // Status 500 counts as an answer from the library, unlike the 502 in the next test, which
        // leaves the outcome unknown.
        EXPECT_EQ(e.outcome(), RequestOutcome::answered);
    }
    EXPECT_EQ(bridge.requests().back().target, "/v1/plain/transaction");
    EXPECT_EQ(response.ObtenCantidad(), 0u);
}

TEST_F(BridgeLibraryTest, FailuresToReachTheBankAreCommunicationErrors) {
    // Once the bridge has the transaction, a failure leaves its outcome unknown: the bank may
    // have approved it.
    struct Case {
        const char* what;
        BankBridgeReply reply;
        std::string contains;
        RequestOutcome outcome;
    };
    constexpr auto answered = RequestOutcome::answered, unknown = RequestOutcome::sent_without_answer;
    // A 404 is a definite refusal. %ZZ is no valid escape, so that reply arrives but its result
    // cannot be read, which leaves the outcome as unknown as a dropped connection does.
    const std::vector<Case> cases = {
        {"refused", {.status = 404, .body = "x"}, "estado HTTP 404", answered},
        {"bad body", {.body = "PAYW_RESULT=%ZZ"}, "respuesta no valida", unknown},
        {"server error in between", {.status = 502, .body = "x"}, "estado HTTP 502", unknown},
        {"dropped", {.behaviour = BankBridgeReply::Behaviour::drop, .status = 200, .body = ""}, "failed", unknown},
        {"timeout", {.status = 200, .body = "", .delay = std::chrono::milliseconds(1500)}, "timed out", unknown},
    };
    // The limit of 400 ms is well under the 1500 ms delay of the timeout case. The cases share
    // this library, so it must stay usable after each failure.
    auto secure = library(LibraryKind::secure, std::chrono::milliseconds(400));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bridge.script_transaction(c.reply);
        NameValueList request, response;
        try {
            enviarTransaccion(*secure, request, response);
            ADD_FAILURE() << "no failure";
        } catch (const EBanorte& e) {
            EXPECT_TRUE(e.Mensaje().starts_with("ERROR DE COMUNICACION CON EL BANCO: ")) << e.Mensaje();
            EXPECT_NE(e.Mensaje().find(c.contains), std::string::npos) << e.Mensaje();
            EXPECT_EQ(e.outcome(), c.outcome);
        }
    }
}

TEST_F(BridgeLibraryTest, OnlyACallCarryingTheSecretReachesTheBridge) {
    const auto without = make_bridge_library({bridge.address(), std::chrono::seconds(10), "", ""}, LibraryKind::secure);
    const auto wrong = make_bridge_library({bridge.address(), std::chrono::seconds(10), "", "otro"}, LibraryKind::secure);
    for (auto* library : {without.get(), wrong.get()}) {
        try {
            Vx810Segura pad(*library);
            ADD_FAILURE() << "no failure";
        } catch (const EBanorte& e) {
            EXPECT_NE(e.Mensaje().find("estado HTTP 401"), std::string::npos) << e.Mensaje();
            // The pad only sends a language request, so even a refused call cannot have left a
            // charge behind.
            EXPECT_EQ(e.outcome(), RequestOutcome::not_sent);  // no transaction left
        }
    }
    EXPECT_EQ(bridge.refused().size(), 2u);
    EXPECT_TRUE(bridge.requests().empty());

    Vx810Segura pad(*library(LibraryKind::secure));
    EXPECT_EQ(bridge.requests().size(), 1u);
}

TEST(BridgeAddress, PlainHttpToAnotherMachineIsWarnedOf) {
    struct Case {
        const char* address;
        bool warned;
    };
    // The loopback forms and https give no warning. 127.example.com only looks like a loopback
    // address, so testing for the prefix 127. would not be enough. Text that is no address gives
    // no warning either.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:9100", false},    {"http://127.1.2.3:9100", false},   {"http://localhost:9100", false},
        {"http://LOCALHOST", false},         {"http://[::1]:9100", false},       {"https://10.0.0.5:9100", false},
        {"http://10.0.0.5:9100", true},      {"http://puente.example", true},    {"http://127.example.com", true},
        {"no es una direccion", false},
    };
    for (const Case& c : cases) {
        const auto warning = plain_bridge_warning(c.address);
        EXPECT_EQ(warning.has_value(), c.warned) << c.address;
        if (warning) {
            EXPECT_NE(warning->find(c.address), std::string::npos) << *warning;
        }
    }
}

TEST(BridgeLibrary, NoConnectionIsACommunicationError) {
    unsigned short closed_port = 0;
    {
        BankBridgeStandIn gone;  // a port that was just free
        closed_port = static_cast<unsigned short>(std::stoi(gone.address().substr(17)));
    }
    auto secure = make_bridge_library({"http://127.0.0.1:" + std::to_string(closed_port), std::chrono::seconds(5), "", ""},
                                      LibraryKind::secure);
    try {
        Vx810Segura pad(*secure);
        FAIL() << "no failure";
    } catch (const EBanorte& e) {
        EXPECT_TRUE(e.Mensaje().starts_with("ERROR DE COMUNICACION CON EL BANCO: ")) << e.Mensaje();
    }
}

}  // namespace
}  // namespace zelvantas::payments::bank
