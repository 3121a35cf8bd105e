/*
 * Maps the retail complement to a tree of typed wrappers, from the detallista root down to
 * parties, line items and totals. Three access paths are used: read_text and write_text for
 * attributes, read_child_text and write_child_text for values held in a child element, and child
 * for a nested element with its own wrapper. Repeated elements come back as ItemList, TextItemList
 * or a CollectionNode type. The wrappers add no per-object data, and amounts are plain text that
 * nothing here adds up or checks.
 */
#pragma once
// Retail complement (detallista), read for the original string. Its root binds only in the
// detallista namespace; every child is looked for in the root's namespace, names compared
// exactly. Elements bound by attributes only (referenceIdentification, alternatePartyIdentification)
// carry their value as their own text: read it with Text().
#include <cstdint>
#include <string>
#include <string_view>

#include "invoicing/bindings/xml_node.hpp"

namespace zelvantas::invoicing::detallista {

// Unlike the type attributes elsewhere in this file, entityType is a child element, hence the
// child_text calls.
class IXMLRequestForPaymentIdentification : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string entityType() { return read_child_text("entityType"); }

    void set_entityType(std::string_view value) { write_child_text("entityType", value); }
};

class IXMLSpecialInstruction : public XmlNode {
public:
    using XmlNode::XmlNode;
    // ItemList receives just the parent element, so the name of the repeated element has to come
    // from this tag. Types reached through child get their name at the call and declare none.
    static constexpr std::string_view tag = "specialInstruction";

    // code is an attribute of specialInstruction while text is a child element, so the two need
    // different readers; swapping the calls would look in the wrong place.
    std::string code() { return read_text("code"); }
    std::string text() { return read_child_text("text"); }

    void set_code(std::string_view value) { write_text("code", value); }
    void set_text(std::string_view value) { write_child_text("text", value); }
};

class IXMLReferenceIdentification_0 : public XmlNode {
public:
    using XmlNode::XmlNode;
    static constexpr std::string_view tag = "referenceIdentification";

    std::string type() { return read_text("type"); }

    void set_type(std::string_view value) { write_text("type", value); }
};

class IXMLOrderIdentification : public XmlNode {
public:
    using XmlNode::XmlNode;

    // The references are direct children of orderIdentification, next to ReferenceDate, so the
    // list is built on this node's own element. It is made afresh on each call and not kept in the
    // object.
    ItemList<IXMLReferenceIdentification_0> referenceIdentification() const { return ItemList<IXMLReferenceIdentification_0>(element()); }
    // The capital R matters because names are compared exactly; the sibling
    // referenceIdentification starts in lower case.
    std::string ReferenceDate() { return read_child_text("ReferenceDate"); }

    void set_ReferenceDate(std::string_view value) { write_child_text("ReferenceDate", value); }
};

// Has the same tag and attribute as IXMLReferenceIdentification_0 but is a separate type, used for
// the references under AdditionalInformation. A change to one does not reach the other.
class IXMLReferenceIdentification_1 : public XmlNode {
public:
    using XmlNode::XmlNode;
    static constexpr std::string_view tag = "referenceIdentification";

    std::string type() { return read_text("type"); }

    void set_type(std::string_view value) { write_text("type", value); }
};

// The node is itself the list of its references, since it binds nothing else; orderIdentification
// also carries a date and so exposes its list through a method.
class IXMLAdditionalInformation_0 : public CollectionNode<IXMLReferenceIdentification_1> {
public:
    using CollectionNode<IXMLReferenceIdentification_1>::CollectionNode;

};

class IXMLDeliveryNote : public XmlNode {
public:
    using XmlNode::XmlNode;

    // Here the references are bound as bare text with no type attribute. There is no item class to
    // supply a tag, so the element name is passed to the list.
    TextItemList referenceIdentification() const { return TextItemList(element(), "referenceIdentification"); }
    std::string ReferenceDate() { return read_child_text("ReferenceDate"); }

