/*
 * Wraps libxml2 trees so that XML can be read and edited by name. An XmlDocument owns its tree and
 * frees it, while XmlElement handles only point into it, so an edit through one handle shows
 * through the others and a removal leaves them dangling. Elements and attributes are matched by
 * one shared helper that accepts the local or the prefixed name. Attribute values and text content
 * come back through take, which copies and frees the library's string, and parse failures become
 * an Error that quotes the line concerned.
 */
#include "invoicing/document/bindings/xml_document.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <memory>

#include "platform/system/error.hpp"

namespace zelvantas::invoicing {
namespace {

// libxml2 sets up its global tables once; doing it before the first use keeps that thread-safe.
void ensure_initialised() {
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
}

const xmlChar* chars(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// Null becomes an empty string, which lets callers pass optional libxml2 fields such as a missing
// prefix unchecked.
std::string text_of(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : std::string(); }

// Takes over a string that libxml2 allocated.
std::string take(xmlChar* text) {
    std::string result = text_of(text);
    xmlFree(text);
    return result;
}

std::string qualified(const xmlChar* prefix, const xmlChar* name) {
    return prefix && *prefix ? text_of(prefix) + ":" + text_of(name) : text_of(name);
}

// An element written cfdi:Emisor answers to both "Emisor" and "cfdi:Emisor". The prefix is
// compared as text, so a document that binds another prefix to the same namespace matches by local
// name only.
bool named(const xmlNs* ns, const xmlChar* local, std::string_view name) {
    const std::string own = text_of(local);
    return own == name || (ns && ns->prefix && qualified(ns->prefix, local) == name);
}

std::string href_of(const xmlNs* ns) { return ns ? text_of(ns->href) : std::string(); }

// The first match in document order wins, so a local name shared by two prefixed attributes finds
// the earlier one.
xmlAttr* find_attribute(xmlNode* node, std::string_view name) {
    for (xmlAttr* a = node->properties; a; a = a->next)
        if (named(a->ns, a->name, name)) return a;
    return nullptr;
}

bool is_element(const xmlNode* node) { return node && node->type == XML_ELEMENT_NODE; }

// The parser's last error as "<reason>\nLine <n>:\n<first 40 characters of that line>".
std::string parse_error(const xmlError* error, std::string_view text) {
    if (!error) return "The XML text could not be parsed";
    std::string reason = error->message ? error->message : "XML parse error";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    std::string_view line = text;
    for (int n = 1; n < error->line && !line.empty(); ++n) {
        const auto end = line.find('\n');
        line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
    }
    // On the last line find returns npos, and the min with the size then keeps the whole rest.
    line = line.substr(0, std::min(line.find('\n'), line.size()));
    return reason + "\nLine " + std::to_string(error->line) + ":\n" + std::string(line.substr(0, 40));
}

}  // namespace

std::string XmlElement::local_name() const { return text_of(node_->name); }

std::string XmlElement::prefix() const { return node_->ns ? text_of(node_->ns->prefix) : std::string(); }

std::string XmlElement::qualified_name() const {
    return qualified(node_->ns ? node_->ns->prefix : nullptr, node_->name);
}

std::string XmlElement::namespace_uri() const { return href_of(node_->ns); }

bool XmlElement::is_named(std::string_view name) const { return named(node_->ns, node_->name, name); }

std::optional<std::string> XmlElement::attribute(std::string_view name) const {
    xmlAttr* a = find_attribute(node_, name);
    if (!a) return std::nullopt;
    // An attribute without content may come back as null, which take turns into an empty string;
    // nullopt therefore means absent, not empty.
    return take(xmlNodeListGetString(node_->doc, a->children, 1));
}

void XmlElement::set_attribute(std::string_view name, std::string_view value) {
    // The copy supplies the terminating zero that libxml2 needs and a string_view does not
    // promise.
    const std::string text(value);
    if (xmlAttr* a = find_attribute(node_, name)) {
        // xmlSetNsProp replaces the value of the attribute in place.
        xmlSetNsProp(node_, a->ns, a->name, chars(text));
    } else {
        xmlNewProp(node_, chars(std::string(name)), chars(text));
    }
}

void XmlElement::remove_attribute(std::string_view name) {
    if (xmlAttr* a = find_attribute(node_, name)) xmlRemoveProp(a);
}

// Elements refer to the xmlNs record itself, so changing its href also moves everything already
// bound to this declaration into the new namespace.
void XmlElement::declare_namespace(std::string_view prefix, std::string_view namespace_uri) {
    const std::string name(prefix);
    const std::string uri(namespace_uri);
    for (xmlNs* ns = node_->nsDef; ns; ns = ns->next) {
        if (text_of(ns->prefix) == name) {
            xmlFree(const_cast<xmlChar*>(ns->href));
            ns->href = xmlStrdup(chars(uri));
            return;
        }
    }
    // A null prefix makes this the default namespace declaration.
    xmlNewNs(node_, chars(uri), name.empty() ? nullptr : chars(name));
}

std::vector<std::pair<std::string, std::string>> XmlElement::attributes() const {
    std::vector<std::pair<std::string, std::string>> result;
    for (xmlAttr* a = node_->properties; a; a = a->next)
        result.emplace_back(qualified(a->ns ? a->ns->prefix : nullptr, a->name),
                            take(xmlNodeListGetString(node_->doc, a->children, 1)));
    return result;
}

// The root's parent is the document node, not an element, so it yields an empty handle.
XmlElement XmlElement::parent() const {
    return XmlElement(is_element(node_->parent) ? node_->parent : nullptr);
}

std::vector<XmlElement> XmlElement::child_elements() const {
    std::vector<XmlElement> result;
    for (xmlNode* c = node_->children; c; c = c->next)
        if (is_element(c)) result.emplace_back(c);
    return result;
}

// The namespace is compared by URI, so the prefix a child uses does not matter; an empty URI
// matches only children in no namespace.
XmlElement XmlElement::find_child(std::string_view name, std::string_view namespace_uri) const {
    for (xmlNode* c = node_->children; c; c = c->next)
        if (is_element(c) && href_of(c->ns) == namespace_uri && named(c->ns, c->name, name)) return XmlElement(c);
    return XmlElement();
}

XmlElement XmlElement::append_child(std::string_view local_name) {
    // Sharing this element's xmlNs record gives the child the same prefix without a second
    // declaration.
    return XmlElement(xmlNewChild(node_, node_->ns, chars(std::string(local_name)), nullptr));
}

XmlElement XmlElement::insert_child(int position, std::string_view local_name, std::string_view namespace_uri) {
    const std::string uri(namespace_uri);
    xmlNs* ns = uri.empty() ? nullptr : xmlSearchNsByHref(node_->doc, node_, chars(uri));
    xmlNode* created = xmlNewDocNode(node_->doc, ns, chars(std::string(local_name)), nullptr);
    // The declaration has to sit on an element, so the node is created without a namespace first
    // and bound afterwards.
    if (!uri.empty() && !ns) xmlSetNs(created, xmlNewNs(created, chars(uri), nullptr));
    xmlNode* before = nullptr;
    int index = 0;
    // Text and comments are skipped in the count. With element children A and B, position 1 stops
    // at B and inserts before it; position 2 finds nothing and falls through to appending, as does
    // a negative position.
    for (xmlNode* c = node_->children; c && position >= 0; c = c->next) {
        if (!is_element(c)) continue;
        if (index++ == position) {
            before = c;
            break;
        }
    }
    if (before) xmlAddPrevSibling(before, created);
    else xmlAddChild(node_, created);
    return XmlElement(created);
}

XmlElement XmlElement::append_parsed(std::string_view xml) {
    ensure_initialised();
    xmlNode* list = nullptr;
    const xmlParserErrors status = xmlParseInNodeContext(node_, xml.data(), static_cast<int>(xml.size()),
                                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING,
                                                         &list);
    if (status != XML_ERR_OK) {
        // On failure nothing has been linked into this element yet, so freeing the partial list
        // leaves the tree as it was.
        xmlFreeNodeList(list);
        throw Error("EDOMParseError", parse_error(xmlGetLastError(), xml));
    }
    xmlNode* first = nullptr;
    while (list) {
        // Unlinking clears the sibling pointer, so the next node must be fetched before.
        xmlNode* next = list->next;
        xmlUnlinkNode(list);
        xmlAddChild(node_, list);
        if (!first && is_element(list)) first = list;
        list = next;
    }
    return XmlElement(first);
}

// The handle must not be this element or one of its ancestors, or the tree would contain itself.
// Handles to the moved element keep pointing at it, now in this document.
void XmlElement::append_moved(XmlElement element) {
    xmlNode* moved = element.node_;
    xmlUnlinkNode(moved);
    if (moved->doc != node_->doc) {
        // Adopting declares on the moved element the namespaces it took from its old ancestors.
        xmlDOMWrapAdoptNode(nullptr, moved->doc, moved, node_->doc, node_, 0);
    }
    xmlAddChild(node_, moved);
    // Rebinds namespace references in the moved subtree that are not in scope here, declaring them
    // where needed.
    xmlReconciliateNs(node_->doc, moved);
}

// Frees the whole subtree and resets only this handle; copies of it and handles to its descendants
// must not be used afterwards.
void XmlElement::remove() {
    xmlUnlinkNode(node_);
    xmlFreeNode(node_);
    node_ = nullptr;
}

std::string XmlElement::text() const { return take(xmlNodeGetContent(node_)); }

void XmlElement::set_text(std::string_view text) {
    // Clears the old children first, because the call below appends to whatever content is there.
    xmlNodeSetContent(node_, nullptr);
    // Added as a text node, so that "&" and "<" are kept as characters (and escaped when saved).
    xmlNodeAddContentLen(node_, reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()));
}

// Dumps without added indentation. Declarations that sit on ancestors are not repeated, so a
// prefixed piece may not parse alone; copy_of yields a self-contained document instead.
std::string XmlElement::xml() const {
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
    xmlNodeDump(buffer.get(), node_->doc, node_, 0, 0);
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}

XmlDocument::XmlDocument() {
    ensure_initialised();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
}

XmlDocument::~XmlDocument() {
    if (doc_) xmlFreeDoc(doc_);
}

// The tree itself stays where it is, so handles into it remain valid under the new owner.
XmlDocument::XmlDocument(XmlDocument&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}

XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept {
    if (this != &other) {
        // Frees the tree held so far, which ends the life of handles into it.
        if (doc_) xmlFreeDoc(doc_);
        doc_ = std::exchange(other.doc_, nullptr);
    }
    return *this;
}

XmlDocument XmlDocument::parse(std::string_view text) {
    ensure_initialised();
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!context) throw Error("EOutOfMemory", "Out of memory");
    xmlDoc* doc = xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // An undeclared prefix can still yield a tree with wellFormed set, so namespace errors are
    // tested separately. No XmlDocument owns the tree at this point, hence the explicit free.
    if (!doc || !context->wellFormed || !context->nsWellFormed) {
        if (doc) xmlFreeDoc(doc);
        throw Error("EDOMParseError", parse_error(xmlCtxtGetLastError(context.get()), text));
    }
    return XmlDocument(doc);
}

