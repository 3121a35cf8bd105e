/*
 * Messages are sealed and opened here with AES-256-GCM, laid out as header, length byte, marker,
 * nonce, cipher text and tag. Both directions derive the key from the password in the same way and
 * feed the header bytes to the cipher as additional authenticated data, so a change to them is
 * caught by the tag as well. A message without the header passes through opening unchanged.
 */
#include "connectors/node/message_envelope.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>

#include "platform/system/codepage.hpp"
#include "platform/system/error.hpp"
#include "platform/system/openssl_error.hpp"
#include "platform/system/openssl_support.hpp"

namespace zelvantas::connectors::node {
namespace {

constexpr std::string_view kAesMarker = "AES";
// This is GCM's default nonce length in OpenSSL, so neither direction sets a length on the
// context.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

[[noreturn]] void fail(const std::string& text) { throw Error("EROException", text); }

// SHA-256 of the password's 8-bit bytes, wiped when released.
struct AesKey {
    std::array<unsigned char, 32> bytes{};
    explicit AesKey(std::string_view password) {
        // Both ends must hash the same bytes: an "é" counts as the single byte E9 here, not as its
        // two UTF-8 bytes.
        std::string text = codepage::utf8_to_cp1252(password);
        const int done = EVP_Digest(text.data(), text.size(), bytes.data(), nullptr, EVP_sha256(), nullptr);
        // Wiped before the result is tested, so the copy of the password is gone on the failing
        // path too.
        OPENSSL_cleanse(text.data(), text.size());
        if (done != 1) throw EOpenSSL("Digest error.");
    }
    ~AesKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

void check(int result) {
    if (result != 1) throw EOpenSSL("Cipher error.");
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// For "AES" this gives 5 + 1 + 3 = 9 bytes: "ROENV", a byte of value 3, then the marker.
std::string aes_header() {
    std::string header(kEnvelopeHeader);
    header.push_back(static_cast<char>(kAesMarker.size()));
    header += kAesMarker;
    return header;
}

// The marker as printable text for an error message: it comes from the peer.
std::string printable(std::string_view marker) {
    std::string out;
    for (const char c : marker) out.push_back(c >= 32 && c < 127 ? c : '?');
    return out;
}

}  // namespace

std::string put_in_aes_envelope(std::string_view message, std::string_view password) {
    const AesKey key(password);
    std::string sealed = aes_header();
    const std::size_t header_size = sealed.size();
    unsigned char nonce[kNonceSize];
    // A GCM nonce must not repeat under one key, and the password fixes the key, so each envelope
    // draws a new one.
    if (RAND_bytes(nonce, sizeof nonce) != 1) throw EOpenSSL("Random generator error.");
    sealed.append(reinterpret_cast<const char*>(nonce), sizeof nonce);

    openssl::CipherContextPtr context(EVP_CIPHER_CTX_new());
    if (!context) throw EOpenSSL("Cipher error.");
    check(EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce));
    int written = 0;
    // A null output pointer makes these bytes authenticated data only; they must go in before any
    // of the message.
    check(EVP_EncryptUpdate(context.get(), nullptr, &written, bytes_of(sealed), static_cast<int>(header_size)));
    const std::size_t cipher_at = sealed.size();
    // Resizing comes before the output pointer is taken, since it may move the buffer. GCM does
    // not pad, so the cipher text is as long as the message.
    sealed.resize(cipher_at + message.size() + kTagSize);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data() + cipher_at);
    check(EVP_EncryptUpdate(context.get(), out, &written, bytes_of(message), static_cast<int>(message.size())));
    int last = 0;
    check(EVP_EncryptFinal_ex(context.get(), out + written, &last));
    // The tag exists only after the final step, and goes right behind the cipher text.
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + message.size()));
    return sealed;
}

std::string open_envelope(std::string message, std::string_view password) {
    if (!message.starts_with(kEnvelopeHeader)) return message;
    const std::string_view sealed = message;
    const std::size_t marker_at = kEnvelopeHeader.size() + 1;
    if (sealed.size() < marker_at) fail("Message envelope is cut short");
    // Read as unsigned so that a length byte above 127 does not turn negative.
    const auto marker_size = static_cast<unsigned char>(sealed[kEnvelopeHeader.size()]);
    // substr stops at the end of the message, so a marker that is cut short merely differs from
    // "AES" and is refused below.
    const std::string_view marker = sealed.substr(marker_at, marker_size);
    if (marker != kAesMarker) fail(printable(marker) + " envelope isn't found");

    const std::size_t header_size = marker_at + marker_size;
    // The least size is 9 + 12 + 16 = 37 bytes, which is an envelope around an empty message. The
    // test also keeps the subtraction below from wrapping.
    if (sealed.size() < header_size + kNonceSize + kTagSize) fail("AES envelope is cut short");
    const std::string_view cipher_text =
        sealed.substr(header_size + kNonceSize, sealed.size() - header_size - kNonceSize - kTagSize);
    // The tag is handed to OpenSSL through a non-const pointer.
    std::array<unsigned char, kTagSize> tag{};
    std::copy_n(sealed.end() - kTagSize, kTagSize, tag.begin());

    const openssl::ErrorQueueScope errors;  // a refused tag leaves nothing behind for later calls
    const AesKey key(password);
    openssl::CipherContextPtr context(EVP_CIPHER_CTX_new());
    if (!context) throw EOpenSSL("Cipher error.");
    check(EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(),
                             bytes_of(sealed.substr(header_size, kNonceSize))));
    int written = 0;
    check(EVP_DecryptUpdate(context.get(), nullptr, &written, bytes_of(sealed), static_cast<int>(header_size)));
    std::string plain(cipher_text.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    check(EVP_DecryptUpdate(context.get(), out, &written, bytes_of(cipher_text), static_cast<int>(cipher_text.size())));
    // The expected tag must be set before the final step, which compares it. Until that succeeds,
    // `plain` holds unverified text and must not leave this function.
    check(EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()));
    int last = 0;
    if (EVP_DecryptFinal_ex(context.get(), out + written, &last) != 1)
        fail("AES envelope is damaged or was sealed with another password");
    return plain;
}

}  // namespace zelvantas::connectors::node