    void set_ReferenceDate(std::string_view value) { write_child_text("ReferenceDate", value); }
};

class IXMLPersonOrDepartmentName : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string text() { return read_child_text("text"); }

    void set_text(std::string_view value) { write_child_text("text", value); }
};

// Exists only as a step on the path buyer, contactInformation, personOrDepartmentName, text; it
// has no value of its own.
class IXMLContactInformation : public XmlNode {
public:
    using XmlNode::XmlNode;

    IXMLPersonOrDepartmentName personOrDepartmentName() { return child<IXMLPersonOrDepartmentName>("personOrDepartmentName"); }
};

class IXMLBuyer : public XmlNode {
public:
    using XmlNode::XmlNode;

    // gln is a child element in buyer, seller and Customs alike, never an attribute, so it always
    // goes through the child_text calls.
    std::string gln() { return read_child_text("gln"); }
    IXMLContactInformation contactInformation() { return child<IXMLContactInformation>("contactInformation"); }

    void set_gln(std::string_view value) { write_child_text("gln", value); }
};

// The type attribute tells which kind of identifier this is; the identifier itself is the
// element's text.
class IXMLAlternatePartyIdentification_0 : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string type() { return read_text("type"); }

    void set_type(std::string_view value) { write_text("type", value); }
};

class IXMLSeller : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string gln() { return read_child_text("gln"); }
    // Bound as a single element through child, not as a list, so no tag is needed on its type.
    IXMLAlternatePartyIdentification_0 alternatePartyIdentification() { return child<IXMLAlternatePartyIdentification_0>("alternatePartyIdentification"); }

    void set_gln(std::string_view value) { write_child_text("gln", value); }
};

class IXMLCustoms_0 : public XmlNode {
public:
    using XmlNode::XmlNode;
    // Capitalised, unlike most of its siblings under the root; the exact comparison of names would
    // miss "customs".
    static constexpr std::string_view tag = "Customs";

    std::string gln() { return read_child_text("gln"); }

    void set_gln(std::string_view value) { write_child_text("gln", value); }
};

// Binds no member of its own.
class IXMLShipmentDetail : public XmlNode {
public:
    using XmlNode::XmlNode;

};

class IXMLTradeItemIdentification : public XmlNode {
public:
    using XmlNode::XmlNode;

    // gtin is the text of a child element, one level below tradeItemIdentification.
    std::string gtin() { return read_child_text("gtin"); }

    void set_gtin(std::string_view value) { write_child_text("gtin", value); }
};

class IXMLInvoicedQuantity : public XmlNode {
public:
    using XmlNode::XmlNode;

    // Only the unit is an attribute. The quantity is not among the bound members, so it has to be
    // taken from the element's own text.
    std::string unitOfMeasure() { return read_text("unitOfMeasure"); }

    void set_unitOfMeasure(std::string_view value) { write_text("unitOfMeasure", value); }
};

// Gross and net price have the same shape but separate types, so one cannot be passed where the
// other is expected.
class IXMLGrossPrice : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string Amount() { return read_child_text("Amount"); }

    void set_Amount(std::string_view value) { write_child_text("Amount", value); }
};

class IXMLNetPrice : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string Amount() { return read_child_text("Amount"); }

    void set_Amount(std::string_view value) { write_child_text("Amount", value); }
};

// A line item: the members of the original string's neighbours; the rest of the schema's line is not bound.
class IXMLLineItem : public XmlNode {
public:
    using XmlNode::XmlNode;
    static constexpr std::string_view tag = "lineItem";

    std::string type() { return read_text("type"); }
    // The line number is an attribute exchanged as a 32-bit integer, the only value in this file
    // not handled as text. It is whatever was written: nothing here ties it to the item's position
    // in the list.
    std::int32_t number() { return read_integer("number"); }
    IXMLTradeItemIdentification tradeItemIdentification() { return child<IXMLTradeItemIdentification>("tradeItemIdentification"); }
    IXMLInvoicedQuantity invoicedQuantity() { return child<IXMLInvoicedQuantity>("invoicedQuantity"); }
    IXMLGrossPrice grossPrice() { return child<IXMLGrossPrice>("grossPrice"); }
    IXMLNetPrice netPrice() { return child<IXMLNetPrice>("netPrice"); }

