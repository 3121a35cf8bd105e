// Maintenance of recorded consumptions over HTTP through the generated proxy, on both databases:
// ticket checks, removal from the liquidation, the audited change and deletion with their audit
// rows, and the small corrections.
#include "operations/consumption_maintenance/consumption_maintenance.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "operations/authorization/station_road.hpp"
#include "operations/consumption_maintenance/audit_image.hpp"
#include "platform/remoting/message_reader.hpp"
#include "platform/remoting/message_writer.hpp"
#include "platform/system/ole_date.hpp"
#include "support/injected_failure.hpp"
#include "support/operation_test.hpp"
#include "support/own_proxy.hpp"

namespace zelvantas::operations::consumption_maintenance {
namespace {

namespace fixture = zelvantas::fixture;
using LibraryZelvantas::TAuditoriaConsumo;
using LibraryZelvantas::TConsumo;
using testing::query_rows;
using Rows = std::vector<std::string>;

// An audit image read back by the message reader: the class name, then the record.
TAuditoriaConsumo decode_image(const std::string& image) {
    // An image has no message header, but the reader expects one. An empty message supplies it,
    // written without compression so that the image's plain bytes can be appended and read as they
    // stand.
    std::string message = remoting::MessageWriter("", "").finish(remoting::Guid{}, {.use_compression = false});
    message += image;
    remoting::MessageReader reader(message);
    EXPECT_EQ(reader.read_ansi_string(), "TAuditoriaConsumo");
    TAuditoriaConsumo record = *reader.read_record<TAuditoriaConsumo>();
    // Nothing may follow the record; leftover bytes would mean that image and record type
    // disagree.
    EXPECT_EQ(reader.remaining(), 0u);
    return record;
}

class ConsumptionMaintenance : public testing::OperationTest {
protected:
    // Gives each row as one string with its columns joined by "|", such as "2|104|1018", so whole
    // results can be compared in one check.
    Rows rows(const std::string& sql) {
        auto c = context();
        return query_rows(c, sql);
    }
    void run(const std::string& sql) {
        auto c = context();
        testing::run_sql(c, sql);
    }
    // Ordered by key, so that back() is the newest entry.
    Rows system_log() { return rows("SELECT Sistema, EstacionID, TurnoID, ClienteID, OpcionID, Mensaje FROM BitacoraSistema ORDER BY BitacoraSistemaID"); }
    Rows consumptions() { return rows("SELECT * FROM Consumo ORDER BY ConsumoID"); }

    struct AuditRow {
        std::int32_t OpcionID = 0, Version = 0;
        std::string anterior, anterior_checksum, nuevo, nuevo_checksum;
        // Tells a NULL image from an empty one. The query works it out with CASE, so the answer
        // does not depend on how as_text shows a NULL.
        bool nuevo_null = true;
    };
    // Returns the audit rows oldest first; tests take front() for the first change and back() for
    // the latest.
    std::vector<AuditRow> audit_rows() {
        auto c = context();
        auto d = c.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test",
            "SELECT OpcionID, Version, ValorAnteriorStream, ValorAnteriorchecksum, ValorNuevoStream, "
            "ValorNuevochecksum, CASE WHEN ValorNuevoStream IS NULL THEN 1 ELSE 0 END AS NuevoNulo "
            "FROM BitacoraAuditoria ORDER BY BitacoraAuditoriaID"));
        std::vector<AuditRow> result;
        for (d.open(); !d.eof(); d.next())
            result.push_back({d.as_integer("OpcionID"), d.as_integer("Version"), d.as_text("ValorAnteriorStream"),
                              d.as_text("ValorAnteriorchecksum"), d.as_text("ValorNuevoStream"),
                              d.as_text("ValorNuevochecksum"), d.as_integer("NuevoNulo") == 1});
        return result;
    }
    // FechaServidor of a consumption as a client reads it back (an OLE date).
    double fecha_servidor(std::int32_t consumo) {
        // The date is part of what identifies a consumption for ModificaConsumo, so tests read it
        // from the table instead of writing it out, and send back just what the driver returned.
        auto c = context();
        auto d = c.connection().dataset(data::SchemaItem::from_text(
            data::ItemKind::Dataset, "test", "SELECT FechaServidor FROM Consumo WHERE ConsumoID = " + std::to_string(consumo)));
        d.open();
        return d.as_date_time("FechaServidor");
    }
};

