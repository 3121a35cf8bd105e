/*
 * Supplies a table of named invoices, each with a document version, a set of seal files and a
 * function that fills the model. A caller creates the document for the row's version with a clock
 * set to conformance_now(), sets the certificate, key and output paths, runs the row's fill
 * function and then calls Genera. Every fill function starts from ordinary() and then adds or
 * overwrites fields, so a change there reaches the whole table. Amounts are literals that depend
 * on each other: after changing a price, a quantity or a rate, work out the line amounts, taxes
 * and totals again.
 */
#pragma once
// The invoice models of the conformance table: every version and invoice kind the server issues,
// the complements, the number formats and the texts that stress the original string. The test
// and the tool that writes the documents for xmllint, xsltproc and openssl share them.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "invoicing/document/factura_electronica.hpp"
#include "platform/system/ole_date.hpp"

namespace zelvantas::testing {

struct ConformanceCase {
    // Serves as the test's name suffix and as the file name of the written documents, so it must
    // be unique and hold only letters, digits and underscores.
    std::string name;
    double version;
    std::string seal_set;  // a folder of tests/data/csd
    // Runs after the file paths are set and before Genera; it should leave those paths alone.
    std::function<void(invoicing::TFacturaElectronica3&)> fill;

    // GoogleTest finds this function by argument-dependent look-up and prints the name for a
    // failing case; without it the report would show the raw bytes of the struct.
    friend void PrintTo(const ConformanceCase& c, std::ostream* out) { *out << c.name; }
};

// 2026-06-01 12:00: inside the validity of both 2048-bit test sets.
inline CivilTime conformance_now() { return CivilTime{2026, 6, 1, 12, 0, 0, 0}; }

namespace conformance {

using namespace invoicing::model;
using invoicing::Add;

// Fills the fields the cases need; the exterior number, the district and the country are the same
// for each address.
inline void address(FE_TUbicacion& u, const char* calle, const char* municipio, const char* estado, const char* cp) {
    u.Calle = calle;
    u.NoExterior = "102";
    u.Colonia = "Centro";
    u.Municipio = municipio;
    u.Estado = estado;
    u.Pais = "México";
    u.CodigoPostal = cp;
}

// An ordinary invoice of one fuel line with 16 % VAT.
inline void ordinary(invoicing::TFacturaElectronica3& fe) {
    FE_TFactura& f = fe.Factura;
    // Two days before conformance_now(), so the invoice is never dated after the fixed clock.
    f.Fecha = to_ole_date(CivilTime{2026, 5, 30, 9, 15, 7, 0});
    f.Serie = "A";
    f.Folio = 1017;
    // The approval number and year appear in a CFD 2.0 document and are left out of a CFDI 3.2
    // one, yet they are set here because one filler serves the different versions.
    f.NoAprobacion = 49231;
    f.AnoAprobacion = 2010;
    // The outer blanks are part of the case: the document must carry the text without them.
    f.FormaPago = " Pago en una sola exhibicion ";
    f.MetodoPago = "Efectivo";
    // The figures belong together: 40.5 litres at 20 make 810, 16 % of that is 129.6, and 810 +
    // 129.6 = 939.6.
    f.SubTotal = 810;
    f.Total = 939.6;
    f.TipoCambio = 1;
    f.Moneda = "MXN";
    f.TipoComprobante = "ingreso";
    f.LugarExpedicion = "Monterrey, Nuevo León";
    f.NumCtaPago = "1234";
    f.Emisor->RFC = "EKU9003173C9";
    f.Emisor->Nombre = "ESCUELA KEMPER URGATE SA DE CV";
    address(*f.Emisor->DomicilioFiscal, "Encinos", "Monterrey", "Nuevo León", "64000");
    f.Emisor->RegimenFiscal->push_back("Regimen General de Ley Personas Morales");
    f.Receptor->RFC = "XAXX010101000";
    f.Receptor->Nombre = "TRANSPORTES DEL NORTE SA DE CV";
    address(*f.Receptor->Domicilio, "Av. Principal", "Saltillo", "Coahuila", "25000");
    FE_TConcepto& line = Add(*f.Conceptos);
    line.Cantidad = 40.5;
    line.Unidad = "LITRO";
    line.NoIdentificacion = "MAGNA";
    line.Descripcion = "Gasolina Magna";
    line.ValorUnitario = 20;
    line.Importe = 810;
    // This is the first transfer, so later code reaches the VAT as element 0.
    FE_Traslado& iva = Add(*f.Impuestos->Traslados);
    iva.Impuesto = "IVA";
    iva.Tasa = 16;
    iva.Importe = 129.6;
    f.Impuestos->TotalImpuestosTrasladados = 129.6;
}

// The parameter is a template so that one body serves the lines of both account_statement and
// fuel_consumption. The amount is the quantity times the unit value: 40.5 x 17.24 = 698.22.
inline void fuel_line(auto& line, const char* name) {
    line.Identificador = "5021";
    line.Fecha = to_ole_date(CivilTime{2026, 5, 29, 18, 40, 0, 0});
    line.RFC = "XAXX010101000";
    line.ClaveEstacion = "E05213";
    line.Cantidad = 40.5;
    line.NombreCombustible = name;
    line.FolioOperacion = 88412;
    line.ValorUnitario = 17.24;
    line.Importe = 698.22;
}

inline void account_statement(invoicing::TFacturaElectronica3& fe) {
    ordinary(fe);
    auto& ecc = *fe.Factura.ComplementoEstadoDeCuentaCombustible;
    ecc.TipoOperacion = "Tarjeta";
    ecc.NumeroDeCuenta = "0005001234";
    ecc.SubTotal = 698.22;
    // The total is the subtotal plus the tax of the single line: 698.22 + 111.78 = 810.
    ecc.Total = 810;
    auto& line = Add(*ecc.Conceptos);
    fuel_line(line, "Magna");
    auto& tax = Add(*line.Traslados);
    tax.Impuesto = "IVA";
    tax.Tasa = 16;
    tax.Importe = 111.78;
}

inline void credit_note(invoicing::TFacturaElectronica3& fe) {
    ordinary(fe);
    // The amounts stay positive as in the ordinary invoice; the document type is what marks it as
    // a credit.
    fe.Factura.TipoComprobante = "egreso";
    fe.Factura.Serie = "NC";
}

inline void fuel_consumption(invoicing::TFacturaElectronica3& fe) {
    ordinary(fe);
    auto& cc = *fe.Factura.ComplementoConsumoCombustibles;
    cc.Version = "1.0";
    cc.TipoOperacion = "monedero electrónico";
    cc.NumeroDeCuenta = "0005001234";
    cc.SubTotal = 698.22;
    cc.Total = 810;
    auto& line = Add(*cc.Conceptos);
    fuel_line(line, "Diesel");
    // Here the taxes of a line are in Determinados, where the account statement has Traslados.
    auto& tax = Add(*line.Determinados);
    tax.Impuesto = "IVA";
    tax.Tasa = 16;
    tax.Importe = 111.78;
}

// IEPS crediting: the IEPS of the lines is a transfer of its own, at a four-decimal rate.
inline void ieps_crediting(invoicing::TFacturaElectronica3& fe) {
    ordinary(fe);
    fe.Factura.ComplementoAcreditamientoIEPS->Version = "1.0";
    fe.Factura.ComplementoAcreditamientoIEPS->TAR = "617";
    // The amount is the quantity times the rate, 40.5 x 0.3488 = 14.1264, rounded to 14.13. The
    // rate differs from the VAT's 16, so a second transfer is added.
    fe.AgregaIEPS(0.3488, 14.13);
    // Set by hand to include the added transfer: 129.6 + 14.13 = 143.73.
    fe.Factura.Impuestos->TotalImpuestosTrasladados = 143.73;
}

// An empty committee or scope stands for a value that the process type doesn't use. The process
// and the committee also decide where the accounting number is written: on the complement's root
// for an ordinary process of the national executive, or under the entity.
inline void ine(invoicing::TFacturaElectronica3& fe, const char* proceso, const char* comite, const char* ambito) {
    ordinary(fe);
    auto& ine = *fe.Factura.ComplementoINE;
    ine.Version = "1.1";
    ine.TipoProceso = proceso;
    ine.TipoComite = comite;
    ine.IdContabilidad = 123456;
    ine.ClaveEntidad = "NLE";
    ine.Ambito = ambito;
}

}  // namespace conformance

inline std::vector<ConformanceCase> conformance_cases() {
    using namespace conformance;
    const double v32 = 3.2, v22 = 2.2, v20 = 2.0;
    return {
        {"cfdi32_ordinary", v32, "EKU9003173C9", ordinary},
        {"cfdi32_account_statement", v32, "AAA010101AAA_2021", account_statement},
        {"cfdi32_credit_note", v32, "EKU9003173C9", credit_note},
        {"cfdi32_fuel_consumption", v32, "AAA010101AAA_2021", fuel_consumption},
        {"cfdi32_ieps_crediting", v32, "EKU9003173C9", ieps_crediting},
        {"cfdi32_ine_ordinario_nacional", v32, "EKU9003173C9",
         [](auto& fe) { ine(fe, "Ordinario", "Ejecutivo Nacional", ""); }},
        {"cfdi32_ine_ordinario_estatal", v32, "AAA010101AAA_2021",
         [](auto& fe) { ine(fe, "Ordinario", "Ejecutivo Estatal", ""); }},
        {"cfdi32_ine_campana_local", v32, "EKU9003173C9", [](auto& fe) { ine(fe, "Campaña", "", "Local"); }},
        // IEPS inside the line prices: two lines at one rate make one IEPS transfer.
        {"cfdi32_with_ieps", v32, "EKU9003173C9",
         [](auto& fe) {
             ordinary(fe);
             auto& second = Add(*fe.Factura.Conceptos);
             second = *fe.Factura.Conceptos->at(0);
             second.Descripcion = "Gasolina Premium";
             // Both calls use one rate, so they build one transfer of 28.26. With two lines the
             // subtotal is 1620 and the VAT 259.2; the taxes make 259.2 + 28.26 = 287.46 and the
             // total is 1620 + 287.46 = 1907.46.
             fe.AgregaIEPS(0.3488, 14.13);
             fe.AgregaIEPS(0.3488, 14.13);
             fe.Factura.SubTotal = 1620;
             fe.Factura.Total = 1907.46;
             fe.Factura.Impuestos->Traslados->at(0)->Importe = 259.2;
             fe.Factura.Impuestos->TotalImpuestosTrasladados = 287.46;
         }},
        {"cfdi32_six_decimals", v32, "AAA010101AAA_2021",
         [](auto& fe) {
             ordinary(fe);
             // With the usual patterns the quantity 40.123456 would be written as 40.123 and the
             // price 15.086207 as 15.09; these patterns keep the six decimals.
             fe.Factura.FormatoDecimalCantidad = "#0.000000";
             fe.Factura.FormatoDecimalImporte = "#0.000000";
             fe.Factura.Conceptos->at(0)->Cantidad = 40.123456;
             fe.Factura.Conceptos->at(0)->ValorUnitario = 15.086207;
         }},
        {"cfdi32_empty_serie_discount_original_folio", v32, "EKU9003173C9",
         [](auto& fe) {
             ordinary(fe);
             fe.Factura.Serie = "";
             // A discount of zero would be left out of the document, so the case needs a real
             // amount.
             fe.Factura.Descuento = 10.5;
             fe.Factura.MotivoDescuento = "Pronto pago";
             fe.Factura.FolioFiscalOrig = 77;
             fe.Factura.SerieFolioFiscalOrig = "B";
             fe.Factura.FechaFolioFiscalOrig = to_ole_date(CivilTime{2026, 1, 2, 3, 4, 5, 0});
             // The amount must not be zero: with a zero amount none of the four attributes about
             // the original folio is written.
             fe.Factura.MontoFolioFiscalOrig = 1500;
         }},
        {"cfdi32_names", v32, "AAA010101AAA_2021",
         [](auto& fe) {
             ordinary(fe);
             // The ampersand is escaped in the saved XML but stands as a plain character in the
             // original string that is sealed. The names add letters of more than one byte, and
             // the first one lies outside Latin-1.
             fe.Factura.Receptor->RFC = "E&Ñ831019M53";
             fe.Factura.Receptor->Nombre = "Łukasz Peña Ibáñez, Educación";
             fe.Factura.Receptor->Domicilio->Municipio = "San Nicolás";
         }},
        {"cfdi32_blanks_and_bars", v32, "EKU9003173C9",
         [](auto& fe) {
             ordinary(fe);
             // The bar is also the separator of the original string, and the double blanks, the
             // line break and the tab below test that white space is treated exactly as the
             // stylesheet treats it.
             fe.Factura.Conceptos->at(0)->Descripcion = "GAS  |  NORTE\nsegunda  linea";
             fe.Factura.Receptor->Domicilio->Colonia = "Del\tValle |";
             fe.Factura.CondicionesDePago = " Contado ";
         }},
        {"cfd22_ordinary", v22, "EKU9003173C9", ordinary},
        {"cfd22_account_statement", v22, "AAA010101AAA_2021", account_statement},
        {"cfd22_credit_note", v22, "EKU9003173C9", credit_note},
        {"cfd20_ordinary", v20, "AAA010101AAA_2021", ordinary},
    };
}

}  // namespace zelvantas::testing
