// Every document of the conformance table through Genera: valid against the tax authority's
// schemas, its original string byte for byte the one of the tax authority's stylesheet, and its
// seal verified with the certificate's public key.
#include <gtest/gtest.h>

#include "invoicing/cfd_test_support.hpp"
#include "invoicing/document/bindings/schema_check.hpp"
#include "invoicing/document/conformance_cases.hpp"

namespace zelvantas::testing {
namespace {

class ConformanceTest : public ::testing::TestWithParam<ConformanceCase> {};

TEST_P(ConformanceTest, ValidStringOfTheStylesheetAndVerifiedSeal) {
    const ConformanceCase& c = GetParam();
    const SealSet& set = seal_set(c.seal_set);
    FixedClock clock(conformance_now());
    TempFolder folder;
    invoicing::TFacturaElectronica3 fe(c.version, clock);
    fe.ArchivoCertificado = set.certificate_file;
    fe.ArchivoLlave = set.key_file;
    fe.ArchivoXML = folder.file("documento.xml");
    c.fill(fe);
    fe.Genera();
    ASSERT_TRUE(fe.Respuesta.Accepted) << fe.Respuesta.Mensaje;

    const std::string saved = read_file(fe.ArchivoXML);
    const invoicing::XmlDocument document = invoicing::XmlDocument::parse(saved);
    EXPECT_EQ(schema_errors(document, schema_of(fe.CFD.Version())), "");
    EXPECT_EQ(fe.Factura.CadenaOriginal, xslt_original_string(saved, fe.CFD.Version()));
    EXPECT_TRUE(seal_verifies(fe.Factura.CadenaOriginal, fe.Factura.Sello, set.certificate_base64, EVP_sha1()));
    EXPECT_EQ(fe.Factura.Sello.size(), 344u);
    EXPECT_EQ(document.root().attribute("sello"), fe.Factura.Sello);
    // The XML handed to callers is the saved document in CR LF lines.
    EXPECT_EQ(fe.Factura.XML.substr(0, 40), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    EXPECT_EQ(invoicing::XmlDocument::parse(fe.Factura.XML).root().xml(), fe.CFD.Raiz.XML());
    EXPECT_EQ(saved, fe.CFD.Texto());
}

INSTANTIATE_TEST_SUITE_P(Documents, ConformanceTest, ::testing::ValuesIn(conformance_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zelvantas::testing
