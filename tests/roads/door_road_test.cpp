// What the operations refuse at the door, end to end over HTTP on both databases: money that is
// not a number, infinite or too large for a money column (and, where only an amount above zero
// makes sense, zero or less), dates outside the years 1 to 9999, and card texts cut by characters.
// A refused call answers in the operation's own form, stores nothing, draws no key and sends
// nothing to the bank bridge, the card gateway or the airtime service.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <limits>

#include "roads/payment_services_road.hpp"
#include "support/error_text.hpp"
#include "support/station_load.hpp"

namespace zelvantas::testing {
namespace {

using namespace LibraryZelvantas;
using invoicing_rows::kSerieA;

// NaN is the value that plain range checks miss, because every comparison with it is false: a test
// such as v <= 0 lets it through. It therefore has to be among the values sent.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Which of the bad values an argument refuses: every amount refuses what a money column cannot
// hold; some refuse a negative amount too, and some anything not above zero.
enum class Rule { amount, not_negative, positive };

// The test's own statement of the three rules, kept apart from the server's code. The money test
// asks it which of its values apply to an argument.
bool refuses(Rule rule, double value) {
    // This runs before the sign rules because NaN would pass both of them. The limit is 1e15 in
    // absolute value and inclusive, so 1e20 and both infinities are refused under every rule.
    if (std::isnan(value) || std::isinf(value) || std::fabs(value) >= 1e15) return true;
    if (rule == Rule::positive) return value <= 0;
    if (rule == Rule::not_negative) return value < 0;
    return false;
}

// Everything a payment needs is there: only the door stops it.
class DoorRoad : public PaymentServicesRoad {
protected:
    // What a call may leave behind: the rows of every table an operation here writes, the keys drawn
    // (the counters and the invoice folios) and the requests sent out.
    std::string footprint() const {
        // The counts show rows added or removed. The sums show what changes in place: a folio
        // counter moved on by a drawn key, or a product price rewritten. An operation that writes
        // to another table needs that table added here, or its tests would not notice the write.
        static const char* const kCounts[] = {
            "COUNT(*) FROM Consumo",        "COUNT(*) FROM Movimiento", "COUNT(*) FROM SaldoDocumento",
            "COUNT(*) FROM Cupon",          "COUNT(*) FROM LoteCupon",  "COUNT(*) FROM Factura",
            "COUNT(*) FROM DetalleFactura", "COUNT(*) FROM FacturaElectronica", "COUNT(*) FROM Bancaria",
            "COUNT(*) FROM TiempoAire",     "COUNT(*) FROM Autorizacion", "SUM(Folio) FROM Folio",
            "SUM(Folio) FROM FE_Serie",     "SUM(Precio) FROM Producto",
        };
        // The leading 0 lets every subquery be appended with the same comma in front, which gives
        // one statement of the form SELECT 0, (SELECT COUNT(*) FROM Consumo), and so on. One row
        // then carries the whole state.
        std::string sql = "SELECT 0";
        for (const char* count : kCounts) sql += std::string(", (SELECT ") + count + ")";
        const auto sent = bridge_.requests().size() + gateway_.requests().size() + airtime_.requests().size();
        return value(sql) + " sent " + std::to_string(sent);
    }

