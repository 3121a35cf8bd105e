#pragma once
// What the certificate, key and cipher code of the server shares on top of libcrypto: owning
// handles, the providers, the error queue and the Base64 body form of certificates and keys.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

namespace zelvantas::openssl {

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};

using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using CipherContextPtr =
    std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

// Loads the "default" and "legacy" providers into the process, once, from any thread. The legacy
// one reads PKCS#12 files whose certificates are enciphered with RC2. Throws EOpenSSL when a
// provider cannot be loaded (the next call tries again).
void load_providers();

// Empties this thread's OpenSSL error queue when created and when destroyed, so that an EOpenSSL
// raised in between reports an error of this operation and nothing is left for the next one.
class ErrorQueueScope {
public:
    ErrorQueueScope();
    ~ErrorQueueScope();
    ErrorQueueScope(const ErrorQueueScope&) = delete;
    ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
};

// A read-only memory channel over `bytes` (which must outlive it). Throws EOpenSSL when OpenSSL
// cannot create it.
BioPtr memory_reader(std::string_view bytes);
// An empty memory channel to write into.
BioPtr memory_writer();
// The same for key material: its buffer is wiped when released.
BioPtr secret_memory_writer();
// Everything written into a memory channel.
std::string written_text(BIO* bio);

// A Base64 body (DER in Base64, any CR and LF ignored) as PEM text with the given label: lines of
// 64 characters ended by CR LF between the boundary lines.
std::string pem_from_body(std::string_view body, std::string_view label);
// PEM text as a Base64 body: the boundary lines of `label` removed wherever they occur, then every
// line feed.
std::string body_from_pem(std::string pem, std::string_view label);

}  // namespace zelvantas::openssl
