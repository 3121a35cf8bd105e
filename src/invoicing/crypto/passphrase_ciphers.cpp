/*
 * Deciphers passwords and enciphers or deciphers byte streams, with keys made from pass phrases.
 * Both paths start in derive_key, which hashes the phrase into a 32-byte key that wipes itself.
 * Passwords go through Base64, AES and a conversion to UTF-8; streams go through RC4 in pieces.
 * Neither path authenticates its input, so a wrong phrase shows only as wrong output, whereas a
 * failing OpenSSL call throws EOpenSSL.
 */
#include "invoicing/crypto/passphrase_ciphers.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "invoicing/crypto/rc4.hpp"
#include "platform/system/codepage.hpp"
#include "platform/system/openssl_error.hpp"
#include "platform/system/openssl_support.hpp"
#include "runtime/configuration.hpp"

namespace zelvantas::invoicing::crypto {
namespace {

// Part of the data format: another size would move the points where the indices restart, and
// existing data would no longer decipher.
constexpr std::size_t kPiece = 8192;

// A 32-byte key, wiped when released.
struct Key {
    std::array<unsigned char, 32> bytes{};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

void check(int result) {
    if (result != 1) throw EOpenSSL("Cipher error.");
}

// SHA-256 of the pass phrase's 8-bit bytes.
void derive_key(std::string_view pass_phrase, Key& key) {
    const std::string bytes = codepage::utf8_to_cp1252(pass_phrase);
    check(EVP_Digest(bytes.data(), bytes.size(), key.bytes.data(), nullptr, EVP_sha256(), nullptr));
}

// Base64 read four characters at a time: "=" at the end of a group shortens it, characters
// after the last complete group are ignored and characters outside the alphabet count as 0.
std::string decode_base64(std::string_view text) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto value = [](char c) {
        const auto at = kAlphabet.find(c);
        return at == std::string_view::npos ? 0u : unsigned(at);
    };
    std::string bytes;
    for (std::size_t at = 0; at + 4 <= text.size(); at += 4) {
        const auto group = text.substr(at, 4);
        // Each character gives 6 bits: "TWFu" is 19, 22, 5 and 46, which makes 0x4D616E, the bytes
        // "Man". In "TQ==" the padding counts as 0 and only the first byte, "M", is kept.
        const unsigned bits =
            value(group[0]) << 18 | value(group[1]) << 12 | value(group[2]) << 6 | value(group[3]);
        const std::size_t count = group[3] != '=' ? 3 : group[2] != '=' ? 2 : 1;
        const char three[] = {char(bits >> 16), char(bits >> 8), char(bits)};
        bytes.append(three, count);
    }
    return bytes;
}

std::string rc4_in_pieces(std::string_view origen, std::string_view pass_phrase) {
    std::string bytes(origen);
    Key key;
    derive_key(pass_phrase, key);
    Rc4 cipher(std::string_view(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()));
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        // 20,000 bytes are handled as 8,192, 8,192 and 3,616. The permutation carries over, so the
        // pieces must be processed in order and by the same cipher object.
        cipher.restart_indices();
        cipher.apply(bytes.data() + at, std::min(kPiece, bytes.size() - at));
    }
    return bytes;
}

}  // namespace

PassPhrases read_pass_phrases(const runtime::Configuration& configuration) {
    // The values go to the members of PassPhrases by position; swapping two of them would still
    // compile and mix up the phrases.
    return PassPhrases{
        configuration.LeeINI("FraseClavePassword", "1A2B3C4D-5E6F-4A7B-9C8D-0E1F2A3B4C5D"),
        configuration.LeeINI("FraseClaveTransporte", "7B0E2C6A-D1F8-4E57-B3C0-A9E6D2F71C84"),
        configuration.LeeINI("FraseClaveAlmacenamiento", "9A4C1E7F-3B8D-4C25-A0E6-B1D9F4C7E28B"),
        configuration.LeeINI("FraseClavePFX", "E3B6A91D-4F2C-4D87-9A5E-C08B7F13D624"),
    };
}

std::string DesencriptaPassword(std::string_view PasswordCifrado, std::string_view FraseClave) {
    std::string bytes = decode_base64(PasswordCifrado);
    if (bytes.empty()) return {};
    Key key;
    derive_key(FraseClave, key);
    openssl::CipherContextPtr context(EVP_CIPHER_CTX_new());
    if (!context) throw EOpenSSL("Cipher error.");
    std::array<unsigned char, 16> iv{};
    int written = 0;
    check(EVP_EncryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key.bytes.data(), nullptr));
    check(EVP_CIPHER_CTX_set_padding(context.get(), 0));
    // The zero block is encrypted in place: 16 bytes in give 16 bytes out without a final call,
    // and the result then serves as the initial vector.
    check(EVP_EncryptUpdate(context.get(), iv.data(), &written, iv.data(), int(iv.size())));
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    check(EVP_DecryptInit_ex(context.get(), EVP_aes_256_cfb8(), nullptr, key.bytes.data(),
                             iv.data()));
    // With 8-bit feedback each input byte gives one output byte, so the data is deciphered in
    // place and needs neither padding nor a final call.
    check(EVP_DecryptUpdate(context.get(), data, &written, data, int(bytes.size())));
    OPENSSL_cleanse(iv.data(), iv.size());
    std::string password = codepage::cp1252_to_utf8(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return password;
}

std::string EncriptaStream(std::string_view Origen, std::string_view FraseClave) {
    return rc4_in_pieces(Origen, FraseClave);
}

std::string DesencriptaStream(std::string_view Origen, std::string_view FraseClave) {
    return rc4_in_pieces(Origen, FraseClave);
}

}  // namespace zelvantas::invoicing::crypto