XmlDocument XmlDocument::copy_of(XmlElement element) {
    XmlDocument document;
    xmlNode* copy = xmlDocCopyNode(element.node(), document.doc_, 1);
    xmlDocSetRootElement(document.doc_, copy);
    // The source's ancestors are left behind, so the namespaces they declared must be declared
    // again on the copy.
    xmlReconciliateNs(document.doc_, copy);
    return document;
}

XmlElement XmlDocument::root() const { return XmlElement(xmlDocGetRootElement(doc_)); }

XmlElement XmlDocument::create_root(std::string_view local_name, std::string_view namespace_uri) {
    xmlNode* root = xmlNewDocNode(doc_, nullptr, chars(std::string(local_name)), nullptr);
    if (!namespace_uri.empty()) xmlSetNs(root, xmlNewNs(root, chars(std::string(namespace_uri)), nullptr));
    // A former root is only unlinked by the library; freeing it here invalidates its handles.
    if (xmlNode* old = xmlDocSetRootElement(doc_, root)) xmlFreeNode(old);
    return XmlElement(root);
}

std::string XmlDocument::text(Layout layout) const {
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc_, &buffer, &size, "UTF-8", layout == Layout::indented ? 1 : 0);
    // The copy is made by the reported size, and the buffer belongs to the caller until xmlFree.
    std::string result(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
    xmlFree(buffer);
    return result;
}

}  // namespace zelvantas::invoicing
