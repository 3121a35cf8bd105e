// The generated interfaces, invoker tables and registrations, driven through messages.
#include <gtest/gtest.h>

#include "SiblingTest_services.hpp"
#include "LibraryTest_services.hpp"
#include "golden_messages.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/system/error.hpp"
#include "test_service.hpp"

namespace zelvantas::LibraryTest {
namespace {

using remoting::MessageReader;
using remoting::Nested;
using testing::from_hex;

const remoting::Guid kClient = remoting::Guid::parse("{01020304-0506-0708-090A-0B0C0D0E0F10}");

using testing::invoke;
using testing::Recorder;

// Builds the expected reply as raw bytes. It opens with the same header constant as the requests,
// then come interface and message names, each a little-endian 4-byte length plus its characters,
// then the encoded values.
std::string response(std::string_view interface_and_message, std::string_view values) {
    return from_hex(testing::kCallHeader + std::string(interface_and_message) + " " + std::string(values));
}

class Generated : public ::testing::Test {
protected:
    // Runs before each test with no matching unregister, so registration has to tolerate being
    // repeated within one process.
    void SetUp() override { register_types(); }
    Recorder service;
};

TEST_F(Generated, ArgumentsAreReadInDefinitionOrderAndTheResultWritten) {
    // 0F is 15, the length of "ScalarsResponse": the operation name plus "Response". The result 7
    // follows as a 4-byte integer.
    EXPECT_EQ(invoke(service, from_hex(testing::kScalarsCall)),
              response(testing::kTestService + "0F 00 00 00 53 63 61 6C 61 72 73 52 65 73 70 6F 6E 73 65",
                       "07 00 00 00"));
    // The result "ñ" travels as the single byte F1 with length 1, not as its two UTF-8 bytes.
    EXPECT_EQ(invoke(service, from_hex(testing::kTextsCall)),
              response(testing::kTestService + "0D 00 00 00 54 65 78 74 73 52 65 73 70 6F 6E 73 65",
                       "01 00 00 00 F1"));
    // 72623859790382856 is 0x0102030405060708, so a swapped byte order would show here. The
    // trailing "1 2" is the boolean true and Color::Blue.
    EXPECT_EQ(service.calls, (std::vector<std::string>{
                                 "Scalars -2 72623859790382856 1.500000 45000.250000 123456 1 2",
                                 "Texts Año €|Año|Añ😀|<a/>"}));
}

TEST_F(Generated, ObjectArgumentsAndResults) {
    invoke(service, from_hex(testing::kPersonCall));
    ASSERT_TRUE(service.person.has_value());
    EXPECT_EQ(service.person->Name, "Ana");
    EXPECT_EQ(service.person->Home->Street, "Sur");
    // An absent result is written as absent.
    EXPECT_EQ(invoke(service, from_hex(testing::kAbsentPersonCall)),
              response(testing::kTestService + "0E 00 00 00 50 65 72 73 6F 6E 52 65 73 70 6F 6E 73 65", "00"));
    // The recorder keeps the argument of the latest Person call, so the absent one has replaced
    // Ana.
    EXPECT_FALSE(service.person.has_value());

    const std::string lists = invoke(service, from_hex(testing::kListsCall));
    // Reads as list present, one entry, entry present, class name, then 5 and "A". The number
    // precedes the street because members travel in alphabetical order.
    const std::string addresses = from_hex("01 01 00 00 00 01" + testing::kTAddressName + "05 00 00 00 01 00 00 00 41");
    // Compares just the tail of the reply, which holds the returned list; the header and names
    // before it are not checked here.
    EXPECT_EQ(lists.substr(lists.size() - addresses.size()), addresses);
    EXPECT_EQ(service.calls.back(), "Lists 1 2 1");
}

TEST_F(Generated, InheritedOperationAnswersUnderItsOwnInterface) {
    // The request names TestService, yet the reply names BaseService, where Ping is declared. The
    // two FF bytes after the message name are left unread and must not cause an error.
    const std::string request =
        from_hex(testing::kCallHeader + testing::kTestService + "04 00 00 00 50 69 6E 67 FF FF");  // "Ping", extra bytes
    EXPECT_EQ(invoke(service, request),
              response("0B 00 00 00 42 61 73 65 53 65 72 76 69 63 65  0C 00 00 00 50 69 6E 67 52 65 73 70 6F 6E 73 65",
                       "04 00 00 00 70 6F 6E 67"));
}

TEST_F(Generated, OutAndInOutParametersFollowTheResult) {
    // Update(TPerson{age 30 ...}, out, "Eva"): aCount is not on the request.
    std::string request = testing::call_hex("06 00 00 00 55 70 64 61 74 65",
                                            "01 " + testing::kTPersonName +
                                                "00  1E 00 00 00  00  00 00 00 00  00  03 00 00 00 45 76 61");
    // The values are the result true as four bytes, then aCount 30 (1E), taken from the person's
    // age, then the changed name "Eva!" with length 4.
    EXPECT_EQ(invoke(service, from_hex(request)),
              response(testing::kTestService + "0E 00 00 00 55 70 64 61 74 65 52 65 73 70 6F 6E 73 65",
                       "01 00 00 00  1E 00 00 00  04 00 00 00 45 76 61 21"));
}

TEST_F(Generated, OperationWithoutResultAnswersAnEmptyResponse) {
    const std::string request = from_hex(testing::call_hex("06 00 00 00 4E 6F 74 69 66 79", "02 00 00 00 68 69"));
    // With no result and no out parameters, the reply ends right after the message name
    // "NotifyResponse".
    EXPECT_EQ(invoke(service, request),
              response(testing::kTestService + "0E 00 00 00 4E 6F 74 69 66 79 52 65 73 70 6F 6E 73 65", ""));
    EXPECT_EQ(service.calls.back(), "Notify hi");
}

TEST_F(Generated, OperationsAreFoundIgnoringCaseAndAnswerWithTheirOwnSpelling) {
    const auto table = TestService_operations();
    std::vector<std::string_view> names;
    for (const auto& op : table) names.push_back(op.name);
    // The inherited Ping comes first, followed by the interface's own operations in definition
    // order.
    EXPECT_EQ(names, (std::vector<std::string_view>{"Ping", "Scalars", "Texts", "Blob", "Variants", "Person",
                                                    "AllTypes", "Lists", "Update", "Notify", "Nothing"}));
    const auto* op = remoting::find_operation(table, "sCALARS");
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->name, "Scalars");
    // Ignoring case does not relax the length: a mere prefix of a name finds nothing.
    EXPECT_EQ(remoting::find_operation(table, "Scalar"), nullptr);

