/*
 * Compares what a load left in the tables of one invoice series with what its calls should have
 * produced. Each check reads a single row of totals, computed by the database, and adds one line
 * to the report. A failed check clears the overall result but does not stop the ones after it. The
 * count of calls refused as busy comes from the load's own results and must match the invoices
 * without a stamp, so it has to belong to the same load.
 */
#include "invoice_checks.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "platform/system/text.hpp"

#include "platform/data/connection.hpp"
#include "platform/data/embedded_schema.hpp"
#include "platform/data/pool.hpp"
#include "platform/data/schema.hpp"
#include "support/fleet_fixture.hpp"

namespace zelvantas::loadgen {

namespace {

// The first row of a query of whole numbers, by the names its columns are given.
std::vector<double> first_row(data::Connection& connection, const std::string& sql,
                              std::initializer_list<const char*> columns) {
    auto rows = connection.dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "loadgen checks", sql));
    rows.open();
    std::vector<double> values;
    // Values come back in the order of `columns`, which the callers index by position. A query
    // without rows gives a zero for each column, so the result always has the full length.
    for (const char* column : columns) values.push_back(rows.eof() ? 0 : rows.as_double(column));
    return values;
}

}  // namespace

namespace {

bool issues_invoices(std::string_view operation) {
    return text::iequals(operation, "FacturaRecibo") || text::iequals(operation, "GeneraOtrasFacturas");
}

}  // namespace

// Assumes that the series held no invoices before the load, since folios are expected from 1 and
// all invoices of the series are counted.
InvoiceChecks check_invoices(const data::Settings& database, bool electronic_invoicing, std::uint64_t refused_as_busy) {
    InvoiceChecks checks;
    const auto report = [&](bool ok, std::string text) {
        checks.passed = checks.passed && ok;
        checks.lines.push_back((ok ? "ok      " : "FAILED  ") + std::move(text));
    };
    data::Connection connection = data::make_pool(database, data::embedded_schema())->acquire();
    const std::string serie = std::to_string(fixture::kSerieFacturas);

    // The series starts at folio 1 and no invoice of the load gives its folio back.
    const auto folios = first_row(
        connection,
        "SELECT COUNT(*) AS n, COUNT(DISTINCT Folio) AS distintos, COALESCE(MIN(Folio), 0) AS primero, "
        "COALESCE(MAX(Folio), 0) AS ultimo, (SELECT Folio FROM FE_Serie WHERE SerieID = " + serie + ") AS siguiente "
        "FROM Factura WHERE SerieID = " + serie,
        {"n", "distintos", "primero", "ultimo", "siguiente"});
    const double n = folios[0];
    // With n distinct folios, a lowest of 1 and a highest of n leave no room for a gap: 1, 2, 3
    // passes with 4 as the next, while 1, 2, 4 fails because its highest is not 3. Without
    // invoices the next folio must still be 1.
    report(folios[1] == n && (n == 0 || (folios[2] == 1 && folios[3] == n)) && folios[4] == n + 1,
           fmt::format("folios: {:.0f} invoices, {:.0f} distinct folios from {:.0f} to {:.0f}, next folio {:.0f}", n,
                       folios[1], folios[2], folios[3], folios[4]));

    // Each coupon line beside the coupons it made, found through the invoice (indexed); a plain
    // join and grouping, so that the check stays linear after a long soak.
    const std::string lines =
        "SELECT d.DetalleCuponID, d.Cantidad AS contados, COUNT(c.CuponID) AS cupones, "
        "       COUNT(DISTINCT c.Barras) AS barras_linea "
        "FROM DetalleCupon d JOIN Factura f ON f.FacturaID = d.FacturaID "
        "LEFT JOIN Cupon c ON c.FacturaID = d.FacturaID AND c.DetalleCuponID = d.DetalleCuponID "
        "WHERE f.SerieID = " + serie + " GROUP BY d.DetalleCuponID, d.Cantidad";
    // Equal sums alone could hide two errors that cancel out, such as lines counting 3 and 2 that
    // made 2 and 3 coupons, so `desiguales` compares line by line. `barras` counts distinct
    // barcodes over the whole series, which also finds one repeated on different lines. The LEFT
    // JOIN keeps a line that made no coupons, with a count of 0.
    const auto coupons = first_row(
        connection,
        "SELECT COUNT(*) AS lineas, COALESCE(SUM(contados), 0) AS contados, COALESCE(SUM(cupones), 0) AS cupones, "
        "(SELECT COUNT(DISTINCT Cupon.Barras) FROM Cupon JOIN Factura ON Factura.FacturaID = Cupon.FacturaID "
        " WHERE Factura.SerieID = " + serie + ") AS barras, "
        "COALESCE(SUM(CASE WHEN contados <> cupones OR barras_linea <> cupones THEN 1 ELSE 0 END), 0) AS desiguales "
        "FROM (" + lines + ") lineas",
        {"lineas", "contados", "cupones", "barras", "desiguales"});
    report(coupons[1] == coupons[2] && coupons[3] == coupons[2] && coupons[4] == 0,
           fmt::format("coupons: {:.0f} coupon lines counting {:.0f}, {:.0f} coupons with {:.0f} distinct barcodes, "
                       "{:.0f} lines whose coupons differ from their count",
                       coupons[0], coupons[1], coupons[2], coupons[3], coupons[4]));

    if (electronic_invoicing) {
        // SUM over no invoices is NULL, which COALESCE turns into 0. An invoice whose XMLEnviado
        // is still filled counts as one of unknown outcome.
        const auto stamped = first_row(
            connection,
            "SELECT COALESCE(SUM(CASE WHEN UUID IS NULL OR UUID = '' THEN 1 ELSE 0 END), 0) AS sin_timbre, "
            "COALESCE(SUM(CASE WHEN XMLEnviado IS NOT NULL THEN 1 ELSE 0 END), 0) AS desconocidos "
            "FROM Factura WHERE SerieID = " + serie,
            {"sin_timbre", "desconocidos"});
        // The match is exact in both directions: with 2 calls refused as busy, 3 invoices without
        // a stamp fail, and so does 1.
        report(stamped[1] == 0 && stamped[0] == double(refused_as_busy),
               fmt::format("stamps: {:.0f} of {:.0f} invoices without a stamp ({} calls refused as busy), {:.0f} of "
                           "unknown stamp outcome",
                           stamped[0], n, refused_as_busy, stamped[1]));
    }
    return checks;
}

std::uint64_t invoices_refused_as_busy(const LoadResult& load) {
    std::uint64_t busy = 0;
    for (const OperationResult& op : load.operations)
        if (issues_invoices(op.name)) busy += op.busy;
    return busy;
}

bool invoice_checks_pass(const Options& options, const Target& target, std::uint64_t refused_as_busy) {
    bool invoices = false;
    // One operation that issues invoices is enough for the checks to apply, whatever its weight in
    // the mix.
    for (const MixEntry& entry : options.mix) invoices = invoices || issues_invoices(entry.operation->name);
    if (!invoices || !target.database) return true;
    const InvoiceChecks checks = check_invoices(*target.database, options.electronic_invoicing, refused_as_busy);
    std::printf("\ninvoice checks:\n");
    for (const std::string& line : checks.lines) std::printf("  %s\n", line.c_str());
    return checks.passed;
}

}  // namespace zelvantas::loadgen
