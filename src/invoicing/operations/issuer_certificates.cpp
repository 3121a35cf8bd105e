/*
 * Deciphers an uploaded certificate and key, checks them against the current time and, when asked,
 * stores them as one enciphered PKCS#12 copy that a later query opens again. Both entry points
 * fill a TCertificados first and then let it work: phrases and inputs go in before Verifica,
 * GeneraPFX or LeePFX, and Valido and Mensaje are read afterwards. Storing and reading back must
 * use the same two phrases, one for the package and one for the cipher around it, or stored copies
 * can no longer be opened. Answers start as not accepted and change only on success.
 */
#include "invoicing/operations/issuer_certificates.hpp"

#include <exception>

#include "invoicing/crypto/certificados.hpp"
#include "invoicing/crypto/passphrase_ciphers.hpp"
#include "platform/data/value.hpp"
#include "platform/system/ole_date.hpp"
#include "schema_names.hpp"

namespace zelvantas::invoicing::issuer_certificates {

namespace commands = data::commands;
namespace datasets = data::datasets;
using LibraryZelvantas::Z_TDatosCertificado;

namespace {

constexpr const char* kRazonSocialInexistente = "ERROR: La razon social no existe";

constexpr std::int32_t kVerifica = 1, kGuarda = 2;

// The PKCS#12 copy of a checked upload, enciphered for storage; empty with the failure's text in
// `mensaje` when packing fails.
std::string stored_copy(crypto::TCertificados& certificados, const crypto::PassPhrases& phrases, std::string& mensaje) {
    // The object that passed Verifica is reused, so the certificate and key it already holds are
    // what gets packed. Valido was true on entry and is read again because it now tells how the
    // packing went.
    certificados.SetPasswordPFX(phrases.pfx);
    certificados.GeneraPFX();
    if (!certificados.Valido) {
        mensaje = certificados.Mensaje;
        return {};
    }
    return crypto::EncriptaStream(certificados.PFX, phrases.storage);
}

}  // namespace

Z_TDatosCertificado VerificaCertificado(CallContext& context, std::int32_t ID, std::int32_t Opcion,
                                        const remoting::Binary& Certificado, const remoting::Binary& LlavePrivada,
                                        const std::string& Password) {
    Z_TDatosCertificado result;
    result.Auth->Accepted = false;
    const crypto::PassPhrases phrases = crypto::read_pass_phrases(context.configuration());

    crypto::TCertificados certificados;
    certificados.error_log = context.error_log();
    // RC4 cannot tell a wrong phrase from a right one, it only yields other bytes, so judging the
    // upload is left to Verifica.
    certificados.Certificado = crypto::DesencriptaStream(Certificado, phrases.transport);
    certificados.LlavePrivada = crypto::DesencriptaStream(LlavePrivada, phrases.transport);
    certificados.SetPasswordLlave(crypto::DesencriptaPassword(Password, phrases.password));
    certificados.Verifica(to_ole_date(context.now()));

    if (Opcion == kVerifica) {
        if (certificados.Valido) {
            result.NoSerie = certificados.NoSerie;
            result.VigenciaDesde = certificados.VigenciaDesde;
            result.vigenciaHasta = certificados.VigenciaHasta;
            result.Auth->Accepted = true;
        } else {
            result.Auth->Mensaje = certificados.Mensaje;
        }
    } else if (Opcion == kGuarda) {
        if (!certificados.Valido) {
            result.Auth->Mensaje = certificados.Mensaje;
            return result;
        }
        std::string mensaje;
        const std::string copy = stored_copy(certificados, phrases, mensaje);
        // An empty copy is the failure signal of stored_copy; returning here keeps the row's
        // previous certificate.
        if (copy.empty()) {
            result.Auth->Mensaje = mensaje;
            return result;
        }
        // Only the statement is covered: an exception from deciphering or checking above leaves
        // the function. Accepted is set after execute, so a failed statement cannot leave it true.
        try {
            const auto stored = context.command(commands::spUpdateCertificadoDigital)
                                    .param("Certificado", data::Bytes{copy})
                                    .param("RazonSocialID", ID)
                                    .execute();
            // An ID without a row raises nothing, it just changes no row, so the count is what
            // tells it from success.
            if (stored == 1)
                result.Auth->Accepted = true;
            else
                result.Auth->Mensaje = kRazonSocialInexistente;
        } catch (const std::exception& error) {
            context.log_error("VerificaCertificado", error.what());
            result.Auth->Mensaje = error.what();
        }
    }
    return result;
}

Z_TDatosCertificado CertificadoConsulta(CallContext& context, std::int32_t RazonSocialID) {
    Z_TDatosCertificado result;
    result.Auth->Accepted = false;
    auto datos = context.dataset(datasets::DatosRazonSocial);
    datos.param("RazonSocialID", RazonSocialID).open();
    const std::string stored = datos.as_text("Certificado");
    datos.close();
    if (stored.empty()) {
        // Codigo 1 without a message sets a missing copy apart from one that does not open, which
        // carries a message instead.
        result.Auth->Codigo = 1;
        return result;
    }
    const crypto::PassPhrases phrases = crypto::read_pass_phrases(context.configuration());
    crypto::TCertificados certificados;
    certificados.error_log = context.error_log();
    certificados.SetPasswordPFX(phrases.pfx);
    // The whole PKCS#12 package goes into Certificado, which holds the bare certificate during an
    // upload; no separate key is given.
    certificados.Certificado = crypto::DesencriptaStream(stored, phrases.storage);
    certificados.LeePFX();
    if (certificados.Valido) {
        result.NoSerie = certificados.NoSerie;
        result.VigenciaDesde = certificados.VigenciaDesde;
        result.vigenciaHasta = certificados.VigenciaHasta;
        result.IssuerRDN = certificados.IssuerRDN;
        result.SubjectRDN = certificados.SubjectRDN;
        result.Auth->Accepted = true;
    } else {
        result.Auth->Mensaje = certificados.Mensaje;
    }
    return result;
}

}  // namespace zelvantas::invoicing::issuer_certificates
