// The issuer certificate operations over the wire on both databases: the upload enciphered as a
// client does, the check's codes, the stored PKCS#12 copy and its read-back.
#include "invoicing/operations/issuer_certificates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "operations/receivables/receivables_support.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text_file.hpp"
#include "support/certificate_upload.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"
#include "support/time_zone.hpp"

namespace zelvantas::invoicing::issuer_certificates {
namespace {

using namespace LibraryZelvantas;
using testing::CertificateRequest;
using testing::CertificateUpload;
using testing::encipher_upload;
using testing::encrypted_key_der;
using testing::file_bytes;
using testing::made_certificate;

constexpr int kEmisor = fixture::kRazonSocialFacturas;
constexpr int kVerifica = 1, kGuarda = 2;

const char* const kSerieEKU = "3330303031303030303030353030303033343136";
const char* const kSubjectEKU =
    "/CN=ESCUELA KEMPER URGATE SA DE CV/name=ESCUELA KEMPER URGATE SA DE CV/O=ESCUELA KEMPER URGATE SA DE CV"
    "/x500UniqueIdentifier=EKU9003173C9 \\/ VADA800927DJ3/serialNumber= \\/ VADA800927HSRSRL05/OU=Sucursal 1";
const char* const kIssuerEKU =
    "/CN=AC UAT/O=SERVICIO DE ADMINISTRACION TRIBUTARIA/OU=SAT-IES Authority/emailAddress=oscar.martinez@sat.gob.mx"
    "/street=3ra cerrada de caliz/postalCode=06370/C=MX/ST=CIUDAD DE MEXICO/L=COYOACAN"
    "/x500UniqueIdentifier=2.5.4.45/unstructuredName=responsable: ACDMA-SAT";

// The shared test certificate EKU9003173C9 and its key as the tax authority issues them.
CertificateUpload eku_upload(const std::string& password = "12345678a") {
    const std::string folder = testing::test_data_file("csd/EKU9003173C9/");
    return encipher_upload(file_bytes(folder + "EKU9003173C9.cer"), file_bytes(folder + "EKU9003173C9.key"),
                           password);
}

// A certificate made for a case, with its own key, uploaded with the key's right password.
CertificateUpload made_upload(const CertificateRequest& request) {
    const auto& made = made_certificate(request);
    return encipher_upload(file_bytes(made.der), encrypted_key_der(made, "clave"), "clave");
}

class IssuerCertificates : public testing::ReceivablesTest {
protected:
    // The fixture's "today" is 2026-06-15 10:30 local; CST6 (UTC-6, no summer time) makes the
    // certificates' UTC times fixed local ones: 16:30 UTC is "now".
    testing::TimeZone zone_{"CST6"};

