/*
 * Checks the steps of sealing one by one, without an invoice: text replacement, Base64, the kind
 * of a certificate, the choice of digest and the signature itself. Replacement is compared with
 * fixed results and with a slow model that works pass by pass on random texts. Signatures and test
 * certificates go through command-line tools, so the tests need a shell with openssl and base64.
 * The signing test takes a key from its encrypted file through its Base64 form to a seal, which
 * openssl then verifies against the certificate's public key.
 */
#include "invoicing/document/seal_helpers.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>

#include "invoicing/crypto/private_key.hpp"
#include "invoicing/crypto/x509_certificate.hpp"
#include "platform/system/openssl_error.hpp"
#include "platform/system/text_file.hpp"
#include "support/certificate_maker.hpp"
#include "support/shell.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace zelvantas::invoicing {
namespace {

using testing::checked_output;
using testing::made_certificate;
using testing::run_command;
using testing::shell_word;
using testing::test_data_file;

TEST(ReemplazaTodoTest, ReplacesUntilNoOccurrenceIsLeft) {
    // The replacement comes first in the argument list and the pattern second. The passes repeat
    // on their own result: "aabb" loses its inner "ab", becomes "ab" and then nothing. The last
    // row shows why some pairs are replaced only once each: a pass over "aab" puts "ba" before the
    // match, giving "abaab", and deleting the first "ab" brings back "aab", so it would run for
    // ever.
    const struct {
        const char* nuevo;
        const char* viejo;
        const char* texto;
        const char* result;
    } cases[] = {
        {" ", "  ", "a     b", "a b"},
        {"|", " |", "a  |b", "a|b"},
        {"|", "| ", "a|   b", "a|b"},
        {" ", "\t", "a\t\tb", "a  b"},
        {" ", "  ", "  a  b  c  ", " a b c "},
        {"", "ab", "aabb", ""},       // each removal makes a new occurrence
        {"x", "", "texto", "texto"},  // an empty pattern is never found
        {"x", "zz", "texto", "texto"},
        {"", "", "", ""},
        {"aa", "a", "banana", "baanaanaa"},  // the replacement holds the pattern: once each
        {"b|", "|ab", "|a|ab", "|b|"},       // shorter replacement: the passes end
        // Each replacement makes a new occurrence in front of the old one: the passes would never
        // end, so each occurrence is replaced once.
        {"|ab", "b|", "b|b|", "|ab|ab"},
        {"|ab", "b|", "xbb|", "xb|ab"},
        {"ba", "ab", "aab", "aba"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReemplazaTodo(c.nuevo, c.viejo, c.texto), c.result)
            << "'" << c.viejo << "' -> '" << c.nuevo << "' in '" << c.texto << "'";
}

TEST(ReemplazaTodoTest, NormalisesAnOriginalStringAsTheBuilderDoes) {
    std::string text =
        "||3.2 |\t2017-03-21T08:17:31|  ingreso\r\n|Pago   en una | sola exhibicion ||";
    // The order matters. Tabs and line ends become blanks first, so that those beside a bar are
    // caught by the two bar steps; runs of blanks are shrunk last. Here the carriage return and
    // line feed after "ingreso" become two blanks and vanish before the bar.
    for (auto [nuevo, viejo] :
         {std::pair{" ", "\t"}, {" ", "\n"}, {" ", "\r"}, {"|", " |"}, {"|", "| "}, {" ", "  "}})
        text = ReemplazaTodo(nuevo, viejo, text);
    // The string is treated as a whole, so the bar inside "una | sola" loses its blanks just as a
    // separator does.
    EXPECT_EQ(text, "||3.2|2017-03-21T08:17:31|ingreso|Pago en una|sola exhibicion||");
}

TEST(ReemplazaTodoTest, LongRunsShrinkToOneBlank) {
    // The run of blanks takes 199999 replacements, each removing one blank, so a method that
    // starts again from the beginning each time would be very slow. The bars check that a long
    // tail without matches comes through unchanged.
    const std::string text = "a" + std::string(200000, ' ') + "b" + std::string(100000, '|');
    EXPECT_EQ(ReemplazaTodo(" ", "  ", text), "a b" + std::string(100000, '|'));
}

// The passes as written: put `nuevo` in front of the first occurrence, then delete the first
// occurrence of the changed text; empty when the passes do not end soon.
std::optional<std::string> pass_by_pass(const std::string& nuevo, const std::string& viejo,
                                        std::string text) {
    // The texts compared are at most 12 characters long, so 200 passes without an end are taken as
    // passes that never end.
    for (int passes = 0; passes < 200; ++passes) {
        const auto at = text.find(viejo);
        if (at == std::string::npos) return text;
        text.insert(at, nuevo);
        // The first occurrence may be a new one made by the insertion. With "b|" for "|ab", the
        // text "|a|ab" becomes "|ab||ab", loses its first three characters and is "||ab"; the next
        // pass gives "|b||ab" and then "|b|". The search cannot fail, because the insertion goes
        // in front of the old occurrence and leaves it whole.
        text.erase(text.find(viejo), viejo.size());
    }
    return std::nullopt;
}

TEST(ReemplazaTodoTest, AgreesWithThePassesOnSmallTexts) {
    // The seed is fixed, so each run draws the same texts and a failure can be repeated.
    std::mt19937 random(20170509);
    // Gives a word of 0 to max characters from an alphabet of four, small enough for patterns to
    // occur often in the texts.
    auto word = [&](std::size_t max) {
        std::string w(random() % (max + 1), ' ');
        for (char& c : w) c = "ab |"[random() % 4];
        return w;
    };
    int compared = 0;
    while (compared < 5000) {
        const std::string viejo = word(3), nuevo = word(2), text = word(12);
        // An empty pattern is never found by the function, and a replacement that holds its
        // pattern makes the passes endless. The table above covers both, so they are not drawn
        // into this comparison.
        if (viejo.empty() || nuevo.find(viejo) != std::string::npos) continue;
        const auto expected = pass_by_pass(nuevo, viejo, text);
        // Draws whose passes do not end are skipped and not counted, so 5000 real comparisons are
        // made.
        if (!expected) continue;
        ASSERT_EQ(ReemplazaTodo(nuevo, viejo, text), *expected)
            << "'" << viejo << "' -> '" << nuevo << "' in '" << text << "'";
        ++compared;
    }
}

TEST(BytesABase64Test, IsStandardBase64) {
    // The lengths cover no padding, one sign and two. The last input begins with a zero byte, so
    // its length is given: built from the bare literal it would be empty. Its result also contains
    // both "/" and "+".
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},        {"a", "YQ=="},          {"ab", "YWI="},
        {"abc", "YWJj"}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe\x01", 4), "AP/+AQ=="},
    };
    for (const auto& c : cases) EXPECT_EQ(BytesABase64(c.bytes), c.text);
}

