// The document builder: the root of each version, complements attached with their namespaces and
// schema locations, and the saved file.
#include <gtest/gtest.h>

#include "invoicing/cfd_test_support.hpp"
#include "invoicing/document/cfd_builder.hpp"
#include "platform/system/error.hpp"

namespace zelvantas::invoicing {
namespace {

const std::string kSat = "http://www.sat.gob.mx/";

TEST(CfdBuilderTest, RootOfEachVersion) {
    // The saved text is compared whole, so the order of declarations and attributes counts. CFDI
    // 3.0 binds its namespace twice, to cfdi and as the default, while CFDI 3.2 binds it to the
    // prefix alone.
    const struct {
        std::uint8_t code;
        const char* start;  // the saved text after the XML declaration
    } cases[] = {
        {kCFD20,
         "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/2 http://www.sat.gob.mx/sitio_internet/cfd/2/cfdv2.xsd\" "
         "version=\"2.0\"/>"},
        {kCFDI30,
         "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" xmlns=\"http://www.sat.gob.mx/cfd/3\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 "
         "http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv3.xsd\" version=\"3.0\"/>"},
        {kCFD22,
         "<Comprobante xmlns=\"http://www.sat.gob.mx/cfd/2\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/2 http://www.sat.gob.mx/sitio_internet/cfd/2/cfdv22.xsd\" "
         "version=\"2.2\"/>"},
        {kCFDI32,
         "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 "
         "http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv32.xsd\" version=\"3.2\"/>"},
    };
    for (const auto& c : cases) {
        TCFD cfd(c.code);
        EXPECT_EQ(cfd.Texto(), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + c.start + "\n");
        // The expected version is cut out of the expected text: the find lands on the attribute
        // name, 9 skips the name, the equals sign and the quote, and the next 3 characters are the
        // number, such as 3.2.
        EXPECT_EQ(cfd.Raiz.version(), std::string(c.start).substr(std::string(c.start).find("version=\"") + 9, 3));
    }
    // A code that stands for no document version throws; the constructor doesn't fall back to a
    // default one.
    EXPECT_THROW(TCFD(4), Error);
}

TEST(CfdBuilderTest, OnlyCfd20IsSavedIndented) {
    for (std::uint8_t code : {kCFD20, kCFD22}) {
        TCFD cfd(code);
        // The root needs a child here, because an empty root has nothing to indent and would look
        // the same in both layouts.
        cfd.Raiz.Emisor().set_rfc("AAA010101AAA");
        EXPECT_EQ(cfd.Texto().find(">\n  <Emisor") != std::string::npos, code == kCFD20) << int(code);
    }
}

TEST(CfdBuilderTest, ComplementsAccumulateInAttachOrder) {
    TCFD cfd(kCFDI32);
    // Each complement takes three steps in this order: the Nuevo call prepares its root, the
    // setters fill that root, and the Agrega call attaches it to the document passed in. Here the
    // same object both builds the complement and receives it.
    cfd.NuevoEstadoDeCuentaCombustible();
    cfd.RaizEstadoDeCuenta.set_tipoOperacion("Tarjeta");
    cfd.AgregaEstadoDeCuentaCombustible(cfd);
    cfd.NuevoINE();
    cfd.RaizINE.set_Version("1.1");
    cfd.AgregaINE(cfd);
    // Each attached complement appends a pair of namespace and schema address after the pair of
    // the document itself, so the list grows in step with the children of Complemento.
    EXPECT_EQ(cfd.Raiz.element().attribute("xsi:schemaLocation"),
              kSat + "cfd/3 " + kSat + "sitio_internet/cfd/3/cfdv32.xsd " + kSat + "ecc " + kSat +
                  "sitio_internet/cfd/ecc/ecc.xsd " + kSat + "ine " + kSat + "sitio_internet/cfd/ine/ine11.xsd");
    const auto children = cfd.Raiz.Complemento().element().child_elements();
    // An assertion rather than an expectation, as the lines below index into the list.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].qualified_name(), "ecc:EstadoDeCuentaCombustible");
    EXPECT_EQ(children[1].qualified_name(), "ine:INE");
    // The saved text declares both prefixes on the root and reads back alike.
    const std::string text = cfd.Texto();
    EXPECT_NE(text.find("xmlns:ecc=\"http://www.sat.gob.mx/ecc\""), std::string::npos);
    EXPECT_NE(text.find("xmlns:ine=\"http://www.sat.gob.mx/ine\""), std::string::npos);
    // Parsing and saving again must give the same bytes; a namespace declared in the wrong place
    // or a changed escape would show up here.
    EXPECT_EQ(XmlDocument::parse(text).text(), text);

    // The same kind again adds its pair again and a second element.
    cfd.AgregaINE(cfd);
    // There were two children and this makes three. NuevoINE isn't called again, so the prepared
    // root has to stay usable after its first attachment.
    EXPECT_EQ(cfd.Raiz.Complemento().element().child_elements().size(), 3u);
    const std::string locations = *cfd.Raiz.element().attribute("xsi:schemaLocation");
    // The first and last positions differ only when the schema name occurs at least twice.
    EXPECT_NE(locations.find("ine11.xsd"), locations.rfind("ine11.xsd"));
}

TEST(CfdBuilderTest, AcreditamientoGoesIntoANewComplementoConceptoOfTheFirstLine) {
    TCFD cfd(kCFDI32);
    // This document has no concept line to hold the complement, so the sequence must end in an
    // error.
    EXPECT_THROW(
        {
            cfd.NuevoAcreditamientoIEPS();
            cfd.AgregaAcreditamientoIEPS(cfd);
        },
        Error);
    TCFD with_lines(kCFDI32);
    auto first = with_lines.Raiz.Conceptos().Add();
    // Called for its side effect: asking for the node creates it, which gives the line an empty
    // ComplementoConcepto before the complement is attached.
    first.ComplementoConcepto();  // one already there
    with_lines.Raiz.Conceptos().Add();
    with_lines.NuevoAcreditamientoIEPS();
    with_lines.RaizAcreditamiento.set_Version("1.0");
    with_lines.RaizAcreditamiento.set_TAR("617");
    with_lines.AgregaAcreditamientoIEPS(with_lines);
    const auto children = first.element().child_elements();
    // One child is the node created above and the other is the new one made by the attachment. The
    // complement must be in the second, not merged into the existing node.
    ASSERT_EQ(children.size(), 2u);
    ASSERT_EQ(children[1].child_elements().size(), 1u);
    EXPECT_EQ(children[1].child_elements()[0].qualified_name(), "aieps:acreditamientoIEPS");
    // The second line gets nothing, since the complement goes to the first line alone.
    EXPECT_TRUE(with_lines.Raiz.Conceptos().Items(1).element().child_elements().empty());
}

TEST(CfdBuilderTest, GuardaArchivoWritesTheTextAndReplacesAFile) {
    testing::TempFolder folder;
    TCFD cfd(kCFDI32);
    // Letters inside and outside Latin-1 check that the file holds the same UTF-8 bytes as Texto.
    cfd.Raiz.Emisor().set_nombre("Peña Łódź");
    const std::string path = folder.file("doc.xml");
    // The temporary stream closes at the end of this statement, so the old file is complete before
    // it is replaced.
    std::ofstream(path) << "old content that is longer than nothing";
    cfd.GuardaArchivo(path);
    EXPECT_EQ(testing::read_file(path), cfd.Texto());
    // A folder that doesn't exist is not created; saving into it throws.
    EXPECT_THROW(cfd.GuardaArchivo(folder.file("missing/doc.xml")), Error);
}

}  // namespace
}  // namespace zelvantas::invoicing
