// Hand-written messages are read value by value and written back: the bytes must come out the same.
#include <functional>

#include <gtest/gtest.h>

#include "LibraryTest_types.hpp"
#include "golden_messages.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/remoting/wire.hpp"

namespace zelvantas::remoting {
namespace {

using namespace zelvantas::LibraryTest;
using testing::from_hex;

// Sixteen different bytes, so a group of the id read or written in the wrong byte order shows up
// as a mismatch. The messages compared with output built from this constant have to carry the same
// id.
const Guid kClient = Guid::parse("{01020304-0506-0708-090A-0B0C0D0E0F10}");

class Golden : public ::testing::Test {
protected:
    // Runs before every test of the fixture, so registration is repeated within one process
    // whenever several tests run.
    void SetUp() override { register_types(); }
};

// One message of the table below: `what` only labels failures, while `hex` is both the input and
// the expected output.
struct Case {
    const char* what;
    std::string hex;
    // Reads the values, checks them and writes them to the writer.
    std::function<void(MessageReader&, MessageWriter&)> round_trip;
};

TEST_F(Golden, MessagesReadAndWriteBackUnchanged) {
    const Case cases[] = {
        {"scalars", testing::kScalarsCall, [](MessageReader& r, MessageWriter& w) {
             // All values are read before any is written, so the writes have to repeat the order
             // of the reads; two swapped lines would change the bytes even with every value right.
             const auto i = wire::Integer::read(r);
             const auto l = wire::Int64::read(r);
             const auto d = wire::Double::read(r);
             const auto t = wire::DateTime::read(r);
             const auto c = wire::Currency::read(r);
             const auto b = wire::Boolean::read(r);
             const auto e = wire::Enum<Color>::read(r);
             EXPECT_EQ(i, -2);
             EXPECT_EQ(l, 0x0102030405060708);
             // 1.5 and the 45000.25 below have exact binary forms, so plain equality is enough and
             // no tolerance can hide a changed bit.
             EXPECT_EQ(d, 1.5);
             EXPECT_EQ(t, 45000.25);
             // The scaled integer is compared, not a floating-point amount, so no rounding enters
             // the check.
             EXPECT_EQ(c.scaled, 123456);
             EXPECT_TRUE(b);
             EXPECT_EQ(e, Color::Blue);
             wire::Integer::write(w, i);
             wire::Int64::write(w, l);
             wire::Double::write(w, d);
             wire::DateTime::write(w, t);
             wire::Currency::write(w, c);
             wire::Boolean::write(w, b);
             wire::Enum<Color>::write(w, e);
         }},
        {"texts", testing::kTextsCall, [](MessageReader& r, MessageWriter& w) {
             const auto ansi = wire::AnsiString::read(r);
             const auto utf8 = wire::Utf8String::read(r);
             const auto wide = wire::WideString::read(r);
             const auto xml = wire::Xml::read(r);
             // The text is UTF-8 once read, whatever its encoding on the wire. The euro sign is
             // not in Latin-1, so a conversion that merely widens each byte would fail here.
             EXPECT_EQ(ansi, "Año €");
             EXPECT_EQ(utf8, "Año");
             // The emoji lies beyond the 16-bit range: it takes two units in UTF-16 and four bytes
             // in UTF-8, so a length counted in characters would not match either.
             EXPECT_EQ(wide, "Añ😀");
             EXPECT_EQ(xml, "<a/>");
             wire::AnsiString::write(w, ansi);
             wire::Utf8String::write(w, utf8);
             wire::WideString::write(w, wide);
             wire::Xml::write(w, xml);
         }},
        {"binary", testing::kBlobCall, [](MessageReader& r, MessageWriter& w) {
             const auto b = wire::Binary::read(r);
             // An ASSERT leaves only this lambda: nothing is written, and the loop below goes on
             // to its own checks, which then fail as well.
             ASSERT_TRUE(b.has_value());
             // The length is given because the first byte is zero: built from the literal alone,
             // the string would be empty.
             EXPECT_EQ(*b, std::string("\x00\xFF\x10", 3));
             wire::Binary::write(w, b);
         }},
        {"absent binary", testing::kAbsentBlobCall, [](MessageReader& r, MessageWriter& w) {
             const auto b = wire::Binary::read(r);
             // Absent is a state of its own, not an empty value, and it has to survive until the
             // write for the bytes to match.
             EXPECT_FALSE(b.has_value());
             wire::Binary::write(w, b);
         }},
        {"record with nested record, list and binary", testing::kPersonCall, [](MessageReader& r, MessageWriter& w) {
             const auto p = wire::Record<TPerson>::read(r);
             ASSERT_TRUE(p.has_value());
             EXPECT_EQ(p->Name, "Ana");
             EXPECT_EQ(p->age, 30);
             // The parentheses keep the comma inside the braces from splitting the macro's
             // argument in two.
             EXPECT_EQ(*p->Home, (TAddress{"Sur", 7}));
             ASSERT_EQ(p->Addresses->size(), 2u);
             EXPECT_EQ(*(*p->Addresses)[0], (TAddress{"N", 1}));
             // An absent element still counts in the list's size and keeps its position.
             EXPECT_FALSE((*p->Addresses)[1].has_value());
             EXPECT_EQ(*p->Photo, "\x01");
             wire::Record<TPerson>::write(w, p);
         }},
        {"new record", testing::kNewPersonCall, [](MessageReader& r, MessageWriter& w) {
             const auto p = wire::Record<TPerson>::read(r);
             // Present on the wire, so present after reading, and empty.
             EXPECT_TRUE(p->Home.has_value());
             EXPECT_TRUE(p->Addresses.has_value());
             EXPECT_TRUE(p->Photo.has_value());
             EXPECT_EQ(*p->Home, TAddress{});
             wire::Record<TPerson>::write(w, p);
         }},
        {"absent record", testing::kAbsentPersonCall, [](MessageReader& r, MessageWriter& w) {
             const auto p = wire::Record<TPerson>::read(r);
             EXPECT_FALSE(p.has_value());
             wire::Record<TPerson>::write(w, p);
         }},
        {"lists", testing::kListsCall, [](MessageReader& r, MessageWriter& w) {
             const auto addresses = wire::List<AAddress>::read(r);
             const auto numbers = wire::List<AIntegers>::read(r);
             const auto names = wire::List<AStrings>::read(r);
             ASSERT_EQ(addresses->size(), 1u);
             EXPECT_EQ(*(*addresses)[0], (TAddress{"A", 5}));
             EXPECT_EQ(*numbers, (AIntegers{1, -1}));
             EXPECT_EQ(*names, (AStrings{"x", ""}));
             wire::List<AAddress>::write(w, addresses);
             wire::List<AIntegers>::write(w, numbers);
             wire::List<AStrings>::write(w, names);
         }},
        {"empty and absent lists", testing::kEmptyListsCall, [](MessageReader& r, MessageWriter& w) {
             const auto addresses = wire::List<AAddress>::read(r);
             const auto numbers = wire::List<AIntegers>::read(r);
             const auto names = wire::List<AStrings>::read(r);
             // Absent and empty lists are mixed in one message, so treating one as the other on
             // reading or writing changes the result.
             EXPECT_FALSE(addresses.has_value());
             ASSERT_TRUE(numbers.has_value());
             EXPECT_TRUE(numbers->empty());
             EXPECT_FALSE(names.has_value());
             wire::List<AAddress>::write(w, addresses);
             wire::List<AIntegers>::write(w, numbers);
             wire::List<AStrings>::write(w, names);
         }},
        {"variant array", testing::kVariantArrayCall, [](MessageReader& r, MessageWriter& w) {
             const auto v = wire::Variant::read(r);
             // The code of an array is the array flag plus the code of its elements: in the table
             // of the next test, 0x2003 is the flag 0x2000 plus 3 for int32.
             EXPECT_EQ(v.code, variant_code::array + variant_code::variant);
             const auto& a = std::get<VariantArray>(v.value);
             EXPECT_EQ(a.lower_bound, 1);
             ASSERT_EQ(a.elements.size(), 3u);
             // The elements of an array of variants each have their own code, so one array can mix
             // a number, a boolean and a text.
             EXPECT_EQ(a.elements[0], (Variant{variant_code::int32, std::int64_t{7}}));
             EXPECT_EQ(a.elements[1], (Variant{variant_code::boolean, true}));
             EXPECT_EQ(a.elements[2], (Variant{variant_code::ansi_text, std::string("x")}));
             wire::Variant::write(w, v);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = from_hex(c.hex);
        MessageReader reader(bytes);
        EXPECT_EQ(reader.kind(), MessageKind::message);
        EXPECT_EQ(reader.client_id(), kClient);
        EXPECT_EQ(reader.interface_name(), "TestService");
        // The message name is not checked by itself; a wrong one would show in the final
        // comparison of bytes, since the writer takes it from the reader.
        MessageWriter writer(reader.interface_name(), reader.message_name());
        c.round_trip(reader, writer);
        // Catches a value left unread, or one read with too few bytes.
        EXPECT_EQ(reader.remaining(), 0u);
        EXPECT_EQ(std::move(writer).finish(reader.client_id()), bytes);
    }
}

// Takes one variant per message through reading and writing, covering simple values, texts, a byte
// array and an empty array.
TEST_F(Golden, VariantValues) {
    using namespace variant_code;
    struct VariantCase {
        std::string hex;
        Variant value;
    };
    // Each entry starts with the code as four little-endian bytes. The same FE FF is -2 as int16
    // and 65534 as uint16, both held as int64. Text lengths count bytes: "ña" takes 3 in UTF-8 and
    // 2 as ANSI. The last array has 0 then -1 and no elements.
    const VariantCase cases[] = {
        {"00 00 00 00", Variant{empty, {}}},
        {"01 00 00 00", Variant{null, {}}},
        {"0A 00 00 00", Variant{not_given, {}}},
        {"02 00 00 00  FE FF", Variant{int16, std::int64_t{-2}}},
        {"12 00 00 00  FE FF", Variant{uint16, std::int64_t{65534}}},
        {"03 00 00 00  FE FF FF FF", Variant{int32, std::int64_t{-2}}},
        {"13 00 00 00  FE FF FF FF", Variant{uint32, std::int64_t{4294967294}}},
        {"10 00 00 00  FE", Variant{int8, std::int64_t{-2}}},
        {"11 00 00 00  FE", Variant{uint8, std::int64_t{254}}},
        {"14 00 00 00  08 07 06 05 04 03 02 01", Variant{int64, std::int64_t{0x0102030405060708}}},
        {"04 00 00 00  00 00 C0 3F", Variant{single, 1.5}},
        {"05 00 00 00  00 00 00 00 00 00 04 40", Variant{double_, 2.5}},
        {"07 00 00 00  00 00 00 00 08 F9 E5 40", Variant{date, 45000.25}},
        {"06 00 00 00  40 E2 01 00 00 00 00 00", Variant{currency, std::int64_t{123456}}},
        {"0B 00 00 00  01 00 00 00", Variant{boolean, true}},
        {"0B 00 00 00  00 00 00 00", Variant{boolean, false}},
        {"08 00 00 00  03 00 00 00 C3 B1 61", Variant{wide_text, std::string("ña")}},
        {"02 01 00 00  03 00 00 00 C3 B1 61", Variant{unicode_text, std::string("ña")}},
        {"00 01 00 00  02 00 00 00 F1 61", Variant{ansi_text, std::string("ña")}},
        {"11 20 00 00  03 00 00 00 01 02 03", Variant{byte_array, std::string("\x01\x02\x03")}},
        {"03 20 00 00  00 00 00 00 FF FF FF FF", Variant{array + int32, VariantArray{0, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        const std::string bytes = from_hex(testing::call_hex(testing::kVariants, c.hex));
        MessageReader reader(bytes);
        const Variant v = wire::Variant::read(reader);
        // The code is compared along with the value: -2 as int8, int16 or int32 holds the same
        // number and differs only in its code.
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(reader.remaining(), 0u);
        // The names are written out here and must agree with those in the wrapped message, or the
        // bytes differ.
        MessageWriter writer("TestService", "Variants");
        wire::Variant::write(writer, v);
        EXPECT_EQ(std::move(writer).finish(kClient), bytes);
    }
}

// Not a round trip like the tests above: the input is compressed, while the output is compared
// with the plain form of the same call.
TEST_F(Golden, CompressedSmallBodyIsAcceptedAndAnsweredUncompressed) {
    const std::string bytes = from_hex(testing::kCompressedNothingCall);
    MessageReader reader(bytes);
    EXPECT_EQ(reader.interface_name(), "TestService");
    EXPECT_EQ(reader.message_name(), "Nothing");
    // The call has no parameters, so nothing is left once its names are known.
    EXPECT_EQ(reader.remaining(), 0u);
    // The same body written again is under the compression size: it goes out as it is.
    EXPECT_EQ(MessageWriter("TestService", "Nothing").finish(kClient),
              from_hex(testing::call_hex(testing::kNothing, "")));
}

TEST_F(Golden, ErrorReply) {
    // Only writing is checked here. The "ñ" in the text makes the expected bytes depend on how the
    // message is encoded.
    EXPECT_EQ(write_error_message("EROException", "Año malo", kClient), from_hex(testing::kErrorReply));
}

}  // namespace
}  // namespace zelvantas::remoting
