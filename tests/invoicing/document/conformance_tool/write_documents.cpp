// Writes every document of the conformance table into a folder, each beside the original string
// the server made for it (<name>.xml, <name>.cadena.txt), for check_documents.sh to check with
// xmllint, xsltproc and openssl.
#include <fstream>
#include <iostream>

#include "invoicing/cfd_test_support.hpp"
#include "invoicing/document/conformance_cases.hpp"

int main(int argc, char** argv) {
    using namespace zelvantas::testing;
    if (argc != 2) {
        std::cerr << "usage: write_documents <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    FixedClock clock(conformance_now());
    for (const ConformanceCase& c : conformance_cases()) {
        const SealSet& set = seal_set(c.seal_set);
        zelvantas::invoicing::TFacturaElectronica3 fe(c.version, clock);
        fe.ArchivoCertificado = set.certificate_file;
        fe.ArchivoLlave = set.key_file;
        fe.ArchivoXML = folder + "/" + c.name + ".xml";
        c.fill(fe);
        fe.Genera();
        if (!fe.Respuesta.Accepted) {
            std::cerr << c.name << ": " << fe.Respuesta.Mensaje << "\n";
            return 1;
        }
        std::ofstream(folder + "/" + c.name + ".cadena.txt", std::ios::binary) << fe.Factura.CadenaOriginal;
    }
    return 0;
}
