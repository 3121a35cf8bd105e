/*
 * Runs TBanorte against a FakeLibrary: make builds the object, AsignaParametros takes a request
 * from params, and EjecutaTransaccion sends the library name and value pairs and turns the
 * scripted reply into an answer. The tests compare the pairs sent, the answer, the chip tags read
 * and the log written, whose path is predictable because the clock is fixed and the folder
 * temporary. Number formatting, tag parsing and hexadecimal decoding are also tested directly,
 * with tables of inputs and results.
 */
#include <gtest/gtest.h>

#include "fake_library.hpp"
#include "payments/bank/operations/tbanorte.hpp"
#include "payments/bank/protocol/number_text.hpp"
#include "payments/bank/voucher/emv_tags.hpp"
#include "platform/system/text_file.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::payments::bank {
namespace {

using Pairs = std::vector<std::string>;

Pairs names_and_values(const NameValueList& list) {
    Pairs out;
    for (const auto& pair : list.pairs()) out.push_back(pair.name + "=" + pair.value.value_or("<none>"));
    return out;
}

class TBanorteTest : public ::testing::Test {
protected:
    // Constructing the object already selects the language in the library, so each call adds an
    // entry to library.languages and throws if language_failure is set. BancariaID matters to the
    // log tests: it ends the file's name, as in NoControl-000123_4567.txt.
    TBanorte make() {
        TBanorte banorte(library, "https://bank.example/InterredesSeguro", folder.path(), clock);
        banorte.MerchantID = "7001";
        banorte.TerminalID = "T1";
        banorte.Usuario = "u";
        banorte.Password = "secreto";
        banorte.Modo = "PRD";
        banorte.BancariaID = 4567;
        return banorte;
    }
    // The chip data is filled in for a magnetic-stripe entry as well, so a BANDA case shows that
    // TBanorte itself leaves EMV_TAGS out.
    LibraryZelvantas::Z_Gas_TParametrosBancaria params(std::string tipo, std::string entry = "BANDA") {
        LibraryZelvantas::Z_Gas_TParametrosBancaria p;
        p.TipoTransaccion = std::move(tipo);
        p.PosEntryMode = std::move(entry);
        p.Total = 150;
        p.Track2 = "4111111111111111=2512";
        p.EMVTags = "9F2608AABBCCDDEEFF0011950580000000000";
        p.NoControl = "000123";
        p.TramaID = 77;
        p.TurnoID = 3;
        p.Referencia = "REF9";
        p.Despachador = "ANA";
        return p;
    }

