// Header, compression, error replies and the tolerant reads of single values.
#include <zlib.h>

#include <gtest/gtest.h>

#include "LibraryTest_types.hpp"
#include "golden_messages.hpp"
#include "platform/remoting/error_kinds.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/remoting/wire.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::remoting {
namespace {

using namespace zelvantas::LibraryTest;
using testing::from_hex;

const Guid kClient = Guid::parse("{01020304-0506-0708-090A-0B0C0D0E0F10}");

std::string call(std::string_view message_name, std::string_view values) {
    return from_hex(testing::call_hex(message_name, values));
}

// Inflates with zlib itself rather than with the code under test. The size goes in as the room
// available and comes back as the length written; a body over 1 MiB would not fit and would fail
// the check.
std::string inflate_all(std::string_view data) {
    std::string out(1 << 20, '\0');
    uLongf size = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                         data.size()),
              Z_OK);
    out.resize(size);
    return out;
}

// A Texts call whose body has exactly `body_size` bytes: names, then one AnsiString of filler
// and three empty texts.
std::string texts_body(std::size_t body_size) {
    // The two names take 4 + 11 and 4 + 5 bytes, and the four texts a count of 4 bytes each: 40 in
    // all. A body of 4096 bytes thus has 4056 letters. A body_size below 40 would wrap around, as
    // the subtraction is unsigned.
    const std::size_t fixed = 15 + 9 + 4 * 4;
    const std::string text(body_size - fixed, 'a');
    std::string body = from_hex(testing::kTestService + testing::kTexts);
    const auto n = static_cast<std::uint32_t>(text.size());
    // The count is written low byte first, 4056 as D8 0F 00 00. The top byte is fixed at zero,
    // which holds for texts under 16 MiB.
    body += std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16), '\0'};
    body += text;
    body += std::string(12, '\0');
    return body;
}

// Makes through MessageWriter the call that texts_body spells out by hand, so that the two can be
// compared byte for byte. The 40 is the same fixed part as there.
std::string write_texts(std::size_t body_size, const MessageOptions& options = {}) {
    MessageWriter w("TestService", "Texts");
    w.write_ansi_string(std::string(body_size - 40, 'a'));
    for (int i = 0; i < 3; ++i) w.write_utf8_string("");
    return std::move(w).finish(kClient, options);
}

TEST(Message, CompressionIsDecidedByTheSizeOfEachBody) {
    const std::string small = write_texts(4095);
    // One byte below the threshold of 4096 the body follows the header as it is.
    EXPECT_EQ(small, from_hex(testing::kCallHeader) + texts_body(4095));

    const std::string large = write_texts(4096);
    // The header takes 28 bytes and is never compressed itself. The only change in it is byte 5,
    // the flag that tells the reader to inflate the rest.
    EXPECT_EQ(large.substr(0, 28), from_hex(testing::kCallHeader).replace(5, 1, "\x01"));
    EXPECT_EQ(large.substr(28, 2), from_hex("78 9C"));  // zlib stream at the default level
    EXPECT_EQ(inflate_all(large.substr(28)), texts_body(4096));
    EXPECT_LT(large.size(), 200u);

    MessageReader reader(large);
    EXPECT_EQ(reader.message_name(), "Texts");
    EXPECT_EQ(wire::AnsiString::read(reader), std::string(4056, 'a'));

    // With the first option false the body stays plain, though 5000 bytes are past the threshold.
    EXPECT_EQ(write_texts(5000, MessageOptions{false, 4096, 1 << 25})[5], '\0');
}

// The limit applies to the size after inflating and is inclusive: a body of 4096 bytes passes a
// limit of 4096 and is refused at 4095.
TEST(Message, InflatedBodyUpToTheLimitIsRead) {
    const std::string message = write_texts(4096);
    EXPECT_NO_THROW(MessageReader(message, MessageOptions{true, 4096, 4096}));
    EXPECT_THROW(MessageReader(message, MessageOptions{true, 4096, 4095}), Error);
}

