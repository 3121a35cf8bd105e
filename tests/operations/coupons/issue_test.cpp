// Coupon issue over HTTP through the generated proxy, on both databases: batches, barcodes,
// validity dates, the refusals that write nothing, and the coupon-code operations.
#include "operations/coupons/issue.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "operations/coupons/coupon_tests.hpp"
#include "runtime/coupon_code.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::operations::coupons {
namespace {

namespace fixture = zelvantas::fixture;
using LibraryZelvantas::AGeneraCupon;
using LibraryZelvantas::TGeneraCupon;
using testing::count_of;
using testing::query_rows;
using testing::run_sql;

// Each brace is count, amount and reference: {3, 100, "A"} asks for three coupons of 100 with
// reference A. Empty braces give an empty list, which the issue calls accept.
AGeneraCupon lines(std::initializer_list<TGeneraCupon> items) {
    AGeneraCupon list;
    for (const TGeneraCupon& item : items) list.emplace_back(item);
    return list;
}

// Left without hour and minute, the date is midnight, as OLE dates count whole days and keep the
// time in the fraction.
double ole(int year, int month, int day, int hour = 0, int minute = 0) {
    return to_ole_date(CivilTime{year, month, day, hour, minute});
}

// The tests write through the proxy and read the tables directly. Each helper opens a call context
// of its own for its one query, so a test can call it between two proxy calls.
class CouponIssue : public testing::OperationTest {
protected:
    // One text per coupon, the columns in SELECT order joined by "|". The rows expected below show
    // that an empty Serie leaves nothing between its bars. New coupons are numbered from 1000, so
    // passing 1000 leaves out those of the fixture.
    std::vector<std::string> coupons_from(int first) {
        auto context = this->context();
        return query_rows(context, fmt::format("SELECT CuponID, Importe, VolumenImporte, Status, Barras, ClienteID, "
                                               "EstacionID, LoteCuponID, Referencia, TipoCupon, Serie, Folio "
                                               "FROM Cupon WHERE CuponID >= {} ORDER BY CuponID",
                                               first));
    }
    // The validity dates as the data layer reads them.
    std::string date_of(const std::string& sql) {
        auto context = this->context();
        auto rows = context.connection().dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "test", sql));
        rows.open();
        // A value at index 0 is not handed to the date conversion but read as OLE date 0, which is
        // 1899-12-30, so a comparison with a real validity date fails on readable text.
        return format_iso(from_ole_date(rows.value(0).index() == 0 ? 0 : data::value_as_date_time(rows.value(0))));
    }
    int count(const std::string& sql) {
        auto context = this->context();
        return count_of(context, sql);
    }
};

// Three coupons of 100 make the total of 300 that is passed in. The batch and its coupons are
// numbered by separate counters, both starting at 1000 here, so batch 1000 holds coupons 1000 to
// 1002.
TEST_P(CouponIssue, NewBatchOfOneLine) {
    const auto answer = proxy().GeneraCupones2(ole(2017, 5, 9, 18, 30), 1, fixture::kUsuarioAdmin, 0,
                                              fixture::kClienteActivo, 0, 4321, 2, 300,
                                              lines({{3, 100, "CUPONES DE PRUEBA"}}));
    EXPECT_TRUE(answer->Accepted);
    EXPECT_EQ(answer->ID, 1000);
    EXPECT_EQ(answer->Mensaje, "0005900000001002");  // the last coupon's barcode

    auto context = this->context();
    // Ejercicio, Periodo and Dia are the issue date split up: 2017, 5 and 9.
    EXPECT_EQ(query_rows(context, "SELECT LoteCuponID, Ejercicio, Periodo, Dia, Total, Status, EstacionID, ClienteID, "
                                  "UsuarioID, FacturaID, TurnoID FROM LoteCupon WHERE LoteCuponID = 1000"),
              std::vector<std::string>{"1000|2017|5|9|300|A|1|100|1|0|2"});
    // The batch keeps the time of issue, while the validity dates below fall on midnight.
    EXPECT_EQ(date_of("SELECT Fecha FROM LoteCupon WHERE LoteCuponID = 1000"), "2017-05-09 18:30:00.000");
    // Issued on 2017-05-09 at 18:30 with VigenciaCupon 365: valid through 2018-05-09.
    EXPECT_EQ(date_of("SELECT FechaValido FROM LoteCupon WHERE LoteCuponID = 1000"), "2018-05-09 00:00:00.000");
    EXPECT_EQ(date_of("SELECT MAX(FechaValido) FROM Cupon WHERE LoteCuponID = 1000"), "2018-05-09 00:00:00.000");
    // The barcode is 0005, the owner's number in four digits (9000) and the coupon's number in
    // eight: 0005, 9000 and 00001000 for the first.
    EXPECT_EQ(coupons_from(1000), (std::vector<std::string>{
                                      "1000|100|I|A|0005900000001000|100|1|1000|CUPONES DE PRUEBA|0||4321",
                                      "1001|100|I|A|0005900000001001|100|1|1000|CUPONES DE PRUEBA|0||4321",
                                      "1002|100|I|A|0005900000001002|100|1|1000|CUPONES DE PRUEBA|0||4321",
                                  }));
}

