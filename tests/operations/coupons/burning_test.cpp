// Coupon burning over HTTP through the generated proxy, on both databases: one group of two
// coupons (200 and 100, reserved at station 1, pump 3) through the five burns in one case table,
// then the resends, the failures that must leave nothing half-done and the log lines.
#include "operations/coupons/burning.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "operations/consumption/consumption_recording.hpp"
#include "operations/coupons/coupon_tests.hpp"
#include "operations/coupons/validation.hpp"
#include "runtime/coupon_code.hpp"
#include "support/error_text.hpp"
#include "support/injected_failure.hpp"
#include "support/operation_test.hpp"

namespace zelvantas::operations::coupons {
namespace {

namespace fixture = zelvantas::fixture;
using testing::count_of;
using testing::run_sql;

// The case tables give each case fresh groups of reserved coupons, send loads through the burn
// operations and compare the replies with what the tables then hold: the state of both coupons,
// the reservations left and the consumptions of the ticket. reserve_group and load build the
// input, while coupon and count read the result through contexts of their own. Numbers derive from
// a case index, so groups, coupons and tickets do not collide between cases. A ticket decides
// whether a load is new or a resend, so it is repeated only where a resend is being checked.
constexpr int kEstacion = 1, kBomba = 3;

// The coupon numbers of case `i`'s group (the group's number is 500 + i).
int first_coupon(int i) { return 900 + 2 * i; }
int group_of(int i) { return 500 + i; }
// Zero-padded to 16 digits after a fixed prefix: coupon 900 gives 0005900000000900.
std::string barcode(int CuponID) { return fmt::format("00059000{:08d}", CuponID); }

class CouponBurning : public testing::OperationTest {
protected:
    testing::ServerOptions options() const override {
        auto options = OperationTest::options();
        options.configure = [](runtime::TServerDataModule& module) {
            module.CuponFeria = true;
            module.DebugSerialLog = true;
        };
        return options;
    }

    // Group 500 + i: coupons 900 + 2i (200) and 901 + 2i (100) of `cliente` in batch 1, reserved
    // at station 1, pump 3.
    void reserve_group(int i, int cliente = 100) {
        auto context = this->context();
        for (int k = 0; k < 2; ++k) {
            const int cupon = first_coupon(i) + k;
            const int importe = k == 0 ? 200 : 100;
            run_sql(context, fmt::format("INSERT INTO Cupon (CuponID, Importe, FechaValido, VolumenImporte, Status, "
                                         "Barras, ClienteID, EstacionID, LoteCuponID, Referencia, TipoCupon) VALUES "
                                         "({}, {}, '2027-06-15 00:00:00.000', 'I', 'A', '{}', {}, 1, 1, 'GRUPO', 0)",
                                         cupon, importe, barcode(cupon), cliente));
            // A reservation reuses the columns of Autorizacion: ClienteID holds the group,
            // VehiculoID the coupon and Referencia the barcode. For i = 0 the rows are 5900 and
            // 5901, for coupons 900 and 901 of group 500; the debug log assertions quote these
            // numbers. The customer who owns the coupon stands in Cupon.
            run_sql(context, fmt::format("INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, Cantidad, "
                                         "ImporteCantidad, PosicionCarga, Referencia, EstacionID, VehiculoID, "
                                         "ClienteID, GasolineroID, Tipo, Odometro) VALUES ({}, "
                                         "'2026-06-15 10:00:00.000', {}, 0, 'I', {}, '{}', {}, {}, {}, 0, 2, 0)",
                                         5000 + cupon, importe, kBomba, barcode(cupon), kEstacion, cupon,
                                         group_of(i)));
        }
    }

    // A load at the pump of the reservation unless told otherwise. The litres follow from the
    // amount at a price of 20, so 250 gives 12.5. The card is not the barcode of a coupon reserved
    // here, so burns that take the coupon from the load need Tarjeta set first.
    static LibraryZelvantas::TConsumo load(int ticket, double importe, int cliente = 100, int bomba = kBomba) {
        LibraryZelvantas::TConsumo consumo;
        consumo.SecuenciaVenta = ticket;
        consumo.Serie = "CV";
        consumo.EstacionID = kEstacion;
        consumo.PosicionCarga = bomba;
        consumo.Turno = 2;
        consumo.FechaCarga = to_ole_date(testing::fixture_today());
        consumo.FechaMovimiento = consumo.FechaCarga;
        consumo.Ejercicio = 2026;
        consumo.Periodo = 6;
        consumo.Dia = 15;
        consumo.ClienteID = cliente;
        consumo.ProductoID = 1;
        consumo.Precio = 20;
        consumo.Importe = importe;
        consumo.Cantidad = importe / 20;
        consumo.ImpuestoPorcentaje = 16;
        consumo.Tarjeta = "0005900000000000";
        consumo.Referencia = "CUPONES";
        consumo.ManualAutomatico = "A";
        return consumo;
    }

