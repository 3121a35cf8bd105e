#pragma once
// What the tests of the invoice documents share: the test seal certificates as files the
// document mapping reads, a fixed clock, the tax authority's original-string stylesheets run in
// process (libxslt), and seal verification with the certificate's public key.
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "invoicing/crypto/private_key.hpp"
#include "invoicing/document/cfd_builder.hpp"
#include "platform/system/ole_date.hpp"
#include "platform/system/text_file.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_folder.hpp"
#include "support/test_data.hpp"

namespace zelvantas::testing {

// A test seal certificate: its DER file, its key as an unencrypted PEM file, and both as the
// Base64 bodies the seal takes.
struct SealSet {
    std::string certificate_file;
    std::string key_file;
    std::string certificate_base64;
    std::string key_base64;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string pem_of(const std::string& label, const std::string& base64) {
    std::string pem = "-----BEGIN " + label + "-----\n";
    for (std::size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + "\n";
    return pem + "-----END " + label + "-----\n";
}

// The sets in tests/data/csd by folder name ("EKU9003173C9", "AAA010101AAA_2021",
// "CSD01_AAA010101AAA"), their keys opened with the password beside them.
inline const SealSet& seal_set(const std::string& folder) {
    static TempFolder keys;
    static std::map<std::string, SealSet> sets;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (auto found = sets.find(folder); found != sets.end()) return found->second;
    const std::string base = test_data_file("csd/" + folder + "/");
    const std::string stem = folder == "AAA010101AAA_2021" ? "emisor2021" : folder;
    SealSet set;
    set.certificate_file = base + stem + ".cer";
    invoicing::crypto::TPKCS8 key;
    if (!key.LoadFromDER(read_file(base + stem + ".key"), read_file(base + "password.txt")))
        throw std::runtime_error("cannot open the key of " + folder);
    set.key_base64 = key.PrivateKeyBase64();
    set.key_file = keys.file(folder + ".key.pem");
    std::ofstream(set.key_file, std::ios::binary) << pem_of("RSA PRIVATE KEY", set.key_base64);
    const std::string der = read_file(set.certificate_file);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, long(der.size())), X509_free);
    unsigned char* out = nullptr;
    const int length = i2d_X509(cert.get(), &out);
    std::string b64(4 * ((std::size_t(length) + 2) / 3) + 1, '\0');
    b64.resize(std::size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), out, length)));
    OPENSSL_free(out);
    set.certificate_base64 = b64;
    return sets.emplace(folder, set).first->second;
}

// The original-string stylesheet of a version code, under the test data.
inline std::string stylesheet_of(std::uint8_t version) {
    const std::string base = "sat/www.sat.gob.mx/sitio_internet/cfd/";
    switch (version) {
        case invoicing::kCFD20: return test_data_file(base + "2/cadenaoriginal_2_0/cadenaoriginal_2_0.xslt");
        case invoicing::kCFD22: return test_data_file(base + "2/cadenaoriginal_2_0/cadenaoriginal_2_2.xslt");
        default: return test_data_file(base + "3/cadenaoriginal_3_2/cadenaoriginal_3_2.xslt");
    }
}

// The schema wrapper of a version code (the main schema with every complement schema).
inline std::string schema_of(std::uint8_t version) {
    switch (version) {
        case invoicing::kCFD20: return "sat/wrappers/cfdv2-all.xsd";
        case invoicing::kCFD22: return "sat/wrappers/cfdv22-all.xsd";
        default: return "sat/wrappers/cfdv32-all.xsd";
    }
}

inline void ignore_message(void*, const char*, ...) {}

struct StylesheetFree {
    void operator()(xsltStylesheetPtr sheet) const { xsltFreeStylesheet(sheet); }
};

// The stylesheet's output for a document text (UTF-8). The stylesheets declare version 2.0 and
// libxslt says so on every load; those notices are not errors and are dropped. Each stylesheet is
// read once per test process and freed with the cache at exit, so the leak checker sees no leak.
inline std::string xslt_original_string(const std::string& document_text, std::uint8_t version) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<xsltStylesheet, StylesheetFree>> sheets;
    std::lock_guard lock(mutex);
    xsltSetGenericErrorFunc(nullptr, ignore_message);
    const std::string path = stylesheet_of(version);
    auto& cached = sheets[path];
    if (!cached) cached.reset(xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(path.c_str())));
    if (!cached) throw std::runtime_error("cannot read " + path);
    xsltStylesheetPtr sheet = cached.get();
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(document_text.data(), int(document_text.size()), nullptr, "UTF-8", XML_PARSE_NONET), xmlFreeDoc);
    if (!doc) throw std::runtime_error("the document does not parse");
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> result(xsltApplyStylesheet(sheet, doc.get(), nullptr), xmlFreeDoc);
    if (!result) throw std::runtime_error("the stylesheet failed");
    xmlChar* text = nullptr;
    int length = 0;
    xsltSaveResultToString(&text, &length, result.get(), sheet);
    std::string out(text ? reinterpret_cast<const char*>(text) : "", std::size_t(length));
    xmlFree(text);
    return out;
}

inline std::string base64_decode(const std::string& text) {
    std::string bytes(text.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (length < 0) return {};
    std::size_t n = std::size_t(length);
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --n;
    bytes.resize(n);
    return bytes;
}

// True when `sello` (Base64) is the RSA PKCS#1 v1.5 signature of `data` with `digest` under the
// public key of the certificate given as a Base64 body.
inline bool seal_verifies(const std::string& data, const std::string& sello, const std::string& certificate_base64,
                          const EVP_MD* digest) {
    const std::string der = base64_decode(certificate_base64);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, long(der.size())), X509_free);
    if (!cert) return false;
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const std::string signature = base64_decode(sello);
    return EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace zelvantas::testing
