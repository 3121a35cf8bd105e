// Every way a message can be refused, with the error kind and text a caller receives.
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "LibraryTest_types.hpp"
#include "golden_messages.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/remoting/wire.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::remoting {
namespace {

using namespace zelvantas::LibraryTest;
using testing::from_hex;

// Both arguments are hex, and nothing checks that the values are complete, which lets the cases
// cut them short or give false counts.
std::string call(std::string_view message_name, std::string_view values) {
    return from_hex(testing::call_hex(message_name, values));
}

// A header (uncompressed unless `flags` says so) followed by `body`.
std::string with_header(std::string_view body, char flags = 0, char kind = 0) {
    std::string m = "RO107";
    m += flags;
    m += kind;
    // The 21 zeros stand for the five zero bytes and the 16 of the client identifier. With the
    // signature, flags and kind that makes 28 bytes, the same length as kCallHeader, so the body
    // starts at offset 28.
    m.append(21, '\0');
    return m + std::string(body);
}

// `depth` variant arrays inside one another, each of one element.
std::string nested_variant_arrays(int depth) {
    std::string hex;
    // Each level is 12 bytes: the little-endian code 0x200C for an array of variants, then lower
    // bound 0 and upper bound 0, which makes one element. That element is the next level.
    for (int i = 0; i < depth; ++i) hex += "0C 20 00 00  00 00 00 00  00 00 00 00 ";
    // The innermost element is a variant of code 0 with no content, so the message is complete at
    // any depth and only the nesting can be refused.
    return hex + "00 00 00 00";
}

// One refused message. The Error may come from constructing the MessageReader or from `read`; kind
// and text must match in full either way.
struct Failure {
    const char* what;
    std::string message;
    std::function<void(MessageReader&)> read;  // what is read after the header
    std::string kind;
    std::string text;
    // Left at the defaults except in the inflating case, whose limit of 25 bytes is one less than
    // the 26 its stored block holds.
    MessageOptions options{};
};

TEST(Failures, EveryRefusalHasItsKindAndText) {
    // Lets records be found by their type name, so that TAddress in place of TPerson is refused as
    // the wrong class and not as an unknown one.
    register_types();
    // 28 bytes, as long as a header. The length 5 is given because the literal starts with a zero
    // byte, which would otherwise end it. In the expected text, bytes 00 and 80 appear as dots
    // while 0D, 7F and the blank stay as they are.
    const std::string echo = std::string("roroc") + std::string("\x00\x0D\x7F\x80\x20", 5) + std::string(18, 'A');
    // For messages the MessageReader constructor must refuse by itself, in the header, the names,
    // the compressed body or an error reply.
    const auto none = [](MessageReader&) {};
    // These lambdas read their type straight after the message name, whatever the definition puts
    // there: `numbers` reads an integer list although Lists begins with addresses.
    const auto integer = [](MessageReader& r) { wire::Integer::read(r); };
    // A text count is held against the whole body first, then against what is left. The body here
    // has 29 bytes: 1000 exceeds it and is an invalid length, while 10 is below it but only one
    // byte remains, so the read itself fails. For wide text the count is in units: 20 of them need
    // 40 bytes of a 30-byte body.
    const auto ansi = [](MessageReader& r) { wire::AnsiString::read(r); };
    const auto person = [](MessageReader& r) { wire::Record<TPerson>::read(r); };
    // An array's count is upper minus lower plus 1: bounds 5 and 2 give -2, and 0 to 2147483647
    // gives 2147483648, one more than a signed 32-bit integer holds, so the expected text requires
    // a wider type.
    const auto variant = [](MessageReader& r) { wire::Variant::read(r); };
    // A count of 3 integers needs 12 bytes and only 8 follow, so the count is refused although two
    // elements could be read. A negative count is a range error instead.
    const auto numbers = [](MessageReader& r) { wire::List<AIntegers>::read(r); };
    const auto addresses = [](MessageReader& r) { wire::List<AAddress>::read(r); };

    // Counts in the messages are little-endian: 01 01 00 00 is 257, one over the limit for a name.
    // The echo of a foreign signature stops at 500 bytes, its 5 characters and 495 of the 595 that
    // follow.
    const Failure cases[] = {
        {"enciphered message", echo, none, "EROInvalidStream",
         "Invalid binary header. It seems that encryption is active on the other side of the communication, "
         "but not locally?\r\rroroc.\r\x7F. AAAAAAAAAAAAAAAAAA"},
        {"other signature, echo cut at 500 bytes", "RO106" + std::string(595, 'x'), none, "EROInvalidStream",
         "Invalid binary header. Either incompatible or not a binary message.\r\rRO106" + std::string(495, 'x')},
        {"shorter than a header", "RO107\x00", none, "EReadError", "Stream read error"},
        {"name over 256 bytes", with_header(from_hex("01 01 00 00") + std::string(257, 'A')), none, "EROException",
         "Stream read error: Invalid string length \"257\""},
        {"name cut short", with_header(from_hex("00 01 00 00  41 42")), none, "EReadError", "Stream read error"},
        {"message ends inside a name's count", with_header(from_hex("0B 00")), none, "EROException",
         "Unexpected end of stream."},
        {"message name missing", from_hex(testing::kCallHeader + testing::kTestService), none, "EROException",
         "Unexpected end of stream."},
        {"text longer than the body", call(testing::kTexts, "E8 03 00 00 41"), ansi, "EROException",
         "Stream read error: Invalid string length \"1000\""},
        {"text longer than the rest", call(testing::kTexts, "0A 00 00 00 41"), ansi, "EReadError",
         "Stream read error"},
        {"wide text whose units exceed the body", call(testing::kTexts, "14 00 00 00 41 00"),
         [](MessageReader& r) { wire::WideString::read(r); }, "EROException",
         "Stream read error: Invalid string length \"20\""},
        {"binary longer than the body", call(testing::kBlob, "01 E8 03 00 00"),
         [](MessageReader& r) { wire::Binary::read(r); }, "EROException",
         "Stream read error: Invalid string length \"1000\""},
        {"binary with a negative count", call(testing::kBlob, "01 FF FF FF FF"),
         [](MessageReader& r) { wire::Binary::read(r); }, "EROException",
         "Stream read error: Invalid string length \"-1\""},
        {"value cut short", call(testing::kScalars, "01 02"), integer, "EReadError", "Stream read error"},
        {"unknown record type", call(testing::kPerson, "01 07 00 00 00 54 4E 6F 62 6F 64 79"), person,
         "EROException", "Unknown class \"TNobody\" found in stream."},
        {"another record type", call(testing::kPerson, "01 " + testing::kTAddressName), person, "EROException",
         "Unexpected class found in stream; class \"TAddress\" does not descend from \"TPerson\"."},
        {"a list type in place of a record", call(testing::kPerson, "01 08 00 00 00 41 41 64 64 72 65 73 73"),
         person, "EROException",
         "Unexpected class found in stream; class \"AAddress\" does not descend from \"TPerson\"."},
        {"record element of another type", call(testing::kLists, "01 01 00 00 00 01 " + testing::kTPersonName),
         addresses, "EROException",
         "Unexpected class found in stream; class \"TPerson\" does not descend from \"TAddress\"."},
        {"negative list count", call(testing::kLists, "01 FF FF FF FF"), numbers, "ERangeError",
         "Range check error"},
        {"list count beyond the rest", call(testing::kLists, "01 03 00 00 00 01 00 00 00 02 00 00 00"), numbers,
         "EROException", "Stream read error: Invalid element count \"3\""},
        {"record list count beyond the rest", call(testing::kLists, "01 40 42 0F 00 00"), addresses,
         "EROException", "Stream read error: Invalid element count \"1000000\""},
        {"unsupported variant code", call(testing::kVariants, "09 00 00 00"), variant, "EROException",
         "Unsupported variant type \"9\""},
        {"unsupported variant array code", call(testing::kVariants, "09 20 00 00"), variant, "EROException",
         "Unsupported variant type \"8201\""},
        {"lowest variant code", call(testing::kVariants, "00 00 00 80"), variant, "EROException",
         "Unsupported variant type \"-2147483648\""},
        {"variant array count beyond the rest", call(testing::kVariants, "0C 20 00 00 00 00 00 00 FF FF FF 7F"),
         variant, "EROException", "Stream read error: Invalid element count \"2147483648\""},
        {"variant array with upper bound below lower", call(testing::kVariants, "0C 20 00 00 05 00 00 00 02 00 00 00"),
         variant, "EROException", "Stream read error: Invalid element count \"-2\""},
        {"byte array longer than the rest", call(testing::kVariants, "11 20 00 00 05 00 00 00 01"), variant,
         "EROException", "Stream read error: Invalid element count \"5\""},
        {"values nested too deep", call(testing::kVariants, nested_variant_arrays(65)), variant, "EROException",
         "Stream read error: values nested more than 64 levels deep"},
        {"corrupt zlib stream", with_header("\x12\x34\x56", 1), none, "EZDecompressionError",
         "incorrect header check"},
        {"truncated zlib stream", with_header(from_hex("78 01 01 1A 00 E5 FF 0B 00"), 1), none,
         "EZDecompressionError", "buffer error"},
        {"body inflating over the limit", with_header(from_hex("78 01 01 1A 00 E5 FF") + std::string(26, 'x'), 1),
         none, "EROException", "Message body exceeds the limit of 25 bytes when inflated", MessageOptions{true, 4096, 25}},
        {"error text over 65536 bytes", with_header(from_hex("01 00 00 00 45 01 00 01 00") + std::string(65537, 'a'), 0, 1),
         none, "EROException", "Stream read error: Invalid string length \"65537\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Built inside the try because many of the cases are refused here, before `read` is
            // called.
            MessageReader reader(c.message, c.options);
            c.read(reader);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
}

TEST(Failures, NestingUpToTheLimitIsRead) {
    // Together with the 65 levels refused above, this fixes the limit at exactly 64.
    const std::string message = call(testing::kVariants, nested_variant_arrays(64));
    MessageReader reader(message);
    EXPECT_NO_THROW(wire::Variant::read(reader));
    // Nothing may be left over: all 64 levels of 12 bytes and the final 4 must have been consumed.
    EXPECT_EQ(reader.remaining(), 0u);
}

TEST(Failures, WritingAnUnsupportedVariantCode) {
    // Built outside the try, so an Error from the constructor fails the test and cannot pass for
    // the expected refusal.
    MessageWriter writer("TestService", "Variants");
    try {
        wire::Variant::write(writer, Variant{9, {}});
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EROException");
        // The same text as when code 9 is met while reading.
        EXPECT_EQ(std::string(e.what()), "Unsupported variant type \"9\"");
    }
}

}  // namespace
}  // namespace zelvantas::remoting