    // "status/ConsumoImporte" of a coupon.
    std::string coupon(int CuponID) {
        auto context = this->context();
        auto rows = context.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            fmt::format("SELECT Status, ConsumoImporte, ConsumoBombaID, ConsumoSecuencia FROM Cupon WHERE CuponID = {}",
                        CuponID)));
        rows.open();
        // A coupon that is not spent gives its status alone, such as A or X. A spent one adds
        // amount, pump and ticket, so C/250/3/7002 also tells which load burnt it.
        if (rows.as_text("Status") != "C") return rows.as_text("Status");
        return fmt::format("C/{}/{}/{}", rows.as_double("ConsumoImporte"), rows.as_integer("ConsumoBombaID"),
                           rows.as_integer("ConsumoSecuencia"));
    }

    int count(const std::string& sql) {
        auto context = this->context();
        return count_of(context, sql);
    }

    std::string log(const char* name) { return testing::read_text(server().home().file(name)); }
    std::string debug_log() {
        return testing::read_text(server().environment().logs->ObtenArchivoLog(kDebugLog));
    }
};

TEST_P(CouponBurning, FiveBurnsOfOneGroup) {
    // QuemarCuponBarras is the same operation as QuemarCupon, called with a barcode in place of
    // the group number.
    enum class Op { QuemarCupon, QuemarCuponBarras, QuemarCupon_Manual, QuemarCupon2, QuemarCupon_Manual2, QuemaCupon2 };
    struct Case {
        const char* what;
        Op op;
        double importe;
        int cliente;
        int bomba;
        const char* answer;
        const char* coupons;   // the two coupons, "|"-joined
        int reservations;      // of the group, left
        int consumos;          // of the case's ticket
        double cambio;         // the change coupon's amount, 0 for none
    };
    // The expected strings carry the ticket, 7000 plus the position in the table, so adding or
    // moving a case shifts the tickets of those after it. The two coupons are worth 300 together,
    // and each records the full amount of the load, not a share. With QuemarCupon2 a load of 280
    // leaves 20 as a change coupon, while 299 leaves 1 and gives none. An amount of 0.99 is
    // answered true although nothing is burnt or recorded, so the reply alone proves little.
    const Case cases[] = {
        {"below 1 burns nothing", Op::QuemarCupon, 0.99, 100, kBomba, "true", "A|A", 2, 0, 0},
        {"1 burns", Op::QuemarCupon, 1, 100, kBomba, "true", "C/1/3/7001|C/1/3/7001", 0, 1, 0},
        {"whole load in every coupon", Op::QuemarCupon, 250, 100, kBomba, "true", "C/250/3/7002|C/250/3/7002", 0, 1, 0},
        {"group given by a barcode", Op::QuemarCuponBarras, 250, 100, kBomba, "true", "C/250/3/7003|C/250/3/7003", 0,
         1, 0},
        {"manual, catalogue price", Op::QuemarCupon_Manual, 250, 100, kBomba, "true", "C/250/3/7004|C/250/3/7004", 0,
         1, 0},
        {"change coupon of 20", Op::QuemarCupon2, 280, 100, kBomba, "1|0|", "C/280/3/7005|C/280/3/7005", 0, 1, 20},
        {"difference 1: no change coupon", Op::QuemarCupon2, 299, 100, kBomba, "1|0|", "C/299/3/7006|C/299/3/7006", 0,
         1, 0},
        {"other pump", Op::QuemarCupon2, 250, 100, 4, "0|1|CUPON NO ENCONTRADO", "A|A", 2, 0, 0},
        {"audited purchase form", Op::QuemarCupon2, 300, 105, kBomba, "1|0|", "C/300/3/7008|C/300/3/7008", 0, 1, 0},
        {"by barcode, reserved by a load", Op::QuemarCupon_Manual2, 200, 100, kBomba,
         "false|EL CUPON NO SE PUDO REGISTRAR", "A|A", 2, 0, 0},
        {"single coupon, reserved", Op::QuemaCupon2, 0, 100, kBomba, "0|2|EL CUPON NO SE ENCUENTRA ACTIVO", "A|A", 2, 0,
         0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reserve_group(i, c.cliente);
        const int ticket = 7000 + i;
        LibraryZelvantas::TConsumo consumo = load(ticket, c.importe, c.cliente, c.bomba);
        std::string answer;
        double cambio = 0;
        std::string change_barcode, change_code;
        switch (c.op) {
        case Op::QuemarCupon:
            answer = proxy().QuemarCupon(consumo, std::to_string(group_of(i))) ? "true" : "false";
            break;
        case Op::QuemarCuponBarras:
            // The barcode is of the group's second coupon, yet both coupons must be burnt.
            answer = proxy().QuemarCupon(consumo, barcode(first_coupon(i) + 1)) ? "true" : "false";
            break;
        case Op::QuemarCupon_Manual:
            answer = proxy().QuemarCupon_Manual(consumo, std::to_string(group_of(i))) ? "true" : "false";
            // The manual burn puts the catalogue price, 21.5, in place of the 20 sent. The tax is
            // taken out of the total: 250 - 250 / 1.16 = 34.48.
            EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta = {} AND Precio = 21.5 "
                                        "AND ImpuestoImporte = 34.48",
                                        ticket)),
                      1);
            break;
        case Op::QuemarCupon2: {
            const auto r = proxy().QuemarCupon2(consumo, group_of(i));
            answer = fmt::format("{}|{}|{}", r->Auth->Accepted ? 1 : 0, r->Auth->Codigo, r->Auth->Mensaje);
            if (r->Auth->Accepted) {
                // Stops before the indexing below if a coupon is absent; the first entry is the
                // coupon of 200.
                ASSERT_EQ(r->ConsumoCupones->size(), 2u);
                EXPECT_EQ((*r->ConsumoCupones)[0]->Denominacion, 200);
                EXPECT_EQ((*r->ConsumoCupones)[0]->Referencia, barcode(first_coupon(i)));
                EXPECT_EQ(r->ClienteID, c.cliente);
            }
            EXPECT_EQ(r->CuponFeria, c.cambio > 0);
            cambio = r->CuponImporte;
            change_barcode = r->CuponReferencia;
            change_code = r->CuponClave;
            break;
        }
        case Op::QuemarCupon_Manual2: {
            // This burn finds the coupon by the barcode in the load's card field and takes a list
            // of loads with no group.
            consumo.Tarjeta = barcode(first_coupon(i));
            LibraryZelvantas::Z_CuponManual_AListaConsumo list;
            list.push_back(consumo);
            const auto r = proxy().QuemarCupon_Manual2(list);
            answer = fmt::format("{}|{}", (*r)[0]->Accepted ? "true" : "false", (*r)[0]->Mensaje);
            break;
        }
        case Op::QuemaCupon2: {
            // No load is sent here, so the ticket of the case cannot appear in Consumo and the
            // table gives 0 for amount and consumptions.
            const auto r = proxy().QuemaCupon2(barcode(first_coupon(i)), kEstacion, 1);
            answer = fmt::format("{}|{}|{}", r->Auth->Accepted ? 1 : 0, r->Auth->Codigo, r->Auth->Mensaje);
            break;
        }
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(coupon(first_coupon(i)) + "|" + coupon(first_coupon(i) + 1), c.coupons);
        EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM Autorizacion WHERE ClienteID = {}", group_of(i))),
                  c.reservations);
        EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta = {}", ticket)), c.consumos);
        EXPECT_EQ(cambio, c.cambio);
        if (c.cambio > 0) {
            auto context = this->context();
            // count_of reads the coupon number here, not a count. Barcode, status and amount must
            // all fit the new row, and the short code must be the one that its number encodes to.
            const int nuevo = count_of(context, fmt::format("SELECT CuponID FROM Cupon WHERE Barras = '{}' AND "
                                                            "Status = 'A' AND Importe = {}",
                                                            change_barcode, c.cambio));
            EXPECT_GT(nuevo, 0);
            EXPECT_EQ(change_code, runtime::CodificaCupon(server().environment().module.CaracteresCupon, nuevo));
        }
        // The load of customer 105 must be stored with Auditado 1; count_of again reads the value
        // itself.
        if (c.cliente == 105 && c.consumos == 1) {
            EXPECT_EQ(count(fmt::format("SELECT Auditado FROM Consumo WHERE SecuenciaVenta = {}", ticket)), 1);
        }
        ++i;
    }
}

