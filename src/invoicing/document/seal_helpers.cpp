#include "invoicing/document/seal_helpers.hpp"

#include <openssl/evp.h>

#include <charconv>

#include "invoicing/crypto/private_key.hpp"
#include "invoicing/crypto/x509_certificate.hpp"
#include "platform/system/openssl_error.hpp"
#include "platform/system/openssl_support.hpp"

namespace zelvantas::invoicing {

namespace {

// Each occurrence of `viejo` in `text` replaced by `nuevo` once, left to right.
std::string replace_each_once(std::string text, std::string_view nuevo, std::string_view viejo) {
    for (auto at = text.find(viejo); at != std::string::npos; at = text.find(viejo, at + nuevo.size()))
        text.replace(at, viejo.size(), nuevo);
    return text;
}

}  // namespace

std::string ReemplazaTodo(std::string_view Nuevo, std::string_view Viejo, std::string_view Texto) {
    std::string text(Texto);
    if (Viejo.empty()) return text;
    if (Nuevo.find(Viejo) != std::string_view::npos) return replace_each_once(std::move(text), Nuevo, Viejo);
    // Each pass puts `Nuevo` in front of the first occurrence and then deletes the first
    // occurrence of the changed text. Done as one scan: `done` never holds an occurrence, `rest`
    // is the text still to scan (reversed, so that text can be put back in front cheaply), and an
    // occurrence shows as soon as `done` ends with it.
    //
    // A pass shortens the text when `Nuevo` is the shorter, so the passes end. Otherwise some
    // pairs make them go on for ever ("|ab" in front of "b|" makes a new "b|" before the old one):
    // passes that end take no more passes than the text has characters, so beyond twice that
    // they never would, and each occurrence is replaced once instead.
    const bool may_not_end = Nuevo.size() >= Viejo.size();
    const std::size_t most_passes = 2 * text.size() + 1;
    std::size_t passes = 0;
    std::string done;
    std::string rest(text.rbegin(), text.rend());
    bool inserting = true;
    while (!rest.empty()) {
        done.push_back(rest.back());
        rest.pop_back();
        if (done.size() < Viejo.size() ||
            done.compare(done.size() - Viejo.size(), Viejo.size(), Viejo) != 0)
            continue;
        done.resize(done.size() - Viejo.size());
        if (inserting) {
            if (may_not_end && ++passes > most_passes) return replace_each_once(std::move(text), Nuevo, Viejo);
            rest.append(Viejo.rbegin(), Viejo.rend());
            rest.append(Nuevo.rbegin(), Nuevo.rend());
        }
        inserting = !inserting;
    }
    return done;
}

std::string BytesABase64(std::string_view Buffer) {
    std::string text(4 * ((Buffer.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(Buffer.data()), int(Buffer.size()));
    text.resize(std::size_t(length));
    return text;
}

std::uint8_t TipoCertificado(std::string_view CertificadoBase64, const runtime::ErrorLog& error_log) noexcept {
    try {
        crypto::TX509Certificate cert;
        cert.LoadFromBase64(CertificadoBase64);
        const std::uint8_t usage = cert.KeyUsage();
        const std::string purposes = cert.ExtendedKeyUsage();
        const int fiel = (usage == 0xE8 || usage == 0xD8) +
                         (purposes.find("TLS Web Client Authentication") != std::string::npos);
        const int csd = (usage == 0xC0) + purposes.empty();
        return fiel > csd   ? kCertificadoFIEL
               : csd > fiel ? kCertificadoCSD
                            : kCertificadoNoDeterminado;
    } catch (const std::exception& error) {
        if (error_log) error_log("TipoCertificado", error.what());
        return kCertificadoNoDeterminado;
    } catch (...) {
        return kCertificadoNoDeterminado;
    }
}

SealDigest seal_digest(std::string_view fecha) {
    const std::string_view year = fecha.substr(0, 4);
    int value = 0;
    const auto [end, error] = std::from_chars(year.data(), year.data() + year.size(), value);
    if (error != std::errc() || end != year.data() + year.size()) value = 0;
    return value > 2010 ? SealDigest::SHA1 : SealDigest::MD5;
}

std::string seal_base64(const crypto::TPKCS8& key, std::string_view data, SealDigest digest) {
    if (!key.Key()) throw EOpenSSL("No private key loaded.");
    openssl::ErrorQueueScope errors;
    openssl::DigestContextPtr context(EVP_MD_CTX_new());
    const EVP_MD* md = digest == SealDigest::SHA1 ? EVP_sha1() : EVP_md5();
    std::size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, md, nullptr, key.Key()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, nullptr, 0) != 1)
        throw EOpenSSL("Unable to sign the original string.");
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw EOpenSSL("Unable to sign the original string.");
    signature.resize(length);
    return BytesABase64(signature);
}

}  // namespace zelvantas::invoicing
