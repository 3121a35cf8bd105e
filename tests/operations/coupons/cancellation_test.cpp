// Coupon cancellation, reactivation and expiry over HTTP, on both databases.
#include "operations/coupons/cancellation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "operations/coupons/coupon_tests.hpp"
#include "support/injected_failure.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"
#include "support/writes_held.hpp"

namespace zelvantas::operations::coupons {
namespace {

namespace fixture = zelvantas::fixture;
using testing::count_of;
using testing::run_sql;

class CouponCancellation : public testing::OperationTest {
protected:
    int count(const std::string& sql) {
        auto context = this->context();
        return count_of(context, sql);
    }
    std::string text(const std::string& sql) {
        auto context = this->context();
        auto rows = context.connection().dataset(data::SchemaItem::from_text(data::ItemKind::Dataset, "test", sql));
        std::string result;
        for (rows.open(); !rows.eof(); rows.next()) {
            if (!result.empty()) result += ";";
            for (std::size_t k = 0; k < rows.columns().size(); ++k) {
                if (k > 0) result += "|";
                result += shown(rows.value(k));
            }
        }
        return result;
    }
    // Amounts in their shortest form, whichever way the driver reads them.
    static std::string shown(const data::Value& value) {
        const std::string text = data::value_as_text(value);
        const bool decimal = std::holds_alternative<double>(value) ||
                             (text.find('.') != std::string::npos &&
                              text.find_first_not_of("-0123456789.") == std::string::npos);
        return decimal ? fmt::format("{}", data::value_as_double(value)) : text;
    }
    void sql(const std::string& statement) {
        auto context = this->context();
        run_sql(context, statement);
    }
    std::string statuses(const std::string& ids) {
        return text("SELECT Status FROM Cupon WHERE CuponID IN (" + ids + ") ORDER BY CuponID");
    }
    // The coupon sale of station 1 and customer 100 that ActivaCupon is asked to undo.
    static LibraryZelvantas::TConsumo coupon_sale(int ticket, const char* referencia) {
        LibraryZelvantas::TConsumo c;
        c.SecuenciaVenta = ticket;
        c.EstacionID = 1;
        c.ClienteID = 100;
        c.Turno = 4;
        c.Referencia = referencia;
        c.UsuarioID = 9;
        return c;
    }
    // The start of today, the date the expiry is run for.
    static double today() { return to_ole_date(CivilTime{fixture::kHoyAnio, fixture::kHoyMes, fixture::kHoyDia}); }
};

TEST_P(CouponCancellation, CancelaGrupo) {
    EXPECT_TRUE(proxy().CancelaGrupo(fixture::kGrupoCupon));
    EXPECT_EQ(count("SELECT COUNT(*) FROM Autorizacion WHERE Tipo = 2 AND ClienteID = 57"), 0);
    EXPECT_TRUE(proxy().CancelaGrupo(99999));
}

TEST_P(CouponCancellation, CancelarCupones) {
    EXPECT_EQ(proxy().CancelarCupones("0005900000000010\r\n\r\n14\n999999\r11", 5),
              "Los cupones fueron cancelados correctamente.");
    // Whatever the status: the consumed coupon 11 too.
    EXPECT_EQ(statuses("10, 11, 12, 14"), "X;X;A;X");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Cupon WHERE UsuarioCanceloID = 5"), 3);
}

TEST_P(CouponCancellation, CancelarLote) {
    sql("INSERT INTO LoteCupon (LoteCuponID, Fecha, FechaValido, Total, Status, EstacionID, ClienteID) VALUES "
        "(7, '2026-06-01 09:00:00.000', '2027-06-01 00:00:00.000', 100, 'A', 1, 100)");
    sql("INSERT INTO Cupon (CuponID, Importe, Status, Barras, ClienteID, EstacionID, LoteCuponID) VALUES "
        "(70, 100, 'C', '0005900000000070', 100, 1, 7)");
    EXPECT_EQ(proxy().CancelarLote(7, 5), "El Lote no contiene cupones activos.");
    EXPECT_EQ(text("SELECT Status FROM LoteCupon WHERE LoteCuponID = 7"), "A");

    // Batch 1 holds coupon 12, reserved by a pending load: left as it is until the load ends. The
    // answer names the reservation's group, which CancelaGrupo releases, and its date.
    EXPECT_EQ(proxy().CancelarLote(fixture::kLoteActivo, 5),
              "El Lote contiene cupones en proceso de carga: 0005900000000012 (grupo 57 desde 15/06/2026 10:05).");
    EXPECT_EQ(statuses("10, 11, 12, 13, 14"), "A;C;A;X;A");
    ASSERT_TRUE(proxy().CancelaGrupo(fixture::kGrupoCupon));

    EXPECT_EQ(proxy().CancelarLote(fixture::kLoteActivo, 5), "la cancelacion del lote fue exitosa.");
    EXPECT_EQ(text("SELECT Status, UsuarioCanceloID FROM LoteCupon WHERE LoteCuponID = 1"), "C|5");
    EXPECT_EQ(statuses("10, 11, 12, 13, 14"), "I;C;I;X;I");
    EXPECT_EQ(proxy().CancelarLote(fixture::kLoteActivo, 5), "El Lote no existe o ya fue cancelado.");
    EXPECT_EQ(proxy().CancelarLote(999, 5), "El Lote no existe o ya fue cancelado.");
}

TEST_P(CouponCancellation, ActivaCupon) {
    // Coupon 11 consumed by ticket 801 (manual, series CV); coupon 10 active with a consumption of
    // its own; an invoiced ticket 802 of coupon 11; another sale of ticket 801 by card.
    sql("INSERT INTO Consumo (ConsumoID, SecuenciaVenta, Serie, EstacionID, ClienteID, VehiculoID, Tarjeta, "
        "ManualAutomatico, Facturado, Importe) VALUES "
        "(9001, 801, 'CV', 1, 100, 0, '0005900000000011', 'M', 0, 100), "
        "(9002, 803, 'CV', 1, 100, 0, '0005900000000010', 'M', 0, 100), "
        "(9003, 802, 'CV', 1, 100, 0, '0005900000000011', 'M', 1, 100), "
        "(9004, 801, 'CV', 1, 100, 0, '5010000000000001', 'A', 0, 300)");
    const auto unknown = proxy().ActivaCupon(coupon_sale(899, "0005900000000011"));
    EXPECT_FALSE(unknown->Accepted);
    EXPECT_EQ(unknown->Mensaje, "Se encontro un error al procesar la solicitud");
    EXPECT_EQ(proxy().ActivaCupon(coupon_sale(802, "0005900000000011"))->Mensaje,
              "El consumo no se puede eliminar porque se encuentra facturado");
    EXPECT_EQ(proxy().ActivaCupon(coupon_sale(803, "0005900000000010"))->Mensaje,
              "El consumo no se puede eliminar, el cupon se encuentra activo");

    {
        auto context = this->context();
        testing::inject_failure(context, "DELETE", "Consumo");
    }
    const auto failed = proxy().ActivaCupon(coupon_sale(801, "0005900000000011"));
    EXPECT_FALSE(failed->Accepted);
    EXPECT_NE(failed->Mensaje.find("injected failure"), std::string::npos) << failed->Mensaje;
    EXPECT_EQ(statuses("11"), "C");
    EXPECT_EQ(count("SELECT COUNT(*) FROM BitacoraSistema WHERE OpcionID IN (3, 4)"), 0);
    {
        auto context = this->context();
        const bool postgres = context.connection().driver() == data::Driver::PostgreSQL;
        run_sql(context, std::string("DROP TRIGGER fail_Consumo_DELETE") + (postgres ? " ON Consumo" : ""));
    }

    const auto done = proxy().ActivaCupon(coupon_sale(801, "0005900000000011"));
    EXPECT_TRUE(done->Accepted);
    EXPECT_EQ(done->Mensaje, "Se encontro un error al procesar la solicitud");
    EXPECT_EQ(text("SELECT Status, ConsumoEstacionID FROM Cupon WHERE CuponID = 11 AND ConsumoImporte IS NULL AND "
                   "FechaConsumo IS NULL"),
              "A|1");
    EXPECT_EQ(text("SELECT ConsumoID FROM Consumo WHERE SecuenciaVenta = 801"), "9004");
    EXPECT_EQ(text("SELECT OpcionID, Sistema, EstacionID, TurnoID, ClienteID, Mensaje FROM BitacoraSistema WHERE "
                   "OpcionID IN (3, 4) ORDER BY OpcionID"),
              "3|2|1|4|100|Reactivación de cupón (0005900000000011) en Liquidación. UsuarioID (9);"
              "4|2|1|4|100|Eliminacion de consumo cupón (0005900000000011) en Liquidación. UsuarioID (9)");
}

// An invoice bills the coupon's sale while its reactivation is under way: the reactivation has
// found the sale and is held at the coupon's lock (writes to Cupon held). The sale must not be
// judged before that and deleted after the invoice billed it (the invoice would bill a load that
// is gone, and the coupon would be spent again): the invoice waits for the reactivation, and then
// finds nothing left to bill.
TEST_P(CouponCancellation, ActivaCuponBesideAnInvoiceOfItsSale) {
    if (GetParam() != data::Driver::PostgreSQL)
        GTEST_SKIP() << "SQLite runs one writer at a time: nothing commits between two reads of a transaction";
    sql("INSERT INTO Consumo (ConsumoID, SecuenciaVenta, Serie, EstacionID, ClienteID, VehiculoID, Tarjeta, "
        "ManualAutomatico, Facturado, Importe) VALUES (9001, 801, 'CV', 1, 100, 0, '0005900000000011', 'M', 0, 100)");

    std::optional<testing::WritesHeld> held(std::in_place, server().database(), "Cupon");
    auto reactivated = std::async(std::launch::async, [&] {
        testing::OwnProxy own(server().port());
        return own.proxy.ActivaCupon(coupon_sale(801, "0005900000000011"))->Accepted;
    });
    ASSERT_TRUE(held->awaited(1));
    auto billed = std::async(std::launch::async, [&] {
        auto context = this->context();
        runtime::Transaction transaction(context);
        const std::int64_t marked = context.command(data::commands::spActualizaConsumosAFacturar)
                                        .param("ClienteID", 100)
                                        .param("FacturaID", 77)
                                        .param("Consumos", ",9001,")
                                        .execute();
        transaction.commit();
        return marked;
    });
    // The invoice either ran through (the fault) or waits for the reactivation's lock.
    ASSERT_TRUE(testing::eventually([&] {
        return billed.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               held->awaited(2, std::chrono::milliseconds(0));
    }));
    held.reset();

    EXPECT_TRUE(reactivated.get());
    EXPECT_EQ(billed.get(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE ConsumoID = 9001"), 0);
    EXPECT_EQ(statuses("11"), "A");
}

TEST_P(CouponCancellation, CaducaCupones) {
    // Customer 100: batch 3 (coupons 30 of 100 and 31 of 50) expired; customer 110: batch 6 (coupon
    // 60 of 100) expired yesterday, batch 5 valid through today. A failing journal first.
    {
        auto context = this->context();
        testing::inject_failure(context, "INSERT", "BitacoraServicio");
    }
    const auto failed = proxy().CaducaCupones(today(), 3);
    EXPECT_TRUE(failed->Accepted);
    EXPECT_EQ(statuses("30, 31, 50, 60"), "A;A;A;A");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Movimiento WHERE TipoMovimientoID = 'MOVCUPONES'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE Serie = 'CEXP'"), 0);
    // The first customer's movement number goes back with its transaction on SQLite; on PostgreSQL
    // it was drawn apart from the transaction and stays used.
    const std::string log = testing::read_text(server().home().file(kExpiryLog));
    EXPECT_EQ(log, fmt::format("ClienteID: 100 | Total: 150.00 | MovimientoID: {0}\r\n"
                               "ClienteID: 110 | Total: 100.00 | MovimientoID: {1}\r\n",
                               fixture::kPrimerFolio,
                               fixture::kPrimerFolio + (GetParam() == data::Driver::PostgreSQL ? 1 : 0)));
    {
        auto context = this->context();
        const bool postgres = context.connection().driver() == data::Driver::PostgreSQL;
        run_sql(context, std::string("DROP TRIGGER fail_BitacoraServicio_INSERT") +
                             (postgres ? " ON BitacoraServicio" : ""));
    }

    // The rerun closes and credits both.
    const auto run = proxy().CaducaCupones(today(), 3);
    EXPECT_TRUE(run->Accepted);
    EXPECT_EQ(statuses("30, 31, 50, 60, 61"), "C;C;A;C;I");
    EXPECT_EQ(text("SELECT LoteCuponID, Status FROM LoteCupon WHERE LoteCuponID IN (3, 5, 6) ORDER BY LoteCuponID"),
              "3|C;5|A;6|C");
    const std::string m = text("SELECT MovimientoID FROM Movimiento WHERE Referencia = "
                               "'MOVIMIENTO CUPONES CADUCADOS (100)'");
    EXPECT_EQ(text("SELECT Abono, ClienteID, CargoAbono, Origen, UsuarioID FROM Movimiento WHERE MovimientoID = " + m),
              "150|0|A|AUTO|3");
    EXPECT_EQ(text("SELECT Importe, ClienteID, Tarjeta, Turno, EstacionID, ImpuestoImporte FROM Consumo WHERE "
                   "Serie = 'CEXP' AND ClienteID = 100"),
              "150|100|GRUPO CUPONES|" + m + "|1|20.69");
    EXPECT_EQ(text("SELECT ConsumoTurnoID, ConsumoImporte FROM Cupon WHERE CuponID IN (30, 31) ORDER BY CuponID"),
              m + "|100;" + m + "|50");
    EXPECT_EQ(text("SELECT ID, Aux1, Aux2, Aux3, Descripcion FROM BitacoraServicio WHERE Aux1 = 100"),
              std::to_string(run->ID) + "|100|" + m + "|150|CANCELACION DE VALES CADUCADOS");
    EXPECT_EQ(count("SELECT COUNT(*) FROM BitacoraServicio WHERE ID = " + std::to_string(run->ID)), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Movimiento WHERE TipoMovimientoID = 'MOVCUPONES'"), 2);

    // Nothing expired any more: a journal number and nothing else.
    const auto empty = proxy().CaducaCupones(today(), 3);
    EXPECT_TRUE(empty->Accepted);
    EXPECT_GT(empty->ID, run->ID);
    EXPECT_EQ(count("SELECT COUNT(*) FROM Movimiento WHERE TipoMovimientoID = 'MOVCUPONES'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM BitacoraServicio"), 2);
}

// A coupon that a pending load holds is neither cancelled nor expired, and the answers name it:
// the load's burn then still finds it active and records the load. (Coupon 30 of the expired
// batch 3 is held by group 58 beside the fixture's coupon 12 in group 57.)
TEST_P(CouponCancellation, ACouponHeldByALoadStaysForItsBurn) {
    sql("INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, PosicionCarga, Referencia, EstacionID, "
        "VehiculoID, ClienteID, GasolineroID, Tipo) VALUES "
        "(60, '2026-06-15 10:06:00.000', 100, 4, '0005900000000030', 1, 30, 58, 9000, 2)");
    EXPECT_EQ(proxy().CancelarCupones("0005900000000012\n14", 5),
              "Los cupones fueron cancelados correctamente. Cupones en proceso de carga, no cancelados: "
              "0005900000000012 (grupo 57 desde 15/06/2026 10:05)");
    EXPECT_EQ(proxy().CancelarLote(fixture::kLoteActivo, 5),
              "El Lote contiene cupones en proceso de carga: 0005900000000012 (grupo 57 desde 15/06/2026 10:05).");
    const auto run = proxy().CaducaCupones(today(), 3);
    EXPECT_TRUE(run->Accepted);
    EXPECT_EQ(run->Mensaje, "Cupones en proceso de carga, no caducados: 0005900000000030 (grupo 58 desde 15/06/2026 10:06)");
    EXPECT_EQ(statuses("12, 14, 30, 31"), "A;X;A;C");
    // Batch 3 stays open for the held coupon; customer 100 is credited coupon 31 only.
    EXPECT_EQ(text("SELECT Status FROM LoteCupon WHERE LoteCuponID IN (1, 3) ORDER BY LoteCuponID"), "A;A");
    EXPECT_EQ(text("SELECT Abono FROM Movimiento WHERE Referencia = 'MOVIMIENTO CUPONES CADUCADOS (100)'"), "50");

    for (const int grupo : {57, 58}) {
        const auto consumo = testing::fuel_load(900 + grupo, "CV", 4, "0005900000000000");
        EXPECT_TRUE(proxy().QuemarCupon(consumo, std::to_string(grupo))) << grupo;
    }
    EXPECT_EQ(statuses("12, 30"), "C;C");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE SecuenciaVenta IN (957, 958)"), 2);

    // The loads ended: nothing is held any more.
    EXPECT_EQ(proxy().CaducaCupones(today(), 3)->Mensaje, "");
}

// A batch left open for a held coupon is closed by the run after the load released it.
TEST_P(CouponCancellation, ExpiryClosesAHeldCouponOnceReleased) {
    sql("INSERT INTO Autorizacion (AutorizacionID, Fecha, Importe, PosicionCarga, Referencia, EstacionID, "
        "VehiculoID, ClienteID, GasolineroID, Tipo) VALUES "
        "(60, '2026-06-15 10:06:00.000', 100, 4, '0005900000000030', 1, 30, 58, 9000, 2)");
    proxy().CaducaCupones(today(), 3);
    EXPECT_EQ(statuses("30, 31"), "A;C");
    ASSERT_TRUE(proxy().CancelaGrupo(58));
    EXPECT_EQ(proxy().CaducaCupones(today(), 3)->Mensaje, "");
    EXPECT_EQ(statuses("30, 31"), "C;C");
    EXPECT_EQ(text("SELECT Status FROM LoteCupon WHERE LoteCuponID = 3"), "C");
    EXPECT_EQ(text("SELECT Abono FROM Movimiento WHERE Referencia = 'MOVIMIENTO CUPONES CADUCADOS (100)' "
                   "ORDER BY MovimientoID"),
              "50;100");
}

// A batch valid through today whose date another program wrote without milliseconds (or
// without a time) is not expired by today's run; the batch that ended yesterday is.
TEST_P(CouponCancellation, ABatchValidTodayIsNotExpiredWhateverFormItsDateHas) {
    for (const char* valid : {"2026-06-15 00:00:00", "2026-06-15"}) {
        SCOPED_TRACE(valid);
        sql(std::string("UPDATE LoteCupon SET FechaValido = '") + valid + "' WHERE LoteCuponID = 5");
        sql("UPDATE LoteCupon SET FechaValido = '2026-06-14 00:00:00' WHERE LoteCuponID = 6");
        EXPECT_TRUE(proxy().CaducaCupones(today(), 3)->Accepted);
        EXPECT_EQ(statuses("50, 60"), "A;C");
        EXPECT_EQ(text("SELECT Status FROM LoteCupon WHERE LoteCuponID IN (5, 6) ORDER BY LoteCuponID"), "A;C");
    }
}

TEST_P(CouponCancellation, TwoExpiryRunsCreditOnce) {
    std::thread other([&] {
        testing::OwnProxy client(server().port());
        client.proxy.CaducaCupones(today(), 3);
    });
    testing::OwnProxy client(server().port());
    client.proxy.CaducaCupones(today(), 3);
    other.join();
    EXPECT_EQ(text("SELECT Abono FROM Movimiento WHERE TipoMovimientoID = 'MOVCUPONES' ORDER BY Abono"), "100;150");
    EXPECT_EQ(count("SELECT COUNT(*) FROM Consumo WHERE Serie = 'CEXP'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM BitacoraServicio"), 2);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CouponCancellation, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::coupons
