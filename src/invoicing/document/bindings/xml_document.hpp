#pragma once
// The XML layer under the tax authority's documents: a small façade over libxml2. An XmlDocument
// owns one parsed tree; an XmlElement is a handle to one element of a tree (valid while its
// document lives and the element is in it). All text is UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace zelvantas::invoicing {

class XmlElement {
public:
    XmlElement() = default;
    explicit XmlElement(_xmlNode* node) : node_(node) {}

    _xmlNode* node() const { return node_; }
    explicit operator bool() const { return node_ != nullptr; }
    friend bool operator==(const XmlElement& a, const XmlElement& b) { return a.node_ == b.node_; }

    std::string local_name() const;
    std::string prefix() const;  // empty when unprefixed
    std::string qualified_name() const;
    std::string namespace_uri() const;  // empty in no namespace
    // True when `name` is the qualified name or the local name of the element.
    bool is_named(std::string_view name) const;

    // Attributes are looked up by their qualified or local name, in any namespace.
    std::optional<std::string> attribute(std::string_view name) const;
    bool has_attribute(std::string_view name) const { return attribute(name).has_value(); }
    // An existing attribute keeps its place and takes the value; a new one follows the others.
    void set_attribute(std::string_view name, std::string_view value);
    void remove_attribute(std::string_view name);
    // Declares `prefix` for `namespace_uri` on this element (an existing declaration of the prefix
    // here takes the new namespace).
    void declare_namespace(std::string_view prefix, std::string_view namespace_uri);
    // (qualified name, value) of every attribute in document order; namespace declarations excluded.
    std::vector<std::pair<std::string, std::string>> attributes() const;

    XmlElement parent() const;  // no element for the root
    std::vector<XmlElement> child_elements() const;
    // The first child element named `name` (qualified or local) in the namespace `namespace_uri`.
    XmlElement find_child(std::string_view name, std::string_view namespace_uri) const;
    // A new last child with this element's own prefix and namespace.
    XmlElement append_child(std::string_view local_name);
    // A new child in `namespace_uri` at element position `position` (counting child elements
    // only; the count of child elements appends). It takes the prefix of the declaration of that
    // namespace in scope; with none in scope it declares the namespace as its default namespace.
    XmlElement insert_child(int position, std::string_view local_name, std::string_view namespace_uri);
    // Parses `xml` (a balanced piece of elements and text) in the scope of this element, so it may
    // use the prefixes declared here, and appends what it holds. Returns the first element added.
    XmlElement append_parsed(std::string_view xml);
    // Moves `element` (from this or another document) to the end of this element's children; the
    // namespace declarations it needs come with it.
    void append_moved(XmlElement element);
    // Unlinks the element from its document and frees it.
    void remove();

    std::string text() const;  // the concatenated text content
    void set_text(std::string_view text);  // replaces the content by one text node
    std::string xml() const;   // the element's markup, as written in its document

private:
    _xmlNode* node_ = nullptr;
};

class XmlDocument {
public:
    XmlDocument();  // no root element yet
    ~XmlDocument();
    XmlDocument(XmlDocument&& other) noexcept;
    XmlDocument& operator=(XmlDocument&& other) noexcept;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Parses UTF-8 text; fails with a parse error naming the reason, the line and its start.
    static XmlDocument parse(std::string_view text);
    // A document whose root is a copy of `element`, with every namespace it uses declared.
    static XmlDocument copy_of(XmlElement element);

    XmlElement root() const;
    // Creates the root element; a non-empty namespace is declared on it as the default namespace.
    XmlElement create_root(std::string_view local_name, std::string_view namespace_uri);

    enum class Layout { raw, indented };
    // The document as UTF-8 text with its XML declaration.
    std::string text(Layout layout = Layout::raw) const;

    _xmlDoc* handle() const { return doc_; }

private:
    explicit XmlDocument(_xmlDoc* doc) : doc_(doc) {}
    _xmlDoc* doc_;
};

}  // namespace zelvantas::invoicing
