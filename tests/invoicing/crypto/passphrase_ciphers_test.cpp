/*
 * Checks the RC4 stream cipher, the pass phrase ciphers built for streams and passwords, and the
 * reading of the pass phrases from the configuration. The expected bytes come from independent
 * sources: published key streams, the openssl command line tool and a small Python script. The
 * helpers write input files into a temporary folder, run the tool and read its output back. The
 * tests therefore need a shell with openssl, python3, xxd and base64.
 */
#include "invoicing/crypto/passphrase_ciphers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "invoicing/crypto/rc4.hpp"
#include "platform/system/codepage.hpp"
#include "platform/system/text_file.hpp"
#include "runtime/configuration.hpp"
#include "support/shell.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::invoicing::crypto {
namespace {

using testing::checked_output;
using testing::shell_word;
using testing::TempFolder;

// These two match the defaults that read_pass_phrases returns, as the last test checks, so a
// changed default has to be changed here too.
const char* const kPasswordPhrase = "1A2B3C4D-5E6F-4A7B-9C8D-0E1F2A3B4C5D";
const char* const kTransportPhrase = "7B0E2C6A-D1F8-4E57-B3C0-A9E6D2F71C84";

std::string from_hex(std::string_view hex) {
    std::string bytes;
    // Two digits make one byte. A single character left at the end is dropped, so a line break
    // after an even number of digits does no harm.
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes += char(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16));
    return bytes;
}

std::string to_hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Iterating as unsigned char keeps the shift within 0 to 15; a negative char would index
    // outside the digits. The byte 0xA5 gives "a" and "5".
    for (unsigned char b : bytes) hex += {digits[b >> 4], digits[b & 15]};
    return hex;
}

void write_file(const std::string& path, std::string_view bytes) {
    // The temporary stream is destroyed at the end of the statement, which closes the file, so a
    // tool started afterwards sees all of the bytes.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Bytes that are not all alike, so that a misplaced key-stream byte shows.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The product alone would repeat every 256 bytes; the quotient adds one more for each 251
    // bytes passed. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
    for (std::size_t n = 0; n < size; ++n) bytes[n] = char((n * 7 + n / 251) & 0xFF);
    return bytes;
}

// SHA-256 of a pass phrase as hexadecimal, by the openssl tool.
std::string key_hex(const std::string& pass_phrase) {
    // printf %s adds no line break, which would change the hash. With -r the tool prints the
    // digest first, so its 64 hexadecimal digits are the start of the output.
    const std::string out =
        checked_output("printf %s " + shell_word(pass_phrase) + " | openssl dgst -sha256 -r");
    return out.substr(0, 64);
}

TEST(Rc4Test, MatchesTheRfc6229KeyStreams) {
    const struct {
        const char* key;
        std::size_t offset;
        const char* stream;
    } cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {"0102030405", 4080, "068326a2118416d21f9d04b2cd1ca050"},
        {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
         "eaa6bd25880bf93d3f5d1e4ca2611d91"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 16,
         "cfa45c9f7e714b54bdfa80027cb14380"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 256,
         "02e1e7056b0f623900496422943e97b6"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 3056,
         "8aed95ee5b0dcbfbef4eb21d3a3f52f9"},
        {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096,
         "f3e4c0a2e02d1d01f7f0a74618af2b48"},
    };
    for (const auto& c : cases) {
        Rc4 cipher(from_hex(c.key));
        // Enciphering zeros leaves the key stream itself, as RC4 combines data and key stream by
        // exclusive or. The stream can only be reached from its start, so for offset 4080 the
        // cipher runs over 4,096 bytes and the last 16 are compared.
        std::string zeros(c.offset + 16, '\0');
        cipher.apply(zeros.data(), zeros.size());
        EXPECT_EQ(to_hex(zeros.substr(c.offset)), c.stream) << c.key << " at " << c.offset;
    }
}

