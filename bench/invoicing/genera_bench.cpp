// The build of a sealed CFDI 3.2 of ten lines with a 2048-bit key (TFacturaElectronica3::Genera:
// files read, document written, sealed, string taken again, file saved), with the shares of its
// time that the original string and the signature take.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "invoicing/crypto/private_key.hpp"
#include "invoicing/document/factura_electronica.hpp"
#include "invoicing/document/seal_helpers.hpp"

namespace zelvantas::invoicing {
namespace {

// A self-signed seal certificate (digitalSignature + nonRepudiation) and its key, as files.
struct SealFiles {
    // The folder is owned by this object: the constructor makes it, both files and the invoice XML
    // are written in it, and the destructor removes it with all it holds.
    std::filesystem::path folder;
    std::string certificate;
    std::string key;

    SealFiles() {
        // mkdtemp overwrites the X's in place with the name it chose, so the pattern must be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/zelvantas-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        certificate = (folder / "csd.cer").string();
        key = (folder / "csd.key.pem").string();
        EVP_PKEY* pkey = EVP_RSA_gen(2048);
        X509* cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 0x3130);  // "10"
        // Offsets in seconds from now: the certificate is valid from a day ago (86400 s) until 365
        // days ahead.
        X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365);
        X509_set_pubkey(cert, pkey);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Bench"), -1, -1, 0);
        // The issuer is taken from the subject, so this must follow the entry of the CN; equal
        // names and its own key make the certificate self-signed.
        X509_set_issuer_name(cert, X509_get_subject_name(cert));
        X509_EXTENSION* usage = X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage, "critical,digitalSignature,nonRepudiation");
        X509_add_ext(cert, usage, -1);
        X509_EXTENSION_free(usage);
        // The signature covers the names, dates, key and extension set above, so it has to come
        // after all of them.
        X509_sign(cert, pkey, EVP_sha256());
        FILE* out = std::fopen(certificate.c_str(), "wb");
        // The certificate goes out as DER, the key as PEM without a cipher or passphrase, which is
        // why the key can be loaded from its path alone.
        i2d_X509_fp(out, cert);
        std::fclose(out);
        out = std::fopen(key.c_str(), "wb");
        PEM_write_PrivateKey(out, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(out);
        X509_free(cert);
        EVP_PKEY_free(pkey);
    }
    ~SealFiles() { std::filesystem::remove_all(folder); }
};

// Gives every iteration the same invoice. The quantities run from 40.5 to 49.5 and add up to 450,
// so at 20 each the subtotal is 9000, the IVA 1440 and the total 10440.
void fill(model::FE_TFactura& f) {
    f.Fecha = to_ole_date(CivilTime{2026, 5, 30, 9, 15, 7, 0});
    f.Serie = "A";
    f.Folio = 1017;
    f.FormaPago = "Pago en una sola exhibicion";
    f.MetodoPago = "Efectivo";
    f.TipoCambio = 1;
    f.Moneda = "MXN";
    f.TipoComprobante = "ingreso";
    f.LugarExpedicion = "Monterrey, Nuevo León";
    f.Emisor->RFC = "EKU9003173C9";
    f.Emisor->Nombre = "ESCUELA KEMPER URGATE SA DE CV";
    // Dereferencing and taking the address again turns both holders into plain pointers, so one
    // loop can give issuer and customer the same address.
    for (auto* u : {&*f.Emisor->DomicilioFiscal, &*f.Receptor->Domicilio}) {
        u->Calle = "Av. Principal";
        u->NoExterior = "102";
        u->Municipio = "Monterrey";
        u->Estado = "Nuevo León";
        u->Pais = "México";
        u->CodigoPostal = "64000";
    }
    f.Emisor->RegimenFiscal->push_back("Regimen General de Ley Personas Morales");
    f.Receptor->RFC = "XAXX010101000";
    f.Receptor->Nombre = "TRANSPORTES DEL NORTE SA DE CV";
    double subtotal = 0;
    for (int i = 0; i < 10; ++i) {
        auto& line = Add(*f.Conceptos);
        line.Cantidad = 40.5 + i;
        line.Unidad = "LITRO";
        line.NoIdentificacion = "MAGNA";
        line.Descripcion = "Gasolina Magna, carga " + std::to_string(i + 1);
        line.ValorUnitario = 20;
        line.Importe = line.Cantidad * 20;
        subtotal += line.Importe;
    }
    auto& iva = Add(*f.Impuestos->Traslados);
    iva.Impuesto = "IVA";
    // The rate is written as a percentage, while the amount below is worked out with the fraction
    // 0.16.
    iva.Tasa = 16;
    iva.Importe = subtotal * 0.16;
    f.Impuestos->TotalImpuestosTrasladados = iva.Importe;
    f.SubTotal = subtotal;
    f.Total = subtotal * 1.16;
}

// The seal files are made once, on first entry, and last until the program ends. Each iteration
// builds a new document, since Genera fills the one it is given; the benchmark's own time
// therefore includes building and filling it, while `genera` covers the call alone.
void BM_Genera(benchmark::State& state) {
    static const SealFiles files;
    crypto::TPKCS8 key;
    key.LoadFromFile(files.key);
    using clock = std::chrono::steady_clock;
    clock::duration genera{}, cadena{}, sello{};
    for (auto _ : state) {
        TFacturaElectronica3 fe(3.2);
        fe.ArchivoCertificado = files.certificate;
        fe.ArchivoLlave = files.key;
        fe.ArchivoXML = (files.folder / "factura.xml").string();
        fill(fe.Factura);
        const auto start = clock::now();
        fe.Genera();
        genera += clock::now() - start;
        if (!fe.Respuesta.Accepted) state.SkipWithError(fe.Respuesta.Mensaje.c_str());

        // The two parts measured again on the finished document: Genera makes the string twice
        // (once for the seal, once for the invoice record) and signs once.
        state.PauseTiming();
        // With the benchmark's timer paused, these clock readings are the sole measure of the two
        // parts; seal_start both ends the string's time and begins the signature's.
        const auto string_start = clock::now();
        const std::string text = fe.CFD.GeneraCadenaOriginal();
        const auto seal_start = clock::now();
        benchmark::DoNotOptimize(seal_base64(key, text, SealDigest::SHA1));
        const auto end = clock::now();
        cadena += 2 * (seal_start - string_start);
        sello += end - seal_start;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    // Both durations count ticks of the same clock, so their ratio needs no unit: strings of 2 ms,
    // counted twice, against 40 ms of Genera give 0.1.
    state.counters["string_share"] = double(cadena.count()) / double(genera.count());
    state.counters["seal_share"] = double(sello.count()) / double(genera.count());
}
BENCHMARK(BM_Genera)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelvantas::invoicing
