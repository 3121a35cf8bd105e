// The XML layer: parsing, saving, namespace-aware look-up and moving elements between documents.
#include <gtest/gtest.h>

#include "invoicing/document/bindings/xml_document.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::invoicing {
namespace {

// The raw layout adds just the XML declaration and a closing line break around the root; the
// indented one also puts each child on its own line, two spaces deeper than its parent. In both,
// the escaped ampersand is saved again as an entity while accented letters stay as UTF-8
// characters.
TEST(XmlDocument, SavesRawOrIndentedUtf8) {
    XmlDocument document = XmlDocument::parse(R"(<a xmlns="urn:a" n="Nuevo León &amp; Ñ"><b/></a>)");
    EXPECT_EQ(document.text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<a xmlns=\"urn:a\" n=\"Nuevo León &amp; Ñ\"><b/></a>\n");
    EXPECT_EQ(document.text(XmlDocument::Layout::indented),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a xmlns=\"urn:a\" n=\"Nuevo León &amp; Ñ\">\n  <b/>\n</a>\n");
    // Reading an attribute gives the decoded value, so the entity comes back as a plain ampersand.
    EXPECT_EQ(document.root().attribute("n"), "Nuevo León & Ñ");
}

TEST(XmlDocument, ParseErrorsNameTheReasonAndTheLine) {
    try {
        XmlDocument::parse("<a>\n  <b></c>\n</a>");
        // Reached when nothing was thrown; FAIL returns from the test at once.
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), "EDOMParseError");
        const std::string message = e.what();
        EXPECT_NE(message.find("\nLine 2:\n  <b></c>"), std::string::npos) << message;
    }
    // Empty input is an error too, not an empty document.
    EXPECT_THROW(XmlDocument::parse(""), Error);
    EXPECT_THROW(XmlDocument::parse("<z:b/>"), Error);  // a prefix never declared
}

TEST(XmlDocument, LooksUpByQualifiedOrLocalNameWithinANamespace) {
    XmlDocument document = XmlDocument::parse(
        R"(<p:a xmlns:p="urn:p" xmlns:q="urn:q" q:x="1" y="2"><q:b/><p:b/><b/></p:a>)");
    XmlElement root = document.root();
    EXPECT_EQ(root.qualified_name(), "p:a");
    EXPECT_TRUE(root.is_named("a"));
    EXPECT_TRUE(root.is_named("p:a"));
    // An attribute is found by its local name even when it belongs to a namespace, so x and q:x
    // give the same value.
    EXPECT_EQ(root.attribute("x"), "1");
    EXPECT_EQ(root.attribute("q:x"), "1");
    EXPECT_EQ(root.find_child("b", "urn:p").qualified_name(), "p:b");
    EXPECT_EQ(root.find_child("b", "urn:q").qualified_name(), "q:b");
    // The root declares no default namespace, so the unprefixed b is in none and an empty URI
    // selects it.
    EXPECT_EQ(root.find_child("b", "").qualified_name(), "b");
    // A child that isn't there gives an element that tests false; the look-up doesn't throw.
    EXPECT_FALSE(root.find_child("c", "urn:p"));
    // Namespace declarations are not listed among the attributes: the root carries four items in
    // its tag and two are returned, in document order.
    const std::vector<std::pair<std::string, std::string>> attributes{{"q:x", "1"}, {"y", "2"}};
    EXPECT_EQ(root.attributes(), attributes);
}

TEST(XmlDocument, CreatedElementsTakeThePrefixInScope) {
    XmlDocument document = XmlDocument::parse(R"(<p:a xmlns:p="urn:p"/>)");
    XmlElement root = document.root();
    // Without a URI the new element takes the namespace of its parent, hence p:b in the result.
    root.append_child("b");
    root.insert_child(0, "c", "urn:p");
    // An index past the end appends. The children run b, then c b, then c b d, then e c b d. No
    // prefix is bound to urn:new, so d declares it as its own default namespace.
    root.insert_child(5, "d", "urn:new");
    root.insert_child(0, "e", "");
    EXPECT_EQ(root.xml(), R"(<p:a xmlns:p="urn:p"><e/><p:c/><p:b/><d xmlns="urn:new"/></p:a>)");
}

