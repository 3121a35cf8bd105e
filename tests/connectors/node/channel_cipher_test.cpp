// The node channel's encipherment and the reply envelope on their own: what goes in comes out,
// and anything cut, altered or keyed otherwise is refused with a clear error instead of being
// passed on.
#include "connectors/node/channel_cipher.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "connectors/node/message_envelope.hpp"
#include "platform/system/error.hpp"
#include "support/error_text.hpp"

namespace zelvantas::connectors::node {
namespace {

using testing::failure;

// 32 hexadecimal digits give a key of 16 bytes. The second argument is the name that error
// messages use for the key.
const ChannelKey kKey("00112233445566778899AABBCCDDEEFF", "TestKey");
// Differs from kKey in its last bit only (FF against FE), the smallest difference that must still
// be refused.
const ChannelKey kOtherKey("00112233445566778899AABBCCDDEEFE", "TestKey");
// 1,048,576 bytes, well above the largest message here (100,000 bytes), so only the case that sets
// its own limit runs into it.
constexpr std::size_t kLimit = 1 << 20;

// The fixed seed gives the same bytes in each run. They have no pattern that deflating could use,
// and the cast keeps the low 8 bits of each number.
std::string random_bytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(generator());
    return bytes;
}

TEST(ChannelCipher, MessagesComeBackAsSent) {
    struct Case {
        const char* name;
        std::string message;
        bool shrinks;  // deflated on the way
    };
    // The lengths matter: an empty message and one of exactly 8 bytes both need a whole block of
    // padding, because PKCS7 adds 1 to 8 bytes and never none.
    const Case cases[] = {
        {"empty", "", false},
        {"short", "RO107", false},
        {"one block", "12345678", false},
        {"repetitive", std::string(100'000, 'z'), true},
        {"incompressible", random_bytes(10'000), false},
    };
    for (const auto& c : cases) {
        const std::string sealed = seal_channel_message(c.message, kKey);
        // Signature, flags, initial vector and digest add 4 + 1 + 8 + 32 = 45 bytes, besides the
        // padding. A sealed message can thus be smaller than its input only if it was deflated.
        EXPECT_EQ(sealed.size() < c.message.size(), c.shrinks) << c.name;
        EXPECT_EQ(open_channel_message(sealed, kKey, kLimit), c.message) << c.name;
        // A fresh initial vector each time: the same message never looks the same twice.
        EXPECT_NE(seal_channel_message(c.message, kKey), sealed) << c.name;
    }
}

// Reads two digits per byte, so "5A4E" becomes "ZN". The text must have an even number of digits,
// as a single last digit would be read as a byte of its own.
std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t at = 0; at < hex.size(); at += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
    return bytes;
}

// Messages made to the documented layout by another implementation (Python's "cryptography"):
//   from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
//   from cryptography.hazmat.primitives.ciphers import Cipher, modes
//   from cryptography.hazmat.primitives import padding
//   key = bytes.fromhex("0A1B...E8F9")  # the default send key; iv = bytes.fromhex("0001020304050607")
//   p = padding.PKCS7(64).padder(); data = p.update(payload) + p.finalize()
//   e = Cipher(Blowfish(key), modes.CBC(iv)).encryptor()
//   head = b"ZNC1" + bytes([flags]) + iv + e.update(data) + e.finalize()
//   mk = hmac.new(key, b"node channel authentication", hashlib.sha256).digest()
//   print((head + hmac.new(mk, head, hashlib.sha256).digest()).hex().upper())
// with payload b"RO107 hola", flags 0, and payload zlib.compress(b"z" * 64), flags 1.
TEST(ChannelCipher, OpensMessagesEncipheredElsewhereToTheSameLayout) {
    const ChannelKey key("0A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F9", "NodoLlaveEnvio");
    // 61 bytes: 4 of signature, 1 of flags, 8 of initial vector, 16 enciphered and 32 of digest.
    // The 10 bytes of the payload are padded with 6 more to fill two blocks.
    EXPECT_EQ(open_channel_message(from_hex("5A4E43310000010203040506075EDE57FA1688CD9F27466CDA2B854C1F75E38F6DA72840D6"
                                            "2E33CEFC005DE32333666825FBA505272EF07604F79186B0"),
                                   key, kLimit),
              "RO107 hola");
    // Flags 1 marks a deflated payload, so the 16 enciphered bytes here open to 64 characters.
    EXPECT_EQ(open_channel_message(from_hex("5A4E433101000102030405060733C8AC8D515DD1F57CD0273954234DEEC61EFE1AAE223828"
                                            "5DB88898BE31B404172D461A90A2C1A66C1F1A460F940A3E"),
                                   key, kLimit),
              std::string(64, 'z'));
}

// The errors show the order of the checks: signature first, then the least length, then the
// digest, and the limit only while inflating.
TEST(ChannelCipher, ForeignCutAlteredOrOtherwiseKeyedMessagesAreRefused) {
    const std::string sealed = seal_channel_message("RO107 a request of some length", kKey);
    // A wrong key, a lost byte and an added byte share one text, since each shows only as a digest
    // that does not match.
    const std::string damaged =
        "EROException: Enciphered channel message is damaged or was enciphered with another key";
    struct Case {
        const char* name;
        std::string input;
        const ChannelKey& key;
        std::size_t limit;
        std::string error;
    };
    // The last case seals 5000 equal characters, which deflate to far less than 1000 bytes: the
    // limit counts the inflated size, not the size received.
    const Case cases[] = {
        {"plain message", "RO107" + std::string(60, '\0'), kKey, kLimit,
         "EROException: Enciphered channel message expected"},
        {"empty", "", kKey, kLimit, "EROException: Enciphered channel message expected"},
        {"signature only", "ZNC1", kKey, kLimit, "EROException: Enciphered channel message is cut short"},
        {"other key", sealed, kOtherKey, kLimit, damaged},
        {"last byte lost", sealed.substr(0, sealed.size() - 1), kKey, kLimit, damaged},
        {"byte added", sealed + "x", kKey, kLimit, damaged},
        {"inflates beyond the limit", seal_channel_message(std::string(5000, 'z'), kKey), kKey, 1000,
         "EROException: Message body exceeds the limit of 1000 bytes when inflated"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { open_channel_message(c.input, c.key, c.limit); }), c.error) << c.name;
}

// Covers the signature, flags, initial vector, enciphered data and digest. Only the presence of an
// error is checked, as its text depends on where the damage lies; "no error" is what failure
// returns when nothing is raised.
TEST(ChannelCipher, EveryChangedByteAndEveryShorterLengthIsRefused) {
    const std::string sealed = seal_channel_message(std::string(300, 'q') + "tail", kKey);
    // One index serves both checks: the byte to change and the length to keep, from 0 up to one
    // byte short of the whole.
    for (std::size_t at = 0; at < sealed.size(); ++at) {
        std::string altered = sealed;
        altered[at] = static_cast<char>(altered[at] ^ 0x01);
        EXPECT_NE(failure([&] { open_channel_message(altered, kKey, kLimit); }), "no error") << "byte " << at;
        EXPECT_NE(failure([&] { open_channel_message(sealed.substr(0, at), kKey, kLimit); }), "no error")
            << "length " << at;
    }
}

TEST(ChannelKey, HexadecimalKeysOfFourToFiftySixBytes) {
    // Upper and lower case digits may be mixed. These are the two ends of the range: 8 digits give
    // 4 bytes, 112 digits give 56, the longest key Blowfish takes.
    EXPECT_EQ(ChannelKey("0a1B2c3D", "K").bytes(), std::string("\x0a\x1b\x2c\x3d", 4));
    EXPECT_EQ(ChannelKey(std::string(112, 'F'), "K").bytes(), std::string(56, '\xff'));

    const std::string digits = "EConvertError: NodoLlaveEnvio is not a valid channel key: it must have an even number "
                               "of 8 to 112 hexadecimal digits";
    struct Case {
        std::string hex;
        std::string error;
    };
    // The first four fail on their count: 0, 6, 9 (odd) and 114 digits. The last two have 8
    // characters and so pass the count, but hold a G and a space; spaces are not skipped.
    const Case cases[] = {
        {"", digits},
        {"0A1B2C", digits},
        {"0A1B2C3D4", digits},
        {std::string(114, 'A'), digits},
        {"0A1B2C3G", "EConvertError: NodoLlaveEnvio is not a valid channel key: it holds a character that is not a "
                     "hexadecimal digit"},
        {"0A1B 2C3", "EConvertError: NodoLlaveEnvio is not a valid channel key: it holds a character that is not a "
                     "hexadecimal digit"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure([&] { ChannelKey(c.hex, "NodoLlaveEnvio"); }), c.error) << c.hex;
}

// The envelope given below as hexadecimal text was sealed with this password, so changing it means
// making that envelope again.
constexpr const char* kPassword = "Qp7#Wanderkeg52xZ";

TEST(MessageEnvelope, AesEnvelopeOpensToTheMessageAndOthersPassThrough) {
    const std::string message = "RO107 a reply";
    const std::string enveloped = put_in_aes_envelope(message, kPassword);
    // The header is the signature, a byte with the marker's length and the marker: 5 + 1 + 3 = 9
    // bytes. The literal is split because A and E are hexadecimal digits and would otherwise be
    // read as part of the \x03 escape.
    EXPECT_EQ(enveloped.substr(0, 9), std::string("ROENV\x03" "AES"));
    EXPECT_EQ(open_envelope(enveloped, kPassword), message);
    EXPECT_EQ(open_envelope(put_in_aes_envelope("", kPassword), kPassword), "");
    // A message that does not begin with the envelope signature is returned unchanged, without an
    // error.
    EXPECT_EQ(open_envelope(message, kPassword), message);
}

// An envelope made elsewhere: python3 -c 'import hashlib; from cryptography.hazmat.primitives.ciphers.aead
//   import AESGCM; h = b"ROENV\x03AES"; n = bytes(range(12)); k = hashlib.sha256(b"Qp7#Wanderkeg52xZ").digest();
//   print((h + n + AESGCM(k).encrypt(n, b"RO107 hola", h)).hex().upper())'
TEST(MessageEnvelope, OpensEnvelopesSealedElsewhereToTheSameLayout) {
    // 47 bytes: 9 of header, 12 of nonce, 10 enciphered and the 16 of the tag. The header is
    // authenticated too, though not enciphered.
    EXPECT_EQ(open_envelope(from_hex("524F454E5603414553000102030405060708090A0B1460FF63A7266EE2DBFF11B3103224C52168F1"
                                     "C614EC876CF7EC"),
                            kPassword),
              "RO107 hola");
}

TEST(MessageEnvelope, OtherMarkersAndDamagedEnvelopesAreRefused) {
    const std::string enveloped = put_in_aes_envelope("RO107 a reply", kPassword);
    const std::string damaged = "EROException: AES envelope is damaged or was sealed with another password";
    struct Case {
        const char* name;
        std::string input;
        const char* password;
        std::string error;
    };
    // The marker is checked before the password matters, and unprintable characters in it appear
    // as question marks. Of the 30 bytes kept in the tag case, header and nonce take 21, which
    // leaves 9 where the tag alone needs 16.
    const Case cases[] = {
        {"other marker", std::string("ROENV\x03" "XYZ") + std::string(40, '\0'), kPassword,
         "EROException: XYZ envelope isn't found"},
        {"unprintable marker", std::string("ROENV\x02\x01\xff", 8), kPassword, "EROException: ?? envelope isn't found"},
        {"header only", "ROENV", kPassword, "EROException: Message envelope is cut short"},
        {"marker cut", "ROENV\x03" "AE", kPassword, "EROException: AE envelope isn't found"},
        {"no room for the tag", enveloped.substr(0, 30), kPassword, "EROException: AES envelope is cut short"},
        {"other password", enveloped, "Qp7#Wanderkeg52xY", damaged},
        {"last byte lost", enveloped.substr(0, enveloped.size() - 1), kPassword, damaged},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure([&] { open_envelope(c.input, c.password); }), c.error) << c.name;

    // Starts after the 9 bytes of the header, because a change there gives another result: a
    // broken signature is no envelope at all, and a broken marker is reported as not found. From
    // the nonce to the tag, the error is the same for each byte.
    for (std::size_t at = 9; at < enveloped.size(); ++at) {
        std::string altered = enveloped;
        altered[at] = static_cast<char>(altered[at] ^ 0x80);
        EXPECT_EQ(failure([&] { open_envelope(altered, kPassword); }), damaged) << "byte " << at;
    }
}

}  // namespace
}  // namespace zelvantas::connectors::node