    FakeLibrary library;
    testing::TempFolder folder;
    // 5 March 2026, which gives the log folder 05032026: day, month, year.
    testing::FixedClock clock{CivilTime{2026, 3, 5, 9, 15, 2, 0}};
};

TEST_F(TBanorteTest, RequestPairsPerTransactionType) {
    // These eight pairs come first for each type, GET_KEY included; the cases list only what
    // follows them.
    const Pairs head = {"BANORTE_URL=https://bank.example/InterredesSeguro", "RESPONSE_LANGUAGE=EN",
                        "CUSTOMER_REF5=Tavrin", "MERCHANT_ID=7001", "TERMINAL_ID=T1", "USER=u", "PASSWORD=secreto",
                        "CONTROL_NUMBER=000123"};
    struct Case {
        std::string tipo, entry;
        Pairs tail;
    };
    // TurnoID 3 goes out as GROUP, TramaID 77 as CUSTOMER_REF4. Only the sale and the
    // pre-authorisation carry card data: the post-authorisation is entered as CHIP yet sends
    // neither tags nor track. An unknown type is still sent, with an empty command, and GET_KEY
    // has no MODE and carries Referencia as SELECTOR.
    const std::vector<Case> cases = {
        {"VENTA", "CHIP", {"CMD_TRANS=AUTH", "MODE=PRD", "EMV_TAGS=9F2608AABBCCDDEEFF0011950580000000000",
                           "ENTRY_MODE=CHIP", "TRACK2=4111111111111111=2512", "GROUP=3", "AMOUNT=150",
                           "CUSTOMER_REF4=77"}},
        {"PREAUTORIZACION", "BANDA", {"CMD_TRANS=PREAUTH", "MODE=PRD", "ENTRY_MODE=BANDA",
                                      "TRACK2=4111111111111111=2512", "GROUP=3", "AMOUNT=150", "CUSTOMER_REF4=77"}},
        {"POSTAUTORIZACION", "CHIP", {"CMD_TRANS=POSTAUTH", "MODE=PRD", "AMOUNT=150", "REFERENCE=REF9"}},
        {"DEVOLUCION", "BANDA", {"CMD_TRANS=REFUND", "MODE=PRD", "AMOUNT=150", "REFERENCE=REF9"}},
        {"CANCELACION", "BANDA", {"CMD_TRANS=VOID", "MODE=PRD", "REFERENCE=REF9"}},
        {"REVERSA", "BANDA", {"CMD_TRANS=REVERSAL", "MODE=PRD", "REFERENCE=REF9"}},
        {"OTRA", "BANDA", {"CMD_TRANS=", "MODE=PRD", "REFERENCE=REF9"}},
        {"GET_KEY", "CHIP", {"CMD_TRANS=GET_KEY", "SELECTOR=REF9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tipo);
        TBanorte banorte = make();
        // Each case has a new object but shares the library, so the request just sent is the last
        // in library.sent.
        banorte.AsignaParametros(params(c.tipo, c.entry));
        banorte.EjecutaTransaccion();
        Pairs expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(names_and_values(library.sent.back()), expected);
    }
    // The parentheses make this one "EN" per case: the language is selected once for each object,
    // not again for each transaction.
    EXPECT_EQ(library.languages, Pairs(cases.size(), "EN"));
}

TEST(GeneralNumber, AmountsAsTheGatewayTakesThem) {
    // At most 15 significant digits are kept, so 0.1 + 0.2 loses its rounding error and the 16
    // digits of 1234567890123456 are rounded and take an exponent. Small values stay in plain
    // notation down to 0.00001; 0.000001 becomes 1E-6.
    const std::vector<std::pair<double, std::string>> cases = {
        {150, "150"}, {150.5, "150.5"}, {0.1 + 0.2, "0.3"}, {0.00001, "0.00001"}, {0.000001, "1E-6"},
        {0.0000015, "1.5E-6"}, {123456789012345, "123456789012345"}, {1234567890123456, "1.23456789012346E15"},
        {-2.25, "-2.25"}, {0, "0"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(general_number(value), text) << value;
}

TEST(EmvTags, SplitsTheChipsDataIntoTheTable) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::pair<std::string, std::string>> expected;  // tag -> length + value
    };
    // A record is a tag, a length of two hexadecimal digits counting bytes, and the value: in the
    // first case 9F26 is followed by 08 and then 16 digits. The expected texts keep the length in
    // front. Reading stops at the length ZZ, where tag 50 stays empty but the earlier 4F is kept.
    const std::vector<Case> cases = {
        {"two records", "9F2608AABBCCDDEEFF0011950580000000000",
         {{"9F26", "08AABBCCDDEEFF0011"}, {"95", "058000000000"}}},
        {"a tag twice keeps the later value", "4F01AA4F02BBCC", {{"4F", "02BBCC"}}},
        {"lower case names nothing", "9f2601aa", {{"9F26", ""}}},
        {"an unknown one-byte tag is skipped", "DF0102AAAA4F01BB", {{"4F", "01BB"}}},
        {"an unknown two-byte tag is skipped", "9F4E02ABCD5A021234", {{"5A", "021234"}}},
        {"a bad length keeps what was read", "4F01AA50ZZ41", {{"4F", "01AA"}, {"50", ""}}},
        {"a short value takes what is left", "5003414243", {{"50", "03414243"}}},
        {"C1 is the secure table's last tag", "C10112", {{"C1", "0112"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmvTags tags;
        tags.InicializaTags();
        tags.LeeTagsEMV(c.text);
        for (const auto& [tag, value] : c.expected) EXPECT_EQ(tags.ObtenTag(tag, true), value) << tag;
    }
    // The plain table has no C1, unlike the default one used above, and BuscaTag answers 0 for it.
    // The 43 fixes the place of 9F53, so a tag inserted ahead of it fails this test.
    EmvTags plain(EmvTags::Table::plain);
    plain.InicializaTags();
    EXPECT_EQ(plain.BuscaTag("C1"), 0u);
    EXPECT_EQ(plain.BuscaTag("9F53"), 43u);
    EmvTags example;
    example.InicializaTags();
    example.LeeTagsEMV("9F2608AABBCCDDEEFF0011950580000000000");
    // With false, ObtenTag drops the two length digits (08 here) and gives the value alone. A tag
    // outside the table gives an empty text, the same as one that was not read.
    EXPECT_EQ(example.ObtenTag("9F26", false), "AABBCCDDEEFF0011");
    EXPECT_EQ(example.ObtenTag("XX", true), "");
}

// Digits are taken in pairs: the odd last digit of 41424 is dropped, the pair ZZ is skipped and
// decoding goes on, and the control character 0A becomes a question mark. Bytes above ASCII come
// out as UTF-8, so D1 gives two bytes.
TEST(EmvTags, HexToText) {
    EXPECT_EQ(HexATexto("414243"), "ABC");
    EXPECT_EQ(HexATexto("41424"), "AB");
    EXPECT_EQ(HexATexto("41ZZ43"), "AC");
    EXPECT_EQ(HexATexto("410A43"), "A?C");
    EXPECT_EQ(HexATexto("D1"), "\xc3\x91");  // Windows-1252 Ñ
}

TEST_F(TBanorteTest, AnApprovedChipSaleFillsTheAnswerAndTheTags) {
    library.answer = {{"PAYW_RESULT", "A"}, {"PAYW_CODE", "00"}, {"TEXT", "APROBADA"}, {"AUTH_CODE", "654321"},
                      {"REFERENCE", "R1"}, {"ISSUING_BANK", "BANCO"}, {"CARD_BRAND", "VISA"},
                      {"CARD_TYPE", "CREDITO"}, {"AUTH_RESULT", "OK"}, {"CONTROL_NUMBER", "000123"},
                      {"MERCHANT_ID", "7001"}, {"REFERRED_CARD", "4111111111111111"}};
    TBanorte banorte = make();
    banorte.AsignaParametros(params("VENTA", "CHIP"));
    const auto answer = banorte.EjecutaTransaccion();
    EXPECT_EQ(answer.PaywResult, "A");
    EXPECT_EQ(answer.AuthCode, "654321");
    EXPECT_EQ(answer.TextResult, "APROBADA");
    // The first six and last four digits stay; the six between them are masked.
    EXPECT_EQ(answer.Tarjeta, "411111******1111");
    EXPECT_EQ(banorte.Tags.ObtenTag("95", false), "8000000000");
}

// The answer is compared with a default one, so no field may be filled when the library is not
// called. The log is still written and ends at the heading of the reply, with no pairs below it.
TEST_F(TBanorteTest, DeclinedOfflineSendsNothingButReadsTheTags) {
    TBanorte banorte = make();
    auto p = params("VENTA", "CHIP");
    p.DeclinadaOffline = true;
    banorte.AsignaParametros(p);
    banorte.Bitacora = true;
    const auto answer = banorte.EjecutaTransaccion();
    EXPECT_TRUE(library.sent.empty());
    EXPECT_EQ(answer, LibraryZelvantas::Z_Bank_TBancariaRespuesta{});
    EXPECT_EQ(banorte.Tags.ObtenTag("9F26", false), "AABBCCDDEEFF0011");
    const std::string log = text_file::read_all(folder.file("Bitacoras/05032026/Bancaria/NoControl-000123_4567.txt"));
    EXPECT_TRUE(log.ends_with("\r\nPeticion Salida\r\n"));
}

// EjecutaTransaccion catches the library's EBanorte and returns result E with its message.
// Comparing whole answers shows that no other field is set.
TEST_F(TBanorteTest, ALibraryFailureIsAnAnswerOfItsOwn) {
    library.failure = "SIN CONEXION";
    TBanorte banorte = make();
    banorte.AsignaParametros(params("VENTA", "CHIP"));
    banorte.Bitacora = true;
    const auto answer = banorte.EjecutaTransaccion();
    LibraryZelvantas::Z_Bank_TBancariaRespuesta expected;
    expected.PaywResult = "E";
    expected.TextResult = "SIN CONEXION";
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(banorte.Tags.ObtenTag("9F26", false), "");  // not read
    EXPECT_TRUE(text_file::exists(folder.file("Bitacoras/05032026/Bancaria/NoControl-000123_4567.txt")));
}

// The language is selected during construction, outside the handling in EjecutaTransaccion, so
// here the caller gets the exception itself.
TEST_F(TBanorteTest, ALanguageFailureLeavesTheConstructor) {
    library.language_failure = "SIN PINPAD";
    EXPECT_THROW(make(), EBanorte);
}

TEST_F(TBanorteTest, TheLogMasksSecretsAndTruncatesTheReferredCard) {
    library.answer = {{"PAYW_RESULT", "A"}, {"REFERRED_CARD", "4111111111111111"}, {"TEXT", "Aprobada ñ"}};
    TBanorte banorte = make();
    auto p = params("VENTA", "CHIP");
    // The slashes become underscores in the file's name, giving .._x_1, so the control number
    // cannot lead out of the log folder. Inside the log it appears unchanged.
    p.NoControl = "../x/1";
    banorte.AsignaParametros(p);
    banorte.Bitacora = true;
    banorte.EjecutaTransaccion();
    // A secret is replaced by ten asterisks whatever its length: the seven-character password and
    // the longer track look alike. The pairs of the reply follow in the order the library gave
    // them.
    const std::string expected =
        "Peticion Entrada\r\n"
        "BANORTE_URL - https://bank.example/InterredesSeguro\r\n"
        "RESPONSE_LANGUAGE - EN\r\n"
        "CUSTOMER_REF5 - Tavrin\r\n"
        "MERCHANT_ID - 7001\r\n"
        "TERMINAL_ID - T1\r\n"
        "USER - u\r\n"
        "PASSWORD - * * * * * * * * * *\r\n"
        "CONTROL_NUMBER - ../x/1\r\n"
        "CMD_TRANS - AUTH\r\n"
        "MODE - PRD\r\n"
        "EMV_TAGS - * * * * * * * * * *\r\n"
        "ENTRY_MODE - CHIP\r\n"
        "TRACK2 - * * * * * * * * * *\r\n"
        "GROUP - 3\r\n"
        "AMOUNT - 150\r\n"
        "CUSTOMER_REF4 - 77\r\n"
        "\r\n"
        "Peticion Salida\r\n"
        "PAYW_RESULT - A\r\n"
        "REFERRED_CARD - 411111******1111\r\n"
        "TEXT - Aprobada ñ\r\n";
    EXPECT_EQ(text_file::read_all(folder.file("Bitacoras/05032026/Bancaria/NoControl-.._x_1_4567.txt")), expected);
}

}  // namespace
}  // namespace zelvantas::payments::bank