TEST(XmlDocument, ParsedPiecesUseThePrefixesInScope) {
    XmlDocument document = XmlDocument::parse(R"(<cfdi:Comprobante xmlns:cfdi="urn:c"><cfdi:Complemento/></cfdi:Comprobante>)");
    XmlElement complemento = document.root().child_elements()[0];
    // The piece has two top-level elements and uses cfdi without declaring it; the prefix is
    // resolved from the ancestors of the insertion point. Both elements are added and the first is
    // returned.
    XmlElement added = complemento.append_parsed(R"(<cfdi:Nota n="1"/><x:y xmlns:x="urn:x"/>)");
    EXPECT_EQ(added.namespace_uri(), "urn:c");
    EXPECT_EQ(complemento.child_elements().size(), 2u);
    EXPECT_THROW(complemento.append_parsed("<b>"), Error);
}

TEST(XmlDocument, MovesAnElementWithItsNamespacesToAnotherDocument) {
    XmlDocument target = XmlDocument::parse(R"(<cfdi:Comprobante xmlns:cfdi="urn:c"><cfdi:Complemento/></cfdi:Comprobante>)");
    {
        // The ecc prefix is declared on w, outside the element that moves, so the move has to put
        // a declaration on the element itself. The inner block destroys the source before the
        // target is read, which would expose a node still relying on its old document.
        XmlDocument source = XmlDocument::parse(R"(<w xmlns:ecc="urn:ecc"><ecc:E a="1"><ecc:C/></ecc:E></w>)");
        target.root().child_elements()[0].append_moved(source.root().child_elements()[0]);
        EXPECT_EQ(source.root().xml(), "<w xmlns:ecc=\"urn:ecc\"/>");
    }  // the source document is gone; the moved element lives on in the target
    EXPECT_EQ(target.root().xml(), R"(<cfdi:Comprobante xmlns:cfdi="urn:c"><cfdi:Complemento>)"
                                   R"(<ecc:E xmlns:ecc="urn:ecc" a="1"><ecc:C/></ecc:E></cfdi:Complemento></cfdi:Comprobante>)");
}

TEST(XmlDocument, CopyOfAnElementDeclaresWhatItUses) {
    XmlDocument document = XmlDocument::parse(
        R"(<cfdi:Comprobante xmlns:cfdi="urn:c" xmlns:xsi="urn:xsi"><cfdi:Complemento>)"
        R"(<tfd:T xmlns:tfd="urn:t" xsi:schemaLocation="x" version="1.0"/></cfdi:Complemento></cfdi:Comprobante>)");
    // The xsi prefix is declared on the outer root, not on this element, so a copy that took only
    // the element's own declarations would lose it.
    XmlElement timbre = document.root().child_elements()[0].child_elements()[0];
    XmlDocument copy = XmlDocument::copy_of(timbre);
    EXPECT_EQ(XmlDocument::parse(copy.text()).root().attribute("version"), "1.0");
    EXPECT_EQ(copy.root().namespace_uri(), "urn:t");
    EXPECT_NE(copy.root().xml().find(R"(xmlns:xsi="urn:xsi")"), std::string::npos) << copy.root().xml();
}

TEST(XmlDocument, TextOfAnElementIsKeptAsCharacters) {
    XmlDocument document = XmlDocument::parse("<a><b>old<c/></b></a>");
    XmlElement b = document.root().child_elements()[0];
    // Setting the text replaces the whole content, the child c included, and takes characters
    // rather than markup: they are escaped when saved and read back unchanged.
    b.set_text("x < y & z");
    EXPECT_EQ(b.text(), "x < y & z");
    EXPECT_EQ(document.root().xml(), "<a><b>x &lt; y &amp; z</b></a>");
}

}  // namespace
}  // namespace zelvantas::invoicing