// Four cases share the message rule: a barcode comes back for one line that makes coupons, and an
// empty text for two lines, for no lines, or for one line with a count of zero.
TEST_P(CouponIssue, NewBatchMessageOnlyForOneLine) {
    const double fecha = ole(2026, 6, 15, 10, 0);
    const auto two = proxy().GeneraCupones2(fecha, 1, 1, 1, fixture::kClienteActivo, 0, 0, 1, 150,
                                           lines({{1, 100, "A"}, {1, 50, "B"}}));
    EXPECT_TRUE(two->Accepted);
    EXPECT_EQ(two->Mensaje, "");
    // Coupon numbers run on from one line to the next, while amount and reference come from each
    // coupon's own line.
    EXPECT_EQ(coupons_from(1000), (std::vector<std::string>{"1000|100|I|A|0005900000001000|100|1|1000|A|1||0",
                                                            "1001|50|I|A|0005900000001001|100|1|1000|B|1||0"}));

    // An empty list is no refusal: the batch is still stored and uses up number 1001, so the next
    // one gets 1002.
    const auto none = proxy().GeneraCupones2(fecha, 1, 1, 0, fixture::kClienteActivo, 0, 0, 1, 0, lines({}));
    EXPECT_TRUE(none->Accepted);
    EXPECT_EQ(none->ID, 1001);
    EXPECT_EQ(none->Mensaje, "");
    const auto zero = proxy().GeneraCupones2(fecha, 1, 1, 0, fixture::kClienteActivo, 0, 0, 1, 0, lines({{0, 100, ""}}));
    EXPECT_EQ(zero->ID, 1002);
    EXPECT_EQ(zero->Mensaje, "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Cupon WHERE LoteCuponID IN (1001, 1002)"), 0);
}

TEST_P(CouponIssue, FillingAnExistingBatch) {
    // The issuer is an argument here, so 7 becomes 0007 in the barcode instead of the server's
    // 9000. The line with a count of -1 makes no coupon and does not stop the other line.
    proxy().GeneraCupones(fixture::kLoteActivo, fixture::kClienteActivo, 2, 7, lines({{2, 500, "LOTE"}, {-1, 9, "NADA"}}),
                          true, "S", 88);
    EXPECT_EQ(coupons_from(1000), (std::vector<std::string>{"1000|500|I|A|0005000700001000|100|2|1|LOTE|1|S|88",
                                                            "1001|500|I|A|0005000700001001|100|2|1|LOTE|1|S|88"}));
    // Valid through today (2026-06-15) plus 365 days.
    EXPECT_EQ(date_of("SELECT FechaValido FROM LoteCupon WHERE LoteCuponID = 1"), "2027-06-15 00:00:00.000");
    // The condition on CuponID keeps to the coupons just made, as batch 1 has older ones.
    EXPECT_EQ(date_of("SELECT MAX(FechaValido) FROM Cupon WHERE CuponID >= 1000"), "2027-06-15 00:00:00.000");

    // An empty list still sets the batch's validity.
    proxy().GeneraCupones(fixture::kLoteCaducado, fixture::kClienteActivo, 2, 7, lines({}), false, "", 0);
    EXPECT_EQ(date_of("SELECT FechaValido FROM LoteCupon WHERE LoteCuponID = 3"), "2027-06-15 00:00:00.000");
}