TEST_P(CouponBurning, ChangeCouponCodeWithinItsRange) {
    // A coupon number past the codes' range has no short code: the change coupon carries none.
    auto context = this->context();
    // 9,765,624 is the last number with a code, and the next one gets an empty text instead of an
    // error. The function is called directly, without a request to the server.
    EXPECT_EQ(change_coupon_code(context, 9'765'625), "");
    EXPECT_EQ(change_coupon_code(context, 9'765'624),
              runtime::CodificaCupon(server().environment().module.CaracteresCupon, 9'765'624));
    // Without this, two empty texts would pass the comparison above.
    EXPECT_FALSE(change_coupon_code(context, 9'765'624).empty());
}

TEST_P(CouponBurning, FreeCouponsBurnOnce) {
    // Coupon 10 is active and free: the burns by barcode take it, the second answers it spent.
    const auto first = proxy().QuemaCupon2(fixture::barras_de(fixture::kCuponActivo), 2, 7);
    EXPECT_TRUE(first->Auth->Accepted);
    EXPECT_EQ(first->CuponID, fixture::kCuponActivo);
    EXPECT_EQ(first->EstacionID, 2);
    EXPECT_EQ(first->Importe, 100);
    // The reply's Folio is the ConsumoID of the new row; the amount and customer come from the
    // coupon, the user from the third argument.
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM Consumo WHERE Serie = 'CM' AND ConsumoID = {} AND Importe = 100 "
                                "AND ClienteID = 100 AND UsuarioID = 7 AND ManualAutomatico = 'M'",
                                first->Folio)),
              1);
    // Spent and unknown barcodes are told apart by the code: 2 here, 1 for a barcode of no coupon.
    const auto second = proxy().QuemaCupon2(fixture::barras_de(fixture::kCuponActivo), 2, 7);
    EXPECT_EQ(second->Auth->Codigo, 2);
    EXPECT_EQ(proxy().QuemaCupon2("0005900000009999", 2, 7)->Auth->Codigo, 1);

    // Coupon 14 by its barcode and customer, twice in one list, and once for another customer.
    LibraryZelvantas::Z_CuponManual_AListaConsumo list;
    auto consumo = load(8001, 200);
    consumo.Tarjeta = fixture::barras_de(fixture::kCuponSoloCaja);
    consumo.Referencia = consumo.Tarjeta;
    list.push_back(consumo);
    // Same coupon, other ticket: the first load of the list has already spent it by then, so the
    // loads of one list take effect one after another, and a refused one does not stop the rest.
    consumo.SecuenciaVenta = 8002;
    list.push_back(consumo);
    consumo.SecuenciaVenta = 8003;
    consumo.ClienteID = 104;
    list.push_back(consumo);
    const auto answers = proxy().QuemarCupon_Manual2(list);
    ASSERT_EQ(answers->size(), 3u);
    EXPECT_EQ((*answers)[0]->Mensaje, "ENVIADO ZELVANTAS");
    EXPECT_TRUE((*answers)[0]->Accepted);
    EXPECT_EQ((*answers)[0]->TramaID, 8001);
    EXPECT_EQ((*answers)[1]->Mensaje, "EL CUPON NO SE PUDO REGISTRAR");
    EXPECT_FALSE((*answers)[2]->Accepted);
    EXPECT_EQ(coupon(fixture::kCuponSoloCaja), "C/200/3/8001");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta IN (8001, 8002, 8003)"), 1);
    // The reply holds only a general text; the cause goes to the error log, together with station,
    // ticket and barcode.
    EXPECT_NE(log(consumption::kErrorLog).find(" -> Quemar Cupon Manual V2 - EstacionID: 1 | TramaID: 8002 | Referencia: "
                                               "0005900000000014 ( No single active coupon 0005900000000014 of "
                                               "customer 100 ) \r\n"),
              std::string::npos);
    EXPECT_EQ(log(consumption::kTimingLog).find("Quemar Cupon Manual V2 - EstacionID: 1 | TramaID: 8003 | Referencia: "
                                                "0005900000000014 | Tiempo Estimado: 0") != std::string::npos,
              true);
}

