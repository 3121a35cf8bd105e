// A real stamped CFDI 3.2 read through the binding, and written again through it in schema order:
// the values survive and the new document still validates against the schemas.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "invoicing/document/bindings/cfdv2232.hpp"
#include "invoicing/document/bindings/schema_check.hpp"
#include "platform/system/text_file.hpp"
#include "support/test_data.hpp"

namespace zelvantas::invoicing {
namespace {

using namespace cfdv2232;

using Address = std::array<std::string, 10>;

// A template, so one function serves the issuer's two addresses and the receiver's, whatever node
// type the binding returns for each. A plain string has no state for "absent", so the result
// cannot tell a missing attribute from an empty one.
template <class Node>
Address read_address(Node node) {
    // The positions are a contract with write_address and with the literals in the test: 0 is
    // calle, 2 noInterior, 5 referencia and 9 codigoPostal.
    return {node.calle(), node.noExterior(), node.noInterior(), node.colonia(), node.localidad(),
            node.referencia(), node.municipio(), node.estado(), node.pais(), node.codigoPostal()};
}

// The inverse of read_address, index by index. A slip in only one of the two shows up in the round
// trip. The same swap made in both would cancel out there and be caught only by the literal
// address in the test.
template <class Node>
void write_address(Node node, const Address& a) {
    node.set_calle(a[0]), node.set_noExterior(a[1]), node.set_noInterior(a[2]), node.set_colonia(a[3]);
    node.set_localidad(a[4]), node.set_referencia(a[5]), node.set_municipio(a[6]), node.set_estado(a[7]);
    node.set_pais(a[8]), node.set_codigoPostal(a[9]);
}

// What the test compares of a document; every member is read through the binding.
struct Invoice {
    // Eighteen attributes of the root by position, from 0 for version to 17 for NumCtaPago.
    // read_invoice fills them and write_invoice takes them by the same numbers, so a new entry
    // goes at the end or both must be renumbered.
    std::vector<std::string> header;
    std::string emisor_rfc, emisor_nombre, receptor_rfc, receptor_nombre;
    // The first two belong to the issuer, DomicilioFiscal and ExpedidoEn; the third is the
    // receiver's Domicilio.
    Address fiscal, expedido, domicilio;
    std::vector<std::string> regimenes;
    // Each line holds cantidad, unidad, noIdentificacion, descripcion, valorUnitario and importe,
    // in this order.
    std::vector<std::array<std::string, 6>> conceptos;
    std::string total_trasladados;
    std::vector<std::array<std::string, 3>> traslados;
    // The defaulted comparison takes in every member, so a new one joins the round trip check by
    // itself. It must also be filled in read_invoice, or two empty values would compare equal and
    // hide a loss.
    bool operator==(const Invoice&) const = default;
};

// Amounts stay text and are never turned into numbers, so the later comparison notices even a
// changed count of decimals. The retained taxes and the Complemento are not read, so equality says
// nothing about them.
Invoice read_invoice(IXMLComprobante c) {
    Invoice r;
    r.header = {c.version(), c.serie(), c.folio(), c.fecha(), c.sello(), c.formaDePago(), c.noCertificado(),
                c.certificado(), c.condicionesDePago(), c.subTotal(), c.descuento(), c.TipoCambio(), c.Moneda(),
                c.total(), c.tipoDeComprobante(), c.metodoDePago(), c.LugarExpedicion(), c.NumCtaPago()};
    auto emisor = c.Emisor();
    r.emisor_rfc = emisor.rfc(), r.emisor_nombre = emisor.nombre();
    r.fiscal = read_address(emisor.DomicilioFiscal());
    r.expedido = read_address(emisor.ExpedidoEn());
    // The entries are appended in document order, and a list with no entries leaves the vector
    // empty.
    for (int i = 0; i < emisor.RegimenFiscal().Count(); ++i) r.regimenes.push_back(emisor.RegimenFiscal().Items(i).Regimen());
    auto receptor = c.Receptor();
    r.receptor_rfc = receptor.rfc(), r.receptor_nombre = receptor.nombre();
    r.domicilio = read_address(receptor.Domicilio());
    auto conceptos = c.Conceptos();
    for (int i = 0; i < conceptos.Count(); ++i) {
        auto k = conceptos.Items(i);
        r.conceptos.push_back({k.cantidad(), k.unidad(), k.noIdentificacion(), k.descripcion(), k.valorUnitario(), k.importe()});
    }
    auto impuestos = c.Impuestos();
    r.total_trasladados = impuestos.totalImpuestosTrasladados();
    for (int i = 0; i < impuestos.Traslados().Count(); ++i) {
        auto t = impuestos.Traslados().Items(i);
        r.traslados.push_back({t.impuesto(), t.tasa(), t.importe()});
    }
    return r;
}

// Writes the invoice the way the document builder does: version first, children in schema order.
void write_invoice(IXMLComprobante c, const Invoice& r) {
    // The indexes are those of the header list in read_invoice. The comma-joined calls run from
    // left to right, so the attributes are set in the listed order.
    c.set_version(r.header[0]);
    c.set_serie(r.header[1]), c.set_folio(r.header[2]), c.set_fecha(r.header[3]), c.set_sello(r.header[4]);
    c.set_formaDePago(r.header[5]), c.set_noCertificado(r.header[6]), c.set_certificado(r.header[7]);
    c.set_condicionesDePago(r.header[8]), c.set_subTotal(r.header[9]), c.set_descuento(r.header[10]);
    c.set_TipoCambio(r.header[11]), c.set_Moneda(r.header[12]), c.set_total(r.header[13]);
    c.set_tipoDeComprobante(r.header[14]), c.set_metodoDePago(r.header[15]);
    c.set_LugarExpedicion(r.header[16]), c.set_NumCtaPago(r.header[17]);
    auto emisor = c.Emisor();
    emisor.set_rfc(r.emisor_rfc), emisor.set_nombre(r.emisor_nombre);
    write_address(emisor.DomicilioFiscal(), r.fiscal);
    write_address(emisor.ExpedidoEn(), r.expedido);
    // RegimenFiscal() is fetched again on each pass and Add() appends to it, so the order of the
    // entries is kept.
    for (const auto& regimen : r.regimenes) emisor.RegimenFiscal().Add().set_Regimen(regimen);
    auto receptor = c.Receptor();
    receptor.set_rfc(r.receptor_rfc), receptor.set_nombre(r.receptor_nombre);
    write_address(receptor.Domicilio(), r.domicilio);
    // Emisor, Receptor, Conceptos and Impuestos are first touched in this order. The target starts
    // as a bare root, so the order of these calls settles the order of the children, and the
    // schema check depends on it.
    auto conceptos = c.Conceptos();
    for (const auto& k : r.conceptos) {
        auto concepto = conceptos.Add();
        concepto.set_cantidad(k[0]), concepto.set_unidad(k[1]), concepto.set_noIdentificacion(k[2]);
        concepto.set_descripcion(k[3]), concepto.set_valorUnitario(k[4]), concepto.set_importe(k[5]);
    }
    auto impuestos = c.Impuestos();
    // The schema check in the test covers this call too: giving an empty retained total must leave
    // the document valid.
    impuestos.set_totalImpuestosRetenidos("");
    impuestos.set_totalImpuestosTrasladados(r.total_trasladados);
    for (const auto& t : r.traslados) {
        auto traslado = impuestos.Traslados().Add();
        traslado.set_impuesto(t[0]), traslado.set_tasa(t[1]), traslado.set_importe(t[2]);
    }
}

TEST(ComprobanteSample, ReadsTheRealCfdiAndWritesItBackValid) {
    const std::string text = text_file::read_all(testing::test_data_file("samples/cfdi32-real.xml"));
    XmlDocument sample = XmlDocument::parse(text);
    // An assertion that stops the test, since a sample that is not valid to begin with would make
    // the later results meaningless. It runs before the reads, while the parsed tree is untouched.
    ASSERT_EQ(testing::schema_errors(sample, "sat/wrappers/cfdv32-all.xsd"), "");
    const Invoice read = read_invoice(GetComprobanteCFDI(sample));

    EXPECT_EQ(read.header[0], "3.2");
    EXPECT_EQ(read.header[13], "4685.00");
    EXPECT_EQ(read.emisor_rfc, "CTO021007DZ8");
    // Positions 2 and 5, noInterior and referencia, come back as empty strings.
    EXPECT_EQ(read.fiscal, (Address{"BLVD. TOLUCA-IXTAPAN NTE.", "126", "", "LA PURISIMA", "METEPEC", "", "TOLUCA",
                                    "ESTADO DE MEXICO", "Mexico", "52148"}));
    EXPECT_EQ(read.domicilio[0], "PRIVADA LOS CISNES, PRADERA DE LA ASUNCION");
    EXPECT_EQ(read.regimenes, std::vector<std::string>{"Regimen General de Ley Persona Moral"});
    // Stops the test on a wrong size, because the checks below index up to element 6.
    ASSERT_EQ(read.conceptos.size(), 7u);
    // The figures of the line agree: 5 pieces at 61.86 make 309.30.
    EXPECT_EQ(read.conceptos[0], (std::array<std::string, 6>{"5", "PIEZA", "00279DRM2001", "ACEITE", "61.86", "309.30"}));
    EXPECT_EQ(read.conceptos[6][3], "TOT MECANICA");
    // The total of 4685.00 less this tax is 4038.79, and 16 percent of that is 646.2064, rounded
    // to 646.21.
    EXPECT_EQ(read.total_trasladados, "646.21");
    EXPECT_EQ(read.traslados, (std::vector<std::array<std::string, 3>>{{"IVA", "16", "646.21"}}));

    // Holds nothing but the root, so whatever the later checks find was put there by write_invoice
    // or came over with the stamp.
    XmlDocument written = XmlDocument::parse(R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" )"
                                             R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"/>)");
    auto comprobante = GetComprobanteCFDI(written);
    write_invoice(comprobante, read);
    // The stamp comes over from the sample as it is.
    auto timbre = GetComprobanteCFDI(sample).find_child<IXMLComplemento>("Complemento")->element().child_elements().at(0);
    // Complemento() is called after write_invoice so that the element follows Impuestos. The
    // values to compare were already copied into read, so the comparison does not depend on what
    // this does to the sample's tree.
    comprobante.Complemento().element().append_moved(timbre);

    EXPECT_EQ(testing::schema_errors(written, "sat/wrappers/cfdv32-all.xsd"), "") << written.text();
    // Parsing the serialized text again makes the comparison cover saving and loading, including
    // the escaping of characters, and not just the tree in memory.
    XmlDocument reread = XmlDocument::parse(written.text());
    EXPECT_EQ(read_invoice(GetComprobanteCFDI(reread)), read);
}

// find_child, find_attribute and has_child only look. They report something absent as such, where
// a plain getter may create it, and so suit a document that must not change.
TEST(ComprobanteSample, ReadingThroughFindLeavesTheDocumentAsItWas) {
    const std::string text = text_file::read_all(testing::test_data_file("samples/cfdi32-real.xml"));
    XmlDocument sample = XmlDocument::parse(text);
    // Taken from the parsed document and not from the file, so differences in how the serializer
    // lays out the text do not count as changes.
    const std::string saved = sample.text();
    auto comprobante = GetComprobanteCFDI(sample);
    // The node type and the element name are given separately, because they need not match:
    // ExpedidoEn below is bound as IXMLT_Ubicacion.
    auto emisor = comprobante.find_child<IXMLEmisor>("Emisor");
    ASSERT_TRUE(emisor);
    // nullopt means the attribute is absent, which differs from an empty value. ExpedidoEn is
    // dereferenced without a check, so the sample has to contain it.
    EXPECT_EQ(emisor->find_child<IXMLT_Ubicacion>("ExpedidoEn")->find_attribute("noInterior"), std::nullopt);
    EXPECT_EQ(comprobante.find_attribute("descuento"), "0.00");
    EXPECT_FALSE(comprobante.has_child("Addenda"));
    // The full text is compared, so a single attribute or element added by one of the lookups
    // would be seen.
    EXPECT_EQ(sample.text(), saved);
}

}  // namespace
}  // namespace zelvantas::invoicing