TEST_P(ConsumptionMaintenance, TicketChecks) {
    TConsumo consumo;
    consumo.SecuenciaVenta = 502;
    consumo.Serie = "C";
    consumo.EstacionID = 1;
    EXPECT_EQ(proxy().ValidaConsumo(consumo), 1);
    // The series belongs to the key: ticket 502 exists as "C" but not as "CT".
    consumo.Serie = "CT";
    EXPECT_EQ(proxy().ValidaConsumo(consumo), 0);

    struct Case {
        std::int32_t estacion;
        const char* secuencias;
        const char* answer;
    };
    // The answer lists the tickets that are not recorded at the station. CR, LF and CRLF each end
    // a line on input, while each line of the answer ends in CRLF. In the second case 501 and 502
    // are found and dropped, which leaves 500 and 503.
    const Case cases[] = {
        {1, "", ""},
        {1, "500\r\n501\n502\r503", "500\r\n503\r\n"},  // 503 is recorded at station 2
        {1, "0501\n501\n 502\n", "0501\r\n 502\r\n"},   // other writings of a number stay
        {1, "504\r\n601\r\n602\r\n", "504\r\n601\r\n602\r\n"},  // other series
        {1, "501\n501", "501\r\n"},                     // one row removes one line
        {2, "503\r\n", ""},
        {1, "+701\r\n-5", "+701\r\n-5\r\n"},
        {1, "99999999999\r\n501\r\n-2147483649", "99999999999\r\n-2147483649\r\n"},  // beyond 32 bits: no ticket
    };
    for (const Case& c : cases) EXPECT_EQ(proxy().ValidaSecuencias(c.estacion, c.secuencias), c.answer) << c.secuencias;
    // Letters, an empty line in the middle and a decimal point fail the whole call, unlike a
    // number that is merely too large, which is returned as not recorded.
    for (const char* bad : {"501\nabc", "501\n\n502", "1.5"})
        EXPECT_THROW(proxy().ValidaSecuencias(1, bad), Error) << bad;
}

// Holds the fields that pick a consumption in the liquidation. Station 1 and user 7 are fixed, and
// both come back in the expected system-log rows.
TConsumo liquidation_key(std::int32_t ticket, std::int32_t cliente, std::int32_t vehiculo, std::int32_t turno) {
    TConsumo consumo;
    consumo.SecuenciaVenta = ticket;
    consumo.EstacionID = 1;
    consumo.ClienteID = cliente;
    consumo.VehiculoID = vehiculo;
    consumo.Turno = turno;
    consumo.UsuarioID = 7;
    return consumo;
}

