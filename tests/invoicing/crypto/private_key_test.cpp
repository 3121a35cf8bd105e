/*
 * Checks that the key wrapper opens encrypted DER keys with their password, reads PEM files and
 * Base64 text, and yields the same key in each form. The parameterised tests run over stored key
 * folders with two outside witnesses: the certificate beside the key and the openssl tool, whose
 * texts must equal the exported ones. The other tests start from generated certificates and derive
 * what other input they need from them. Loads from DER and from a file answer with a bool, a load
 * from Base64 throws EOpenSSL, and after a failure the wrapper must hold no key.
 */
#include "invoicing/crypto/private_key.hpp"

#include <gtest/gtest.h>

#include "invoicing/crypto/x509_certificate.hpp"
#include "platform/system/openssl_error.hpp"
#include "platform/system/text_file.hpp"
#include "support/certificate_maker.hpp"
#include "support/shell.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace zelvantas::invoicing::crypto {
namespace {

using testing::checked_output;
using testing::made_certificate;
using testing::shell_word;
using testing::test_data_file;

// Strips line feeds and both armour lines, which leaves the single line of Base64 that the wrapper
// exports. The start is compared but the end is cut by length alone, so the text must finish with
// the END line. EXPECT_EQ is used because ASSERT_EQ needs a function that returns void.
std::string pem_body(std::string pem, const std::string& label) {
    std::erase(pem, '\n');
    const std::string begin = "-----BEGIN " + label + "-----", end = "-----END " + label + "-----";
    EXPECT_EQ(pem.rfind(begin, 0), 0u) << pem.substr(0, 40);
    return pem.substr(begin.size(), pem.size() - begin.size() - end.size());
}

class SharedKeyTest : public ::testing::TestWithParam<const char*> {
protected:
    std::string folder() const { return test_data_file(std::string("csd/") + GetParam()); }
    std::string file(const char* extension) const {
        const std::string name = folder().substr(folder().rfind('/') + 1);
        // Files are named after their folder, so CSD01_AAA010101AAA holds CSD01_AAA010101AAA.key;
        // the 2021 folder is the exception and holds emisor2021.key.
        const std::string base = name == "AAA010101AAA_2021" ? "emisor2021" : name;
        return folder() + "/" + base + extension;
    }
    std::string password() const { return text_file::read_all(folder() + "/password.txt"); }
};

TEST_P(SharedKeyTest, OpensWithItsPasswordAndMatchesItsCertificate) {
    TPKCS8 key;
    ASSERT_TRUE(key.LoadFromDER(text_file::read_all(file(".key")), password()));
    ASSERT_NE(key.Key(), nullptr);
    TX509Certificate cert;
    cert.LoadFromFile(file(".cer"));
    EXPECT_EQ(key.PublicKeyBase64(), cert.PublicKeyBase64());

    // The traditional RSA form, as the openssl tool writes it.
    const std::string traditional = checked_output(
        "openssl pkcs8 -inform DER -in " + shell_word(file(".key")) +
        " -passin file:" + shell_word(folder() + "/password.txt") + " | openssl rsa -traditional");
    EXPECT_EQ(key.PrivateKeyBase64(), pem_body(traditional, "RSA PRIVATE KEY"));

    TPKCS8 again;
    // The exported text goes back in without a password, so it must be the unencrypted key, and
    // export and load must undo each other.
    again.LoadFromBase64(key.PrivateKeyBase64());
    EXPECT_EQ(again.PrivateKeyBase64(), key.PrivateKeyBase64());
    EXPECT_EQ(again.PublicKeyBase64(), cert.PublicKeyBase64());
}

TEST_P(SharedKeyTest, StaysClosedWithAWrongPassword) {
    const std::string der = text_file::read_all(file(".key"));
    // An empty password, the right one with a letter too many, and a fixed one that none of the
    // tested keys may use. Each gets a fresh wrapper, so the null key is the result of that load
    // alone.
    for (const std::string& wrong : {std::string(), password() + "x", std::string("12345678A")}) {
        TPKCS8 key;
        EXPECT_FALSE(key.LoadFromDER(der, wrong)) << wrong;
        EXPECT_EQ(key.Key(), nullptr);
        EXPECT_EQ(key.PrivateKeyBase64(), "");
    }
}

// Each value is a folder under csd/ with a key, a certificate and password.txt; a new one must
// follow the naming in file() or get its own exception there.
INSTANTIATE_TEST_SUITE_P(TestKeys, SharedKeyTest,
                         ::testing::Values("EKU9003173C9", "AAA010101AAA_2021",
                                           "CSD01_AAA010101AAA"));

TEST(PrivateKeyTest, AnotherCertificatesKeyDoesNotMatch) {
    const auto& first =
        made_certificate({"pair_a", "csd", "20200101000000Z", "20991231000000Z", "01", 1024});
    // Same extensions, dates, serial and key size as the first, so the difference must come from
    // the key. The first result is still used after this call and must stay valid.
    const auto& second =
        made_certificate({"pair_b", "csd", "20200101000000Z", "20991231000000Z", "01", 1024});
    TX509Certificate cert;
    cert.LoadFromFile(first.der);
    TPKCS8 own, other;
    ASSERT_TRUE(own.LoadFromFile(first.key_pem));
    ASSERT_TRUE(other.LoadFromFile(second.key_pem));
    EXPECT_EQ(own.PublicKeyBase64(), cert.PublicKeyBase64());
    EXPECT_NE(other.PublicKeyBase64(), cert.PublicKeyBase64());
}

TEST(PrivateKeyTest, FileLoadSaysWhetherAKeyWasRead) {
    testing::TempFolder folder;
    const auto& made =
        made_certificate({"key_files", "csd", "20200101000000Z", "20991231000000Z", "01", 1024});
    const std::string in = " -in " + shell_word(made.key_pem);
    checked_output("openssl rsa -traditional" + in + " -out " +
                   shell_word(folder.file("traditional.pem")));
    // Both locked files hold the same key that reads well unencrypted, so a refusal can only come
    // from the pass phrase.
    checked_output("openssl pkcs8 -topk8 -v2 aes256" + in + " -passout pass:clave -out " +
                   shell_word(folder.file("locked.pem")));
    checked_output("openssl rsa -aes256" + in + " -passout pass:clave -out " +
                   shell_word(folder.file("locked_rsa.pem")));
    checked_output("cp " + shell_word(made.der) + " " + shell_word(folder.file("certificate.cer")));

    const struct {
        std::string file;
        bool reads;
    } cases[] = {
        {made.key_pem, true},                    // PKCS#8 "PRIVATE KEY"
        {folder.file("traditional.pem"), true},  // "RSA PRIVATE KEY"
        {folder.file("locked.pem"), false},      // needs a pass phrase: no prompt, no key
        {folder.file("locked_rsa.pem"), false},
        {folder.file("certificate.cer"), false},
        {folder.file("missing.pem"), false},
    };
    for (const auto& c : cases) {
        TPKCS8 key;
        EXPECT_EQ(key.LoadFromFile(c.file), c.reads) << c.file;
        // Return value and handle must agree: true with a key, false with null.
        EXPECT_EQ(key.Key() != nullptr, c.reads) << c.file;
    }
}

TEST(PrivateKeyTest, Base64LoadIgnoresLineBreaksAndRefusesOtherText) {
    TPKCS8 key;
    ASSERT_TRUE(key.LoadFromFile(
        made_certificate({"key_base64", "csd", "20200101000000Z", "20991231000000Z", "01", 1024})
            .key_pem));
    const std::string body = key.PrivateKeyBase64();
    std::string broken;
    // substr clips the last piece, so a body of 100 characters would become lines of 64 and 36,
    // each ended by CR LF.
    for (std::size_t at = 0; at < body.size(); at += 64) broken += body.substr(at, 64) + "\r\n";
    TPKCS8 again;
    again.LoadFromBase64(broken);
    EXPECT_EQ(again.PrivateKeyBase64(), body);

    // 100 characters are 25 whole Base64 groups, or 75 bytes, so the second text decodes but is a
    // key cut short. The third uses a character outside the alphabet.
    for (const std::string& text : {std::string(), body.substr(0, 100), std::string("@@@@")}) {
        TPKCS8 bad;
        try {
            bad.LoadFromBase64(text);
            // Records the failure without leaving the loop, so the handle check and the remaining
            // texts still run.
            ADD_FAILURE() << "loaded " << text;
        } catch (const EOpenSSL& e) {
            EXPECT_STREQ(e.what(), "Bad Base64 Private Key encoding.");
            EXPECT_EQ(e.kind(), "EOpenSSL");
        }
        EXPECT_EQ(bad.Key(), nullptr);
    }
}

// Exports of a wrapper without a key give empty text instead of throwing; the wrong-password test
// depends on the same rule.
TEST(PrivateKeyTest, EmptyWrapperExportsNothing) {
    TPKCS8 key;
    EXPECT_EQ(key.Key(), nullptr);
    EXPECT_EQ(key.PublicKeyBase64(), "");
    EXPECT_EQ(key.PrivateKeyBase64(), "");
}

}  // namespace
}  // namespace zelvantas::invoicing::crypto
