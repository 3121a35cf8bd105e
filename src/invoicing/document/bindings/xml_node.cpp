/*
 * Implements the views that read and write element values directly in the document. XmlNode works
 * on attributes and children, and ItemListBase presents the same-tag children of a holder as a
 * list that is collected anew on each call, so it follows changes made elsewhere. bind_root is the
 * entry point that checks or creates the root before a view is built on it.
 */
#include "invoicing/document/bindings/xml_node.hpp"

#include <charconv>

#include "platform/system/error.hpp"

namespace zelvantas::invoicing {
namespace {

[[noreturn]] void index_error(int index) {
    throw Error("EListError", "List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

std::string XmlNode::read_text(std::string_view name) {
    if (auto value = element_.attribute(name)) return *value;
    element_.set_attribute(name, "");
    return {};
}

// Accepts the whole text or nothing: "+12" gives 12, while "12a" and a number beyond 32 bits
// throw. Because read_text runs first, a failed read of an absent attribute still leaves it
// behind, empty.
std::int32_t XmlNode::read_integer(std::string_view name) {
    const std::string text = read_text(name);
    std::int32_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars does not accept a leading plus sign.
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    if (text.empty() || error != std::errc() || end != last || first == last)
        throw Error("EConvertError", "Attribute \"" + std::string(name) + "\" of " + element_.qualified_name() +
                                         (text.empty() ? " is empty or absent" : " is not an integer: '" + text + "'"));
    return value;
}

XmlElement XmlNode::child_element(std::string_view tag) {
    if (XmlElement child = element_.find_child(tag, element_.namespace_uri())) return child;
    return element_.append_child(tag);
}

std::vector<XmlElement> ItemListBase::items() const {
    std::vector<XmlElement> result;
    const std::string uri = holder_.namespace_uri();
    for (const XmlElement& child : holder_.child_elements())
        if (child.namespace_uri() == uri && child.is_named(tag_)) result.push_back(child);
    return result;
}

int ItemListBase::Count() const { return static_cast<int>(items().size()); }

void ItemListBase::Clear() {
    // The items are collected before the first removal, so freeing elements does not disturb the
    // walk.
    for (XmlElement item : items()) item.remove();
}

void ItemListBase::Delete(int index) { item_element(index).remove(); }

// Items are compared by element identity, not content. After a match the caller's item refers to a
// freed element.
int ItemListBase::Remove(const XmlNode& item) {
    const auto all = items();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == item.element()) {
            XmlElement(all[i]).remove();
            return static_cast<int>(i);
        }
    }
    return -1;
}

XmlElement ItemListBase::item_element(int index) const {
    const auto all = items();
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) index_error(index);
    return all[static_cast<std::size_t>(index)];
}

XmlElement ItemListBase::add_element() {
    // The child count is one past the last position, so insert_child finds no element there and
    // appends.
    const int end = static_cast<int>(holder_.child_elements().size());
    return holder_.insert_child(end, tag_, holder_.namespace_uri());
}

// Positions count every child element, unlike item indexes. With children X, T, T and tag T, item
// 0 is the first T, yet position 0 inserts before X. A position equal to the child count appends.
XmlElement ItemListBase::insert_element(int position) {
    if (position < 0 || static_cast<std::size_t>(position) > holder_.child_elements().size()) index_error(position);
    return holder_.insert_child(position, tag_, holder_.namespace_uri());
}

XmlNode TextItemList::Add(std::string_view text) {
    XmlElement item = add_element();
    item.set_text(text);
    return XmlNode(item);
}

XmlNode TextItemList::Insert(int position, std::string_view text) {
    XmlElement item = insert_element(position);
    item.set_text(text);
    return XmlNode(item);
}

XmlElement bind_root(XmlDocument& document, std::string_view tag, std::string_view namespace_uri,
                     std::string_view interface_name) {
    XmlElement root = document.root();
    if (!root) return document.create_root(tag, namespace_uri);
    // An empty namespace_uri skips the namespace test and leaves only the name to match.
    if ((!namespace_uri.empty() && root.namespace_uri() != namespace_uri) || !root.is_named(tag)) {
        const std::string found = root.namespace_uri().empty()
                                      ? root.qualified_name()
                                      : "{" + root.namespace_uri() + "}" + root.local_name();
        throw Error("EIntfCastError", "Interface not supported: the root element " + found + " is no " +
                                          std::string(interface_name));
    }
    return root;
}

}  // namespace zelvantas::invoicing