TEST_P(ConsumptionMaintenance, RemovalFromTheLiquidation) {
    run("UPDATE Consumo SET Facturado = 1 WHERE ConsumoID = 6");  // invoiced, series "EXT"
    struct Case {
        TConsumo key;
        bool accepted;
        const char* mensaje;
        const char* log;  // the system-log row, or nothing
        const char* gone; // ConsumoID removed
    };
    // An accepted removal carries the same text as a ticket that was not found, so the outcome is
    // read from Accepted, not from Mensaje. Being invoiced stops the "CT" ticket 601 but not
    // ticket 602 of series "EXT".
    const Case cases[] = {
        {liquidation_key(999, 100, 1001, 1), false, "El consumo no fue encontrado en la BD", nullptr, nullptr},
        {liquidation_key(601, 100, 1014, 2), false, "El consumo no se puede eliminar porque se encuentra facturado",
         nullptr, nullptr},
        {liquidation_key(602, 100, 1014, 2), true, "El consumo no fue encontrado en la BD",
         "2|1|2|100|5|Eliminacion de consumo Automatico. Ticket (602) en Liquidación. UsuarioID (7)", "6"},
        {liquidation_key(501, 100, 1001, 1), true, "El consumo no fue encontrado en la BD",
         "2|1|1|100|5|Eliminacion de consumo Automatico. Ticket (501) en Liquidación. UsuarioID (7)", "1"},
        {liquidation_key(501, 100, 1001, 2), false, "El consumo no fue encontrado en la BD", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The cases share one database and each sees what earlier ones removed, so the expected
        // state is built from a snapshot taken just before the call.
        const Rows log_before = system_log();
        const Rows ids_before = rows("SELECT ConsumoID FROM Consumo ORDER BY ConsumoID");
        const auto respuesta = proxy().EliminaConsumo(c.key);
        EXPECT_EQ(respuesta->Accepted, c.accepted) << c.key.SecuenciaVenta;
        EXPECT_EQ(respuesta->Mensaje, c.mensaje) << c.key.SecuenciaVenta;
        Rows log_expected = log_before;
        // A refused removal writes no log row; an accepted one adds exactly one.
        if (c.log) log_expected.push_back(c.log);
        EXPECT_EQ(system_log(), log_expected) << c.key.SecuenciaVenta;
        Rows ids_expected = ids_before;
        if (c.gone) std::erase(ids_expected, std::string(c.gone));
        EXPECT_EQ(rows("SELECT ConsumoID FROM Consumo ORDER BY ConsumoID"), ids_expected) << c.key.SecuenciaVenta;
    }
    // A "CT" consumption not invoiced goes, with its own text.
    run("UPDATE Consumo SET Facturado = 0 WHERE ConsumoID = 5");
    // The ticket refused in the table above is accepted now that only its invoiced mark has
    // changed.
    EXPECT_TRUE(proxy().EliminaConsumo(liquidation_key(601, 100, 1014, 2))->Accepted);
    EXPECT_EQ(system_log().back(), "2|1|2|100|5|Eliminacion de consumo CT. Ticket (601) en Liquidación. UsuarioID (7)");
}

TEST_P(ConsumptionMaintenance, ParallelRemovalsOfOneConsumptionRemoveItOnce) {
    // Plain bools are enough: each thread writes its own element, and both are read only after the
    // joins.
    bool accepted[2] = {false, false};
    std::thread callers[2];
    for (int i = 0; i < 2; ++i) {
        callers[i] = std::thread([&, i] {
            testing::OwnProxy own(server().port());
            accepted[i] = own.proxy.EliminaConsumo(liquidation_key(501, 100, 1001, 1))->Accepted;
        });
    }
    for (auto& caller : callers) caller.join();
    // Exactly one caller may be told that it removed the row, and the log must hold one entry, not
    // one per caller.
    EXPECT_EQ(int(accepted[0]) + int(accepted[1]), 1);
    EXPECT_EQ(system_log().size(), 1u);
    EXPECT_EQ(rows("SELECT ConsumoID FROM Consumo WHERE ConsumoID = 1"), Rows{});
}

// The change that a client sends for consumption 2 (ticket 502 at station 1), read back with
// milliseconds in its server time.
TAuditoriaConsumo change_of_502(double fecha_servidor, std::int32_t estacion_actual, std::int32_t estacion_nueva) {
    TAuditoriaConsumo datos;
    datos.SecuenciaVenta = 502;
    datos.FechaServidor = fecha_servidor;
    // Here VehiculoID does not carry a vehicle but the station where the consumption is now;
    // EstacionID carries the station it should have afterwards. The row's own vehicle, 1001, is
    // left as it is.
    datos.VehiculoID = estacion_actual;
    datos.EstacionID = estacion_nueva;
    datos.FechaMovimiento = to_ole_date({2026, 5, 31, 0, 0, 0, 0});
    datos.FechaCarga = to_ole_date({2026, 5, 31, 9, 15, 0, 0});
    datos.Kilometraje = 10450;
    datos.PosicionCarga = 6;
    datos.Cantidad = 31.5;
    datos.Precio = 23.2;
    datos.Importe = 730.8;
    datos.IEPS = 0.2;
    datos.ProductoID = 2;
    datos.Turno = 3;
    datos.ClienteID = 100;
    datos.UsuarioID = 9;
    return datos;
}

TEST_P(ConsumptionMaintenance, AuditedChangeKeepsBothImages) {
    // The milliseconds show that the date still finds the row after its trip through an OLE date,
    // a double that counts days.
    run("UPDATE Consumo SET FechaServidor = '2026-06-14 12:00:00.347' WHERE ConsumoID = 2");
    const double fecha = fecha_servidor(2);
    EXPECT_EQ(from_ole_date(fecha).millisecond, 347);

    for (const std::int32_t nueva : {1, 2}) {  // the same station, then a move to station 2
        SCOPED_TRACE(nueva);
        proxy().ModificaConsumo(1, change_of_502(fecha, 1, nueva));
        // Year, period and day follow the new date, May 31, 2026. The row keeps shift 1 although
        // the change sends 3; the 3 appears only in the system log.
        EXPECT_EQ(rows("SELECT EstacionID, Kilometraje, PosicionCarga, Cantidad, Precio, Importe, IEPS, ProductoID, "
                       "Ejercicio, Periodo, Dia, Turno, VehiculoID FROM Consumo WHERE ConsumoID = 2"),
                  Rows{std::to_string(nueva) + "|10450|6|31.5|23.2|730.8|0.2|2|2026|5|31|1|1001"});
        const AuditRow audit = audit_rows().back();
        EXPECT_EQ(audit.OpcionID, 1);
        EXPECT_EQ(audit.Version, 1);
        // Each checksum is the SHA-1 of the stored image, so it must be taken over the same bytes
        // that go into the column.
        EXPECT_EQ(audit.anterior_checksum, sha1_hex(audit.anterior));
        EXPECT_EQ(audit.nuevo_checksum, sha1_hex(audit.nuevo));
        const TAuditoriaConsumo nuevo = decode_image(audit.nuevo);
        EXPECT_EQ(nuevo.EstacionID, nueva);
        EXPECT_EQ(nuevo.Kilometraje, 10450);
        EXPECT_EQ(nuevo.FechaServidor, fecha);
        EXPECT_EQ(nuevo.Rendimiento, 13);
        // Back to station 1 for the next round.
        run("UPDATE Consumo SET EstacionID = 1 WHERE ConsumoID = 2");
    }
    // The first audit row holds the consumption before either change, so its values are those of
    // the fixture.
    const TAuditoriaConsumo anterior = decode_image(audit_rows().front().anterior);
    EXPECT_EQ(anterior.EstacionID, 1);
    EXPECT_EQ(anterior.SecuenciaVenta, 502);
    EXPECT_EQ(anterior.Serie, "C");
    EXPECT_EQ(anterior.Kilometraje, fixture::kKilometrajeUltimoServidor);
    EXPECT_EQ(anterior.Cantidad, 30);
    EXPECT_EQ(anterior.IEPS, 0.1235);
    EXPECT_EQ(anterior.ImpuestoPorcentaje, 16);
    EXPECT_EQ(anterior.VehiculoID, 1001);
    EXPECT_EQ(anterior.Referencia, "");
    EXPECT_EQ(from_ole_date(anterior.FechaCarga).hour, 9);
    // The log names the new station, 1 and then 2, with the shift and user that the client sent.
    // The texts are compared letter by letter, with their spelling as it stands.
    EXPECT_EQ(system_log(), (Rows{"2|1|3|100|1|Modificacion de consumo (SecuenviaVenta: 502). UsuarioID (9)",
                                  "2|2|3|100|1|Modificacion de consumo (SecuenviaVenta: 502). UsuarioID (9)"}));
}

TEST_P(ConsumptionMaintenance, AuditedChangeAtAnotherStationChangesNothingButIsLogged) {
    const Rows before = consumptions();
    // The change names station 7 as the current one, but consumption 2 is at station 1, so no row
    // matches.
    proxy().ModificaConsumo(1, change_of_502(fecha_servidor(2), 7, 2));
    EXPECT_EQ(consumptions(), before);
    const auto audit = audit_rows();
    ASSERT_EQ(audit.size(), 1u);
    // With no row to describe, both images are still written, each holding a record with default
    // values.
    EXPECT_EQ(decode_image(audit[0].anterior), TAuditoriaConsumo{});
    EXPECT_EQ(decode_image(audit[0].nuevo), TAuditoriaConsumo{});
    EXPECT_EQ(system_log().size(), 1u);
}

TEST_P(ConsumptionMaintenance, AuditedDeletion) {
    // A deletion looks for the consumption at EstacionID, here 1. The current station in
    // VehiculoID, which a change needs, is sent as 0 and does not matter.
    TAuditoriaConsumo datos = change_of_502(fecha_servidor(2), 0, 1);
    proxy().ModificaConsumo(2, datos);
    EXPECT_EQ(rows("SELECT ConsumoID FROM Consumo WHERE ConsumoID = 2"), Rows{});
    const auto audit = audit_rows();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].OpcionID, 2);
    EXPECT_EQ(decode_image(audit[0].anterior).Kilometraje, fixture::kKilometrajeUltimoServidor);
    // A deletion has no new image. The column holds an empty text rather than NULL, and its
    // checksum is empty too, not the SHA-1 of an empty text.
    EXPECT_EQ(audit[0].nuevo, "");
    EXPECT_FALSE(audit[0].nuevo_null);
    EXPECT_EQ(audit[0].nuevo_checksum, "");
    EXPECT_EQ(system_log(), Rows{"2|1|3|100|2|Eliminacion de consumo (SecuenviaVenta: 502). UsuarioID (9)"});

    // Any other option does nothing.
    const Rows before = consumptions();
    proxy().ModificaConsumo(3, change_of_502(fecha_servidor(1), 1, 1));
    EXPECT_EQ(consumptions(), before);
    EXPECT_EQ(audit_rows().size(), 1u);
}