    std::string request = from_hex(testing::kScalarsCall);
    // The request is already binary here. Offset 43 is the 4-byte length of the message name, so
    // the name starts at 47; the replacement also has 7 characters, which keeps that length valid.
    request.replace(43 + 4, 7, "sCALARS");
    EXPECT_EQ(MessageReader(invoke(service, request)).message_name(), "ScalarsResponse");
}

TEST_F(Generated, FailureOfTheOperationLeavesTheHandler) {
    try {
        // The exception passes through invoke to the caller instead of becoming a reply. It is
        // caught by hand so that its kind can be compared as well.
        invoke(service, from_hex(testing::call_hex(testing::kNothing, "")));
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDatabaseError");
    }
}

TEST_F(Generated, InterfaceIdentifiersAndNames) {
    EXPECT_EQ(TestService::interface_id.to_string(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_EQ(BaseService::interface_id.to_string(), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(TestService::service_name, "TestService");
}

TEST_F(Generated, AllTypesRecordRoundTrips) {
    // Starts from a present record; a Nested built from empty braces would be absent.
    Nested<TAllTypes> v{TAllTypes{}};
    v->AnInteger = -1;
    // 2 to the 40th does not fit in 32 bits, so a truncated member would be noticed.
    v->AnInt64 = 1LL << 40;
    v->ADouble = 0.1;
    v->ACurrency.scaled = -5;
    v->ADate = 45000.5;
    v->ABoolean = true;
    v->AnAnsi = "ñ€";
    v->AnUtf8 = "日本";
    v->AWide = "😀";
    v->AnXml = "<x/>";
    // The explicit length keeps the leading zero byte, at which a plain literal would end.
    v->ABinary = std::string("\0\1", 2);
    v->AVariant = remoting::Variant{remoting::variant_code::ansi_text, std::string("á")};
    v->AColor = Color::Green;
    v->APerson->Name = "Eva";
    v->Numbers->push_back(3);
    v->Names->push_back("n");
    v->People->push_back(TPerson{});
    // An absent entry beside a present one: both must survive the trip in their places.
    v->People->push_back({});

    remoting::MessageWriter w("TestService", "AllTypes");
    // Writes the argument with the generated record code directly, without a proxy, so this test
    // covers the record and the invoker alone.
    remoting::wire::Record<TAllTypes>::write(w, v);
    const std::string request = std::move(w).finish(kClient);
    const std::string reply = invoke(service, request);
    MessageReader reader(reply);
    auto back = remoting::wire::Record<TAllTypes>::read(reader);
    // Members never created went out present and empty; all else is as sent.
    (*v->People)[0]->Home.get();
    (*v->People)[0]->Addresses.get();
    (*v->People)[0]->Photo.get();
    // Only Name was set on this person, so its other nested members are created here too;
    // otherwise the comparison below would see a difference.
    v->APerson->Home.get();
    v->APerson->Addresses.get();
    v->APerson->Photo.get();
    EXPECT_EQ(back, v);
    // Nothing may be left over after the record, which would mean that writer and reader disagree
    // on its layout.
    EXPECT_EQ(reader.remaining(), 0u);
}

}  // namespace
}  // namespace zelvantas::LibraryTest

namespace zelvantas::LibrarySibling {
namespace {

TEST(Sibling, SameNamedTypeOfTheFirstRegisteredDefinitionWins) {
    // The order matters: both definitions have a TAddress, and the lookup by name returns the one
    // registered first.
    LibraryTest::register_types();
    register_types();
    EXPECT_EQ(remoting::find_type("TAddress"), &LibraryTest::TAddress::remoting_type);
    EXPECT_EQ(remoting::find_type("TLetter"), &TLetter::remoting_type);

    // Send(TLetter{To absent, Tint Blue, Numbers [9], Sender absent})
    const std::string letter = "01 07 00 00 00 54 4C 65 74 74 65 72  01 01 00 00 00 09 00 00 00  00  02 00 00 00  00";
    // Only assembles a Send request around the given value; nothing is dispatched, and the test
    // reads the bytes itself.
    const auto send = [&](std::string_view value) {
        return testing::from_hex(std::string(testing::kCallHeader) + "0E 00 00 00 53 69 62 6C 69 6E 67 53 65 72 76 69 63 65"
                                 "04 00 00 00 53 65 6E 64 " + std::string(value));
    };
    const std::string ok = send(letter);
    remoting::MessageReader reader(ok);
    const auto read = remoting::wire::Record<TLetter>::read(reader);
    EXPECT_EQ(read->Tint, LibraryTest::Color::Blue);
    EXPECT_EQ(*read->Numbers, (LibraryTest::AIntegers{9}));

    // A TAddress on the wire is the test definition's, registered first.
    std::string with_address = letter;
    // Replaces the final "00", the absent To, with a present flag and the class name "TAddress"
    // (length 8). No member values follow, as reading must stop at the class name.
    with_address.replace(with_address.size() - 2, 2, "01 08 00 00 00 54 41 64 64 72 65 73 73");
    const std::string refused = send(with_address);
    remoting::MessageReader again(refused);
    try {
        remoting::wire::Record<TLetter>::read(again);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        // Both names in the text are the same, but they stand for two classes: the registered
        // LibraryTest one found by name, and the sibling's own that the member requires.
        EXPECT_EQ(std::string(e.what()),
                  "Unexpected class found in stream; class \"TAddress\" does not descend from \"TAddress\".");
    }
    unregister_types();  // the test definition's TAddress must stay the first for the other tests
}

}  // namespace
}  // namespace zelvantas::LibrarySibling
