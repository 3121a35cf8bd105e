#pragma once
// The base of every typed binding of the tax authority's documents. A node is a view on one
// element: it holds no value, every value lives in the document. Typed readers create what they
// read when it is absent (an empty attribute, an empty child element appended last), as the
// documents' writers rely on that order; find_/has_ never change the document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoicing/document/bindings/xml_document.hpp"

namespace zelvantas::invoicing {

class XmlNode {
public:
    explicit XmlNode(XmlElement element) : element_(element) {}

    XmlElement element() const { return element_; }
    std::string NodeName() const { return element_.qualified_name(); }
    std::string NamespaceURI() const { return element_.namespace_uri(); }
    // The element's own text (the value of an element with simple content).
    std::string Text() const { return element_.text(); }
    void SetText(std::string_view text) { element_.set_text(text); }
    std::string XML() const { return element_.xml(); }

    // Read without creating anything.
    std::optional<std::string> find_attribute(std::string_view name) const { return element_.attribute(name); }
    bool has_attribute(std::string_view name) const { return element_.has_attribute(name); }
    // The child element `tag` in this element's namespace, when there is one.
    template <class Node>
    std::optional<Node> find_child(std::string_view tag) const {
        if (XmlElement child = element_.find_child(tag, element_.namespace_uri())) return Node(child);
        return std::nullopt;
    }
    bool has_child(std::string_view tag) const { return bool(element_.find_child(tag, element_.namespace_uri())); }

    // Generic access by name, creating like the typed readers.
    std::string attribute_text(std::string_view name) { return read_text(name); }
    void set_attribute_text(std::string_view name, std::string_view value) { write_text(name, value); }
    XmlNode child_node(std::string_view tag) { return XmlNode(child_element(tag)); }

protected:
    std::string read_text(std::string_view name);
    void write_text(std::string_view name, std::string_view value) { element_.set_attribute(name, value); }
    void write_text_unless_empty(std::string_view name, std::string_view value) {
        if (!value.empty()) write_text(name, value);
    }
    std::int32_t read_integer(std::string_view name);
    void write_integer(std::string_view name, std::int32_t value) { write_text(name, std::to_string(value)); }
    void write_integer_unless_zero(std::string_view name, std::int32_t value) {
        if (value != 0) write_integer(name, value);
    }

    // The child element `tag` in this element's namespace, appended with this element's prefix
    // when absent.
    XmlElement child_element(std::string_view tag);
    template <class Node>
    Node child(std::string_view tag) {
        return Node(child_element(tag));
    }
    // A child element with simple content.
    std::string read_child_text(std::string_view tag) { return child_element(tag).text(); }
    void write_child_text(std::string_view tag, std::string_view value) { child_element(tag).set_text(value); }

private:
    XmlElement element_;
};

// The items of a list: the child elements of `holder` that carry the item tag in the holder's
// namespace, in document order. Other children are neither counted nor returned. The item tag
// is a literal (it is kept as a view).
class ItemListBase {
public:
    ItemListBase(XmlElement holder, std::string_view item_tag) : holder_(holder), tag_(item_tag) {}

    int Count() const;
    void Clear();
    void Delete(int index);
    // Removes the item and returns the index it had (-1 when it is not an item of this list).
    int Remove(const XmlNode& item);

protected:
    XmlElement item_element(int index) const;
    // A new item after every child of the holder.
    XmlElement add_element();
    // A new item at child position `position` of the holder (counting all its child elements).
    XmlElement insert_element(int position);

private:
    std::vector<XmlElement> items() const;

    XmlElement holder_;
    std::string_view tag_;
};

template <class Item>
class ItemList : public ItemListBase {
public:
    explicit ItemList(XmlElement holder) : ItemListBase(holder, Item::tag) {}

    Item Items(int index) const { return Item(item_element(index)); }
    Item Add() { return Item(add_element()); }
    Item Insert(int position) { return Item(insert_element(position)); }
};

// A list whose items are elements with text only: the items read as their text.
class TextItemList : public ItemListBase {
public:
    using ItemListBase::ItemListBase;

    std::string Items(int index) const { return item_element(index).text(); }
    XmlNode Add(std::string_view text);
    XmlNode Insert(int position, std::string_view text);
};

// A node that is itself the list of its items (Conceptos, Traslados, ...).
template <class Item>
class CollectionNode : public XmlNode {
public:
    using XmlNode::XmlNode;

    int Count() const { return list().Count(); }
    Item Items(int index) const { return list().Items(index); }
    Item Add() { return list().Add(); }
    Item Insert(int position) { return list().Insert(position); }
    void Clear() { list().Clear(); }
    void Delete(int index) { list().Delete(index); }
    int Remove(const Item& item) { return list().Remove(item); }

private:
    ItemList<Item> list() const { return ItemList<Item>(element()); }
};

// The root element of `document` as the root of a binding. A document without a root gets one,
// `tag` in `namespace_uri` (declared as the default namespace). A root that is not `tag` (by
// qualified or local name), or not in `namespace_uri` when one is given, fails with
// "Interface not supported"; `interface_name` completes the message.
XmlElement bind_root(XmlDocument& document, std::string_view tag, std::string_view namespace_uri,
                     std::string_view interface_name);

}  // namespace zelvantas::invoicing