TEST(Message, KindsAndClientIdentifier) {
    std::string event = from_hex(testing::kScalarsCall);
    // Byte 6 of the header holds the kind, so changing it alone turns a call into an event.
    event[6] = 2;
    MessageReader e(event);
    EXPECT_EQ(e.kind(), MessageKind::event);
    EXPECT_EQ(e.message_name(), "Scalars");

    // An unknown kind is read without names: the server then refuses it for want of an interface.
    std::string other = from_hex(testing::kScalarsCall);
    other[6] = 3;
    MessageReader o(other);
    EXPECT_EQ(static_cast<int>(o.kind()), 3);
    EXPECT_EQ(o.interface_name(), "");
    EXPECT_EQ(o.message_name(), "");
    EXPECT_EQ(o.client_id(), kClient);

    // Only bit 0 of the flags and none of the reserved bytes are looked at.
    std::string flagged = from_hex(testing::kScalarsCall);
    // This value leaves bit 0 clear, so the body is still read as uncompressed.
    flagged[5] = '\x02';
    flagged[9] = '\x7F';
    EXPECT_EQ(MessageReader(flagged).message_name(), "Scalars");

    const std::string written = MessageWriter("TestService", "Ping").finish(kClient, {}, MessageKind::event);
    EXPECT_EQ(written[6], 2);
    // The identifier sits at bytes 12 to 27. Its first three groups are written low byte first, so
    // 01020304 becomes 04 03 02 01, while the last eight bytes keep their order.
    EXPECT_EQ(written.substr(12, 16), from_hex("04 03 02 01 06 05 08 07 09 0A 0B 0C 0D 0E 0F 10"));
}

TEST(Message, ClientIdentifierOfAnUnreadableMessage) {
    EXPECT_EQ(client_id_of(from_hex(testing::kErrorReply)), kClient);
    // The two bytes after the header are too few even for the length of a name, yet the identifier
    // is found, since it lies in the header.
    EXPECT_EQ(client_id_of(from_hex(testing::kCallHeader) + "\x12\x34"), kClient);
    EXPECT_TRUE(client_id_of("RO107").is_null());
    // These 45 bytes are more than a header needs, so it is the start of the message, not its
    // length, that gives the null identifier.
    EXPECT_TRUE(client_id_of("RO106" + std::string(40, 'x')).is_null());
}

