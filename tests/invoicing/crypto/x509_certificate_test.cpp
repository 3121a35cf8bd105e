/*
 * Checks what the certificate wrapper reads from files, Base64, DER bytes and PKCS#12, and what it
 * then reports: serial, validity, usages, names and public key. Expected values come from stored
 * certificates, from tables, or from the openssl and base64 tools run on the same file. Validity
 * is reported in local time, so tests that look at it first fix the time zone with a TimeZone
 * object. Error texts are compared through error_of, and a failed load must leave the wrapper as
 * it was, whether empty or holding an earlier certificate.
 */
#include "invoicing/crypto/x509_certificate.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <thread>
#include <vector>

#include "platform/system/ole_date.hpp"
#include "platform/system/openssl_error.hpp"
#include "platform/system/text_file.hpp"
#include "support/certificate_maker.hpp"
#include "support/shell.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"
#include "support/time_zone.hpp"

namespace zelvantas::invoicing::crypto {
namespace {

using testing::checked_output;
using testing::made_certificate;
using testing::shell_word;
using testing::test_data_file;

// The certificate's file as one line of Base64, made by the coreutils tool.
std::string base64_of_file(const std::string& path) {
    // Without -w0 the tool breaks its output every 76 characters, and the comparison with AsBase64
    // would fail on the line feeds.
    return checked_output("base64 -w0 " + shell_word(path));
}

// Turns a thrown EOpenSSL into its message so that a test can compare it in one line. An action
// that succeeds gives "no error", which then shows up as a mismatch; an exception of another type
// passes through and fails the test. The message is copied into the returned string before the
// exception object goes away.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const EOpenSSL& e) {
        return e.what();
    }
    return "no error";
}

struct SharedCertificate {
    const char* file;
    const char* serial;
    CivilTime not_before;  // local time in CST6
    CivilTime not_after;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing case would be shown as raw bytes instead of its file name.
void PrintTo(const SharedCertificate& c, std::ostream* out) { *out << c.file; }

class SharedCertificateTest : public ::testing::TestWithParam<SharedCertificate> {
protected:
    // As a member it is set up before each test body and lasts until the body ends. CST6 is six
    // hours behind UTC with no summer time, so the expected times don't depend on the machine's
    // own zone.
    testing::TimeZone zone_{"CST6"};
};

TEST_P(SharedCertificateTest, ReadsWhatTheInvoiceNeeds) {
    const SharedCertificate& c = GetParam();
    const std::string path = test_data_file(c.file);
    TX509Certificate cert;
    cert.LoadFromFile(path);
    EXPECT_EQ(cert.SerialNumber(), c.serial);
    // The date travels as a floating-point day number, so converting it back must land on the
    // exact second, not merely the same day.
    EXPECT_EQ(from_ole_date(cert.NotBefore()), c.not_before);
    EXPECT_EQ(from_ole_date(cert.NotAfter()), c.not_after);
    EXPECT_EQ(cert.KeyUsage(), 0xC0);
    EXPECT_EQ(cert.ExtendedKeyUsage(), "");
    EXPECT_EQ(cert.AsBase64(), base64_of_file(path));

    // The exported text must load into a second wrapper and come out unchanged, which shows that
    // the export is complete.
    TX509Certificate again;
    again.LoadFromBase64(cert.AsBase64());
    EXPECT_EQ(again.AsBase64(), cert.AsBase64());
    EXPECT_EQ(again.SerialNumber(), c.serial);

    // The public key text is what `openssl x509 -pubkey` prints, without armour and line feeds.
    std::string pem =
        checked_output("openssl x509 -inform DER -in " + shell_word(path) + " -noout -pubkey");
    std::erase(pem, '\n');
    // The armour is added to the wrapper's text rather than cut from the tool's, so the labels and
    // both ends are compared as well.
    EXPECT_EQ("-----BEGIN PUBLIC KEY-----" + cert.PublicKeyBase64() + "-----END PUBLIC KEY-----",
              pem);
}

INSTANTIATE_TEST_SUITE_P(TestCertificates, SharedCertificateTest,
                         ::testing::Values(SharedCertificate{"csd/EKU9003173C9/EKU9003173C9.cer",
                                                             "30001000000500003416",
                                                             {2023, 5, 18, 5, 43, 51},
                                                             {2027, 5, 18, 5, 43, 51}},
                                           SharedCertificate{"csd/AAA010101AAA_2021/emisor2021.cer",
                                                             "30001000000300023708",
                                                             {2021, 12, 6, 18, 0, 1},
                                                             {2028, 12, 6, 18, 0, 1}},
                                           SharedCertificate{
                                               "csd/CSD01_AAA010101AAA/CSD01_AAA010101AAA.cer",
                                               "20001000000200001428",
                                               {2013, 5, 7, 10, 1, 29},
                                               {2017, 5, 7, 10, 1, 29}}));

// Files of one certificate in every form the file reader knows.
class CertificateFileTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, since each openssl call starts a process. The tests only read
    // these files; one that changed them would disturb the others.
    static void SetUpTestSuite() {
        // Must come first: file() dereferences folder_, which is null until here.
        folder_ = new testing::TempFolder;
        const auto& made = made_certificate({"forms"});
        const std::string in =
            " -in " + shell_word(made.pem) + " -inkey " + shell_word(made.key_pem);
        checked_output("cp " + shell_word(made.der) + " " + shell_word(file("cert.der")));
        checked_output("cp " + shell_word(made.pem) + " " + shell_word(file("cert.pem")));
        checked_output("openssl pkcs12 -export" + in + " -passout pass: -out " +
                       shell_word(file("open.p12")));
        checked_output("openssl pkcs12 -export -legacy" + in + " -passout pass: -out " +
                       shell_word(file("legacy.p12")));
        // Same content as open.p12 but with a pass phrase. LoadFromFile is given no password, so
        // this file has to be refused.
        checked_output("openssl pkcs12 -export" + in + " -passout pass:secreto -out " +
                       shell_word(file("locked.p12")));
        checked_output("cp " + shell_word(made.key_pem) + " " + shell_word(file("key.pem")));
        // The container differs from file to file, but the certificate inside is the same, so one
        // expected text serves every readable form.
        expected_ = base64_of_file(made.der);
    }
    static void TearDownTestSuite() { delete folder_; }
    static std::string file(const std::string& name) { return folder_->file(name); }