TEST(Rc4Test, MatchesTheOpensslToolOverALongStream) {
    // The tool's RC4 takes 16-byte keys.
    TempFolder folder;
    const std::string key = "00112233445566778899aabbccddeeff";
    write_file(folder.file("plain"), pattern(20000));
    // In OpenSSL 3 the RC4 cipher belongs to the legacy provider. Naming a provider turns off the
    // automatic loading of the default one, so both are named.
    checked_output("openssl enc -rc4 -provider legacy -provider default -K " + key + " -in " +
                   shell_word(folder.file("plain")) + " -out " + shell_word(folder.file("cipher")));
    std::string bytes = pattern(20000);
    Rc4 cipher(from_hex(key));
    cipher.apply(bytes.data(), 5);  // in uneven parts: the state carries over between calls
    cipher.apply(bytes.data() + 5, bytes.size() - 5);
    EXPECT_EQ(bytes, text_file::read_all(folder.file("cipher")));
}

// RC4 written separately in Python: `restart` sets both indices to zero every 8,192 bytes.
std::string python_rc4(const TempFolder& folder, const std::string& key_hex, std::string_view data,
                       bool restart) {
    // Only the indices are reset at a restart; the table S keeps its current permutation, so the
    // key stream does not begin again from its first byte. Each call overwrites the files of the
    // one before it in the same folder.
    write_file(folder.file("rc4.py"), R"(import sys
key = bytes.fromhex(sys.argv[1]); restart = sys.argv[2] == 'restart'
data = open(sys.argv[3], 'rb').read()
S = list(range(256)); j = 0
for i in range(256):
    j = (j + S[i] + key[i % len(key)]) % 256; S[i], S[j] = S[j], S[i]
out = bytearray(); i = j = 0
for n, b in enumerate(data):
    if restart and n % 8192 == 0: i = j = 0
    i = (i + 1) % 256; j = (j + S[i]) % 256; S[i], S[j] = S[j], S[i]
    out.append(b ^ S[(S[i] + S[j]) % 256])
open(sys.argv[4], 'wb').write(out)
)");
    write_file(folder.file("in"), data);
    checked_output("python3 " + shell_word(folder.file("rc4.py")) + " " + key_hex +
                   (restart ? " restart " : " plain ") + shell_word(folder.file("in")) + " " +
                   shell_word(folder.file("out")));
    return text_file::read_all(folder.file("out"));
}

TEST(StreamCipherTest, IsRc4UnderTheHashedPassPhraseRestartedEvery8192Bytes) {
    TempFolder folder;
    const std::string key = key_hex(kTransportPhrase);
    // A stream's prefix enciphers to the prefix of the whole: one reference run serves each size.
    const std::string whole = pattern(20000);
    const std::string restarted = python_rc4(folder, key, whole, true);
    const std::string plain_rc4 = python_rc4(folder, key, whole, false);
    // The sizes cover the empty stream and both sides of the first two restarts, at 8,192 and
    // 16,384 bytes.
    for (std::size_t size : {0, 1, 100, 8191, 8192, 8193, 16384, 16385, 20000}) {
        SCOPED_TRACE(size);
        const std::string plain = whole.substr(0, size);
        // The result is held against the Python reference before it is deciphered again; a round
        // trip alone would also pass if both directions shared the same mistake.
        const std::string enciphered = EncriptaStream(plain, kTransportPhrase);
        EXPECT_EQ(enciphered, restarted.substr(0, size));
        EXPECT_EQ(DesencriptaStream(enciphered, kTransportPhrase), plain);
    }
    // Up to 8,192 bytes this is plain RC4; from byte 8,193 on it is not.
    EXPECT_EQ(restarted.substr(0, 8192), plain_rc4.substr(0, 8192));
    // This proves that the long cases above really exercise the restart, since without a
    // difference here they would pass with plain RC4 as well.
    EXPECT_NE(restarted.substr(8192, 16), plain_rc4.substr(8192, 16));
}

TEST(StreamCipherTest, OtherPassPhraseGivesOtherBytes) {
    const std::string plain = pattern(300);
    EXPECT_NE(EncriptaStream(plain, kTransportPhrase), EncriptaStream(plain, kPasswordPhrase));
    // Deciphering with another pass phrase is expected to return other bytes, not to raise an
    // error.
    EXPECT_NE(DesencriptaStream(EncriptaStream(plain, kTransportPhrase), kPasswordPhrase), plain);
}