// A consumption whose server date another program wrote without milliseconds is still found by
// that date, as a client read it back.
TEST_P(ConsumptionMaintenance, AuditedDeletionFindsADateWrittenWithoutMilliseconds) {
    run("UPDATE Consumo SET FechaServidor = '2026-06-15 08:00:00' WHERE ConsumoID = 2");
    proxy().ModificaConsumo(2, change_of_502(fecha_servidor(2), 0, 1));
    EXPECT_EQ(rows("SELECT ConsumoID FROM Consumo WHERE ConsumoID = 2"), Rows{});
    EXPECT_EQ(audit_rows().size(), 1u);
}

TEST_P(ConsumptionMaintenance, AFailedStepLeavesEveryTableAsBefore) {
    struct Failure {
        const char* event;
        const char* table;
        std::vector<std::int32_t> opciones;
    };
    // Option 1 changes and option 2 deletes. Only a change updates Consumo, but both write an
    // audit row, so the second failure is tried with both.
    const Failure failures[] = {{"UPDATE", "Consumo", {1}}, {"INSERT", "BitacoraAuditoria", {1, 2}}};
    for (const auto& [event, table, opciones] : failures) {
        SCOPED_TRACE(table);
        {
            // The block releases this context before the calls to the server begin.
            auto c = context();
            testing::inject_failure(c, event, table);
        }
        const Rows before = consumptions();
        // The last argument, 2 - opcion + 1, is 2 for a change, which moves the row to station 2,
        // and 1 for a deletion, which must name the station where the row is.
        for (const std::int32_t opcion : opciones)
            EXPECT_THROW(proxy().ModificaConsumo(opcion, change_of_502(fecha_servidor(2), 1, 2 - opcion + 1)), Error)
                << opcion;
        // The consumption, the system log and the audit go together: a failed audit insert must
        // also undo the change or deletion.
        EXPECT_EQ(consumptions(), before);
        EXPECT_EQ(system_log(), Rows{});
        EXPECT_EQ(audit_rows().size(), 0u);
        // Without this the first trigger would still fire in the second round, and the change
        // would fail before reaching the audit. PostgreSQL needs the table in DROP TRIGGER.
        run(std::string("DROP TRIGGER fail_") + table + "_" + event +
            (GetParam() == data::Driver::PostgreSQL ? std::string(" ON ") + table : std::string()));
    }
}

