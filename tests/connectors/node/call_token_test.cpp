// The node call token: its Base64 variant, its digest and its seed, against values worked out with
// Python's standard library (the commands are beside each value).
#include "connectors/node/call_token.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "platform/system/ole_date.hpp"
#include "runtime/text_helpers.hpp"
#include "support/fixed_clock.hpp"

namespace zelvantas::connectors::node {
namespace {

TEST(CodificaBase64, FinalGroupKeepsTheBytesOfTheGroupBeforeIt) {
    struct Case {
        const char* input;
        const char* encoded;
    };
    const Case cases[] = {
        {"abc", "YWJj"},           // a whole number of groups: standard Base64
        {"abcd", "YWJjZG=="},      // standard would end "ZA=="
        {"abcde", "YWJjZGV="},     // standard would end "ZGU="
        // python3 -c 'import base64; s=b"abcdefgh"; print(base64.b64encode(s+s[-3:-2])[:-1].decode()+"=")'
        {"abcdefgh", "YWJjZGVmZ2h="},
        {"", ""},
        {"a", "YQ=="},             // no group before it: zeros, as standard Base64
        {"ab", "YWI="},
        {"\xff\xfe\xfd", "//79"},  // the last two letters of the alphabet
    };
    for (const auto& c : cases) EXPECT_EQ(CodificaBase64(c.input), c.encoded) << c.input;
}

constexpr const char* kGuid = "{8F2A4C1E-5B3D-4E6F-9A7B-0C1D2E3F4A5B}";

struct SeedCase {
    CivilTime when;
    const char* seed;   // GeneraSemillaToken
    const char* token;  // CalculaSHA512 of the seed
};

// Each seed and token: python3 -c 'import base64,hashlib; s=b"<yyyymmdd><GUID><hh:mm:ss:zzz>";
//   e=base64.b64encode(s+s[-3:-1])[:-2].decode()+"=="; print(e); print(hashlib.sha512(e.encode()).hexdigest().upper())'
// (58 bytes: the final group is the last byte, completed with bytes 55 and 56 of the seed).
const SeedCase kSeeds[] = {
    {{2024, 3, 5, 14, 7, 9, 382},  // s=b"20240305{8F2A4C1E-5B3D-4E6F-9A7B-0C1D2E3F4A5B}14:07:09:382"
     "MjAyNDAzMDV7OEYyQTRDMUUtNUIzRC00RTZGLTlBN0ItMEMxRDJFM0Y0QTVCfTE0OjA3OjA5OjM4Mj==",
     "DA95CD508ECDEA24521FFE9E9E4E38A425AEBD92CC7D522B3020E607D07628E2"
     "07604566F90EAB4EB20F0C54F71CE4225CA708AEAB8283C0B9AE38BBB077F7F9"},
    {{2024, 3, 5, 14, 7, 9, 82},  // s=b"20240305{8F2A4C1E-5B3D-4E6F-9A7B-0C1D2E3F4A5B}14:07:09:082"
     "MjAyNDAzMDV7OEYyQTRDMUUtNUIzRC00RTZGLTlBN0ItMEMxRDJFM0Y0QTVCfTE0OjA3OjA5OjA4Mj==",
     "0E254D4F7BE3619830F6D09EADC76A8C5EE9BFDD8504433AD89DAB89455EAE41"
     "76F1788FB7C0786EF0733B2A4AD847E75124BC9B6D441E38F7A8D333D0E94A72"},
    {{1999, 12, 31, 23, 59, 59, 999},  // s=b"19991231{8F2A4C1E-5B3D-4E6F-9A7B-0C1D2E3F4A5B}23:59:59:999"
     "MTk5OTEyMzF7OEYyQTRDMUUtNUIzRC00RTZGLTlBN0ItMEMxRDJFM0Y0QTVCfTIzOjU5OjU5Ojk5OT==",
     "FF463F8A1E0A3A7F34A4C2E612CF8DFF6A5F6DFE5378AFDEF4104C5CC0066FFB"
     "F4A84646BB9694F2D8381384CB5D2B509DBD2E3950A5AA4F87A2E26BF5ADDF0F"},
};

TEST(GeneraSemillaToken, DateGuidAndTimeWithMillisecondsEncoded) {
    for (const auto& c : kSeeds) {
        const std::string seed = GeneraSemillaToken(kGuid, to_ole_date(c.when));
        EXPECT_EQ(seed, c.seed);
        EXPECT_EQ(runtime::CalculaSHA512(seed), c.token);
    }
}

TEST(NodeCallToken, BuiltFromTheClientIdentifierAndTheClock) {
    // The identifier's text is always upper case, whatever the form it was read from.
    const auto client = remoting::Guid::parse("{8f2a4c1e-5b3d-4e6f-9a7b-0c1d2e3f4a5b}");
    for (const auto& c : kSeeds) {
        const LibraryNodo::N_TToken token = node_call_token(client, testing::FixedClock(c.when));
        EXPECT_EQ(token.GUID, kGuid);
        EXPECT_EQ(from_ole_date(token.Fecha), c.when);
        EXPECT_EQ(token.Token, c.token);
        EXPECT_EQ(token.Hash, "");
    }
}

TEST(NodeCallToken, OneClientKeepsItsGuidAndTwoClientsDiffer) {
    const testing::FixedClock clock(kSeeds[0].when);
    const auto first = remoting::Guid::generate();
    const auto second = remoting::Guid::generate();
    EXPECT_EQ(node_call_token(first, clock).GUID, node_call_token(first, clock).GUID);
    EXPECT_NE(node_call_token(first, clock).GUID, node_call_token(second, clock).GUID);
    EXPECT_NE(node_call_token(first, clock).Token, node_call_token(second, clock).Token);
}

}  // namespace
}  // namespace zelvantas::connectors::node