// Gives the certificate as one unbroken line of Base64, without PEM header or line ends, which is
// the form TipoCertificado reads.
std::string body_of(const testing::MadeCertificate& made) {
    return checked_output("base64 -w0 " + shell_word(made.der));
}

TEST(TipoCertificadoTest, ScoresKeyUsageAndPurposes) {
    // Key usage and purposes each give at most one point to one of the two kinds, and a tie is not
    // determined. Absent purposes count for the CSD: "fiel_usage_only" has a FIEL's key usage but
    // no purposes, which makes 1 to 1.
    const struct {
        const char* extensions;
        std::uint8_t kind;
    } cases[] = {
        {"csd", kCertificadoCSD},                        // 0xC0, no purposes: 2 to 0
        {"no_usage", kCertificadoCSD},                   // no purposes: 1 to 0
        {"fiel", kCertificadoFIEL},                      // 0xD8 and client authentication: 2 to 0
        {"fiel_e8", kCertificadoFIEL},                   // 0xE8 and client authentication
        {"fiel_usage_only", kCertificadoNoDeterminado},  // 1 to 1
        {"csd_with_client_auth", kCertificadoNoDeterminado},  // 1 to 1
        {"odd_purposes", kCertificadoNoDeterminado},          // 0 to 0
    };
    for (const auto& c : cases) {
        const auto& made = made_certificate({std::string("kind_") + c.extensions, c.extensions,
                                             "20200101000000Z", "20991231000000Z", "01", 1024});
        EXPECT_EQ(TipoCertificado(body_of(made)), c.kind) << c.extensions;
    }
    EXPECT_EQ(TipoCertificado(checked_output(
                  "base64 -w0 " + shell_word(test_data_file("csd/EKU9003173C9/EKU9003173C9.cer")))),
              kCertificadoCSD);
    // An unreadable certificate is not determined, and the cause goes to the error log.
    for (const char* text : {"", "no es un certificado", "MIIB"}) {
        std::vector<std::string> logged;
        EXPECT_EQ(TipoCertificado(text, [&](std::string_view what, std::string_view cause) {
                      logged.push_back(std::string(what) + " ( " + std::string(cause) + " )");
                  }),
                  kCertificadoNoDeterminado);
        // Exactly one entry is expected for each text, and the assertion stops the test before the
        // first entry is read from an empty list.
        ASSERT_EQ(logged.size(), 1u) << text;
        // Searching backwards from position 0 tests the start of the entry only; the cause after
        // it is left open.
        EXPECT_EQ(logged[0].rfind("TipoCertificado ( ", 0), 0u) << logged[0];
    }
}