    static testing::TempFolder* folder_;
    static std::string expected_;
};
// Static members need a definition outside the class. The pointer starts null, and SetUpTestSuite
// fills it before the first test.
testing::TempFolder* CertificateFileTest::folder_ = nullptr;
std::string CertificateFileTest::expected_;

TEST_F(CertificateFileTest, ReadsEachFormatItIsAskedFor) {
    const std::string unreadable = "Unable to read certificate from file ";
    // Format 0 reads each of the forms as long as no pass phrase is needed, while 1, 2 and 5 read
    // only the PEM, the DER and the PKCS#12 files here. Format 4 is accepted as a format but can't
    // read the DER file, so it gives the unreadable-file message, not the one for unknown formats.
    // key.pem is well-formed PEM that holds no certificate.
    const struct {
        const char* file;
        int format;
        bool reads;
    } cases[] = {
        {"cert.der", 0, true},   {"cert.pem", 0, true},    {"open.p12", 0, true},
        {"legacy.p12", 0, true}, {"cert.der", 2, true},    {"cert.pem", 1, true},
        {"open.p12", 5, true},   {"legacy.p12", 5, true},  {"cert.der", 1, false},
        {"cert.pem", 2, false},  {"cert.der", 5, false},   {"open.p12", 2, false},
        {"cert.der", 4, false},  {"locked.p12", 0, false}, {"locked.p12", 5, false},
        {"key.pem", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " format " + std::to_string(c.format));
        TX509Certificate cert;
        if (c.reads) {
            cert.LoadFromFile(file(c.file), c.format);
            EXPECT_EQ(cert.AsBase64(), expected_);
        } else {
            // The message carries the full path as it was passed in, followed by a full stop.
            EXPECT_EQ(error_of([&] { cert.LoadFromFile(file(c.file), c.format); }),
                      unreadable + file(c.file) + ".");
            // The wrapper is new in each round, so empty text shows that the refused load left
            // nothing behind.
            EXPECT_EQ(cert.AsBase64(), "");
        }
    }
}

TEST_F(CertificateFileTest, ReadsInParallelFromFirstUse) {
    // The first wrappers of the process load the providers that the RC2-enciphered file needs.
    std::vector<std::string> read(8);
    std::vector<std::thread> threads;
    for (auto& text : read)
        threads.emplace_back([&text] {
            TX509Certificate cert;
            cert.LoadFromFile(file("legacy.p12"));
            text = cert.AsBase64();
        });
    // Joining comes before the comparison because it makes the threads' writes visible here, and
    // because destroying a joinable std::thread ends the program.
    for (auto& thread : threads) thread.join();
    for (const auto& text : read) EXPECT_EQ(text, expected_);
}