// AES-256-CFB8 by the openssl tool: key = SHA-256 of the pass phrase, IV = the key's AES-256
// encryption of a zero block; the result in Base64.
std::string tool_enciphered_password(const TempFolder& folder, const std::string& password_bytes,
                                     const std::string& pass_phrase) {
    const std::string key = key_hex(pass_phrase);
    write_file(folder.file("zero"), std::string(16, '\0'));
    // Without padding the 16-byte block enciphers to exactly 16 bytes, so the IV is 32 digits. The
    // trip through from_hex and to_hex drops a line break that xxd leaves at the end, which would
    // otherwise split the next command.
    const std::string iv =
        to_hex(from_hex(checked_output("openssl enc -aes-256-ecb -nopad -K " + key + " -in " +
                                       shell_word(folder.file("zero")) + " | xxd -p -c 64")));
    write_file(folder.file("password"), password_bytes);
    // CFB8 works byte by byte and needs no padding, so the cipher text is as long as the password.
    // The option -w0 keeps the Base64 on one line.
    std::string base64 =
        checked_output("openssl enc -aes-256-cfb8 -K " + key + " -iv " + iv + " -in " +
                       shell_word(folder.file("password")) + " | base64 -w0");
    return base64;
}

TEST(PasswordCipherTest, DeciphersWhatTheOpensslToolEnciphered) {
    TempFolder folder;
    for (const std::string password : {"12345678a", "x", "Contraseña con acentos: ñandú",
                                       "0123456789abcdefghijKLMNOP!#$%&/()="}) {
        SCOPED_TRACE(password);
        // The enciphered bytes are Windows-1252 while the deciphered password is UTF-8, so the
        // accented case also covers the conversion: "ñ" is the single byte F1 when enciphered and
        // the two bytes C3 B1 in the result.
        const std::string base64 =
            tool_enciphered_password(folder, codepage::utf8_to_cp1252(password), kPasswordPhrase);
        EXPECT_EQ(DesencriptaPassword(base64, kPasswordPhrase), password);
        EXPECT_NE(DesencriptaPassword(base64, kTransportPhrase), password);
    }
}

TEST(PasswordCipherTest, ReadsBase64GroupByGroup) {
    TempFolder folder;
    const std::string base64 =
        tool_enciphered_password(folder, "12345678a", kPasswordPhrase);  // 9 bytes: no "="
    // Nine bytes fill three groups, 12 characters; the two added ones do not complete a fourth.
    EXPECT_EQ(DesencriptaPassword(base64 + "QU", kPasswordPhrase),
              "12345678a");  // an incomplete group is ignored
    // Seven bytes leave one over after two full groups and end in "=="; the eight bytes below
    // leave two over and end in "=".
    EXPECT_EQ(DesencriptaPassword(tool_enciphered_password(folder, "1234567", kPasswordPhrase),
                                  kPasswordPhrase),
              "1234567");  // "=" and "==" endings
    EXPECT_EQ(DesencriptaPassword(tool_enciphered_password(folder, "12345678", kPasswordPhrase),
                                  kPasswordPhrase),
              "12345678");
    EXPECT_EQ(DesencriptaPassword("", kPasswordPhrase), "");
    // With no complete group there is nothing to decipher, so the result is empty, the same as for
    // empty input.
    EXPECT_EQ(DesencriptaPassword("QU", kPasswordPhrase), "");
}

TEST(PassPhraseSettingsTest, DefaultsAreWrittenAndConfiguredValuesRead) {
    TempFolder home;
    const runtime::Configuration configuration(runtime::Configuration::file_in(home.path()));
    // This read comes first because it also creates the entries: the home folder starts out empty,
    // and the INI text checked below is what the call leaves there.
    const PassPhrases defaults = read_pass_phrases(configuration);
    EXPECT_EQ(defaults.password, kPasswordPhrase);
    EXPECT_EQ(defaults.transport, kTransportPhrase);
    EXPECT_EQ(defaults.storage, "9A4C1E7F-3B8D-4C25-A0E6-B1D9F4C7E28B");
    const std::string ini = text_file::read_all(home.file("Tavrin.INI"));
    EXPECT_NE(ini.find("FrtiyCzwszJgdxnlje=1M7G4B0S-9B1E-6S7R-0Y9H-8Q3A4B1W5K2F"),
              std::string::npos)
        << ini;

    // The same configuration object is read again, so a changed entry takes effect on the next
    // call.
    configuration.EscribeINI("FraseClaveAlmacenamiento", "otra frase");
    EXPECT_EQ(read_pass_phrases(configuration).storage, "otra frase");
}

}  // namespace
}  // namespace zelvantas::invoicing::crypto
