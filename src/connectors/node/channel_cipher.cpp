/*
 * Seals a message for the node channel and opens it again, with one ChannelKey serving as cipher
 * key and as source of the MAC key. Sealing deflates where that saves space, enciphers under a
 * fresh random initial vector and appends a MAC over everything before it. Opening checks
 * signature, length and MAC first, and only then reads the flags, deciphers and inflates, so
 * altered input is refused before any of it is deciphered.
 */
#include "connectors/node/channel_cipher.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "platform/remoting/compression.hpp"
#include "platform/system/error.hpp"
#include "platform/system/openssl_error.hpp"
#include "platform/system/openssl_support.hpp"

namespace zelvantas::connectors::node {
namespace {

// Layout: signature, flags, initial vector, cipher text (whole Blowfish blocks), MAC.
constexpr std::string_view kSignature = "ZNC1";
constexpr std::size_t kFlagsAt = kSignature.size();
constexpr std::size_t kIvAt = kFlagsAt + 1;
constexpr std::size_t kBlock = 8;  // Blowfish's block and initial vector
// The signature takes bytes 0 to 3, the flags byte 4 and the initial vector bytes 5 to 12, so the
// cipher text starts at 13.
constexpr std::size_t kCipherAt = kIvAt + kBlock;
constexpr std::size_t kMacSize = 32;
constexpr unsigned char kDeflated = 0x01;
// Label of the MAC key derived from the channel key, so the key never serves two algorithms.
constexpr std::string_view kMacLabel = "node channel authentication";

[[noreturn]] void fail(const std::string& text) { throw Error("EROException", text); }

// 32 bytes wiped when released.
struct MacKey {
    std::array<unsigned char, kMacSize> bytes{};
    // Being a destructor, this also wipes the key when the second hmac call in mac_of throws.
    ~MacKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

void hmac(std::string_view key, std::string_view data, unsigned char* out) {
    unsigned int size = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes, data.size(), out, &size) == nullptr)
        throw EOpenSSL("Cipher error.");
}

void mac_of(const ChannelKey& key, std::string_view data, unsigned char* out) {
    MacKey mac_key;
    // The first HMAC turns the channel key and the label into a 32-byte key; the second uses that
    // key over the data. Changing the label changes every MAC, so both ends must agree on it.
    hmac(key.bytes(), kMacLabel, mac_key.bytes.data());
    hmac({reinterpret_cast<const char*>(mac_key.bytes.data()), mac_key.bytes.size()}, data, out);
}

void check(int result) {
    if (result != 1) throw EOpenSSL("Cipher error.");
}

// Blowfish-CBC with PKCS#7 padding over `in`; false when deciphering finds the padding wrong.
bool blowfish(bool encipher, const ChannelKey& key, const unsigned char* iv, std::string_view in, std::string& out) {
    openssl::load_providers();
    const openssl::ErrorQueueScope errors;  // a refused padding leaves nothing behind for later calls
    openssl::CipherContextPtr context(EVP_CIPHER_CTX_new());
    if (!context) throw EOpenSSL("Cipher error.");
    const int enc = encipher ? 1 : 0;
    // Blowfish takes keys of varying length, so the cipher is chosen first, then the length set,
    // and only then the key and vector given. Passing the key at once would use the default length
    // of 16 bytes.
    check(EVP_CipherInit_ex(context.get(), EVP_bf_cbc(), nullptr, nullptr, nullptr, enc));
    check(EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key.bytes().size())));
    check(EVP_CipherInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.bytes().data()),
                            iv, enc));
    // Padding adds 1 to 8 bytes, so 16 bytes of input become 24. One spare block is therefore
    // enough, and the text is cut to its real length at the end.
    out.resize(in.size() + kBlock);
    auto* data = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    int last = 0;
    check(EVP_CipherUpdate(context.get(), data, &written, reinterpret_cast<const unsigned char*>(in.data()),
                           static_cast<int>(in.size())));
    if (EVP_CipherFinal_ex(context.get(), data + written, &last) != 1) {
        if (encipher) throw EOpenSSL("Cipher error.");
        // `out` still has its provisional size and unfinished content here, so a caller must not
        // use it after false.
        return false;
    }
    out.resize(static_cast<std::size_t>(written + last));
    return true;
}

}  // namespace