TEST_F(CertificateFileTest, RefusesUnknownFormatsAndMissingFiles) {
    TX509Certificate cert;
    // The file exists and is readable as format 0, so the error can only come from the format
    // number. It has its own message, without a path.
    for (int format : {3, 6, -1})
        EXPECT_EQ(error_of([&] { cert.LoadFromFile(file("cert.der"), format); }),
                  "Bad certificate encoding.");
    EXPECT_EQ(error_of([&] { cert.LoadFromFile(file("missing.cer")); }),
              "Certificate file not found (" + file("missing.cer") + ")");
}

TEST(CertificateBase64Test, IgnoresLineBreaksOfAnyKind) {
    const std::string body = base64_of_file(made_certificate({"breaks", "csd"}).der);
    // Cuts the body into pieces of the given width and puts the line end after each, the last one
    // included. A width of 7 breaks inside the four-character groups of Base64, so the breaks have
    // to be removed before groups are decoded.
    auto broken = [&](std::size_t width, const std::string& end) {
        std::string text;
        for (std::size_t at = 0; at < body.size(); at += width)
            text += body.substr(at, width) + end;
        return text;
    };
    for (const std::string& text : {body, broken(64, "\n"), broken(76, "\r\n"), broken(7, "\n"),
                                    broken(100, "\r"), "\r\n" + broken(64, "\n\n")}) {
        TX509Certificate cert;
        cert.LoadFromBase64(text);
        EXPECT_EQ(cert.AsBase64(), body);
    }
}

TEST(CertificateBase64Test, RefusesWhatIsNotACertificate) {
    const std::string body = base64_of_file(made_certificate({"kept", "csd"}).der);
    TX509Certificate cert;
    // Nothing at all, valid Base64 too short for a certificate, a certificate cut in half, and
    // text with characters outside the alphabet all give the same message.
    for (const std::string& text :
         {std::string(), std::string("MIIB"), body.substr(0, body.size() / 2),
          std::string("not base64 at all !")})
        EXPECT_EQ(error_of([&] { cert.LoadFromBase64(text); }), "Bad Base64 certificate encoding.");

    // A failed load keeps the certificate held before.
    cert.LoadFromBase64(body);
    EXPECT_EQ(error_of([&] { cert.LoadFromBase64(""); }), "Bad Base64 certificate encoding.");
    EXPECT_EQ(cert.AsBase64(), body);
}

// Exports of an empty wrapper answer with empty text, but queries throw, since a date or a usage
// of zero could be mistaken for a real answer.
TEST(CertificateBase64Test, EmptyWrapperExportsNothingAndAnswersNoQuery) {
    TX509Certificate cert;
    EXPECT_EQ(cert.AsBase64(), "");
    EXPECT_EQ(cert.PublicKeyBase64(), "");
    EXPECT_EQ(error_of([&] { cert.NotBefore(); }), "No certificate loaded.");
    EXPECT_EQ(error_of([&] { cert.SerialNumber(); }), "No certificate loaded.");
    EXPECT_EQ(error_of([&] { cert.KeyUsage(); }), "No certificate loaded.");
}

