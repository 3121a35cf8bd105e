// The seal: its refusals in check order, each leaving the document as it was; the signature's
// digest by the document's year, its length by the key, and the certificate number.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "invoicing/cfd_test_support.hpp"
#include "invoicing/crypto/private_key.hpp"
#include "invoicing/crypto/x509_certificate.hpp"
#include "invoicing/document/cfd_builder.hpp"
#include "support/certificate_maker.hpp"
#include "support/shell.hpp"

namespace zelvantas::invoicing {
namespace {

using testing::FixedClock;
using testing::seal_set;

CivilTime local_time_of(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    // The date is taken as midnight UTC and then turned into local time. It is therefore the same
    // instant as a certificate date such as 20300101000000Z in whatever time zone the test runs.
    return to_local(sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}});
}

// A small CFDI 3.2 document dated `fecha`, with a certificate number and certificate the caller wrote.
void fill(TCFD& cfd, const std::string& fecha) {
    // Both certificate fields start with values that a seal has to replace. A refusal must leave
    // them as they are, and a success must overwrite them.
    cfd.Raiz.set_noCertificado("00000000000000000001");
    cfd.Raiz.set_certificado("CALLER");
    cfd.Raiz.set_fecha(fecha);
    cfd.Raiz.set_formaDePago("Pago en una sola exhibición");
    cfd.Raiz.set_subTotal("100.00");
    cfd.Raiz.set_total("116.00");
    cfd.Raiz.Emisor().set_rfc("AAA010101AAA");
    // The accented letters take two bytes each in UTF-8, so a signature over the text in another
    // encoding would not verify.
    cfd.Raiz.Emisor().set_nombre("Peña Ñandú");
}

// Both members hold Base64 text, the form in which Sella takes its arguments.
struct KeyPair {
    std::string certificate;
    std::string key;
};

// Loads the generated files and hands them back as Base64. A key that does not load is reported as
// a failure here, though the function still returns.
KeyPair made(const testing::CertificateRequest& request) {
    const testing::MadeCertificate& files = testing::made_certificate(request);
    crypto::TX509Certificate certificate;
    certificate.LoadFromFile(files.der);
    crypto::TPKCS8 key;
    EXPECT_TRUE(key.LoadFromFile(files.key_pem));
    return {certificate.AsBase64(), key.PrivateKeyBase64()};
}

TEST(SealTest, RefusalsInCheckOrderLeaveTheDocumentUnchanged) {
    const auto& eku = seal_set("EKU9003173C9");
    const auto& aaa = seal_set("AAA010101AAA_2021");
    const auto& expired = seal_set("CSD01_AAA010101AAA");
    const CivilTime future = local_time_of(2030, 1, 1);
    // These two certificates have their start or their end exactly at the fixed time. Both are
    // refused, so the time must lie strictly between the two dates.
    const KeyPair starts_now = made({.name = "starts_now", .start = "20300101000000Z", .end = "20320101000000Z"});
    const KeyPair ends_now = made({.name = "ends_now", .start = "20200101000000Z", .end = "20300101000000Z"});
    const KeyPair fiel = made({.name = "fiel", .extensions = "fiel"});
    // Rows with two faults show which check comes first: a bad certificate is reported before a
    // bad key, and an expired certificate before a key that belongs to another pair.
    const struct {
        const char* name;
        std::string certificate;
        std::string key;
        std::optional<CivilTime> now;  // the real clock when absent
        std::string message;
    } cases[] = {
        {"certificate not Base64", "%%%", eku.key_base64, {}, "Bad Base64 certificate encoding."},
        {"key not Base64, certificate first", "%%%", "%%%", {}, "Bad Base64 certificate encoding."},
        {"key not Base64", eku.certificate_base64, "QUJD", {}, "Bad Base64 Private Key encoding."},
        {"expired", expired.certificate_base64, expired.key_base64, {}, "Certificado fuera de vigencia"},
        {"expired before the key pair", expired.certificate_base64, eku.key_base64, {},
         "Certificado fuera de vigencia"},
        {"starts right now", starts_now.certificate, starts_now.key, future, "Certificado fuera de vigencia"},
        {"ends right now", ends_now.certificate, ends_now.key, future, "Certificado fuera de vigencia"},
        {"another pair's key", eku.certificate_base64, aaa.key_base64, {},
         "El Certificado y la Llave no se corresponden"},
        {"FIEL", fiel.certificate, fiel.key, {}, "El Certificado es una FIEL"},
    };
    // The refusals that come from an error leave their cause in the error log; the checks' own
    // answers leave none.
    std::vector<std::string> logged;
    const auto log = [&](std::string_view what, std::string_view cause) {
        logged.push_back(std::string(what) + " ( " + std::string(cause) + " )");
    };
    for (const auto& c : cases) {
        // The fixed clock is built for each row but used only where the row gives a time; the
        // empty value is never passed to the builder otherwise.
        FixedClock fixed(c.now.value_or(CivilTime{}));
        // The cast gives both branches of the choice the common type Clock.
        TCFD cfd(kCFDI32, c.now ? static_cast<const Clock&>(fixed) : system_clock());
        cfd.error_log = log;
        fill(cfd, "2026-05-01T10:00:00");
        // Taken after fill, so the comparison below covers the caller's certificate number and
        // certificate too.
        const std::string before = cfd.Texto();
        EXPECT_EQ(cfd.Sella(c.certificate, c.key), c.message) << c.name;
        EXPECT_EQ(cfd.Texto(), before) << c.name;
        EXPECT_FALSE(cfd.Raiz.has_attribute("sello")) << c.name;
    }

    // An original string that cannot be made answers with its error.
    TCFD cfd22(kCFD22);
    cfd22.error_log = log;
    // fill writes no anoAprobacion, which a CFD 2.2 string requires. The certificate and key are a
    // matching pair, so the refusal comes from making the string.
    fill(cfd22, "2026-05-01T10:00:00");
    const std::string before = cfd22.Texto();
    const std::string refused = cfd22.Sella(eku.certificate_base64, eku.key_base64);
    EXPECT_NE(refused.find("anoAprobacion"), std::string::npos);
    // The certificate fields are also as before, although this failure comes later than the checks
    // on certificate and key.
    EXPECT_EQ(cfd22.Texto(), before);
    // Four entries in order: the first three rows of the table and this last refusal. The other
    // six rows, refused for validity, key pair or kind, must have logged nothing.
    EXPECT_EQ(logged, (std::vector<std::string>{"TCFD.Sella ( Bad Base64 certificate encoding. )",
                                                "TCFD.Sella ( Bad Base64 certificate encoding. )",
                                                "TCFD.Sella ( Bad Base64 Private Key encoding. )",
                                                "TCFD.Sella ( " + refused + " )"}));
}