ChannelKey::ChannelKey(std::string_view hex, std::string_view setting) {
    // The message names the setting but not the text it holds, which keeps the key out of errors.
    const auto refuse = [&](std::string_view why) {
        throw Error("EConvertError", std::string(setting) + " is not a valid channel key: " + std::string(why));
    };
    // This must precede the loop: an even length guarantees that hex[i + 1] exists, and the upper
    // limit keeps bytes_[i / 2] inside the array.
    if (hex.size() % 2 != 0 || hex.size() < 8 || hex.size() > 2 * bytes_.size())
        refuse("it must have an even number of 8 to 112 hexadecimal digits");
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = OPENSSL_hexchar2int(static_cast<unsigned char>(hex[i]));
        const int lo = OPENSSL_hexchar2int(static_cast<unsigned char>(hex[i + 1]));
        if (hi < 0 || lo < 0) refuse("it holds a character that is not a hexadecimal digit");
        // Two digits make one byte: "7f" gives 7 * 16 + 15 = 127.
        bytes_[i / 2] = static_cast<unsigned char>(hi * 16 + lo);
    }
    size_ = hex.size() / 2;
}

ChannelKey::~ChannelKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

std::string seal_channel_message(std::string_view message, const ChannelKey& key) {
    // Small messages grow when deflated: those travel as they are.
    const std::string deflated = remoting::deflate_zlib(message);
    // On equal sizes the message stays undeflated, and the flag tells the reader which form was
    // enciphered.
    const bool smaller = deflated.size() < message.size();

    std::string sealed(kSignature);
    sealed.push_back(static_cast<char>(smaller ? kDeflated : 0));
    unsigned char iv[kBlock];
    if (RAND_bytes(iv, sizeof iv) != 1) throw EOpenSSL("Random generator error.");
    sealed.append(reinterpret_cast<const char*>(iv), sizeof iv);
    std::string cipher_text;
    blowfish(true, key, iv, smaller ? deflated : message, cipher_text);
    sealed += cipher_text;
    unsigned char mac[kMacSize];
    // The MAC covers signature, flags, vector and cipher text, so it can be computed only once all
    // four are in place.
    mac_of(key, sealed, mac);
    sealed.append(reinterpret_cast<const char*>(mac), sizeof mac);
    return sealed;
}

std::string open_channel_message(std::string_view sealed, const ChannelKey& key, std::size_t max_size) {
    if (!sealed.starts_with(kSignature)) fail("Enciphered channel message expected");
    // The smallest message has 13 + 8 + 32 = 53 bytes, since even an empty text is padded to one
    // block. Without this check the subtraction below could wrap around.
    if (sealed.size() < kCipherAt + kBlock + kMacSize) fail("Enciphered channel message is cut short");

    const std::string_view authenticated = sealed.substr(0, sealed.size() - kMacSize);
    unsigned char mac[kMacSize];
    mac_of(key, authenticated, mac);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not show how
    // much of a MAC matched.
    if (CRYPTO_memcmp(mac, sealed.data() + authenticated.size(), kMacSize) != 0)
        fail("Enciphered channel message is damaged or was enciphered with another key");

    const auto flags = static_cast<unsigned char>(sealed[kFlagsAt]);
    if ((flags & ~kDeflated) != 0) fail("Enciphered channel message has unknown flags");
    const auto* iv = reinterpret_cast<const unsigned char*>(sealed.data() + kIvAt);
    std::string payload;
    if (!blowfish(false, key, iv, authenticated.substr(kCipherAt), payload))
        fail("Enciphered channel message is damaged or was enciphered with another key");
    if ((flags & kDeflated) == 0) return payload;
    // max_size bounds the inflated text only; an undeflated payload is already shorter than its
    // cipher text.
    return remoting::inflate_zlib(payload, max_size);
}

}  // namespace zelvantas::connectors::node
