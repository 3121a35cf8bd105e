/*
 * Loads a private key from PEM, Base64 or DER through OpenSSL and writes its public or private
 * part back as a Base64 body. Each loader reads into a temporary handle and replaces the held key
 * only on success, so a failed load leaves the earlier key in place. The file and DER loaders
 * answer false when the key does not open, while the Base64 loader throws. The Base64 paths go
 * through PEM text, whose label must match the kind of key.
 */
#include "invoicing/crypto/private_key.hpp"

#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/pem.h>

#include "platform/system/codepage.hpp"
#include "platform/system/openssl_error.hpp"
#include "platform/system/openssl_support.hpp"

namespace zelvantas::invoicing::crypto {
namespace {

using openssl::BioPtr;
using openssl::KeyPtr;

// Keys that need a pass phrase fail to load instead of prompting on a terminal.
int no_pass_phrase(char*, int, int, void*) { return 0; }

using DecoderPtr =
    std::unique_ptr<OSSL_DECODER_CTX, openssl::Deleter<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>>;

// The pass phrase's bytes, wiped when released.
class SecretBytes {
public:
    explicit SecretBytes(std::string bytes) : bytes_(std::move(bytes)) {}
    ~SecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace

void TPKCS8::Free::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

// The providers are loaded before any key is read, since OpenSSL 3 takes its algorithms from them.
TPKCS8::TPKCS8() { openssl::load_providers(); }
TPKCS8::~TPKCS8() = default;

bool TPKCS8::LoadFromFile(const std::string& FileName) {
    openssl::ErrorQueueScope errors;
    BioPtr bio(BIO_new(BIO_s_file()));
    if (!bio || BIO_read_filename(bio.get(), FileName.c_str()) != 1) return false;
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, no_pass_phrase, nullptr));
    if (!key) return false;
    // Ownership passes through a raw pointer because the two smart pointers have different
    // deleters.
    key_.reset(key.release());
    return true;
}

void TPKCS8::LoadFromBase64(std::string_view Text) {
    openssl::ErrorQueueScope errors;
    std::string pem = openssl::pem_from_body(Text, "RSA PRIVATE KEY");
    BioPtr bio = openssl::memory_reader(pem);
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, no_pass_phrase, nullptr));
    // The PEM text holds the unencrypted key, so it is wiped before the result is tested and the
    // failing path is covered too.
    OPENSSL_cleanse(pem.data(), pem.size());
    if (!key) throw EOpenSSL("Bad Base64 Private Key encoding.");
    key_.reset(key.release());
}

bool TPKCS8::LoadFromDER(std::string_view der, std::string_view password) {
    openssl::ErrorQueueScope errors;
    const SecretBytes pass_phrase(codepage::utf8_to_cp1252(password));
    EVP_PKEY* loaded = nullptr;
    // Structure and key type are left open for the decoder to find out from the data. It keeps the
    // address of `loaded` and stores the key there during the decoding below.
    DecoderPtr decoder(OSSL_DECODER_CTX_new_for_pkey(&loaded, "DER", nullptr, nullptr,
                                                     EVP_PKEY_KEYPAIR, nullptr, nullptr));
    if (!decoder) return false;
    const auto& bytes = pass_phrase.bytes();
    if (OSSL_DECODER_CTX_set_passphrase(
            decoder.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        return false;
    auto* data = reinterpret_cast<const unsigned char*>(der.data());
    std::size_t size = der.size();
    const bool decoded = OSSL_DECODER_from_data(decoder.get(), &data, &size) == 1;
    // Taken over before the result is tested, so that a key left behind by a failed decoding is
    // freed as well.
    KeyPtr key(loaded);
    if (!decoded || !key) return false;
    key_.reset(key.release());
    return true;
}

std::string TPKCS8::PublicKeyBase64() const {
    if (!key_) return {};
    openssl::ErrorQueueScope errors;
    BioPtr bio = openssl::memory_writer();
    if (PEM_write_bio_PUBKEY(bio.get(), key_.get()) != 1)
        throw EOpenSSL("Error writing the public key.");
    return openssl::body_from_pem(openssl::written_text(bio.get()), "PUBLIC KEY");
}

std::string TPKCS8::PrivateKeyBase64() const {
    if (!key_) return {};
    openssl::ErrorQueueScope errors;
    BioPtr bio = openssl::secret_memory_writer();
    // The general PEM writer would produce PKCS#8 under another label, which neither the
    // extraction below nor LoadFromBase64 expects. The null cipher leaves the key unencrypted, so
    // the caller receives secret text.
    if (PEM_write_bio_PrivateKey_traditional(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr,
                                             nullptr) != 1)
        throw EOpenSSL("Error writing the private key.");
    return openssl::body_from_pem(openssl::written_text(bio.get()), "RSA PRIVATE KEY");
}

}  // namespace zelvantas::invoicing::crypto