TEST(SealTest, SignsTheStringsUtf8BytesWithTheKeysLength) {
    // The clock is set for each certificate, since the third has expired by the real one. Validity
    // is measured against this clock and not the document's date, which is in 2015 for each row.
    const struct {
        const char* set;
        CivilTime now;
        std::size_t length;
    } cases[] = {
        {"EKU9003173C9", local_time_of(2026, 6, 1), 344},
        {"AAA010101AAA_2021", local_time_of(2026, 6, 1), 344},
        {"CSD01_AAA010101AAA", local_time_of(2015, 6, 1), 172},
    };
    for (const auto& c : cases) {
        const auto& set = seal_set(c.set);
        FixedClock clock(c.now);
        TCFD cfd(kCFDI32, clock);
        fill(cfd, "2015-05-01T10:00:00");
        ASSERT_EQ(cfd.Sella(set.certificate_base64, set.key_base64), "OK") << c.set;
        const std::string sello = cfd.Raiz.sello();
        EXPECT_EQ(sello.size(), c.length) << c.set;
        // The string is made again from the sealed document. That works because the seal, the
        // certificate and its number are not part of it, so it equals the string that was signed.
        // SHA1 follows from the year 2015.
        EXPECT_TRUE(testing::seal_verifies(cfd.GeneraCadenaOriginal(), sello, set.certificate_base64, EVP_sha1()));
        // The whole certificate replaces the "CALLER" text written by fill.
        EXPECT_EQ(cfd.Raiz.certificado(), set.certificate_base64);
    }
}

TEST(SealTest, DigestByYearAndCertificateNumberCheckedWithOpenssl) {
    const auto& set = seal_set("EKU9003173C9");
    testing::TempFolder folder;
    const std::string der = set.certificate_file;
    // openssl prints the serial number in hexadecimal after an equals sign. Each pair of digits is
    // the code of one character of the certificate number, so xxd turns "3330" into "30".
    const std::string serial = testing::checked_output(
        "openssl x509 -inform DER -in " + testing::shell_word(der) + " -noout -serial | cut -d= -f2 | xxd -r -p");
    testing::checked_output("openssl x509 -inform DER -in " + testing::shell_word(der) + " -noout -pubkey > " +
                            testing::shell_word(folder.file("pub.pem")));
    // The years on both sides of the change are tested through a whole document here, along with a
    // year that is not a number, which still gets a seal.
    const struct {
        const char* fecha;
        const char* digest;
    } cases[] = {
        {"2010-12-31T23:59:59", "-md5"},
        {"2011-01-01T00:00:00", "-sha1"},
        {"ABCD-01-01T00:00:00", "-md5"},
    };
    for (const auto& c : cases) {
        TCFD cfd(kCFDI32);
        fill(cfd, c.fecha);
        ASSERT_EQ(cfd.Sella(set.certificate_base64, set.key_base64), "OK");
        // The expected number comes from openssl and not from the project's own certificate class,
        // so a shared mistake in reading it would show.
        EXPECT_EQ(cfd.Raiz.noCertificado(), serial);
        std::ofstream(folder.file("cadena.txt"), std::ios::binary) << cfd.GeneraCadenaOriginal();
        // The seal is decoded before it is written, because openssl verifies raw bytes. Both files
        // are overwritten for each date and closed before the command runs.
        std::ofstream(folder.file("sello.bin"), std::ios::binary) << testing::base64_decode(cfd.Raiz.sello());
        const auto verify = testing::run_command("openssl dgst " + std::string(c.digest) + " -verify " +
                                                 testing::shell_word(folder.file("pub.pem")) + " -signature " +
                                                 testing::shell_word(folder.file("sello.bin")) + " " +
                                                 testing::shell_word(folder.file("cadena.txt")));
        // The check is on the printed answer, and openssl's error output is added to the message
        // to show why a signature failed.
        EXPECT_EQ(verify.output, "Verified OK\n") << c.fecha << verify.errors;
    }
}

}  // namespace
}  // namespace zelvantas::invoicing
