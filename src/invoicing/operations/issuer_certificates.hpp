#pragma once
// The issuer's digital-seal certificate: an administrative client uploads the certificate, the
// private key and the key's password, enciphered (RC4 under the transport phrase for both files,
// AES-256-CFB8 under the password phrase for the password, passphrase_ciphers.hpp).
//
// VerificaCertificado(ID = RazonSocialID, Opcion):
// - every Opcion first checks the upload (TCertificados::Verifica, codes and messages there);
// - Opcion 1 answers the check: NoSerie and the validity dates, or Accepted false and the check's
//   message (Auth.Codigo stays 0);
// - Opcion 2 packs a valid upload into a PKCS#12 file under the key `FraseClavePFX`, enciphers it
//   with RC4 under `FraseClaveAlmacenamiento` and stores it in FE_RazonSocial.Certificado; it
//   answers Accepted with neither serial nor dates, "ERROR: La razon social no existe" for an
//   issuer without a row, the check's message when the check failed;
// - any other Opcion answers the untouched result after the check.
// CertificadoConsulta(RazonSocialID) reads the stored copy back: NoSerie, the dates and both
// names; Auth.Codigo 1 (Accepted false, no message) when the issuer has none.
// Neither passwords, pass phrases, uploads nor the stored copy reach a log or an error text.
#include <cstdint>
#include <string>

#include "LibraryZelvantas_types.hpp"
#include "platform/remoting/values.hpp"
#include "runtime/call_context.hpp"

namespace zelvantas::invoicing::issuer_certificates {

using runtime::CallContext;

LibraryZelvantas::Z_TDatosCertificado VerificaCertificado(CallContext& context, std::int32_t ID, std::int32_t Opcion,
                                                          const remoting::Binary& Certificado,
                                                          const remoting::Binary& LlavePrivada,
                                                          const std::string& Password);

LibraryZelvantas::Z_TDatosCertificado CertificadoConsulta(CallContext& context, std::int32_t RazonSocialID);

}  // namespace zelvantas::invoicing::issuer_certificates
