#pragma once
// The check of an issuer's certificate and private key as an administrative client uploads them,
// and the PKCS#12 copy of both that the issuer's row keeps (the node service receives it with
// every cancellation). One object serves one call: the caller fills the inputs, calls one
// operation and reads the outputs.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/failure_log.hpp"

namespace zelvantas::invoicing::crypto {

class TCertificados {
public:
    // The check's result codes (`Codigo`).
    enum : std::int32_t {
        kValido = 0,
        kCertificadoInvalido = 1,
        kClaveIncorrecta = 2,
        kSinCorrespondencia = 3,
        kEsFIEL = 4,
        kFueraDeVigencia = 5,
    };

    TCertificados() = default;
    ~TCertificados();
    TCertificados(const TCertificados&) = delete;
    TCertificados& operator=(const TCertificados&) = delete;

    // Inputs. `Certificado`: the certificate's DER bytes for Verifica and GeneraPFX, the PKCS#12
    // file for LeePFX. `LlavePrivada`: the private key as the tax authority issues it (DER
    // PKCS#8, encrypted with the key's password).
    std::string Certificado;
    std::string LlavePrivada;
    void SetPasswordLlave(std::string_view password) { PasswordLlave.assign(password); }
    void SetPasswordPFX(std::string_view password) { PasswordPFX.assign(password); }
    // Where a failure answered with a code or a message leaves its whole cause (the server's
    // error log). Empty: the cause is dropped.
    runtime::ErrorLog error_log;

    // Checks, in order and stopping at the first failure, that the certificate reads (1), that
    // the password opens the key (2), that both belong together (3), that the certificate is no
    // FIEL: its key usage has not both dataEncipherment and keyAgreement (4), and that `now` (an
    // OLE date, local time) lies strictly inside its validity (5). Sets Codigo and Mensaje; on
    // success NoSerie, the validity dates and Valido.
    void Verifica(double now);
    // Packs the certificate and the key (opened with the key's password) into PFX under the
    // PKCS#12 password: key bag pbeWithSHAAnd3-KeyTripleDES-CBC, certificate bag
    // pbeWithSHAAnd40BitRC2-CBC, 2048 iterations, SHA-1 MAC. A failure leaves Valido false and
    // its text in Mensaje.
    void GeneraPFX();
    // Opens the PKCS#12 file in Certificado with the PKCS#12 password and reads NoSerie, the
    // validity dates and both names. A failure leaves Valido false and its text in Mensaje.
    void LeePFX();

    // Outputs.
    std::string PFX;
    bool Valido = false;
    std::string Mensaje;
    std::int32_t Codigo = kValido;
    std::string NoSerie;          // upper-case hexadecimal, two digits a byte
    double VigenciaDesde = 0;     // OLE dates, local time
    double VigenciaHasta = 0;
    std::string IssuerRDN;        // "/CN=.../O=..."
    std::string SubjectRDN;

    // The message of each check code; empty for kValido.
    static std::string_view message_of(std::int32_t codigo);

private:
    std::int32_t check(double now);
    void log_cause(std::string_view what, const std::exception& failure) const;

    std::string PasswordLlave;
    std::string PasswordPFX;
};

}  // namespace zelvantas::invoicing::crypto