// QuemarCupon_Manual2 sent again for a coupon it burnt: the same ticket and coupon answer as the
// first time and record nothing new; another ticket for the spent coupon is still refused.
TEST_P(CouponBurning, ManualBurnResentAnswersAsTheFirstTime) {
    auto consumo = load(8101, 200);
    consumo.Tarjeta = fixture::barras_de(fixture::kCuponSoloCaja);
    consumo.Referencia = consumo.Tarjeta;
    LibraryZelvantas::Z_CuponManual_AListaConsumo first;
    first.push_back(consumo);
    ASSERT_EQ((*proxy().QuemarCupon_Manual2(first))[0]->Mensaje, "ENVIADO ZELVANTAS");

    // The list begins with the load already burnt and adds the same coupon under ticket 8102, so
    // the resend and the refusal are tested in one call.
    LibraryZelvantas::Z_CuponManual_AListaConsumo resend = first;
    consumo.SecuenciaVenta = 8102;
    resend.push_back(consumo);
    const auto answers = proxy().QuemarCupon_Manual2(resend);
    ASSERT_EQ(answers->size(), 2u);
    EXPECT_TRUE((*answers)[0]->Accepted);
    EXPECT_EQ((*answers)[0]->Mensaje, "ENVIADO ZELVANTAS");
    EXPECT_EQ((*answers)[0]->TramaID, 8101);
    EXPECT_FALSE((*answers)[1]->Accepted);
    EXPECT_EQ((*answers)[1]->Mensaje, "EL CUPON NO SE PUDO REGISTRAR");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta IN (8101, 8102)"), 1);
    EXPECT_EQ(coupon(fixture::kCuponSoloCaja), "C/200/3/8101");
}