TEST_P(ConsumptionMaintenance, OdometerCustomerAndPerformance) {
    // The latest consumption of vehicle 1001 by server time is ConsumoID 2.
    EXPECT_TRUE(proxy().ModificacionOdometro(0, fixture::kVehiculoActivo, 10500));
    // The new reading goes to one row only, the latest, and not to the vehicle's earlier
    // consumptions.
    EXPECT_EQ(rows("SELECT ConsumoID FROM Consumo WHERE Kilometraje = 10500"), Rows{"2"});
    const Rows before = consumptions();
    // For this vehicle the answer is false and no row may change.
    EXPECT_FALSE(proxy().ModificacionOdometro(0, fixture::kVehiculoSinReferencia, 1));
    EXPECT_EQ(consumptions(), before);

    // Station, ticket and series pick the row; the last two arguments are its new customer and
    // vehicle.
    EXPECT_TRUE(proxy().CambiaClienteConsumo(1, 502, "C", 104, 1018));
    EXPECT_EQ(rows("SELECT ConsumoID, ClienteID, VehiculoID FROM Consumo WHERE ClienteID = 104"), Rows{"2|104|1018"});
    // The answer is true even when no row matches, so true alone does not tell a caller that
    // something changed.
    EXPECT_TRUE(proxy().CambiaClienteConsumo(1, 502, "CT", 105, 1019));  // no such ticket: nothing
    EXPECT_EQ(rows("SELECT ConsumoID FROM Consumo WHERE ClienteID = 105"), Rows{});

    // The result is rounded to three decimals. A 0 stands both for a ticket that does not exist
    // and for one of series "EXT", so a caller cannot tell the two apart.
    EXPECT_EQ(proxy().Rendimiento(1, 502), 13.333);
    EXPECT_EQ(proxy().Rendimiento(1, 602), 0);  // series "EXT"
    EXPECT_EQ(proxy().Rendimiento(1, 999), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ConsumptionMaintenance, testing::kBothDrivers, testing::driver_case_name);

}  // namespace
}  // namespace zelvantas::operations::consumption_maintenance