    Z_TDatosCertificado verifica(int id, int opcion, const CertificateUpload& upload) {
        return *proxy().VerificaCertificado(id, opcion, upload.Certificado, upload.LlavePrivada, upload.Password);
    }
    Z_TDatosCertificado consulta(int id) { return *proxy().CertificadoConsulta(id); }
    std::string stored_copy(int id) const {
        const auto found = texts("SELECT Certificado FROM FE_RazonSocial WHERE RazonSocialID = " + std::to_string(id));
        return found.empty() ? std::string() : found.front().front();
    }
};

TEST_P(IssuerCertificates, TheTaxAuthorityTestCertificateIsCheckedStoredAndReadBack) {
    const double desde = to_ole_date({2023, 5, 18, 5, 43, 51, 0});
    const double hasta = to_ole_date({2027, 5, 18, 5, 43, 51, 0});

    auto checked = verifica(kEmisor, kVerifica, eku_upload());
    EXPECT_TRUE(checked.Auth->Accepted) << checked.Auth->Mensaje;
    EXPECT_EQ(checked.Auth->Codigo, 0);
    EXPECT_EQ(checked.NoSerie, kSerieEKU);
    EXPECT_DOUBLE_EQ(checked.VigenciaDesde, desde);
    EXPECT_DOUBLE_EQ(checked.vigenciaHasta, hasta);
    EXPECT_EQ(checked.IssuerRDN, "");  // only the read-back names them
    EXPECT_EQ(stored_copy(kEmisor), "");  // checking stores nothing

    // Before anything is stored, and for an issuer without a row: code 1 and no message.
    for (const int id : {kEmisor, 4321}) {
        const auto none = consulta(id);
        EXPECT_FALSE(none.Auth->Accepted);
        EXPECT_EQ(none.Auth->Codigo, 1);
        EXPECT_EQ(none.Auth->Mensaje, "");
    }

    auto stored = verifica(kEmisor, kGuarda, eku_upload());
    EXPECT_TRUE(stored.Auth->Accepted) << stored.Auth->Mensaje;
    EXPECT_EQ(stored.NoSerie, "");  // storing answers neither serial nor dates
    EXPECT_EQ(stored.VigenciaDesde, 0.0);
    EXPECT_EQ(stored.vigenciaHasta, 0.0);

    auto read = consulta(kEmisor);
    EXPECT_TRUE(read.Auth->Accepted) << read.Auth->Mensaje;
    EXPECT_EQ(read.NoSerie, kSerieEKU);
    EXPECT_DOUBLE_EQ(read.VigenciaDesde, desde);
    EXPECT_DOUBLE_EQ(read.vigenciaHasta, hasta);
    EXPECT_EQ(read.SubjectRDN, kSubjectEKU);
    EXPECT_EQ(read.IssuerRDN, kIssuerEKU);

    // The stored copy, deciphered with the storage phrase, is a PKCS#12 file that the openssl tool
    // opens with the PKCS#12 password: the algorithms the node service expects, the same
    // certificate and its key.
    testing::TempFolder folder;
    const std::string pfx = folder.path() + "/copia.pfx";
    testing::write_bytes(pfx, crypto::DesencriptaStream(stored_copy(kEmisor), testing::kFraseAlmacenamiento));
    const std::string open = "openssl pkcs12 -legacy -in " + testing::shell_word(pfx) + " -passin " +
                             testing::shell_word(std::string("pass:") + testing::kFrasePFX);
    const auto info = testing::run_command(open + " -info -noout");
    ASSERT_EQ(info.status, 0) << info.errors;
    EXPECT_NE(info.errors.find("MAC: sha1, Iteration 2048"), std::string::npos) << info.errors;
    EXPECT_NE(info.errors.find("PKCS7 Encrypted data: pbeWithSHA1And40BitRC2-CBC, Iteration 2048"),
              std::string::npos)
        << info.errors;
    EXPECT_NE(info.errors.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"),
              std::string::npos)
        << info.errors;
    const std::string certificate = testing::checked_output(open + " -nokeys | openssl x509 -outform DER | base64 -w0");
    EXPECT_EQ(certificate, testing::checked_output("base64 -w0 " + testing::shell_word(testing::test_data_file(
                                                                        "csd/EKU9003173C9/EKU9003173C9.cer"))));
    const std::string key_modulus =
        testing::checked_output(open + " -nocerts -nodes | openssl rsa -noout -modulus");
    EXPECT_EQ(key_modulus, testing::checked_output(open + " -nokeys | openssl x509 -noout -modulus"));

    // A copy that does not open with the PKCS#12 password is reported, not raised.
    runtime::Configuration(runtime::Configuration::file_in(server().home().path()))
        .EscribeINI("FraseClavePFX", "00000000-0000-0000-0000-000000000000");
    read = consulta(kEmisor);
    EXPECT_FALSE(read.Auth->Accepted);
    EXPECT_EQ(read.Auth->Mensaje, "Unable to open the PKCS#12 file.");
    EXPECT_EQ(read.NoSerie, "");
}

TEST_P(IssuerCertificates, EachCheckHasItsCodeAndStoresNothing) {
    const auto& own = made_certificate({.name = "propio"});
    const auto& other = made_certificate({.name = "otro"});
    const std::string own_key = encrypted_key_der(own, "clave");
    struct Case {
        const char* label;
        CertificateUpload upload;
        const char* mensaje;  // empty: accepted
    };
    const Case cases[] = {
        {"not a certificate", encipher_upload("no es un certificado", own_key, "clave"),
         "ERROR: El certificado es invalido."},
        {"a PEM certificate", encipher_upload(file_bytes(own.pem), own_key, "clave"),
         "ERROR: El certificado es invalido."},
        {"wrong password", encipher_upload(file_bytes(own.der), own_key, "clave mala"),
         "ERROR: La clave privada es incorrecta."},
        {"another certificate's key", encipher_upload(file_bytes(other.der), own_key, "clave"),
         "ERROR: No hay correspondencia entre certificado y llave privada."},
        {"FIEL: dataEncipherment and keyAgreement (0xD8)", made_upload({.name = "fiel", .extensions = "fiel"}),
         "ERROR: El certificado corresponde a la FIEL."},
        {"FIEL usage without extended key usage", made_upload({.name = "fiel_uso", .extensions = "fiel_usage_only"}),
         "ERROR: El certificado corresponde a la FIEL."},
        {"not yet valid", made_upload({.name = "futuro", .start = "20260615180000Z"}),
         "ERROR: Certificado fuera de vigencia"},
        {"expired", made_upload({.name = "vencido", .start = "20200101000000Z", .end = "20260615150000Z"}),
         "ERROR: Certificado fuera de vigencia"},
        // keyEncipherment + keyAgreement (0xE8) is no FIEL here, unlike for the seal.
        {"keyEncipherment and keyAgreement (0xE8)", made_upload({.name = "e8", .extensions = "fiel_e8"}), ""},
        {"no key usage", made_upload({.name = "sin_uso", .extensions = "no_usage"}), ""},
    };
    for (const auto& c : cases) {
        const auto checked = verifica(kEmisor, kVerifica, c.upload);
        EXPECT_EQ(checked.Auth->Accepted, *c.mensaje == '\0') << c.label;
        EXPECT_EQ(checked.Auth->Mensaje, c.mensaje) << c.label;
        EXPECT_EQ(checked.Auth->Codigo, 0) << c.label;
        if (*c.mensaje) {
            EXPECT_EQ(checked.NoSerie, "") << c.label;
            // Storing a refused upload answers the same message and writes nothing.
            const auto refused = verifica(kEmisor, kGuarda, c.upload);
            EXPECT_FALSE(refused.Auth->Accepted) << c.label;
            EXPECT_EQ(refused.Auth->Mensaje, c.mensaje) << c.label;
            EXPECT_EQ(stored_copy(kEmisor), "") << c.label;
        }
    }
}

// A certificate that cannot be read, and a stored copy that cannot be opened, are answered with
// their message as before; the whole cause goes to the server's error log.
TEST_P(IssuerCertificates, UnreadableCertificatesLeaveTheirCauseInTheErrorLog) {
    const std::string own_key = encrypted_key_der(made_certificate({.name = "propio"}), "clave");
    const struct {
        const char* line;  // after the time stamp
        std::function<Z_TDatosCertificado()> run;
    } cases[] = {
        {"TCertificados.Verifica: the certificate ( ",
         [&] { return verifica(kEmisor, kVerifica, encipher_upload("no es un certificado", own_key, "clave")); }},
        {"TCertificados.LeePFX ( ",
         [&] {
             EXPECT_TRUE(verifica(kEmisor, kGuarda, eku_upload()).Auth->Accepted);
             // Another PKCS#12 pass phrase than the one the copy was stored with.
             server().environment().configuration->EscribeINI("FraseClavePFX", "otra frase");
             return consulta(kEmisor);
         }},
    };
    const std::string errors = server().home().file(runtime::kServerErrorLog);
    for (const auto& c : cases) {
        std::remove(errors.c_str());
        const Z_TDatosCertificado answer = c.run();
        EXPECT_FALSE(answer.Auth->Accepted) << c.line;
        EXPECT_NE(answer.Auth->Mensaje, "") << c.line;
        const std::string lines = text_file::exists(errors) ? text_file::read_all(errors) : std::string();
        EXPECT_NE(lines.find(" -> " + std::string(c.line)), std::string::npos) << lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    }
}

TEST_P(IssuerCertificates, SerialValidityAndOtherOptions) {
    const auto upload = made_upload({.name = "serie", .start = "20260101000000Z", .end = "20270101000000Z",
                                     .serial_hex = "FF0A"});
    const auto checked = verifica(kEmisor, kVerifica, upload);
    EXPECT_TRUE(checked.Auth->Accepted) << checked.Auth->Mensaje;
    EXPECT_EQ(checked.NoSerie, "FF0A");
    EXPECT_DOUBLE_EQ(checked.VigenciaDesde, to_ole_date({2025, 12, 31, 18, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(checked.vigenciaHasta, to_ole_date({2026, 12, 31, 18, 0, 0, 0}));

    // Another option checks and answers nothing.
    const auto other = verifica(kEmisor, 3, upload);
    EXPECT_FALSE(other.Auth->Accepted);
    EXPECT_EQ(other.Auth->Mensaje, "");
    EXPECT_EQ(other.NoSerie, "");
    EXPECT_EQ(other.VigenciaDesde, 0.0);
    EXPECT_EQ(stored_copy(kEmisor), "");

    // An issuer without a row stores nothing and says so.
    const auto unknown = verifica(4321, kGuarda, upload);
    EXPECT_FALSE(unknown.Auth->Accepted);
    EXPECT_EQ(unknown.Auth->Mensaje, "ERROR: La razon social no existe");
    EXPECT_EQ(number("SELECT COUNT(*) FROM FE_RazonSocial WHERE RazonSocialID = 4321"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, IssuerCertificates, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::invoicing::issuer_certificates