// QuemaCupon2 without a price for product 1: refused as an error, nothing written, the coupon
// still active (a load of 0 litres would have spent it).
TEST_P(CouponBurning, SingleBurnWithoutAPriceRecordsNothing) {
    // The two ways of having no price, a zero and no row at all. The update must run first,
    // because after the delete there is no row left to change.
    for (const char* product : {"UPDATE Producto SET Precio = 0 WHERE ProductoID = 1",
                                "DELETE FROM Producto WHERE ProductoID = 1"}) {
        SCOPED_TRACE(product);
        auto context = this->context();
        run_sql(context, product);
        const int consumos = count("SELECT COUNT(*) FROM Consumo");
        const std::string error =
            testing::failure([&] { proxy().QuemaCupon2(fixture::barras_de(fixture::kCuponActivo), 2, 7); });
        EXPECT_NE(error.find("no price"), std::string::npos) << error;
        EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo"), consumos);
        EXPECT_EQ(coupon(fixture::kCuponActivo), "A");
    }
}

TEST_P(CouponBurning, ResendsAndGroupsWithoutReservation) {
    reserve_group(0);
    EXPECT_TRUE(proxy().QuemarCupon(load(7100, 250), std::to_string(group_of(0))));
    // The same ticket again: recorded already, answered true, nothing new.
    EXPECT_TRUE(proxy().QuemarCupon(load(7100, 250), std::to_string(group_of(0))));
    // A resend is known by its ticket and not by the operation: the manual burn accepts a load
    // that QuemarCupon recorded.
    EXPECT_TRUE(proxy().QuemarCupon_Manual(load(7100, 250), std::to_string(group_of(0))));
    // Another ticket for the spent group, and a ticket numbered by the server: false.
    EXPECT_FALSE(proxy().QuemarCupon(load(7101, 250), std::to_string(group_of(0))));
    // With -1 the load brings no ticket that could mark it as a resend, so the spent group refuses
    // it.
    EXPECT_FALSE(proxy().QuemarCupon(load(-1, 250), std::to_string(group_of(0))));
    EXPECT_FALSE(proxy().QuemarCupon_Manual(load(7102, 250), std::to_string(group_of(0))));
    // A barcode no load reserved.
    EXPECT_FALSE(proxy().QuemarCupon(load(7103, 250), fixture::barras_de(fixture::kCuponActivo)));
    // For a barcode without reservation the two operations differ: QuemarCupon answers false, the
    // manual one answers with an error.
    EXPECT_THROW(proxy().QuemarCupon_Manual(load(7104, 250), fixture::barras_de(fixture::kCuponActivo)),
                 std::exception);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta >= 7100 AND SecuenciaVenta <= 7104"), 1);

    // The first burn logs its two reservations, 5900 and 5901, before its own line. Then come
    // three more lines for group 500 and one for the barcode: five QuemarCupon calls, five lines,
    // whatever the reply. The three manual calls leave nothing here.
    EXPECT_EQ(debug_log(), "AutorizacionID: 5900\r\nAutorizacionID: 5901\r\n"
                           "Guarda Consumo Cupon: 0005900000000000 - Grupo: 500\r\n"
                           "Guarda Consumo Cupon: 0005900000000000 - Grupo: 500\r\n"
                           "Guarda Consumo Cupon: 0005900000000000 - Grupo: 500\r\n"
                           "Guarda Consumo Cupon: 0005900000000000 - Grupo: 500\r\n"
                           "Guarda Consumo Cupon: 0005900000000000 - Grupo: 0005900000000010\r\n");
    const std::string errors = log(consumption::kErrorLog);
    EXPECT_NE(errors.find(" -> Quemar Cupon Manual - EstacionID: 1 | TramaID: 7102 | Referencia: 500 ( The group 500 "
                          "has no reserved coupon ) \r\n"),
              std::string::npos)
        << errors;
}