TEST_P(CouponIssue, RefusalsWriteNothing) {
    auto context = this->context();
    // Run after a refused call. It holds only while no row numbered 1000 or above exists, so the
    // cases further down, which insert coupon 2002, count for themselves.
    const auto unchanged = [&] {
        EXPECT_EQ(count("SELECT COUNT(*) FROM Cupon WHERE CuponID >= 1000"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM LoteCupon WHERE LoteCuponID >= 1000"), 0);
    };
    // An unknown batch.
    EXPECT_ANY_THROW(proxy().GeneraCupones(999, 100, 1, 7, lines({{1, 100, ""}}), false, "", 0));
    unchanged();
    // Issuer numbers that do not fit the barcode's four digits.
    EXPECT_ANY_THROW(proxy().GeneraCupones(fixture::kLoteActivo, 100, 1, 10000, lines({{1, 100, ""}}), false, "", 0));
    EXPECT_ANY_THROW(proxy().GeneraCupones(fixture::kLoteActivo, 100, 1, -1, lines({{1, 100, ""}}), false, "", 0));
    unchanged();
    EXPECT_EQ(date_of("SELECT FechaValido FROM LoteCupon WHERE LoteCuponID = 1"), "2027-06-15 00:00:00.000");

    // A coupon number that does not fit its eight digits: the second of the batch.
    run_sql(context, "UPDATE Folio SET Folio = 99999999 WHERE Campo = 'CuponID'");
    // The counter holds the next number to give. The first coupon gets 99999999, which still fits,
    // and the second 100000000, which does not, so the batch and the first coupon must go as well.
    EXPECT_ANY_THROW(proxy().GeneraCupones2(ole(2026, 6, 15), 1, 1, 0, 100, 0, 0, 1, 200, lines({{2, 100, ""}})));
    unchanged();

    // More coupons than there are barcode numbers: refused before a number is drawn (drawing them
    // one by one ran for hours and used up the counter).
    run_sql(context, "UPDATE Folio SET Folio = 2000 WHERE Campo = 'CuponID'");
    // Either line alone stays below the 99,999,999 that eight digits can hold, but together they
    // ask for 100,000,000: the limit applies to the sum of the lines.
    EXPECT_ANY_THROW(proxy().GeneraCupones2(ole(2026, 6, 15), 1, 1, 0, 100, 0, 0, 1, 0,
                                            lines({{60'000'000, 100, ""}, {40'000'000, 100, ""}})));
    // The largest 32-bit count, on the path that fills an existing batch.
    EXPECT_ANY_THROW(proxy().GeneraCupones(fixture::kLoteActivo, 100, 1, 7, lines({{2'147'483'647, 100, ""}}), false,
                                           "", 0));
    // Despite its name, count_of reads the counter's value here: still 2000, so no number was
    // drawn.
    EXPECT_EQ(count("SELECT Folio FROM Folio WHERE Campo = 'CuponID'"), 2000);
    unchanged();

    // A failure at the third coupon: its number is taken already.
    run_sql(context, "UPDATE Folio SET Folio = 2000 WHERE Campo = 'CuponID'");
    run_sql(context, "INSERT INTO Cupon (CuponID, Barras, Status, LoteCuponID) VALUES (2002, 'OCUPADO', 'X', 0)");
    // The five coupons would be 2000 to 2004. The third meets the row inserted above, and the two
    // before it must not remain.
    EXPECT_ANY_THROW(proxy().GeneraCupones2(ole(2026, 6, 15), 1, 1, 0, 100, 0, 0, 1, 500, lines({{5, 100, ""}})));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Cupon WHERE CuponID >= 1000"), 1);  // the row in the way
    EXPECT_EQ(count("SELECT COUNT(*) FROM LoteCupon WHERE LoteCuponID >= 1000"), 0);
    // The numbers drawn for the failed issue are not given again.
    EXPECT_EQ(count("SELECT Folio FROM Folio WHERE Campo = 'CuponID'"), 2005);

    run_sql(context, "UPDATE Folio SET Folio = 2000 WHERE Campo = 'CuponID'");
    // The same clash when filling an existing batch; the counter was set back so that the third
    // coupon is 2002 again.
    EXPECT_ANY_THROW(proxy().GeneraCupones(fixture::kLoteActivo, 100, 1, 7, lines({{5, 100, ""}}), false, "", 0));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Cupon WHERE CuponID >= 1000"), 1);
    EXPECT_EQ(date_of("SELECT FechaValido FROM LoteCupon WHERE LoteCuponID = 1"), "2027-06-15 00:00:00.000");
}

// Calls the function directly, without a server. 10000 and 100,000,000 are the first values too
// wide for their four and eight digits, and 99,999,999 is the last that fits.
TEST(CouponBarcode, SixteenCharactersAtMost) {
    EXPECT_THROW(coupon_barcode(10000, 1), Error);
    EXPECT_THROW(coupon_barcode(1, 100'000'000), Error);
    EXPECT_EQ(coupon_barcode(9000, 1234), "0005900000001234");
    EXPECT_EQ(coupon_barcode(7, 99'999'999), "0005000799999999");
}

TEST_P(CouponIssue, CouponCode) {
    const std::string text = proxy().CaracteresCupon();
    ASSERT_EQ(text.size(), 135u);  // 5 x (25 + CR LF)
    runtime::CouponAlphabets alphabets;
    // Each alphabet takes 27 characters with its line end, so the second starts at 27 and the last
    // at 108.
    for (std::size_t i = 0; i < alphabets.size(); ++i) {
        alphabets[i] = text.substr(i * 27, 25);
        EXPECT_EQ(text.substr(i * 27 + 25, 2), "\r\n");
        EXPECT_EQ(alphabets[i], server().environment().module.CaracteresCupon[i]);
    }
    // Encodes here with the alphabets the server sent and decodes on the server, so both sides
    // must agree on them, up to the highest number allowed.
    for (const std::int32_t number : {1, 10, 1234, runtime::kMaxCupon})
        EXPECT_EQ(proxy().ClaveACupon(runtime::CodificaCupon(alphabets, number)), number) << number;
    EXPECT_EQ(proxy().ClaveACupon("1Z"), 0);  // "Z" is no coupon character
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponIssue, testing::kBothDrivers, testing::driver_case_name);

// A server whose configured owner does not fit the barcode.
class CouponIssueWideOwner : public testing::OperationTest {
protected:
    testing::ServerOptions options() const override {
        auto options = OperationTest::options();
        // One above the largest four-digit number. It is set on the server because GeneraCupones2,
        // unlike GeneraCupones, takes no issuer argument.
        options.configure = [](runtime::TServerDataModule& module) { module.GasolineroID = 10000; };
        return options;
    }
};

// The request itself is ordinary, so the owner's number alone causes the refusal, and not even the
// batch row may be left.
TEST_P(CouponIssueWideOwner, NewBatchRefused) {
    EXPECT_ANY_THROW(proxy().GeneraCupones2(ole(2026, 6, 15), 1, 1, 0, 100, 0, 0, 1, 100, lines({{1, 100, ""}})));
    auto context = this->context();
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM LoteCupon WHERE LoteCuponID >= 1000"), 0);
    EXPECT_EQ(count_of(context, "SELECT COUNT(*) FROM Cupon WHERE CuponID >= 1000"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponIssueWideOwner, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::coupons