    void set_type(std::string_view value) { write_text("type", value); }
    void set_number(std::int32_t value) { write_integer("number", value); }
};

// The total is stored on its own; changing a line item's prices leaves it as it was.
class IXMLTotalAmount : public XmlNode {
public:
    using XmlNode::XmlNode;

    std::string Amount() { return read_child_text("Amount"); }

    void set_Amount(std::string_view value) { write_child_text("Amount", value); }
};

class IXMLTotalAllowanceCharge : public XmlNode {
public:
    using XmlNode::XmlNode;
    static constexpr std::string_view tag = "TotalAllowanceCharge";

    // Tells an allowance from a charge. Amount is read as plain text and gets no sign from this
    // attribute, so a caller must look at both.
    std::string allowanceOrChargeType() { return read_text("allowanceOrChargeType"); }
    std::string specialServicesType() { return read_child_text("specialServicesType"); }
    std::string Amount() { return read_child_text("Amount"); }

    void set_allowanceOrChargeType(std::string_view value) { write_text("allowanceOrChargeType", value); }
    void set_specialServicesType(std::string_view value) { write_child_text("specialServicesType", value); }
    void set_Amount(std::string_view value) { write_child_text("Amount", value); }
};

// The root detallista.
class IXMLDetallista : public XmlNode {
public:
    using XmlNode::XmlNode;

    // The four values bound as attributes of the root come first; all the other members are nested
    // elements.
    std::string type() { return read_text("type"); }
    std::string contentVersion() { return read_text("contentVersion"); }
    std::string documentStructureVersion() { return read_text("documentStructureVersion"); }
    std::string documentStatus() { return read_text("documentStatus"); }
    IXMLRequestForPaymentIdentification requestForPaymentIdentification() { return child<IXMLRequestForPaymentIdentification>("requestForPaymentIdentification"); }
    ItemList<IXMLSpecialInstruction> specialInstruction() const { return ItemList<IXMLSpecialInstruction>(element()); }
    IXMLOrderIdentification orderIdentification() { return child<IXMLOrderIdentification>("orderIdentification"); }
    IXMLAdditionalInformation_0 AdditionalInformation() { return child<IXMLAdditionalInformation_0>("AdditionalInformation"); }
    IXMLDeliveryNote DeliveryNote() { return child<IXMLDeliveryNote>("DeliveryNote"); }
    IXMLBuyer buyer() { return child<IXMLBuyer>("buyer"); }
    IXMLSeller seller() { return child<IXMLSeller>("seller"); }
    // Customs elements repeat directly under the root without a wrapper, as specialInstruction,
    // lineItem and TotalAllowanceCharge do. Each such list is built over the same root element and
    // told apart by its item type.
    ItemList<IXMLCustoms_0> Customs() const { return ItemList<IXMLCustoms_0>(element()); }
    IXMLShipmentDetail shipmentDetail() { return child<IXMLShipmentDetail>("shipmentDetail"); }
    ItemList<IXMLLineItem> lineItem() const { return ItemList<IXMLLineItem>(element()); }
    IXMLTotalAmount totalAmount() { return child<IXMLTotalAmount>("totalAmount"); }
    ItemList<IXMLTotalAllowanceCharge> TotalAllowanceCharge() const { return ItemList<IXMLTotalAllowanceCharge>(element()); }

    void set_type(std::string_view value) { write_text("type", value); }
    void set_contentVersion(std::string_view value) { write_text("contentVersion", value); }
    void set_documentStructureVersion(std::string_view value) { write_text("documentStructureVersion", value); }
    void set_documentStatus(std::string_view value) { write_text("documentStatus", value); }
};

IXMLDetallista Getdetallista(XmlDocument& document);

}  // namespace zelvantas::invoicing::detallista