TEST_P(CouponBurning, FailuresLeaveNothingHalfDone) {
    struct Case {
        const char* what;
        const char* event;
        const char* table;
        const char* condition;
    };
    // The three cases break a burn at a different write each. The condition on Cupon limits the
    // trigger to the change to status C, so other updates of the table still pass.
    const Case cases[] = {
        {"consumption insert", "INSERT", "Consumo", "1 = 1"},
        {"coupon burn", "UPDATE", "Cupon", "NEW.Status = 'C'"},
        {"reservation delete", "DELETE", "Autorizacion", "1 = 1"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto context = this->context();
        // One group per operation, because the three are tried under the same trigger. For i = 1
        // they are groups 503 to 505 with tickets 7203 to 7205.
        reserve_group(3 * i);
        reserve_group(3 * i + 1);
        reserve_group(3 * i + 2);
        testing::inject_failure(context, c.event, c.table, c.condition);
        EXPECT_FALSE(proxy().QuemarCupon(load(7200 + 3 * i, 250), std::to_string(group_of(3 * i))));
        EXPECT_FALSE(proxy().QuemarCupon_Manual(load(7201 + 3 * i, 250), std::to_string(group_of(3 * i + 1))));
        // QuemarCupon2 answers a failure as the call's error, with its cause.
        const std::string error = testing::failure([&] { proxy().QuemarCupon2(load(7202 + 3 * i, 280), group_of(3 * i + 2)); });
        EXPECT_NE(error.find(testing::kInjectedFailure), std::string::npos) << error;
        // All three groups must look as if no call had been made: coupons active, both
        // reservations in place.
        for (int k = 3 * i; k < 3 * i + 3; ++k) {
            EXPECT_EQ(coupon(first_coupon(k)) + "|" + coupon(first_coupon(k) + 1), "A|A");
            EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM Autorizacion WHERE ClienteID = {}", group_of(k))), 2);
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta >= 7200"), 0);
        // QuemarCupon2 was sent 280 against 300, so a change batch of 20 was due. None may survive
        // the failed burn.
        EXPECT_EQ(count("SELECT COUNT(*) FROM LoteCupon WHERE Total = 20"), 0);
        const std::string errors = log(consumption::kErrorLog);
        EXPECT_NE(errors.find(fmt::format(" -> Quemar Cupon Manual - EstacionID: 1 | TramaID: {} | Referencia: {} ( ",
                                          7201 + 3 * i, group_of(3 * i + 1))),
                  std::string::npos)
            << errors;
        // The trigger must go before the next case, or its failure would strike there too and hide
        // which write is being tested. PostgreSQL names the table in DROP TRIGGER, because a
        // trigger's name is unique only within its table.
        std::string drop = std::string("DROP TRIGGER fail_") + c.table + "_" + c.event;
        if (context.connection().driver() == data::Driver::PostgreSQL) drop += std::string(" ON ") + c.table;
        run_sql(context, drop);
        ++i;
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponBurning, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::coupons
