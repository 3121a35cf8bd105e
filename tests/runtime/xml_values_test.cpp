#include "runtime/xml_values.hpp"

#include <gtest/gtest.h>

namespace zelvantas::runtime {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ObtenValoresXML, FlattensTextContentByTheLastStartTag) {
    struct Case { std::string xml; Pairs expected; };
    const Case cases[] = {
        {"<a><b>1</b><c>2</c></a>", {{"b", "1"}, {"c", "2"}}},
        {"<a><b>1</b><c>2</c><B>3</B></a>", {{"b", "3"}, {"c", "2"}}},
        {"<a><b>1</b>tail</a>", {{"b", "tail"}}},
        {"<a>  \r\n\t </a>", {}},
        {"<r><m>  hola \n\n  mundo  </m></r>", {{"m", "hola mundo"}}},
        {"<r><ns:x attr=\"a>b\">v</ns:x></r>", {{"ns:x", "v"}}},
        {"<r><e/><x>1 &lt; 2 &amp;&#65;&#x42;</x></r>", {{"x", "1 < 2 &AB"}}},
        {"<r><!-- <c>no</c> --><c>yes</c><![CDATA[ignored]]></r>", {{"c", "yes"}}},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><r><n>Jos\xC3\xA9 \xE4\xB8\xAD</n></r>",
         {{"n", "José ¿"}}},
        {"<?xml version=\"1.0\"?><r><n>\xC3\xA9</n></r>", {{"n", "é"}}},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><n>\xE9</n></r>", {{"n", "é"}}},
        {"<r><n>\xE9</n></r>", {{"n", "é"}}},  // no declaration: the bytes as they are
        {"<r><n>&#x4E2D;</n></r>", {{"n", "¿"}}},
        {"", {}},
        {"<r><a>1</a><b", {{"a", "1"}}},            // malformed: what was read before the fault
        {"<r><a>1</a><!-- never closed", {{"a", "1"}}},
        {"plain text", {{"", "plain text"}}},
        // A byte-order mark before the declaration is no content; the declared encoding holds.
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><n>Jos\xC3\xA9</n></r>", {{"n", "José"}}},
        {"\xEF\xBB\xBF<r><n>Jos\xC3\xA9</n></r>", {{"n", "José"}}},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?><r><n>\xE9</n></r>", {{"n", "é"}}},
        // References are resolved before the blanks are collapsed and trimmed.
        {"<r><n>a&#32; b</n></r>", {{"n", "a b"}}},
        {"<r><n>&#32;a&#x20;</n></r>", {{"n", "a"}}},
        {"<r><n>a&#9;&#10;b</n></r>", {{"n", "a b"}}},
        // A reference to a character XML does not allow is a fault of the document.
        {"<r><a>1</a><n>x&#0;y</n><b>2</b></r>", {{"a", "1"}}},
        {"<r><a>1</a><n>&#xD800;</n></r>", {{"a", "1"}}},
        {"<r><a>1</a><n>&#x110000;</n></r>", {{"a", "1"}}},
        // An "&" that starts no reference stays as it is, also before one that does.
        {"<r><n>&&amp;;&</n></r>", {{"n", "&&;&"}}},
        {"<r><n>&a;&b;&#65;</n></r>", {{"n", "&a;&b;A"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ObtenValoresXML(c.xml).items(), c.expected) << c.xml;
}

TEST(ObtenValoresXML, ValuesAreLookedUpIgnoringCase) {
    const auto list = ObtenValoresXML("<r><Codigo>00</Codigo></r>");
    EXPECT_EQ(list.value("CODIGO"), "00");
    EXPECT_EQ(list.value("missing"), "");
}

// A peer's reply of a few MiB, of many names or of many "&", is read in one pass: read name by
// name, or "&" by "&", such a reply would hold its thread for hours.
TEST(ObtenValoresXML, LargeRepliesAreReadInOnePass) {
    constexpr int kNames = 200'000;
    std::string names = "<r>";
    for (int i = 0; i < kNames; ++i) {
        const std::string n = std::to_string(i);
        names += "<n" + n + ">" + n + "</n" + n + ">";
    }
    names += "<N0>again</N0></r>";
    const auto list = ObtenValoresXML(names);
    ASSERT_EQ(list.items().size(), std::size_t(kNames));
    EXPECT_EQ(list.items().front(), (std::pair<std::string, std::string>("n0", "again")));
    EXPECT_EQ(list.value("N199999"), "199999");

    const std::string ampersands(4u << 20, '&');
    EXPECT_EQ(ObtenValoresXML("<r><n>" + ampersands + ";</n></r>").value("n"), ampersands + ";");
}

}  // namespace
}  // namespace zelvantas::runtime