TEST(Message, TolerantValueReads) {
    register_types();
    struct Case {
        const char* what;
        std::string values;
        std::function<void(MessageReader&)> check;
    };
    // The padding bytes are chosen to tell the readings apart: 00 01 00 00 would be 256, and so
    // true, as a whole integer, but its first byte makes it false. In the same way 01 01 00 00 is
    // Green and not 257. FB FF FF FF is a count of -5.
    const Case cases[] = {
        {"Boolean keeps its first byte", "02 00 00 00  00 01 00 00",
         [](MessageReader& r) {
             EXPECT_TRUE(wire::Boolean::read(r));
             EXPECT_FALSE(wire::Boolean::read(r));
         }},
        {"enumeration keeps its first byte", "01 01 00 00",
         [](MessageReader& r) { EXPECT_EQ(wire::Enum<Color>::read(r), Color::Green); }},
        {"text count below zero is empty and takes 4 bytes", "FB FF FF FF  07 00 00 00",
         [](MessageReader& r) {
             EXPECT_EQ(wire::AnsiString::read(r), "");
             // Reading 7 here shows that the negative count took its own 4 bytes and no more.
             EXPECT_EQ(wire::Integer::read(r), 7);
         }},
        {"wide text count below zero is empty", "FF FF FF FF",
         [](MessageReader& r) { EXPECT_EQ(wire::WideString::read(r), ""); }},
        {"any non-zero presence byte", "05 00 00 00 00",
         [](MessageReader& r) { EXPECT_TRUE(wire::Binary::read(r).has_value()); }},
        {"record type name in other letter case", "01 07 00 00 00 74 70 65 72 73 6F 6E  00 00 00 00 00 00 00 00 00 "
                                                  "00 00 00 00 00",
         [](MessageReader& r) {
             const auto p = wire::Record<TPerson>::read(r);
             // Stops this lambda before an empty optional is dereferenced; the loop over the cases
             // goes on.
             ASSERT_TRUE(p.has_value());
             EXPECT_FALSE(p->Home.has_value());  // absent on the wire, absent after reading
             EXPECT_FALSE(p->Addresses.has_value());
             EXPECT_FALSE(p->Photo.has_value());
         }},
        {"values after the last one are left", "01 00 00 00  02 00 00 00",
         [](MessageReader& r) {
             EXPECT_EQ(wire::Integer::read(r), 1);
             EXPECT_EQ(r.remaining(), 4u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is wrapped in a Scalars call whatever its values are, because the reader takes
        // them by the type that the check asks for, not by the message's name.
        const std::string message = call(testing::kScalars, c.values);
        MessageReader reader(message);
        c.check(reader);
    }
}

// Reading and writing back is therefore not byte for byte the same. Addresses and Photo go from a
// single 00 to 01 and a zero count, and Home becomes 01, its type name and empty members. The age
// of 30 (1E) and the name Ana are unchanged.
TEST(Message, RecordMembersReadAbsentAreWrittenPresentAndEmpty) {
    register_types();
    // TPerson with Addresses, Home and Photo absent.
    const std::string message = call(testing::kPerson, "01 " + testing::kTPersonName +
                                                           "00  1E 00 00 00  00  03 00 00 00 41 6E 61  00");
    MessageReader reader(message);
    const auto person = wire::Record<TPerson>::read(reader);
    EXPECT_FALSE(person->Home.has_value());
    MessageWriter writer("TestService", "Person");
    wire::Record<TPerson>::write(writer, person);
    EXPECT_EQ(std::move(writer).finish(kClient),
              call(testing::kPerson, "01 " + testing::kTPersonName + "01 00 00 00 00  1E 00 00 00  01 " +
                                         testing::kTAddressName +
                                         " 00 00 00 00 00 00 00 00  03 00 00 00 41 6E 61  01 00 00 00 00"));
}

TEST(Message, ErrorReplyBecomesTheRegisteredKindWithTheServerPrefix) {
    struct Case {
        std::string kind_on_wire;
        std::string kind;
    };
    register_error_kind("EMyFailure");
    // Kinds are found in any letter case and come back in their registered spelling, so
    // "emyfailure" gives "EMyFailure". A kind that is not registered, or an empty one, becomes
    // EROUnregisteredServerException, and the server's text is kept either way.
    const Case cases[] = {
        {"EROException", "EROException"},
        {"eroexception", "EROException"},
        {"EROInvalidStream", "EROInvalidStream"},
        {"emyfailure", "EMyFailure"},
        {"EConvertError", "EROUnregisteredServerException"},
        {"", "EROUnregisteredServerException"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind_on_wire);
        const std::string reply = write_error_message(c.kind_on_wire, "Año malo", kClient);
        EXPECT_EQ(reply[6], 1);
        try {
            // The constructor itself throws the server's error, so a caller never holds a reader
            // on an error reply.
            MessageReader reader(reply);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(std::string(e.what()), "An exception was raised on the server: Año malo");
        }
    }
    // Registered kinds outlive the test that added them, so this one is taken out again, in other
    // letters to show that removal ignores case too.
    unregister_error_kind("EMYFAILURE");
    EXPECT_FALSE(find_error_kind("EMyFailure").has_value());
}

TEST(Message, LargeErrorReplyIsCompressedToo) {
    const std::string reply = write_error_message("EROException", std::string(5000, 'x'), kClient);
    // The compression flag and the error kind are separate header bytes, so both can be set, and
    // the text must come back whole after inflating.
    EXPECT_EQ(reply[5], 1);
    EXPECT_EQ(reply[6], 1);
    try {
        MessageReader reader(reply);
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "An exception was raised on the server: " + std::string(5000, 'x'));
    }
}

}  // namespace
}  // namespace zelvantas::remoting