    // A card load that the recording stores as it is.
    static TConsumo load(int secuencia) {
        TConsumo c = testing::station_load(secuencia, "CT", 3, {2026, 6, 15, 8, 0, 0, 0});
        // The three figures agree, 10 at 20 making 200, so in each test the one field replaced
        // afterwards is the only thing wrong with the load.
        c.Cantidad = 10;
        c.Precio = 20;
        c.Importe = 200;
        return c;
    }
    static TMovimiento movement() {
        TMovimiento m;
        // The key is the same for every refused call, which works because none of them may store a
        // row. The text test stores movements and so sets a key of its own each time.
        m.MovimientoID = 7000;
        m.ClienteID = fixture::kClienteActivo;
        m.FechaMovimiento = m.FechaVencimiento = m.FechaRegistro = to_ole_date({2026, 6, 15, 0, 0, 0, 0});
        m.CargoAbono = "C";
        m.Cargo = 10;
        m.TipoMovimiento = "NC";
        return m;
    }
    // A complete sale for Bancaria4. The cancellation and refund rows reuse it by changing
    // TipoTransaccion and adding an OrderID, and the date test passes a good total of 100 so that
    // Fecha is the one bad value.
    static Z_Gas_TParametrosBancaria bank_sale(double total) {
        Z_Gas_TParametrosBancaria p;
        p.TipoTransaccion = "VENTA";
        p.NoControl = "D1";
        p.Total = total;
        p.EstacionID = fixture::kEstacionIVA16;
        p.Track2 = "4111111111111111=2512";
        p.PosEntryMode = "BANDA";
        p.Terminal = "TERM1";
        p.TramaID = 501;
        p.TurnoID = 3;
        p.BombaID = 4;
        p.Tarjeta = "4111111111111111";
        return p;
    }
    // The sale for Bancaria2, and the source from which the Bancaria3 row copies its fields. The
    // Consumo_ fields keep good values whatever the total is, so a refusal has to come from Total.
    static Z_TBancariaParametros plain_bank_sale(double total) {
        Z_TBancariaParametros p;
        p.TipoTransaccion = "VENTA";
        p.NoControl = "D2";
        p.Total = total;
        p.EstacionID = fixture::kEstacionIVA16;
        p.Track2 = "4111111111111111=2512";
        p.PosEntryMode = "BANDA";
        p.TramaID = 502;
        p.TurnoID = 3;
        p.BombaID = 4;
        p.Consumo_ProductoID = fixture::kMagna;
        p.Consumo_Cantidad = 7;
        p.Consumo_Precio = 21.5;
        return p;
    }
    // One line asking for two coupons of the given denomination. The money test varies the
    // denomination, while the text test keeps it at 100 and replaces the reference.
    static AGeneraCupon coupons_of(double denominacion) {
        AGeneraCupon lines;
        TGeneraCupon line;
        line.Cantidad = 2;
        line.Denominacion = denominacion;
        line.Referencia = "DOOR";
        lines.push_back(line);
        return lines;
    }
    // The figures agree: a total of 116 with 16 percent IVA is 100 plus 16, and the single line
    // carries the same 116. The test then spoils the line's Importe and leaves the header total
    // good.
    static TDatosFactura free_invoice() {
        TDatosFactura datos;
        datos.Factura->ClienteID = invoicing_rows::kCliente;
        datos.Factura->IVA = 16;
        datos.Factura->Total = 116;
        datos.Factura->Fecha = to_ole_date({2026, 6, 15, 0, 0, 0, 0});
        // The reference points at the element inside datos, so the assignments below fill the
        // invoice's own line and not a copy.
        TDetalleFactura& line = datos.DetalleFactura->emplace_back().get();
        line.Cantidad = 1;
        line.Precio = line.Importe = 116;
        line.ProductoID = 10;
        return datos;
    }
    // Returned as std::string so that the callers can append the rest of the track with +, as in
    // kCard() + "=2512101". Two string literals cannot be joined that way.
    static std::string kCard() { return "4000123412341234"; }
};

// Whether a call's error reply names the refused argument (its kind is not one the client knows).
bool raised(const std::string& failure, const std::string& argument) {
    // The text before the argument ties the match to the start of the server's message. Callers
    // pass the name with a trailing space, so "Importe " does not match a longer name that begins
    // alike. A call that succeeds gives "no error", which does not match either.
    return failure.find("on the server: " + argument) != std::string::npos;
}

// One argument of one operation: the call with the bad value, true when answered as a refusal.
struct Door {
    const char* what;
    Rule rule;
    // Each operation refuses in its own form: a false result, an Accepted flag, a code, a message
    // or an error reply. The function reduces that form to one bool and builds its arguments
    // afresh on each call, so one bad value cannot carry over to the next.
    std::function<bool(double)> refused;
};

TEST_P(DoorRoad, MoneyThatNoMoneyColumnHoldsIsRefusedWithNothingStoredOrSent) {
    // Which values are sent depends on the rule. An amount row gets four of them (NaN, both
    // infinities and 1e20), a not_negative row also gets -5, and a positive row gets all six.
    const double values[] = {kNaN, kInf, -kInf, -5, 0, 1e20};
    const std::vector<Door> doors = {
        {"AfectarMovimientos Cargo", Rule::amount,
         [&](double v) { auto m = movement(); m.Cargo = v; return !proxy().AfectarMovimientos(m); }},
        {"AfectarMovimientos Abono", Rule::amount,
         [&](double v) { auto m = movement(); m.Abono = v; return !proxy().AfectarMovimientos(m); }},
        {"AfectarSaldoDocumento Cargo", Rule::amount,
         [&](double v) {
             TSaldoDocumento s;
             s.SaldoDocumentoID = 70;
             s.ClienteID = fixture::kClienteActivo;
             s.Cargo = v;
             return !proxy().AfectarSaldoDocumento(s);
         }},
        {"GuardarConsumo Importe", Rule::amount,
         [&](double v) { auto c = load(9001); c.Importe = v; return !proxy().GuardarConsumo(c); }},
        {"TarjetaConsumo Cantidad", Rule::amount,
         [&](double v) { auto c = load(9002); c.Cantidad = v; return !proxy().TarjetaConsumo("", c); }},
        {"REDGuardaConsumo3 Precio", Rule::amount,
         [&](double v) {
             auto c = load(9003);
             c.Precio = v;
             const auto r = proxy().REDGuardaConsumo3(c);
             // rfind with position 0 looks at the start of the text alone, so it is a "starts
             // with" test. The message has to open with the argument's name, which shows that
             // Precio was refused and not something else in the load.
             return !r->Auth->Accepted && r->Auth->Codigo == 1 && r->Auth->Mensaje.rfind("Precio ", 0) == 0;
         }},
        {"REDGuardaConsumoTRAXO IEPS", Rule::amount,
         [&](double v) { auto c = load(9004); c.IEPS = v; return !proxy().REDGuardaConsumoTRAXO(c)->Auth->Accepted; }},
        {"REDGuardaConsumo2 Importe", Rule::amount,
         [&](double v) {
             Z_TAutorizaConsumo c;
             c.EstacionID = fixture::kEstacionIVA16;
             c.Referencia = fixture::kReferenciaActiva;
             c.ProductoID = fixture::kMagna;
             c.Ticket = 9005;
             c.Fecha = to_ole_date({2026, 6, 15, 8, 0, 0, 0});
             c.Volumen = 10;
             c.Precio = 20;
             c.Importe = v;
             return !proxy().REDGuardaConsumo2(c)->Accepted;
         }},
        {"GuardaAutorizacion Importe", Rule::amount,
         [&](double v) {
             TAutoriza a;
             a.AutorizacionID = 7001;
             a.Importe = v;
             a.Fecha = to_ole_date({2026, 6, 15, 8, 0, 0, 0});
             return !proxy().GuardaAutorizacion(a);
         }},
        {"AutorizaTarjeta PresetMN", Rule::amount,
         [&](double v) {
             TAutoriza a;
             a.EstacionID = fixture::kEstacionIVA16;
             a.Referencia = fixture::kReferenciaActiva;
             a.NIP = fixture::kNIP;
             a.PosicionCarga = 3;
             a.SeleccionDeProducto = "123";
             a.PresetMN = v;
             return !proxy().AutorizaTarjeta(a)->Valido;
         }},
        {"GuardaOtrosProductos Importe", Rule::amount,
         [&](double v) {
             Z_Gas_TParametroVenta venta;
             venta.EstacionID = fixture::kEstacionIVA16;
             venta.Referencia = fixture::kReferenciaActiva;
             venta.NIP = fixture::kNIP;
             venta.Fecha = to_ole_date({2026, 6, 15, 8, 0, 0, 0});
             Z_Gas_aProductos productos;
             Z_Gas_TProducto producto;
             producto.ProductoID = 500;
             producto.Cantidad = 1;
             producto.Precio = 45;
             producto.Importe = v;
             productos.push_back(producto);
             return proxy().GuardaOtrosProductos(venta, productos)->Auth->Codigo == 6;
         }},
        {"ProgramacionPrecios Precio", Rule::amount,
         [&](double v) {
             AProductoZ productos;
             TProductoZ producto;
             producto.ID = fixture::kMagna;
             // This is the row for which the footprint sums Producto.Precio: a price written in
             // place leaves the row count as it was.
             producto.Precio = v;
             productos.push_back(producto);
             return !proxy().ProgramacionPrecios(productos)->Accepted;
         }},
        {"ActualizaHistorial Importe", Rule::amount,
         [&](double v) {
             auto c = load(9006);
             c.Importe = v;
             return raised(failure([&] { proxy().ActualizaHistorial(c); }), "Importe ");
         }},
        {"ModificaConsumo Cantidad", Rule::amount,
         [&](double v) {
             TAuditoriaConsumo datos;
             datos.SecuenciaVenta = 1;
             datos.EstacionID = datos.VehiculoID = fixture::kEstacionIVA16;
             datos.Cantidad = v;
             return raised(failure([&] { proxy().ModificaConsumo(1, datos); }), "Cantidad ");
         }},
        {"QuemarCupon_Manual2 Importe", Rule::amount,
         [&](double v) {
             Z_CuponManual_AListaConsumo consumos;
             auto c = load(9007);
             c.Importe = v;
             consumos.push_back(c);
             return !proxy().QuemarCupon_Manual2(consumos)->front()->Accepted;
         }},
        {"GeneraOtrasFacturas line Importe", Rule::amount,
         [&](double v) {
             auto datos = free_invoice();
             (*datos.DetalleFactura)[0]->Importe = v;
             return proxy().GeneraOtrasFacturas(1, kSerieA, 1, datos)->Code == -1;
         }},
        {"FacturaNotaCredito Saldo", Rule::not_negative,
         [&](double v) {
             TDatosFactura datos;
             datos.Factura->SerieID = kSerieA;
             datos.Factura->Saldo = v;
             return proxy().FacturaNotaCredito(datos)->Mensaje.rfind("ERROR: Saldo ", 0) == 0;
         }},
        {"Bancaria4 CANCELACION Total", Rule::not_negative,
         [&](double v) {
             auto p = bank_sale(v);
             // A cancellation follows the not_negative rule, so a total of 0 is not sent here. The
             // refund further down follows the positive rule and is tried with 0 as well.
             p.TipoTransaccion = "CANCELACION";
             p.OrderID = "C1";
             return proxy().Bancaria4(p)->Auth->Mensaje.rfind("Total ", 0) == 0;
         }},
        {"WS_CuponAlta Importe", Rule::positive,
         [&](double v) { return proxy().WS_CuponAlta(fixture::kClienteActivo, 4321, v, "DOOR")->Auth->Codigo == 33; }},
        {"GeneraCupones2 Denominacion", Rule::positive,
         [&](double v) {
             const auto r = proxy().GeneraCupones2(to_ole_date({2026, 6, 15, 0, 0, 0, 0}), 1, 1, 0,
                                                   fixture::kClienteActivo, 0, 0, 0, 200, coupons_of(v));
             return !r->Accepted && r->Mensaje.rfind("Denominacion ", 0) == 0;
         }},
        {"GeneraCupones Denominacion", Rule::positive,
         [&](double v) {
             // Here the refusal arrives as an error reply, while GeneraCupones2 above puts it in
             // the Mensaje of its answer. The same bad denomination is therefore checked in two
             // different ways.
             return raised(
                 failure([&] { proxy().GeneraCupones(1, fixture::kClienteActivo, 1, 1, coupons_of(v), false, "", 0); }),
                 "Denominacion ");
         }},
        {"QuemarCupon2 Importe", Rule::positive,
         [&](double v) {
             auto c = load(9008);
             c.Importe = v;
             return proxy().QuemarCupon2(c, fixture::kGrupoCupon)->Auth->Mensaje.rfind("Importe ", 0) == 0;
         }},
        {"FacturaRecibo Importe", Rule::positive,
         [&](double v) {
             const auto r = proxy().FacturaRecibo(invoicing_rows::kCliente, v, 1, 9, "", 1, kSerieA, 1, 1, 1);
             return r->Code == -1 && r->Mensaje.rfind("ERROR: Importe ", 0) == 0;
         }},
        {"FacturaCupon Importe", Rule::positive,
         [&](double v) {
             return proxy().FacturaCupon(v, invoicing_rows::kCliente, 1, 9, kSerieA, 1, 1, "")->Code == -1;
         }},
        {"Bancaria4 VENTA Total", Rule::positive,
         [&](double v) { return proxy().Bancaria4(bank_sale(v))->Auth->Mensaje.rfind("Total ", 0) == 0; }},
        {"Bancaria4 DEVOLUCION Total", Rule::positive,
         [&](double v) {
             auto p = bank_sale(v);
             p.TipoTransaccion = "DEVOLUCION";
             p.OrderID = "C1";
             return proxy().Bancaria4(p)->Auth->Mensaje.rfind("Total ", 0) == 0;
         }},
        {"Bancaria2 VENTA Total", Rule::positive,
         [&](double v) { return proxy().Bancaria2(plain_bank_sale(v))->Auth->Codigo == 2; }},
        {"Bancaria3 VENTA Total", Rule::positive,
         [&](double v) {
             // Bancaria3 takes a parameter type of its own, so the shared fields are copied one by
             // one. TramaID, BombaID and the Consumo_ fields are not carried over.
             const auto plain = plain_bank_sale(v);
             Z_TBancariaParametros2 p;
             p.TipoTransaccion = plain.TipoTransaccion;
             p.NoControl = plain.NoControl;
             p.Total = plain.Total;
             p.EstacionID = plain.EstacionID;
             p.Track2 = plain.Track2;
             p.PosEntryMode = plain.PosEntryMode;
             p.TurnoID = plain.TurnoID;
             return proxy().Bancaria3(p)->Auth->Codigo == 2;
         }},
        {"Bancaria Importe", Rule::positive,
         [&](double v) {
             const auto r = proxy().Bancaria("T1", "SUP", 4, fixture::kEstacionIVA16, "", kCard() + "=2512101", v, 601,
                                             "A", 0, 1, 1);
             return !r->Aprobada && r->Mensaje.rfind("ERROR Importe ", 0) == 0;
         }},
        {"CashBack Importe", Rule::positive,
         [&](double v) {
             const auto r = proxy().CashBack(fixture::kEstacionIVA16, 5, "T2", "", kCard() + "=2512101", v, "LLAVE1", 3);
             return !r->Aprobada && r->Mensaje.rfind("ERROR Importe ", 0) == 0;
         }},
        {"TiempoAire Importe", Rule::positive,
         [&](double v) { return !proxy().TiempoAire(fixture::kEstacionIVA16, 4, "5512345678", 1, v, 2, "LLAVE9")->Accepted; }},
    };
    for (const Door& door : doors) {
        for (const double v : values) {
            // Values the rule allows are skipped, not expected to succeed: 0 and -5 for an amount
            // row, or 0 for a not_negative row. This test makes no claim about them.
            if (!refuses(door.rule, v)) continue;
            SCOPED_TRACE(fmt::format("{} {}", door.what, v));
            // Taken again before every call, so a write that slips through is reported for the
            // argument and value that caused it and not for all the later ones.
            const std::string before = footprint();
            // EXPECT and not ASSERT, so one failing argument does not hide the rest of the table.
            // The trace above names the argument and the value.
            EXPECT_TRUE(door.refused(v));
            EXPECT_EQ(footprint(), before);
        }
    }
}

TEST_P(DoorRoad, DatesOutsideTheYearsOneToNineThousandNineHundredNinetyNineAreRefused) {
    // One day before 1 January of year 1, worked out from the first valid date, so the lower limit
    // is tried at its nearest whole day outside.
    const double year_zero = to_ole_date({.year = 1, .month = 1, .day = 1}) - 1;
    // 2958466 is the nearest whole day past the upper limit and 1e10 lies far beyond it. Every
    // date argument refuses all five values, so the loop below skips none.
    const double values[] = {2958466 /* 10000-01-01 */, year_zero, 1e10, kNaN, kInf};
    const std::vector<std::pair<const char*, std::function<bool(double)>>> doors = {
        {"GuardarConsumo FechaCarga",
         [&](double v) { auto c = load(9101); c.FechaCarga = v; return !proxy().GuardarConsumo(c); }},
        {"AfectarMovimientos FechaMovimiento",
         [&](double v) { auto m = movement(); m.FechaMovimiento = v; return !proxy().AfectarMovimientos(m); }},
        {"GuardaAutorizacion Fecha",
         [&](double v) {
             TAutoriza a;
             a.AutorizacionID = 7101;
             a.Fecha = v;
             return !proxy().GuardaAutorizacion(a);
         }},
        {"GeneraCupones2 Fecha",
         [&](double v) {
             return proxy().GeneraCupones2(v, 1, 1, 0, fixture::kClienteActivo, 0, 0, 0, 200, coupons_of(100))
                        ->Mensaje.rfind("Fecha ", 0) == 0;
         }},
        {"CaducaCupones Fecha", [&](double v) { return !proxy().CaducaCupones(v, 1)->Accepted; }},
        {"GenerarFacturas FechaContable",
         [&](double v) {
             // The date in front of v stays valid, so the message has to name FechaContable to
             // pass.
             return proxy().GenerarFacturas("1", 1, to_ole_date({2026, 6, 15, 0, 0, 0, 0}), v, 1, true, true, true, 5,
                                            kSerieA, 1)
                        ->Mensaje.rfind("ERROR: FechaContable ", 0) == 0;
         }},
        {"CambioFactura FechaImpresion",
         [&](double v) { return proxy().CambioFactura("A", 15, "A", 21, v).rfind("ERROR: FechaImpresion ", 0) == 0; }},
        {"InsertaFacturaElectronica FechaAprobacion",
         [&](double v) {
             return raised(
                 failure([&] { proxy().InsertaFacturaElectronica(0, "||", "SELLO", 1, true, false, "1", "1", v); }),
                 "FechaAprobacion ");
         }},
        {"Bancaria4 Fecha",
         [&](double v) {
             auto p = bank_sale(100);
             // The total of 100 passes the Total check, which leaves Fecha as the argument the
             // message must start with.
             p.Fecha = v;
             return proxy().Bancaria4(p)->Auth->Mensaje.rfind("Fecha ", 0) == 0;
         }},
    };
    for (const auto& [what, refused] : doors) {
        for (const double v : values) {
            SCOPED_TRACE(fmt::format("{} {}", what, v));
            const std::string before = footprint();
            EXPECT_TRUE(refused(v));
            EXPECT_EQ(footprint(), before);
        }
    }
    // The last day of 9999 is stored and reads back.
    auto last = load(9102);
    // A late hour shows that the limit covers the whole last day: 23:59 on 31 December 9999 is
    // about 2958465.9993, still below the refused 2958466.
    last.FechaCarga = to_ole_date({.year = 9999, .month = 12, .day = 31, .hour = 23, .minute = 59});
    ASSERT_TRUE(proxy().GuardarConsumo(last));
    // The comparison is between exact doubles, so the time of day has to survive storage too, not
    // just the date.
    EXPECT_EQ(dates("SELECT FechaCarga FROM Consumo WHERE SecuenciaVenta = 9102"),
              std::vector<std::vector<double>>{{last.FechaCarga}});
}

// A text that fills a column of declared size: exactly the size is stored as it is, one character
// more is refused with nothing stored or drawn; "ñ" (two bytes) counts as one character.
TEST_P(DoorRoad, TextsLongerThanTheirColumnAreRefusedCountingCharacters) {
    struct TextDoor {
        const char* what;
        // Counted in characters, not bytes: a text of 100 "ñ" fits a size of 100 although it takes
        // 200 bytes.
        std::size_t size;
        std::function<bool(const std::string&, int)> accepted;  // the text, a key of its own for the call
        const char* stored;  // the statement that reads the stored text of the call's key ("{}")
    };
    // A movement of its own key with `text` in one of its texts.
    const auto movement_with = [&](std::string TMovimiento::*field) {
        // field is captured by value because it is a parameter of the outer lambda and is gone
        // once that returns. A reference to it would dangle by the time the loop calls the inner
        // one.
        return [&, field](const std::string& text, int key) {
            auto m = movement();
            m.MovimientoID = key;
            // The pointer to member chooses which text is filled, so one helper serves both
            // Referencia and Origen.
            m.*field = text;
            return proxy().AfectarMovimientos(m);
        };
    };
    const std::vector<TextDoor> doors = {
        {"AfectarMovimientos Referencia", 100, movement_with(&TMovimiento::Referencia),
         "SELECT Referencia FROM Movimiento WHERE MovimientoID = {}"},
        {"AfectarMovimientos Origen", 10, movement_with(&TMovimiento::Origen),
         "SELECT Origen FROM Movimiento WHERE MovimientoID = {}"},
        {"AfectarSaldoDocumento Referencia", 100,
         [&](const std::string& text, int key) {
             TSaldoDocumento s;
             s.SaldoDocumentoID = key;
             s.ClienteID = fixture::kClienteActivo;
             s.Cargo = 10;
             s.Referencia = text;
             return proxy().AfectarSaldoDocumento(s);
         },
         "SELECT Referencia FROM SaldoDocumento WHERE SaldoDocumentoID = {}"},
        {"GuardarConsumo CuentaContable", 15,
         [&](const std::string& text, int key) {
             auto c = load(key);
             c.CuentaContable = text;
             return proxy().GuardarConsumo(c);
         },
         "SELECT CuentaContable FROM Consumo WHERE SecuenciaVenta = {}"},
        {"GeneraCupones2 Referencia", 50,
         [&](const std::string& text, int key) {
             // The line asks for two coupons, so more than one row can share the folio. The
             // statement below takes MIN(Referencia) to read back a single value.
             AGeneraCupon lines = coupons_of(100);
             lines[0]->Referencia = text;
             return proxy()
                 .GeneraCupones2(to_ole_date({2026, 6, 15, 0, 0, 0, 0}), 1, 1, 0, fixture::kClienteActivo, 0, key, 0,
                                 200, lines)
                 ->Accepted;
         },
         "SELECT MIN(Referencia) FROM Cupon WHERE Folio = {}"},
        {"InsertaFacturaElectronica NoAprobacion", 50,
         [&](const std::string& text, int key) {
             // This call reports a refusal by raising an error, so acceptance is read from
             // failure() answering "no error".
             return failure([&] {
                        proxy().InsertaFacturaElectronica(0, "||", "SELLO", key, true, false, "1", text,
                                                          to_ole_date({2026, 6, 15, 0, 0, 0, 0}));
                    }) == "no error";
         },
         "SELECT NoAprobacion FROM FacturaElectronica WHERE FacturaID = {}"},
    };
    const auto times = [](const std::string& piece, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += piece;
        return text;
    };
    // Each call takes the next key and each door makes three calls: the first stores under 8801
    // and is refused under 8802 and 8803, the second starts at 8804. A refusal can therefore not
    // be a clash with a row stored earlier.
    int key = 8800;
    for (const TextDoor& door : doors) {
        SCOPED_TRACE(door.what);
        // Exactly the size, in two-byte characters: stored whole.
        const std::string fits = times("ñ", door.size);
        // ASSERT, because the next line reads the row this call has to store.
        ASSERT_TRUE(door.accepted(fits, ++key));
        // fmt::runtime is needed because the statement comes from the table at run time, and fmt
        // otherwise checks format strings at compile time.
        EXPECT_EQ(value(fmt::format(fmt::runtime(door.stored), key)), fits);
        // One character more, in two-byte or in one-byte characters: refused, nothing written.
        for (const std::string& longer : {times("ñ", door.size + 1), times("x", door.size + 1)}) {
            // For a size of 100 the two texts are 202 and 101 bytes long. The second has fewer
            // bytes than the 200-byte text just stored and must still be refused, so a limit
            // counted in bytes would fail one check or the other.
            const std::string before = footprint();
            EXPECT_FALSE(door.accepted(longer, ++key)) << longer;
            EXPECT_EQ(footprint(), before) << longer;
        }
    }
    // Without a code for it, the coupon web service refuses a longer reference with an error.
    EXPECT_TRUE(raised(failure([&] { proxy().WS_CuponAlta(fixture::kClienteActivo, 4322, 10, times("ñ", 51)); }),
                       "ReferenciaCupon has 51 characters"));
}

TEST_P(DoorRoad, CardTextsAreCutToSixteenCharactersNeverInsideOne) {
    // One single-byte letter shifts the pairs that follow: byte 16 of this text is the first half
    // of the eighth "ñ". A cut at 16 bytes would leave a broken character, while 16 characters are
    // "A" and 15 "ñ", 31 bytes in all.
    std::string a_and_20_enes = "A";
    for (int i = 0; i < 20; ++i) a_and_20_enes += "ñ";
    std::string sixteen_enes;
    for (int i = 0; i < 16; ++i) sixteen_enes += "ñ";
    // The expected text is written out for each case and not computed by a cutting routine. Where
    // substr is used it counts bytes, so 2 * 15 takes fifteen whole "ñ". The last case is shorter
    // than the limit and must come back unchanged.
    struct Case { std::string tarjeta; std::string stored; };
    const Case cases[] = {
        {a_and_20_enes, "A" + sixteen_enes.substr(0, 2 * 15)},
        {sixteen_enes + "ñ", sixteen_enes},
        {"123456789012345€x", "123456789012345€"},  // three bytes at the cut
        {"12345678901234567890", "1234567890123456"},
        {"ÑAÑA", "ÑAÑA"},
    };
    // Each case stores its load under its own number, 9201 to 9205, so the query below finds
    // exactly the row just written.
    int secuencia = 9200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tarjeta);
        auto consumo = load(++secuencia);
        consumo.Tarjeta = c.tarjeta;
        // Unlike the texts in the test above, a card text that is too long is accepted. The call
        // has to succeed, and the cut shows only in what was stored.
        ASSERT_TRUE(proxy().GuardarConsumo(consumo));
        EXPECT_EQ(value(fmt::format("SELECT Tarjeta FROM Consumo WHERE SecuenciaVenta = {}", secuencia)), c.stored);
    }
}

// Runs every test of the fixture once for each database driver, with the driver in the test's
// name.
INSTANTIATE_TEST_SUITE_P(Drivers, DoorRoad, kBothDrivers, driver_case_name);

}  // namespace
}  // namespace zelvantas::testing