TEST(CertificateUsageTest, PacksKeyUsageAndNamesPurposesInOrder) {
    // Usages come back as one byte and purposes as text with a comma after each name, the last one
    // too. A certificate without them gives 0x00 and empty text, and a purpose without a known
    // name appears as its dotted number, as in "1.2.3.4.5,".
    const struct {
        const char* extensions;
        std::uint8_t key_usage;
        const char* purposes;
    } cases[] = {
        {"csd", 0xC0, ""},
        {"fiel", 0xD8, "E-mail Protection,TLS Web Client Authentication,"},
        {"fiel_e8", 0xE8, "TLS Web Client Authentication,"},
        {"no_usage", 0x00, ""},
        {"odd_purposes", 0x00, "1.2.3.4.5,Code Signing,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extensions);
        TX509Certificate cert;
        cert.LoadFromFile(made_certificate({std::string("usage_") + c.extensions, c.extensions,
                                            "20200101000000Z", "20991231000000Z", "01", 1024})
                              .der);
        EXPECT_EQ(cert.KeyUsage(), c.key_usage);
        EXPECT_EQ(cert.ExtendedKeyUsage(), c.purposes);
    }
}

TEST(CertificateSerialTest, TakesTheSerialBytesAsTextUpToAZeroByte) {
    // The serial's bytes are read as characters: 33 30 30 30 31 gives "30001". In 3132003334 the
    // zero byte ends the text after "12", although 33 and 34 follow, so only the hexadecimal form
    // tells such serials apart.
    const struct {
        const char* serial_hex;
        const char* text;
    } cases[] = {
        {"3330303031303030303030353030303033343136", "30001000000500003416"},
        {"3132003334", "12"},
        {"41", "A"},
        {"fe", "\xC3\xBE"},  // a byte above 127 is a Windows-1252 character
    };
    for (const auto& c : cases) {
        TX509Certificate cert;
        cert.LoadFromFile(
            made_certificate({std::string("serial_") + c.serial_hex, "csd", "20200101000000Z",
                              "20991231000000Z", c.serial_hex, 1024})
                .der);
        EXPECT_EQ(cert.SerialNumber(), c.text);
        // Every byte in upper-case hexadecimal, the zero byte too.
        std::string hex = c.serial_hex;
        // toupper is only defined for values of unsigned char, hence the cast; digits stay as they
        // are, so "fe" becomes "FE".
        for (char& digit : hex) digit = char(std::toupper(static_cast<unsigned char>(digit)));
        EXPECT_EQ(cert.SerialNumberHex(), hex);
    }
}

TEST(CertificatePkcs12Test, ReadsAPasswordProtectedFileAndItsBytes) {
    const auto& made = made_certificate({"pkcs12", "csd"});
    testing::TempFolder folder;
    const std::string pfx = folder.path() + "/legacy.p12";
    checked_output("openssl pkcs12 -export -legacy -in " + shell_word(made.pem) + " -inkey " +
                   shell_word(made.key_pem) + " -passout pass:secreto -out " + shell_word(pfx));
    const std::string pfx_bytes = text_file::read_all(pfx);
    const std::string der_bytes = text_file::read_all(made.der);

    TX509Certificate from_pfx;
    // A wrong password and bytes that are no PKCS#12 answer false instead of throwing, and the
    // handle stays null. The same wrapper must still accept a good load afterwards.
    EXPECT_FALSE(from_pfx.LoadFromPKCS12(pfx_bytes, "otro"));
    EXPECT_FALSE(from_pfx.LoadFromPKCS12("no es un archivo", "secreto"));
    EXPECT_EQ(from_pfx.Handle(), nullptr);
    ASSERT_TRUE(from_pfx.LoadFromPKCS12(pfx_bytes, "secreto"));
    TX509Certificate from_der;
    from_der.LoadFromDER(der_bytes);
    EXPECT_EQ(from_pfx.AsBase64(), from_der.AsBase64());
    EXPECT_EQ(from_der.SubjectName(), "/CN=pkcs12");
    EXPECT_EQ(from_der.IssuerName(), "/CN=pkcs12");  // self-signed

    try {
        // Unlike LoadFromPKCS12, LoadFromDER reports damaged bytes by throwing.
        from_der.LoadFromDER(der_bytes.substr(0, der_bytes.size() / 2));
        FAIL();
    } catch (const EOpenSSL& e) {
        EXPECT_STREQ(e.what(), "Bad certificate encoding.");
    }
    EXPECT_EQ(from_der.SubjectName(), "/CN=pkcs12");  // the certificate held before stays
}

// Expired and not yet valid certificates: the validity a sealer compares with the local clock.
TEST(CertificateValidityTest, ReportsTheValidityInLocalTime) {
    // Set before the clock is read and the certificates are loaded, so that both sides of the
    // comparisons are in the same local time.
    testing::TimeZone zone("CST6");
    const double now = to_ole_date(system_clock().now());

    TX509Certificate expired;
    expired.LoadFromFile(
        made_certificate({"expired", "csd", "20200101000000Z", "20210101000000Z", "01", 1024}).der);
    // Midnight UTC on 1 January 2020 is 18:00 on the day before, six hours behind. The parentheses
    // keep the macro from taking the commas inside the braces as separators of its arguments.
    EXPECT_EQ(from_ole_date(expired.NotBefore()), (CivilTime{2019, 12, 31, 18, 0, 0}));
    EXPECT_EQ(from_ole_date(expired.NotAfter()), (CivilTime{2020, 12, 31, 18, 0, 0}));
    EXPECT_LT(expired.NotAfter(), now);

    // From 2050 on certificates carry GeneralizedTime.
    TX509Certificate future;
    future.LoadFromFile(
        made_certificate({"future", "csd", "20900101060000Z", "20950101000000Z", "01", 1024}).der);
    // 06:00 UTC less six hours is midnight, so the date stays 1 January here, while NotAfter at
    // 00:00 UTC falls on the evening of 31 December.
    EXPECT_EQ(from_ole_date(future.NotBefore()), (CivilTime{2090, 1, 1, 0, 0, 0}));
    EXPECT_EQ(from_ole_date(future.NotAfter()), (CivilTime{2094, 12, 31, 18, 0, 0}));
    EXPECT_GT(future.NotBefore(), now);
}

}  // namespace
}  // namespace zelvantas::invoicing::crypto