TEST(SealDigestTest, ChoosesByTheDocumentsYear) {
    // The first four characters are read as a year: below 2011 gives MD5, from 2011 on SHA1. A
    // text that is too short or whose year is not a number falls back to MD5 instead of failing.
    const struct {
        const char* fecha;
        SealDigest digest;
    } cases[] = {
        {"2010-12-31T23:59:59", SealDigest::MD5},
        {"2011-01-01T00:00:00", SealDigest::SHA1},
        {"2017-03-21T08:17:31", SealDigest::SHA1},
        {"ABCD-01-01T00:00:00", SealDigest::MD5},
        {"", SealDigest::MD5},
        {"201", SealDigest::MD5},
        {"20x1-01-01", SealDigest::MD5},
    };
    for (const auto& c : cases) EXPECT_EQ(seal_digest(c.fecha), c.digest) << c.fecha;
}

// Seals made here, checked by the openssl tool with the certificate's public key.
class SealTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SealTest, VerifiesWithTheOpensslTool) {
    const std::string folder = test_data_file(std::string("csd/") + GetParam());
    // In two of the folders the files bear the folder's name; the 2021 one names them differently.
    const std::string base =
        folder + "/" + (std::string(GetParam()) == "AAA010101AAA_2021" ? "emisor2021" : GetParam());
    crypto::TPKCS8 opened;
    ASSERT_TRUE(opened.LoadFromDER(text_file::read_all(base + ".key"),
                                   text_file::read_all(folder + "/password.txt")));
    // The builder receives the key as its Base64 body, as the invoice object keeps it.
    crypto::TPKCS8 key;
    // A second key object is loaded from the Base64 body, so the signing below uses that form and
    // not the object opened with the password.
    key.LoadFromBase64(opened.PrivateKeyBase64());
    crypto::TX509Certificate cert;
    cert.LoadFromFile(base + ".cer");
    // A signature is as long as the key's modulus: 256 bytes make 344 Base64 characters and 128
    // bytes make 172. The length of the public key tells the two sizes apart.
    const std::size_t seal_length = cert.PublicKeyBase64().size() > 300 ? 344 : 172;

    testing::TempFolder work;
    const std::string original =
        "||3.2|2017-03-21T08:17:31|ingreso|Módulo de embarque serie A-6743-Ñ|35000.00||";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before openssl reads it. The same holds for the seal files below.
    std::ofstream(work.file("cadena.txt"), std::ios::binary) << original;
    checked_output("openssl x509 -inform DER -in " + shell_word(base + ".cer") +
                   " -noout -pubkey -out " + shell_word(work.file("pub.pem")));
    for (auto [digest, option] :
         {std::pair{SealDigest::SHA1, "-sha1"}, {SealDigest::MD5, "-md5"}}) {
        SCOPED_TRACE(option);
        const std::string seal = seal_base64(key, original, digest);
        EXPECT_EQ(seal.size(), seal_length);
        std::ofstream(work.file("sello.b64"), std::ios::binary) << seal;
        // The openssl tool expects the raw signature bytes, so the Base64 seal is decoded to a
        // second file first.
        checked_output("base64 -d " + shell_word(work.file("sello.b64")) + " > " +
                       shell_word(work.file("sello.bin")));
        const auto verified = run_command("openssl dgst " + std::string(option) + " -verify " +
                                          shell_word(work.file("pub.pem")) + " -signature " +
                                          shell_word(work.file("sello.bin")) + " " +
                                          shell_word(work.file("cadena.txt")));
        EXPECT_EQ(verified.status, 0) << verified.output;
        EXPECT_EQ(verified.output, "Verified OK\n");
        // A seal over other text does not verify.
        const std::string other = seal_base64(key, original + " ", digest);
        // The seal file is overwritten while cadena.txt keeps the original text, so the signature
        // now belongs to a string that is one blank longer.
        std::ofstream(work.file("sello.b64"), std::ios::binary) << other;
        checked_output("base64 -d " + shell_word(work.file("sello.b64")) + " > " +
                       shell_word(work.file("sello.bin")));
        EXPECT_NE(run_command("openssl dgst " + std::string(option) + " -verify " +
                              shell_word(work.file("pub.pem")) + " -signature " +
                              shell_word(work.file("sello.bin")) + " " +
                              shell_word(work.file("cadena.txt")))
                      .status,
                  0);
    }
}

INSTANTIATE_TEST_SUITE_P(TestCertificates, SealTest,
                         ::testing::Values("EKU9003173C9", "AAA010101AAA_2021",
                                           "CSD01_AAA010101AAA"));

TEST(SealTest, NeedsAKey) {
    crypto::TPKCS8 empty;
    try {
        // FAIL is reached only if sealing returns without an exception. An exception of another
        // type is not caught here and fails the test as well.
        seal_base64(empty, "||a||", SealDigest::SHA1);
        FAIL() << "sealed without a key";
    } catch (const EOpenSSL& e) {
        EXPECT_STREQ(e.what(), "No private key loaded.");
    }
}

}  // namespace
}  // namespace zelvantas::invoicing
